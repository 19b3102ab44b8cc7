// The scan progress window and its continue-scan panel under the offscreen platform, on the
// real coordinator, scan controller, scan job and settings stores with a simulated scanner:
// previews decoded and drawn oldest first (a corrupt one leaves the view blank), the
// animation between pages, the K6200's A3 halves, the settings summary, cancel by Escape and
// the close box, and the continue-scan panel's Continue, Finish and close-box question.
//
// Contents
//   ScanWindowFixture            the job's windows on a simulated scanner
//   previews and summary         decoding, the animation, the K6200's A3 halves, the settings
//                                summary and the sheet count
//   ways out                     Escape and the close box, the window's place, alerts and their
//                                files, a scan kept for later
//   continue-scan panel          Continue and Finish, the K6200's panel, the close-box question
//   crop report (CropReportJob)  the pages left as fed, the hand-over, its check box
//   wait, pop and searchable     the wait window, the pop window's place and ticks, the
//                                searchable PDF bar
#include "JobWindowsFixture.h"
#include "UiTestBundle.h"

#include "lvapp/LvMainController.h"
#include "lvapp/LvScanController.h"
#include "lvapptest/TestStaging.h"
#include "lvcoord/EventLog.h"
#include "lvcoord/LvUIController.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/FrontApplication.h"
#include "lvplat/LvSheetWndController.h"
#include "lvplat/MainLoop.h"
#include "lvplat/TrayIcon.h"
#include "lvports/UIErrors.h"
#include "lvscanjob/LvScanJob.h"
#include "lvsim/Device.h"
#include "lvsim/Script.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvui/ErrorMessageViews.h"
#include "lvui/LvAlertWindowController.h"
#include "lvui/LvClickMenuWndController.h"
#include "lvui/LvContinueScanWndController.h"
#include "lvui/LvMenuController.h"
#include "lvui/LvPopWndController.h"
#include "lvui/LvScanWndController.h"
#include "lvui/WidgetPresenter.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

// its own namespace: the unity builds put every test file of the program in one unit
namespace lv::test::scanwindows {

namespace {

using namespace lv::app;
using lv::coord::LvUIController;
using lv::ui::LvContinueScanWndController;
using lv::ui::LvScanWndController;

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// A page of one colour as JPEG data.
lv::plist::Data jpegOf(QColor colour, QSize size = QSize(200, 280))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return lv::plist::Data(bytes.begin(), bytes.end());
}

lv::plist::Dict previewOf(const lv::plist::Data& jpeg)
{
    return lv::plist::Dict{{"ScanPreviewData", jpeg},
                           {"ScanPreviewHandleSize", static_cast<std::int64_t>(jpeg.size())}};
}

class ScanWindowFixture : public JobWindowsFixture
{
protected:
    void plug(const std::string& script, bool continueScan)
    {
        plugWith(script, [continueScan] {
            ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgContinueScan, continueScan ? 1L : 0L));
        });
    }

    LvScanWndController& scanWindow() { return *presenter->scanWindow(); }
    LvContinueScanWndController& panel() { return scanWindow().continueScan(); }

    /// The preview area of the window as the screen shows it.
    QImage previewArea()
    {
        const QImage shot = scanWindow().window()->grab().toImage();
        return shot.copy(scanWindow().imageFrame());
    }

    /// The scanner's button, then the panel that asks for more sheets.
    void scanUntilTheQuestion()
    {
        (void)SendNotificationQueueToMonitor(MonitorCommandID::ScanClick, 1);
        ASSERT_TRUE(turn([this] { return ui->isContinueScanWindowOpenning(); }));
        EXPECT_EQ(kStatusError, ui->monitorStatus());
        EXPECT_TRUE(sc->status().continueScanWindowOpen);
    }

    /// The user-interface language the strings table names.
    void setLanguage(std::int32_t language)
    {
        const fs::path table = mainBundle() / "Contents/Resources/en.lproj/Localizable.strings";
        std::string text = readAll(table);
        const std::string key = "\"AppLanguage\" = \"";
        const std::size_t at = text.find(key);
        ASSERT_NE(std::string::npos, at);
        const std::size_t end = text.find('"', at + key.size());
        text.replace(at + key.size(), end - at - key.size(), std::to_string(language));
        std::ofstream(table, std::ios::binary | std::ios::trunc) << text;
        lv::plat::resetLocalizedStringsForTesting();
        m_state.LANG_ID = language;
    }

    bool idle()
    {
        return !ui->isScanning() && ui->monitorStatus() == kStatusIdle &&
               !sc->job().scanOrProcessing();
    }
};

// An 8830 with a neutral lens.
constexpr const char* kScanner =
    "model 0x1096\ncycle 100\nwarmup 100\n"
    "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\noffsets 0 0 2656 2656\n";

TEST_F(ScanWindowFixture, PreviewsAreDecodedAndTheAnimationResumesFifteenTicksAfterTheLast)
{
    sc->setHardWareType(0);
    ASSERT_EQ(0, ui->openScanWindow(2));
    ASSERT_TRUE(ui->isScanWindowOpenning());
    LvScanWndController& w = scanWindow();
    EXPECT_TRUE(w.isTicking());
    EXPECT_EQ(std::chrono::milliseconds(200), w.tickInterval());
    EXPECT_EQ(lv::plat::localizedString("StatusPreparing"), w.statusText());
    // idle: the animation runs from frame 11 down, one frame a tick
    w.tick();
    EXPECT_EQ(11, w.animationFrame());
    EXPECT_FALSE(w.previewView()->image().isNull()) << "the model's frames are drawn";
    w.tick();
    EXPECT_EQ(10, w.animationFrame());

    // two previews queued between ticks are drawn oldest first: the newer one stays
    ui->addScanPreviewImage(previewOf(jpegOf(Qt::blue)));
    ui->addScanPreviewImage(previewOf(jpegOf(Qt::red)));
    EXPECT_EQ(2u, w.queuedPreviews());
    w.tick();
    EXPECT_EQ(0u, w.queuedPreviews());
    const QImage shown = w.previewView()->image();
    ASSERT_FALSE(shown.isNull());
    const QColor centre(shown.pixel(shown.width() / 2, shown.height() / 2));
    EXPECT_TRUE(centre.red() > 200 && centre.green() < 50 && centre.blue() < 50)
        << "the newer preview is the one shown";
    // fitted into the preview area with its aspect ratio
    const QRect frame = w.previewView()->geometry();
    EXPECT_TRUE(w.imageFrame().contains(frame));
    EXPECT_NEAR(200.0 / 280.0, static_cast<double>(frame.width()) / frame.height(), 0.02);
    saveArtefact(w.window(), "scan-window-preview.png");

    // fourteen quiet ticks keep the page; the fifteenth brings the animation back
    for (int i = 0; i < 14; ++i) {
        w.tick();
    }
    EXPECT_EQ(10, w.animationFrame());
    EXPECT_EQ(shown, w.previewView()->image());
    w.tick();
    EXPECT_EQ(9, w.animationFrame());
    EXPECT_NE(shown, w.previewView()->image());
    saveArtefact(w.window(), "scan-window-animation.png");

    // a blank page of a model other than the K6200 shows nothing and keeps the countdown:
    // the next quiet tick animates
    ui->addScanPreviewImage(lv::plist::Dict{{"ScanPreviewHandleSize", 0}});
    w.tick();
    EXPECT_EQ(9, w.animationFrame());
    w.tick();
    EXPECT_EQ(8, w.animationFrame());
    // a corrupt preview leaves the view blank
    lv::plist::Data corrupt = jpegOf(Qt::green);
    corrupt.resize(40);
    ui->addScanPreviewImage(previewOf(corrupt));
    w.tick();
    EXPECT_TRUE(w.previewView()->image().isNull());
    EXPECT_EQ(w.imageFrame(), w.previewView()->geometry());

    // closing draws what is queued and stops the tick; a closed window takes no preview
    ui->closeScanWindow();
    EXPECT_FALSE(w.isTicking());
    ui->addScanPreviewImage(previewOf(jpegOf(Qt::red)));
    EXPECT_EQ(0u, w.queuedPreviews());
}

