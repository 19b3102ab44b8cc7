// The Zarer Aror's Help controls, pressed as a user presses them, hand xdg-open (a recording
// one, first on PATH) one page of the main application's help book as the install lays it out,
// under the emulated system and under 10.4, whose lookups reach the book by different ways.
#include "WindowHarness.h"

#include "lvcore/SystemVersion.h"
#include "lvhopdeck/QMCustomize.h"
#include "lvtest/HelpBook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

using lv::test::RecordingXdgOpen;

class QMHelpTest : public lv::test::WindowHarness
{
protected:
    QMHelpTest() : m_book(lv::test::stageHelpBook(lv::paths::mainBundle())), m_xdg(m_home.root()) {}

    ~QMHelpTest() override { lv::core::setEmulatedSystemVersionForTesting(0); }

    // One press under each system hands xdg-open one installed page, the one named.
    void expectPage(const std::function<void()>& press, const std::string& page)
    {
        for (const std::uint32_t system : {0u, 0x1049u}) {
            SCOPED_TRACE(system == 0 ? "emulated system" : "10.4");
            lv::core::setEmulatedSystemVersionForTesting(system);
            (void)m_xdg.takeTargets();
            press();
            QApplication::processEvents();
            std::string opened;
            EXPECT_EQ("", lv::test::oneInstalledPageOpened(m_xdg, m_book, &opened));
            EXPECT_EQ(page, opened);
        }
        lv::core::setEmulatedSystemVersionForTesting(0);
    }

    fs::path m_book;
    RecordingXdgOpen m_xdg;
};

TEST_F(QMHelpTest, TheWindowsAndTheCustomizeWindowsHelpOpenTheirPages)
{
    listDestinations(2);
    ASSERT_EQ(0u, startRun());
    QAbstractButton* help = window().helpView()->helpButton();
    ASSERT_NE(nullptr, help);
    expectPage([help] { help->click(); }, "hopdeck.html");

    window().showCustomizeWnd();
    lv::hopdeck::QMCustomizeSettingWndController* customize = window().customizeController();
    ASSERT_NE(nullptr, customize);
    QPushButton* customizeHelp = nullptr;
    for (QPushButton* b : customize->window()->findChildren<QPushButton*>()) {
        customizeHelp = b->text() == "?" ? b : customizeHelp;
    }
    ASSERT_NE(nullptr, customizeHelp);
    expectPage([customizeHelp] { customizeHelp->click(); }, "customize.html");
}

// Before 10.3 the window keeps its plain help button instead of the picture one; it opens the
// same page.
TEST_F(QMHelpTest, SystemsBefore10_3KeepThePlainHelpButton)
{
    listDestinations(2);
    lv::core::setEmulatedSystemVersionForTesting(0x1028);
    ASSERT_EQ(0u, startRun());
    QAbstractButton* help = window().helpView()->helpButton();
    ASSERT_NE(nullptr, help);
    EXPECT_EQ("customHelpButton", help->objectName().toStdString());
    EXPECT_EQ(nullptr, window().helpView()->findChild<QAbstractButton*>("helpButton"));
    expectPage([help] { help->click(); }, "hopdeck.html");
}

}  // namespace
