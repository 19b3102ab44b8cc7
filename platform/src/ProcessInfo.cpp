// Process and machine facts over glibc.
#include "lvplat/ProcessInfo.h"

#include <cerrno>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

namespace lv::plat {

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t currentThreadId()
{
    thread_local const std::uint32_t tid = static_cast<std::uint32_t>(::gettid());
    return tid;
}

std::uint32_t processorCount()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<std::uint32_t>(n) : 1u;
}

int kernelRelease(std::string* out)
{
    utsname u{};
    if (::uname(&u) != 0) {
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
