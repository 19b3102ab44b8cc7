// Volume queries over statvfs and stat.
#include "lvplat/Volume.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace lv::plat {

namespace {

// Both queries write `out` on success alone and tell a path that doesn't exist (-43) from other
// failures (-4960).
class SystemVolumes final : public VolumeInfo
{
public:
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; the cast comes
    // first so that the product is computed in 64 bits.
    std::int32_t freeBytes(const std::filesystem::path& path, std::uint64_t* out) override
    {
        struct statvfs vfs;
        if (::statvfs(path.c_str(), &vfs) != 0) {
            return errno == ENOENT ? -43 : -4960;
        }
        *out = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        return 0;
    }

    // Paths on the same mounted file system share a device number, so equal ids mean one volume.
    std::int32_t volumeId(const std::filesystem::path& path, std::uint64_t* out) override
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            return errno == ENOENT ? -43 : -4960;
        }
        *out = static_cast<std::uint64_t>(st.st_dev);
        return 0;
    }
};

// Undoes the octal escapes (\040 for a blank) of a mount table field.
std::string unescapeMountField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three characters have to follow the backslash. In `/my\040disk` the digits 040 give 32,
        // a blank, and the index skips them; a backslash without three octal digits is kept as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// True when mountPoint is path or one of its parent folders.
bool isUnder(const std::string& path, const std::string& mountPoint)
{
    // The root needs its own case: for `/home` the character after the prefix `/` is `h`, which
    // the test below would refuse.
    if (mountPoint == "/") {
        return true;
    }
    // The prefix has to end at a folder boundary, so `/mnt/data` doesn't hold `/mnt/database`.
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

SystemVolumes g_systemVolumes;
// Borrowed; null selects g_systemVolumes.
std::atomic<VolumeInfo*> g_testVolumes{nullptr};

}  // namespace

std::int32_t VolumeInfo::fileSystemType(const std::filesystem::path& path, std::string* out)
{
    out->clear();
    std::error_code ec;
    // The table lists resolved mount points, so links in the path are followed first. This needs
    // the path to exist.
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) {
        return ec == std::errc::no_such_file_or_directory ? -43 : -4960;
    }
    std::ifstream table("/proc/self/mountinfo");
    if (!table) {
        return -4960;
    }
    // The mount whose point is the longest prefix of the path holds it; of two mounts on
    // one point the later one covers the earlier.
    const std::string target = real.string();
    std::size_t bestLength = 0;
    bool found = false;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) {
            continue;
        }
        // The number of optional fields before the separator varies, so the type is found behind `
        // - ` and not by counting: `36 35 98:0 / /mnt rw - ext4 /dev/sda rw` gives ext4.
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) {
            continue;
        }
        std::istringstream tail(line.substr(dash + 3));
        std::string type;
        if (!(tail >> type)) {
            continue;
        }
        mountPoint = unescapeMountField(mountPoint);
        if (isUnder(target, mountPoint) && (!found || mountPoint.size() >= bestLength)) {
            found = true;
            bestLength = mountPoint.size();
            *out = type;
        }
    }
    return found ? 0 : -4960;
}

VolumeInfo& volumeInfo()
{
    // Pairs with the release store in the setter: a thread that sees the provider also sees what
    // was written to it before.
    VolumeInfo* provider = g_testVolumes.load(std::memory_order_acquire);
    return provider != nullptr ? *provider : g_systemVolumes;
}

void setVolumeInfoForTesting(VolumeInfo* provider)
{
    g_testVolumes.store(provider, std::memory_order_release);
}

}  // namespace lv::plat
