// The multi-feed review under the offscreen platform, against the real coordinator, scan
// controller, scan job and settings stores, and a simulated scanner that reports a
// multi-feed: the strip of the last sheets with its numbers, marks and fills, and what each
// way out does to the job's sheets, files, counters and result.
#include "UiTestBundle.h"

#include "lvapp/LvMainController.h"
#include "lvapp/LvScanController.h"
#include "lvapptest/TestStaging.h"
#include "lvcoord/LvUIController.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/LvSheetWndController.h"
#include "lvplat/MainLoop.h"
#include "lvplat/TrayIcon.h"
#include "lvscanjob/LvScanJob.h"
#include "lvsim/Device.h"
#include "lvsim/Script.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvui/LvMultiFeedWndController.h"
#include "lvui/MultiFeedViews.h"
#include "lvui/WidgetPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

namespace lv::test {

namespace {

using namespace lv::app;
using lv::coord::LvUIController;
using lv::ui::LvMultiFeedWndController;

constexpr std::chrono::milliseconds kLimit{60000};

// A K6600 whose sheet `fault` is fed together with another; `sheets` sheets in the feeder.
std::string multiFeedStack(int sheets, int fault)
{
    std::string script = "model 0x11A2\ncycle 50\nwarmup 50\n";
    for (int i = 0; i < sheets; ++i) {
        script +=
            i % 2 == 0 ? "sheet pattern:text:1240x1754 -\n" : "sheet pattern:bars:1240x1754 -\n";
    }
    script += "fault multifeed " + std::to_string(fault) + "\n";
    return script;
}

void saveArtefact(QWidget* widget, const char* name)
{
    fs::create_directories(LV_ARTEFACT_DIR);
    widget->grab().save(QString::fromStdString((fs::path(LV_ARTEFACT_DIR) / name).string()));
}

class MultiFeedFixture : public SettingsFixture
{
protected:
    void SetUp() override
    {
        lv::ui::test::ensureApplication();
        SettingsFixture::SetUp();
        lv::ui::test::stageBundleStrings(mainBundle());
        fs::copy(LV_PICTURES_DIR, mainBundle() / "Contents/Resources/Pictures",
                 fs::copy_options::recursive);
        stageScannerResources(mainBundle());
        patchDomain("Hopdeck Mode", Value(0));
        m_saveFolder = m_home.root() / "Scans";
        fs::create_directories(m_saveFolder);
        presenter = std::make_unique<lv::ui::WidgetPresenter>(tray);
        ui = std::make_unique<LvUIController>(*presenter);
        job = std::make_unique<lv::scanjob::LvScanJob>(*ui);
        sc = std::make_unique<LvScanController>(*ui, *job, bus);
        sc->setTerminateAction([] {});
        ui->setScanController(sc.get());
        mc = std::make_unique<LvMainController>(*ui, *sc, m_state);
        LvMainController::Options options;
        options.watchLogind = false;
        ASSERT_EQ(0u, mc->construct(options));
    }

    void TearDown() override
    {
        DELETE_FILE_MODE = 0;
        job->joinSearchableWorker();
        mc.reset();
        sc.reset();
        job.reset();
        ui.reset();
        presenter.reset();
        SettingsFixture::TearDown();
    }

