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

/// The monotonic clock in microseconds (lv::clock()), and the microseconds since start on
/// the low 32 bits.
std::uint64_t TimeCounterNow();
std::uint32_t GetTimeCounter(std::uint64_t start);

/// The folder whose block a result file last received; empty when none.
extern std::string g_strFolder;
/// Releases g_strFolder.
void ResertFolderPath();
