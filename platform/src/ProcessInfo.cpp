// Process and machine facts over glibc.
#include "lvplat/ProcessInfo.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

namespace lv::plat {

// Answers process and machine queries from the system, with a fallback value or an errno code
// where a query fails, and lets a stored override replace the physical memory size.
std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t currentThreadId()
{
    // Asked of the kernel once per thread, then reused.
    thread_local const std::uint32_t tid = static_cast<std::uint32_t>(::gettid());
    return tid;
}

std::uint32_t processorCount()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; the result is at least 1, so callers can divide by it.
    return n > 0 ? static_cast<std::uint32_t>(n) : 1u;
}

namespace {
// Zero means no override, so storing zero brings back the measured size.
std::atomic<std::uint64_t> g_physicalMemoryForTesting{0};
}

std::uint64_t physicalMemoryBytes()
{
    if (const std::uint64_t set = g_physicalMemoryForTesting.load(); set != 0) {
        return set;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    // Multiplied in 64 bits: 4194304 pages of 4096 bytes give 17179869184.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void setPhysicalMemoryForTesting(std::uint64_t bytes) { g_physicalMemoryForTesting.store(bytes); }

int kernelRelease(std::string* out)
{
    utsname u{};
    if (::uname(&u) != 0) {
        // On failure the caller's string is left untouched.
        return errno;
    }
    *out = u.release;
    return 0;
}

std::string errnoMessage(int err)
{
    char buf[256] = {};
    // the GNU form may return a static text instead of filling buf
    const char* msg = ::strerror_r(err, buf, sizeof buf);
    return msg ? msg : "";
}

}  // namespace lv::plat
