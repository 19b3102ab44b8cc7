// Exclusive file creation, complete writes and access checks over POSIX.
#include "lvplat/FileAccess.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/OsErrors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lv::plat {

namespace {

// Empty unless a test sets it. Nothing locks it, so it must not be replaced while another thread
// creates files.
std::function<int(const std::filesystem::path&)>& createRefusal()
{
    static std::function<int(const std::filesystem::path&)> refuse;
    return refuse;
}

std::function<int(const std::filesystem::path&)>& readFailure()
{
    static std::function<int(const std::filesystem::path&)> fail;
    return fail;
}

// Unlike os::fromErrno, this gives genericFailure for errors such as EBADF or EINVAL, since a
// failed write or close does not point to a bad argument from the caller.
std::int32_t writeErrorCode(int err)
{
    switch (err) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:  // the file may not grow any further: no room for it either
            return os::dskFulErr;
        case EIO:
            return os::ioErr;
        default:
            return os::genericFailure;
    }
}

}  // namespace

// Folders made here, parents included, all get the same mode, while those already there keep
// theirs. After a failure the folders made so far remain.
std::int32_t createDirectories(const std::filesystem::path& dir, unsigned mode)
{
    if (dir.empty() || !dir.is_absolute()) {
        return os::paramErr;
    }
    std::filesystem::path made;
    // Normalizing works on the text alone: "/a/b/../c" makes /a and /a/c, and b is never created
    // or looked at.
    for (const std::filesystem::path& part : dir.lexically_normal()) {
        made /= part;
        // The root needs no mkdir, and a trailing slash yields an empty last part.
        if (part.empty() || made == made.root_path()) {
            continue;
        }
        if (::mkdir(made.c_str(), static_cast<mode_t>(mode)) == 0) {
            // the umask may have narrowed the mode; the folder gets it exactly
            if (::chmod(made.c_str(), static_cast<mode_t>(mode)) != 0) {
                return os::fromErrno(errno);
            }
            continue;
        }
        if (errno != EEXIST) {
            return os::fromErrno(errno);
        }
        struct stat st
        {
        };
        // EEXIST also comes for a plain file. stat follows links, so a link to a folder is
        // accepted.
        if (::stat(made.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return os::paramErr;
        }
    }
    return os::noErr;
}

ExclusiveFile::~ExclusiveFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// The source gives up its descriptor; otherwise both destructors would close the same number,
// which by then might belong to another file.
ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

// Any existing entry with this name, even a dangling link, makes the open fail with EEXIST, and
// the caller gets dupFNErr. On failure after the argument check, *out holds no file, and a file it
// held before has been closed.
std::int32_t ExclusiveFile::create(const std::filesystem::path& path, unsigned mode,
                                   ExclusiveFile* out)
{
    if (!out || path.empty()) {
        return os::paramErr;
    }
    *out = ExclusiveFile();
    int fd = -1;
    // A refusal from the test hook is put in errno with fd left at -1, so it takes the same path
    // as a real failure of open.
    if (const int refused = createRefusal() ? createRefusal()(path) : 0; refused != 0) {
        errno = refused;
    } else {
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        const int err = errno;
        if (err == EINVAL || err == EILSEQ) {
            // the only flags are ours: the name itself is what the file system refuses (a
            // server's share a character, a strict one bytes that are not its encoding)
            return os::bdNamErr;
        }
        return err == ENOSPC || err == EDQUOT ? os::dskFulErr : os::fromErrno(err);
    }
    out->m_fd = fd;
    return os::noErr;
}

// write may take fewer bytes than offered: if 4 of 10 are taken, the next call offers the 6 from
// offset 4. After an error the bytes already written stay in the file. An empty span succeeds
// without a write.
std::int32_t ExclusiveFile::writeAll(std::span<const std::uint8_t> bytes)
{
    if (m_fd < 0) {
        return os::paramErr;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return writeErrorCode(errno);
        }
        if (n == 0) {
            return os::genericFailure;
        }
        done += static_cast<std::size_t>(n);
    }
    return os::noErr;
}

// Some file systems report a failed write only at close. The destructor drops that result, so a
// caller who needs it must call this first. A second call returns paramErr.
std::int32_t ExclusiveFile::close()
{
    if (m_fd < 0) {
        return os::paramErr;
    }
    const int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close reports an error: never retry it.
    if (::close(fd) != 0 && errno != EINTR) {
        return writeErrorCode(errno);
    }
    return os::noErr;
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_size(std::exchange(other.m_size, 0)),
      m_path(std::move(other.m_path))
{
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
        m_path = std::move(other.m_path);
    }
    return *this;
}

