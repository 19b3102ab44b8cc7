// The device command log: item texts, byte dumps, rotation of a log grown too large.
//
// Notes
//   (1) Rotated logs carry the local date and time in their names; a second rotation in
//       the same second gets "_1", "_2"... so one never replaces another. Rotated logs are
//       never deleted: the log is written only in the service log mode.
//   (2) The rotation runs under one process-wide mutex; writing an item takes no lock.
#include "lvcmdblock/DeviceLog.h"

#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

// Atomic because commands on different threads read it while LoadLogMode may store it. It is 0
// until then, so earlier commands are not logged.
std::atomic<std::uint32_t> LOG_MODE{0};

namespace lv::cmdblock {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogName = "DeviceLog.log";
constexpr const char* kRotatedPrefix = "DeviceLog_";
// Starts a new dump line under the column where the data formats place their first byte.
constexpr const char* kContinuation = "\n                  :  ";

// Indexed directly by the log kind, so the order must follow the kLog constants. Each conversion
// must also fit the argument WriteToDeviceLog passes: a string for names, long long for times, int
// for numbers. The CDB and data entries have no conversion and are written with fputs.
constexpr const char* kFormats[] = {
    "[Command] :  %s\n",
    "        CDB       :  ",
    "        Status    :  %d\n",
    "        Data [Receive]\n                  :  ",
    "        Data [Send]\n                  :  ",
    "        TickTime1 :  %lldms\n",
    "        TickTime2 :  %lldms\n",
    "        Err       :  %d\n",
    "%s\n",
};

std::mutex g_rotationMutex;

// Moves a full log aside under a time-stamped name. The size is measured again under the lock,
// because the caller's test was made without it and a second thread would otherwise rotate the
// fresh, small log.
void rotate(const fs::path& folder, const fs::path& log)
{
    std::lock_guard lock(g_rotationMutex);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(log, ec);
    if (ec || size <= kDeviceLogMaxSize) {
        return;  // another thread rotated it meanwhile
    }
    const LocalTime t = localNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%d%.2d%.2d%.2d%.2d%.2d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    fs::path target;
    for (unsigned seq = 0; seq < 100000; ++seq) {
        const std::string name = std::string(kRotatedPrefix) + stamp +
                                 (seq == 0 ? "" : "_" + std::to_string(seq)) + ".log";
        target = folder / name;
        // An error from the existence test counts like a taken name, so a name is used just when
        // it is known to be free. If no attempt succeeds, target ends empty and the log stays in
        // place.
        if (!fs::exists(target, ec) && !ec) {
            break;
        }
        target.clear();
    }
    if (target.empty()) {
        return;
    }
    fs::rename(log, target, ec);  // a failed rename is ignored: the log keeps growing
}

// Writes 16 bytes to a line: 20 bytes give a line of 16 and a continuation of 4. A count of 0
// leaves just the line end. item.data must hold number bytes.
void dumpBytes(std::FILE* f, const LOG_VALUE& item)
{
    const auto* bytes = static_cast<const std::uint8_t*>(item.data);
    for (std::uint32_t i = 0; i < item.number; ++i) {
        if (i != 0 && i % 16 == 0) {
            std::fputs(kContinuation, f);
        }
        std::fprintf(f, "%.2X ", bytes[i]);
    }
    std::fputc('\n', f);
}

// Monotonic time, not time of day: the difference between two logged values is the useful figure.
long long milliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(lv::clock().monotonicNow())
        .count();
}

}  // namespace

fs::path deviceLogFolder() { return lv::paths::logsDir(); }

// A missing file, a missing key or a value that is no integer gives 0, so logging stays off unless
// it is set explicitly.
void LoadLogMode()
{
    lv::plist::Value info;
    std::int32_t mode = 0;
    if (lv::plist::readFile(lv::paths::mainBundle() / "Contents/Info.plist", &info) == 0) {
        const lv::plist::Value* v = info.find("LogMode");
        if (v == nullptr || !v->toInt32(&mode)) {
            mode = 0;
        }
    }
    LOG_MODE = static_cast<std::uint32_t>(mode);
}

}  // namespace lv::cmdblock

// Returns null for a kind beyond the table, on which WriteToDeviceLog drops the item.
const char* LvDevCtlCommandLog::GetLogFormatString(unsigned long kind)
{
    return kind < std::size(lv::cmdblock::kFormats) ? lv::cmdblock::kFormats[kind] : nullptr;
}

// Hands out a malloc'ed path that the caller releases with free, or null on failure. It also
// rotates an oversized log; the returned path stays valid because the next open creates a new file
// there.
void LvDevCtlCommandLog::GetLogFilePath(char** out)
{
    namespace fs = std::filesystem;
    if (out == nullptr) {
        return;
    }
    *out = nullptr;
    const fs::path folder = lv::cmdblock::deviceLogFolder();
    if (lv::plat::createDirectories(folder) != 0) {
        return;
    }
    const fs::path log = folder / lv::cmdblock::kLogName;
    const std::string text = log.string();
    *out = static_cast<char*>(std::malloc(text.size() + 1));
    if (*out == nullptr) {
        return;
    }
    std::memcpy(*out, text.c_str(), text.size() + 1);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(log, ec);
    // A cheap test without the lock, made for every item; the lock is taken just when a rotation
    // seems due.
    if (!ec && size > lv::cmdblock::kDeviceLogMaxSize) {
        lv::cmdblock::rotate(folder, log);
    }
}

// Opens, appends and closes the file for each item, so earlier items are already on disk if the
// process ends abruptly. Failures are dropped silently, so that logging cannot disturb the
// command.
void LvDevCtlCommandLog::WriteToDeviceLog(LOG_VALUE item, unsigned long kind)
{
    const char* format = GetLogFormatString(kind);
    if (format == nullptr) {
        return;
    }
    char* path = nullptr;
    GetLogFilePath(&path);
    if (path == nullptr) {
        return;
    }
    std::FILE* f = std::fopen(path, "a");
    std::free(path);
    if (f == nullptr) {
        return;
    }
    switch (kind) {
        case kLogCommandName:
        case kLogPlainLine:
            if (item.name != nullptr) {
                std::fprintf(f, format, item.name);
            }
            break;
        case kLogCdb:
        case kLogDataReceived:
        case kLogDataSent:
            if (item.data != nullptr) {
                std::fputs(format, f);
                lv::cmdblock::dumpBytes(f, item);
            }
            break;
        case kLogStartTime:
        case kLogEndTime:
            std::fprintf(f, format, lv::cmdblock::milliseconds());
            break;
        default:  // status and error numbers
            std::fprintf(f, format, static_cast<int>(item.number));
            break;
    }
    std::fclose(f);
}
