// The UI coordinator with its windows under the offscreen platform, against the real scan
// controller, scan job and settings stores, and a simulated scanner: the scanner's button,
// a scan error shown in the error window and its ways out, the menus, the tray icon's
// badge, the hand-over to an application and a Zarer Aror run.
//
// Contents
//   UIFixture                    the coordinator with its windows on a simulated scanner
//   the button                   a scan to a result file, the open settings window saved first
//   errors                       the error window's texts and help, headlines, alerts, the
//                                delete question, the close form, one choice, continue and finish
//   menus and tray               menu items, tray clicks and the status window, the page badge
//   hand-over                    the profile's application, a destination's setting file, a card
//                                destination, a full disk, the Zarer Aror run
//   WindowWalk                   every text of every window whole at each font scale
#include "JobWindowsFixture.h"
#include "UiTestBundle.h"

#include "lvapp/LvMainController.h"
#include "lvapp/LvScanController.h"
#include "lvapptest/TestStaging.h"
#include "lvcoord/LvUIController.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/LvSheetWndController.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Strings.h"
#include "lvplat/TrayIcon.h"
#include "lvports/UIErrors.h"
#include "lvscanjob/LvScanJob.h"
#include "lvsim/Device.h"
#include "lvsim/Script.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvui/DockBadge.h"
#include "lvui/Forms.h"
#include "lvui/LvAboutWndController.h"
#include "lvui/LvAlertWindowController.h"
#include "lvui/LvClickMenuWndController.h"
#include "lvui/LvErrorMessageWndController.h"
#include "lvui/LvMainWndController.h"
#include "lvui/LvManagerSettingWndController.h"
#include "lvui/LvManipulateWndController.h"
#include "lvui/LvMenuController.h"
#include "lvui/LvPreferencesWndController.h"
#include "lvui/LvScanWndController.h"
#include "lvui/LvStatusWindow.h"
#include "lvui/WidgetPresenter.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace lv::test {

namespace {

using lv::ui::ProfileField;
using namespace lv::app;
using lv::coord::LvUIController;

// An 8830 with a neutral lens; the second sheet jams.
constexpr const char* kJamStack =
    "model 0x1096\ncycle 100\nwarmup 100\n"
    "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\noffsets 0 0 2656 2656\n"
    "sheet pattern:text:1328x1754 -\nsheet pattern:bars:1328x1754 -\nfault jam 2\n"
    "sheet pattern:text:1328x1754 -\n";

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using lv::ui::test::saveArtefact;

class UIFixture : public JobWindowsFixture
{
protected:
    /// Where a control of the error window is, in the window.
    static QRect geometryOf(lv::ui::LvErrorMessageWndController& w, const char* name)
    {
        const QWidget* c = w.window()->findChild<QWidget*>(name);
        EXPECT_NE(nullptr, c) << name;
        return c != nullptr ? QRect(c->mapTo(w.window(), QPoint(0, 0)), c->size()) : QRect();
    }

    /// The scanner of the script, plugged in, with the profile saving PDFs into the save
    /// folder (the first connection switched the Zarer Aror on; these scans go without it).
    void plug(const std::string& script)
    {
        plugWith(script, [] {});
    }

    QPushButton* button(const char* name) const
    {
        return presenter->errorWindow()->window()->findChild<QPushButton*>(name);
    }

    /// Presses the scanner's button and waits until the jam's error window is up.
    void scanUntilTheJam()
    {
        (void)SendNotificationQueueToMonitor(MonitorCommandID::ScanClick, 1);
        ASSERT_TRUE(turn([this] { return ui->isErrorWindowOpenning(); }));
        EXPECT_EQ(kStatusError, ui->monitorStatus());
    }
};

TEST_F(UIFixture, TheScannersButtonStartsAScanThatEndsInAResultFile)
{
    plug(
        "model 0x1096\ncycle 100\nwarmup 100\n"
        "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\noffsets 0 0 2656 2656\n"
        "sheet pattern:text:1328x1754 -\n");
    ASSERT_EQ(lv::coord::g_pUIController, ui.get());
    (void)SendNotificationQueueToMonitor(MonitorCommandID::ScanClick, 1);
    bool scanned = false;
    ASSERT_TRUE(turn([&] {
        scanned = scanned || ui->isScanning() || sc->job().scanOrProcessing();
        return scanned && !ui->isScanning() && ui->monitorStatus() == kStatusIdle &&
               !sc->job().scanOrProcessing();
    }));
    const std::vector<fs::path> files = results();
    ASSERT_EQ(1u, files.size());
    EXPECT_NE(std::string::npos, readAll(files[0]).find("/Count 1"));
    EXPECT_FALSE(ui->isErrorWindowOpenning());
}

// The settings window through the coordinator: open it reads status 1, 2 while its apply
// question is up (the button is ignored then); the scanner's button afterwards saves what
// the window shows and scans with it.
TEST_F(UIFixture, TheScannersButtonSavesTheOpenSettingsWindowAndScansWithIt)
{
    plug(
        "model 0x1096\ncycle 100\nwarmup 100\n"
        "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\noffsets 0 0 2656 2656\n"
        "sheet pattern:text:1328x1754 -\n");
    ui->openMainWindow();
    lv::ui::LvMainWndController* w = presenter->mainWindowController();
    ASSERT_NE(nullptr, w);
    ASSERT_TRUE(w->isWindowOpenning());
    ui->updateMonitorStatus();
    EXPECT_EQ(kStatusSettings, ui->monitorStatus());
    ASSERT_EQ(w, ui->mainWindow());
    // the file name head and JPEG through the views, not yet applied
    w->scanModeView().setColorMode(1);  // colour: JPEG may be chosen
    w->profile().setFileNameHead("Button");
    w->profile().setValue(ProfileField::FileNamingMethod, 3);
    w->profile().setValue(ProfileField::FileIndexDigits, 2);
    w->fileOptionView().setFileFormat(1);
    w->closeAction();  // the apply question
    ui->updateMonitorStatus();
    EXPECT_EQ(kStatusSettingsChild, ui->monitorStatus());
    ui->doScanClick();
    EXPECT_TRUE(w->isWindowOpenning()) << "the button is ignored while the question is up";
    w->sheetWindowAction(w->sheet(), 1, 6);  // Cancel
    QApplication::processEvents();
    (void)SendNotificationQueueToMonitor(MonitorCommandID::ScanClick, 1);
    bool scanned = false;
    ASSERT_TRUE(turn([&] {
        scanned = scanned || ui->isScanning() || sc->job().scanOrProcessing();
        return scanned && !ui->isScanning() && ui->monitorStatus() == kStatusIdle &&
               !sc->job().scanOrProcessing();
    }));
    EXPECT_FALSE(w->isWindowOpenning());
    EXPECT_EQ(nullptr, ui->mainWindow());
    const std::vector<fs::path> files = results();
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ("Button01.jpg", files[0].filename().string());
}

// A scanner whose first connection is not recorded yet (setting 39 still 0) gets the
// first-connection reset when the settings window opens: the connection is recorded, the
// Zarer Aror is switched on with the model's profile and the resolution is the model's own.
TEST_F(UIFixture, OpeningTheSettingsWindowRunsTheFirstConnectionReset)
{
    plugWith(
        "model 0x1096\ncycle 100\nwarmup 100\n"
        "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\noffsets 0 0 2656 2656\n"
        "sheet pattern:text:1328x1754 -\n",
        [] {
            ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFirstConnect, 0L));
            ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgResolutions, 3L));
        });
    ASSERT_EQ(0, m_state.m_bHopdeck.load());
    ui->openMainWindow();
    lv::ui::LvMainWndController* w = presenter->mainWindowController();
    ASSERT_NE(nullptr, w);
    ASSERT_TRUE(w->isWindowOpenning());
    EXPECT_EQ(1, m_state.m_bHopdeck.load());
    EXPECT_EQ(3, m_state.m_iHopdeck.load());  // a model without automatic resolution
    w->closeWindow();
    ASSERT_EQ(0, NConfigMethods::OpenConfig(sc->hardWareType()));
    long first = 0;
    long resolution = 0;
    EXPECT_EQ(0, NConfigMethods::GetConfig(kCfgFirstConnect, &first));
    EXPECT_EQ(0, NConfigMethods::GetConfig(kCfgResolutions, &resolution));
    NConfigMethods::CloseConfig();
    EXPECT_NE(0, first);
    EXPECT_EQ(1, resolution);
}