TEST_F(ScanWindowFixture, TheK6200sTwoA3HalvesLandInTheLowerThenTheUpperHalf)
{
    sc->setHardWareType(30);
    ASSERT_EQ(0, ui->openScanWindow(2));
    LvScanWndController& w = scanWindow();
    const QRect frame = w.imageFrame();
    const auto colourAt = [&](const QImage& area, double yShare) {
        return QColor(area.pixel(area.width() / 2, static_cast<int>(area.height() * yShare)));
    };
    const auto reddish = [](QColor c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; };
    // a landscape half-page, as a half of an A3 carrier sheet is
    sc->job().setScanFinishFlag(1);
    ui->doUpdateScanStatus(MonitorCommandID::UpdateScanStatus);  // the window learns the half
    ui->addScanPreviewImage(previewOf(jpegOf(Qt::red, QSize(280, 200))));
    w.tick();
    QImage area = previewArea();
    EXPECT_TRUE(reddish(colourAt(area, 0.75))) << "lower half";
    EXPECT_FALSE(reddish(colourAt(area, 0.25)));
    EXPECT_GE(w.previewView()->geometry().top(), frame.top() + frame.height() / 2);
    area.save(QString::fromStdString((fs::path(LV_ARTEFACT_DIR) / "k6200-a3-lower.png").string()));
    sc->job().setScanFinishFlag(2);
    ui->doUpdateScanStatus(MonitorCommandID::UpdateScanStatus);
    ui->addScanPreviewImage(previewOf(jpegOf(Qt::red, QSize(280, 200))));
    w.tick();
    area = previewArea();
    EXPECT_TRUE(reddish(colourAt(area, 0.25))) << "upper half";
    EXPECT_FALSE(reddish(colourAt(area, 0.75)));
    EXPECT_LE(w.previewView()->geometry().bottom(), frame.top() + frame.height() / 2);
    area.save(QString::fromStdString((fs::path(LV_ARTEFACT_DIR) / "k6200-a3-upper.png").string()));
    // a blank page of the K6200 shows its text
    ui->addScanPreviewImage(lv::plist::Dict{{"ScanPreviewHandleSize", 0}});
    w.tick();
    EXPECT_TRUE(w.previewView()->image().isNull());
    ui->closeScanWindow();
}

// The settings summary by the profile, the Zarer Aror and the user-interface language.
TEST_F(ScanWindowFixture, TheSummaryFollowsTheProfileTheZarerArorAndTheLanguage)
{
    struct Case
    {
        const char* name;
        std::int32_t language;
        long paper;
        long colour;
        long quality;
        bool zarerAror;
        const char* field;
        std::string expected;
    };
    const auto t = [](const char* key) { return lv::plat::localizedString(key).value_or("?"); };
    const Case cases[] = {
        {"english_letter", 0, 2, 2, 3, false, "m_txtScanInfoPaperSize", t("PageSzCodeLetter")},
        {"japanese_a4", 11, 2, 2, 3, false, "m_txtScanInfoPaperSize", t("PageSzCodeA4")},
        {"bw_pdf_alone", 0, 1, 3, 3, false, "m_txtScanInfoFileFormat", t("FormatPDF")},
        {"colour_pdf_quality", 0, 1, 2, 3, false, "m_txtScanInfoFileFormat",
         t("FormatPDF") + t("QTbl3")},
        {"zarer_small_file", 0, 1, 2, 3, true, "m_txtScanMode",
         t("HopdeckName") + t("ScanWndQMSmallSize")},
        {"zarer_application", 0, 1, 2, 3, true, "m_txtScanInfoApp", t("ScanInfoAppHopdeck")},
        {"one_side", 0, 1, 2, 3, false, "m_txtScanInfoScanningSide", t("ScanTypeSimplex")},
    };
    sc->setHardWareType(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_state.m_bHopdeck = c.zarerAror ? 1 : 0;
        m_state.m_iHopdeck = 3;
        ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgPageSizeCode, c.paper));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgColorMode, c.colour));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileFormat, 1L));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgQTbl, c.quality));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
        // the language is the localization's: the store reads it as it opens
        setLanguage(c.language);
        ASSERT_EQ(0, ui->openScanWindow(2));
        EXPECT_EQ(c.expected, scanWindow().summaryText(c.field));
        if (std::string(c.name) == "zarer_application") {
            saveArtefact(scanWindow().window(), "scan-window-zarer-aror.png");
        }
        ui->closeScanWindow();
    }
    setLanguage(0);

    // "Other" names each page step that is on: blank pages skipped, deskew, auto-rotation
    struct Steps
    {
        long blank, deskew, rotate;
        std::string expected;
    };
    const Steps steps[] = {
        {0, 0, 0, "-"},
        {0, 1, 0, t("KatamukiHosei")},
        {1, 1, 1, t("BlankSkip") + ", " + t("KatamukiHosei") + ", " + t("MukiHosei")},
    };
    m_state.m_bHopdeck = 0;
    for (const Steps& c : steps) {
        SCOPED_TRACE(c.expected);
        ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSkipBlankPage, c.blank));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgKatamukiHosei, c.deskew));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgMukiHosei, c.rotate));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
        ASSERT_EQ(0, ui->openScanWindow(2));
        EXPECT_EQ(c.expected, scanWindow().summaryText("m_txtScanInfoOthers"));
        if (c.blank == 0) {
            ui->closeScanWindow();
        }
    }
    // one page and one sheet in the singular, more in the plural
    LvScanWndController& w = scanWindow();
    for (const std::uint32_t n : {1u, 2u}) {
        w.scanComplete(n);
        w.updateSheetCount(static_cast<std::int32_t>(n));
        EXPECT_EQ(t(n == 1 ? "ScanWndPageUnit" : "ScanWndPagesUnit"),
                  w.summaryText("m_txtPageCountUnit"));
        EXPECT_EQ(t(n == 1 ? "ScanWndSheetUnit" : "ScanWndSheetsUnit"),
                  w.summaryText("m_txtSheetCountUnit"));
        if (n == 1) {
            saveArtefact(w.window(), "scan-window-summary.png");
        }
    }
    ui->closeScanWindow();
}

