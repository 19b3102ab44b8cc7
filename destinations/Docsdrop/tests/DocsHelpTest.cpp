// The online document destination's Help buttons, pressed as a user presses them: the login
// window's and the settings window's each open their page of the installed help book.
#include "DocsFixture.h"

#include "lvdesttest/HelpButtons.h"
#include "lvdocs/DocsWindows.h"

#include <gtest/gtest.h>

namespace {

class DocsHelp : public lv::docstest::DocsFixture
{
protected:
    lv::desttest::HelpButtons m_help{m_home.root()};
};

TEST_F(DocsHelp, TheLoginAndSettingsWindowsHelpOpenTheirPages)
{
    lv::docs::STGDLoginWindowController login;
    login.setIsSaveKeychain(0);  // the form as the modal run shows it
    EXPECT_EQ("", m_help.press(login.window(), "docsrelay_login.html"));

    lv::docs::STGDConfigWndController settings(lv::docs::STGDConfigWndController::Services{});
    ASSERT_EQ(0, settings.awakeFromNib());
    EXPECT_EQ("", m_help.press(settings.window(), "docsrelay_settings.html"));
    settings.actCancel();
}

}  // namespace
