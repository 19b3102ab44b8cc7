// Named semaphores and shared file mappings over POSIX.
#include "lvplat/SharedMemory.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lv::plat {

NamedSemaphore::~NamedSemaphore() { close(); }

NamedSemaphore::NamedSemaphore(NamedSemaphore&& other) noexcept
    : m_sem(std::exchange(other.m_sem, nullptr))
{
}

NamedSemaphore& NamedSemaphore::operator=(NamedSemaphore&& other) noexcept
{
    if (this != &other) {
        close();
        m_sem = std::exchange(other.m_sem, nullptr);
    }
    return *this;
}

int NamedSemaphore::create(const std::string& name, unsigned mode, unsigned value,
                           NamedSemaphore* out)
{
    out->close();
    sem_t* s = ::sem_open(name.c_str(), O_CREAT | O_EXCL, static_cast<mode_t>(mode), value);
    if (s == SEM_FAILED) {
        return errno;
    }
    out->m_sem = s;
    return 0;
}

int NamedSemaphore::open(const std::string& name, NamedSemaphore* out)
{
    out->close();
    sem_t* s = ::sem_open(name.c_str(), 0);
    if (s == SEM_FAILED) {
        return errno;
    }
    out->m_sem = s;
    return 0;
}

int NamedSemaphore::remove(const std::string& name)
{
    return ::sem_unlink(name.c_str()) == 0 ? 0 : errno;
}

NamedSemaphore::Try NamedSemaphore::tryWait()
{
    if (!m_sem) {
        return Try::Failed;
    }
    while (::sem_trywait(static_cast<sem_t*>(m_sem)) != 0) {
        if (errno == EAGAIN) {
            return Try::Busy;
        }
        if (errno != EINTR) {
            return Try::Failed;
        }
    }
    return Try::Taken;
}

int NamedSemaphore::post()
{
    if (!m_sem) {
        return EINVAL;
    }
    return ::sem_post(static_cast<sem_t*>(m_sem)) == 0 ? 0 : errno;
}

int NamedSemaphore::value() const
{
    int v = -1;
    if (!m_sem || ::sem_getvalue(static_cast<sem_t*>(m_sem), &v) != 0) {
        return -1;
    }
    return v;
}

void NamedSemaphore::close()
{
    if (m_sem) {
        ::sem_close(static_cast<sem_t*>(m_sem));
        m_sem = nullptr;
    }
}

SharedFileMapping::~SharedFileMapping() { unmap(); }

SharedFileMapping::SharedFileMapping(SharedFileMapping&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

SharedFileMapping& SharedFileMapping::operator=(SharedFileMapping&& other) noexcept
{
    if (this != &other) {
        unmap();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

int SharedFileMapping::createZeroFilled(const std::filesystem::path& path, std::size_t size,
                                        unsigned mode, SharedFileMapping* out, Step* failedStep)
{
    out->unmap();
    Step ignored{};
    Step& step = failedStep ? *failedStep : ignored;
    step = Step::Open;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        return errno;
    }
    // an older file keeps its mode through O_CREAT; narrow it as well
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    step = Step::Fill;
    // real zero blocks rather than a hole, so a full disk shows here and not as a fault
    // on a later store into the mapping
    static const char kZeros[64 * 1024] = {};
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, kZeros, std::min(left, sizeof kZeros));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            ::close(fd);
            return err;
        }
        left -= static_cast<std::size_t>(n);
    }
    step = Step::Map;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        return err;
    }
    out->m_data = static_cast<std::uint8_t*>(p);
    out->m_size = size;
    return 0;
}

int SharedFileMapping::openExisting(const std::filesystem::path& path, SharedFileMapping* out,
                                    Step* failedStep)
{
    out->unmap();
    Step ignored{};
    Step& step = failedStep ? *failedStep : ignored;
    step = Step::Open;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return EINVAL;
    }
    step = Step::Map;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        return err;
    }
    out->m_data = static_cast<std::uint8_t*>(p);
    out->m_size = size;
    return 0;
}

int SharedFileMapping::unmap()
{
    if (!m_data) {
        return 0;
    }
    const int rc = ::munmap(m_data, m_size) == 0 ? 0 : errno;
    m_data = nullptr;
    m_size = 0;
    return rc;
}

}  // namespace lv::plat
