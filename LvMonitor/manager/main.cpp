// lumivane-manager: one instance per user, the trace log, the ordered start-up on the main
// loop, requests from other applications over the session bus, and the shut-down.
//
// The scanners' USB bus is chosen here, once: the scanner simulator's socket when
// LUMIVANE_USB_SIM names one (LUMIVANE_USB_SIM_TIMEOUT_DIVISOR, from 1 to 1000, shortens the
// time a transfer to it that moves nothing waits), else the system's bus through libusb. One
// UI coordinator makes every decision; with a display the windows, the menus and the tray
// icon show it, without one (on Qt's offscreen platform) a presenter records what each window
// would show. With
// LUMIVANE_HEADLESS_EVENTS set, the user interface writes what it does to that file, one
// event a line; with LUMIVANE_HEADLESS_CONTROL=1 a test of the same user drives it through
// the coordinator's remote control (lvcoord/HeadlessControl.h).
#include "lvapp/LvMainController.h"
#include "lvapp/LvScanController.h"
#include "lvcoord/EventLog.h"
#include "lvcoord/HeadlessControl.h"
#include "lvcoord/LvUIController.h"
#include "lvcoord/RecordingPresenter.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/PageChainServices.h"
#include "lvimagetest/ImageTest.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvorient/PlistCropHost.h"
#include "lvpageproc/DistortionCorrection.h"
#include "lvplat/AlertPort.h"
#include "lvplat/Allocator.h"
#include "lvplat/Bands.h"
#include "lvplat/DBusRequests.h"
#include "lvplat/LibusbBackend.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/QtMessages.h"
#include "lvplat/SimBackendSocket.h"
#include "lvplat/SingleInstance.h"
#include "lvplat/TrayIcon.h"
#include "lvplat/Vectors.h"
#include "lvplat/WidgetAlertPort.h"
#include "lvscanjob/LvScanJob.h"
#include "lvui/WidgetPresenter.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace lv::app;

std::atomic<LvMainController*> g_running{nullptr};
std::atomic<bool> g_terminated{false};
std::atomic<lv::plat::SimBackendSocket*> g_simulator{nullptr};

void endNow()
{
    if (LvMainController* mc = g_running.load(); mc && !g_terminated.exchange(true)) {
        // a scanner that stopped answering must not hold the scan thread, and so the end,
        // for the rest of its transfer time-outs
        if (lv::plat::SimBackendSocket* simulator = g_simulator.load()) {
            simulator->interrupt();
        }
        mc->applicationWillTerminate();
    }
    lv::plat::MainLoop::quit(0);
}

std::string serviceName()
{
    lv::plist::Value info;
    if (lv::plist::readFile(lv::paths::mainBundle() / "Contents/Info.plist", &info) == 0) {
        if (const lv::plist::Value* id = info.find("CFBundleIdentifier"); id && id->isString()) {
            return *id->asString();
        }
    }
    return "jp.co.orv.Lumivane.V10L10";
}

std::unique_ptr<lv::plat::UsbBackend> makeUsbBackend()
{
    if (const char* sim = std::getenv("LUMIVANE_USB_SIM"); sim && *sim) {
        // a test's simulated scanner that stops answering is given up on sooner
        unsigned divisor = 1;
        if (const char* d = std::getenv("LUMIVANE_USB_SIM_TIMEOUT_DIVISOR")) {
            divisor = static_cast<unsigned>(std::clamp(std::atol(d), 1L, 1000L));
        }
        return std::make_unique<lv::plat::SimBackendSocket>(sim, &lv::plat::MainLoop::post,
                                                            divisor);
    }
    return std::make_unique<lv::plat::LibusbBackend>(&lv::plat::MainLoop::post);
}

/// The page chains' image test: the batch run of the image test mode, read at every first
/// front face while the main bundle's "TestImage" switch is on.
void imageTest(bool front, std::uint32_t pageIndex, LV_IMAGE_PARAMS* /*params*/, void* plugInRef,
               _A3AttachInterfaceStruct* plugIn, const lv::muki::PageSettings& settings)
{
    DoTPProcess(TEST_IMAGE.load() != 0, front, pageIndex, plugInRef, plugIn, settings);
}

bool hasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

