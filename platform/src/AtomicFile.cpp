// Whole-file reads, and replacement or creation: temporary file beside the target, fsync,
// rename (never over an existing file when creating), fsync folder.
#include "lvplat/AtomicFile.h"

#include "lvplat/OsErrors.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lv::plat {

namespace {

// Closes a descriptor on every path; close errors of the folder are of no interest.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::string temporaryName(const std::string& base)
{
    // The name only has to be unlikely to exist; O_EXCL catches the rest.
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.%08x", static_cast<int>(::getpid()),
                  counter.fetch_add(1), static_cast<unsigned>(rng()));
    return "." + base + suffix + ".tmp";
}

std::int32_t writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os::fromErrno(errno);
        }
        if (n == 0) {
            return os::dskFulErr;  // a zero write means the device took nothing
        }
        done += static_cast<std::size_t>(n);
    }
    return os::noErr;
}

// Writes and syncs the temporary file; the caller removes it on failure. A negative mode
// keeps the creation mode.
std::int32_t fillTemporary(int fd, std::span<const std::uint8_t> bytes, int mode)
{
    if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
        return os::fromErrno(errno);
    }
    if (const std::int32_t rc = writeAll(fd, bytes); rc != os::noErr) {
        return rc;
    }
    if (::fsync(fd) != 0) {
        return os::fromErrno(errno);
    }
    return os::noErr;
}

}  // namespace

namespace {

enum class Publish
{
    Replace,    // rename over whatever has the name
    NoReplace,  // the name must still be free
};

// Moves the finished temporary file to its name without replacing anything: rename with
// RENAME_NOREPLACE, or a hard link where the file system lacks it.
int publishNew(int dir, const std::string& tmpName, const std::string& name)
{
    if (::renameat2(dir, tmpName.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    if (::linkat(dir, tmpName.c_str(), dir, name.c_str(), 0) != 0) {
        return errno;
    }
    ::unlinkat(dir, tmpName.c_str(), 0);
    return 0;
}

// A new temporary file beside path, open for writing, with the folder it is in.
struct Temporary
{
    Fd dir{-1};
    Fd file{-1};
    std::string tmpName;
    std::string name;  // the name it is published under
};

std::int32_t openTemporary(const std::filesystem::path& path, mode_t createMode, Temporary* t)
{
    t->name = path.filename().string();
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    t->dir.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (t->dir.get() < 0) {
        return os::fromErrno(errno);
    }
    int rawFd = -1;
    for (int attempt = 0; attempt < 16 && rawFd < 0; ++attempt) {
        t->tmpName = temporaryName(t->name);
        rawFd = ::openat(t->dir.get(), t->tmpName.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (rawFd < 0 && errno != EEXIST) {
            return os::fromErrno(errno);
        }
    }
    if (rawFd < 0) {
        return os::genericFailure;
    }
    t->file.reset(rawFd);
    return os::noErr;
}

// Closes the filled temporary file and, when rc is still noErr, publishes it under its name;
// on any failure the temporary file is removed and the failure returned.
std::int32_t publishTemporary(Temporary& t, bool replace, std::int32_t rc)
{
    if (::close(t.file.release()) != 0 && rc == os::noErr) {
        rc = os::fromErrno(errno);
    }
    if (rc == os::noErr) {
        if (replace) {
            if (::renameat(t.dir.get(), t.tmpName.c_str(), t.dir.get(), t.name.c_str()) != 0) {
                rc = os::fromErrno(errno);
            }
        } else if (const int e = publishNew(t.dir.get(), t.tmpName, t.name); e != 0) {
            rc = e == EEXIST ? os::dupFNErr : os::fromErrno(e);
        }
    }
    if (rc != os::noErr) {
        ::unlinkat(t.dir.get(), t.tmpName.c_str(), 0);
        return rc;
    }
    // The new file is in place; a folder that cannot be synced (some file systems refuse)
    // does not undo that, so its result is not reported.
    ::fsync(t.dir.get());
    return os::noErr;
}

// A temporary file beside path, filled and synced, then published under path; on failure
// nothing is left. A mode of -1 keeps the creation mode (0666 less the umask).
std::int32_t writeBeside(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         int mode, Publish publish)
{
    const std::string name = path.filename().string();
    if (path.empty() || name.empty() || name == "." || name == ".." || mode > 07777) {
        return os::paramErr;
    }
    Temporary t;
    if (const std::int32_t rc = openTemporary(path, mode < 0 ? 0666 : 0600, &t); rc != os::noErr) {
        return rc;
    }
    return publishTemporary(t, publish == Publish::Replace,
                            fillTemporary(t.file.get(), bytes, mode));
}

}  // namespace

std::int32_t replaceFileAtomically(const std::filesystem::path& path,
                                   std::span<const std::uint8_t> bytes, unsigned mode)
{
    if (mode > 07777) {
        return os::paramErr;
    }
    return writeBeside(path, bytes, static_cast<int>(mode), Publish::Replace);
}

std::int32_t createFileAtomically(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes)
{
    return writeBeside(path, bytes, -1, Publish::NoReplace);
}

std::int32_t renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (from.empty() || to.empty()) {
        return os::paramErr;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return os::noErr;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno == EEXIST ? os::dupFNErr : os::fromErrno(errno);
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? os::dupFNErr : os::fromErrno(errno);
    }
    ::unlink(from.c_str());
    return os::noErr;
}

std::int32_t syncFolder(const std::filesystem::path& dir)
{
    if (dir.empty()) {
        return os::paramErr;
    }
    Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        return errno == ENOTDIR ? os::paramErr : os::fromErrno(errno);
    }
    if (::fsync(folder.get()) != 0 && errno != EINVAL) {  // EINVAL: nothing to sync there
        return os::fromErrno(errno);
    }
    return os::noErr;
}

std::int32_t openRegularFile(const std::filesystem::path& path, int* fd, std::uint64_t* size,
                             bool followLinks)
{
    if (fd == nullptr || size == nullptr) {
        return os::paramErr;
    }
    *fd = -1;
    *size = 0;
    // O_NONBLOCK: opening a FIFO without a writer would wait for ever
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    Fd file(::open(path.c_str(), flags));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return os::fnfErr;
        }
        if (errno == ELOOP || errno == ENXIO) {
            return os::paramErr;  // a link not to follow, or a socket
        }
        return errno == EACCES || errno == EPERM ? os::permErr : os::genericFailure;
    }
    struct stat st
    {
    };
    if (::fstat(file.get(), &st) != 0) {
        return os::genericFailure;
    }
    if (!S_ISREG(st.st_mode)) {
        return os::paramErr;
    }
    // reads of a regular file never wait; clearing the flag keeps later users plain
    const int now = ::fcntl(file.get(), F_GETFL);
    if (now >= 0) {
        (void)::fcntl(file.get(), F_SETFL, now & ~O_NONBLOCK);
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    *fd = file.release();
    return os::noErr;
}