TEST_F(UIFixture, AFeedErrorOpensTheErrorWindowWithTheModelsTextsAndHelp)
{
    plug(kJamStack);
    sc->setHardWareType(20);  // a K230: headline and body of its family
    ui->openScanWindow(2);
    sc->job().setScanOrProcessing(true);
    sc->job().setPageCount(1);
    sc->job().setScannedPaperCount(2);
    sc->job().setLastReturn(0xd0040005);
    ui->doScanError();
    ASSERT_TRUE(ui->isErrorWindowOpenning());
    lv::ui::LvErrorMessageWndController& w = *presenter->errorWindow();
    EXPECT_EQ(lv::plat::localizedString("00001015"), w.headline());
    EXPECT_EQ(lv::plat::localizedString("00000215"), w.body());
    EXPECT_EQ("00000215_ErrorHelpURL", w.helpLinkKey());
    EXPECT_TRUE(w.canContinueScan());
    EXPECT_FALSE(button("m_btnContinue")->isHidden());
    EXPECT_FALSE(w.isCloseForm());
    EXPECT_EQ(kStatusError, ui->monitorStatus());
    saveArtefact(w.window(), "error-window-21-K230.png");

    // the scanner's button is the continue button while the window offers it
    sc->setHardWareType(0);
    EXPECT_TRUE(ui->canDoContinueScan());
}

// The tray icon is never shown without its picture (the tray refuses that with a console
// warning at every start): it starts with the picture of "no scanner".
TEST_F(UIFixture, TheTrayIconIsShownOnlyWithAPicture)
{
    class StrictTray final : public lv::plat::TrayIcon
    {
    public:
        bool isAvailable() const override { return true; }
        void setImage(const QImage& image) override { m_image = image; }
        void setMenu(QMenu*) override {}
        void setVisible(bool visible) override
        {
            shownBare = shownBare || (visible && m_image.isNull());
            shown = visible;
        }
        void setActivationHandler(std::function<void()>) override {}
        QRect geometry() const override { return {}; }

        bool shown = false;
        bool shownBare = false;

    private:
        QImage m_image;
    };
    StrictTray strict;
    {
        lv::ui::WidgetPresenter fresh(strict);
        fresh.attach(*ui);
        EXPECT_TRUE(strict.shown);
        EXPECT_FALSE(strict.shownBare);
    }
}

