// The log tool's reader of the manager's trace ring and its dump writer.
//
// Contents
//   InitLog()/TerminateLog()    map and unmap the shared trace file, open its semaphores
//   TraceLogDataPop()           the walk from the newest record to older ones
//   LogTrcOutPut()              the dump image: header, trace header block, ring; empties it
//   LogTrcFileOut()             writes the image and prunes the folder
//   LogTrcMaintenanceFolder()   removes the smallest-named dump of the model beyond ten
//   DeleteMemoryFile()          removes the shared file once the manager has gone
//
// Notes
//   (1) The trace header is in the writer's byte order (this host's); record fields and
//       every number of the dump are little-endian.
//   (2) Nothing read from the shared file is trusted: a newest offset or a record position
//       outside the ring, a record shorter than its header, or a ring capacity larger than
//       the file ends the walk or bounds the copy, so a damaged file never makes us read or
//       write outside the mapping.
#include "lvlogtool/TraceRing.h"

#include "lvlogtool/ScannerWatch.h"
#include "lvplat/Clock.h"
#include "lvplat/Paths.h"
#include "lvplat/SharedMemory.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace lv::logtool {

namespace {

namespace fs = std::filesystem;

// A line about the shared trace for the console log, never the terminal.
[[gnu::format(printf, 1, 2)]] void ringNote(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lv::plat::console().write(lv::plat::SysLogPriority::Warning, text);
}

constexpr std::size_t kDumpHeaderSize = 64;
constexpr std::size_t kHeaderBlockSize = 264;  // trace header bytes 36-299
constexpr std::size_t kOffCause = kDumpHeaderSize + kHeaderBlockSize;
constexpr std::size_t kRingPartHeader = 24;
constexpr int kLockTries = 20;

// header fields of the shared file
constexpr std::size_t kOffCapacity = 0;
constexpr std::size_t kOffNewest = 4;
constexpr std::size_t kOffNewestEnd = 8;
constexpr std::size_t kOffStartTick = 16;
constexpr std::size_t kOffStartTime = 20;
constexpr std::size_t kOffBlock = 36;
constexpr std::size_t kOffSysInfo = 300;

struct ReaderState
{
    lv::plat::SharedFileMapping mapping;
    lv::plat::SemaphoreFile bufferLock;
    lv::plat::SemaphoreFile fullLock;
};

ReaderState dbg_buf;

std::uint32_t hostU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
std::uint16_t hostU16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
std::uint16_t leU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void putLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Opens the lock the manager made in the private temporary folder; makes it when it is
// missing.
int openOrCreate(const std::string& base, lv::plat::SemaphoreFile* out)
{
    std::filesystem::path file;
    if (lv::paths::sharedLockFile(base, &file) != 0) {
        return EACCES;
    }
    int rc = lv::plat::SemaphoreFile::open(file, out);
    if (rc == ENOENT) {
        rc = lv::plat::SemaphoreFile::create(file, 1, out);
        if (rc == EEXIST) {
            rc = lv::plat::SemaphoreFile::open(file, out);  // made by the manager meanwhile
        }
    }
    return rc;
}

void closeSemaphores()
{
    dbg_buf.bufferLock.close();
    dbg_buf.fullLock.close();
}

// The usable end of the ring and the most a dump copies: the header's capacity, never more
// than the ring the file holds.
std::uint32_t copyLimit()
{
    const std::size_t size = dbg_buf.mapping.size();
    const std::uint32_t capacity = hostU32(dbg_buf.mapping.data() + kOffCapacity);
    return static_cast<std::uint32_t>(std::min<std::size_t>(capacity, size - kRingStart));
}

// Takes the buffer lock without blocking: 20 tries, 3 ms apart.
bool takeBufferLock()
{
    for (int i = 0; i < kLockTries; ++i) {
        switch (dbg_buf.bufferLock.tryWait()) {
            case lv::plat::SemaphoreFile::Try::Taken:
                return true;
            case lv::plat::SemaphoreFile::Try::Failed:
                return false;
            case lv::plat::SemaphoreFile::Try::Busy:
                break;
        }
        if (i + 1 < kLockTries) {
            lv::clock().sleepFor(std::chrono::milliseconds(3));
        }
    }
    return false;
}

// Eight u16 of the local time; the last is the low 32 bits of the microseconds since system
// start, modulo 1000.
void dumpTime(std::uint16_t* t)
{
    const lv::LocalTime lt = lv::localNow();
    const auto micros = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(lv::clock().monotonicNow()).count());
    const int fields[8] = {lt.year, lt.month,  lt.weekday, lt.day,
                           lt.hour, lt.minute, lt.second,  static_cast<int>(micros % 1000)};
    for (int i = 0; i < 8; ++i) {
        t[i] = static_cast<std::uint16_t>(fields[i]);
    }
}

