// The log tool's side of the manager's trace ring: maps the shared trace file, copies its
// records newest first into a dump file in the log folder, empties the ring, keeps ten dumps
// per model and removes the shared file once the manager has gone.
//
// These functions share one process-wide mapping. Map and unmap on one thread (the main
// thread); a dump may run on another thread while the mapping is held.
#pragma once

#include "lvcore/NaturalOrder.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace lv::logtool {

inline constexpr int kLogOk = 0;
inline constexpr int kLogNoHome = -50;
inline constexpr int kLogNoBufferLock = 0x100001;
inline constexpr int kLogBadFile = 0x100002;  // missing, not larger than the ring, no full lock
inline constexpr int kLogMapFailed = 0x100003;
inline constexpr int kLogBusy = 0x10000;  // the buffer lock stayed busy; the ring is untouched
inline constexpr int kLogNoMemory = -108;
inline constexpr int kLogFileFailed = -1;    // the dump file could not be opened or written
inline constexpr int kLogBadArgument = -50;  // also: the folder cannot be opened
inline constexpr int kLogNoFolder = 1;
inline constexpr int kLogFolderUnreadable = 0x1002;
inline constexpr int kLogRemoveFailed = 0x1006;
inline constexpr int kLogNoPath = -43;
inline constexpr int kLogRemoveShared = -1;

inline constexpr std::uint32_t kRingCapacity = 0x100000;
inline constexpr std::uint32_t kRingStart = 316;
inline constexpr std::uint32_t kRecordHeader = 24;
inline constexpr std::size_t kDumpsKept = 10;

/// The shared trace file: logsDir()/".lvlogbuf.sharemem0001".
std::filesystem::path sharedTraceFile();
/// The log folder of the dumps: logsDir()/"Lumivane".
std::filesystem::path logFolder();

/// Maps the shared file and opens its two semaphores. kLogOk (also when mapped already),
/// kLogNoHome, kLogNoBufferLock, kLogBadFile, kLogMapFailed; messages in the console log.
[[nodiscard]] int InitLog();
/// Unmaps and closes both semaphores; the file stays.
void TerminateLog();
/// True while InitLog's mapping is held.
bool isLogMapped();
/// The record after `prev` (the newest one when prev is null), or null at the end of the
/// walk or at anything that cannot be a record. *contiguous receives the bytes of the record
/// that lie before the end of the file; the rest continues at the ring's start. The caller
/// holds the buffer lock.
const std::uint8_t* TraceLogDataPop(const std::uint8_t* prev, std::uint32_t* contiguous);
/// Copies the ring into a dump image, empties it and (fileFlag 1) writes the image into
/// `folder`. systemLogFlag has no effect here. cause: 4 bytes or null. kLogOk, kLogBusy,
/// kLogNoMemory, kLogBadArgument when nothing is mapped, or LogTrcFileOut's result.
[[nodiscard]] int LogTrcOutPut(int systemLogFlag, int fileFlag, std::uint32_t eventLength,
                               const void* event, const char* folder, const std::uint8_t* cause);
/// Writes a dump image named after the model and dateTime8 into folder, then prunes the
/// folder. kLogOk, kLogFileFailed, kLogBadArgument.
[[nodiscard]] int LogTrcFileOut(const std::uint8_t* data, std::uint32_t length,
                                const std::uint16_t* dateTime8, const char* folder);
/// Removes the smallest-named dump of the connected model when more than ten are there.
/// kLogOk, kLogNoFolder, kLogFolderUnreadable, kLogRemoveFailed.
[[nodiscard]] int LogTrcMaintenanceFolder(const char* folder);
enum class RingWrap
{
    Wrapped,  // the ring went round since the last dump (the mark is now taken)
    NotWrapped,
    Failed,  // the mark cannot be read (nothing mapped, or the semaphore failed)
};
/// Takes the ring's wrap mark without blocking. Any thread while the mapping is held.
RingWrap pollRingWrapped();
/// Removes the shared trace file. kLogOk, kLogNoPath, kLogRemoveShared (also when missing).
int DeleteMemoryFile();
/// Deletes an existing file. 0, -50 without a path, -43 when it does not exist, or the
/// errno of the removal.
int DeleteCFile(const char* path);

/// "Names compared with their digits as numbers": <0, 0, >0.
using lv::core::compareNumerically;

}  // namespace lv::logtool
