// Small helpers of the scan job: temporary folders, files and texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lv::scanjob::detail {

/// The temporary subfolder; 0 or GetTempFolder's code.
std::int32_t tempFolder(const char* subfolder, std::filesystem::path* out);
/// Removes a file, ignoring failures (a missing file is fine).
void removeQuietly(const std::filesystem::path& file);
bool fileExists(const std::filesystem::path& file);
std::string localized(const char* key);
/// The one-page files of "ResultFiles" ("pdf" in any case), in name order: the order in
/// which the pages were saved.
std::vector<std::filesystem::path> resultPageFiles();
/// A line on the console.
void consoleLine(const std::string& text);

}  // namespace lv::scanjob::detail