// The sheet count goes on during a scan: the sheets of the job's ended runs and those the
// running one has fed, never the count the run before left in the device.
TEST_F(ScanWindowFixture, TheSheetCountAddsTheRunningScansSheetsToTheJobsEndedRuns)
{
    plug(std::string(kScanner) + "sheet pattern:text:1328x1754 -\n", true);
    LvDevCtl* scanner = sc->deviceObject();
    ASSERT_NE(nullptr, scanner);
    sc->job().setScannedPaperCount(3);  // the first stack, counted when its run ended
    scanner->setPageIndex(3);           // left by that run
    ASSERT_EQ(0, ui->openScanWindow(2));
    LvScanWndController& w = scanWindow();
    EXPECT_EQ("3", w.summaryText("m_txtSheetCount"));
    for (const std::uint32_t fed : {1u, 2u}) {
        scanner->setPageIndex(fed);  // the next stack's sheets, one by one
        ui->doUpdateScanStatus(MonitorCommandID::UpdateScanSheetCount);
        EXPECT_EQ(std::to_string(3 + fed), w.summaryText("m_txtSheetCount"));
        EXPECT_EQ(static_cast<std::int32_t>(3 + fed), ui->state().sheetCount);
    }
    ui->closeScanWindow();
    EXPECT_EQ(3, ui->state().sheetCount) << "the run's sheets are the job's once it has ended";
}

// The summary shows what the job uses: an application id the profile keeps from an earlier
// choice, with an extension's description left open, imposes none of that extension's
// settings on a job that has no extension in charge; the first profile shows by the name
// every window gives it.
TEST_F(ScanWindowFixture, TheSummaryShowsTheSettingsOfTheJobNotOfAStaleExtension)
{
    const auto t = [](const char* key) { return lv::plat::localizedString(key).value_or("?"); };
    sc->setHardWareType(0);
    m_state.m_bHopdeck = 0;
    const lv::plist::Dict description{
        {"Label", "Relay"},
        {"Scanning Settings",
         lv::plist::Array{lv::plist::Dict{{"Skip Blank Page", 0}, {"Muki Hosei", 0}}}}};
    const fs::path app = installApp("Relay.app", "test.lumivane.relay", "1.0", &description);
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList(
                     "test.lumivane.relay", "/Contents/LumivaneInfo.plist", app.c_str(), 0));
    long command = 0;
    ASSERT_EQ(0, NConfigMethods::GetExtensionAppListConfig(1, 3, &command));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgApplicationID, command));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSkipBlankPage, 1L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgKatamukiHosei, 0L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgMukiHosei, 1L));
    ASSERT_EQ(0, NConfigMethods::SetConfigSettingIndex(0));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    ASSERT_EQ(0, NExtAppConfigMethods::OpenConfig(app / "Contents/LumivaneInfo.plist"));
    sc->setExtAppIndexForTesting(0);  // the job put no extension in charge
    ASSERT_EQ(0, ui->openScanWindow(2));
    EXPECT_EQ(t("BlankSkip") + ", " + t("MukiHosei"),
              scanWindow().summaryText("m_txtScanInfoOthers"));
    EXPECT_EQ(t("DefaultSettingName"), scanWindow().summaryText("m_txtScanMode"));
    ui->closeScanWindow();
    NExtAppConfigMethods::CloseConfig();
}

TEST_F(ScanWindowFixture, EscapeAndTheCloseBoxCancelTheScanAndTheWindowStays)
{
    plug(std::string(kScanner) + "sheet pattern:text:1328x1754 -\n", false);
    ASSERT_EQ(0, ui->openScanWindow(2));
    LvScanWndController& w = scanWindow();
    QWidget* window = w.window();
    ASSERT_TRUE(window->isVisible());
    window->close();  // the close box
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(w.cancelState());
    EXPECT_FALSE(w.cancelButton()->isEnabled());
    w.setScanWindowScanCancelStatus(false);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent escapeUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    window->activateWindow();
    QCoreApplication::sendEvent(window, &escape);
    QCoreApplication::sendEvent(window, &escapeUp);
    w.cancelButton()->setEnabled(true);
    w.cancelButton()->click();
    EXPECT_TRUE(w.cancelState());
    EXPECT_TRUE(window->isVisible()) << "the coordinator closes it";
    // the status text follows the scan
    w.setScanWindowScanCancelStatus(false);
    ui->doUpdateScanStatus(MonitorCommandID::StatusScanning);
    EXPECT_EQ(lv::plat::localizedString("StatusScanning"), w.statusText());
    ui->closeScanWindow();
    EXPECT_FALSE(window->isVisible());
}

