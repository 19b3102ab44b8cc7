// The uniting log, its record dumps and the image-test input log.
#include "lvp2i/UniteLog.h"

#include "lvcore/LVIMG.h"
#include "lvp2i/UniteSettings.h"
#include "lvplat/Clock.h"
#include "lvplat/Paths.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace lv::p2i {

// Level of the uniting log: below 1 nothing is written, from 1 on text, times and records, from 2
// on the pictures as well. It stays 0 until readUniteLogMode() has run.
int g_uniteLogMode = 0;
// Level of the separate input log, read by LogModeInit(): from 1 on the image sizes are noted,
// from 2 on the image is saved too.
int g_iLogMode = 0;
// Highest number in the input log's cycle. Zero or a value above 999 switches that log off.
int g_iLogMax = 0;
int g_iLogCount = 0;
// Folder of the input log, kept with its closing slash so that file names can be appended
// directly.
char g_szLogPath[kLogPathBytes] = {};

namespace {

namespace fs = std::filesystem;

struct FileCloser
{
    // A unique_ptr does not call its deleter for null, so a failed fopen never reaches fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openLog(const fs::path& path, const char* mode)
{
    std::error_code ec;
    // The error is dropped on purpose: if the folder is really missing, fopen fails and the caller
    // gets an empty File.
    fs::create_directories(path.parent_path(), ec);
    return File(std::fopen(path.c_str(), mode));
}

// Opened afresh for each entry and closed right after it, so earlier entries are already written
// out if the process dies later.
File uniteLog() { return openLog(uniteLogFolder() / "p2iunite.log", "a+"); }

std::uint32_t microseconds()
{
    // The cut to 32 bits makes the count wrap after 4294967296 microseconds, about 71.6 minutes.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(lv::clock().monotonicNow()).count());
}

}  // namespace

int readUniteLogMode()
{
    g_uniteLogMode = getPrivateProfileInt_UNITE("COMMON", "LOG_MODE", 0);
    return g_uniteLogMode;
}

std::filesystem::path uniteLogFolder() { return lv::paths::logsDir(); }

void DebugText(const char* text)
{
    if (g_uniteLogMode < 1 || text == nullptr) {
        return;
    }
    // If the log cannot be opened the line is lost silently; logging must not change the outcome
    // of the uniting.
    if (File f = uniteLog()) {
        std::fprintf(f.get(), "%s\n", text);
    }
}

void DebugTime(const char* text)
{
    if (g_uniteLogMode < 1 || text == nullptr) {
        return;
    }
    if (File f = uniteLog()) {
        // Prints the running counter, not a time of day. A duration is the difference between a
        // START line and its FINISH line.
        std::fprintf(f.get(), "%s  %ld\n", text, static_cast<long>(microseconds()));
    }
}

void DebugImage(const _P2IIMG& image, const char* name)
{
    if (g_uniteLogMode >= 2) {
        std::error_code ec;
        fs::create_directories(uniteLogFolder(), ec);
        (void)BmpWrite(&image, (uniteLogFolder() / name).c_str());
    }
}

void DebugImage(const CABitmap& image, const char* name)
{
    if (g_uniteLogMode >= 2) {
        std::error_code ec;
        fs::create_directories(uniteLogFolder(), ec);
        (void)image.write_file((uniteLogFolder() / name).c_str(), 0);
    }
}

// Unsigned subtraction stays right across one wrap: a start of 4294967290 and a present count of
// 10 give 16. Spans of 71.6 minutes or more come out too short.
std::uint32_t GetTimeCounter(std::uint32_t start) { return microseconds() - start; }

std::int32_t BmpWrite(const _P2IIMG* image, const char* path)
{
    if (image == nullptr || path == nullptr || image->data == nullptr) {
        return -50;
    }
    LVIMG page;  // a view: the image keeps its pixels
    page.data = image->data;
    page.depth = image->depth;
    page.width = image->width;
    page.height = image->height;
    page.rowBytes = image->rowBytes;
    page.size = image->size;
    return WriteLVIMGToBMP(&page, path);
}

// Keeps the log open for the whole record instead of going through DebugText, so the block is
// written with a single opening of the file.
void DebugImageInf(const p2iunite_ImageControlInf& r)
{
    if (g_uniteLogMode < 1) {
        return;
    }
    File f = uniteLog();
    if (!f) {
        return;
    }
    std::FILE* out = f.get();
    std::fprintf(out, "-----------OUTPUT STRAT controlInf---------------\n");
    std::fprintf(out, "basePoint.x       : %d\n", r.basePoint.x);
    std::fprintf(out, "basePoint.y       : %d\n", r.basePoint.y);
    std::fprintf(out, "basePointPos      : %d\n", r.basePointPos);
    std::fprintf(out, "carrierSheetSkew  : %f\n", r.carrierSheetSkew);
    for (int i = 0; i < kFormalPaperCount; ++i) {
        std::fprintf(out, "contentPutinPaper[%d]   : %d\n", i,
                     r.contentPutinPaper != nullptr ? r.contentPutinPaper[i] : 0);
    }
    std::fprintf(out, "controlInf.contentSkew      : %f\n", r.contentSkew);
    for (int i = 0; i < kFormalPaperCount; ++i) {
        // A record whose init failed may lack its arrays. Missing corners print as zeros, like the
        // missing content flags above.
        const CornerCoors c = r.cornerCoors != nullptr ? r.cornerCoors[i] : CornerCoors{};
        std::fprintf(out, "info of PaperNo.%d\n", i);
        std::fprintf(out, "cornerCoors[%d].upperLeft.x  : %d\n", i, c.upperLeft.x);
        std::fprintf(out, "cornerCoors[%d].upperLeft.y  : %d\n", i, c.upperLeft.y);
        std::fprintf(out, "cornerCoors[%d].upperRight.x : %d\n", i, c.upperRight.x);
        std::fprintf(out, "cornerCoors[%d].upperRight.y : %d\n", i, c.upperRight.y);
        // both lower-left values print under the x label, as the log readers know it
        std::fprintf(out, "cornerCoors[%d].lowerLeft.x  : %d\n", i, c.lowerLeft.x);
        std::fprintf(out, "cornerCoors[%d].lowerLeft.x  : %d\n", i, c.lowerLeft.y);
        std::fprintf(out, "cornerCoors[%d].lowerRight.x  : %d\n", i, c.lowerRight.x);
        std::fprintf(out, "cornerCoors[%d].lowerRight.y  : %d\n", i, c.lowerRight.y);
    }
    std::fprintf(out, "kindOfProc         : %d\n", r.kindOfProc);
    std::fprintf(out, "paperHeightMaxCoor : %d\n", r.paperHeightMaxCoor);
    std::fprintf(out, r.foundShadow != 0 ? "foundShadow : TRUE\n" : "foundShadow : FALSE\n");
    std::fprintf(out, "shadowUpperCoorY : %d\n", r.shadowUpperCoorY);
    std::fprintf(out, r.hasContent != 0 ? "hasContent : TRUE\n" : "hasContent : FALSE\n");
    std::fprintf(out, "pastePosition : %d\n", r.pastePosition);
    std::fprintf(out, "-----------OUTPUT FINISH controlInf---------------\n");
}

namespace {

void writeBitmapInf(std::FILE* out, const CABitmap& b)
{
    std::fprintf(out, "-----------OUTPUT START CABitmap INF---------------\n");
    std::fprintf(out, "imageWidth  : %d\n", b.m_width);
    std::fprintf(out, "imageHeight : %d\n", b.m_height);
    std::fprintf(out, "imageBpl    : %d\n", b.m_bpl);
    std::fprintf(out, "imageDepth  : %d\n", b.m_depth);
    std::fprintf(out, "imageXRes   : %d\n", b.m_xres);
    std::fprintf(out, "imageYRes   : %d\n", b.m_yres);
    std::fprintf(out, "-----------OUTPUT FINISH CABitmap INF---------------\n");
}

void writeP2IIMGInf(std::FILE* out, const _P2IIMG& image)
{
    std::fprintf(out, "-----------OUTPUT START P2IIMG INF---------------\n");
    std::fprintf(out, "imageWidth  : %d\n", image.width);
    std::fprintf(out, "imageHeight : %d\n", image.height);
    std::fprintf(out, "imageBPL    : %d\n", image.rowBytes);
    std::fprintf(out, "imageDEPTH  : %d\n", image.depth);
    std::fprintf(out, "imageXReso  : %d\n", image.xRes);
    std::fprintf(out, "imageYReso  : %d\n", image.yRes);
    std::fprintf(out, "imageNSX    : %d\n", image.startX);
    std::fprintf(out, "imageNSY    : %d\n", image.startY);
    std::fprintf(out, "imageNEX    : %d\n", image.endX);
    std::fprintf(out, "imageNEY    : %d\n", image.endY);
    std::fprintf(out, "-----------OUTPUT FINISH P2IIMG INF---------------\n");
}

// Runs write(file) on the named file opened for appending; nothing when it cannot be opened.
template <typename Write>
void appendTo(const char* path, Write write)
{
    if (path == nullptr) {
        return;
    }
    // Missing parent folders are created on the way. The file is closed at the end of this block,
    // after write() has returned.
    if (File f = openLog(path, "a+")) {
        write(f.get());
    }
}

}  // namespace

// Does not look at g_uniteLogMode: giving a path is enough to get the output, and the block is
// added at the end of that file.
void outputCABitmapImageInf(const CABitmap& bitmap, const char* path)
{
    appendTo(path, [&](std::FILE* out) { writeBitmapInf(out, bitmap); });
}

void outputP2IIMGImageInf(const _P2IIMG& image, const char* path)
{
    appendTo(path, [&](std::FILE* out) { writeP2IIMGInf(out, image); });
}

void outputP2iunite_ImageInf(const p2iunite_Image& image, const char* path)
{
    appendTo(path, [&](std::FILE* out) {
        std::fprintf(out, "-----------OUTPUT STRAT p2iuniteImage---------------\n");
        std::fprintf(out, "deleteFlag : %d\n", image.deleteFlag);
        std::fprintf(out, "side : %d\n", image.side);
        // A view without a bitmap still prints a complete block, with the values of a default
        // CABitmap.
        writeBitmapInf(out, image.image != nullptr ? *image.image : CABitmap());
        std::fprintf(out, "-----------OUTPUT FINISH p2iuniteImage---------------\n");
    });
}

void leak() {}
void leakdump() {}

namespace {

std::uint32_t g_logStart = 0;  // the image-test input log's start, in microseconds

}  // namespace

// Returns 1 when the folder is settled, otherwise 0. The mode and the maximum are set before the
// checks, so they hold their new values even after a 0.
int LogModeInit()
{
    g_iLogMax = 0;
    g_iLogMode = 0;
    g_iLogMode = imageTestInt("COMMON", "LOG_MODE", 0);
    g_iLogMax = imageTestInt("COMMON", "LogMax", 1);
    std::string folder = imageTestString("COMMON", "OutFilePath", "/IPLog/");
    if (folder.size() >= kLogPathBytes) {
        return 0;
    }
    // The slash is supplied if absent, so /tmp/out becomes /tmp/out/IPLog/. The default already
    // ends in one and becomes /IPLog/IPLog/.
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    folder += "IPLog/";
    if (folder.size() >= kLogPathBytes) {
        return 0;  // the folder's name would not fit its buffer
    }
    // Clearing the whole buffer removes the rest of a longer earlier path and supplies the closing
    // zero; the length check above leaves room for at least one.
    std::memset(g_szLogPath, 0, sizeof g_szLogPath);
    std::memcpy(g_szLogPath, folder.data(), folder.size());
    if (g_iLogMode != 0) {
        std::error_code ec;
        fs::create_directories(g_szLogPath, ec);
        // Asks for the folder itself, because create_directories also returns false when it
        // already exists.
        if (!fs::is_directory(g_szLogPath, ec)) {
            return 0;
        }
    }
    g_logStart = microseconds();
    return 1;
}

// Call LogModeInit() first, as it sets the mode, the limit and the folder. A switched-off log
// returns 1 even for a null image; 0 means no image or a log file that would not open.
int ProcessCS_LogInput(const _P2IIMG* image)
{
    if (g_iLogMode < 1 || g_iLogMax == 0 || g_iLogMax > 999) {
        return 1;
    }
    if (image == nullptr) {
        return 0;
    }
    // Numbers run from 0 to g_iLogMax inclusive: a maximum of 1 gives 0, 1, 0, 1. Number 0 opens
    // the log with "w", so each new cycle discards the text of the last one.
    if (g_iLogCount > g_iLogMax) {
        g_iLogCount = 0;
    }
    const std::string folder = g_szLogPath;
    File f(std::fopen((folder + "p2iunite.log").c_str(), g_iLogCount == 0 ? "w" : "a"));
    if (!f) {
        return 0;
    }
    std::fprintf(f.get(), "========================== FILE No.%d ==========================\n",
                 g_iLogCount);
    std::fprintf(f.get(), "[p2iunite_processCarrierSheetImageNew]\n");
    std::fprintf(f.get(), "(In)Image Width  : %d\n", image->width);
    std::fprintf(f.get(), "(In)Image Height : %d\n", image->height);
    std::fprintf(f.get(), "\n");
    // Closes the text log before the picture is written, so the entry is complete whatever happens
    // to the picture.
    f.reset();
    if (g_iLogMode >= 2 && image->data != nullptr) {
        // The 32 extra bytes hold the file name. Numbers do not exceed 999, so three digits are
        // enough: number 7 gives p2iunite007.bmp.
        char name[kLogPathBytes + 32];
        std::snprintf(name, sizeof name, "%sp2iunite%03d.bmp", g_szLogPath, g_iLogCount);
        (void)BmpWrite(image, name);
    }
    // Reached only after the entry was written; a failed open keeps the number for the next call.
    ++g_iLogCount;
    return 1;
}

}  // namespace lv::p2i
