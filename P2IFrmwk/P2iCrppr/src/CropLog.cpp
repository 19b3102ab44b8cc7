// The crop engine's log: settings, the text blocks of P2iCrppr.log and LogWrite records.
//
// Notes
//   (1) Documents are numbered 1 .. LogMax across pages; number 1 empties the log, so it
//       holds the documents of the current cycle.
//   (2) Times are microseconds of the injected clock, counted from the set-up (low 32 bits).
//   (3) Every writer ignores file-system errors except through its result; none of them
//       changes what the engine returns.
#include "lvcrop/CropLog.h"

#include "CropLogInternal.h"

#include "lvcrop/CropHost.h"
#include "lvplat/Clock.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

// Loads the engine's settings from the host and writes its log, with process-wide variables as the
// shared state. LogModeInit comes first: it sets the folder, the time origin and the log level
// that the writers and their callers test. The input and result writers then run in pairs around
// each engine call, the input side storing a start time that the result side subtracts. Writers
// open the file, add their block and close it again, so no handle is kept between calls.
std::int32_t g_iLogMode = 0;
std::int32_t g_iLogMax = 0;
std::int32_t g_iLogCount = 0;
std::int32_t g_DoGetDoc2 = 1;
std::int32_t g_DoModLine = 1;
std::int32_t g_DoYokosuji = 1;
std::string g_szLogPath;

// Holds the clock reading taken by LogModeInit, in microseconds, not a frequency; sinceSetUp
// subtracts it.
std::uint32_t freq = 0;
// One start time serves both detection and cropping, so an input call must be followed by its own
// result call before the next input call.
std::int32_t nBeforeTime = 0;
std::int32_t nAfterTime = 0;
// Start of the step being timed by LogWrite. There is one slot, so a second start record replaces
// the first.
std::int32_t nTimeFuncSt = 0;

namespace {

constexpr const char* kSection = "COMMON";
constexpr const char* kLogName = "P2iCrppr.log";
// Room for the longest folder setting plus the end the length check looks for.
constexpr unsigned long kPathBufferBytes = 256;

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::uint32_t microsNow()
{
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(lv::clock().monotonicNow());
    return static_cast<std::uint32_t>(us.count());
}

// The unsigned subtraction stays right when the 32-bit counter wraps: a set-up at 4294967290 and a
// reading of 4 give 10.
std::int32_t sinceSetUp() { return static_cast<std::int32_t>(microsNow() - freq); }

// A LogMax of 0 or above 100 turns the text blocks off, while image dumps and LogWrite records do
// not depend on it.
bool textBlocksOn() { return g_iLogMode > 0 && g_iLogMax != 0 && g_iLogMax < 101; }

File openLog(const char* mode) { return File(std::fopen((g_szLogPath + kLogName).c_str(), mode)); }

// "(Out)Crop Point0       : (    1,   -20)": the label padded to the colon's column.
void writePoints(std::FILE* f, const char* label, const tagPOINT* points)
{
    for (int i = 0; i < 4; ++i) {
        const tagPOINT p = points != nullptr ? points[i] : tagPOINT{};
        char name[32];
        std::snprintf(name, sizeof name, "%s%d", label, i);
        std::fprintf(f, "%-23s: (% 5d, % 5d)\n", name, p.x, p.y);
    }
}

}  // namespace

namespace lv::crop::detail {

void logMemoryError(const char* unit, int line)
{
    if (g_iLogMode >= 3) {
        (void)LogWrite(kLogError, unit, line, "MemoryAllocate");
    }
}

std::uint8_t* allocPixels(std::size_t size) { return new (std::nothrow) std::uint8_t[size](); }

}  // namespace lv::crop::detail

int CrpprGetPrivateProfileInt(const char* section, const char* key, int def,
                              const char* /*fileName*/)
{
    lv::crop::CropHost* host = lv::crop::cropHost();
    return host != nullptr ? host->profileInt(lv::crop::ProfileFile::ImageTest, section, key, def)
                           : def;
}

