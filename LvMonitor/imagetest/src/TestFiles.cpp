// Folders, result files and the image reader of the image test mode.
#include "lvimagetest/TestFiles.h"

#include "lvcore/ReadImage.h"
#include "lvimagetest/TestParams.h"
#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

// Lists test folders in a repeatable order, picks images by position, builds output paths, appends
// result rows and loads images either through ReadToLVIMG or by parsing BMP bytes directly. The
// listing functions all rest on one sorted directory read, so an index names the same entry as
// long as the folder does not change. Functions with an int32 result return 0 on success and a
// negative code otherwise, and they check their output pointers before touching them. The two
// loaders hand over memory that the caller must release, and they leave the image pointers null on
// failure. Elapsed time is measured by passing a TimeCounterNow value to GetTimeCounter.
std::string g_strFolder;

namespace {

// Not every failure uses these codes, since several functions return plain -1, so callers should
// test against 0.
constexpr std::int32_t kParamErr = -50;
constexpr std::int32_t kFileMissing = -43;
constexpr std::int32_t kWriteFailed = -36;

/// The folder's entries, sorted by name; empty when it cannot be read.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // The error_code overloads keep an unreadable folder from throwing. An error part way through
    // ends the loop and keeps the entries gathered so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
    }
    // Directory iteration order is unspecified, so index-based lookups depend on this sort.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    return entries;
}

void listInto(const fs::path& folder, std::vector<fs::path>* out, int depth)
{
    // deep enough for any real test tree, and a guard against pathological nesting
    if (depth > 64) {
        return;
    }
    // A folder is pushed before its contents, which gives a depth-first listing with parents
    // first.
    for (const fs::directory_entry& e : sortedEntries(folder)) {
        out->push_back(e.path());
        std::error_code ec;
        // Links to directories are listed but not entered, so a link back to a parent cannot cause
        // a loop.
        if (e.is_directory(ec) && !e.is_symlink(ec)) {
            listInto(e.path(), out, depth + 1);
        }
    }
}

bool isRegularImage(const fs::directory_entry& e)
{
    std::error_code ec;
    return !e.is_directory(ec) && IsTestImageName(e.path().filename().string());
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened before shifting, because a top byte of 0x80 or more would not fit a
    // signed int when shifted by 24.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool readExactly(lv::plat::ReadOnlyFile& file, void* buffer, std::size_t length)
{
    // A short read counts as failure even when the call itself reports success.
    std::size_t got = 0;
    return file.read(buffer, length, &got) == 0 && got == length;
}

// Blocks come from malloc or calloc, so the default delete of unique_ptr would not match them.
struct FreeBlock
{
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<std::uint8_t, FreeBlock>;

/// Pixels per metre at byte offset 38 (horizontal) and 42 (vertical) of a BMP header.
bool bmpPixelsPerMetre(const fs::path& path, std::int32_t* h, std::int32_t* v)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[54] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
        return false;
    }
    *h = static_cast<std::int32_t>(le32(header + 38));
    *v = static_cast<std::int32_t>(le32(header + 42));
    return header[0] == 'B' && header[1] == 'M';
}

std::string upper(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

}  // namespace

std::vector<fs::path> ListFolder(const fs::path& folder)
{
    std::vector<fs::path> out;
    for (const fs::directory_entry& e : sortedEntries(folder)) {
        out.push_back(e.path());
    }
    return out;
}

std::vector<fs::path> ListBelow(const fs::path& root)
{
    std::vector<fs::path> out;
    listInto(root, &out, 0);
    return out;
}

// The zero-based index counts files as well as folders, in ListBelow order. The whole tree is
// walked again on each call.
std::int32_t GetSubFolderPath(std::size_t index, const fs::path& root, fs::path* out)
{
    if (out == nullptr) {
        return kParamErr;
    }
    const std::vector<fs::path> all = ListBelow(root);
    if (index >= all.size()) {
        return kParamErr;
    }
    *out = all[index];
    return 0;
}

std::int32_t GetAndCreateSubOutFolderPath(const fs::path& outputRoot, const fs::path& inputFolder,
                                          fs::path* out)
{
    std::error_code ec;
    // is_empty returns false on error, so the trailing ec test is what rejects an input folder
    // that cannot be read.
    if (out == nullptr || !fs::is_directory(outputRoot, ec) || !fs::is_directory(inputFolder, ec) ||
        fs::is_empty(inputFolder, ec) || ec) {
        return kParamErr;
    }
    const fs::path target = outputRoot / inputFolder.filename();
    // An existing directory is not an error here, so repeated runs reuse the same output folder.
    fs::create_directory(target, ec);
    if (ec || !fs::is_directory(target, ec)) {
        return kParamErr;
    }
    *out = target;
    return 0;
}