// An empty feeder and an open cover each say what the scanner reported, for every model
// family's texts.
TEST_F(UIFixture, AnEmptyFeederAndAnOpenCoverEachShowTheirOwnHeadline)
{
    plug(kJamStack);
    struct Case
    {
        std::uint32_t code;
        std::uint8_t deviceType;
        const char* headline;
        const char* bodyWord;
    };
    const Case cases[] = {
        {0xd0040006, 0, "There is no paper in the scanner.", "Load"},
        {0xd0040006, 20, "There is no paper in the scanner.", "Load"},
        {0xd0040006, 30, "There is no paper in the scanner.", "Load"},
        {0xd0040005, 0, "The scanner's cover is open.", "cover"},
        {0xd0040005, 20, "The scanner's cover is open.", "cover"},
        {0xd0040005, 30, "The scanner's cover is open.", "cover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " on " + std::to_string(c.deviceType));
        sc->setHardWareType(c.deviceType);
        ui->openScanWindow(2);
        sc->job().setScanOrProcessing(true);
        sc->job().setPageCount(1);
        sc->job().setLastReturn(c.code);
        ui->doScanError();
        ASSERT_TRUE(ui->isErrorWindowOpenning());
        lv::ui::LvErrorMessageWndController& w = *presenter->errorWindow();
        EXPECT_EQ(c.headline, w.headline());
        EXPECT_NE(std::string::npos, w.body().find(c.bodyWord)) << w.body();
        presenter->close(lv::coord::WindowId::Error);
    }
    sc->setHardWareType(0);
}

// The errors the error window takes over from their own windows (a multi-feed with no sheet
// left to review; the alert window's, for a presenter without it) and the save folder's error
// show in the error window with their own texts, never an empty or borrowed one.
TEST_F(UIFixture, MultiFeedAlertAndSaveFolderErrorsShowTheirOwnTexts)
{
    plug(kJamStack);
    std::set<std::string> headlines;
    for (const std::int32_t n : {23, 42, 81, 82, 83, 84}) {
        SCOPED_TRACE(n);
        sc->job().setPageCount(1);
        ui->openErrorWindow(n, 0, false);
        ASSERT_TRUE(ui->isErrorWindowOpenning());
        lv::ui::LvErrorMessageWndController& w = *presenter->errorWindow();
        const std::string key = lv::app::hexKey(static_cast<std::uint32_t>(n));
        ASSERT_TRUE(lv::plat::localizedString(key).has_value());
        EXPECT_EQ(lv::plat::localizedString(key), w.headline());
        EXPECT_FALSE(w.body().empty());
        EXPECT_EQ(std::string::npos, w.body().find("kept in the save folder as they are"));
        headlines.insert(w.headline());
        if (n == 42) {
            saveArtefact(w.window(), "error-window-42.png");
        }
        presenter->close(lv::coord::WindowId::Error);
        EXPECT_FALSE(ui->isErrorWindowOpenning());
    }
    EXPECT_EQ(6u, headlines.size());
}

// The question whether to delete the pages scanned so far never deletes by a key alone:
// Return is No (the pages are kept and the scan ends), Esc is Cancel (back to the window);
// its text says which answer deletes.
TEST_F(UIFixture, TheDeleteQuestionKeepsThePagesOnReturnAndEscGoesBack)
{
    plug(kJamStack);
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Esc");
        const fs::path file = m_saveFolder / "Kept.pdf";
        writeText(file, "%PDF-1.4\n");
        sc->job().setResultFiles({file});
        sc->job().setPageCount(1);
        sc->job().setScanOrProcessing(true);
        ui->openErrorWindow(17, 0, false);
        lv::ui::LvErrorMessageWndController& w = *presenter->errorWindow();
        ASSERT_TRUE(w.isWindowOpenning());
        w.window()->close();  // the close box asks first
        lv::plat::LvSheetWndController& sheet = w.sheet();
        ASSERT_TRUE(sheet.isWindowOpenning());
        const QLabel* text = sheet.window()->findChild<QLabel*>("m_txtTextAbove");
        ASSERT_NE(nullptr, text);
        EXPECT_NE(std::string::npos, text->text().toStdString().find("Yes deletes them"));
        QPushButton* no = sheet.window()->findChild<QPushButton*>("m_btnButton3");
        ASSERT_NE(nullptr, no);
        EXPECT_TRUE(no->isDefault());
        if (key == Qt::Key_Return) {
            saveArtefact(sheet.window(), "delete-question.png");
        }
        QWidget* focus = sheet.window()->focusWidget();
        QTest::keyClick(focus != nullptr ? focus : sheet.window(), key);
        if (key == Qt::Key_Escape) {
            EXPECT_FALSE(sheet.isWindowOpenning());
            EXPECT_TRUE(w.isWindowOpenning()) << "Cancel goes back to the window";
            no = nullptr;
            w.window()->close();
            ASSERT_TRUE(sheet.isWindowOpenning());
            sheet.window()->findChild<QPushButton*>("m_btnButton3")->click();  // No
        }
        EXPECT_FALSE(w.isWindowOpenning());
        ASSERT_TRUE(turn([this] { return !sc->job().scanOrProcessing(); }));
        EXPECT_TRUE(fs::exists(file)) << "No keeps the pages";
        fs::remove(file);
    }
}

TEST_F(UIFixture, AnErrorWithoutPagesTakesTheCloseForm)
{
    plug(kJamStack);
    ui->openScanWindow(2);
    sc->job().setLastReturn(0xd0040015);  // between two rows of the table: 113
    ui->doScanError();
    ASSERT_TRUE(ui->isErrorWindowOpenning());
    lv::ui::LvErrorMessageWndController& w = *presenter->errorWindow();
    EXPECT_TRUE(w.isCloseForm());
    EXPECT_FALSE(w.canContinueScan());
    EXPECT_NE(std::string::npos, w.headline().find("d0040015")) << w.headline();
    // no page, no choice: the help row with Close follows the advice, nothing in between
    const QRect advice = geometryOf(w, "m_txtMainMessage");
    const QRect close = geometryOf(w, "m_btnFinishOrQuit");
    const QRect help = geometryOf(w, "m_btnHelpForClose");
    EXPECT_LE(std::abs(close.center().y() - help.center().y()), 1);
    EXPECT_LE(help.top() - advice.bottom(), 16);
    EXPECT_FALSE(w.window()->findChild<QWidget*>("m_txtLast")->isVisible());
    EXPECT_FALSE(w.window()->findChild<QWidget*>("m_txtNoImg")->isVisible());
    saveArtefact(w.window(), "error-window-close-form.png");
    button("m_btnFinishOrQuit")->click();
    EXPECT_FALSE(ui->isErrorWindowOpenning());
    EXPECT_EQ(kStatusIdle, ui->monitorStatus());
}

