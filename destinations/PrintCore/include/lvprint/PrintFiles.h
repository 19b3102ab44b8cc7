// The print destination's file operations: which files it prints, JPEG files turned into
// one-page PDF files in its private temporary folder, that folder removed afterwards, the
// scanned files deleted, and the check that they are still there. Main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lv::print {

namespace fs = std::filesystem;

inline constexpr int kFileOther = 0;
inline constexpr int kFileJpeg = 1;
inline constexpr int kFilePdf = 2;

/// The conversion's codes (besides 0 and the temporary folder's own).
inline constexpr int kConvertMissing = -1;
inline constexpr int kConvertNoObject = -2;
inline constexpr int kConvertUnreadable = -4;
inline constexpr int kConvertDiskFull = -13;

/// The temporary folder's name inside the private temporary folder.
inline constexpr const char* kTempFolderName = "PrintRelay";

/// By extension, case ignored: "jpg"/"jpeg" 1, "pdf" 2, anything else (none too) 0.
int getFileType(const std::string& path);

/// Twice the file's size fits in the free space of the volume `folder` is on (the folder
/// written to; true when the size cannot be read).
bool isEnoughFreeSizeWithFile(const fs::path& file, const fs::path& folder);

/// One JPEG file as a one-page PDF file at `pdf` (an older file there is replaced): the
/// JPEG bytes unchanged, the page its pixels x 72 / dpi. 0, -1, -2, -4 or -13; no file is
/// left at `pdf` on failure.
[[nodiscard]] int convertSingleJPG(const fs::path& jpeg, const fs::path& pdf);

/// Every JPEG file converted into the temporary folder, the PDF paths in the same order in
/// *pdfs. JPEG files with the same name get different PDF files ("1.pdf", "1 (2).pdf").
/// A failure returns its code at once; *pdfs then holds the PDF files made so far or, when
/// none was, the failed one's path (so the folder can still be found and removed).
[[nodiscard]] int convertJPG2PDF(const std::vector<std::string>& jpegs,
                                 std::vector<std::string>* pdfs);

/// Removes the folder of the first PDF with its contents, trying again 20 ms later while it
/// fails (50 tries at most, the waits on the process clock). false for an empty list or a
/// folder that is still there.
bool deleteTempFileFromJPG(const std::vector<std::string>& pdfs);

/// Removes every listed file that exists. 0, or -12 at the first that cannot be removed.
[[nodiscard]] int deleteFiles(const std::vector<std::string>& paths);

/// 0 when all exist; -1 when some, -2 when all (or none listed) are missing; a missing file
/// shows the alert "CHECK_FILES_ERROR" once.
[[nodiscard]] int checkFilesExist(const std::vector<std::string>& paths);

}  // namespace lv::print
