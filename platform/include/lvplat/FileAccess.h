// Small file operations the common routines need below the standard library: exclusive
// creation, writes with the disk-full codes, and the current user's access to a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

struct stat;

namespace lv::plat {

/// A new file this process created and holds open for writing. Not thread-safe; one owner.
class ExclusiveFile
{
public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    /// Creates path with the given mode; never opens an existing name or follows a link
    /// there (the test and the creation are one step). 0, -48 name taken, -43 missing
    /// folder, -54 permission, -37 a name the folder's file system does not take (a
    /// character it refuses), -50 bad path (a name too long), -34 disk full, -4960 other
    /// failure.
    [[nodiscard]] static std::int32_t create(const std::filesystem::path& path, unsigned mode,
                                             ExclusiveFile* out);

    bool isOpen() const { return m_fd >= 0; }
    /// Writes every byte (retrying short writes). 0, -34 no room (disk, quota or file size
    /// limit), -36 I/O error, -50 not open, -4960 other failure.
    [[nodiscard]] std::int32_t writeAll(std::span<const std::uint8_t> bytes);
    /// Closes the file; a late write error reported by the close is returned like writeAll's.
    [[nodiscard]] std::int32_t close();

private:
    int m_fd = -1;
};

/// A regular file opened for reading as openRegularFile opens it (a FIFO, a device or a
/// socket refused without waiting on it), read in pieces. Not thread-safe; one owner.
class ReadOnlyFile
{
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    /// 0, or openRegularFile's codes: -43 missing, -50 not a regular file, -54 permission,
    /// -4960 other failure.
    [[nodiscard]] static std::int32_t open(const std::filesystem::path& path, ReadOnlyFile* out);

    bool isOpen() const { return m_fd >= 0; }
    /// The size the file had when it was opened.
    std::uint64_t size() const { return m_size; }
    /// Reads on from where the last read ended until `length` bytes came or the file ended;
    /// *got is how many came, also on failure. 0, -50 not open, or the failed read's code
    /// (lv::os::fromErrno: -36 for an I/O error).
    [[nodiscard]] std::int32_t read(void* buffer, std::size_t length, std::size_t* got);

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::filesystem::path m_path;  // for the tests' read failures
};

/// Tests only: a disk that fails reads. `fail` is asked for each path a ReadOnlyFile reads
/// and answers the errno its reads fail with (EIO...), or 0 to read it. An empty function
/// restores the system's answers. Set while no other thread reads files.
void setReadFailureForTesting(std::function<int(const std::filesystem::path&)> fail);

/// Tests only: a file system that refuses some names, as a server's does. `refuse` is asked
/// for each path ExclusiveFile::create is given and answers the errno that creating it fails
/// with (EINVAL, EILSEQ...), or 0 to create it. An empty function restores the system's
/// answers. Set while no other thread creates files.
void setCreateRefusalForTesting(std::function<int(const std::filesystem::path&)> refuse);

/// Makes `dir` and every missing folder above it, each new one with exactly `mode` whatever
/// the umask (the user's private folders: 0700); folders that exist are left as they are.
/// 0, -50 for an empty or relative path or a part that is not a folder, or the mkdir's code
/// (lv::os::fromErrno). Any thread.
[[nodiscard]] std::int32_t createDirectories(const std::filesystem::path& dir,
                                             unsigned mode = 0700);

/// Access of the current user: bit 0 readable, bit 1 writable; 0 for an empty path.
int accessRights(const std::filesystem::path& path);

/// Whether the current user may run the file the path names as a program; false for an
/// empty path.
bool mayExecute(const std::filesystem::path& path);

/// One state of a file: it differs after the file was replaced, rewritten or removed.
struct FileStamp
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file the path names (following links); exists false when there is none.
FileStamp fileStamp(const std::filesystem::path& path);

/// The stamp of a file from its stat.
FileStamp fileStampOf(const struct stat& st);

/// Whether both of the stamp's times lie two seconds or more before nowSeconds (since the
/// epoch). A file changed twice within its file system's time tick may keep its stamp, so a
/// copy of a file may be kept and trusted while the stamp is unchanged only once it settled.
bool stampSettled(const FileStamp& stamp, std::int64_t nowSeconds);

/// True when path (not a link's target) exists and carries the immutable flag, which
/// keeps even its owner from changing, renaming or removing it ("locked").
bool isImmutable(const std::filesystem::path& path);

/// Lowers the largest file this process may write to `bytes` for its lifetime, and lets
/// a write beyond it fail with "no room" instead of stopping the process. Tests only: it
/// gives a real full-disk failure without a full disk.
class ScopedFileSizeLimitForTesting
{
public:
    explicit ScopedFileSizeLimitForTesting(std::uint64_t bytes);
    ~ScopedFileSizeLimitForTesting();
    ScopedFileSizeLimitForTesting(const ScopedFileSizeLimitForTesting&) = delete;
    ScopedFileSizeLimitForTesting& operator=(const ScopedFileSizeLimitForTesting&) = delete;

private:
    std::uint64_t m_oldSoft = 0;
    void (*m_oldHandler)(int) = nullptr;
};

}  // namespace lv::plat
