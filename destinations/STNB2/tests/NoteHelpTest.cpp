// The note document destination's settings window: its Help button, pressed as a user
// presses it, opens its page of the installed help book.
#include "NoteFixture.h"
#include "ViewerFixture.h"

#include "lvdesttest/HelpButtons.h"
#include "lvstnb2/STNB2Bundle.h"
#include "lvstnb2/STNB2ConfigWndController.h"

#include <gtest/gtest.h>

namespace {

using lv::stnb2::STNB2ConfigWndController;

class NoteHelp : public lv::stnb2test::NoteFixture
{
protected:
    NoteHelp() { lv::viewer::test::ensureApplication(); }
    ~NoteHelp() override { lv::stnb2::freeSettingInfo(); }
    lv::desttest::HelpButtons m_help{m_home.root()};
};

TEST_F(NoteHelp, TheSettingsWindowsHelpOpensItsPage)
{
    writeSettings(1, lv::plist::Dict{}, lv::plist::Dict{{"OCR", 1}});
    STNB2ConfigWndController controller(
        STNB2ConfigWndController::OpenedBy::Manager, [] { return 2; },
        [](const char*, const std::string&) {});
    controller.showWindow();
    EXPECT_EQ("", m_help.press(controller.window(), "noterelay.html"));
}

}  // namespace