/// The user interface: one coordinator, shown by the windows, the menus and the tray icon
/// with a display, and by a presenter that records each window and answers as the user at
/// the scanner would without one. The scan job finishes through the coordinator.
int runManager(lv::plat::DBusRequestServer& requests, lv::plat::UsbBackend& usb,
               lv::core::AppState& state, bool windows)
{
    if (windows) {
        // the main display's size in pixels
        lv::core::setScreenSizeProvider([](std::uint16_t* height, std::uint16_t* width) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (screen == nullptr) {
                return false;
            }
            const QSize size = screen->size() * screen->devicePixelRatio();
            *height = static_cast<std::uint16_t>(std::min(size.height(), 0xFFFF));
            *width = static_cast<std::uint16_t>(std::min(size.width(), 0xFFFF));
            return true;
        });
    }
    const char* eventsFile = std::getenv("LUMIVANE_HEADLESS_EVENTS");
    std::optional<lv::coord::EventLog> log;
    if (!windows || (eventsFile && *eventsFile)) {
        log.emplace(eventsFile ? eventsFile : "");
    }
    std::unique_ptr<lv::plat::SystemTrayIcon> tray;
    std::unique_ptr<lv::coord::WindowPresenter> presenter;
    lv::coord::RecordingPresenter* recording = nullptr;
    lv::plat::WidgetAlertPort widgetAlerts;
    if (windows) {
        tray = std::make_unique<lv::plat::SystemTrayIcon>();
        presenter = std::make_unique<lv::ui::WidgetPresenter>(*tray);
        lv::plat::setAlertPort(&widgetAlerts);
    } else {
        auto r = std::make_unique<lv::coord::RecordingPresenter>(*log);
        recording = r.get();
        lv::plat::setAlertPort(recording);
        presenter = std::move(r);
    }
    lv::coord::LvUIController ui(*presenter, log ? &*log : nullptr);
    requests.setActivateHandler([&ui] { ui.comeForward(); });
    {
        // the scan job's steps, made by the controller with itself as their host
        LvScanController sc(
            ui,
            [&ui](ScanJobHost& host) { return std::make_unique<lv::scanjob::LvScanJob>(ui, host); },
            usb);
        ui.setScanController(&sc);
        LvMainController mc(ui, sc, state);
        g_running = &mc;
        lv::core::setTerminateHandler(requestTermination);
        // page files name the model that scanned them
        lv::core::setConnectedHardwareTypeProvider([&sc] { return sc.hardwareType(); });

        std::optional<lv::coord::HeadlessControl> control;
        if (lv::coord::headlessControlWanted()) {
            control.emplace(requests, sc, recording, log ? &*log : nullptr);
        }

        LvMainController::Options options;
        options.requestServer = &requests;
        (void)lv::plat::MainLoop::post([&mc, options] { (void)mc.construct(options); });
        (void)lv::plat::MainLoop::run();
        if (!g_terminated.exchange(true)) {
            mc.applicationWillTerminate();
        }
        lv::core::setTerminateHandler({});
        lv::core::setConnectedHardwareTypeProvider(nullptr);
        control.reset();
        g_running = nullptr;
    }
    lv::plat::setAlertPort(nullptr);
    lv::core::setScreenSizeProvider(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    lv::plat::sendQtMessagesToConsole();  // its windows' warnings are no lines for the terminal
    (void)lv::plat::reusePageBuffers();   // before any thread starts
    lv::plat::keepBandHelpers();
    lv::plat::handleTerminationSignals(endNow);
    const bool windows = hasDisplay();
    if (!windows) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the tray icon stays

    lv::plat::DBusRequestServer requests;
    (void)requests.registerOnSessionBus();
    const std::string name = serviceName();
    if (lv::plat::claimSingleInstance(name) == lv::plat::InstanceClaim::OtherRunning) {
        return 0;  // the running instance was brought forward
    }
    gHasSSE2 = lv::plat::processorHas(lv::plat::CpuFeature::Sse2);

    InitLog();
    // the crop engine reads its image-test switches, the engine profile and the installed
    // sine/cosine table through this host
    lv::orient::PlistCropHost cropHost;
    lv::crop::setCropHost(&cropHost);
    // the faces of a sheet go through the chain side by side unless the image test runs
    lv::devctl::SetImageTestEntry(&imageTest, [] { return TEST_IMAGE.load() != 0; });
    lv::core::AppState state;
    lv::core::installAppState(&state);
    const std::unique_ptr<lv::plat::UsbBackend> usb = makeUsbBackend();
    g_simulator = dynamic_cast<lv::plat::SimBackendSocket*>(usb.get());
    const int status = runManager(requests, *usb, state, windows);
    g_simulator = nullptr;
    lv::core::installAppState(nullptr);
    lv::crop::setCropHost(nullptr);
    lv::plat::releaseSingleInstance(name);
    (void)TerminateLog();
    return status;
}