// With "Continue Scan" on, the scan pauses once the feeder is empty: the panel of the scan
// window asks for more. Continue marks every sheet kept and takes the second stack into the
// same job; Finish ends it with one PDF of every page.
TEST_F(ScanWindowFixture, ContinueTakesTheNextStackAndFinishGivesOnePdfOfEveryPage)
{
    plug(std::string(kScanner) +
             "sheet pattern:text:1328x1754 -\nsheet pattern:bars:1328x1754 -\n"
             "stack\nsheet pattern:text:1328x1754 -\n",
         true);
    ASSERT_NO_FATAL_FAILURE(scanUntilTheQuestion());
    LvContinueScanWndController& p = panel();
    EXPECT_FALSE(p.continueButton()->isHidden());
    EXPECT_FALSE(p.finishButton()->isHidden());
    EXPECT_EQ(lv::plat::localizedString("ContinueWndTitle").value_or("?"), p.title().toStdString());
    EXPECT_TRUE(scanWindow().cancelButton()->isHidden());
    saveArtefact(scanWindow().window(), "continue-scan-panel.png");
    ASSERT_EQ(2u, sc->job().sheets().count());

    m_clock.advance(std::chrono::seconds(2));  // the user puts the next stack in
    p.continueButton()->click();
    EXPECT_FALSE(ui->isContinueScanWindowOpenning());
    LV_SHEET_IMG sheet;
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(sc->job().sheets().read(i, &sheet));
        EXPECT_EQ(5, sheet.status) << "sheet " << i;
    }
    ASSERT_TRUE(turn([this] { return ui->isContinueScanWindowOpenning(); }));
    EXPECT_EQ(3u, sc->job().sheets().count());
    p.finishButton()->click();
    ASSERT_TRUE(turn([this] { return idle() && !results().empty(); }));
    const std::vector<fs::path> files = results();
    ASSERT_EQ(1u, files.size());
    EXPECT_NE(std::string::npos, readAll(files[0]).find("/Count 3"));
    EXPECT_FALSE(scanWindow().window()->isVisible());
}

// An extension application in front that asked to be connected takes charge of a scan made
// with the scanner's button, before the Zarer Aror and the profile: the scan window names it
// after the profile and its files go to it. In front without asking, behind this program's
// own window, or with nothing in front, the scan is the profile's as before.
TEST_F(ScanWindowFixture, TheExtensionApplicationInFrontThatAskedForItTakesTheButtonsScan)
{
    const auto t = [](const char* key) { return lv::plat::localizedString(key).value_or("?"); };
    const fs::path app = m_home.root() / "Apps/Relay.app";
    fs::create_directories(app / "Contents/MacOS");
    fs::copy_file(LV_TEST_VIEWER, app / "Contents/MacOS/Relay");
    writePlist(app / "Contents/Info.plist",
               lv::plist::Dict{{"CFBundleIdentifier", "test.lumivane.relay"},
                               {"CFBundleExecutable", "Relay"},
                               {"CFBundleName", "Relay"}});
    const fs::path opened = app / "Contents/MacOS/opened.txt";
    struct Case
    {
        const char* name;
        long autoConnect;
        std::optional<lv::plat::FrontApplication> front;
        bool forRelay;
    };
    lv::plat::FrontApplication relay;
    relay.pid = 4321;
    relay.location = app;
    lv::plat::FrontApplication own;
    own.ownProcess = true;
    const Case cases[] = {
        {"asked to be connected", 1, relay, true},
        {"did not ask", 0, relay, false},
        {"this program in front", 1, own, false},
        {"nothing in front", 1, std::nullopt, false},
    };
    plug(kScanner, false);
    writePlist(app / "Contents/LumivaneInfo.plist", lv::plist::Dict{{"Label", "Relay"}});
    ASSERT_EQ(0, NConfigMethods::OpenConfig(sc->hardWareType()));
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList(
                     "test.lumivane.relay", "/Contents/LumivaneInfo.plist", app.c_str(), 0));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgNonViewer, 1L));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    lv::sim::Script page;
    std::string error;
    ASSERT_TRUE(lv::sim::parseScript(std::string(kScanner) + "sheet pattern:text:1328x1754 -\n",
                                     m_home.root(), &page, &error))
        << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(opened);
        for (const fs::path& f : results()) {
            fs::remove(f);
        }
        writePlist(
            app / "Contents/LumivaneInfo.plist",
            lv::plist::Dict{{"Label", "Relay"},
                            {"Application", lv::plist::Dict{{"AutoConnect", c.autoConnect}}}});
        ASSERT_EQ(0, NConfigMethods::OpenConfig(sc->hardWareType()));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgApplicationID, 0L));  // the profile's: none
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
        sc->setFrontApplicationQuery([front = c.front] { return front; });
        device->addSheet(page.sheets[0]);
        log.clear();
        (void)SendNotificationQueueToMonitor(MonitorCommandID::ScanClick, 1);
        ASSERT_TRUE(turn([this] { return idle() && !results().empty(); }))
            << ::testing::PrintToString(log.lines());
        EXPECT_EQ(c.forRelay, sc->status().activeScan);
        EXPECT_EQ(t("DefaultSettingName") + (c.forRelay ? " (for Relay)" : ""),
                  scanWindow().summaryText("m_txtScanMode"));
        if (c.forRelay) {
            ASSERT_TRUE(turn([&] { return fs::exists(opened); }))
                << ::testing::PrintToString(log.lines());
            EXPECT_EQ(results().back().string() + "\n", readAll(opened));
        } else {
            EXPECT_FALSE(fs::exists(opened));  // Non Viewer: handed to nobody
        }
    }
}

// The window opens where the user left it, unless that is off the screen: then centred.
TEST_F(ScanWindowFixture, TheWindowOpensWhereItWasLeftUnlessThatIsOffTheScreen)
{
    sc->setHardWareType(0);
    ASSERT_EQ(0, ui->openScanWindow(2));  // the form is loaded
    ui->closeScanWindow();
    QWidget* window = scanWindow().window();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize size = window->frameGeometry().size();
    const QPoint centre(screen.x() + (screen.width() - size.width()) / 2,
                        screen.y() + (screen.height() - size.height()) / 2);
    const std::pair<QPoint, QPoint> cases[] = {
        {QPoint(20, 30), QPoint(20, 30)},
        {QPoint(-5, 30), centre},
        {QPoint(20, -1), centre},
        {QPoint(screen.width() - size.width() / 2, 30), centre},
    };
    for (const auto& [saved, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::make_pair(saved.x(), saved.y())));
        ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgStatusWindowLeft, static_cast<long>(saved.x())));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgStatusWindowTop, static_cast<long>(saved.y())));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
        ASSERT_EQ(0, ui->openScanWindow(2));
        EXPECT_EQ(expected, window->frameGeometry().topLeft());
        ui->closeScanWindow();  // its place is kept as it closes
        ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
        long left = 0;
        (void)NConfigMethods::GetConfig(kCfgStatusWindowLeft, &left);
        NConfigMethods::CloseConfig();
        EXPECT_EQ(expected.x(), left);
    }
}