// Without a host the default is copied, cut to size - 1 characters and ended by the cleared
// buffer: "/IPLog/" with size 4 gives "/IP". The result is -1 even then, so callers go by the
// buffer.
int CrpprGetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                                 unsigned long size, const char* /*fileName*/)
{
    if (lv::crop::CropHost* host = lv::crop::cropHost()) {
        return host->profileString(lv::crop::ProfileFile::ImageTest, section, key, def, out, size);
    }
    if (out != nullptr && size > 0) {
        std::memset(out, 0, size);
        if (def != nullptr) {
            std::memcpy(out, def, std::min<std::size_t>(std::strlen(def), size - 1));
        }
    }
    return -1;
}

// Takes absolute paths only and makes just the last level, so the parent must exist. Success is
// judged by whether the folder is there afterwards, so one that already existed also returns 0.
int CreateDirectory(const char* path)
{
    if (path == nullptr || path[0] != '/') {
        return -1;
    }
    std::error_code ec;
    std::filesystem::create_directory(path, ec);
    return std::filesystem::is_directory(path, ec) ? 0 : -1;
}

// Returns 1 when the settings are usable, also with logging off, and 0 for a folder name that is
// too long or a folder that cannot be made. A setting of "/data" gives the path "/data/IPLog/".
int LogModeInit()
{
    // the document number is kept: the log cycles over LogMax documents across pages
    g_iLogMode = 0;
    g_iLogMax = 0;
    const int mode = CrpprGetPrivateProfileInt(kSection, "LogMode", 0, nullptr);
    g_iLogMax = CrpprGetPrivateProfileInt(kSection, "LogMax", 1, nullptr);
    g_DoGetDoc2 = CrpprGetPrivateProfileInt(kSection, "DoGetDoc2", 1, nullptr);
    g_DoModLine = CrpprGetPrivateProfileInt(kSection, "DoModLine", 1, nullptr);
    lv::crop::CropHost* host = lv::crop::cropHost();
    g_DoYokosuji = host != nullptr
                       ? host->profileInt(lv::crop::ProfileFile::Dudoru, "COMMON", "DoYokosuji", 1)
                       : 1;
    char folder[kPathBufferBytes];
    (void)CrpprGetPrivateProfileString(kSection, "OutFilePath", "/IPLog/", folder, sizeof folder,
                                       nullptr);
    const std::size_t length = strnlen(folder, kMaxLogPathBytes);
    if (length == kMaxLogPathBytes) {
        return 0;
    }
    g_szLogPath.assign(folder, length);
    if (!g_szLogPath.empty() && g_szLogPath.back() != '/') {
        g_szLogPath += '/';
    }
    g_szLogPath += "IPLog/";
    if (mode == 0) {
        return 1;
    }
    if (CreateDirectory(g_szLogPath.c_str()) != 0) {
        return 0;
    }
    // Raised last, so that each early return above leaves logging off.
    g_iLogMode = mode;
    freq = microsNow();
    return 1;
}

// Does not test the log level; callers do that. An end tag prints the time since the last start
// tag, other tags print 0.
int LogWrite(const char* tag, const char* unit, int line, const char* message)
{
    // Read before the file is opened, so an end record leaves out the cost of writing itself.
    const std::int32_t now = sinceSetUp();
    const bool timeEnd = tag != nullptr && std::strcmp(tag, kLogTimeEnd) == 0;
    File f = openLog("a");
    if (!f) {
        return 0;
    }
    std::fprintf(f.get(), "%-13s%s\t%6d%10d\t%s\n", tag != nullptr ? tag : "",
                 unit != nullptr ? unit : "", line, timeEnd ? now - nTimeFuncSt : 0,
                 message != nullptr ? message : "");
    if (tag != nullptr && std::strcmp(tag, kLogTimeStart) == 0) {
        nTimeFuncSt = now;
    }
    return 1;
}

