// The e-mail destination's Help buttons, pressed as a user presses them: the attach window's,
// its serial-name window's and the settings window's each open their page of the installed
// help book.
#include "MailFixture.h"
#include "ViewerFixture.h"

#include "lvcore/SystemVersion.h"
#include "lvdesttest/HelpButtons.h"
#include "lvmail/STMConfigWindowController.h"
#include "lvmail/STMMainController.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace lv::mail;

// Opens the attach, serial-name and settings windows in turn and presses the Help button of each
// through m_help, where an empty string from press() means that the expected page was opened. The
// serial-name window is reached from a running attach window, so that one has to be up first. The
// second argument of initial() chooses the window and is not a file count: 1 with files brings up
// the attach window, 0 without files the settings.
class MailHelp : public lv::mailtest::MailFixture
{
protected:
    MailHelp() { lv::viewer::test::ensureApplication(); }
    lv::desttest::HelpButtons m_help{m_home.root()};
};

TEST_F(MailHelp, EachWindowsHelpOpensItsPage)
{
    const std::vector<std::string> files = makeScans(2);
    auto attach = std::make_unique<STMParcel>(host());
    // No setting file is written in this test, and the run must stop with its window up instead of
    // sending.
    ASSERT_EQ(kEntryWindowUp, attach->initial(&files, 1));
    STMMainController& w = *attach->mainController();
    w.fileTable()->endEditing();
    EXPECT_EQ("", m_help.press(w.window(), "email.html"));
    w.counterWndAction();
    // Lets Qt handle what opening the window has queued before its button is pressed.
    QApplication::processEvents();
    EXPECT_EQ("", m_help.press(w.counterWindow(), "serial_names.html"));
    w.counterCancelAction();

    STMParcel settings(host());
    ASSERT_EQ(kEntryDone, settings.initial(nullptr, 0));
    EXPECT_EQ("", m_help.press(settings.configController()->window(), "email_settings.html"));
}

// 10.2 windows carry their plain help buttons instead of the round ones; each opens the same
// page.
TEST_F(MailHelp, TenTwoWindowsKeepTheirPlainHelpButtons)
{
    const std::vector<std::string> files = makeScans(2);
    // 0x1028 stands for 10.2 and expects object names ending in "For102"; 0x1049 expects names
    // without that ending, so a button of the wrong kind fails in either round.
    for (const std::uint32_t system : {0x1028u, 0x1049u}) {
        SCOPED_TRACE(system);
        const bool plain = system == 0x1028u;
        // Set before the parcel is made, and again before each further window, so that every
        // window opens under this round's version.
        lv::core::setEmulatedSystemVersionForTesting(system);
        auto attach = std::make_unique<STMParcel>(host());
        ASSERT_EQ(kEntryWindowUp, attach->initial(&files, 1));
        STMMainController& w = *attach->mainController();
        w.fileTable()->endEditing();
        EXPECT_EQ(plain, w.mainHelpButton()->objectName().endsWith("For102"));
        EXPECT_EQ("", m_help.press(w.window(), "email.html"));
        lv::core::setEmulatedSystemVersionForTesting(system);
        w.counterWndAction();
        QApplication::processEvents();
        EXPECT_EQ(plain, w.counterHelpButton()->objectName().endsWith("For102"));
        EXPECT_EQ("", m_help.press(w.counterWindow(), "serial_names.html"));
        w.counterCancelAction();

        lv::core::setEmulatedSystemVersionForTesting(system);
        STMParcel settings(host());
        ASSERT_EQ(kEntryDone, settings.initial(nullptr, 0));
        EXPECT_EQ(plain,
                  settings.configController()->helpButton()->objectName().endsWith("For102"));
        EXPECT_EQ("", m_help.press(settings.configController()->window(), "email_settings.html"));
    }
}

}  // namespace
