// Monitor notifications, the application side: the port that enqueues them on the main
// thread and the application delegate's observer.
//
// A sender names a four-character command id (lvcore/MonitorNotification.h); the id becomes
// a notification of a fixed name, enqueued on the main thread's default queue; one observer
// of the application delegate turns the name back into the id and calls the matching
// operation.
#pragma once

#include "lvcore/MonitorNotification.h"
#include "lvplat/NotificationCenter.h"

#include <chrono>

/// Posts "AddDeviceByController" with no sender on the default centre; its observers run
/// inside this call. Main thread.
void PostAddDeviceByController();

namespace lv::core {

/// Installs the monitor port that enqueues each sent id's notification on the main thread's
/// default queue, as soon as possible, coalesced on name and sender; the sender is the
/// application delegate while its observer exists, else none. The application does this as
/// it starts, before anything can send; the observer does it too. Any thread.
void installMonitorQueue();

/// What the monitor notifications drive of the UI controller; its port takes them from
/// here. Called on the main thread only.
class MonitorUiActions
{
public:
    virtual ~MonitorUiActions() = default;

    virtual void doDeviceChange() = 0;
    virtual void doScanClick() = 0;
    virtual void doScanError() = 0;
    virtual void doUpdateScanStatus(MonitorCommandID id) = 0;
    virtual void doScanCancel() = 0;
    virtual void doScanFinishForK6200() = 0;
    virtual void updateDockMenu() = 0;
    virtual void updateDockIcon() = 0;
};

/// What the monitor notifications drive: the UI controller's actions, operations of the scan
/// controller, and the one piece of state the observer reads. Called on the main thread only.
class MonitorActions : public MonitorUiActions
{
public:
    /// The active device object exists and its scan is in progress.
    virtual bool isActiveDeviceScanning() = 0;

    // Scan controller.
    virtual void doScanFinish() = 0;
    virtual void DoScanCancelForK6200() = 0;
    /// Clears m_bFinishSearchablePDF; comes right before DoCancelSearchablePDF().
    virtual void clearFinishSearchablePDF() = 0;
    virtual void DoCancelSearchablePDF() = 0;
    virtual void DoSearchablePDFFinish() = 0;
    virtual void DoSearchablePDFError() = 0;
    virtual void DoCreatThreadError() = 0;
    virtual void terminateAppWhenUSBDriverError() = 0;
    virtual void needAddDeviceByController() = 0;
};

/// The application delegate's observer of the monitor notifications. Main thread only.
class MonitorObserver
{
public:
    /// How long a device change waits before it is looked at again while a scan runs.
    static constexpr std::chrono::milliseconds kDeviceChangeRetryDelay{50};

    /// Observes the names of kMonitorObservedNames, in that order, from any sender on the
    /// default centre, and installs the monitor queue (installMonitorQueue). mainController (the
    /// application delegate) becomes the sender of the queued monitor notifications.
    MonitorObserver(MonitorActions& actions, const void* mainController,
                    std::chrono::milliseconds deviceChangeRetryDelay = kDeviceChangeRetryDelay);
    /// Stops observing; queued monitor notifications have no sender from then on.
    ~MonitorObserver();
    MonitorObserver(const MonitorObserver&) = delete;
    MonitorObserver& operator=(const MonitorObserver&) = delete;

    /// Turns the name back into its id and calls the matching operation; then, for every
    /// notification, refreshes the Dock menu and the Dock icon.
    void QueueNotification(const lv::plat::Notification& notification);

private:
    MonitorActions& m_actions;
    const void* m_mainController;
    std::chrono::milliseconds m_retryDelay;
};

}  // namespace lv::core
