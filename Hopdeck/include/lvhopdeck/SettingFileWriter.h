// A destination's setting file, written before the Zarer Aror starts the destination (or
// opens its settings) and read back after it ended: "Lumivane Settings" (the destination's
// own settings of the Zarer Aror mode), "LaunchMode" 2 (started by the Zarer Aror) and, for
// destinations that make searchable PDFs, the main application's "Manager Settings".
//
// Each writer takes the destination's label and either both the setting file's path and
// the destination's bundle id, or neither: then both come from the built-in table
// (getExAppInfo). A path starting with "~/Library/Preferences/" names the preferences
// folder, any other "~/" the home folder. Files are written whole and atomically; the main
// application's preferences only through its settings store. True when the file was written.
// Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lv::hopdeck {

/// {"Lumivane Settings": the destination's entry of "Hopdeck Settings" / "Extension App
/// Settings" (or {}), "LaunchMode": 2}, replacing the whole file. Main preferences that cannot
/// be read write nothing (false): the file stays as the last run left it.
bool writeConfigToSettingFile(const std::optional<std::string>& label,
                              const std::optional<std::filesystem::path>& settingFilePath,
                              const std::optional<std::string>& appBundleId);
/// Adds the main preferences' "Manager Settings" for a destination whose description has
/// "OCRValidity" 1 (others: true, nothing written). A missing setting file starts as
/// {"LaunchMode": 2}.
bool writeManagerOCRToSettingFile(const std::optional<std::string>& label,
                                  const std::optional<std::filesystem::path>& settingFilePath,
                                  const std::optional<std::string>& appBundleId);
/// Copies the setting file's "Lumivane Settings" back under the destination's bundle id in
/// the main preferences' "Hopdeck Settings" / "Extension App Settings". Main preferences that
/// cannot be read change nothing (false).
bool writeConfigToQMSetting(const std::optional<std::string>& label,
                            const std::optional<std::filesystem::path>& settingFilePath,
                            const std::optional<std::string>& appBundleId);

}  // namespace lv::hopdeck
