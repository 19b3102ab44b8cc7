// Monitor notifications: how device threads and the scan job reach the user interface.
//
// A sender names a four-character command id; the id becomes a notification of a fixed
// name, enqueued on the main thread's default queue; one observer of the application
// delegate turns the name back into the id and calls the matching operation.
#pragma once

#include "lvplat/NotificationCenter.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

/// Four ASCII characters as one 32-bit value, the first character in the most significant
/// byte: "dvcg" is 0x64766367.
constexpr std::uint32_t MonitorFourCharCode(const char (&chars)[5])
{
    return (std::uint32_t{static_cast<unsigned char>(chars[0])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(chars[1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(chars[2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(chars[3])};
}

/// The events a monitor notification can carry, named after their notifications.
enum class MonitorCommandID : std::uint32_t
{
    DevChange = MonitorFourCharCode("dvcg"),
    ScanClick = MonitorFourCharCode("sclk"),
    OcurError = MonitorFourCharCode("soer"),
    UpdateScanStatus = MonitorFourCharCode("udss"),
    UpdateScanSheetCount = MonitorFourCharCode("ussc"),
    StatusScanning = MonitorFourCharCode("sssc"),
    StatusImageHandling = MonitorFourCharCode("ssih"),
    StatusCarrierSheet = MonitorFourCharCode("sscs"),
    StatusAppStarting = MonitorFourCharCode("ssas"),
    ScanFinish = MonitorFourCharCode("scfn"),
    ScanCancel = MonitorFourCharCode("sccl"),
    ScanButtonAtImageProcessing = MonitorFourCharCode("baip"),
    ScanButtonAtContinueScanWndOpenning = MonitorFourCharCode("bacs"),
    ScanButtonAtPaperOut = MonitorFourCharCode("bapo"),
    ScanPaperOver = MonitorFourCharCode("ssso"),
    CancelDoSearchablePDF = MonitorFourCharCode("Stop"),
    SearchablePDFDoFinish = MonitorFourCharCode("Comp"),
    SearchablePDFInitError = MonitorFourCharCode("InEr"),
    CreateSearchablePDFThreadError = MonitorFourCharCode("ThEr"),
    TerminateAppWhenUSBError = MonitorFourCharCode("sude"),
    AddDeviceByController = MonitorFourCharCode("Adbc"),
};

/// One id and its notification name. queued is false for the one id that is posted by name
/// on the default centre and never through the queue.
struct MonitorNotificationEntry
{
    MonitorCommandID id;
    const char* name;
    bool queued;
};

inline constexpr MonitorNotificationEntry kMonitorNotifications[] = {
    {MonitorCommandID::DevChange, "DevChange", true},
    {MonitorCommandID::ScanClick, "ScanClick", true},
    {MonitorCommandID::OcurError, "OcurError", true},
    {MonitorCommandID::UpdateScanStatus, "UpdateScanStatus", true},
    {MonitorCommandID::UpdateScanSheetCount, "kUpdateScanSheetCount", true},
    {MonitorCommandID::StatusScanning, "StatusScanning", true},
    {MonitorCommandID::StatusImageHandling, "StatusImageHandling", true},
    {MonitorCommandID::StatusCarrierSheet, "StatusCarrierSheet", true},
    {MonitorCommandID::StatusAppStarting, "StatusAppStarting", true},
    {MonitorCommandID::ScanFinish, "ScanFinish", true},
    {MonitorCommandID::ScanCancel, "ScanCancel", true},
    {MonitorCommandID::ScanButtonAtImageProcessing, "ScanButtonAtImageProcessing", true},
    {MonitorCommandID::ScanButtonAtContinueScanWndOpenning, "ScanButtonAtContinueScanWndOpenning",
     true},
    {MonitorCommandID::ScanButtonAtPaperOut, "ScanButtonAtPaperOut", true},
    {MonitorCommandID::ScanPaperOver, "ScanPaperOver", true},
    {MonitorCommandID::CancelDoSearchablePDF, "CancelDoSearchablePDF", true},
    {MonitorCommandID::SearchablePDFDoFinish, "SearchablePDFDoFinish", true},
    {MonitorCommandID::SearchablePDFInitError, "SearchablePDFInitError", true},
    {MonitorCommandID::CreateSearchablePDFThreadError, "CreateSearchablePDFThreadError", true},
    {MonitorCommandID::TerminateAppWhenUSBError, "TerminateAppWhenUSBError", true},
    {MonitorCommandID::AddDeviceByController, "AddDeviceByController", false},
};

/// The names the application delegate observes, in the order it registers them.
/// "CreateSearchablePDFThreadError" is not among them.
inline constexpr const char* kMonitorObservedNames[] = {
    "DevChange",
    "ScanClick",
    "OcurError",
    "UpdateScanStatus",
    "kUpdateScanSheetCount",
    "StatusScanning",
    "StatusImageHandling",
    "StatusCarrierSheet",
    "StatusAppStarting",
    "ScanFinish",
    "ScanCancel",
    "ScanButtonAtImageProcessing",
    "ScanButtonAtContinueScanWndOpenning",
    "ScanButtonAtPaperOut",
    "ScanPaperOver",
    "CancelDoSearchablePDF",
    "SearchablePDFDoFinish",
    "SearchablePDFInitError",
    "AddDeviceByController",
    "TerminateAppWhenUSBError",
};

inline constexpr std::int32_t kMonitorNoName = -50;     // the id has no queued notification
inline constexpr std::int32_t kMonitorNoMemory = -108;  // the notification could not be made

/// Enqueues the id's notification on the main thread's default queue, as soon as possible,
/// coalesced on name and sender; the sender is the application delegate. Any thread; never
/// waits. The second argument is ignored. 0, or kMonitorNoName for an id without a queued
/// name ("AddDeviceByController" included), in which case nothing is posted.
[[nodiscard]] std::int32_t SendNotificationQueueToMonitor(MonitorCommandID id,
                                                          std::uint32_t unused);

/// The id of a notification name, MonitorCommandID{0} for an unknown name. Knows all 21
/// names, "AddDeviceByController" included.
MonitorCommandID GetCommandIDFromNotificationName(std::string_view name);

/// Posts "AddDeviceByController" with no sender on the default centre; its observers run
/// inside this call. Main thread.
void PostAddDeviceByController();

namespace lv::core {

/// What the monitor notifications drive: operations of the UI controller and the scan
/// controller, and the one piece of state the observer reads. Called on the main thread only.
class MonitorActions
{
public:
    virtual ~MonitorActions() = default;

    /// The active device object exists and its scan is in progress.
    virtual bool isActiveDeviceScanning() = 0;

    // UI controller.
    virtual void doDeviceChange() = 0;
    virtual void doScanClick() = 0;
    virtual void doScanError() = 0;
    virtual void doUpdateScanStatus(MonitorCommandID id) = 0;
    virtual void doScanCancel() = 0;
    virtual void doScanFinishForK6200() = 0;
    virtual void updateDockMenu() = 0;
    virtual void updateDockIcon() = 0;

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
    /// default centre. mainController (the application delegate) becomes the sender of the
    /// queued monitor notifications.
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
