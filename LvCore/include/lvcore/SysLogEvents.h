// Numbered device events: one line in the system log, the event's 0x701 trace record and,
// for warnings and errors, a trace dump file that empties the ring.
#pragma once

#include "lvplat/Errors.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

/// Event codes; the event's text is the localized string keyed by the code in five digits.
enum LvSysLogEvent : std::int32_t
{
    kLvEvtLineFormat = 1,  // not an event: "SYS_LOG_INFO", the format of the line head
    kLvEvtScannerOpened = 100,
    kLvEvtUsbTransferError = 204,
    kLvEvtUsbTransferWarning = 210,
    kLvEvtHardwareStatus = 300,
    kLvEvtHardwareError = 301,
    kLvEvtFeederError = 302,
    kLvEvtScannerInfo = 1001,
    kLvEvtCalibrationFailed = 10000,
    kLvEvtShadingFailed = 10001,
    kLvEvtFirmwareDownloadFailed = 20000,
    kLvEvtFirmwareFileUnreadable = 20001,
    kLvEvtDumpFileFailed = 20102,
    kLvEvtNoMemory = 20300,
    kLvEvtImageControllerKind6 = 20400,
    kLvEvtDeviceFailure = 21000,
    kLvEvtImageControllerKind45 = 30000,
};

inline constexpr std::uint16_t kLogSeverityInfo = 0;
inline constexpr std::uint16_t kLogSeverityWarn = 1;
inline constexpr std::uint16_t kLogSeverityErr = 2;

/// Name kinds of DeviceRegistInfo and WriteSysLog.
inline constexpr int kLogNameDevice = 0;
inline constexpr int kLogNameFirmware = 1;
inline constexpr int kLogNameUsbLocation = 2;

inline constexpr std::int32_t kSysLogOk = 0;
inline constexpr std::int32_t kSysLogBadArgument = 1;
inline constexpr std::int32_t kSysLogNoMemory = 2;  // also: no trace file for the dump
inline constexpr std::int32_t kSysLogLockBusy = 0x10000;
inline constexpr std::int32_t kSysLogTextFailed = 0x10001;
inline constexpr std::int32_t kSysLogNoVersion = 0x10010;
inline constexpr std::int32_t kSysLogNoText = 0x10020;
inline constexpr std::int32_t kDumpShortWrite = 4097;
inline constexpr std::int32_t kDumpFolderUnreadable = 4098;
inline constexpr std::int32_t kDumpFileOpen = 4099;
inline constexpr std::int32_t kDumpFolderCreate = 4100;
inline constexpr std::int32_t kDumpRemoveOldest = 4102;

inline constexpr lv::ErrorInfo kSysLogErrors[] = {
    {kSysLogOk, "ok", ""},
    {kSysLogBadArgument, "bad argument", "missing argument"},
    {kSysLogNoMemory, "no memory or trace file", "no memory or no trace file"},
    {kSysLogLockBusy, "trace lock busy", "the trace lock could not be had"},
    {kSysLogTextFailed, "text failed", "a text could not be made"},
    {kSysLogNoVersion, "no version", "the application version could not be read"},
    {kSysLogNoText, "no event text", "the line format or the event's text is missing"},
    {kDumpShortWrite, "short write", "the dump file could not be written whole"},
    {kDumpFolderUnreadable, "folder unreadable", "the dump folder could not be opened"},
    {kDumpFileOpen, "file not opened", "the dump file could not be opened"},
    {kDumpFolderCreate, "folder not created", "the dump folder could not be created"},
    {kDumpRemoveOldest, "oldest not removed", "the oldest dump could not be removed"},
};
static_assert(lv::codesAreUnique(kSysLogErrors));

/// Logs one event: the line, the 0x701 record (when its category is on) and, for severity
/// 1 and 2, a dump into logsDir()/"Lumivane". `nameKinds` picks the names the event's text
/// shows (at most three are read; -1 ends the list early). `device` is not used. Result 0,
/// kSysLogNoMemory, kSysLogNoVersion (nothing logged), SysLogOut's or the dump's result.
/// Any thread.
[[nodiscard]] std::int32_t WriteSysLog(const char* device, std::int32_t code,
                                       std::uint16_t severity, std::uint8_t eventClass,
                                       std::uint8_t detail, std::uint32_t dataLength,
                                       const void* data, std::initializer_list<int> nameKinds);
