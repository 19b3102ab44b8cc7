// Server volumes of the save-to-folder destination: what kind of volume holds a folder
// (read from the mount table and the user's GVfs mount folder), the network location of a
// folder and the service address of a WebDAV one, the choosers' start folder, the server
// addresses the window accepts, mounting a server or the online disk with the user name and
// password kept apart from the address, and the write test of a save folder. Main thread.
#pragma once

#include "lvplat/ServerMount.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lv::folder {

namespace fs = std::filesystem;

/// Volume kinds of pathCheck.
inline constexpr int kVolumeMissing = -1;
inline constexpr int kVolumeLocal = 0;
inline constexpr int kVolumeAfp = 1;
inline constexpr int kVolumeSmb = 2;
inline constexpr int kVolumeWebDav = 3;

struct MountEntry
{
    std::string source;   // "//guest@H/docs", "gvfsd-fuse", "https://host/dav/"
    fs::path mountPoint;  // escapes decoded
    std::string type;     // "cifs", "fuse.gvfsd-fuse", "davfs", "ext4"
};

/// The folder GVfs mounts its shares under: $XDG_RUNTIME_DIR/gvfs (none without the
/// variable).
std::optional<fs::path> gvfsMountFolder();

/// One reading of the mount table (/proc/self/mounts format).
class MountTable
{
public:
    static MountTable parse(const std::string& text);
    /// The system's table now, with the user's GVfs mount folder as a GVfs mount when it
    /// exists (its FUSE mount may be listed under another path, or not at all to this
    /// process).
    static MountTable current();
    /// The entry whose mount point holds path (the longest match), or none.
    const MountEntry* entryFor(const fs::path& path) const;
    const std::vector<MountEntry>& entries() const { return m_entries; }

private:
    std::vector<MountEntry> m_entries;
};

/// Kind of the volume that holds an existing path: SMB (cifs, smb3, a GVfs smb-share), AFP
/// (afpfs, a GVfs afp-volume), WebDAV (davfs, a GVfs dav or davs share), local otherwise;
/// kVolumeMissing when the path does not exist.
int pathCheck(const fs::path& path, const MountTable& table);

/// The network location of a folder: "smb://host/share/below", "afp://host/volume/below",
/// the online-disk folder text for WebDAV, the folder's own normalised path when local;
/// none when the folder does not exist.
std::optional<std::string> copyMountInfoOfFolder(const fs::path& folder, const MountTable& table,
                                                 const std::string& onlineDiskFolder);

/// The folders that stand for mounted volumes: each mount point, and for GVfs each share
/// folder below its mount folder.
std::vector<fs::path> volumeFolders(const MountTable& table);

/// The service address of a folder on a WebDAV volume, as a login address is written:
/// "davs://host[:port]/prefix/below" (dav:// without TLS); none when the folder is on no
/// WebDAV volume.
std::optional<std::string> webDavAddressOfFolder(const fs::path& folder, const MountTable& table);

/// Where a folder chooser starts for a field's text: a service address under the online
/// disk's prefix is turned back into its mounted folder; that folder (or the text itself)
/// when it is an existing folder, else the Documents folder when it exists, else home.
fs::path chooserStartFolder(const std::string& fieldText, const MountTable& table);

/// A server address the Connect button accepts: blanks and line ends around it removed, the
/// scheme smb or afp (any case) and a host. The trimmed address, or none.
std::optional<std::string> acceptedServerAddress(const std::string& typed);

/// The online disk's WebDAV prefix (always https: "davs://server/"); a login address is the
/// prefix + user + "/".
std::string onlineDiskPrefix();
/// Mounts the online disk for user: davs only, the password handed to the mounter apart.
std::int32_t loginOnlineDisk(lv::plat::ServerMounter& mounter, const std::string& user,
                             const std::string& password, std::string* message);

/// Whether files can be written into folder: a new file of a unique name is made exclusively
/// and removed again (nothing of another program's is touched).
bool checkSavePath(const fs::path& folder);

}  // namespace lv::folder
