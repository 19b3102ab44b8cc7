// Named semaphores, semaphore files and shared file mappings over POSIX.
#include "lvplat/SharedMemory.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lv::plat {

namespace {

// Wraps POSIX semaphores and shared mappings in handles that release what they hold when destroyed
// or assigned over. The create and open functions first drop whatever the target handle held, then
// return 0 or an errno value, so after a failure the handle is empty. Both semaphore kinds share
// one non-blocking wait and differ in where the count lives: under a system name, or in a mapped
// file. Mapped files are closed right after mapping, because a mapping outlives its descriptor.
// The handles take no lock around their own pointers, so threads sharing one must not close or
// reassign it while another uses it.
sem_t* semaphoreOf(void* p) { return static_cast<sem_t*>(p); }

NamedSemaphore::Try tryWaitOn(sem_t* sem)
{
    if (sem == nullptr) {
        return NamedSemaphore::Try::Failed;
    }
    // A signal can interrupt the call before it decides, so EINTR goes round again; a count of
    // zero ends the loop at once as Busy.
    while (::sem_trywait(sem) != 0) {
        if (errno == EAGAIN) {
            return NamedSemaphore::Try::Busy;
        }
        if (errno != EINTR) {
            return NamedSemaphore::Try::Failed;
        }
    }
    return NamedSemaphore::Try::Taken;
}

// MAP_SHARED makes every process that maps the file work on the same count; a private mapping
// would give each its own copy. Failure becomes null, with errno still set for the caller.
void* mapSemaphore(int fd)
{
    void* p = ::mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

NamedSemaphore::~NamedSemaphore() { close(); }

// The source is left null, so its destructor does not close the semaphore a second time.
NamedSemaphore::NamedSemaphore(NamedSemaphore&& other) noexcept
    : m_sem(std::exchange(other.m_sem, nullptr))
{
}

NamedSemaphore& NamedSemaphore::operator=(NamedSemaphore&& other) noexcept
{
    // Without this test, assigning a handle to itself would close the semaphore it is meant to
    // keep.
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
    // O_EXCL makes a name already in use fail with EEXIST instead of joining that semaphore and
    // ignoring value. Group or other bits that remain in the mode after the umask make open()
    // refuse the semaphore later.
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
    // the system keeps named semaphores as "sem.NAME" files of its shared-memory folder,
    // where every user may make any name first
    struct stat st
    {
    };
    // The leading slash is dropped to form the file name: "/scan" and "scan" both give
    // /dev/shm/sem.scan.
    const std::string file = "/dev/shm/sem." + name.substr(name.starts_with('/') ? 1 : 0);
    // The file must belong to the effective user and carry no group or other bits: 0600 & 077 is 0
    // and passes, 0640 & 077 is 040 and is refused.
    if (::lstat(file.c_str(), &st) == 0 && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        ::sem_close(s);
        return EACCES;
    }
    out->m_sem = s;
    return 0;
}

// Only the name goes: processes that have the semaphore open keep using it, and a later create
// under this name makes a separate one.
int NamedSemaphore::remove(const std::string& name)
{
    return ::sem_unlink(name.c_str()) == 0 ? 0 : errno;
}

NamedSemaphore::Try NamedSemaphore::tryWait() { return tryWaitOn(static_cast<sem_t*>(m_sem)); }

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

// Ends this process's use only; the name and its count stay in the system until remove().
void NamedSemaphore::close()
{
    if (m_sem) {
        ::sem_close(static_cast<sem_t*>(m_sem));
        m_sem = nullptr;
    }
}

SemaphoreFile::~SemaphoreFile() { close(); }

SemaphoreFile::SemaphoreFile(SemaphoreFile&& other) noexcept
    : m_sem(std::exchange(other.m_sem, nullptr))
{
}

SemaphoreFile& SemaphoreFile::operator=(SemaphoreFile&& other) noexcept
{
    if (this != &other) {
        close();
        m_sem = std::exchange(other.m_sem, nullptr);
    }
    return *this;
}

// Other processes either find no file at path or find a finished semaphore, because the name
// appears only after sem_init has succeeded.
int SemaphoreFile::create(const std::filesystem::path& path, unsigned value, SemaphoreFile* out)
{
    out->close();
    // made and filled under a name of its own, then linked to its name in one step
    std::filesystem::path draft = path;
    // The draft sits in the same folder because a hard link cannot cross file systems. For path
    // "lock" and process 412 it is "lock.412.new".
    draft += "." + std::to_string(::getpid()) + ".new";
    ::unlink(draft.c_str());  // left by a process of this id that died making it
    const int fd = ::open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    int err = 0;
    void* p = nullptr;
    // The umask can take bits away from the mode given to open, so fchmod sets exactly 0600.
    // ftruncate gives the new, empty file the bytes the mapping will touch.
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, sizeof(sem_t)) != 0) {
        err = errno;
    } else if ((p = mapSemaphore(fd)) == nullptr) {
        err = errno;
    } else if (::sem_init(semaphoreOf(p), 1, value) != 0) {
        err = errno;
    } else if (::link(draft.c_str(), path.c_str()) != 0) {
        // link, unlike rename, fails with EEXIST when the name is taken, so a semaphore already in
        // use there is not replaced. errno is saved before the cleanup calls can change it.
        err = errno;
        ::sem_destroy(semaphoreOf(p));
    }
    ::close(fd);
    ::unlink(draft.c_str());
    if (err != 0) {
        if (p != nullptr) {
            ::munmap(p, sizeof(sem_t));
        }
        return err;
    }
    out->m_sem = p;
    return 0;
}