// The K6200's panel: its own button continues, so Continue is hidden; with one half of an A3
// carrier sheet scanned it asks for the other half, Finish is hidden too and the scan
// window's cancel button ends the sheet instead.
TEST_F(ScanWindowFixture, TheK6200sPanelHidesItsButtonsAndAsksForTheOtherA3Half)
{
    struct Case
    {
        const char* name;
        std::int32_t a3Half;
        const char* title;
        const char* continueMessage;
        const char* finishMessage;
        bool finishShown;
    };
    const Case cases[] = {
        {"nothing_pending", 0, "ContinueWndTitle", "ContinueMSGK6200", "FinishMSGK6200", true},
        {"a3_first_half", 1, "ContinueWndTitleA3K6200", "ContinueMsgA3K6200",
         "ContinueWndStopMSGK6200", false},
    };
    sc->setHardWareType(30);
    const auto t = [](const char* key) { return lv::plat::localizedString(key).value_or("?"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sc->job().setScanFinishFlag(c.a3Half);
        ASSERT_EQ(0, ui->openScanWindow(2));
        ui->openContinueScanWindow(kUIErrContinueScan, 0);
        ASSERT_TRUE(ui->isContinueScanWindowOpenning());
        LvContinueScanWndController& p = panel();
        EXPECT_TRUE(p.continueButton()->isHidden());
        EXPECT_EQ(!c.finishShown, p.finishButton()->isHidden());
        EXPECT_EQ(t(c.title), p.title().toStdString());
        EXPECT_EQ(t(c.continueMessage), p.continueMessage().toStdString());
        EXPECT_EQ(t(c.finishMessage), p.finishMessage().toStdString());
        EXPECT_EQ(c.finishShown, scanWindow().cancelButton()->isHidden());
        EXPECT_FALSE(scanWindow().cancelState());
        const std::string name = std::string("continue-scan-k6200-") + c.name + ".png";
        saveArtefact(scanWindow().window(), name.c_str());
        ui->closeContinueScanWindow();
        EXPECT_FALSE(ui->isContinueScanWindowOpenning());
        EXPECT_FALSE(scanWindow().window()->isVisible());
    }
}

// The panel's close box asks whether to delete the pages: Cancel keeps the panel, No
// finishes with the pages, Yes deletes them.
TEST_F(ScanWindowFixture, ThePanelsCloseBoxAsksCancelNoOrYes)
{
    struct Case
    {
        const char* name;
        const char* button;  // of the sheet
        bool panelStays;
        std::size_t files;
    };
    const Case cases[] = {
        {"cancel", "m_btnButton2", true, 0},
        {"no", "m_btnButton3", false, 1},
        {"yes", "m_btnButton1", false, 0},
    };
    plug(std::string(kScanner) + "sheet pattern:text:1328x1754 -\n" +
             "stack\nsheet pattern:text:1328x1754 -\nstack\nsheet pattern:text:1328x1754 -\n",
         true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!ui->isContinueScanWindowOpenning()) {
            for (const fs::path& f : results()) {
                fs::remove(f);  // the last job's
            }
            m_clock.advance(std::chrono::seconds(2));
            ASSERT_NO_FATAL_FAILURE(scanUntilTheQuestion());
        }
        QWidget* window = scanWindow().window();
        window->close();
        ASSERT_TRUE(panel().sheet().isWindowOpenning());
        EXPECT_TRUE(window->isVisible());
        if (std::string(c.name) == "cancel") {
            saveArtefact(window, "continue-scan-delete-sheet.png");
        }
        panel().sheet().window()->findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(c.panelStays, ui->isContinueScanWindowOpenning());
        if (c.panelStays) {
            continue;
        }
        ASSERT_TRUE(turn([&] { return idle() && results().size() >= c.files; }))
            << ::testing::PrintToString(log.lines());
        EXPECT_EQ(c.files, results().size());
        EXPECT_FALSE(window->isVisible());
    }
}

// The alert window of errors 81-84: its message, buttons and their defaults, and what each
// button and key does with the job's files; without a result folder it does not open. The
// answer that keeps the files is the default (Return) and Esc's; only the notice of 82 has
// no such answer, and Esc leaves it standing.
TEST_F(ScanWindowFixture, AlertsAskWithTheirButtonsAndKeepOrDiscardTheFiles)
{
    // no scan has named a result folder yet: 83 cannot say where the files are
    ui->doWithError(83, 83);
    EXPECT_FALSE(presenter->alertWindow()->isWindowOpenning());
    ASSERT_FALSE(m_alerts.requests().empty());
    EXPECT_EQ("Alert Window Failed to Open!", m_alerts.requests().back().title);
    EXPECT_EQ(kStatusIdle, ui->monitorStatus());

    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, m_saveFolder.string()));
    sc->takeJobSettings();
    NConfigMethods::CloseConfig();
    enum Press
    {
        Yes,
        No,
        Return,
        Esc,
    };
    struct Case
    {
        std::int32_t n;
        bool noShown;
        const char* yesTitle;
        bool yesDefault;
        Press press;
        bool kept;  // the job's file after the press
    };
    const Case cases[] = {
        {81, true, "SheetWindowYesText", false, Yes, false},
        {81, true, "SheetWindowYesText", false, No, true},
        {81, true, "SheetWindowYesText", false, Return, true},
        {81, true, "SheetWindowYesText", false, Esc, true},
        {82, false, "SheetWindowOkText", true, Yes, false},
        {82, false, "SheetWindowOkText", true, Esc, true},  // the notice stays up
        {83, true, "SheetWindowYesText", true, Yes, true},
        {83, true, "SheetWindowYesText", true, No, false},
        {83, true, "SheetWindowYesText", true, Return, true},
        {83, true, "SheetWindowYesText", true, Esc, true},
        {84, true, "SheetWindowYesText", true, Yes, true},
        {84, true, "SheetWindowYesText", true, No, false},
        {84, true, "SheetWindowYesText", true, Return, true},
        {84, true, "SheetWindowYesText", true, Esc, true},
    };
    for (const Case& c : cases) {
        const char* const kPresses[] = {"Yes", "No", "Return", "Esc"};
        SCOPED_TRACE(std::to_string(c.n) + " " + kPresses[c.press]);
        const fs::path file = m_saveFolder / "Scan.pdf";
        writeText(file, "%PDF-1.4\n");
        sc->job().setResultFiles({file});
        sc->job().setScanOrProcessing(true);
        // the job's running estimate of its PDFs is not what the files need
        sc->job().setScanFileSize(5u << 20);
        ui->doWithError(c.n, static_cast<std::uint32_t>(c.n));
        lv::ui::LvAlertWindowController& a = *presenter->alertWindow();
        ASSERT_TRUE(a.isWindowOpenning());
        EXPECT_EQ(kStatusError, ui->monitorStatus());
        EXPECT_EQ(!c.noShown, a.noButton()->isHidden());
        EXPECT_EQ(lv::plat::localizedString(c.yesTitle), a.yesButton()->text().toStdString());
        EXPECT_EQ(c.yesDefault, a.yesButton()->isDefault());
        EXPECT_EQ(c.noShown && !c.yesDefault, a.noButton()->isDefault());
        if (c.n == 83 || c.n == 84) {
            // the folder and the room the file really takes
            EXPECT_NE(std::string::npos, a.message().find(m_saveFolder.string())) << a.message();
            EXPECT_NE(std::string::npos, a.message().find(" need 9 bytes.")) << a.message();
        }
        if (c.press == Yes) {
            const std::string name = "alert-" + std::to_string(c.n) + ".png";
            saveArtefact(a.window(), name.c_str());
        }
        switch (c.press) {
            case Yes:
                a.yesButton()->click();
                break;
            case No:
                a.noButton()->click();
                break;
            case Return:
                QTest::keyClick(a.window(), Qt::Key_Return);
                break;
            case Esc:
                QTest::keyClick(a.window(), Qt::Key_Escape);
                break;
        }
        if (c.n == 82 && c.press == Esc) {
            EXPECT_TRUE(a.isWindowOpenning());
            EXPECT_TRUE(fs::exists(file));
            a.yesButton()->click();
            ASSERT_TRUE(turn([this] { return idle(); }));
            continue;
        }
        EXPECT_FALSE(a.isWindowOpenning());
        ASSERT_TRUE(turn([this] { return idle(); }));
        EXPECT_EQ(c.kept, fs::exists(file));
        fs::remove(file);
    }
}

