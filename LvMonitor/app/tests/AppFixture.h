// A test home with a main bundle fit for the 8830, the simulated USB bus, and the whole
// application stack (the UI coordinator with the presenter that records each window, scan
// controller, application delegate).
#pragma once

#include "lvapp/LvMainController.h"
#include "lvapp/LvScanController.h"
#include "lvapptest/CountingScanJobSteps.h"
#include "lvapptest/TestStaging.h"
#include "lvcmdblock/DeviceLog.h"
#include "lvcoord/EventLog.h"
#include "lvcoord/LvUIController.h"
#include "lvcoord/RecordingPresenter.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/MainLoop.h"
#include "lvsim/Device.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::test {

using namespace lv::app;
using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kLimit{20000};

class AppFixture : public SettingsFixture
{
protected:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "lvapp_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);  // kept for the whole test program
        }
        SettingsFixture::SetUp();
        writePlist(mainBundle() / "Contents/Info.plist", Value(info));
        stageScannerResources(mainBundle());
        // The stack scans with the Zarer Aror switched off unless a test turns it on; a
        // scanner was connected before, so the first connection's reset leaves it off.
        patchDomain("Hopdeck Mode", Value(0));
        patchDomain("First Connect", Value(0x100));
        LOG_MODE = 0;
    }

    void TearDown() override
    {
        stop();
        SettingsFixture::TearDown();
    }

    /// Builds the stack; construct() runs the start-up (false: it failed).
    void start(bool construct = true)
    {
        log = std::make_unique<lv::coord::EventLog>();
        presenter = std::make_unique<lv::coord::RecordingPresenter>(*log);
        ui = std::make_unique<lv::coord::LvUIController>(*presenter, log.get());
        lv::plat::setAlertPort(presenter.get());
        sc = std::make_unique<LvScanController>(*ui, CountingScanJobSteps::maker(&steps), bus);
        sc->setTerminateAction([this] { ++terminations; });
        ui->setScanController(sc.get());
        mc = std::make_unique<LvMainController>(*ui, *sc, m_state);
        if (construct) {
            LvMainController::Options options;
            options.watchLogind = false;
            constructResult = mc->construct(options);
        }
    }

    void stop()
    {
        mc.reset();
        sc.reset();
        lv::plat::setAlertPort(&m_alerts);
        ui.reset();
        presenter.reset();
    }

    /// A window state the test stands for (none: the windows').
    void setWindowStatus(std::optional<std::uint32_t> status)
    {
        presenter->setWindowStatus(status);
        ui->updateMonitorStatus();
    }

    /// A simulated scanner on the bus.
    lv::sim::Device& plug(std::uint16_t productId, std::uint32_t location = 0x14100000)
    {
        lv::sim::DeviceConfig config;
        config.productId = productId;
        config.locationId = location;
        devices.push_back(lv::sim::Device::create(config));
        bus.plug(*devices.back());
        return *devices.back();
    }

    bool recorded(const std::string& line) const
    {
        const std::vector<std::string> e = log->lines();
        return std::find(e.begin(), e.end(), line) != e.end();
    }
    bool recordedStartingWith(const std::string& head) const
    {
        for (const std::string& line : log->lines()) {
            if (line.rfind(head, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    bool turnUntil(const std::function<bool()>& done)
    {
        return lv::plat::MainLoop::runUntil(done, kLimit);
    }

    Dict info{{"CFBundleIdentifier", kDomain}, {"CFBundleUniteID", kUniteDomain}};
    ManualClock m_clock;
    ScopedClock m_scoped{m_clock};
    std::vector<std::unique_ptr<lv::sim::Device>> devices;  // outlive the bus
    lv::sim::SimBackend bus;
    CountingScanJobSteps* steps = nullptr;  // the controller's
    std::unique_ptr<lv::coord::EventLog> log;
    std::unique_ptr<lv::coord::RecordingPresenter> presenter;
    std::unique_ptr<lv::coord::LvUIController> ui;
    std::unique_ptr<LvScanController> sc;
    std::unique_ptr<LvMainController> mc;
    std::uint32_t constructResult = 1;
    int terminations = 0;
};

}  // namespace lv::test