bool isDumpOfModel(const std::string& name, const std::string& prefix)
{
    const std::string head = prefix + "_log";
    const std::string tail = ".bin";
    return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

fs::path sharedTraceFile() { return lv::paths::logsDir() / ".lvlogbuf.sharemem0001"; }
fs::path logFolder() { return lv::paths::logsDir() / "Lumivane"; }

bool isLogMapped() { return dbg_buf.mapping.data() != nullptr; }

int InitLog()
{
    if (isLogMapped()) {
        return kLogOk;
    }
    const fs::path file = sharedTraceFile();
    if (file.empty()) {
        return kLogNoHome;
    }
    if (const int err = openOrCreate("lvlogbuf.semlock0001", &dbg_buf.bufferLock)) {
        ringNote("Failed to create lock for shared memory. errno = %d", err);
        closeSemaphores();
        return kLogNoBufferLock;
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(status)) {
        ringNote("Failed to open shared memory for read. errno = %d", ec ? ec.value() : ENOENT);
        closeSemaphores();
        return kLogBadFile;
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (const int err = openOrCreate("lvlogbuf.Fulllock0001", &dbg_buf.fullLock)) {
        ringNote("Failed to create lock for shared memory. errno = %d", err);
        closeSemaphores();
        return kLogBadFile;
    }
    if (ec || size <= kRingCapacity) {
        ringNote("Shared memory file is invalid");
        closeSemaphores();
        return kLogBadFile;
    }
    lv::plat::SharedFileMapping::Step step{};
    const int err = lv::plat::SharedFileMapping::openExisting(file, &dbg_buf.mapping, &step);
    if (err != 0 || dbg_buf.mapping.size() <= kRingCapacity) {
        dbg_buf.mapping.unmap();
        closeSemaphores();
        if (err != 0 && step == lv::plat::SharedFileMapping::Step::Map) {
            ringNote("Failed to mmap shared memory. errno = %d", err);
            return kLogMapFailed;
        }
        ringNote("Failed to open shared memory for read. errno = %d", err);
        return kLogBadFile;
    }
    return kLogOk;
}

void TerminateLog()
{
    if (isLogMapped()) {
        if (const int err = dbg_buf.mapping.unmap()) {
            ringNote("Failed to unmap shared memory. errno = %d", err);
        }
    }
    closeSemaphores();
}

const std::uint8_t* TraceLogDataPop(const std::uint8_t* prev, std::uint32_t* contiguous)
{
    *contiguous = 0;
    const std::uint8_t* base = dbg_buf.mapping.data();
    if (!base) {
        return nullptr;
    }
    const std::size_t size = dbg_buf.mapping.size();
    std::uint64_t pos = hostU32(base + kOffNewest);
    if (pos == 0) {
        return nullptr;
    }
    if (prev) {
        pos = static_cast<std::uint64_t>(prev - base) + leU16(prev);
        if (pos >= size) {
            pos = kRingStart + (pos - size);
        }
    }
    // the length field itself must lie inside the ring
    if (pos < kRingStart || pos + 2 > size) {
        return nullptr;
    }
    const std::uint16_t length = leU16(base + pos);
    if (length < kRecordHeader) {
        return nullptr;  // 0 ends the ring; anything shorter than a header is not a record
    }
    *contiguous = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, size - pos));
    return base + pos;
}

