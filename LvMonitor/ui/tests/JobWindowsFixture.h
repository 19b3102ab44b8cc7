// The windows of a scan job and of the menus under the offscreen platform, against the
// real coordinator, scan controller, scan job and settings stores, and a simulated scanner.
#pragma once

#include "UiTestBundle.h"

#include "lvapp/LvMainController.h"
#include "lvapp/LvScanController.h"
#include "lvapptest/TestStaging.h"
#include "lvcoord/EventLog.h"
#include "lvcoord/LvUIController.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/MainLoop.h"
#include "lvplat/TrayIcon.h"
#include "lvscanjob/LvScanJob.h"
#include "lvsim/Device.h"
#include "lvsim/Script.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TimeScale.h"
#include "lvui/LvMultiFeedWndController.h"
#include "lvui/MultiFeedViews.h"
#include "lvui/WidgetPresenter.h"

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lv::test {

using namespace lv::app;
using lv::coord::LvUIController;
using lv::ui::LvMultiFeedWndController;

/// How long a scan step may take (longer under the sanitizers).
inline const std::chrono::milliseconds kWindowLimit =
    lv::test::scaled(std::chrono::milliseconds{60000});

using lv::ui::test::saveArtefact;

/// The manager's stack as a test needs it for its windows: the real coordinator, scan
/// controller, scan job, main controller and settings stores over a simulated scanner.
class JobWindowsFixture : public SettingsFixture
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
        ui = std::make_unique<LvUIController>(*presenter, &log);
        sc = std::make_unique<LvScanController>(
            *ui,
            [this](lv::app::ScanJobHost& host) {
                auto made = std::make_unique<lv::scanjob::LvScanJob>(*ui, host);
                job = made.get();
                return made;
            },
            bus);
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
        // what the job's threads handed to the main loop runs while its receivers live
        bool drained = false;
        (void)lv::plat::MainLoop::post([&drained] { drained = true; });
        (void)lv::plat::MainLoop::runUntil([&drained] { return drained; }, kWindowLimit);
        mc.reset();
        sc.reset();
        job = nullptr;
        ui.reset();
        presenter.reset();
        SettingsFixture::TearDown();
    }

    /// The scanner plugged in, one-sided PDFs into the save folder, no Zarer Aror, and what
    /// `more` sets in the same profile.
    void plugWith(const std::string& script, const std::function<void()>& more)
    {
        lv::sim::Script parsed;
        std::string error;
        ASSERT_TRUE(lv::sim::parseScript(script, m_home.root(), &parsed, &error)) << error;
        device = lv::sim::makeDevice(parsed);
        bus.plug(*device);
        ASSERT_TRUE(turn([this] { return sc->status().connected; }));
        m_state.m_bHopdeck = 0;
        ASSERT_EQ(0, NConfigMethods::OpenConfig(sc->hardWareType()));
        ASSERT_EQ(0, NConfigMethods::SetHopdeckMode(0, m_state.m_iHopdeck.load()));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, m_saveFolder.string()));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileFormat, 1L));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgButtonDefination, 2L));  // one-sided
        more();
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
    }

    /// The test viewer installed as a user-added application and made the profile's
    /// application, in the store the caller holds open. Answers the application's folder.
    fs::path makeTheViewerTheProfilesApplication()
    {
        const fs::path app = m_home.root() / "Apps/Viewer.app";
        fs::create_directories(app / "Contents/MacOS");
        fs::copy_file(LV_TEST_VIEWER, app / "Contents/MacOS/Viewer");
        writePlist(app / "Contents/Info.plist",
                   lv::plist::Dict{{"CFBundleIdentifier", "com.example.viewer"},
                                   {"CFBundleExecutable", "Viewer"},
                                   {"CFBundleName", "Viewer"}});
        const long n = NConfigMethods::GetAppListCount(false) + 1;
        EXPECT_EQ(0, NConfigMethods::SetAppListConfig(n, "Viewer", app.string(), false));
        long id = 0;
        EXPECT_EQ(0, NConfigMethods::GetAppListConfig(n, 2, &id, false));
        EXPECT_EQ(0, NConfigMethods::SetConfig(kCfgApplicationID, id));
        EXPECT_EQ(0, NConfigMethods::SetConfig(kCfgNonViewer, 0L));
        return app;
    }

    bool turn(const std::function<bool()>& done)
    {
        return lv::plat::MainLoop::runUntil(done, kWindowLimit);
    }

    std::vector<fs::path> results() const
    {
        std::vector<fs::path> files;
        for (const fs::directory_entry& e : fs::directory_iterator(m_saveFolder)) {
            files.push_back(e.path());
        }
        return files;
    }

    fs::path m_saveFolder;
    lv::coord::EventLog log;
    ManualClock m_clock;
    ScopedClock m_scoped{m_clock};
    std::unique_ptr<lv::sim::Device> device;  // outlives the bus
    lv::sim::SimBackend bus;
    lv::plat::RecordingTrayIcon tray;
    std::unique_ptr<lv::ui::WidgetPresenter> presenter;
    std::unique_ptr<LvUIController> ui;
    lv::scanjob::LvScanJob* job = nullptr;  // the controller's
    std::unique_ptr<LvScanController> sc;
    std::unique_ptr<LvMainController> mc;
};

/// The multi-feed review's and the menus' windows: multi-feeds reported for review, no crop
/// report.
class ReviewFixture : public JobWindowsFixture
{
protected:
    void plug(const std::string& script)
    {
        plugWith(script, [] {
            ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgMixedPaperSizeScanWithMultifeed, 2L));
        });
        // a page the crop cannot cut would stop the job's end at the crop report
        ASSERT_EQ(0, NConfigMethods::SetCropReport(0));
    }

    // The scanner's button; the review is up once the multi-feed stopped the run. The test
    // stops here when it does not come up (the caller checks with ASSERT_NO_FATAL_FAILURE).
    void scanUntilTheReview(LvMultiFeedWndController** window)
    {
        *window = nullptr;
        (void)SendNotificationQueueToMonitor(MonitorCommandID::ScanClick, 1);
        ASSERT_TRUE(turn([this] { return presenter->isOpen(lv::coord::WindowId::MultiFeed); }))
            << "status " << ui->monitorStatus();
        ASSERT_EQ(kStatusMultiFeed, ui->monitorStatus());
        ASSERT_NE(nullptr, presenter->multiFeedWindow());
        *window = presenter->multiFeedWindow();
    }

    bool jobEnded()
    {
        return turn([this] {
            return !ui->isScanning() && ui->monitorStatus() == kStatusIdle &&
                   !sc->job().scanOrProcessing() &&
                   !presenter->isOpen(lv::coord::WindowId::MultiFeed);
        });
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
};

}  // namespace lv::test
