// The cross-process scanner lock: one holder at a time across processes, crash recovery
// only when no live process uses the semaphore.
#include "lvplat/UsbDeviceLock.h"

#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using lv::plat::UsbDeviceLock;

class UsbDeviceLockTest : public ::testing::Test
{
protected:
    std::string name() const { return lv::paths::sharedName("lvtest.devicelock"); }
    std::filesystem::path users() const { return m_home.root() / "devicelock.users"; }
    lv::test::TempHome m_home;
};

// Runs body in a child process and returns its exit status (the child never returns).
template <typename Body>
int inChild(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(UsbDeviceLockTest, AnotherProcessFindsTheLockBusyWhileItIsHeld)
{
    UsbDeviceLock lock;
    ASSERT_EQ(0, lock.open(name(), users()));
    ASSERT_EQ(UsbDeviceLock::Try::Taken, lock.tryLock());
    EXPECT_EQ(UsbDeviceLock::Try::Busy, lock.tryLock());  // not recursive

    auto childTry = [&] {
        UsbDeviceLock other;
        if (other.open(name(), users()) != 0) {
            return 10;
        }
        const UsbDeviceLock::Try t = other.tryLock();
        if (t == UsbDeviceLock::Try::Taken) {
            (void)other.unlock();
        }
        return static_cast<int>(t);
    };
    EXPECT_EQ(static_cast<int>(UsbDeviceLock::Try::Busy), inChild(childTry));
    ASSERT_EQ(0, lock.unlock());
    EXPECT_EQ(static_cast<int>(UsbDeviceLock::Try::Taken), inChild(childTry));
    EXPECT_EQ(1, lock.value());
}

TEST_F(UsbDeviceLockTest, ALockLeftByADeadProcessIsFreedOnlyWhenNoLiveUserRemains)
{
    // The child takes the lock and dies holding it.
    ASSERT_EQ(
        0, inChild([&] {
            UsbDeviceLock dying;
            if (dying.open(name(), users()) != 0 || dying.tryLock() != UsbDeviceLock::Try::Taken) {
                return 1;
            }
            _exit(0);  // no close: the crash case
        }));
    UsbDeviceLock first;
    ASSERT_EQ(0, first.open(name(), users()));
    EXPECT_EQ(1, first.value());  // made anew: nobody alive used it
    ASSERT_EQ(UsbDeviceLock::Try::Taken, first.tryLock());

    UsbDeviceLock second;  // a live user exists: the taken semaphore is kept
    ASSERT_EQ(0, second.open(name(), users()));
    EXPECT_EQ(UsbDeviceLock::Try::Busy, second.tryLock());
    EXPECT_EQ(0, second.close());
    EXPECT_EQ(0, first.value());  // the second user leaving did not remove it
    ASSERT_EQ(0, first.unlock());
    EXPECT_EQ(0, first.close());
    // the last user removed it
    EXPECT_FALSE(std::filesystem::exists(UsbDeviceLock::semaphoreFile(name(), users())));
}

// The lock lives in a folder only the user can write to; a semaphore file there that is
// open to others, or not the user's own, is never used.
TEST_F(UsbDeviceLockTest, ASemaphoreFileOpenToOthersOrNotTheUsersOwnIsRefused)
{
    const std::filesystem::path file = UsbDeviceLock::semaphoreFile(name(), users());
    EXPECT_EQ(m_home.root() / name().substr(1), file);
    {
        UsbDeviceLock holder;  // a live user, so a second one opens the file as it is
        ASSERT_EQ(0, holder.open(name(), users()));
        struct stat st
        {
        };
        ASSERT_EQ(0, ::stat(file.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);

        ASSERT_EQ(0, ::chmod(file.c_str(), 0666));
        UsbDeviceLock second;
        EXPECT_EQ(EACCES, second.open(name(), users()));
        EXPECT_FALSE(second.isOpen());
        ASSERT_EQ(0, ::chmod(file.c_str(), 0600));
        if (::geteuid() == 0) {
            ASSERT_EQ(0, ::chown(file.c_str(), 65534, 65534));
            EXPECT_EQ(EACCES, second.open(name(), users()));
            ASSERT_EQ(0, ::chown(file.c_str(), 0, 0));
        }
        EXPECT_EQ(0, second.open(name(), users()));
        EXPECT_EQ(UsbDeviceLock::Try::Taken, second.tryLock());
        EXPECT_EQ(UsbDeviceLock::Try::Busy, holder.tryLock());  // one semaphore for both
        EXPECT_EQ(0, second.unlock());
    }
    // with no live user left a link in its place is replaced, never followed
    std::filesystem::create_symlink(m_home.root() / "elsewhere", file);
    UsbDeviceLock fresh;
    ASSERT_EQ(0, fresh.open(name(), users()));
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_FALSE(std::filesystem::exists(m_home.root() / "elsewhere"));
}

TEST_F(UsbDeviceLockTest, AClosedLockRefusesEveryCall)
{
    UsbDeviceLock lock;
    int err = 0;
    EXPECT_EQ(UsbDeviceLock::Try::Failed, lock.tryLock(&err));
    EXPECT_NE(0, err);
    EXPECT_NE(0, lock.unlock());
    EXPECT_NE(0, lock.open(name(), m_home.root() / "missing" / "users"));
    EXPECT_FALSE(lock.isOpen());
}

}  // namespace
