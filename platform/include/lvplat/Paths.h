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

/// The per-user private temporary folder, shared by every process of the user on this
/// machine: $XDG_RUNTIME_DIR/lumivane (created 0700; -4960 when it cannot be made or is not
/// a directory owned by this user with no access for others). Without a runtime folder, a
/// folder /tmp/lumivane-<uid>-<unique> that mkdtemp made, recorded in the logs folder per
/// machine: one that is gone, or is not this user's own closed to others, is replaced by a
/// new one (so no other user can make it first); -4960 when none can be made or recorded.
[[nodiscard]] std::int32_t privateTempDir(fs::path* out);
/// Where privateTempDir keeps its folder, without making or checking it (reports): without
/// a runtime folder the recorded folder, or the record's file while there is none.
fs::path privateTempDirName();
/// Forgets the folder this process found, so the next call looks as another process would.
void forgetPrivateTempDirForTesting();

/// The file of a lock this user's processes share (the device lock, the trace log's locks):
/// "<base>.<uid>" (with the test prefix) in the private temporary folder, where no other user
/// can make it first. 0, or privateTempDir's error with *out empty.
[[nodiscard]] std::int32_t sharedLockFile(const std::string& base, fs::path* out);

/// Name of a POSIX named semaphore or shared object, made per user: "/<base>.<uid>".
/// A test prefix keeps test runs apart from a running application.
std::string sharedName(const std::string& base);
void setSharedNamePrefixForTesting(const std::string& prefix);  // empty restores

}  // namespace lv::paths