std::int32_t copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to,
                                bool replace)
{
    const std::string name = to.filename().string();
    if (from.empty() || to.empty() || name.empty() || name == "." || name == "..") {
        return os::paramErr;
    }
    int rawSource = -1;
    std::uint64_t size = 0;
    if (const std::int32_t rc = openRegularFile(from, &rawSource, &size); rc != os::noErr) {
        return rc;
    }
    Fd source(rawSource);
    Temporary t;
    if (const std::int32_t rc = openTemporary(to, 0666, &t); rc != os::noErr) {
        return rc;
    }
    std::int32_t rc = os::noErr;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            rc = os::fromErrno(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        if ((rc = writeAll(t.file.get(), {buffer.data(), static_cast<std::size_t>(n)})) !=
            os::noErr) {
            break;
        }
    }
    if (rc == os::noErr && ::fsync(t.file.get()) != 0) {
        rc = os::fromErrno(errno);
    }
    return publishTemporary(t, replace, rc);
}

std::int32_t readWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                           std::string* out)
{
    if (!out) {
        return os::paramErr;
    }
    out->clear();
    int raw = -1;
    std::uint64_t size = 0;
    if (const std::int32_t rc = openRegularFile(path, &raw, &size); rc != os::noErr) {
        return rc == os::fnfErr ? os::fnfErr : os::genericFailure;
    }
    Fd fd(raw);
    if (size > maxBytes) {
        return os::genericFailure;
    }
    out->resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < out->size()) {
        const ssize_t n = ::read(fd.get(), out->data() + done, out->size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            out->clear();  // failed, or shrank while being read: never half a file
            return os::genericFailure;
        }
        done += static_cast<std::size_t>(n);
    }
    return os::noErr;
}

}  // namespace lv::plat