bool IsTestImageName(const std::string& name)
{
    const std::string ext = upper(fs::path(name).extension().string());
    return ext == ".BMP" || ext == ".JPG";
}

std::int32_t GetInputImagePathWithIndex(std::size_t n, const fs::path& folder, std::string* out)
{
    if (out == nullptr) {
        return kParamErr;
    }
    const std::vector<fs::directory_entry> entries = sortedEntries(folder);
    if (entries.empty()) {
        return -1;
    }
    std::size_t seen = 0;
    for (const fs::directory_entry& e : entries) {
        // n starts at 1 and counts images only: with a.bmp, b.txt and c.jpg, n = 2 yields c.jpg.
        // Zero matches nothing and ends in kFileMissing. Only the file name is returned, without
        // its folder.
        if (isRegularImage(e) && ++seen == n) {
            *out = e.path().filename().string();
            return 0;
        }
    }
    return kFileMissing;
}

// The suffix replaces the extension and must bring its own: in/a.bmp with folder out and suffix
// _r.csv gives out/a_r.csv.
std::int32_t MakeFilePath(const fs::path& source, const fs::path& folder, const std::string& suffix,
                          fs::path* out)
{
    if (out == nullptr || source.empty() || folder.empty()) {
        return -1;
    }
    *out = folder / (source.stem().string() + suffix);
    return 0;
}

