// Named semaphores and shared file mappings: what cooperating processes of one user meet on
// (the trace ring and its locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace lv::plat {

/// One POSIX named semaphore, opened by this process. Closing it leaves the name in place.
/// Results are 0 or the errno value of the failed call. The calls may come from any thread.
class NamedSemaphore
{
public:
    enum class Try
    {
        Taken,
        Busy,  // the value was 0
        Failed,
    };

    NamedSemaphore() = default;
    ~NamedSemaphore();
    NamedSemaphore(NamedSemaphore&& other) noexcept;
    NamedSemaphore& operator=(NamedSemaphore&& other) noexcept;
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    /// Creates a new semaphore (never opens an existing one) with `mode` (narrowed by the
    /// umask) and the given value.
    [[nodiscard]] static int create(const std::string& name, unsigned mode, unsigned value,
                                    NamedSemaphore* out);
    /// Opens an existing semaphore; EACCES when it is not this user's own, or is open to
    /// others (anyone may make a name first: such a semaphore is never used).
    [[nodiscard]] static int open(const std::string& name, NamedSemaphore* out);
    /// Removes the name; ENOENT when there was none.
    static int remove(const std::string& name);

    bool isOpen() const { return m_sem != nullptr; }
    /// Takes the semaphore without waiting.
    Try tryWait();
    [[nodiscard]] int post();
    /// Current value, -1 when it cannot be read.
    int value() const;
    void close();

private:
    void* m_sem = nullptr;
};

/// A semaphore kept in a file, for a folder only this user can write to (the private runtime
/// folder): every process of the user that opens the file shares it, and no other user can
/// make it or hold it first, as anyone can with a named semaphore's name. Results are 0 or
/// an errno value. The calls may come from any thread; open and close from one owner.
class SemaphoreFile
{
public:
    using Try = NamedSemaphore::Try;

    SemaphoreFile() = default;
    ~SemaphoreFile();
    SemaphoreFile(SemaphoreFile&& other) noexcept;
    SemaphoreFile& operator=(SemaphoreFile&& other) noexcept;
    SemaphoreFile(const SemaphoreFile&) = delete;
    SemaphoreFile& operator=(const SemaphoreFile&) = delete;

    /// Makes the file (mode 0600, never over an existing name: EEXIST) holding a semaphore
    /// of the given value; it appears whole, so an opener never meets it half made.
    [[nodiscard]] static int create(const std::filesystem::path& path, unsigned value,
                                    SemaphoreFile* out);
    /// Opens an existing semaphore file; EACCES when it is not this user's own regular file
    /// closed to others (a link is not followed), EINVAL when it holds no semaphore.
    [[nodiscard]] static int open(const std::filesystem::path& path, SemaphoreFile* out);
    /// Removes the file; processes that have it open keep using it. ENOENT when there was none.
    static int remove(const std::filesystem::path& path);

    bool isOpen() const { return m_sem != nullptr; }
    Try tryWait();
    [[nodiscard]] int post();
    /// Current value, -1 when it cannot be read.
    int value() const;
    void close();

private:
    void* m_sem = nullptr;
};

/// A regular file mapped shared and writable. Not thread-safe; one owner unmaps it.
class SharedFileMapping
{
public:
    SharedFileMapping() = default;
    ~SharedFileMapping();
    SharedFileMapping(SharedFileMapping&& other) noexcept;
    SharedFileMapping& operator=(SharedFileMapping&& other) noexcept;
    SharedFileMapping(const SharedFileMapping&) = delete;
    SharedFileMapping& operator=(const SharedFileMapping&) = delete;

    enum class Step
    {
        Open,
        Fill,
        Map,
    };

    /// Creates or truncates `path` (without following a link there), gives it exactly
    /// `mode` (also when the file existed), writes `size` zero bytes and maps them. 0 or the
    /// errno of the failed call; *failedStep (optional) says which step failed. The file
    /// descriptor is closed before returning; the mapping stays valid.
    [[nodiscard]] static int createZeroFilled(const std::filesystem::path& path, std::size_t size,
                                              unsigned mode, SharedFileMapping* out,
                                              Step* failedStep = nullptr);

    /// Maps an existing regular file whole, shared, readable and writable (a link at `path`
    /// is not followed). 0 or the errno of the failed call (EINVAL for an empty file or one
    /// that is not a regular file); *failedStep (optional) says which step failed (Open for
    /// the file and its size, Map for the mapping).
    [[nodiscard]] static int openExisting(const std::filesystem::path& path, SharedFileMapping* out,
                                          Step* failedStep = nullptr);

    std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    /// 0 or errno; the object is empty afterwards in either case.
    int unmap();

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace lv::plat