// A stop with one way out (the disk is full; the pages scanned are kept): its text and its
// button share one box, no empty second box; the count follows the advice without a band,
// and one page and one sheet are counted in the singular. The sheet whose second page found
// no room counts as fed, and the advice says how many pages the files hold.
TEST_F(UIFixture, OneChoiceSitsInOneBoxRightUnderTheAdvice)
{
    plug(kJamStack);
    ui->openScanWindow(2);
    sc->job().setScanOrProcessing(true);
    sc->job().setPageCount(1);  // the first sheet's front page
    sc->job().setScannedPaperCount(0);
    sc->job().setLastReturn(38);  // disk full with its back page
    ui->doScanError();
    ASSERT_TRUE(ui->isErrorWindowOpenning());
    lv::ui::LvErrorMessageWndController& w = *presenter->errorWindow();
    EXPECT_FALSE(w.canContinueScan());
    EXPECT_FALSE(w.isCloseForm());
    const QRect box = geometryOf(w, "m_boxUp");
    EXPECT_TRUE(box.contains(geometryOf(w, "m_btnFinishOrQuit"))) << "the button in the box";
    EXPECT_TRUE(box.contains(geometryOf(w, "m_txtFinishOrQuit"))) << "with its text";
    EXPECT_FALSE(w.window()->findChild<QWidget*>("m_boxDown")->isVisible());
    EXPECT_LE(geometryOf(w, "m_boxCount").top() - geometryOf(w, "m_txtMainMessage").bottom(), 8);
    EXPECT_EQ("1", w.sheetCountText());
    EXPECT_EQ(
        lv::plat::fillFormat(lv::plat::localizedString("ErrWndPagesFormatOne").value(), {"1"}),
        w.pageCountText());
    EXPECT_EQ(lv::plat::localizedString("ErrWndSheetUnitOne"),
              w.window()->findChild<QLabel*>("m_txtSheetCountUnit")->text().toStdString());
    EXPECT_EQ(lv::plat::localizedString("DiskFullPageKept"),
              w.window()->findChild<QLabel*>("m_txtMainMessage")->text().toStdString());
    saveArtefact(w.window(), "error-window-one-choice.png");
    // the next error with two choices has both boxes again, at their places
    presenter->close(lv::coord::WindowId::Error);
    ui->openScanWindow(2);
    sc->job().setScanOrProcessing(true);
    sc->job().setPageCount(1);
    sc->job().setLastReturn(0xd0040005);
    ui->doScanError();
    ASSERT_TRUE(ui->isErrorWindowOpenning());
    EXPECT_TRUE(w.window()->findChild<QWidget*>("m_boxDown")->isVisible());
    EXPECT_TRUE(geometryOf(w, "m_boxDown").contains(geometryOf(w, "m_btnFinishOrQuit")));
    presenter->close(lv::coord::WindowId::Error);
}

TEST_F(UIFixture, ContinueAfterAJamScansTheRestIntoTheSameJob)
{
    plug(kJamStack);
    scanUntilTheJam();
    saveArtefact(presenter->errorWindow()->window(), "error-window-jam.png");
    button("m_btnContinue")->click();
    EXPECT_FALSE(ui->isErrorWindowOpenning());
    bool continued = false;
    ASSERT_TRUE(turn([&] {
        continued = continued || ui->isScanning();
        return continued && !ui->isScanning() && ui->monitorStatus() == kStatusIdle &&
               !sc->job().scanOrProcessing();
    }));
    const std::vector<fs::path> files = results();
    ASSERT_EQ(1u, files.size());
    EXPECT_NE(std::string::npos, readAll(files[0]).find("/Count 2")) << "sheets one and three";
}

TEST_F(UIFixture, FinishingAsksFirstAndYesDiscardsTheJobsFiles)
{
    plug(kJamStack);
    scanUntilTheJam();
    lv::ui::LvErrorMessageWndController& w = *presenter->errorWindow();
    button("m_btnFinishOrQuit")->click();
    ASSERT_TRUE(w.sheet().isWindowOpenning()) << "pages were saved: the delete question";
    saveArtefact(w.window(), "error-window-delete-sheet.png");
    // Cancel leaves the window up
    w.sheet().window()->findChild<QPushButton*>("m_btnButton2")->click();
    EXPECT_TRUE(ui->isErrorWindowOpenning());
    button("m_btnFinishOrQuit")->click();
    w.sheet().window()->findChild<QPushButton*>("m_btnButton1")->click();  // Yes
    EXPECT_FALSE(ui->isErrorWindowOpenning());
    ASSERT_TRUE(turn([this] { return ui->monitorStatus() == kStatusIdle; }));
    EXPECT_TRUE(results().empty());
    EXPECT_TRUE(sc->job().resultFiles().empty());
    EXPECT_EQ(0u, sc->job().sheets().count());
}

TEST_F(UIFixture, FinishingWithNoKeepsThePagesAndHandsThemOver)
{
    plug(kJamStack);
    scanUntilTheJam();
    lv::ui::LvErrorMessageWndController& w = *presenter->errorWindow();
    button("m_btnFinishOrQuit")->click();
    w.sheet().window()->findChild<QPushButton*>("m_btnButton3")->click();  // No
    ASSERT_TRUE(turn([this] { return ui->monitorStatus() == kStatusIdle && !results().empty(); }));
    EXPECT_NE(std::string::npos, readAll(results()[0]).find("/Count 1"));
}

