// The trace ring: the shared trace file, record writers, text trace lines and console lines.
//
// Contents
//   InitLog()/TerminateLog()  create and remove the trace file and its two semaphores
//   WriteTraceLog()           one record into the ring, newest lowest
//   TraceLogDataPop()         the walk over the ring, newest first (caller holds the lock)
//   WriteLog()                one dated text line as record 0x601
//   ConsoleLogPrint()         one line on the console channel
//   GetSysInfo()/Str2Int()    processors, system version and kernel release bytes
//
// Notes
//   (1) A writer never blocks: three tries for the lock, 3 ms apart, then the record is
//       dropped. The record is built straight into the mapping, so a write costs no heap.
//   (2) The mapping is pinned by every user in this process; TerminateLog waits for the
//       pins before unmapping, so a late writer on another thread never touches a gone page.
#include "lvcore/TraceLog.h"

#include "TraceLogRing.h"
#include "TraceLogState.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/ProcessInfo.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SharedMemory.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

std::atomic<std::uint32_t> dwTrcOnOffFlg{kTraceFlagsAllOn};

namespace {

namespace fs = std::filesystem;

std::string formatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line about the trace log itself: the console log keeps it (standard error only when that
// cannot be written either), never the terminal.
void tell(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Warning, line);
}

using namespace lv::core::ring;

constexpr std::uint16_t kTextLineRecord = 0x601;
constexpr unsigned kPrivateMode = 0600;  // the trace belongs to one user

// Process-wide trace state. buf_ptr is published after the mapping and the semaphores are
// in place and cleared before they change; users counts the pins that hold it.
struct DebugBuffer
{
    std::atomic<std::uint8_t*> buf_ptr{nullptr};
    std::atomic<int> users{0};
    lv::plat::SemaphoreFile lock;         // changed only while buf_ptr is null and unpinned
    lv::plat::SemaphoreFile fullLock;     // likewise
    lv::plat::SharedFileMapping mapping;  // likewise
};

DebugBuffer dbg_buf;
std::atomic<std::uint32_t> trcLogProID{0};

fs::path traceFilePath() { return lv::paths::logsDir() / ".lvlogbuf.sharemem0001"; }

// Clears buf_ptr and waits until no other thread of this process uses the mapping.
std::uint8_t* detachMapping()
{
    std::uint8_t* old = dbg_buf.buf_ptr.exchange(nullptr);
    while (dbg_buf.users.load() != 0) {
        std::this_thread::yield();
    }
    return old;
}

// A new lock in the user's private temporary folder, where no other user can make or hold it
// first; the log tool's processes open the same file.
int createSemaphore(const std::string& base, unsigned value, lv::plat::SemaphoreFile* out)
{
    fs::path file;
    if (lv::paths::sharedLockFile(base, &file) != 0) {
        tell(formatLine("No private folder for the lock %s (%s); the trace log stays off.",
                        base.c_str(), lv::paths::privateTempDirName().c_str()));
        return EACCES;
    }
    (void)lv::plat::SemaphoreFile::remove(file);
    return lv::plat::SemaphoreFile::create(file, value, out);
}

void readLogLevel()
{
    lv::plist::Value info;
    if (lv::plist::readFile(lv::paths::mainBundle() / "Contents/Info.plist", &info) != 0) {
        return;
    }
    std::int32_t level = 0;
    const lv::plist::Value* v = info.find("LvLogLevel");
    if (v && v->toInt32(&level)) {
        dwTrcOnOffFlg.store(static_cast<std::uint32_t>(level) << 16);
    }
}

// The steps of InitLog up to the published mapping; 0 or the errno of the failed step.
int createTraceFile()
{
    const fs::path logs = lv::paths::logsDir();
    if (const int err = lv::core::trace::ensurePrivateFolder(logs)) {
        tell(formatLine("Failed to create folder for shared memory. errno = %d", err));
        return err;
    }
    if (const int err = lv::core::trace::ensurePrivateFolder(logs / "Lumivane")) {
        tell(formatLine("Failed to create folder for log files. errno = %d", err));
        return err;
    }
    if (const int err = createSemaphore("lvlogbuf.semlock0001", 1, &dbg_buf.lock)) {
        tell(formatLine("Failed to create lock for shared memory. errno = %d", err));
        return err;
    }
    using Step = lv::plat::SharedFileMapping::Step;
    Step step{};
    if (const int err = lv::plat::SharedFileMapping::createZeroFilled(
            traceFilePath(), kFileSize, kPrivateMode, &dbg_buf.mapping, &step)) {
        if (step == Step::Open) {
            tell(formatLine("Failed to open shared memory for write. errno = %d", err));
        } else if (step == Step::Fill) {
            tell(formatLine("Failed to initalize log file. errno = %d", err));
        } else {
            tell(formatLine("Failed to mmap shared memory. errno = %d", err));
        }
        return err;
    }
    // the full mark starts at 0: the ring has not wrapped yet
    if (const int err = createSemaphore("lvlogbuf.Fulllock0001", 0, &dbg_buf.fullLock)) {
        tell(formatLine("Failed to create lock for shared memory. errno = %d", err));
        dbg_buf.mapping.unmap();
        return err;
    }
    std::uint8_t* file = dbg_buf.mapping.data();
    std::memset(file, 0, kFileSize);
    storeU32(file + kOffRingSize, kRingSize);
    storeU32(file + kOffStartTick, lv::clock().tickCount());
    lv::core::trace::storeLocalTime(file + kOffStartTime);
    GetSysInfo(file + kOffSysInfo);
    storeU32(file + kOffNewest, 0);
    storeU32(file + kOffNewestEnd, 0);
    return 0;
}

// Copies bytes into the ring from a file offset on, continuing at the ring's start after the
// last byte of the file.
class RingCursor
{
public:
    RingCursor(std::uint8_t* file, std::uint64_t offset) : m_file(file), m_offset(offset) {}

