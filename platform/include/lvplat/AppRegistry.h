// Applications on this machine, found by creator code, bundle id or name, and opened with
// files: `.app` folders under the install root and XDG desktop entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv::plist {
class Value;
}

namespace lv::plat {

struct AppInfo
{
    std::filesystem::path location;  // the `.app` folder, or the `.desktop` file
    bool desktopEntry = false;
    std::string bundleId;       // CFBundleIdentifier; X-Lumivane-BundleId or the desktop-file id
    std::string name;           // CFBundleName; Name
    std::string displayName;    // CFBundleDisplayName; Name
    std::string version;        // CFBundleVersion; "" for desktop entries
    std::uint32_t creator = 0;  // CFBundleSignature as four big-endian bytes; 0 for none
    std::filesystem::path executable;  // Contents/MacOS/<CFBundleExecutable>; "" for entries
    std::string exec;                  // the desktop entry's Exec value (unescaped)
    std::string icon;                  // CFBundleIconFile; Icon
    std::string wmClass;               // the desktop entry's StartupWMClass; "" for bundles
};

/// Reads one application: a `.app` folder (Contents/Info.plist) or a `.desktop` file.
/// 0, -50 empty path, -43 missing, -4960 not an application or malformed. Thread-safe.
[[nodiscard]] std::int32_t readApplication(const std::filesystem::path& location, AppInfo* out);

/// The program or library inside a bundle folder: Contents/MacOS/<CFBundleExecutable>, the
/// name taken from the bundle's Info.plist (info, already read). None when the key is
/// missing or its value is no strict plain file name, so the bundle cannot point elsewhere.
std::optional<std::filesystem::path> bundleExecutable(const std::filesystem::path& bundle,
                                                      const plist::Value& info);
/// The same, reading <bundle>/Contents/Info.plist first; none when it cannot be read.
std::optional<std::filesystem::path> bundleExecutable(const std::filesystem::path& bundle);

/// The argument vectors that open `files` with a desktop entry: Exec split the way the
/// desktop-entry format quotes (no shell), field codes replaced: %F/%U by every file, %f/%u
/// by one file (one command per file when several are given), %i by "--icon" and the icon,
/// %c by the name, %k by the entry's path, %% by "%"; other codes are dropped. Files are not
/// passed when Exec has no file code. 0, or -4960 for an empty or badly quoted Exec.
[[nodiscard]] std::int32_t expandExec(const AppInfo& app,
                                      const std::vector<std::filesystem::path>& files,
                                      std::vector<std::vector<std::string>>* commands);

/// Every call sees the folders as they are, so installs, removals and edits show at once;
/// what was listed and parsed is kept for the whole process while the stat of its folder or
/// file stays the same, so a call only parses what changed. Thread-safe.
class AppRegistry
{
public:
    /// The install root and its subfolders one level down, $XDG_DATA_HOME/applications,
    /// then each of $XDG_DATA_DIRS/applications (an earlier desktop-file id hides a later).
    AppRegistry();
    AppRegistry(std::vector<std::filesystem::path> bundleRoots,
                std::vector<std::filesystem::path> desktopDirs);

    std::vector<AppInfo> applications() const;

    /// By bundle id, else by creator code, else by name (folder name with or without
    /// ".app", bundle name, display name, desktop-file id); 0 and "" are not asked for.
    /// 0, -50 nothing asked for, -10814 not found.
    [[nodiscard]] std::int32_t find(std::uint32_t creator, std::string_view bundleId,
                                    std::string_view name, AppInfo* out) const;

    /// The first desktop program installed that stands in for bundleId (desktopStandIns, in
    /// order); one in the trash counts as not installed. Asked when the application itself
    /// is not found. 0, -50 empty id, -10814 none installed or bundleId has no stand-ins.
    [[nodiscard]] std::int32_t findStandIn(std::string_view bundleId, AppInfo* out) const;

    /// Starts the application with the files as arguments, watched (lvplat/Launcher.h):
    /// a `.app` runs its executable with the file paths, a desktop entry its expanded Exec.
    /// 0 with *pid of the (first) process, -10814 no executable or Exec, or the launcher's code.
    /// With `namesLauncher` the application learns that this process started it
    /// (LaunchRequest::namesLauncher).
    [[nodiscard]] static std::int32_t open(const AppInfo& app,
                                           const std::vector<std::filesystem::path>& files,
                                           const std::string& reference, int* pid,
                                           bool namesLauncher = false);

private:
    std::vector<std::filesystem::path> bundleRoots() const;
    std::vector<std::filesystem::path> desktopDirs() const;

    bool m_useDefaults = true;
    std::vector<std::filesystem::path> m_bundleRoots;
    std::vector<std::filesystem::path> m_desktopDirs;
};

/// A Linux desktop never has the viewers and the photo library that a profile or a
/// destination names by bundle id; the desktop programs that do the same work there stand in
/// for them. Their desktop-file ids for bundleId (compared ignoring case), in the order they
/// are looked for; empty for any other id.
std::span<const char* const> desktopStandIns(std::string_view bundleId);

/// True when path lies inside the desktop's trash folder ($XDG_DATA_HOME/Trash, else
/// ~/.local/share/Trash): an application there counts as not installed. Thread-safe.
bool isInTrash(const std::filesystem::path& path);

/// Orders two version texts ("CFBundleVersion") by their dot-separated fields: the digits
/// that begin a field compare as a number ("1.10" is above "1.9"), what follows them as
/// text, and a missing field counts as "0". Negative, 0 or positive, as a is below, equal
/// to or above b.
int compareVersions(std::string_view a, std::string_view b);

/// Four characters as a creator code ('LMVN' → 0x4C4D564E); 0 unless exactly four.
std::uint32_t creatorCode(std::string_view fourChars);

}  // namespace lv::plat
