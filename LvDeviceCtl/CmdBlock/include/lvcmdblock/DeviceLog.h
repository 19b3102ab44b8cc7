// The device command log "DeviceLog.log": every command the command-block models exchange
// with the scanner (name, times, CDB, data, status) and the power handler's event lines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>

/// The process-wide log mode: the log is written only while it is 1. Callers test it
/// before every item; the writer never looks at it. Set once at start-up (LoadLogMode).
extern std::atomic<std::uint32_t> LOG_MODE;

/// One item of the log.
struct LOG_VALUE
{
    std::uint32_t number = 0;    // status byte, byte count or error number, by kind
    const char* name = nullptr;  // command name or event text (UTF-8; not owned)
    const void* data = nullptr;  // bytes to dump (not owned; may be null)
};

/// Item kinds.
enum : unsigned long
{
    kLogCommandName = 0,
    kLogCdb = 1,
    kLogStatus = 2,
    kLogDataReceived = 3,
    kLogDataSent = 4,
    kLogStartTime = 5,
    kLogEndTime = 6,
    kLogError = 7,
    kLogPlainLine = 8,
};

/// Static operations only; no state. Any thread may write: each item is one open, append
/// and close of the file.
class LvDevCtlCommandLog
{
public:
    /// Appends one item; kinds above 8 and unavailable folders write nothing.
    static void WriteToDeviceLog(LOG_VALUE item, unsigned long kind);
    /// The path of the current log file (rotating it first when it is too large), newly
    /// allocated with malloc (the caller frees it); null when the log folder is not there
    /// and cannot be made.
    static void GetLogFilePath(char** out);
    /// The printf format of an item kind; null for kinds above 8.
    static const char* GetLogFormatString(unsigned long kind);
};

namespace lv::cmdblock {

/// "DeviceLog.log" grows up to this many bytes; one byte more and it is rotated.
inline constexpr std::uintmax_t kDeviceLogMaxSize = 0xA00000;

/// Reads "LogMode" from the main application's Info.plist into LOG_MODE (0 when the file
/// or the key is missing or not a number). Main thread, at start-up.
void LoadLogMode();

/// The folder of the log (the user's logs folder).
std::filesystem::path deviceLogFolder();

}  // namespace lv::cmdblock