    void put(const void* bytes, std::size_t n)
    {
        const auto* src = static_cast<const std::uint8_t*>(bytes);
        while (n > 0) {
            const std::size_t room = std::min<std::uint64_t>(n, kFileSize - m_offset);
            if (src) {
                std::memcpy(m_file + m_offset, src, room);
                src += room;
            } else {
                std::memset(m_file + m_offset, 0, room);
            }
            advance(room);
            n -= room;
        }
    }
    void zeros(std::size_t n) { put(nullptr, n); }

private:
    void advance(std::size_t n)
    {
        m_offset += n;
        if (m_offset >= kFileSize) {
            m_offset = kHeaderSize;
        }
    }

    std::uint8_t* m_file;
    std::uint64_t m_offset;
};

std::uint64_t roundUp8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

std::string formatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

// The integer at the start of a text, as the system's parser reads it: leading blanks, a
// sign, digits; 0 without digits; saturated at the 32-bit limits.
std::int32_t parseLeadingInt(std::string_view piece)
{
    std::size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < piece.size() && (piece[i] == '-' || piece[i] == '+')) {
        negative = piece[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        value = std::min<std::int64_t>(value * 10 + (piece[i] - '0'), std::int64_t{1} << 32);
    }
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

namespace lv::core::trace {

MappingPin::MappingPin()
{
    dbg_buf.users.fetch_add(1);
    m_data = dbg_buf.buf_ptr.load();
    if (m_data == nullptr) {
        // Nothing to hold: let go at once, so that writers which keep finding no trace file
        // never keep TerminateLog waiting.
        dbg_buf.users.fetch_sub(1);
    }
}

MappingPin::~MappingPin()
{
    if (m_data != nullptr) {
        dbg_buf.users.fetch_sub(1);
    }
}

bool lockRing() { return takeTraceLock(dbg_buf.lock); }

void unlockRing() { (void)dbg_buf.lock.post(); }

void clearFullMark() { (void)dbg_buf.fullLock.tryWait(); }

int ensurePrivateFolder(const fs::path& dir)
{
    // the folders above it that are made too (~/.local, ~/.local/state) stay the user's alone
    // whatever the umask
    const std::int32_t rc = lv::plat::createDirectories(dir);
    if (rc == 0) {
        return 0;
    }
    return rc == lv::os::paramErr || errno == 0 ? ENOTDIR : errno;
}

void storeLocalTime(std::uint8_t* p)
{
    const lv::LocalTime t = lv::localNow();
    const int fields[8] = {t.year, t.month,  t.weekday, t.day,
                           t.hour, t.minute, t.second,  t.microsecond % 1000};
    for (int i = 0; i < 8; ++i) {
        storeU16(p + 2 * i, static_cast<std::uint16_t>(fields[i]));
    }
}

void printNoBuffer() { tell("dbg_buf.buf_ptr is null, can't write log."); }

}  // namespace lv::core::trace

using lv::core::trace::MappingPin;
using lv::core::trace::printNoBuffer;

void InitLog()
{
    detachMapping();  // a second start replaces the first trace
    dbg_buf.mapping.unmap();
    if (const int err = createTraceFile()) {
        tell(formatLine("Failed to init LvLog files in InitLog(), the error code is %d.", err));
        return;
    }
    dbg_buf.buf_ptr.store(dbg_buf.mapping.data());
    readLogLevel();
}

int TerminateLog()
{
    if (!detachMapping()) {
        printNoBuffer();
        return kTraceNoFile;
    }
    if (const int err = dbg_buf.mapping.unmap()) {
        tell(formatLine("Failed to unmap shared memory. errno = %d", err));
        return err;
    }
    std::error_code ec;
    fs::remove(traceFilePath(), ec);
    return dbg_buf.lock.post();
}

int WriteTraceLog(std::uint16_t recordId, std::uint32_t dataLength, const void* data,
                  const char* text)
{
    MappingPin pin;
    std::uint8_t* file = pin.data();
    if (!file) {
        printNoBuffer();
        return kTraceNoFile;
    }
    const std::uint64_t dataArea = roundUp8(dataLength);
    const std::uint64_t textLength = text ? std::strlen(text) : 0;
    const std::uint64_t textArea = text ? roundUp8(textLength + 1) : 0;
    const std::uint64_t total = kRecordHeaderSize + dataArea + textArea;
    if (total > kMaxRecordSize) {
        return kTraceTooLong;
    }
    if (!lv::core::trace::lockRing()) {
        return kTraceBusy;
    }
    std::uint32_t pid = trcLogProID.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = lv::plat::currentProcessId();
        trcLogProID.store(pid, std::memory_order_relaxed);
    }

    std::uint8_t head[kRecordHeaderSize] = {};
    storeU16(head + 0, static_cast<std::uint16_t>(total));
    storeU16(head + 2, recordId);
    storeU32(head + 4, lv::clock().tickCount());
    storeU32(head + 8, pid);
    storeU32(head + 12, lv::plat::currentThreadId());
    storeU16(head + 16, static_cast<std::uint16_t>(textArea));

    const std::uint32_t length = static_cast<std::uint32_t>(total);
    std::uint32_t newest = loadU32(file + kOffNewest);
    const std::uint32_t newestEnd = loadU32(file + kOffNewestEnd);
    if (newestEnd != 0 && !isRecordOffset(newest)) {
        newest = kFileSize;  // a header scribbled on by someone else: start over at the end
    }
    std::uint64_t start;
    std::uint32_t lastByte;
    bool wrapped = false;
    if (newestEnd == 0 || newest == kFileSize) {
        start = kFileSize - length;
        lastByte = kFileSize - 1;
    } else if (static_cast<std::int64_t>(newest) - length >= kHeaderSize) {
        start = newest - length;
        lastByte = newest - 1;
    } else {
        // head at the end of the file, tail from the ring's start up to the old newest
        start = newest - length + kRingSize;
        lastByte = newest - 1 < kHeaderSize ? kFileSize - 1 : newest - 1;
        wrapped = true;
    }

    RingCursor cursor(file, start);
    cursor.put(head, sizeof head);
    if (data) {
        cursor.put(data, dataLength);
    } else {
        cursor.zeros(dataLength);
    }
    cursor.zeros(dataArea - dataLength);
    if (text) {
        cursor.put(text, textLength);
        cursor.zeros(textArea - textLength);
    }
    storeU32(file + kOffNewest, static_cast<std::uint32_t>(start));
    storeU32(file + kOffNewestEnd, lastByte);
    if (wrapped) {
        (void)dbg_buf.fullLock.tryWait();
        (void)dbg_buf.fullLock.post();
    }
    lv::core::trace::unlockRing();
    return kTraceStored;
}

void* TraceLogDataPop(const void* prev, std::uint16_t* contiguous)
{
    std::uint8_t* file = dbg_buf.buf_ptr.load();
    if (!file) {
        printNoBuffer();
        return nullptr;
    }
    const std::span<const std::uint8_t> bytes(file, kFileSize);
    if (loadU32(file + kOffNewestEnd) == 0) {
        return nullptr;
    }
    std::uint64_t offset = loadU32(file + kOffNewest);
    if (prev) {
        const auto at = reinterpret_cast<std::uintptr_t>(prev);
        const auto base = reinterpret_cast<std::uintptr_t>(file);
        if (at < base || at - base >= kFileSize) {
            return nullptr;
        }
        const std::uint32_t prevLength = recordLengthAt(bytes, at - base);
        if (prevLength == 0) {
            return nullptr;
        }
        offset = nextRecordOffset(at - base, prevLength);
    }
    const std::uint32_t length = recordLengthAt(bytes, offset);
    if (length == 0) {
        return nullptr;
    }
    if (contiguous) {
        *contiguous =
            static_cast<std::uint16_t>(std::min<std::uint64_t>(length, kFileSize - offset));
    }
    return file + offset;
}

void WriteLog(std::uint16_t level, const char* function, std::int16_t kind, std::int32_t code,
              const char* text)
{
    if (!dbg_buf.buf_ptr.load()) {
        printNoBuffer();
        return;
    }
    const lv::LocalTime t = lv::localNow();
    char hex[16];
    std::snprintf(hex, sizeof hex, "%.8lx",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(code)));
    std::string message;  // only the errno and localized kinds need one
    const char* detail = hex;
    if (kind == 1) {
        message = lv::plat::errnoMessage(code);
        detail = message.c_str();
    } else if (kind == 3) {
        if (auto localized = lv::plat::localizedString(hex)) {
            message = std::move(*localized);
            detail = message.c_str();
        }
    }
    char line[1024];
    const int n = std::snprintf(
        line, sizeof line, "%d-%.2d-%.2d %.2d:%.2d:%.2d %d %d %ld \"%s\" \"%s\" \"%s\"\n", t.year,
        t.month, t.day, t.hour, t.minute, t.second, level, kind, static_cast<long>(code),
        function ? function : "", detail, text ? text : "");
    const std::size_t length =
        n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1);
    WriteTraceLog(kTextLineRecord, static_cast<std::uint32_t>(length), line, nullptr);
}