int LogTrcOutPut(int /*systemLogFlag*/, int fileFlag, std::uint32_t eventLength, const void* event,
                 const char* folder, const std::uint8_t* cause)
{
    if (!isLogMapped()) {
        return kLogBadArgument;
    }
    std::uint8_t* file = dbg_buf.mapping.data();
    const std::size_t size = dbg_buf.mapping.size();
    const std::uint32_t limit = copyLimit();
    const std::uint64_t eventSize = std::uint64_t{eventLength} + 4;
    std::vector<std::uint8_t> image;
    try {
        image.assign(kOffCause + eventSize + kRingPartHeader + limit, 0);
    } catch (const std::bad_alloc&) {
        return kLogNoMemory;
    }
    std::uint8_t* p = image.data();
    std::memcpy(p, "L3M", 3);
#if defined(__i386__) || defined(__x86_64__)
    p[3] = 0;
#else
    p[3] = 0x80;
#endif
    putLe32(p + 4, 1);
    putLe32(p + 8, kDumpHeaderSize);
    putLe32(p + 12, kHeaderBlockSize);
    putLe32(p + 16, static_cast<std::uint32_t>(eventSize));
    std::uint16_t date[8];
    dumpTime(date);
    for (int i = 0; i < 8; ++i) {
        putLe16(p + 32 + 2 * i, date[i]);
    }
    std::memcpy(p + 48, file + kOffSysInfo, 16);
    std::memcpy(p + kDumpHeaderSize, file + kOffBlock, kHeaderBlockSize);
    if (cause) {
        std::memcpy(p + kOffCause, cause, 4);
    }
    if (event && eventLength > 0) {
        std::memcpy(p + kOffCause + 4, event, eventLength);
    }
    std::uint8_t* ringPart = p + kOffCause + eventSize;
    putLe32(ringPart + 4, hostU32(file + kOffStartTick));
    for (int i = 0; i < 8; ++i) {
        putLe16(ringPart + 8 + 2 * i, hostU16(file + kOffStartTime + 2 * i));
    }

    if (!takeBufferLock()) {
        return kLogBusy;
    }
    std::uint8_t* out = ringPart + kRingPartHeader;
    std::uint32_t total = 0;
    std::uint32_t contiguous = 0;
    for (const std::uint8_t* r = TraceLogDataPop(nullptr, &contiguous); r;
         r = TraceLogDataPop(r, &contiguous)) {
        const std::uint16_t length = leU16(r);
        if (std::uint64_t{total} + length > limit) {
            break;
        }
        std::memcpy(out + total, r, contiguous);
        // a record that ran past the end of the file continues at the ring's start
        std::memcpy(out + total + contiguous, file + kRingStart, length - contiguous);
        total += length;
    }
    std::memset(file + kRingStart, 0, size - kRingStart);
    std::memset(file + kOffNewest, 0, 4);
    std::memset(file + kOffNewestEnd, 0, 4);
    (void)dbg_buf.bufferLock.post();
    (void)dbg_buf.fullLock.tryWait();  // the ring is clear: no wrap is pending any more

    putLe32(ringPart, total + static_cast<std::uint32_t>(kRingPartHeader));
    if (fileFlag != 1) {
        return kLogOk;
    }
    const auto length = static_cast<std::uint32_t>(kOffCause + eventSize + kRingPartHeader + total);
    return LogTrcFileOut(image.data(), length, date, folder);
}

int LogTrcFileOut(const std::uint8_t* data, std::uint32_t length, const std::uint16_t* dateTime8,
                  const char* folder)
{
    if (!data || !dateTime8 || !folder) {
        return kLogBadArgument;
    }
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return kLogBadArgument;
    }
    const std::uint16_t* t = dateTime8;
    char name[80];
    std::snprintf(name, sizeof name, "%s_log_%d%.2d%.2d_%.2d%.2d%.2d_%.3d.bin",
                  currentModelPrefix(), t[0], t[1], t[3], t[4], t[5], t[6], t[7]);
    const std::string path = (fs::path(folder) / name).string();
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) {
        return kLogFileFailed;
    }
    const bool written = std::fwrite(data, 1, length, f) == length;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        return kLogFileFailed;
    }
    (void)LogTrcMaintenanceFolder(folder);
    return kLogOk;
}

int LogTrcMaintenanceFolder(const char* folder)
{
    if (!folder) {
        return kLogNoFolder;
    }
    const std::string prefix = currentModelPrefix();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return kLogFolderUnreadable;
    }
    std::size_t matches = 0;
    std::string smallest;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isDumpOfModel(name, prefix)) {
            continue;
        }
        if (matches == 0 || compareNumerically(name, smallest) < 0) {
            smallest = name;
        }
        ++matches;
    }
    if (ec) {
        return kLogFolderUnreadable;
    }
    if (matches > kDumpsKept && !fs::remove(fs::path(folder) / smallest, ec)) {
        return kLogRemoveFailed;
    }
    return kLogOk;
}

RingWrap pollRingWrapped()
{
    if (!isLogMapped()) {
        return RingWrap::Failed;
    }
    switch (dbg_buf.fullLock.tryWait()) {
        case lv::plat::SemaphoreFile::Try::Taken:
            return RingWrap::Wrapped;
        case lv::plat::SemaphoreFile::Try::Busy:
            return RingWrap::NotWrapped;
        case lv::plat::SemaphoreFile::Try::Failed:
            break;
    }
    return RingWrap::Failed;
}

int DeleteMemoryFile()
{
    const fs::path file = sharedTraceFile();
    if (file.empty()) {
        return kLogNoPath;
    }
    std::error_code ec;
    if (fs::remove(file, ec)) {
        return kLogOk;
    }
    if (ec) {
        ringNote("Remove share memory file failed.");
    }
    return kLogRemoveShared;
}

int DeleteCFile(const char* path)
{
    if (!path) {
        return -50;
    }
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        return -43;
    }
    if (!fs::remove(path, ec)) {
        return ec ? ec.value() : -43;
    }
    return 0;
}

}  // namespace lv::logtool
