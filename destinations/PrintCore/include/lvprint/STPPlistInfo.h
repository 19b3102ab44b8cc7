// The print destination's two settings files: its own print settings (the choices of the last
// finished print) and PrintRelay's destination setting file, which the manager or the Zarer
// Aror writes before a run (how PrintRelay was started, whether the scanned files are left).
// Also the table that turns the bundle's negative result codes into messages. Main thread.
#pragma once

#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv::print {

namespace fs = std::filesystem;

inline constexpr const char* kPrintRelayBundleId = "jp.co.orv.Lumivane.STPApp";
inline constexpr const char* kPrintRelayName = "PrintRelay";
inline constexpr const char* kPrintSettingsFile = "jp.co.orv.Lumivane.PrintRelay.plist";
inline constexpr const char* kZarerArorPrintSettingsFile = "jp.co.orv.Lumivane.QMPrintRelay.plist";
inline constexpr const char* kDefaultSettingFile = "jp.co.orv.Lumivane.PrintRelaySetting.plist";

inline constexpr const char* kOutputerNameKey = "STPOutputerName";
inline constexpr const char* kCopiesKey = "STPCopies";
inline constexpr const char* kMagnificationKey = "STPMagnification";
inline constexpr const char* kAutoRotateKey = "STPAutoRotate";
inline constexpr const char* kCenteringKey = "STPCentering";
inline constexpr const char* kSaveFileKey = "STPSaveFile";
inline constexpr const char* kPreViewKey = "STPPreView";
inline constexpr const char* kLaunchModeKey = "LaunchMode";
inline constexpr const char* kLumivaneSettingsKey = "Lumivane Settings";

/// Result codes of the print destination.
inline constexpr int kParamErr = -1;
inline constexpr int kMemoryErr = -2;
inline constexpr int kInstanceErr = -4;
inline constexpr int kNibLoadErr = -5;
inline constexpr int kPrintOpErr = -6;
inline constexpr int kPrintInfoErr = -7;
inline constexpr int kFileOpErr = -8;
inline constexpr int kFilePathErr = -9;
inline constexpr int kOutletErr = -11;
inline constexpr int kExceptionErr = -12;
inline constexpr int kDiskFullErr = -13;

/// The program the print destination runs in.
struct PrintHost
{
    std::string name;      // its file name without extension ("PrintRelay")
    std::string bundleId;  // its bundle identifier ("" unknown)
    fs::path bundlePath;   // its `.app` folder ("" unknown)
};
/// The running program, from its executable's place in its `.app` folder.
PrintHost currentHost();

/// The print settings file for this host: PrintRelay's own when the host is PrintRelay or the
/// manager opened the settings (launchedFromManager), else the Zarer Aror's.
fs::path printSettingsPath(const PrintHost& host, bool launchedFromManager);

class STPPlistInfo
{
public:
    explicit STPPlistInfo(PrintHost host = currentHost());

    /// Keeps the path. 0.
    [[nodiscard]] int setPlistPath(const fs::path& path);
    const fs::path& plistPath() const { return m_strPlistPath; }
    /// -4 no path; a missing file is made with the defaults (resetPlistConfig); a file that
    /// cannot be parsed leaves no settings (every key reads as absent). 0.
    [[nodiscard]] int readPlistConfig();
    /// -4 no path or no settings, -8 the write failed, else 0.
    [[nodiscard]] int savePlistConfig();
    /// The seven defaults, written to the file (path chosen by the host rule when unset). 0.
    [[nodiscard]] int resetPlistConfig();

    /// PrintRelay's description, then its setting file: true only when the file holds
    /// "LaunchMode" and "Lumivane Settings"/"STPSaveFile".
    [[nodiscard]] bool readSettingPlistConfig();
    /// Writes the setting file as held; false without a path or contents, or when it fails.
    [[nodiscard]] bool saveSettingPlistConfig();
    /// Completes the setting file in memory ("Lumivane Settings"/"STPSaveFile" and
    /// "LaunchMode"). Writes nothing. true.
    bool resetSettingPlistConfig();

    /// "STPSaveFile" and "LaunchMode" (case ignored) from the setting file when it is loaded,
    /// every other key from the print settings; nullopt when absent.
    std::optional<lv::plist::Value> getConfigForKey(std::string_view key) const;
    /// The same routing as getConfigForKey; nothing is written until the matching save.
    void setPlistConfig(const lv::plist::Value& value, std::string_view key);
    /// A key's integer value (0 when absent or not a number).
    std::int32_t intForKey(std::string_view key) const;

    int launchMode() const { return m_nLaunchMode; }
    const fs::path& settingPlistPath() const { return m_strSettingPlistPath; }
    const PrintHost& host() const { return m_host; }

    /// The message of a result code (the print bundle's strings), nullopt for other codes.
    static std::optional<std::string> getLocalizableString(int code);

private:
    std::optional<fs::path> printRelayDescription() const;

    PrintHost m_host;
    std::optional<lv::plist::Dict> m_dictPlistInfo;
    std::optional<lv::plist::Dict> m_dictSettingPlistInfo;
    fs::path m_strSettingPlistPath;
    int m_nLaunchMode = 0;
    fs::path m_strPlistPath;
};

/// The bundle's strings: "Bundles/STPDeluxe.bundle" unless a bundle names itself.
void setStringsBundle(const char* relativePath);
/// The localized text of key from the print bundle's own table.
std::string localText(std::string_view key);

}  // namespace lv::print