// A searchable scan that was short of room asks again until there is room (each Yes tries
// once more); once its files are in the save folder they go to the profile's application as
// any finished scan's do.
TEST_F(ScanWindowFixture, AScanKeptOnceThereIsRoomGoesToTheProfilesApplication)
{
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    const fs::path app = makeTheViewerTheProfilesApplication();
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgPDFSearchable, 1L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, m_saveFolder.string()));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    sc->takeJobSettings();  // the store stays open through the job, as the job holds it
    // the plain result waits in the job's folder; the searchable step has ended
    const fs::path waiting = m_home.root() / "ResultFiles/Scan.pdf";
    fs::create_directories(waiting.parent_path());
    writeText(waiting, "%PDF-1.4\n");
    sc->job().setResultFiles({waiting});
    sc->job().setFinalFiles({m_saveFolder / "Scan.pdf"});
    sc->job().setSearchableEnded(true);
    sc->job().setScanOrProcessing(true);
    sc->job().setPageCount(1);
    ui->doWithError(84, 84);
    lv::ui::LvAlertWindowController& a = *presenter->alertWindow();
    ASSERT_TRUE(a.isWindowOpenning());
    EXPECT_NE(std::string::npos, a.message().find("Make room")) << a.message();
    a.yesButton()->click();
    const fs::path opened = app / "Contents/MacOS/opened.txt";
    ASSERT_TRUE(turn([&] { return fs::exists(opened); })) << ::testing::PrintToString(log.lines());
    EXPECT_EQ((m_saveFolder / "Scan.pdf").string() + "\n", readAll(opened));
    EXPECT_TRUE(fs::exists(m_saveFolder / "Scan.pdf"));
    NConfigMethods::CloseConfig();
}

// Pages left as fed, pages whose text took too long to read and pages whose text could not be
// read surely are named in the crop report, beside the pages kept uncut or alone; alone, the
// report offers no check box (it switches off the report of uncut pages only).
TEST_F(ScanWindowFixture, TheCropReportNamesThePagesLeftAsFed)
{
    for (const bool uncut : {true, false}) {
        SCOPED_TRACE(uncut);
        const fs::path file = m_saveFolder / "Scan.pdf";
        writeText(file, "%PDF-1.4\n");
        sc->job().setResultFiles({file});
        ASSERT_TRUE(ui->openCropWindow({uncut, "sheet 2 (front), sheet 3 (back)", "page 4, page 6",
                                        "sheet 5 (back), sheet 7 (front)", "sheet 1 (back)"}));
        lv::ui::LvCropMessageWndController& w = *presenter->cropWindow();
        const std::string message = w.message();
        EXPECT_NE(std::string::npos, message.find("sheet 2 (front), sheet 3 (back)")) << message;
        EXPECT_NE(std::string::npos,
                  message.find("took too long, so it was stopped: page 4, page 6"))
            << message;
        EXPECT_NE(std::string::npos,
                  message.find("The text of these pages could not be read surely, so it was left "
                               "out of the searchable PDF: sheet 5 (back), sheet 7 (front). Their "
                               "text may be missing or incomplete there; the pages themselves are "
                               "kept as scanned."))
            << message;
        EXPECT_EQ(uncut, message.find("edges of the document") != std::string::npos) << message;
        EXPECT_EQ(uncut, message.find("so they were not cut to its size: sheet 1 (back).") !=
                             std::string::npos)
            << message;
        EXPECT_EQ(uncut, w.checkBox()->isVisibleTo(w.window()));
        if (!uncut) {
            saveArtefact(w.window(), "crop-report-left-as-fed.png");
        }
        w.okButton()->click();
        EXPECT_FALSE(w.isWindowOpenning());
        EXPECT_TRUE(sc->job().resultFiles().empty()) << "handed over";
    }
}

