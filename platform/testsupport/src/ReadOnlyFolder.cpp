// Read-only folders for tests: mode bits, and the immutable flag where root ignores them.
#include "lvtest/ReadOnlyFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::test {

namespace {

// Sets or clears the folder's (or file's) immutable flag; false when the file system or
// rights refuse.
bool setImmutable(const std::filesystem::path& folder, bool on)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : m_folder(std::move(folder))
{
    struct stat st
    {
    };
    if (::stat(m_folder.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
        return;
    }
    m_mode = st.st_mode & 07777;
    if (::chmod(m_folder.c_str(), m_mode & ~0222u) != 0) {
        return;
    }
    if (::geteuid() == 0) {
        m_immutable = setImmutable(m_folder, true);
        if (!m_immutable) {
            (void)::chmod(m_folder.c_str(), m_mode);
            return;
        }
    }
    m_active = true;
}

ReadOnlyFolder::~ReadOnlyFolder() { restore(); }

void ReadOnlyFolder::restore()
{
    if (!m_active) {
        return;
    }
    if (m_immutable) {
        (void)setImmutable(m_folder, false);
    }
    (void)::chmod(m_folder.c_str(), m_mode);
    m_active = false;
}

}  // namespace lv::test
