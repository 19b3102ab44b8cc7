// The e-mail destination's settings: its own settings file, the history file of recently
// used attachment names, and the destination setting file the manager or the Zarer Aror
// writes, seen through one object. The three e-mail settings come from the destination
// setting file when it has them, else from the own file.
#pragma once

#include "lvplat/AppRegistry.h"
#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv::mail {

inline constexpr const char* kPreviewKey = "STMPreview";          // non-zero: show the window
inline constexpr const char* kDeleteFileKey = "STMDeleteFile";    // 1 keep the files, 0 delete
inline constexpr const char* kMaxFileSizeKey = "STMMaxFileSize";  // megabytes, 1 to 10
inline constexpr const char* kFileHistoryKey = "STMFileHistory";  // newest first
inline constexpr const char* kLaunchModeKey = "LaunchMode";       // 1 manager, 2 Zarer Aror
inline constexpr const char* kLumivaneSettingsKey = "Lumivane Settings";
inline constexpr std::size_t kMaxHistory = 10;

inline constexpr const char* kMailRelayBundleId = "jp.co.orv.Lumivane.STMApp";
inline constexpr const char* kDefaultSettingFile = "jp.co.orv.Lumivane.MailRelaySetting.plist";

/// The own file: "...MailRelay.plist" when the bundle runs inside MailRelay or the manager
/// opened it, "...QMMailRelay.plist" in any other host; in the preferences folder.
std::filesystem::path ownSettingsPath(bool mailRelayOrManager);
/// The history file ("STMFileHistory").
std::filesystem::path historyPath();

/// The program the bundle runs in, for finding MailRelay's description file.
struct HostApplication
{
    std::string bundleId;                             // the running application's bundle identifier
    std::filesystem::path bundlePath;                 // its `.app` folder
    const lv::plat::AppRegistry* registry = nullptr;  // null: the default registry
};

/// A plain object for the main thread; reads and writes only when asked.
class STMPlistInfo
{
public:
    explicit STMPlistInfo(HostApplication host = {});

    /// Keeps the own file's path; false for an empty path.
    bool setPlistPath(const std::filesystem::path& path);
    /// Loads the own file; a missing or unreadable one is replaced by the defaults on disk.
    bool readPlistConfig();
    /// Writes the own dictionary atomically; false without path or dictionary.
    bool savePlistConfig();
    /// The defaults (the three e-mail keys at 1), saved when a path is set.
    bool resetPlistConfig();

    /// The three e-mail keys (case ignored) come from the setting file's "Lumivane Settings"
    /// when it exists (looked up under the spelling given), "LaunchMode" from the setting
    /// file, everything else from the own file. Nullopt when absent.
    std::optional<lv::plist::Value> getConfigForKey(std::string_view key) const;
    /// The three e-mail keys go into the setting file's "Lumivane Settings" (nothing without
    /// a setting file), else into the own file; every other key ("LaunchMode" included)
    /// into the own file. Nothing is saved.
    void setPlistConfig(const lv::plist::Value& value, std::string_view key);
    /// Puts s at the front of the key's list, once; a full list of ten drops its oldest.
    void addObject(const std::string& s, std::string_view key);

    /// Finds the setting file through MailRelay's description "SettingFile" and loads it.
    /// False when it cannot be found or loaded or lacks "LaunchMode", "Lumivane Settings" or
    /// one of the three keys; the path and what was loaded stay for reset and save. A
    /// "SettingFile" that is not a plain file name ("/" or ".." in it) is refused: no path.
    bool readSettingPlistConfig();
    bool saveSettingPlistConfig();
    /// Completes "Lumivane Settings" from the own file (else 1) and stores "LaunchMode".
    bool resetSettingPlistConfig();

    const std::filesystem::path& plistPath() const { return m_strPlistPath; }
    /// The expanded setting-file path; empty until found.
    const std::filesystem::path& settingPlistPath() const { return m_strSettingPlistPath; }
    std::int32_t launchMode() const { return m_nLaunchMode; }

private:
    std::optional<std::filesystem::path> mailRelayApplication() const;

    std::optional<lv::plist::Dict> m_dictPlistInfo;
    std::optional<lv::plist::Dict> m_dictSettingPlistInfo;
    std::filesystem::path m_strSettingPlistPath;
    std::int32_t m_nLaunchMode = 0;
    std::filesystem::path m_strPlistPath;
    HostApplication m_host;
};

}  // namespace lv::mail
