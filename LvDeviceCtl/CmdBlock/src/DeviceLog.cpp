// The device command log: item texts, byte dumps, rotation of a log grown too large.
//
// Notes
//   (1) Rotated logs carry the local date and time in their names; a second rotation in
//       the same second gets "_1", "_2"... so one never replaces another, and only the
//       newest kDeviceLogKeptRotations are kept.
//   (2) The rotation runs under one process-wide mutex; writing an item takes no lock.
#include "lvcmdblock/DeviceLog.h"

#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

std::atomic<std::uint32_t> LOG_MODE{0};

namespace lv::cmdblock {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogName = "DeviceLog.log";
constexpr const char* kRotatedPrefix = "DeviceLog_";
constexpr const char* kContinuation = "\n                  :  ";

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

// Date-time digits and the same-second sequence of a rotated log's name; false for any
// other file.
bool parseRotatedName(const std::string& name, std::string* stamp, unsigned* sequence)
{
    const std::size_t prefix = std::strlen(kRotatedPrefix);
    if (name.size() < prefix + 14 + 4 || name.compare(0, prefix, kRotatedPrefix) != 0 ||
        name.compare(name.size() - 4, 4, ".log") != 0) {
        return false;
    }
    const std::string middle = name.substr(prefix, name.size() - prefix - 4);
    const std::string digits = middle.substr(0, 14);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    unsigned seq = 0;
    if (middle.size() > 14) {
        const std::string rest = middle.substr(14);
        if (rest.size() < 2 || rest[0] != '_' || rest.size() > 6 ||
            !std::all_of(rest.begin() + 1, rest.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        seq = static_cast<unsigned>(std::stoul(rest.substr(1)));
    }
    *stamp = digits;
    *sequence = seq;
    return true;
}

void pruneRotated(const fs::path& folder)
{
    struct Rotated
    {
        std::string stamp;
        unsigned sequence;
        fs::path path;
    };
    std::vector<Rotated> found;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        Rotated r;
        if (parseRotatedName(e.path().filename().string(), &r.stamp, &r.sequence)) {
            r.path = e.path();
            found.push_back(std::move(r));
        }
    }
    if (found.size() <= kDeviceLogKeptRotations) {
        return;
    }
    std::sort(found.begin(), found.end(), [](const Rotated& a, const Rotated& b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.sequence < b.sequence;
    });
    for (std::size_t i = 0; i + kDeviceLogKeptRotations < found.size(); ++i) {
        fs::remove(found[i].path, ec);
    }
}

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
        if (!fs::exists(target, ec) && !ec) {
            break;
        }
        target.clear();
    }
    if (target.empty()) {
        return;
    }
    fs::rename(log, target, ec);  // a failed rename is ignored: the log keeps growing
    if (!ec) {
        pruneRotated(folder);
    }
}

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

long long milliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(lv::clock().monotonicNow())
        .count();
}

}  // namespace

fs::path deviceLogFolder() { return lv::paths::logsDir(); }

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

const char* LvDevCtlCommandLog::GetLogFormatString(unsigned long kind)
{
    return kind < std::size(lv::cmdblock::kFormats) ? lv::cmdblock::kFormats[kind] : nullptr;
}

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
    if (!ec && size > lv::cmdblock::kDeviceLogMaxSize) {
        lv::cmdblock::rotate(folder, log);
    }
}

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
