// The image test mode's folders, result files and image reader, shared by every test level.
//
// Listings are sorted by name (byte order) in every folder, so a run visits the same images
// in the same order on every machine; folders are walked depth first, a folder before what
// it holds, and links to folders are not followed.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

/// The folder's own entries, joined to it; empty when it cannot be read.
std::vector<fs::path> ListFolder(const fs::path& folder);
/// Everything below root (files and folders, at any depth), as paths joined to root.
std::vector<fs::path> ListBelow(const fs::path& root);

/// 0 and the index-th entry of ListBelow(root); -50 when there is no such entry.
[[nodiscard]] std::int32_t GetSubFolderPath(std::size_t index, const fs::path& root, fs::path* out);
/// 0 and *out = outputRoot joined with the input folder's last component, created when
/// missing; -50 unless the output root is a folder and the input folder lists at least one
/// entry (files and empty folders are refused), or when the folder cannot be made.
[[nodiscard]] std::int32_t GetAndCreateSubOutFolderPath(const fs::path& outputRoot,
                                                        const fs::path& inputFolder, fs::path* out);
/// Whether the name's extension is "BMP" or "JPG" in any case.
bool IsTestImageName(const std::string& name);
/// 0 and the name of the n-th image file (counting from 1) of the folder; -50 null out, -1
/// empty or missing folder, -43 fewer than n images.
[[nodiscard]] std::int32_t GetInputImagePathWithIndex(std::size_t n, const fs::path& folder,
                                                      std::string* out);
/// 0 and folder joined with the source's last component without its extension, plus the
/// suffix; -1 for an empty source or folder.
[[nodiscard]] std::int32_t MakeFilePath(const fs::path& source, const fs::path& folder,
                                        const std::string& suffix, fs::path* out);

/// Appends "name,value\n" to FILE_OUT_PUT_PATH's "result.csv" (made when missing): 0; -50
/// null name; -43 no output folder in the settings; -36 the file cannot be written.
[[nodiscard]] std::int32_t WriteResultToCSV(const char* fileName, long value);
/// Appends the text to the file, made when missing: 0; -50 empty path; -36 not written.
[[nodiscard]] std::int32_t WriteResultToCSVEx(const fs::path& file, const std::string& text);

/// Reads an image file into a new page and description (both the caller's): depth 24 is
/// recorded as 32; a BMP file whose header gives positive pixels-per-metre values p gets
/// trunc((p + 5) x 0.0254) dots per inch. 0, or -1 (outputs null).
[[nodiscard]] std::int32_t ReadLVIMGFromPath(LVIMG** outPage, ImageDescription** outDesc,
                                             const fs::path& path);

/// The 14-byte file header of a BMP file.
struct BmpFileHeader
{
    std::uint16_t bfType = 0;  // "BM"
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;  // where the pixel rows start
};

/// The 40-byte information header of a BMP file.
struct BmpInfoHeader
{
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // positive: rows stored bottom-up
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

/// Reads an uncompressed BMP file: its two headers, the bytes between them and the pixel rows
/// (*extra, malloc'ed, null when there are none; the callers free it unread), and the rows
/// turned top-down into a new malloc'ed block (*pixels), each row 16-byte aligned
/// ((bits x width + 127) / 128 x 16 bytes); the image size of *info becomes that row length
/// x the number of rows. 0, or -1 (outputs null) for a file that cannot be read, is not such
/// a BMP file or is shorter than its headers say.
[[nodiscard]] std::int32_t GetFileInfo(const fs::path& path, BmpFileHeader* file,
                                       BmpInfoHeader* info, std::uint8_t** extra,
                                       std::uint8_t** pixels);

/// The monotonic clock in microseconds (lv::clock()), and the microseconds since start on
/// the low 32 bits.
std::uint64_t TimeCounterNow();
std::uint32_t GetTimeCounter(std::uint64_t start);

/// The folder whose block a result file last received; empty when none.
extern std::string g_strFolder;
/// Releases g_strFolder.
void ResertFolderPath();
