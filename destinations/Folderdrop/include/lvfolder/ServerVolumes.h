// Server volumes of the save-to-folder destination: what kind of volume holds a folder
// (read from the mount table), the network location of a folder, the server addresses the
// window accepts, mounting a server or the online disk with the user name and password kept
// apart from the address, and the write test of a save folder. Main thread.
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

/// One reading of the mount table (/proc/self/mounts format).
class MountTable
{
public:
    static MountTable parse(const std::string& text);
    /// The system's table now.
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