TEST_F(UIFixture, MenuItemsFollowStatusConnectionAndTheZarerArorSwitch)
{
    lv::ui::LvMenuController& menus = *presenter->menuController();
    sc->setHardWareType(0);  // the menus of the 8830 family
    const auto enabled = [](QMenu* m, int i) { return m->actions()[i]->isEnabled(); };
    // idle without a scanner
    ui->updateMonitorStatus();
    ui->updateDockMenu();
    EXPECT_EQ(static_cast<QMenu*>(menus.dockMenu()), tray.menu());
    EXPECT_FALSE(enabled(menus.dockMenu(), 0));
    EXPECT_FALSE(enabled(menus.dockMenu(), 1));
    EXPECT_FALSE(enabled(menus.dockMenu(), 7));
    // the settings window is offered while idle
    EXPECT_TRUE(enabled(menus.dockMenu(), 4));
    EXPECT_TRUE(enabled(menus.menuBar(), 3));
    EXPECT_TRUE(enabled(menus.menuBar(), 9)) << "quit";
    // the Zarer Aror switched on from its item
    menus.useQMAction();
    EXPECT_EQ(1, m_state.m_bHopdeck.load());
    EXPECT_EQ(1, m_state.m_iHopdeck.load()) << "index 0 becomes the custom profile";
    EXPECT_FALSE(enabled(menus.dockMenu(), 4));
    EXPECT_FALSE(enabled(menus.dockMenu(), 5));
    EXPECT_FALSE(enabled(menus.menuBar(), 3));
    EXPECT_TRUE(menus.dockMenu()->actions()[3]->isChecked());

    plug("model 0x1096\nsheet pattern:text:1328x1754 -\n");
    ui->updateDockMenu();
    EXPECT_TRUE(enabled(menus.dockMenu(), 0));
    EXPECT_TRUE(enabled(menus.dockMenu(), 7)) << "the consumables window opens from it";
    menus.dockMenu()->popup(QPoint(0, 0));
    saveArtefact(menus.dockMenu(), "tray-menu.png");
    menus.dockMenu()->hide();

    // scanning: the scan items go, help stays
    ui->openScanWindow(2);
    EXPECT_FALSE(enabled(menus.dockMenu(), 0));
    EXPECT_FALSE(enabled(menus.dockMenu(), 3));
    EXPECT_FALSE(enabled(menus.menuBar(), 9));
    EXPECT_TRUE(enabled(menus.dockHelpMenu(), 0));
    EXPECT_FALSE(enabled(menus.dockHelpMenu(), 4));
    // while busy the Zarer Aror item changes nothing
    const std::uint8_t before = m_state.m_bHopdeck.load();
    menus.useQMAction();
    EXPECT_EQ(before, m_state.m_bHopdeck.load());
    ui->closeScanWindow();
}

// A left click on the tray icon opens the profile click menu from the icon (the icon's menu
// stays on the right click); on a desktop without a tray the status window stands in for the
// icon, shows what the manager does, and its picture is the icon's click.
TEST_F(UIFixture, TrayClickOpensTheClickMenuAtTheIconAndWithoutATrayTheStatusWindowStandsIn)
{
    sc->setHardWareType(0);
    ui->updateDockMenu();
    EXPECT_TRUE(tray.visible());
    EXPECT_EQ(nullptr, presenter->statusWindow());
    QMenu* menu = presenter->menuController()->dockMenu();
    tray.setGeometry(QRect(200, 0, 24, 24));
    tray.activate();
    EXPECT_FALSE(menu->isVisible());
    ASSERT_NE(nullptr, presenter->clickMenu());
    ASSERT_TRUE(presenter->clickMenu()->isWindowOpenning());
    EXPECT_TRUE(ui->isClickMenuOpening());
    // beside the icon, which says where it is: below an icon at the top, centred on it
    const QRect menuPlace = presenter->clickMenu()->window()->frameGeometry();
    EXPECT_EQ(QRect(200, 0, 24, 24).center().x() - menuPlace.width() / 2, menuPlace.x());
    EXPECT_EQ(24 + 4, menuPlace.y());
    // a second click makes a new menu
    lv::ui::LvClickMenuWndController* first = presenter->clickMenu();
    tray.activate();
    EXPECT_NE(first, presenter->clickMenu());
    presenter->clickMenu()->cancelAction();
    EXPECT_FALSE(ui->isClickMenuOpening());

    lv::plat::RecordingTrayIcon noTray;
    noTray.setAvailable(false);
    lv::ui::WidgetPresenter fallback(noTray);
    fallback.attach(*ui);
    EXPECT_FALSE(noTray.visible());
    ASSERT_NE(nullptr, fallback.statusWindow());
    QWidget* window = fallback.statusWindow()->window();
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(window->isVisible());
    const std::string idle = fallback.statusWindow()->statusText();
    EXPECT_EQ(lv::plat::localizedString("StatusWndDisconnected"), idle);
    // the form's texts are keys of the strings table, filled as it loads
    EXPECT_EQ(lv::plat::localizedString("OrvLvMon"), window->windowTitle().toStdString());
    EXPECT_EQ(lv::plat::localizedString("StatusWndMenu"),
              window->findChild<QPushButton*>("m_btnMenu")->text().toStdString());
    // each state's line fits the window on one line
    auto* line = window->findChild<QLabel*>("m_txtStatus");
    ASSERT_NE(nullptr, line);
    const auto oneLine = [line] {
        return line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width();
    };
    EXPECT_TRUE(oneLine()) << line->text().toStdString();
    // it follows the state
    ui->openScanWindow(2);
    EXPECT_NE(idle, fallback.statusWindow()->statusText());
    EXPECT_TRUE(oneLine()) << line->text().toStdString();
    ui->closeScanWindow();
    sc->setConnectedForTesting(true);
    ui->updateMonitorStatus();
    ui->updateDockIcon();
    EXPECT_EQ(lv::plat::localizedString("StatusWndReady"), fallback.statusWindow()->statusText());
    EXPECT_TRUE(oneLine()) << line->text().toStdString();
    saveArtefact(window, "status-window.png");
    sc->setConnectedForTesting(false);
    ui->updateDockIcon();
    // closing it only hides it from view: the manager stays reachable, and a second start
    // of the manager shows it again
    window->close();
    EXPECT_TRUE(window->isVisible() || window->isMinimized());
    fallback.bringToFront();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    // its picture is the icon's click, which goes to the coordinator (the click menu is
    // its answer, above); the icon's menu stays on its menu button
    noTray.activate();
    EXPECT_FALSE(fallback.menuController()->dockMenu()->isVisible());
}

