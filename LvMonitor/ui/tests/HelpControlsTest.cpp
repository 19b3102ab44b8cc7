// Every Help control of the manager's windows, pressed as a user presses it, hands xdg-open
// (a recording one, first on PATH) one page of the help book as the install lays it out: under
// the emulated system, whose lookup goes through the Info.plist's help book, and under 10.4,
// whose lookup goes through the localized folder name.
#include "JobWindowsFixture.h"
#include "SettingsWindowFixture.h"
#include "UiTestBundle.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/AlertPort.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/Paths.h"
#include "lvports/UIErrors.h"
#include "lvtest/HelpBook.h"
#include "lvui/CarrierSheetWindows.h"
#include "lvui/LvAboutWndController.h"
#include "lvui/LvAlertWindowController.h"
#include "lvui/LvErrorMessageWndController.h"
#include "lvui/LvManagerSettingWndController.h"
#include "lvui/LvManipulateWndController.h"
#include "lvui/LvMenuController.h"
#include "lvui/LvPreferencesWndController.h"
#include "lvui/LvScanWndController.h"
#include "lvui/OptionWindows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lv::test {

namespace {

using lv::coord::WindowId;

constexpr std::uint32_t kHelpSystems[] = {0, 0x1049};  // the emulated one, and 10.4

// Presses the help controls of windows and checks what reached xdg-open.
class HelpPresser
{
public:
    explicit HelpPresser(const fs::path& mainBundle, const fs::path& scratch)
        : m_book(stageHelpBook(mainBundle)), m_xdg(scratch)
    {
    }

    ~HelpPresser() { lv::core::setEmulatedSystemVersionForTesting(0); }

    // The help controls a user sees in the window: the buttons named for help and the help
    // links (the underlined texts that open a page).
    static std::vector<QWidget*> controls(QWidget* window)
    {
        std::vector<QWidget*> found;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            const QString name = w->objectName();
            const bool help = name.contains("Help") || name.contains("Trouble");
            const bool pressable =
                qobject_cast<QAbstractButton*>(w) != nullptr ||
                (qobject_cast<QLabel*>(w) != nullptr && name.startsWith("m_txt"));
            if (help && pressable && w->isVisibleTo(window) && w->isEnabled()) {
                found.push_back(w);
            }
        }
        return found;
    }

    // Each shown help control of the window, pressed under both systems, hands xdg-open one
    // installed page; `expected` controls are found.
    void pressAll(QWidget* window, const std::string& what, std::size_t expected)
    {
        ASSERT_NE(nullptr, window) << what;
        const std::vector<QWidget*> found = controls(window);
        ASSERT_EQ(expected, found.size()) << what << ": help controls shown";
        for (QWidget* control : found) {
            press(what + " " + control->objectName().toStdString(), [control] {
                if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                    button->click();
                } else {
                    QTest::mouseClick(control, Qt::LeftButton);
                }
            });
        }
    }

    // One user action under both systems: it hands xdg-open exactly one installed page.
    void press(const std::string& what, const std::function<void()>& action)
    {
        for (const std::uint32_t system : kHelpSystems) {
            SCOPED_TRACE(what + (system == 0 ? " (emulated system)" : " (10.4)"));
            lv::core::setEmulatedSystemVersionForTesting(system);
            (void)m_xdg.takeTargets();
            action();
            QApplication::processEvents();
            std::string page;
            EXPECT_EQ("", oneInstalledPageOpened(m_xdg, m_book, &page));
            m_pages.push_back(page);
        }
        lv::core::setEmulatedSystemVersionForTesting(0);
    }

    const std::vector<std::string>& pages() const { return m_pages; }
    const fs::path& book() const { return m_book; }

private:
    fs::path m_book;
    RecordingXdgOpen m_xdg;
    std::vector<std::string> m_pages;
};

// ---- The settings window, its tabs and the option windows it opens

class SettingsHelp : public SettingsWindowFixture
{
protected:
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        m_port.shown.carrierSheetPlugin = true;
        m_presser = std::make_unique<HelpPresser>(mainBundle(), m_home.root());
    }

    void TearDown() override
    {
        m_presser.reset();
        SettingsWindowFixture::TearDown();
    }

    // The window's help controls, then it is closed again.
    void pressAndClose(lv::ui::LvOptionWndController& w, const std::string& what,
                       std::size_t expected = 1)
    {
        ASSERT_TRUE(w.isWindowOpenning()) << what;
        m_presser->pressAll(w.window(), what, expected);
        w.closeWindow();
        QApplication::processEvents();
    }

    std::unique_ptr<HelpPresser> m_presser;
};