    // The scanner plugged in, one-sided PDFs into the save folder, multi-feeds reported
    // for review.
    void plug(const std::string& script)
    {
        lv::sim::Script parsed;
        std::string error;
        ASSERT_TRUE(lv::sim::parseScript(script, m_home.root(), &parsed, &error)) << error;
        device = lv::sim::makeDevice(parsed);
        bus.plug(*device);
        ASSERT_TRUE(turn([this] { return sc->m_IsDeviceConnected.load(); }));
        m_state.m_bHopdeck = 0;
        ASSERT_EQ(0, NConfigMethods::OpenConfig(sc->hardWareType()));
        ASSERT_EQ(0, NConfigMethods::SetHopdeckMode(0, m_state.m_iHopdeck.load()));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, m_saveFolder.string()));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileFormat, 1L));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgButtonDefination, 2L));  // one-sided
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgMixedPaperSizeScanWithMultifeed, 2L));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
    }

    bool turn(const std::function<bool()>& done)
    {
        return lv::plat::MainLoop::runUntil(done, kLimit);
    }

    // The scanner's button; the review is up once the multi-feed stopped the run.
    LvMultiFeedWndController& scanUntilTheReview()
    {
        (void)SendNotificationQueueToMonitor(MonitorCommandID::ScanClick, 1);
        EXPECT_TRUE(turn([this] { return presenter->isOpen(lv::coord::WindowId::MultiFeed); }))
            << "status " << ui->m_MonitorStatus.load();
        EXPECT_EQ(kStatusMultiFeed, ui->m_MonitorStatus.load());
        return *presenter->multiFeedWindow();
    }

    bool jobEnded()
    {
        return turn([this] {
            return !ui->isScanning() && ui->m_MonitorStatus.load() == kStatusIdle &&
                   !sc->job().scanOrProcessing() &&
                   !presenter->isOpen(lv::coord::WindowId::MultiFeed);
        });
    }

    std::vector<fs::path> results() const
    {
        std::vector<fs::path> files;
        for (const fs::directory_entry& e : fs::directory_iterator(m_saveFolder)) {
            files.push_back(e.path());
        }
        return files;
    }

    static int pdfPages(const fs::path& pdf)
    {
        return static_cast<int>(lv::scanjob::pdfPageCount(pdf));
    }

    // Clicks the middle of an area of the strip.
    static void clickStrip(LvMultiFeedWndController& w, const QRect& area)
    {
        ASSERT_TRUE(area.isValid());
        QTest::mouseClick(w.strip(), Qt::LeftButton, {}, area.center());
    }

    // The strip as drawn.
    static QImage drawnStrip(LvMultiFeedWndController& w) { return w.strip()->grab().toImage(); }

    fs::path m_saveFolder;
    ManualClock m_clock;
    ScopedClock m_scoped{m_clock};
    std::unique_ptr<lv::sim::Device> device;  // outlives the bus
    lv::sim::SimBackend bus;
    lv::plat::RecordingTrayIcon tray;
    std::unique_ptr<lv::ui::WidgetPresenter> presenter;
    std::unique_ptr<LvUIController> ui;
    std::unique_ptr<lv::scanjob::LvScanJob> job;
    std::unique_ptr<LvScanController> sc;
    std::unique_ptr<LvMainController> mc;
};

// Pink (the multi-fed sheet's three cells) or blue (a kept sheet) at a point of the strip.
bool pinkAt(const QImage& image, QPoint at)
{
    const QColor c = image.pixelColor(at);
    return c.red() > 200 && c.red() > c.green() + 50 && c.red() > c.blue() + 40;
}

bool blueAt(const QImage& image, QPoint at)
{
    const QColor c = image.pixelColor(at);
    return c.blue() > 200 && c.blue() > c.red() + 40;
}

