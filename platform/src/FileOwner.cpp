// lstat, fchmodat and lchown: every call acts on the path itself and never on a link's
// target, so a link planted in a tree cannot turn a repair onto another file.
#include "lvplat/FileOwner.h"

#include "lvplat/OsErrors.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lv::plat {

namespace {

// A read-only file system counts as permErr here, while os::fromErrno gives it wPrErr.
std::int32_t changeCode(int err)
{
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return os::fnfErr;
        case EPERM:
        case EACCES:
        case EROFS:
            return os::permErr;
        case ENOTSUP:
        case ELOOP:
        case EINVAL:
            return os::paramErr;
        default:
            return os::genericFailure;
    }
}

class SystemFileChanger final : public FileChanger
{
public:
    std::int32_t changeMode(const std::filesystem::path& path, unsigned permissions) override
    {
        // 07777 covers the nine permission bits plus set-user-ID, set-group-ID and sticky; file
        // type bits are refused.
        if (path.empty() || permissions > 07777) {
            return os::paramErr;
        }
        // glibc refuses a link here (ENOTSUP) instead of changing its target
        if (::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(permissions),
                       AT_SYMLINK_NOFOLLOW) != 0) {
            return changeCode(errno);
        }
        return os::noErr;
    }

    std::int32_t changeOwner(const std::filesystem::path& path, std::uint32_t uid) override
    {
        if (path.empty()) {
            return os::paramErr;
        }
        // A group of -1 leaves the group as it is. Linux may clear the set-user-ID and
        // set-group-ID bits on a change of owner, so a caller who wants them kept sets the mode
        // afterwards.
        if (::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0) {
            return changeCode(errno);
        }
        return os::noErr;
    }
};

SystemFileChanger g_systemChanger;
std::atomic<FileChanger*> g_testChanger{nullptr};

}  // namespace

// For a link, the facts are those of the link itself. On failure *out keeps its default values.
std::int32_t fileFacts(const std::filesystem::path& path, FileFacts* out)
{
    *out = FileFacts{};
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        // The empty path is tested first because no lstat ran for it and errno would be stale.
        return path.empty() || errno == ENOENT || errno == ENOTDIR ? os::fnfErr
                                                                   : os::genericFailure;
    }
    out->isLink = S_ISLNK(st.st_mode);
    out->isDirectory = S_ISDIR(st.st_mode);
    out->permissions = static_cast<unsigned>(st.st_mode) & 07777u;
    out->owner = static_cast<std::uint32_t>(st.st_uid);
    return os::noErr;
}

std::uint32_t currentUserId() { return static_cast<std::uint32_t>(::getuid()); }

// An empty result means that no account has this ID or that the look-up failed; the two are not
// told apart.
std::string accountName(std::uint32_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 where the system names no size, hence the fallback.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr) {
        return {};
    }
    // pw_name points into the local buffer, so it is copied into the returned string before the
    // buffer goes.
    return found->pw_name;
}

FileChanger& fileChanger()
{
    FileChanger* changer = g_testChanger.load(std::memory_order_acquire);
    return changer != nullptr ? *changer : g_systemChanger;
}

// The changer is not owned: it must outlive its use, and nullptr brings back the system one. The
// release store pairs with the acquire load in fileChanger, so another thread sees the object
// fully built.
void setFileChangerForTesting(FileChanger* changer)
{
    g_testChanger.store(changer, std::memory_order_release);
}

}  // namespace lv::plat
