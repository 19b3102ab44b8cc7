// Trace dumps: the ring copied beside the event that caused it, written as one file per
// warning or error into the dump folder, ten per scanner model kept.
//
// Contents
//   LogTrcOutPut()             the dump image: header, trace header, event, ring; clears it
//   LogTrcFileOut()            writes the image and prunes the folder
//   LogTrcMaintenanceFolder()  removes the oldest dump of the model beyond ten
//
// Notes
//   (1) Numbers are in the writer's byte order; byte 3 says which (0x80 big-endian).
//   (2) The ring is walked under the trace lock with the same bounds as the reader, so a
//       damaged ring ends the copy instead of reading past the file.
#include "SysLogEventsInternal.h"
#include "TraceLogRing.h"
#include "TraceLogState.h"

#include "lvcore/NaturalOrder.h"
#include "lvcore/SysLogEvents.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::core::ring;

// Layout of a dump: the 64-byte header, 264 bytes of trace header, the cause at 328 with the event
// right behind it at 332, then the 24-byte ring block header and the records. With a 20-byte event
// the ring block starts at 352 and its records at 376.
constexpr std::size_t kDumpHeaderSize = 64;
constexpr std::size_t kTraceHeaderBlock = 264;                          // trace header bytes 36-299
constexpr std::size_t kOffCause = kDumpHeaderSize + kTraceHeaderBlock;  // 328
constexpr std::size_t kRingBlockHeader = 24;
constexpr std::size_t kDumpsKept = 10;

// "<prefix>_log*.bin": the one wildcard of the pattern spans anything but '/'.
bool isDumpOfModel(const std::string& name, const std::string& prefix)
{
    const std::string head = prefix + "_log";
    const std::string tail = ".bin";
    // The length test must come first: it keeps the subtraction for the tail from wrapping, and
    // head and tail from sharing characters.
    return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
           name.find('/') == std::string::npos;
}

// The step tells which stage of LogTrcFileOut failed: 0 arguments, 1 folder, 2 open, 3 write or
// close, 4 pruning. The failure code fills the first four data bytes and the rest stay 0.
void reportDumpFailure(std::int32_t failure, std::uint8_t step, const std::string* path)
{
    std::uint8_t data[8] = {};
    storeU32(data, static_cast<std::uint32_t>(failure));
    const char* text = path ? path->c_str() : nullptr;
    TraceLogErrReport(kLvEvtDumpFileFailed, kLogSeverityErr, 0, step, sizeof data, data,
                      path ? &text : nullptr);
}

}  // namespace

std::int32_t LogTrcOutPut(std::uint32_t eventLength, const void* event, const char* folder,
                          const std::uint8_t* cause4)
{
    return lv::guardCall("LogTrcOutPut", kSysLogNoMemory, [&]() -> std::int32_t {
        lv::core::trace::MappingPin pin;
        const std::uint8_t* file = pin.data();
        if (!file) {
            lv::core::trace::printNoBuffer();
            return kSysLogNoMemory;
        }
        // Widened before the addition, so that a length near the 32-bit limit cannot wrap to a
        // tiny block and undersize the image.
        const std::uint64_t eventBlock = std::uint64_t{eventLength} + 4;
        // Sized for a full ring, since the record bytes are not known until the walk. The vector
        // starts zeroed, so a null cause or event leaves zeros in its place.
        std::vector<std::uint8_t> image(kOffCause + eventBlock + kRingBlockHeader + kRingSize);
        std::uint8_t* p = image.data();
        std::memcpy(p, "L3M", 3);
        p[3] = std::endian::native == std::endian::big ? 0x80 : 0;
        storeU32(p + 4, 1);
        storeU32(p + 8, kDumpHeaderSize);
        storeU32(p + 12, kTraceHeaderBlock);
        storeU32(p + 16, static_cast<std::uint32_t>(eventBlock));
        // Eight 16-bit values, read back below for the file name, so that name and header carry
        // the same moment.
        lv::core::trace::storeLocalTime(p + 32);
        std::memcpy(p + 48, file + kOffSysInfo, 16);
        std::memcpy(p + kDumpHeaderSize, file + kOffEeprom, kTraceHeaderBlock);
        if (cause4) {
            std::memcpy(p + kOffCause, cause4, 4);
        }
        if (event && eventLength > 0) {
            std::memcpy(p + kOffCause + 4, event, eventLength);
        }
        std::uint8_t* ringBlock = p + kOffCause + eventBlock;
        std::memcpy(ringBlock + 4, file + kOffStartTick, 4);
        std::memcpy(ringBlock + 8, file + kOffStartTime, 16);

        // Without the lock nothing has been cleared yet, so the ring keeps its records for a later
        // dump.
        if (!lv::core::trace::lockRing()) {
            return kSysLogLockBusy;
        }
        std::uint8_t* out = ringBlock + kRingBlockHeader;
        std::uint64_t total = 0;
        walkRecords(std::span<const std::uint8_t>(file, kFileSize),
                    [&](std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
                        // The two spans of a record are laid end to end, which makes it contiguous
                        // in the dump.
                        std::memcpy(out + total, head.data(), head.size());
                        std::memcpy(out + total + head.size(), tail.data(), tail.size());
                        total += head.size() + tail.size();
                    });
        std::uint8_t* ring = pin.data();
        // Cleared under the same lock as the copy, so a writer that takes the lock cannot add a
        // record between the two and have it wiped uncopied. From here on the copied records exist
        // only in the image.
        std::memset(ring + kHeaderSize, 0, kRingSize);
        std::memset(ring + kOffNewest, 0, 8);
        lv::core::trace::unlockRing();
        lv::core::trace::clearFullMark();

        // Counts the block header too: 1000 bytes of records give 1024. Only this much of the ring
        // area is written, not the unused rest of the image.
        const std::uint64_t ringLength = total + kRingBlockHeader;
        storeU32(ringBlock, static_cast<std::uint32_t>(ringLength));
        std::uint16_t dateTime[8];
        std::memcpy(dateTime, p + 32, sizeof dateTime);
        return LogTrcFileOut(static_cast<std::uint32_t>(kOffCause + eventBlock + ringLength),
                             image.data(), dateTime, folder);
    });
}