TEST_F(MultiFeedFixture, FourteenSheetsShowTheLastElevenNumberedOnAndTheMarkTakesTheSheetOut)
{
    plug(multiFeedStack(16, 14));
    LvMultiFeedWndController& w = scanUntilTheReview();
    ASSERT_EQ(14u, sc->job().sheets().count());
    lv::ui::LvMultiFeedImageListView& strip = *w.strip();
    const std::vector<lv::ui::LvMultiFeedThumbnail>& shown = strip.getArrImgList();
    ASSERT_EQ(11u, shown.size()) << "sheets 4-14";
    EXPECT_EQ(3, strip.startDrawImage());
    EXPECT_EQ(2, shown.back().nImgStatus);
    EXPECT_FALSE(w.continueButton()->isHidden());
    EXPECT_TRUE(w.continueButton()->isEnabled());
    EXPECT_TRUE(w.repeatBox()->isHidden()) << "no repeated sheets";
    EXPECT_EQ(w.finishButton()->text().toStdString(),
              lv::plat::localizedString("MultiFeedFinishScan").value());
    const QImage before = drawnStrip(w);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(static_cast<std::int32_t>(i) + 4, shown[i].nImgIndex) << i;
    }
    EXPECT_EQ(14, strip.labelTotal());
    // the strip ends with the multi-fed sheet in view
    EXPECT_EQ(w.stripScroller()->horizontalScrollBar()->maximum(),
              w.stripScroller()->horizontalScrollBar()->value());
    const QRect cell = w.templateFrame("m_viewImageBack");
    const int lastX = cell.x() + 10 * cell.width();
    const QPoint cellBottom(4, cell.bottom() - 3);
    EXPECT_TRUE(pinkAt(before, QPoint(lastX, 0) + cellBottom)) << "the multi-fed sheet";
    EXPECT_TRUE(pinkAt(before, QPoint(lastX + 2 * cell.width(), 0) + cellBottom))
        << "its panel's cells";
    EXPECT_TRUE(blueAt(before, QPoint(cell.x() + 9 * cell.width(), 0) + cellBottom))
        << "a kept sheet";
    saveArtefact(w.window(), "multi-feed-window.png");
    before.save(
        QString::fromStdString((fs::path(LV_ARTEFACT_DIR) / "multi-feed-strip.png").string()));

    // a click on the keep area with nothing marked changes nothing; delete marks the sheet
    clickStrip(w, strip.keepArea());
    EXPECT_FALSE(strip.multiDelete());
    clickStrip(w, strip.deleteArea());
    EXPECT_TRUE(strip.multiDelete());
    const QImage marked = drawnStrip(w);
    EXPECT_EQ(13, strip.labelTotal()) << "every other page's total falls by one";
    EXPECT_FALSE(pinkAt(marked, QPoint(lastX, 0) + cellBottom)) << "the mark dims the sheet";
    EXPECT_TRUE(blueAt(marked, QPoint(cell.x() + 9 * cell.width(), 0) + cellBottom));
    marked.save(QString::fromStdString(
        (fs::path(LV_ARTEFACT_DIR) / "multi-feed-strip-marked.png").string()));
    saveArtefact(w.window(), "multi-feed-window-marked.png");
    // keep takes the mark back
    clickStrip(w, strip.keepArea());
    EXPECT_FALSE(strip.multiDelete());
    EXPECT_EQ(14, strip.labelTotal());
}

// What each way out of the review does: the multi-fed (third) sheet kept or deleted, then
// the job continued with the sheet still in the feeder (the fourth went through with the
// third) or finished with the pages kept (the delete question answered No), or every page
// deleted (Yes).
struct WayOut
{
    const char* name;
    bool markDelete;
    const char* action;  // "continue", "finish" (No), "discard" (Yes)
    bool deleteFileMode;
    int pages;  // of the one result PDF; 0: no result
};

class MultiFeedWayOutTest : public MultiFeedFixture, public ::testing::WithParamInterface<WayOut>
{
};