TEST_F(SettingsHelp, EveryTabAndOptionWindowOpensAnInstalledPage)
{
    // the tabs unfolded, as the detail button leaves them
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgShowContentView, 1L));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    lv::ui::LvMainWndController& w = open();
    // the six tabs, each picked as the user picks it
    const char* const tabHelp[] = {"m_btnAppHelp",  "m_btnSaveHelp",  "m_btnScanHelp",
                                   "m_btnFileHelp", "m_btnPaperHelp", "m_btnCompressHelp"};
    for (int tab = lv::ui::kTabApplication; tab < lv::ui::kTabCount; ++tab) {
        w.tabSwitch(tab);
        QApplication::processEvents();
        auto* help = w.window()->findChild<QPushButton*>(tabHelp[tab]);
        ASSERT_NE(nullptr, help) << tabHelp[tab];
        EXPECT_TRUE(help->isVisibleTo(w.window())) << tabHelp[tab];
        m_presser->press(tabHelp[tab], [help] { help->click(); });
    }
    ASSERT_EQ(0, w.openFileNameSetWindow());
    pressAndClose(w.fileNameSetWindow(), "file name format");
    ASSERT_EQ(0, w.openFileFormatOptionWindow());
    pressAndClose(w.fileFormatWindow(), "file format");
    ASSERT_EQ(0, w.openReadModeOptionWindow());
    pressAndClose(w.readModeWindow(), "read mode");
    ASSERT_EQ(0, w.openCustomSizeWindow());
    {
        lv::ui::LvCustomSizeOptionWndController& list = w.customSizeWindow();
        m_presser->pressAll(list.window(), "custom sizes", 1);
        list.addButton()->click();
        QApplication::processEvents();
        pressAndClose(list.addWindow(), "custom size");
        list.closeWindow();
        QApplication::processEvents();
    }
    ASSERT_EQ(0, w.openAppListWindow());
    {
        lv::ui::LvAppListWndController& list = w.appListWindow();
        m_presser->pressAll(list.window(), "application list", 1);
        list.addButton()->click();
        QApplication::processEvents();
        pressAndClose(list.addWindow(), "application");
        list.closeWindow();
        QApplication::processEvents();
    }
    // the carrier sheet and its own custom sizes
    w.paperSizeView().a3Action();
    QApplication::processEvents();
    {
        lv::ui::LvCarrierSheetWndController& sheet = w.carrierSheetWindow();
        ASSERT_TRUE(sheet.isWindowOpenning());
        m_presser->pressAll(sheet.window(), "carrier sheet", 1);
        sheet.modeBox()->activated(1);  // each side on its own: the custom sizes offered
        sheet.customButton()->click();
        QApplication::processEvents();
        lv::ui::LvA3CustomSizeOptionWndController& list = sheet.customSizeWindow();
        ASSERT_TRUE(list.isWindowOpenning());
        m_presser->pressAll(list.window(), "carrier sheet sizes", 1);
        list.addButton()->click();
        QApplication::processEvents();
        pressAndClose(list.addWindow(), "carrier sheet size");
        list.closeWindow();
        sheet.closeWindow();
        QApplication::processEvents();
    }
    // the profile pop-up's last two items: a new profile and the profile manager
    QComboBox* profiles = w.window()->findChild<QComboBox*>("m_btnScanSetting");
    ASSERT_NE(nullptr, profiles);
    profiles->activated(profiles->count() - 2);
    QApplication::processEvents();
    pressAndClose(w.saveSettingWindow(), "save settings");
    profiles->activated(profiles->count() - 1);
    QApplication::processEvents();
    {
        lv::ui::LvManagerSettingWndController& manager = w.managerSettingWindow();
        ASSERT_TRUE(manager.isWindowOpenning());
        m_presser->pressAll(manager.window(), "profile manager", 1);
        (void)manager.closeWndAction();
        QApplication::processEvents();
    }
    // every window has a page of its own subject, not one page for all
    EXPECT_GE(std::set<std::string>(m_presser->pages().begin(), m_presser->pages().end()).size(),
              10u);
}

// ---- The menus and the windows of a scan