// A second start of the manager asks the running one to come forward. With no window shown,
// its tray icon's menu opens beside the icon, so the start visibly leads to the manager; with
// a window shown, that window comes forward and the menu stays shut, as it does when the
// manager comes forward before one of its alerts.
TEST_F(UIFixture, ASecondStartWithNoWindowOpensTheTrayMenuAtTheIcon)
{
    sc->setHardWareType(0);
    ui->updateDockMenu();
    ASSERT_TRUE(tray.visible());
    QMenu* menu = tray.menu();
    ASSERT_NE(nullptr, menu);
    tray.setGeometry(QRect(300, 0, 24, 24));  // an icon in a panel at the top
    ASSERT_FALSE(menu->isVisible());
    ui->comeForward();  // what the second start's request runs
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(QPoint(300, 24), menu->geometry().topLeft()) << "below the icon";
    saveArtefact(menu, "second-start-tray-menu.png");
    menu->hide();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    tray.setGeometry(QRect(300, screen.bottom() - 23, 24, 24));  // and in one at the bottom
    ui->comeForward();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(screen.bottom() - 23, menu->geometry().bottom() + 1) << "above the icon";
    menu->hide();

    // before an alert the manager comes forward without its menu
    ui->setFrontProcess();
    EXPECT_FALSE(menu->isVisible());
    ui->openWindow(lv::coord::WindowId::Preferences);
    ASSERT_TRUE(presenter->isOpen(lv::coord::WindowId::Preferences));
    ui->comeForward();
    EXPECT_FALSE(menu->isVisible());
    presenter->preferencesWindow()->closeWindow();
}

TEST_F(UIFixture, TheTrayIconCarriesThePageCountWhileScanningWithoutTheScanWindow)
{
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgShowScanWindow, 0L));
    sc->setConnectedForTesting(true);
    ui->openScanWindow(2);
    sc->job().setPageCount(12);
    ui->updateDockIcon();
    const QImage badged = tray.image();
    sc->job().setPageCount(0);
    ui->updateDockIcon();
    const QImage plain = tray.image();
    NConfigMethods::CloseConfig();
    ui->closeScanWindow();
    sc->setConnectedForTesting(false);

    ASSERT_FALSE(badged.isNull());
    ASSERT_EQ(badged.size(), plain.size());
    const auto badgePixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height() / 3; ++y) {
            for (int x = image.width() / 2; x < image.width(); ++x) {
                n += image.pixel(x, y) == lv::ui::kBadgeColour ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_GT(badgePixels(badged), 100);
    EXPECT_EQ(0, badgePixels(plain));
    // the bottom half is the plain icon
    const QImage::Format f = QImage::Format_ARGB32_Premultiplied;
    EXPECT_EQ(badged.convertToFormat(f).copy(0, 64, 128, 64),
              plain.convertToFormat(f).copy(0, 64, 128, 64));
    fs::create_directories(LV_ARTEFACT_DIR);
    badged.save(QString::fromStdString((fs::path(LV_ARTEFACT_DIR) / "tray-badge.png").string()));
}

TEST_F(UIFixture, ShowDocOpensTheProfilesApplicationWithTheResultFiles)
{
    // a user-added application
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    const fs::path app = makeTheViewerTheProfilesApplication();
    const fs::path a = m_saveFolder / "a.pdf";
    const fs::path b = m_saveFolder / "b.pdf";
    writeText(a, "%PDF-1.4\n");
    writeText(b, "%PDF-1.4\n");
    lv::scanjob::HandOver handOver;
    handOver.files = {a, b};
    EXPECT_EQ(0, ui->showDoc(handOver));
    const fs::path opened = app / "Contents/MacOS/opened.txt";
    ASSERT_TRUE(turn([&] { return fs::exists(opened); }));
    EXPECT_EQ(a.string() + "\n" + b.string() + "\n", readAll(opened));
    EXPECT_TRUE(m_alerts.requests().empty());

    // an application that is gone: the caution, and the profile forgets it
    fs::remove_all(app);
    EXPECT_EQ(static_cast<std::int32_t>(0xf0000001), ui->showDoc(handOver));
    long after = -1;
    (void)NConfigMethods::GetConfig(kCfgApplicationID, &after);
    NConfigMethods::CloseConfig();
    EXPECT_EQ(0, after);
    ASSERT_EQ(1u, m_alerts.requests().size());
    EXPECT_EQ(lv::plat::localizedString("LaunchInvalidApp"), m_alerts.requests()[0].message);
}

// Each direct hand-over tells the destination it comes from the profile (LaunchMode 1) in
// the chosen destination's own setting file, whichever description was read last.
TEST_F(UIFixture, ShowDocGivesTheChosenDestinationsSettingFileThisLaunchsMode)
{
    const auto destination = [&](const std::string& name, const std::string& settingFile) {
        const fs::path app = m_home.root() / "Relaydesk" / (name + ".app");
        fs::create_directories(app / "Contents/MacOS");
        fs::copy_file(LV_TEST_VIEWER, app / "Contents/MacOS" / name);
        writePlist(app / "Contents/Info.plist", Dict{{"CFBundleIdentifier", "com.example." + name},
                                                     {"CFBundleExecutable", name},
                                                     {"CFBundleName", name}});
        writePlist(app / "Contents/LumivaneInfo.plist",
                   Dict{{"Label", name}, {"Application", Dict{{"SettingFile", settingFile}}}});
        return app;
    };
    const fs::path folder = destination("Folder", "folder.setting.plist");
    const fs::path other = destination("Other", "other.setting.plist");
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList(
                     "com.example.Folder", "/Contents/LumivaneInfo.plist", folder.c_str(), 0));
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList(
                     "com.example.Other", "/Contents/LumivaneInfo.plist", other.c_str(), 1));
    long id = 0;
    ASSERT_EQ(0, NConfigMethods::GetExtensionAppListConfig(1, 3, &id));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgApplicationID, id));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgNonViewer, 0L));
    // the other destination's description was the last one read
    ASSERT_EQ(0, NExtAppConfigMethods::OpenConfig(other / "Contents/LumivaneInfo.plist"));
    // an earlier run from the Zarer Aror left its mode behind
    const fs::path settingFile = lv::paths::preferencesDir() / "folder.setting.plist";
    writePlist(settingFile, Dict{{"LaunchMode", 2}});
    const fs::path a = m_saveFolder / "a.pdf";
    writeText(a, "%PDF-1.4\n");
    lv::scanjob::HandOver handOver;
    handOver.files = {a};
    EXPECT_EQ(0, ui->showDoc(handOver));
    NConfigMethods::CloseConfig();
    lv::plist::Value written;
    ASSERT_EQ(0, lv::plist::readFile(settingFile, &written));
    std::int32_t mode = 0;
    ASSERT_NE(nullptr, written.find("LaunchMode"));
    EXPECT_TRUE(written.find("LaunchMode")->toInt32(&mode));
    EXPECT_EQ(1, mode);
    EXPECT_FALSE(fs::exists(lv::paths::preferencesDir() / "other.setting.plist"));
    ASSERT_TRUE(turn([&] { return fs::exists(folder / "Contents/MacOS/opened.txt"); }));
}

