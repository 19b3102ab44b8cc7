// Monitor notifications: the port onto the main thread's queue and the delegate's dispatch
// back to ids.
#include "lvmonitor/MonitorNotification.h"

#include "lvplat/Errors.h"
#include "lvplat/MainLoop.h"
#include "lvplat/NotificationQueue.h"

#include <atomic>

namespace {

using lv::plat::Notification;

// The delegate, set while its observer exists. Read by every posting thread.
std::atomic<const void*> g_monitorSender{nullptr};

// The monitor port: the name's notification on the main thread's default queue, from the
// delegate while its observer exists.
void enqueueOnMain(const char* name)
{
    lv::plat::NotificationQueue::defaultQueue().enqueueOnMainThread(
        Notification{name, g_monitorSender.load(), nullptr}, lv::plat::PostingStyle::Asap);
}

}  // namespace

void PostAddDeviceByController()
{
    lv::plat::NotificationCenter::defaultCenter().post(
        Notification{"AddDeviceByController", nullptr, nullptr});
}

namespace lv::core {

void installMonitorQueue() { installMonitorPort(&enqueueOnMain); }

MonitorObserver::MonitorObserver(MonitorActions& actions, const void* mainController,
                                 std::chrono::milliseconds deviceChangeRetryDelay)
    : m_actions(actions), m_mainController(mainController), m_retryDelay(deviceChangeRetryDelay)
{
    g_monitorSender.store(mainController);
    installMonitorQueue();  // stays after the observer: later notifications have no sender
    auto& center = lv::plat::NotificationCenter::defaultCenter();
    for (const char* name : kMonitorObservedNames) {
        center.addObserver(this, name, nullptr,
                           [this](const Notification& n) { QueueNotification(n); });
    }
}

MonitorObserver::~MonitorObserver()
{
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    const void* expected = m_mainController;
    g_monitorSender.compare_exchange_strong(expected, nullptr);
}

void MonitorObserver::QueueNotification(const Notification& notification)
{
    lv::guardVoid("QueueNotification", [&] {
        const MonitorCommandID id = GetCommandIDFromNotificationName(notification.name);
        switch (id) {
            case MonitorCommandID::DevChange:
                if (m_actions.isActiveDeviceScanning()) {
                    // Looked at again once the scan has had time to end. A short wait
                    // rather than straight back into the queue, which would keep the main
                    // thread busy for the whole scan.
                    lv::plat::MainLoop::callAfter(m_retryDelay, [] {
                        (void)SendNotificationQueueToMonitor(MonitorCommandID::DevChange, 1);
                    });
                } else {
                    m_actions.doDeviceChange();
                }
                break;
            case MonitorCommandID::ScanClick:
                m_actions.doScanClick();
                break;
            case MonitorCommandID::OcurError:
                m_actions.doScanError();
                break;
            case MonitorCommandID::UpdateScanStatus:
            case MonitorCommandID::UpdateScanSheetCount:
            case MonitorCommandID::StatusScanning:
            case MonitorCommandID::StatusImageHandling:
            case MonitorCommandID::StatusCarrierSheet:
            case MonitorCommandID::StatusAppStarting:
            case MonitorCommandID::ScanPaperOver:
                m_actions.doUpdateScanStatus(id);
                break;
            case MonitorCommandID::ScanFinish:
                m_actions.doScanFinish();
                break;
            case MonitorCommandID::ScanCancel:
                m_actions.doScanCancel();
                break;
            case MonitorCommandID::ScanButtonAtImageProcessing:
                m_actions.DoScanCancelForK6200();
                break;
            case MonitorCommandID::ScanButtonAtContinueScanWndOpenning:
                m_actions.doScanFinishForK6200();
                break;
            case MonitorCommandID::ScanButtonAtPaperOut:
                break;  // only the Dock refresh below
            case MonitorCommandID::CancelDoSearchablePDF:
                m_actions.clearFinishSearchablePDF();
                m_actions.DoCancelSearchablePDF();
                break;
            case MonitorCommandID::SearchablePDFDoFinish:
                m_actions.DoSearchablePDFFinish();
                break;
            case MonitorCommandID::SearchablePDFInitError:
                m_actions.DoSearchablePDFError();
                break;
            case MonitorCommandID::CreateSearchablePDFThreadError:
                m_actions.DoCreatThreadError();
                break;
            case MonitorCommandID::TerminateAppWhenUSBError:
                m_actions.terminateAppWhenUSBDriverError();
                break;
            case MonitorCommandID::AddDeviceByController:
                m_actions.needAddDeviceByController();
                break;
        }
        m_actions.updateDockMenu();
        m_actions.updateDockIcon();
    });
}

}  // namespace lv::core
