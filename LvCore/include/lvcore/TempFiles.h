// Scan temporary files: the private temporary folder and its per-purpose subfolders
// ("ScanFiles", "IMFRFiles", "ResultFiles", "CardModeFiles", "CardModeResultFiles",
// "SearchablePDFFiles", "MarkerOCRFiles", and "PDFImageFiles" of the PDF-to-images bundle),
// files written under unique time-stamped names, and files read back whole.
//
// Results: 0, -50 bad argument, -43 missing file, -4960 other failure, 38 disk full, or the
// file system's code. No lock is taken; any thread may call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

/// *outPath = the temporary folder, or its subfolder (created, owner-only, when missing;
/// its creation error is returned). -50 for a null output.
std::int32_t GetTempFolder(std::string* outPath, const char* subfolder);

/// Removes the subfolder with everything in it; returns GetTempFolder's result (the
/// removal's own outcome is not reported), -50 when no path results.
std::int32_t DeleteTempFolder(const char* subfolder);

/// Removes every per-purpose subfolder of the temporary folder with what it holds: what a
/// job that died left behind. Call it only while no job runs. 0 or GetTempFolder's result.
std::int32_t DeleteJobTempFolders();

/// Writes size bytes into a new owner-only file of the temporary folder (or subfolder)
/// named <prefix><yyyymmddhhmmss><counter from 000>.pdf (kind 1) or .jpg (any other kind);
/// an existing file is never opened or replaced. *outURL = the file (empty on failure).
/// No room on the disk gives 38 and leaves no file behind.
std::int32_t WriteScanTempFile(const void* data, std::uint32_t size, std::filesystem::path* outURL,
                               const char* subfolder, const char* prefix, int kind);

/// Reads the whole file into a new malloc'd buffer (*outData, the caller frees it; null
/// on failure). A nonzero *size must equal the file's size; 0 receives it. Files of 4 GiB
/// or more are refused (-4960).
std::int32_t ReadScanTempFile(const std::filesystem::path& url, void** outData,
                              std::uint32_t* size);