std::int32_t LogTrcFileOut(std::uint32_t length, const std::uint8_t* image,
                           const std::uint16_t* dateTime8, const char* folder)
{
    if (!image || length == 0 || !folder || !dateTime8) {
        reportDumpFailure(kSysLogBadArgument, 0, nullptr);
        return kSysLogBadArgument;
    }
    const fs::path dir(folder);
    if (lv::core::trace::ensurePrivateFolder(dir) != 0) {
        reportDumpFailure(kDumpFolderCreate, 1, nullptr);
        return kDumpFolderCreate;
    }
    const std::uint16_t* t = dateTime8;
    char name[64];
    // Zero padding keeps the fields at fixed width, so names sort by time, which the pruning
    // relies on. The value at index 2 is left out: 2024, 3, x, 5, 14, 7, 9, 45 gives
    // "_log_20240305_140709_045.bin".
    std::snprintf(name, sizeof name, "%s_log_%d%.2d%.2d_%.2d%.2d%.2d_%.3d.bin",
                  lv::core::trace::dumpModelPrefix(), t[0], t[1], t[3], t[4], t[5], t[6], t[7]);
    const std::string path = (dir / name).string();
    // Append mode: a second dump with the same millisecond in its name goes behind the first
    // instead of replacing it.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) {
        reportDumpFailure(kDumpFileOpen, 2, &path);
        return kDumpFileOpen;
    }
    const bool written = std::fwrite(image, 1, length, f) == length;
    // Closing flushes buffered bytes and can fail by itself, so it counts as part of the write. It
    // runs even after a short write, so the handle is released.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::error_code ec;
        fs::remove(path, ec);
        reportDumpFailure(kDumpShortWrite, 3, &path);
        return kDumpShortWrite;
    }
    // Runs after the write, so the new dump is counted. If pruning fails the new dump stays on
    // disk, though the caller gets the error.
    if (const std::int32_t rc = LogTrcMaintenanceFolder(folder)) {
        reportDumpFailure(rc, 4, &path);
        return rc;
    }
    return kSysLogOk;
}

// Removes at most one file per call: 11 matches become 10, but 15 become 14.
std::int32_t LogTrcMaintenanceFolder(const char* folder)
{
    if (!folder) {
        return kSysLogBadArgument;
    }
    return lv::guardCall("LogTrcMaintenanceFolder", kDumpFolderUnreadable, [&]() -> std::int32_t {
        const std::string prefix = lv::core::trace::dumpModelPrefix();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) {
            return kDumpFolderUnreadable;
        }
        std::size_t matches = 0;
        std::string oldest;
        // A failed increment turns the iterator into the end iterator, so the loop stops and the
        // check of ec after it tells an error from a complete listing.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!isDumpOfModel(name, prefix)) {
                continue;
            }
            if (matches == 0 || lv::core::compareNumerically(oldest, name) > 0) {
                oldest = name;
            }
            ++matches;
        }
        if (ec) {
            return kDumpFolderUnreadable;
        }
        // The removal also yields false when the file is already gone, so that case returns
        // kDumpRemoveOldest too.
        if (matches > kDumpsKept && !fs::remove(fs::path(folder) / oldest, ec)) {
            return kDumpRemoveOldest;
        }
        return kSysLogOk;
    });
}