/// One system-log line (as plain text) and the 0x701 record with `data` as the event record.
/// Names may be null. 0, kSysLogTextFailed, kSysLogNoText (nothing logged).
[[nodiscard]] std::int32_t SysLogOut(const char* modelName, std::int32_t code,
                                     std::uint16_t severity, const char* firstName,
                                     const char* secondName, std::uint32_t dataLength,
                                     const void* data);
/// The event's text (or the line format for code 1); nullopt for a code without a key. A key
/// without a localized entry stands for itself.
std::optional<std::string> GetEventInfo(std::int32_t code);
/// The same from the table "OS102EvtLog", which has no texts for 301 and 302.
std::optional<std::string> GetEventInfoOnMacOS102(std::int32_t code);

/// Copies the ring into a dump image with the event and writes it; the ring is cleared.
/// 0, kSysLogNoMemory (no trace file), kSysLogLockBusy, or LogTrcFileOut's result.
[[nodiscard]] std::int32_t LogTrcOutPut(std::uint32_t eventLength, const void* event,
                                        const char* folder, const std::uint8_t* cause4);
/// Writes a dump image as "<model>_log_<date>_<time>_<sub>.bin" in `folder` (created 0700),
/// appending to a file of that name, then prunes the folder. Failures are reported as event
/// 20102. 0, kSysLogBadArgument, kDumpShortWrite (file deleted), kDumpFileOpen,
/// kDumpFolderCreate, or LogTrcMaintenanceFolder's result.
[[nodiscard]] std::int32_t LogTrcFileOut(std::uint32_t length, const std::uint8_t* image,
                                         const std::uint16_t* dateTime8, const char* folder);
/// Removes the oldest dump of the current model when there are more than ten. 0,
/// kSysLogBadArgument, kDumpFolderUnreadable, kDumpRemoveOldest.
[[nodiscard]] std::int32_t LogTrcMaintenanceFolder(const char* folder);
/// One event line and 0x701 record without a dump (for failures of the dump itself); *path
/// is the first name. SysLogOut's result or kSysLogNoMemory.
std::int32_t TraceLogErrReport(std::int32_t code, std::uint16_t severity, std::uint8_t eventClass,
                               std::uint8_t detail, std::uint32_t dataLength, const void* data,
                               const char* const* path);

/// Stores a name (at most 259 bytes) for the events. 1 stored, 0 another kind or null text.
int DeviceRegistInfo(std::uint8_t kind, const char* text);
/// Product id of the connected scanner: picks the model name of the lines and the dump
/// file prefix; an unknown id keeps the previous name.
void SetDeviceNameWithID(std::uint16_t productId);
/// Identification bytes of every event: kind 0 three bytes, 1 one byte, 2 four bytes. 0, or
/// 1 for a null pointer or another kind.
int SetLogEvtCommonInfo(std::uint16_t kind, const void* bytes);
/// The scanner's 256-byte EEPROM image into the trace header. 1 stored, 0 for a null image
/// or without a trace file.
int LogEvtSetEeprom(const std::uint8_t* eeprom256);
/// "CFBundleShortVersionString" of the main bundle as four bytes; true when read.
bool GetManagerVersion(std::uint8_t* out4);

/// From now on this process writes no device events: WriteSysLog, SysLogOut and
/// TraceLogErrReport return kSysLogOk without a line, a record or a dump, and LogEvtSetEeprom
/// keeps nothing for them. For a program that drives the scanner without keeping its log (the
/// magnification tool); set once at start-up.
void StopSysLogEvents();
/// Whether StopSysLogEvents was called. Any thread.
bool sysLogEventsStopped();

/// Tests: forget the names, identification bytes, model and language of earlier events.
void ResetLogEventStateForTesting();