// A job's pages whose text was stopped for taking too long, or could not be read surely, open
// the crop report at the scan's end with the report of uncut pages switched off: the overrun
// pages by their place, the unsure ones by their faces (by their place where the face is not
// known); closing it hands the files over.
TEST_F(ScanWindowFixture, TheScansEndNamesPagesWhoseTextWasCutShortOrNotReadSurely)
{
    using lv::app::JobPage;
    struct Case
    {
        const char* name;
        std::vector<int> cutShort;
        std::vector<JobPage> unsure;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"cut short", {3}, {}, {"took too long, so it was stopped: page 3."}},
        {"unsure",
         {},
         {JobPage{2, 1, false}, JobPage{3, 2, true}, JobPage{5, 0, true}},
         {"could not be read surely, so it was left out of the searchable PDF: sheet 1 (back), "
          "sheet 2 (front), page 5."}},
        {"both",
         {4},
         {JobPage{2, 1, false}},
         {"took too long, so it was stopped: page 4.",
          "left out of the searchable PDF: sheet 1 (back)."}},
    };
    ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
    ASSERT_EQ(0, NConfigMethods::SetCropReport(0));
    NConfigMethods::CloseConfig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_saveFolder / "Scan.pdf";
        writeText(file, "%PDF-1.4\n");
        sc->job().setResultFiles({file});
        lv::scanjob::HandOver handOver;
        handOver.files = {file};
        handOver.textCutShort = c.cutShort;
        handOver.textUnsure = c.unsure;
        ASSERT_EQ(lv::scanjob::HandOverAnswer::CropReport,
                  ui->handOverResults(handOver, lv::scanjob::HandOverMoment::RunEnded));
        lv::ui::LvCropMessageWndController& w = *presenter->cropWindow();
        ASSERT_TRUE(w.isWindowOpenning());
        const std::string message = w.message();
        for (const std::string& said : c.said) {
            EXPECT_NE(std::string::npos, message.find(said)) << message;
        }
        EXPECT_EQ(std::string::npos, message.find("edges of the document")) << message;
        w.okButton()->click();
        EXPECT_FALSE(w.isWindowOpenning());
        EXPECT_TRUE(sc->job().resultFiles().empty()) << "handed over";
    }
}

// The crop report, titled for what it reports: closing it hands the files over; its check box
// switches the report off.
TEST_F(ScanWindowFixture, TheCropReportHandsTheFilesOverAndItsCheckBoxSwitchesItOff)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
        ASSERT_EQ(0, NConfigMethods::SetCropReport(1));
        NConfigMethods::CloseConfig();
        const fs::path file = m_saveFolder / "Scan.pdf";
        writeText(file, "%PDF-1.4\n");
        sc->job().setResultFiles({file});
        ASSERT_TRUE(ui->openCropWindow());
        EXPECT_EQ(kStatusCropReport, (ui->updateMonitorStatus(), ui->monitorStatus()));
        lv::ui::LvCropMessageWndController& w = *presenter->cropWindow();
        if (!stop) {
            saveArtefact(w.window(), "crop-report.png");
        }
        EXPECT_EQ(QString::fromStdString(lv::plat::localizedString("CropMsgTitle").value_or("?")),
                  w.window()->windowTitle());
        w.checkBox()->setChecked(stop);
        w.okButton()->click();
        EXPECT_FALSE(w.isWindowOpenning());
        EXPECT_EQ(kStatusIdle, ui->monitorStatus());
        EXPECT_TRUE(sc->job().resultFiles().empty()) << "handed over";
        ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
        long crop = -1;
        (void)NConfigMethods::GetCropReport(&crop);
        NConfigMethods::CloseConfig();
        EXPECT_EQ(stop ? 0 : 1, crop);
    }
}

// The crop report after a real job, both ways: a K6600 scanning both sides of a sheet with a
// blank back keeps the back uncut (no edges to find) and the report says so before the files
// go on; the same sheet scanned on its front alone is cut, and the files go on at once. The
// front is a photograph, whose edges are the sheet's (the box the crop finds on a typed page
// that fills the window is its print's, a little askew, and the page is kept whole). The
// report names each face kept uncut, as its other lists do, in every model's job: after four
// typed sheets that fill a K6600's window it named none, and after a K230's it did not open.
struct CropCase
{
    const char* name;
    const char* scanner;  // the script's lines before the sheet
    const char* sheet;
    long side;          // the scanner's button: 1 both sides, 2 the front
    const char* named;  // the faces the report names; null: no report
};

constexpr const char* kK6600 = "model 0x11A2\ncycle 50\nwarmup 50\n";
constexpr const char* kK230 = "model 0x1156\nfirmware running\ncycle 50\nwarmup 50\n";
constexpr const char* kPhoto = "sheet pattern:photo:620x877 -\n";
constexpr const char* kTyped = "sheet pattern:text:1328x1754 -\n";
constexpr const char* kTypedStack = "sheet pattern:text:1328x1754 -\nrepeat 4\n";

class CropReportJob : public ScanWindowFixture, public ::testing::WithParamInterface<CropCase>
{
};

TEST_P(CropReportJob, OpensOnlyAfterAJobThatKeptAPageUncut)
{
    const CropCase& c = GetParam();
    plugWith(std::string(c.scanner) + c.sheet, [&c] {
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgButtonDefination, c.side));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgPageSizeCode, 1L));  // automatic
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSkipBlankPage, 0L));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgContinueScan, 0L));
        ASSERT_EQ(0, NConfigMethods::SetCropReport(1));
    });
    (void)SendNotificationQueueToMonitor(MonitorCommandID::ScanClick, 1);
    const auto reported = [this] { return presenter->isOpen(lv::coord::WindowId::CropReport); };
    ASSERT_TRUE(turn([&] { return reported() || (idle() && !results().empty()); }))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(c.named != nullptr, reported()) << ::testing::PrintToString(log.lines());
    if (reported()) {
        lv::ui::LvCropMessageWndController& w = *presenter->cropWindow();
        EXPECT_EQ(
            lv::plat::fillFormat(lv::plat::localizedString("CropMsg").value_or("?"), {c.named}),
            w.message());
        saveArtefact(w.window(), "crop-report-uncut-page.png");
        w.okButton()->click();
        ASSERT_TRUE(turn([this] { return idle(); }));
    }
    EXPECT_EQ(1u, results().size());
}

INSTANTIATE_TEST_SUITE_P(
    BothWays, CropReportJob,
    ::testing::Values(CropCase{"BlankBackUncut", kK6600, kPhoto, 1, "sheet 1 (back)"},
                      CropCase{"FrontCut", kK6600, kPhoto, 2, nullptr},
                      CropCase{"TypedK6600", kK6600, kTypedStack, 2,
                               "sheet 1 (front), sheet 2 (front), sheet 3 "
                               "(front), sheet 4 (front)"},
                      CropCase{"TypedK230", kK230, kTyped, 1, "sheet 1 (front), sheet 1 (back)"}),
    [](const ::testing::TestParamInfo<CropCase>& test) { return std::string(test.param.name); });

TEST_F(ScanWindowFixture, TheWaitWindowSaysWhatIsDoneUntilItCloses)
{
    const std::pair<int, const char*> kinds[] = {
        {1, "WaitMarkerOCRMsg"}, {2, "WaitResolutionMsg"}, {3, "WaitResolutionJPEGMsg"}, {9, ""}};
    for (const auto& [kind, key] : kinds) {
        SCOPED_TRACE(kind);
        ui->openWaitMacOCRWindow(kind);
        lv::ui::LvWaitForMacOCRWndController& w = *presenter->waitWindow();
        ASSERT_TRUE(w.isWindowOpenning());
        EXPECT_EQ(*key ? lv::plat::localizedString(key).value_or("?") : "", w.message());
        if (kind == 1) {
            saveArtefact(w.window(), "wait-window.png");
        }
        w.window()->close();  // the close box does nothing
        EXPECT_TRUE(w.isWindowOpenning());
        ui->closeWaitMacOCRWindow();
        EXPECT_FALSE(w.isWindowOpenning());
    }
}