std::int32_t WriteResultToCSVEx(const fs::path& file, const std::string& text)
{
    if (file.empty()) {
        return kParamErr;
    }
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (f == nullptr) {
        return kWriteFailed;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a failed write. Its result matters
    // too, because buffered data may only reach the disk at that point.
    return std::fclose(f) == 0 && written ? 0 : kWriteFailed;
}

std::int32_t WriteResultToCSV(const char* fileName, long value)
{
    if (fileName == nullptr) {
        return kParamErr;
    }
    std::string folder;
    if (GetTestParamStrValue("FILE_DUMP", "FILE_OUT_PUT_PATH", &folder) != 0 || folder.empty()) {
        return kFileMissing;
    }
    return WriteResultToCSVEx(fs::path(folder) / "result.csv",
                              std::string(fileName) + "," + std::to_string(value) + "\n");
}

std::int32_t ReadLVIMGFromPath(LVIMG** outPage, ImageDescription** outDesc, const fs::path& path)
{
    if (outPage == nullptr || outDesc == nullptr) {
        return -1;
    }
    *outPage = nullptr;
    *outDesc = nullptr;
    // A zero result with a null page is also treated as failure, and whatever was partly produced
    // is released before both pointers are reset.
    if (ReadToLVIMG(outPage, outDesc, path.c_str()) != 0 || *outPage == nullptr) {
        DisposeLVIMG(*outPage);
        DisposeImageDescription(*outDesc);
        *outPage = nullptr;
        *outDesc = nullptr;
        return -1;
    }
    if ((*outPage)->depth == 24) {
        (*outPage)->depth = 32;
    }
    if ((*outDesc)->depth == 24) {
        (*outDesc)->depth = 32;
    }
    const std::string ext = upper(path.extension().string());
    std::int32_t h = 0;
    std::int32_t v = 0;
    // Converts pixels per metre to whole dots per inch. The added 5 offsets truncation: 11811
    // gives 300.126 and so 300, where 11811 * 0.0254 alone would drop to 299. Missing or
    // non-positive values leave the reader's resolution alone.
    if (ext.size() >= 3 && ext.compare(ext.size() - 3, 3, "BMP") == 0 &&
        bmpPixelsPerMetre(path, &h, &v) && h > 0 && v > 0) {
        (*outDesc)->hRes = static_cast<std::int32_t>((h + 5) * 0.0254);
        (*outDesc)->vRes = static_cast<std::int32_t>((v + 5) * 0.0254);
    }
    return 0;
}

// On success the caller owns both blocks and releases them with free; extra stays null when the
// pixels start right at byte 54. The headers are written only on success.
std::int32_t GetFileInfo(const fs::path& path, BmpFileHeader* file, BmpInfoHeader* info,
                         std::uint8_t** extra, std::uint8_t** pixels)
{
    if (file == nullptr || info == nullptr || extra == nullptr || pixels == nullptr) {
        return -1;
    }
    *extra = nullptr;
    *pixels = nullptr;
    lv::plat::ReadOnlyFile in;
    std::uint8_t head[54];
    if (lv::plat::ReadOnlyFile::open(path, &in) != 0 || !readExactly(in, head, sizeof head)) {
        return -1;
    }
    BmpFileHeader f;
    f.bfType = le16(head);
    f.bfSize = le32(head + 2);
    f.bfReserved1 = le16(head + 6);
    f.bfReserved2 = le16(head + 8);
    f.bfOffBits = le32(head + 10);
    BmpInfoHeader i;
    const std::uint8_t* b = head + 14;
    i.biSize = le32(b);
    i.biWidth = static_cast<std::int32_t>(le32(b + 4));
    i.biHeight = static_cast<std::int32_t>(le32(b + 8));
    i.biPlanes = le16(b + 12);
    i.biBitCount = le16(b + 14);
    i.biCompression = le32(b + 16);
    i.biSizeImage = le32(b + 20);
    i.biXPelsPerMeter = static_cast<std::int32_t>(le32(b + 24));
    i.biYPelsPerMeter = static_cast<std::int32_t>(le32(b + 28));
    i.biClrUsed = le32(b + 32);
    i.biClrImportant = le32(b + 36);
    const int bits = i.biBitCount;
    // rows packed otherwise, or sizes past what a page holds, are no test image
    constexpr std::int64_t kMaxSide = 0x7FFF;
    const std::int64_t width = i.biWidth;
    // Widening before the negation keeps the lowest 32-bit height from overflowing.
    const std::int64_t rows = i.biHeight < 0 ? -std::int64_t{i.biHeight} : i.biHeight;
    if (f.bfType != 0x4D42 || i.biSize < 40 || i.biCompression != 0 || f.bfOffBits < 54 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        width <= 0 || width > kMaxSide || rows == 0 || rows > kMaxSide) {
        return -1;
    }
    // File rows are padded to 4 bytes, output rows to 16. A 24-bit row 3 pixels wide has 72 bits,
    // so it takes 12 bytes in the file and 16 in memory; calloc leaves the other 4 at zero.
    const std::int64_t fileStride = (bits * width + 31) / 32 * 4;
    const std::int64_t stride = (bits * width + 127) / 128 * 16;
    // Holds whatever lies between the 54 header bytes and the pixels, such as a colour table: an
    // offset of 1078 gives 1024 bytes. The unsigned subtraction relies on the earlier check that
    // the offset is at least 54.
    const std::size_t between = f.bfOffBits - 54;
    // Comparing with the real file size before allocating stops a small file from claiming huge
    // dimensions.
    if (static_cast<std::uint64_t>(f.bfOffBits) + static_cast<std::uint64_t>(fileStride * rows) >
        in.size()) {
        return -1;
    }
    Block gap(between > 0 ? static_cast<std::uint8_t*>(std::malloc(between)) : nullptr);
    Block out(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(stride * rows), 1)));
    if ((between > 0 && !gap) || !out || (between > 0 && !readExactly(in, gap.get(), between))) {
        return -1;
    }
    // Reads are sequential, so the gap has to be consumed first. Output rows always run top to
    // bottom, while biHeight keeps its original sign.
    for (std::int64_t r = 0; r < rows; ++r) {
        // a positive height stores the bottom row first
        const std::int64_t y = i.biHeight > 0 ? rows - 1 - r : r;
        std::uint8_t* row = out.get() + y * stride;
        if (!readExactly(in, row, static_cast<std::size_t>(fileStride))) {
            return -1;
        }
    }
    // Reports the padded output size instead of the file's value. The side limit keeps it within
    // 32 bits: at most 131072 * 32767 = 4294836224.
    i.biSizeImage = static_cast<std::uint32_t>(stride * rows);
    *file = f;
    *info = i;
    *extra = gap.release();
    *pixels = out.release();
    return 0;
}

std::uint64_t TimeCounterNow()
{
    const auto ns = lv::clock().monotonicNow().count();
    return static_cast<std::uint64_t>(ns / 1000);
}

std::uint32_t GetTimeCounter(std::uint64_t start)
{
    // start must come from TimeCounterNow. Only the low 32 bits of the difference survive, so
    // longer spans wrap around.
    return static_cast<std::uint32_t>(TimeCounterNow() - start);
}

void ResertFolderPath() { g_strFolder.clear(); }