// A business-card destination given a page larger than a card: the caution, then the files
// all the same; without such a page no caution.
TEST_F(UIFixture, ACardDestinationGivenALargerPageCautionsAndStillGetsTheFiles)
{
    const fs::path app = m_home.root() / "Relaydesk/Cards.app";
    fs::create_directories(app / "Contents/MacOS");
    fs::copy_file(LV_TEST_VIEWER, app / "Contents/MacOS/Cards");
    writePlist(app / "Contents/Info.plist", Dict{{"CFBundleIdentifier", "com.example.Cards"},
                                                 {"CFBundleExecutable", "Cards"},
                                                 {"CFBundleName", "Cards"}});
    writePlist(app / "Contents/LumivaneInfo.plist",
               Dict{{"Label", "Cards"},
                    {"Application", Dict{{"SettingFile", "cards.setting.plist"}}},
                    {"Scanning Settings", lv::plist::Array{Value(Dict{{"Card Mode", 1}})}}});
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList(
                     "com.example.Cards", "/Contents/LumivaneInfo.plist", app.c_str(), 0));
    long id = 0;
    ASSERT_EQ(0, NConfigMethods::GetExtensionAppListConfig(1, 3, &id));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgApplicationID, id));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgNonViewer, 0L));
    const fs::path card = m_saveFolder / "Card001.jpg";
    writeText(card, "card");
    const fs::path opened = app / "Contents/MacOS/opened.txt";
    lv::scanjob::HandOver handOver;
    handOver.files = {card};
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "larger page" : "card-sized pages");
        fs::remove(opened);
        const std::size_t before = m_alerts.requests().size();
        handOver.bigPage = big;
        EXPECT_EQ(0, ui->showDoc(handOver));
        ASSERT_TRUE(turn([&] { return fs::exists(opened); }));
        EXPECT_EQ(card.string() + "\n", readAll(opened));
        ASSERT_EQ(before + (big ? 1 : 0), m_alerts.requests().size());
        if (big) {
            EXPECT_EQ(lv::plat::localizedString("VendrickHasLargeImg"),
                      m_alerts.requests().back().message);
        }
    }
    NConfigMethods::CloseConfig();
}

// The photo application given PDF files on a full disk: the page images cannot be made, so
// nothing is launched and no caution is shown; the files stay and the hand-over tells the job
// there was no room (its error window follows).
TEST_F(UIFixture, ThePhotoApplicationOnAFullDiskGetsNothingAndTheJobHearsOfIt)
{
    const fs::path bundle = lv::paths::bundlesDir() / "LvPDF2Image.bundle/Contents";
    fs::create_directories(bundle / "MacOS");
    fs::copy_file(LV_FAKE_PDF2IMAGE, bundle / "MacOS/LvPDF2Image");
    writePlist(bundle / "Info.plist", Dict{{"CFBundleExecutable", "LvPDF2Image"}});
    const fs::path photos = lv::paths::installRoot() / "Photos.app";
    fs::create_directories(photos / "Contents/MacOS");
    fs::copy_file(LV_TEST_VIEWER, photos / "Contents/MacOS/Photos");
    writePlist(photos / "Contents/Info.plist", Dict{{"CFBundleIdentifier", "com.apple.iPhoto"},
                                                    {"CFBundleExecutable", "Photos"},
                                                    {"CFBundleName", "Photos"}});
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetPredefAppListConfig(NConfigMethods::GetAppListCount(true) + 1,
                                                        56, "Photos", photos.string()));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgApplicationID, 56L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgNonViewer, 0L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileFormat, 1L));
    const fs::path pdf = m_saveFolder / "Scan001.pdf";
    writeText(pdf, "%PDF-1.4\n");
    lv::scanjob::HandOver handOver;
    handOver.files = {pdf};
    EXPECT_EQ(-34, ui->showDoc(handOver));
    EXPECT_EQ(lv::scanjob::HandOverAnswer::NoRoom,
              ui->handOverResults(handOver, lv::scanjob::HandOverMoment::CropReportClosed));
    long kept = 0;
    (void)NConfigMethods::GetConfig(kCfgApplicationID, &kept);
    NConfigMethods::CloseConfig();
    EXPECT_EQ(56, kept) << "no launch failure: the profile keeps its application";
    EXPECT_TRUE(m_alerts.requests().empty());
    EXPECT_TRUE(fs::exists(pdf));
    EXPECT_FALSE(fs::exists(photos / "Contents/MacOS/opened.txt"));
}

TEST_F(UIFixture, TheZarerArorIsRunAgainOnReopenAndItsCloseEndsTheRun)
{
    const fs::path bundle = lv::paths::bundlesDir() / "Hopdeck.bundle/Contents";
    fs::create_directories(bundle / "MacOS");
    fs::copy_file(LV_FAKE_HOPDECK, bundle / "MacOS/Hopdeck");
    writePlist(bundle / "Info.plist",
               Dict{{"CFBundleExecutable", "Hopdeck"}, {"NSPrincipalClass", "QMBundle"}});
    const fs::path file = m_saveFolder / "Scan001.pdf";
    writeText(file, "%PDF-1.4\n");
    sc->job().setResultFiles({file});
    lv::scanjob::HandOver handOver;
    handOver.files = {file};
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_TRUE(ui->lauchHopdeck(handOver));
    NConfigMethods::CloseConfig();
    EXPECT_TRUE(ui->status().zarerArorRuns);
    EXPECT_EQ(kStatusProcessing, ui->monitorStatus());
    // the first run asks to be run again, the second closes keeping the files
    ASSERT_TRUE(turn([this] { return !ui->status().zarerArorRuns; }));
    const std::string runs = readAll(m_home.home() / "zarer-runs.txt");
    EXPECT_EQ(file.string() + " \n" + file.string() + " \n", runs);
    EXPECT_EQ(0x10007, ui->getRetCode());
    EXPECT_TRUE(fs::exists(file)) << "kept";
}

