// Code-table look-ups and the report of exceptions caught at boundaries.
#include "lvplat/Errors.h"

#include "lvplat/OsErrors.h"
#include "lvplat/SysLog.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace lv {

const char* errorName(std::span<const ErrorInfo> table, std::int64_t code)
{
    for (const ErrorInfo& e : table) {
        if (e.code == code) {
            return e.name;
        }
    }
    return "unknown";
}

void reportGuardedException(std::string_view where, const char* what) noexcept
{
    try {
        plat::console().write(
            plat::SysLogPriority::Error,
            "[Lumivane] exception in " + std::string(where) + ": " + (what ? what : ""));
    } catch (...) {
        // no memory for the line: standard error at least says where
        std::fprintf(stderr, "[Lumivane] exception in %.*s: %s\n", static_cast<int>(where.size()),
                     where.data(), what ? what : "");
    }
}

namespace os {

std::int32_t fromErrno(int err) noexcept
{
    switch (err) {
        case 0:
            return noErr;
        case ENOENT:
        case ENOTDIR:
            return fnfErr;
        case EEXIST:
            return dupFNErr;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:  // the file may not grow further: no room for it, as far as callers care
            return dskFulErr;
        case ETXTBSY:
            return opWrErr;
        case EIO:
            return ioErr;
        case EINVAL:
        case ENAMETOOLONG:
        case EFAULT:
        case EBADF:
            return paramErr;
        case ENOMEM:
            return memFullErr;
        case EACCES:
        case EPERM:
            return permErr;
        case EROFS:
            return wPrErr;
        case EMFILE:
        case ENFILE:
            return genericFailure;
        default:
            return genericFailure;
    }
}

}  // namespace os
}  // namespace lv