// The checks use fstat on the opened descriptor, so they describe the very file that gets mapped,
// even if the path is replaced meanwhile.
int SemaphoreFile::open(const std::filesystem::path& path, SemaphoreFile* out)
{
    out->close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat st
    {
    };
    int err = 0;
    void* p = nullptr;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        err = EACCES;
    } else if (st.st_size != static_cast<off_t>(sizeof(sem_t))) {
        // An empty file could still be mapped, but the first touch of the semaphore would then
        // raise SIGBUS; any size other than sizeof(sem_t) is turned away here.
        err = EINVAL;
    } else if ((p = mapSemaphore(fd)) == nullptr) {
        err = errno;
    }
    ::close(fd);
    if (err != 0) {
        return err;
    }
    out->m_sem = p;
    return 0;
}

int SemaphoreFile::remove(const std::filesystem::path& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

SemaphoreFile::Try SemaphoreFile::tryWait() { return tryWaitOn(semaphoreOf(m_sem)); }

int SemaphoreFile::post()
{
    if (!m_sem) {
        return EINVAL;
    }
    return ::sem_post(semaphoreOf(m_sem)) == 0 ? 0 : errno;
}

int SemaphoreFile::value() const
{
    int v = -1;
    if (!m_sem || ::sem_getvalue(semaphoreOf(m_sem), &v) != 0) {
        return -1;
    }
    return v;
}

void SemaphoreFile::close()
{
    // Unmaps without sem_destroy, since other processes may still be waiting on or posting to the
    // count in the file.
    if (m_sem) {
        ::munmap(m_sem, sizeof(sem_t));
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
    // Lets the code below set the step without testing for null each time. The step is written on
    // success too, where it ends as Map, so it means something only with a non-zero return.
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
        // A write may take fewer bytes than asked, so only what was written is subtracted. A size
        // of 100000 takes 65536 bytes and then 34464 when no write falls short.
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
    // A size of 0 skips the fill loop and fails here with EINVAL, as mmap takes no empty range.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved before close can overwrite it; it has meaning only when p is MAP_FAILED.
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
    // An empty file cannot be mapped, so it is refused here, still under Step::Open. The size read
    // now is the mapped length for good; later growth of the file is not seen through this handle.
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

// The handle is emptied even when munmap fails, so a second call returns 0. The destructor and
// move assignment drop the code; a caller that needs it must call this itself.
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