TEST(PopWindowPlace, FollowsTheDocksSide)
{
    const QRect screens(0, 0, 1280, 800);
    const QRect visible(0, 24, 1280, 776);
    const QSize size(260, 60);
    // left, the pointer near the top: moved down below the top of the visible area
    EXPECT_EQ(QPoint(128, 24),
              lv::ui::popWindowPlace("left", QPoint(10, 30), size, screens, visible));
    EXPECT_EQ(QPoint(128, 340),
              lv::ui::popWindowPlace("left", QPoint(10, 400), size, screens, visible));
    // bottom: at the pointer, kept inside the visible area
    EXPECT_EQ(QPoint(500, 800 - 64 - 120),
              lv::ui::popWindowPlace("bottom", QPoint(500, 790), size, screens, visible));
    EXPECT_EQ(QPoint(1280 - 260, 800 - 64 - 120),
              lv::ui::popWindowPlace("bottom", QPoint(1200, 790), size, screens, visible));
    // anything else: the right
    EXPECT_EQ(QPoint(1280 - 260 - 128, 340),
              lv::ui::popWindowPlace("right", QPoint(1270, 400), size, screens, visible));
}

// A click on the tray icon while the Zarer Aror is in use shows the pop window for six
// one-second ticks; otherwise the profile click menu opens.
TEST_F(ScanWindowFixture, ATrayClickWithTheZarerArorShowsThePopWindowForSixTicks)
{
    sc->setHardWareType(0);
    ui->updateDockMenu();
    m_state.m_bHopdeck = 1;
    tray.setGeometry(QRect(200, 0, 24, 24));
    tray.activate();
    lv::ui::LvPopWndController& pop = *presenter->popWindow();
    ASSERT_TRUE(pop.isWindowOpenning());
    EXPECT_FALSE(presenter->menuController()->dockMenu()->isVisible());
    EXPECT_EQ(std::chrono::milliseconds(1000), pop.tickInterval());
    EXPECT_FALSE(pop.isDraggable());
    saveArtefact(pop.window(), "pop-window.png");
    for (int i = 0; i < 5; ++i) {
        pop.tick();
    }
    EXPECT_TRUE(pop.isWindowOpenning());
    // a second click opens it again: the count starts over
    tray.activate();
    EXPECT_EQ(0, pop.timeCount());
    for (int i = 0; i < 5; ++i) {
        pop.tick();
    }
    EXPECT_TRUE(pop.isWindowOpenning());
    pop.tick();
    EXPECT_FALSE(pop.isWindowOpenning());
    EXPECT_FALSE(pop.isTicking());
    // without the Zarer Aror the click menu opens
    m_state.m_bHopdeck = 0;
    tray.activate();
    EXPECT_FALSE(pop.isWindowOpenning());
    EXPECT_FALSE(presenter->menuController()->dockMenu()->isVisible());
    ASSERT_NE(nullptr, presenter->clickMenu());
    EXPECT_TRUE(presenter->clickMenu()->isWindowOpenning());
    presenter->clickMenu()->cancelAction();
}

/// A PDF of n pages.
void writePdf(const fs::path& file, int pages)
{
    QPdfWriter writer(QString::fromStdString(file.string()));
    QPainter p(&writer);
    for (int i = 1; i < pages; ++i) {
        writer.newPage();
    }
}

// The searchable-PDF window reads the run's progress on its quarter-second tick.
TEST_F(ScanWindowFixture, TheSearchablePdfBarCountsThePagesOfEveryFile)
{
    struct Case
    {
        const char* name;
        std::vector<int> files;  // pages of each file
        long firstPageOnly;
        int file, page, filePages;  // the run's progress
        int maximum, value;
        const char* pageText;
    };
    const Case cases[] = {
        {"one_file", {5}, 0, 1, 3, 5, 5, 2, "3/5"},
        {"three_files", {10, 10, 7}, 0, 3, 2, 7, 27, 21, "2/7"},
        {"first_page_only", {3, 3, 3, 2}, 1, 2, 1, 3, 4, 1, "1/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgPDFPageOcr, c.firstPageOnly));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
        std::vector<fs::path> inputs;
        std::vector<fs::path> finals;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            inputs.push_back(m_home.root() / ("in" + std::to_string(i) + ".pdf"));
            finals.push_back(m_saveFolder / ("Scan" + std::to_string(i + 1) + ".pdf"));
            writePdf(inputs.back(), c.files[i]);
        }
        ui->openSearchablePDFWindow(inputs, finals);
        lv::ui::LvSearchablePDFWndController& w = *presenter->searchablePDFWindow();
        ASSERT_TRUE(w.isWindowOpenning());
        EXPECT_EQ(std::chrono::milliseconds(250), w.tickInterval());
        EXPECT_EQ(c.maximum, w.allPageBar()->maximum());
        EXPECT_EQ(0, w.allPageBar()->value());
        lv::scanjob::SetAllPageProgressBar(c.file, c.page, c.filePages);
        lv::scanjob::SetPageStepProgressBar();
        lv::scanjob::SetPageStepProgressBar();
        w.tick();
        EXPECT_EQ(c.value, w.allPageBar()->value());
        EXPECT_EQ(1, w.stepBar()->value());
        EXPECT_EQ(c.pageText, w.pageText());
        EXPECT_EQ(finals[static_cast<std::size_t>(c.file) - 1].filename().string(), w.fileName());
        if (c.files.size() == 3) {
            EXPECT_EQ("3/3", w.fileText());
            saveArtefact(w.window(), "searchable-pdf-progress.png");
            // the close box and the cancel button ask the run to stop; the window stays
            w.window()->close();
            EXPECT_TRUE(w.isWindowOpenning());
            EXPECT_FALSE(w.cancelButton()->isEnabled());
            EXPECT_FALSE(w.isTicking());
        }
        ui->closeSearchablePDFWindow();
        EXPECT_FALSE(w.isWindowOpenning());
        EXPECT_EQ(1, lv::scanjob::searchableProgress().values().file) << "reset";
    }
}

}  // namespace

}  // namespace lv::test::scanwindows
