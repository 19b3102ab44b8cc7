// Monitor notifications, the sending half: how device threads and the scan job reach the
// user interface.
//
// A sender names a four-character command id; the id becomes a notification of a fixed
// name, which leaves through the monitor port the application installed (the settings
// store's side enqueues it on the main thread's default queue, lvmonitor/MonitorNotification.h,
// where the application delegate's observer turns the name back into the id).
#pragma once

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

/// Hands the id's notification name to the installed monitor port. Any thread; never waits.
/// The second argument is ignored. 0, or kMonitorNoName for an id without a queued name
/// ("AddDeviceByController" included), in which case nothing is posted. With no port
/// installed (no application delegate yet) the notification has nobody to reach and is
/// dropped; the result is still 0.
[[nodiscard]] std::int32_t SendNotificationQueueToMonitor(MonitorCommandID id,
                                                          std::uint32_t unused);

/// The id of a notification name, MonitorCommandID{0} for an unknown name. Knows all 21
/// names, "AddDeviceByController" included.
MonitorCommandID GetCommandIDFromNotificationName(std::string_view name);

namespace lv::core {

/// Where monitor notifications leave: takes a queued notification name (one of
/// kMonitorNotifications) and hands it on towards the main thread. Called on any thread; it
/// must not wait for the main thread.
using MonitorPort = void (*)(const char* name);

/// Installs the port (null: none). Any thread; a sender that already took the previous port
/// may still call it, so a port stays callable for the life of the process.
void installMonitorPort(MonitorPort port);

}  // namespace lv::core