// A walk through the manager's windows as a user meets them, at the desktop's font and at a
// quarter larger: every label and button a form gives a text shows it, and whole. Each
// window is kept as a picture (walk-<scale>-<window>.png).
class WindowWalk : public UIFixture, public ::testing::WithParamInterface<double>
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        m_font = QApplication::font();
        QFont larger = m_font;
        larger.setPointSizeF(m_font.pointSizeF() * GetParam());
        QApplication::setFont(larger);
    }
    void TearDown() override
    {
        QApplication::setFont(m_font);
        UIFixture::TearDown();
    }

    /// The window's texts checked against its form's, and its picture kept.
    void look(QWidget* window, const char* form, const std::string& name)
    {
        ASSERT_NE(nullptr, window) << name;
        QApplication::processEvents();
        const std::unique_ptr<QWidget> written = lv::ui::forms().load(form);
        ASSERT_NE(nullptr, written) << form;
        EXPECT_EQ(std::vector<std::string>{},
                  lv::ui::test::textProblems(window, lv::ui::test::namedTexts(written.get())))
            << name;
        const std::string picture =
            "walk-" + std::to_string(static_cast<int>(GetParam() * 100)) + "-" + name + ".png";
        saveArtefact(window, picture.c_str());
    }

    QFont m_font;
};

TEST_P(WindowWalk, EveryTextOfEveryWindowShowsWhole)
{
    plug(std::string(kJamStack) + "counters 123456 7890 12\n");
    // the menus' windows
    ui->openWindow(lv::coord::WindowId::About);
    lv::ui::LvAboutWndController& about = *presenter->aboutWindow();
    look(about.window(), "AboutWindow", "about");
    static_cast<QPushButton*>(about.child("m_btnDetail"))->click();
    look(about.fileVersions().window(), "FileVerWindow", "versions");
    about.fileVersions().closeWindow();
    about.closeWindow();
    ui->openWindow(lv::coord::WindowId::Consumables);
    look(presenter->consumablesWindow()->window(), "ManipulateExpendableWindow", "consumables");
    presenter->consumablesWindow()->closeWindow();
    ui->openWindow(lv::coord::WindowId::Preferences);
    look(presenter->preferencesWindow()->window(), "PreferencesWindow", "preferences");
    presenter->preferencesWindow()->closeWindow();
    // the scan-time windows
    sc->job().setPageCount(3);
    sc->job().setScannedPaperCount(2);
    ui->openErrorWindow(17, 0, false);
    look(presenter->errorWindow()->window(), "MessageWindow", "error-17");
    presenter->close(lv::coord::WindowId::Error);
    sc->job().setPageCount(0);
    ui->openErrorWindow(113, 0xd0040015, false);
    look(presenter->errorWindow()->window(), "MessageWindow", "error-113-close-form");
    presenter->close(lv::coord::WindowId::Error);
    ASSERT_EQ(0, ui->openScanWindow(2));
    look(presenter->scanWindow()->window(), "ScanWindow", "scan");
    ui->closeScanWindow();
    ui->openWaitMacOCRWindow(1);
    look(presenter->waitWindow()->window(), "LvWaitForMacOCRWindow", "wait");
    ui->closeWaitMacOCRWindow();
    ASSERT_TRUE(ui->openCropWindow());
    look(presenter->cropWindow()->window(), "CropMessageWindow", "crop-report");
    presenter->cropWindow()->okAction();
    // the settings window, each of its tabs, and windows it opens
    ui->openMainWindow();
    lv::ui::LvMainWndController* settings = presenter->mainWindowController();
    ASSERT_NE(nullptr, settings);
    if (settings->midViewHidden()) {
        settings->detailAction();  // the tabs shown
    }
    static const char* const tabs[] = {"application", "save",       "scanning",
                                       "file-option", "paper-size", "compression"};
    for (int i = 0; i < lv::ui::kTabCount; ++i) {
        settings->tabStrip().selectTabItemIndex(i);
        settings->tabSwitch(i);
        look(settings->window(), "MainWindow", std::string("settings-") + tabs[i]);
    }
    settings->profile().setValue(ProfileField::FileNamingMethod, 3);
    settings->profile().setFileNameHead("Scan");
    (void)settings->openFileNameSetWindow();
    look(settings->fileNameSetWindow().window(), "FileNameSetWindow", "file-name-format");
    settings->fileNameSetWindow().closeWindow();
    settings->addProfileAction();
    look(settings->saveSettingWindow().window(), "SaveSettingWindow", "save-settings");
    settings->saveSettingWindow().closeWindow();
    (void)settings->openCustomSizeWindow();
    settings->customSizeWindow().addAction();
    look(settings->customSizeWindow().addWindow().window(), "CustomAddPaper", "custom-size-add");
    settings->customSizeWindow().addWindow().closeWindow();
    settings->customSizeWindow().closeWindow();
    settings->closeWindow();
    // the profile menus
    ui->openClickMenu();
    look(presenter->clickMenu()->window(), "LvClickMenuWindow", "click-menu");
    ui->closeClickMenu();
    ui->openManagerSettingWinndow();
    look(presenter->managerWindow()->window(), "LvManagerSettingWindow", "profile-manager");
    presenter->managerWindow()->closeWindow();
}

INSTANTIATE_TEST_SUITE_P(Fonts, WindowWalk, ::testing::Values(1.0, 1.25),
                         [](const ::testing::TestParamInfo<double>& p) {
                             return p.param == 1.0 ? std::string("DefaultFont")
                                                   : std::string("AQuarterLarger");
                         });

}  // namespace

}  // namespace lv::test
