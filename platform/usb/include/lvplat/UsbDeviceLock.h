// The cross-process scanner lock: a semaphore of value 1 that every process of the user
// takes before it talks to the scanner, kept in a file beside a companion file that tells
// whether any live process still uses it.
#pragma once

#include "lvplat/SharedMemory.h"

#include <filesystem>
#include <string>

namespace lv::plat {

/// One process's handle on the lock. Every open handle holds a shared lock on the users
/// file; a semaphore left taken by a process that died is only replaced when no other live
/// process holds that file, so two live processes always meet on the same semaphore.
/// tryLock and unlock may come from any thread; open and close from one owner.
class UsbDeviceLock
{
public:
    enum class Try
    {
        Taken,
        Busy,  // another thread or process holds it
        Failed,
    };

    UsbDeviceLock() = default;
    ~UsbDeviceLock();
    UsbDeviceLock(const UsbDeviceLock&) = delete;
    UsbDeviceLock& operator=(const UsbDeviceLock&) = delete;

    /// Opens the semaphore named `semName` ("/NAME"), kept in the file NAME beside
    /// `usersFile` (mode 0600, value 1 when made), and registers as a user in `usersFile`
    /// (made 0600 when missing). Their folder must be one only this user can write to (the
    /// private runtime folder), so no other user can make or hold the lock first. When no
    /// other live user exists the old semaphore is removed and made anew. 0, or the errno of
    /// the failed step (nothing is left open then; EACCES for a semaphore file that is not
    /// this user's own, closed to others).
    [[nodiscard]] int open(const std::string& semName, const std::filesystem::path& usersFile);
    /// Where open() keeps the semaphore `semName` for `usersFile`.
    static std::filesystem::path semaphoreFile(const std::string& semName,
                                               const std::filesystem::path& usersFile);
    bool isOpen() const { return m_sem.isOpen(); }
    /// Takes the lock without waiting; *err receives errno for Failed (optional).
    Try tryLock(int* err = nullptr);
    /// Releases it. 0 or errno.
    [[nodiscard]] int unlock();
    /// Closes the handle; the last live user also removes the semaphore's name. 0, or the
    /// errno of a failed close or removal (the handle is closed in any case).
    int close();
    /// The semaphore's value, -1 when unknown (tests).
    int value() const { return m_sem.value(); }

private:
    SemaphoreFile m_sem;
    std::filesystem::path m_name;  // the semaphore's file
    std::filesystem::path m_usersFile;
    int m_usersFd = -1;
};

}  // namespace lv::plat