int GetDocPos_LogInput(const _P2IIMG* page, const _P2IGDPINFO* info, const _P2IIMG* /*reserved*/,
                       const _P2IDOCPOS* /*pos*/)
{
    if (textBlocksOn()) {
        // With LogMax 3 the numbers run 1, 2, 3, 1, and the return to 1 reopens the file with "w",
        // which empties it.
        g_iLogCount = g_iLogCount < g_iLogMax ? g_iLogCount + 1 : 1;
        File f = openLog(g_iLogCount == 1 ? "w" : "a");
        if (!f) {
            return 0;
        }
        const _P2IGDPINFO in = info != nullptr ? *info : _P2IGDPINFO{};
        std::fprintf(f.get(), "========================== FILE No.%d ==========================\n",
                     g_iLogCount);
        std::fprintf(f.get(), "[P2iGetDocPos]\n");
        std::fprintf(f.get(), "(In)Sensor Position(X) : %lf\n", in.sensorPosX);
        std::fprintf(f.get(), "(In)Sensor Position(Y) : %lf\n", in.sensorPosY);
        std::fprintf(f.get(), "(In)Gamma Info         : %d\n", in.gammaInfo);
        std::fprintf(f.get(), "(In)e-Scan Mode        : %d\n", in.eScanMode);
        std::fprintf(f.get(), "(In)Scanner Model      : %d\n", in.scannerModel);
        std::fprintf(f.get(), "(In)Scan Side          : %d\n", in.scanSide);
        std::fprintf(f.get(), "\n");
    }
    if (g_iLogMode >= 2) {
        char name[32];
        std::snprintf(name, sizeof name, "P2iCrpprPos%03d.raw", g_iLogCount);
        (void)LogImage(page, name);
    }
    // Taken after the text and the page image are written, so that their cost is not counted as
    // detection time.
    nBeforeTime = sinceSetUp();
    return 1;
}

int GetDocPos_LogResult(std::int32_t result, const _P2IDOCPOS* pos)
{
    nAfterTime = sinceSetUp();
    if (!textBlocksOn()) {
        return 1;
    }
    File f = openLog("a");
    if (!f) {
        return 0;
    }
    std::fprintf(f.get(), "\n");
    std::fprintf(f.get(), "(Out)Return Code       : %d\n", result);
    std::fprintf(f.get(), "(Out)Crop Skew         : %lf\n", pos != nullptr ? pos->skew : 0.0);
    writePoints(f.get(), "(Out)Crop Point", pos != nullptr ? pos->point : nullptr);
    std::fprintf(f.get(), "(Out)Process Time      : %d\n", nAfterTime - nBeforeTime);
    std::fprintf(f.get(), "\n");
    return 1;
}

int CropImg_LogInput(const _P2IIMG* page, const _P2ICRPINFO* crop, const _P2IIMG* /*out*/)
{
    nBeforeTime = sinceSetUp();
    if (textBlocksOn()) {
        File f = openLog("a");
        if (!f) {
            return 0;
        }
        std::fprintf(f.get(), "[P2iCropping]\n");
        std::fprintf(f.get(), "(In)Crop Mode          : %d\n", crop != nullptr ? crop->mode : 0);
        std::fprintf(f.get(), "(In)Crop Skew          : %lf\n", crop != nullptr ? crop->skew : 0.0);
        writePoints(f.get(), "(In)Crop Point", crop != nullptr ? crop->point : nullptr);
        std::fprintf(f.get(), "\n");
    }
    if (g_iLogMode >= 4) {
        (void)LogImage(page, "03_P2iCrpprCut.raw");
    }
    return 1;
}

int CropImg_LogResult(std::int32_t result, const _P2IIMG* out)
{
    nAfterTime = sinceSetUp();
    if (textBlocksOn()) {
        File f = openLog("a");
        if (!f) {
            return 0;
        }
        std::fprintf(f.get(), "\n");
        std::fprintf(f.get(), "(Out)Return Code       : %d\n", result);
        std::fprintf(f.get(), "(Out)Process Time      : %d\n", nAfterTime - nBeforeTime);
        std::fprintf(f.get(), "\n");
    }
    // The image is dumped only after success, since a failed crop need not have left one in out.
    if (g_iLogMode >= 4 && result == 0) {
        (void)LogImage(out, "03_P2iCrpprResult.raw");
    }
    return 1;
}

int CropFree_LogInput()
{
    if (!textBlocksOn()) {
        return 1;
    }
    File f = openLog("a");
    if (!f) {
        return 0;
    }
    std::fprintf(f.get(), "[P2iFreeCroppedImg]\n");
    std::fprintf(f.get(), "\n");
    return 1;
}

int fopen_s(std::FILE** file, const char* path, const char* mode)
{
    if (file == nullptr) {
        return -1;
    }
    *file = (path != nullptr && mode != nullptr) ? std::fopen(path, mode) : nullptr;
    return *file != nullptr ? 0 : -1;
}

// Text beyond 1023 characters is cut. The finished text goes out through fputs, so a percent sign
// in it is not read as a format again.
void TRACE(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fputs(buffer, stdout);
}