TEST_P(MultiFeedWayOutTest, ActsOnTheJobsOwnSheetsAndHeldPage)
{
    const WayOut& c = GetParam();
    DELETE_FILE_MODE = c.deleteFileMode ? 1 : 0;
    plug(multiFeedStack(5, 3));
    LvMultiFeedWndController& w = scanUntilTheReview();
    ASSERT_EQ(3u, sc->job().sheets().count());
    const std::uint32_t pagesBefore = sc->job().pageCount();
    EXPECT_EQ(2u, pagesBefore) << "the multi-fed sheet's page waits";
    const std::int32_t fedBefore = sc->job().scannedPaperCount();
    const std::int32_t runsBefore = sc->job().runSheetCount();
    // the multi-fed sheet's record names six files
    std::array<fs::path, 6> files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i] = m_home.root() / ("sheet3-file" + std::to_string(i));
        writeText(files[i], "x");
    }
    ASSERT_TRUE(sc->job().sheets().update(2, [&files](LV_SHEET_IMG& s) {
        s.frontPageFile = files[0];
        s.backPageFile = files[1];
        s.frontCardFile = files[2];
        s.backCardFile = files[3];
        if (!s.frontPreviewFile.empty()) {
            fs::copy_file(s.frontPreviewFile, files[4], fs::copy_options::overwrite_existing);
        }
        s.frontPreviewFile = files[4];
        s.backPreviewFile = files[5];
    }));
    if (c.markDelete) {
        clickStrip(w, w.strip()->deleteArea());
        ASSERT_TRUE(w.strip()->multiDelete());
    }
    const std::string action = c.action;
    if (action == "continue") {
        w.continueButton()->click();
        EXPECT_FALSE(presenter->isOpen(lv::coord::WindowId::MultiFeed));
        EXPECT_EQ(c.markDelete ? 2u : 3u, sc->job().sheets().count());
        EXPECT_EQ(runsBefore + (c.markDelete ? 1 : 0), sc->job().runSheetCount())
            << "a deleted multi-fed sheet makes the next run a continued one";
        if (!c.markDelete) {
            LV_SHEET_IMG kept;
            ASSERT_TRUE(sc->job().sheets().read(2, &kept));
            EXPECT_EQ(1, kept.status);
            EXPECT_EQ(pagesBefore + 1, sc->job().pageCount()) << "the held page was saved";
            EXPECT_EQ(fedBefore + 1, sc->job().scannedPaperCount());
        }
    } else {
        w.finishButton()->click();
        ASSERT_TRUE(w.sheet().isWindowOpenning()) << "the delete question";
        saveArtefact(w.window(), "multi-feed-delete-question.png");
        const char* answer = action == "discard" ? "m_btnButton1" : "m_btnButton3";
        w.sheet().window()->findChild<QPushButton*>(answer)->click();
    }
    // a deleted sheet's six files go (they stay in delete-file mode); a kept one's stay for
    // the next run
    if (c.markDelete || action == "continue") {
        const bool gone = c.markDelete && !c.deleteFileMode;
        for (const fs::path& f : files) {
            EXPECT_EQ(!gone, fs::exists(f)) << f;
        }
    }
    ASSERT_TRUE(jobEnded()) << "status " << ui->m_MonitorStatus.load();
    const std::vector<fs::path> out = results();
    if (c.pages == 0) {
        EXPECT_TRUE(out.empty());
        return;
    }
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(c.pages, pdfPages(out[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, MultiFeedWayOutTest,
    ::testing::Values(WayOut{"KeepAndContinue", false, "continue", false, 4},
                      WayOut{"DeleteAndContinue", true, "continue", false, 3},
                      WayOut{"DeleteAndContinueInDeleteFileMode", true, "continue", true, 3},
                      WayOut{"KeepAndFinish", false, "finish", false, 3},
                      WayOut{"DeleteAndFinish", true, "finish", false, 2},
                      WayOut{"DiscardEverything", false, "discard", false, 0}),
    [](const ::testing::TestParamInfo<WayOut>& test) { return std::string(test.param.name); });

TEST(MultiFeedStrip, TheHalfOfAUnitedCarrierSheetFollowsItsRotationAndOrder)
{
    // rows: front with order 1 (or back with order 2), front with order 2 (or back with 1)
    const int first[4] = {1, 2, 0, 3};
    const int second[4] = {0, 3, 1, 2};
    for (int rotate = 0; rotate < 4; ++rotate) {
        SCOPED_TRACE(rotate);
        EXPECT_EQ(first[rotate], lv::ui::getShowPosition(0, rotate, 1));
        EXPECT_EQ(first[rotate], lv::ui::getShowPosition(1, rotate, 2));
        EXPECT_EQ(second[rotate], lv::ui::getShowPosition(0, rotate, 2));
        EXPECT_EQ(second[rotate], lv::ui::getShowPosition(1, rotate, 1));
        EXPECT_EQ(0, lv::ui::getShowPosition(0, rotate, 3));
        EXPECT_EQ(0, lv::ui::getShowPosition(2, rotate, 1));
    }
}

}  // namespace

}  // namespace lv::test
