// Every path and shared name of the system comes from here, so tests can redirect them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lv::paths {

namespace fs = std::filesystem;

/// Install root: LUMIVANE_ROOT when set and the process runs without raised rights,
/// else /opt/lumivane.
fs::path installRoot();
/// Folder of the main application bundle: <root>/Lumivane Manager.app
fs::path mainBundle();
/// <root>/Lib: the libraries opened with dlopen (redirectable for tests).
fs::path libDir();
void setLibDirForTesting(const fs::path& dir);  // empty restores the default
/// <root>/Bundles
fs::path bundlesDir();
/// A path of the install tree that a file recorded (a destination's bundle in its launcher's
/// description): unchanged while it names an existing item; otherwise, when it is relative or
/// names a tree that was staged or moved elsewhere, the same item below this install root
/// (from the last of its components that is one of the root's own folders, such as
/// "Bundles"), if that exists. Anything else comes back unchanged.
fs::path installedPath(const fs::path& recorded);

/// $HOME (the user's home; "/" when unset).
fs::path home();
/// $XDG_CONFIG_HOME/lumivane: preference domains and engine plists.
fs::path preferencesDir();
/// $XDG_STATE_HOME/lumivane: trace ring, dumps, DeviceLog.log.
fs::path logsDir();
/// $XDG_CONFIG_HOME/autostart: login items.
fs::path autostartDir();

enum class UserDir
{
    Desktop,
    Documents,
    Pictures,
};
/// XDG user directory (user-dirs.dirs), falling back to $HOME/<Name>.
fs::path userDir(UserDir which);

/// The per-user private temporary folder ($XDG_RUNTIME_DIR/lumivane, else
/// /tmp/lumivane-<uid>), created 0700. Returns 0, or -4960 when it cannot be made or
/// is not a directory owned by this user with no access for others.
[[nodiscard]] std::int32_t privateTempDir(fs::path* out);
/// Where privateTempDir keeps its folder, without making or checking it (reports).
fs::path privateTempDirName();

/// Name of a POSIX named semaphore or shared object, made per user: "/<base>.<uid>".
/// A test prefix keeps test runs apart from a running application.
std::string sharedName(const std::string& base);
void setSharedNamePrefixForTesting(const std::string& prefix);  // empty restores

}  // namespace lv::paths