// An 8830 with a neutral lens.
constexpr const char* kHelpScanner =
    "model 0x1096\ncycle 100\nwarmup 100\n"
    "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\noffsets 0 0 2656 2656\n";

class JobHelp : public ReviewFixture
{
protected:
    void SetUp() override
    {
        ReviewFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_presser = std::make_unique<HelpPresser>(mainBundle(), m_home.root());
    }

    void TearDown() override
    {
        m_presser.reset();
        ReviewFixture::TearDown();
    }

    // The error window for a job that stopped with `code` after `pages` pages.
    lv::ui::LvErrorMessageWndController& errorFor(std::uint32_t code, std::uint32_t pages)
    {
        EXPECT_EQ(0, ui->openScanWindow(2));
        sc->job().setScanOrProcessing(true);
        sc->job().setPageCount(pages);
        sc->job().setScannedPaperCount(pages + 1);
        sc->job().setLastReturn(code);
        ui->doScanError();
        EXPECT_TRUE(ui->isErrorWindowOpenning());
        return *presenter->errorWindow();
    }

    std::unique_ptr<HelpPresser> m_presser;
};

TEST_F(JobHelp, TheMenusHelpItemsOpenInstalledPages)
{
    plug(kHelpScanner);
    lv::ui::LvMenuController& menus = *presenter->menuController();
    for (QMenu* menu : {menus.menuBarHelp(), menus.dockHelpMenu()}) {
        ASSERT_NE(nullptr, menu);
        // help topics, troubleshooting, questions and answers
        for (const int item : {0, 1, 2}) {
            QAction* action = menu->actions().at(item);
            m_presser->press(action->text().toStdString(), [action] { action->trigger(); });
        }
        EXPECT_EQ("faq.html", m_presser->pages().back());
    }
    // the about window's link leads to the questions and answers too, and reads as such
    ui->openWindow(WindowId::About);
    lv::ui::LvAboutWndController& about = *presenter->aboutWindow();
    auto* link = about.window()->findChild<lv::ui::AboutWndTextField*>("m_txtUrl");
    ASSERT_NE(nullptr, link);
    EXPECT_EQ(lv::plat::localizedString("AboutURLTitle"), link->text().toStdString());
    m_presser->press("about link", [link] { QTest::mouseClick(link, Qt::LeftButton); });
    EXPECT_EQ("faq.html", m_presser->pages().back());
    about.closeWindow();

    // Check for Updates without an update program: a message tells how this installation is
    // updated, and its Help opens the questions and answers
    QAction* update = menus.menuBarHelp()->actions().at(4);
    m_alerts.answerWith({2, 1, 2, 1});  // Help, then OK, under each of the two systems
    m_presser->press("check for updates", [update] { update->trigger(); });
    EXPECT_EQ("faq.html", m_presser->pages().back());
    const std::vector<lv::plat::AlertRequest> alerts = m_alerts.requests();
    ASSERT_EQ(4u, alerts.size()) << "shown again after its Help";
    EXPECT_EQ(lv::plat::localizedString("OnlineUpdateTitle"), alerts.back().title);
    EXPECT_NE(std::string::npos,
              alerts.back().message.find("into " + lv::paths::installRoot().string() + " "))
        << alerts.back().message;
}

TEST_F(JobHelp, TheScanContinueAndErrorWindowsOpenInstalledPages)
{
    plug(kHelpScanner);
    ASSERT_EQ(0, ui->openScanWindow(2));
    m_presser->pressAll(presenter->scanWindow()->window(), "scan window", 1);
    ui->openContinueScanWindow(lv::app::kUIErrContinueScan, 0);
    ASSERT_TRUE(ui->isContinueScanWindowOpenning());
    m_presser->pressAll(presenter->scanWindow()->window(), "continue-scan panel", 1);
    ui->closeContinueScanWindow();
    ui->closeScanWindow();

    // a feed error after a page: the help button and the troubleshooting link
    lv::ui::LvErrorMessageWndController& error = errorFor(0xd0040005, 1);
    EXPECT_FALSE(error.isCloseForm());
    m_presser->pressAll(error.window(), "error window", 2);
    EXPECT_EQ("errors-feeding.html", m_presser->pages().back());
    error.closeWindow();
    QApplication::processEvents();
    // an error without pages: the close form's own help button and link
    lv::ui::LvErrorMessageWndController& closing = errorFor(0xd0040015, 0);
    EXPECT_TRUE(closing.isCloseForm());
    m_presser->pressAll(closing.window(), "error window, close form", 2);
}

