// The cross-process scanner lock over a semaphore file and flock(2) on a companion file.
//
// Method
//   Every open handle keeps a shared flock on the users file. Setting up and closing run
//   under an exclusive flock on a second guard file, so that the test "am I the only user?"
//   (an exclusive flock on the users file that succeeds) and the removal or re-creation of
//   the semaphore happen as one step for all processes. flock(2) locks belong to the open
//   file, so they vanish with a process that dies, and two handles of one process count as
//   two users.
#include "lvplat/UsbDeviceLock.h"

#include "lvplat/Clock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lv::plat {

namespace {

// The guard is held for a few system calls only; a holder stopped for longer than this is
// treated as a failure rather than waited for without end.
constexpr int kGuardTries = 2000;
constexpr std::chrono::milliseconds kGuardRetry{1};

int openFile(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int flockRetrying(int fd, int op)
{
    while (::flock(fd, op) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Holds the exclusive guard for one set-up or close.
class Guard
{
public:
    explicit Guard(const std::filesystem::path& usersFile)
    {
        std::filesystem::path guardPath = usersFile;
        guardPath += ".guard";
        m_fd = openFile(guardPath);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        for (int i = 0; i < kGuardTries; ++i) {
            m_error = flockRetrying(m_fd, LOCK_EX | LOCK_NB);
            if (m_error != EWOULDBLOCK) {
                return;
            }
            lv::clock().sleepFor(kGuardRetry);
        }
    }
    ~Guard()
    {
        if (m_fd >= 0) {
            ::close(m_fd);  // drops the flock
        }
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

}  // namespace

UsbDeviceLock::~UsbDeviceLock() { close(); }

std::filesystem::path UsbDeviceLock::semaphoreFile(const std::string& semName,
                                                   const std::filesystem::path& usersFile)
{
    return usersFile.parent_path() / semName.substr(semName.starts_with('/') ? 1 : 0);
}

int UsbDeviceLock::open(const std::string& semName, const std::filesystem::path& usersFile)
{
    close();
    const std::filesystem::path semFile = semaphoreFile(semName, usersFile);
    if (semFile.filename().empty() || semFile == usersFile) {
        return EINVAL;
    }
    Guard guard(usersFile);
    if (guard.error() != 0) {
        return guard.error();
    }
    const int fd = openFile(usersFile);
    if (fd < 0) {
        return errno;
    }
    // Only user: whatever the semaphore holds was left by a process that is gone.
    const bool alone = flockRetrying(fd, LOCK_EX | LOCK_NB) == 0;
    if (alone) {
        SemaphoreFile::remove(semFile);
    }
    int err = flockRetrying(fd, LOCK_SH);
    if (err == 0) {
        err = SemaphoreFile::create(semFile, 1, &m_sem);
        if (err == EEXIST) {
            err = SemaphoreFile::open(semFile, &m_sem);
        }
    }
    if (err != 0) {
        ::close(fd);
        return err;
    }
    m_usersFd = fd;
    m_name = semFile;
    m_usersFile = usersFile;
    return 0;
}

UsbDeviceLock::Try UsbDeviceLock::tryLock(int* err)
{
    switch (m_sem.tryWait()) {
        case SemaphoreFile::Try::Taken:
            return Try::Taken;
        case SemaphoreFile::Try::Busy:
            return Try::Busy;
        case SemaphoreFile::Try::Failed:
            break;
    }
    if (err) {
        *err = m_sem.isOpen() ? errno : EINVAL;
    }
    return Try::Failed;
}

int UsbDeviceLock::unlock() { return m_sem.post(); }

int UsbDeviceLock::close()
{
    if (m_usersFd < 0) {
        return 0;
    }
    m_sem.close();
    int err = 0;
    {
        Guard guard(m_usersFile);
        // The last live user takes the name along; with others still on it the name stays.
        if (guard.error() == 0 && flockRetrying(m_usersFd, LOCK_EX | LOCK_NB) == 0) {
            err = SemaphoreFile::remove(m_name);
            if (err == ENOENT) {
                err = 0;
            }
        }
        ::close(m_usersFd);
        m_usersFd = -1;
    }
    m_name.clear();
    m_usersFile.clear();
    return err;
}

}  // namespace lv::plat