// The size is the one found at opening; read does not rely on it and goes on to the actual end of
// the file.
std::int32_t ReadOnlyFile::open(const std::filesystem::path& path, ReadOnlyFile* out)
{
    if (!out || path.empty()) {
        return os::paramErr;
    }
    *out = ReadOnlyFile();
    int fd = -1;
    std::uint64_t size = 0;
    if (const std::int32_t rc = openRegularFile(path, &fd, &size); rc != os::noErr) {
        return rc;
    }
    out->m_fd = fd;
    out->m_size = size;
    out->m_path = path;
    return os::noErr;
}

// Continues from where the last read stopped. noErr with *got below length means the end of the
// file was reached; after an error *got still counts the bytes that arrived before it.
std::int32_t ReadOnlyFile::read(void* buffer, std::size_t length, std::size_t* got)
{
    if (got != nullptr) {
        *got = 0;
    }
    if (m_fd < 0 || got == nullptr || (buffer == nullptr && length > 0)) {
        return os::paramErr;
    }
    if (const int failed = readFailure() ? readFailure()(m_path) : 0; failed != 0) {
        return os::fromErrno(failed);
    }
    auto* bytes = static_cast<char*>(buffer);
    while (*got < length) {
        const ssize_t n = ::read(m_fd, bytes + *got, length - *got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os::fromErrno(errno);
        }
        if (n == 0) {
            break;  // the end of the file
        }
        *got += static_cast<std::size_t>(n);
    }
    return os::noErr;
}

void setReadFailureForTesting(std::function<int(const std::filesystem::path&)> fail)
{
    readFailure() = std::move(fail);
}

void setCreateRefusalForTesting(std::function<int(const std::filesystem::path&)> refuse)
{
    createRefusal() = std::move(refuse);
}

// A path that cannot be examined for whatever reason, such as a folder without search permission,
// gives the same default stamp as a missing file. For a link, the stamp is that of its target.
FileStamp fileStamp(const std::filesystem::path& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return FileStamp{};
    }
    return fileStampOf(st);
}

FileStamp fileStampOf(const struct stat& st)
{
    FileStamp s;
    s.exists = true;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

// A second change within one clock tick can leave the times as they were, so a stamp is relied on
// only once its later time lies two seconds back. A latest time of 10.9 s counts as 10 and is
// settled from 12 on. Below zero, plain division would round up: -1.5 s must become -2, not -1.
bool stampSettled(const FileStamp& stamp, std::int64_t nowSeconds)
{
    constexpr std::int64_t kSettleSeconds = 2;  // well beyond any file system's time tick
    constexpr std::int64_t kNsPerSecond = 1000000000;
    const std::int64_t latest = std::max(stamp.modifiedNs, stamp.changedNs);
    // whole seconds, rounded down as the times are
    const std::int64_t seconds =
        latest >= 0 ? latest / kNsPerSecond : -((-latest + kNsPerSecond - 1) / kNsPerSecond);
    return seconds + kSettleSeconds <= nowSeconds;
}

// Bit 1 is reading and bit 2 writing, so 3 means both. access checks against the real user, not
// the effective one.
int accessRights(const std::filesystem::path& path)
{
    if (path.empty()) {
        return 0;
    }
    int rights = 0;
    if (::access(path.c_str(), R_OK) == 0) {
        rights |= 1;
    }
    if (::access(path.c_str(), W_OK) == 0) {
        rights |= 2;
    }
    return rights;
}

// For a folder, true means that it may be searched.
bool mayExecute(const std::filesystem::path& path)
{
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

ScopedFileSizeLimitForTesting::ScopedFileSizeLimitForTesting(std::uint64_t bytes)
{
    // Must come before the limit: by default SIGXFSZ ends the process, whereas with it ignored the
    // write fails with EFBIG, which writeAll reports as dskFulErr. Both settings apply to the
    // whole process.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim
    {
    };
    ::getrlimit(RLIMIT_FSIZE, &lim);
    m_oldSoft = lim.rlim_cur;
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without privileges.
    lim.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

ScopedFileSizeLimitForTesting::~ScopedFileSizeLimitForTesting()
{
    struct rlimit lim
    {
    };
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = static_cast<rlim_t>(m_oldSoft);
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // Restored after the limit, so that the low limit is never in force with the default action.
    // SIG_ERR means no former handler was learned.
    std::signal(SIGXFSZ, m_oldHandler == SIG_ERR ? SIG_DFL : m_oldHandler);
}

// False also covers a file that cannot be opened, a link, and a file system without these flags,
// so it does not prove that the file can be changed.
bool isImmutable(const std::filesystem::path& path)
{
    // O_PATH cannot ask for the flags; a read-only open without following a link can,
    // and does not block on a FIFO
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    const bool locked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
    ::close(fd);
    return locked;
}

}  // namespace lv::plat