void ConsoleLogPrint(std::uint16_t line, const char* file, const char* function, std::int32_t code,
                     const char* text)
{
    const lv::LocalTime t = lv::localNow();
    const char* path = file ? file : "";
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    lv::plat::console().write(
        lv::plat::SysLogPriority::Error,
        formatLine("[Lumivane Manager]  %d/%d/%d  %d:%d:%d  %s  %s  L%d  0x%08x  %s\n", t.year,
                   t.month, t.day, t.hour, t.minute, t.second, name, function ? function : "", line,
                   static_cast<unsigned>(code), text ? text : ""));
}

int GetSysInfo(std::uint8_t* info12)
{
    const std::uint32_t processors = lv::plat::processorCount();
    std::string release;
    if (const int err = lv::plat::kernelRelease(&release)) {
        return err;
    }
    std::uint8_t kernel[4] = {};
    if (const int rc = Str2Int(release.c_str(), kernel)) {
        return rc;
    }
    // BCD 0x1068 is 10.6.8; the major byte 0x10 reads as 10
    const std::uint32_t bcd = lv::core::emulatedSystemVersion();
    std::uint8_t version[4] = {static_cast<std::uint8_t>((bcd >> 8) & 0xFF),
                               static_cast<std::uint8_t>((bcd >> 4) & 0xF),
                               static_cast<std::uint8_t>(bcd & 0xF), 0};
    if (version[0] > 10) {
        version[0] = static_cast<std::uint8_t>(version[0] - 6);
    }
    if (!info12) {
        return 0;
    }
    storeU32(info12, processors);
    std::memcpy(info12 + 4, version, 4);
    std::memcpy(info12 + 8, kernel, 4);
    return 0;
}

int Str2Int(const char* dotted, std::uint8_t* out4)
{
    if (!dotted || !out4) {
        return 1;
    }
    std::uint8_t bytes[4] = {};
    std::string_view rest(dotted);
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = rest.find('.');
        bytes[i] = static_cast<std::uint8_t>(parseLeadingInt(rest.substr(0, dot)) & 0xFF);
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    std::memcpy(out4, bytes, 4);
    return 0;
}