// The cover opened after the first sheet (the only code of number 8) and a condition the
// scanner did not name (number 19) are said as what they are, in the error window's headline
// and on the help page its Help opens, for every model's texts: they said "A sheet was fed at
// a slant" and "The scanner's motor failed".
TEST_F(JobHelp, TheErrorWindowAndItsHelpSayWhatTheCodeMeans)
{
    plug(kHelpScanner);
    struct Case
    {
        std::uint32_t code;
        const char* said;
        const char* notSaid;
    };
    const Case cases[] = {
        {0xd0040027, "The scanner's cover was opened during the scan.", "slant"},
        {0xd004001a, "The scanner reported a condition that Lumivane Manager does not know",
         "motor"},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t type : {0, 20, 30}) {  // the three families of texts
            SCOPED_TRACE(testing::Message()
                         << std::hex << c.code << " on type " << std::dec << int(type));
            sc->setHardWareType(type);
            lv::ui::LvErrorMessageWndController& error = errorFor(c.code, 1);
            EXPECT_EQ(0u, error.headline().find(c.said)) << error.headline();
            EXPECT_EQ(std::string::npos, error.headline().find(c.notSaid));
            EXPECT_EQ(std::string::npos, error.body().find(c.notSaid)) << error.body();
            m_presser->pressAll(error.window(), "error window", 2);
            std::string page;
            ASSERT_EQ(0, lv::plat::readWholeFile(m_presser->book() / m_presser->pages().back(),
                                                 1 << 20, &page));
            EXPECT_NE(std::string::npos, page.find(c.said)) << m_presser->pages().back();
            EXPECT_EQ(std::string::npos, page.find(c.notSaid)) << m_presser->pages().back();
            error.closeWindow();
            QApplication::processEvents();
        }
    }
    sc->setHardWareType(0);
}

TEST_F(JobHelp, TheCropReportAndTheMenusWindowsOpenInstalledPages)
{
    plug(kHelpScanner);
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetCropReport(1));
    NConfigMethods::CloseConfig();
    const fs::path file = m_saveFolder / "Scan.pdf";
    writeText(file, "%PDF-1.4\n");
    sc->job().setResultFiles({file});
    ASSERT_TRUE(ui->openCropWindow());
    m_presser->pressAll(presenter->cropWindow()->window(), "crop report", 1);
    presenter->cropWindow()->okButton()->click();

    ui->openWindow(WindowId::About);
    lv::ui::LvAboutWndController& about = *presenter->aboutWindow();
    m_presser->pressAll(about.window(), "about", 1);
    about.window()->findChild<QPushButton*>("m_btnDetail")->click();
    QApplication::processEvents();
    m_presser->pressAll(about.fileVersions().window(), "file versions", 1);
    about.fileVersions().closeWindow();
    about.closeWindow();

    ui->openWindow(WindowId::Consumables);
    ASSERT_TRUE(presenter->isOpen(WindowId::Consumables));
    m_presser->pressAll(presenter->consumablesWindow()->window(), "consumables", 1);
    presenter->consumablesWindow()->closeWindow();

    ui->openWindow(WindowId::Preferences);
    ASSERT_TRUE(presenter->isOpen(WindowId::Preferences));
    m_presser->pressAll(presenter->preferencesWindow()->window(), "preferences", 1);
    presenter->preferencesWindow()->closeWindow();
}

// A multi-fed sheet stops the run at the review, whose help button and link open the page.
TEST_F(JobHelp, TheMultiFeedReviewOpensAnInstalledPage)
{
    plug(
        "model 0x11A2\ncycle 50\nwarmup 50\nsheet pattern:text:620x877 -\n"
        "sheet pattern:bars:620x877 -\nsheet pattern:text:620x877 -\nfault multifeed 2\n");
    LvMultiFeedWndController* review = nullptr;
    ASSERT_NO_FATAL_FAILURE(scanUntilTheReview(&review));
    m_presser->pressAll(review->window(), "multi-feed review", 2);
    EXPECT_EQ("multifeed.html", m_presser->pages().back());
    review->finishButton()->click();  // finished, the pages kept
    ASSERT_TRUE(review->sheet().isWindowOpenning()) << "the delete question";
    review->sheet().window()->findChild<QPushButton*>("m_btnButton3")->click();
    EXPECT_TRUE(jobEnded());
}

}  // namespace

}  // namespace lv::test
