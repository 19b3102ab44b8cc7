// Reading the trace ring of a running main application from another process (the log
// tool): opens the existing file and its two semaphores and copies the records out under
// the trace lock, newest first.
#pragma once

#include "lvplat/Errors.h"
#include "lvplat/SharedMemory.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lv::core {

inline constexpr std::int32_t kTraceReadOk = 0;
inline constexpr std::int32_t kTraceReadNoFile = -43;       // no trace file (not running)
inline constexpr std::int32_t kTraceReadMalformed = -4960;  // short file or damaged header
inline constexpr std::int32_t kTraceReadNotOpen = -50;      // read() before a good open()
inline constexpr std::int32_t kTraceReadBusy = 0x10000;     // the lock stayed busy
inline constexpr std::int32_t kTraceReadNoLock = 0x10002;   // the semaphores are missing

inline constexpr lv::ErrorInfo kTraceReadErrors[] = {
    {kTraceReadOk, "ok", ""},
    {kTraceReadNoFile, "no trace file", "the main application keeps no trace"},
    {kTraceReadMalformed, "malformed trace", "the trace file is short or damaged"},
    {kTraceReadNotOpen, "not open", "the trace was not opened"},
    {kTraceReadBusy, "trace lock busy", "the trace lock could not be had"},
    {kTraceReadNoLock, "no trace lock", "the trace semaphores are missing"},
};
static_assert(lv::codesAreUnique(kTraceReadErrors));

/// One record copied out of the ring, joined when it was split at the ring's end.
struct TraceRecordCopy
{
    std::uint16_t id = 0;
    std::uint32_t tick = 0;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    std::vector<std::uint8_t> data;   // the data area, padding included
    std::string text;                 // the text up to its first zero; empty without one
    std::vector<std::uint8_t> bytes;  // the whole record as stored
};

struct TraceSnapshot
{
    std::array<std::uint8_t, 316> header{};  // the trace header as it stood
    bool wrapped = false;  // the full mark: the ring went round since creation or the last dump
    std::vector<TraceRecordCopy> records;  // newest first
};

/// Not thread-safe; one owner. Never writes the trace file.
class TraceReader
{
public:
    /// Opens the locks of the trace (lv::paths::sharedLockFile) and checks that the file
    /// exists. kTraceReadOk, kTraceReadNoLock, kTraceReadNoFile.
    [[nodiscard]] std::int32_t open();
    /// Copies the file under the lock (three tries, 3 ms apart) and walks it. A record with
    /// a zero or impossible length ends the walk; records before it are kept.
    /// kTraceReadOk, kTraceReadNotOpen, kTraceReadBusy, kTraceReadNoFile,
    /// kTraceReadMalformed (short file, wrong ring size or newest offset). *out is cleared
    /// on every path.
    [[nodiscard]] std::int32_t read(TraceSnapshot* out);

private:
    lv::plat::SemaphoreFile m_lock;
    lv::plat::SemaphoreFile m_fullMark;
};

}  // namespace lv::core
