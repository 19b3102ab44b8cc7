// The operating-system result codes that the application's common routines return.
#pragma once

#include "lvplat/Errors.h"

#include <cstdint>

namespace lv::os {

inline constexpr std::int32_t noErr = 0;
inline constexpr std::int32_t dirFulErr = -33;
inline constexpr std::int32_t dskFulErr = -34;
inline constexpr std::int32_t ioErr = -36;
inline constexpr std::int32_t bdNamErr = -37;     // a name the file system does not take
inline constexpr std::int32_t dupFNErr = -48;     // name taken
inline constexpr std::int32_t fnfErr = -43;       // missing file
inline constexpr std::int32_t opWrErr = -49;      // already open for writing
inline constexpr std::int32_t paramErr = -50;     // bad argument
inline constexpr std::int32_t wPrErr = -44;       // volume locked
inline constexpr std::int32_t permErr = -54;      // permission
inline constexpr std::int32_t memFullErr = -108;  // out of memory
inline constexpr std::int32_t genericFailure = -4960;
inline constexpr std::int32_t appNotFound = -10814;
inline constexpr std::int32_t launchInProgress = -10818;

inline constexpr ErrorInfo kErrors[] = {
    {noErr, "noErr", ""},
    {dirFulErr, "dirFulErr", "directory full"},
    {dskFulErr, "dskFulErr", "disk full"},
    {ioErr, "ioErr", "I/O error"},
    {bdNamErr, "bdNamErr", "bad file name"},
    {fnfErr, "fnfErr", "file not found"},
    {wPrErr, "wPrErr", "volume locked"},
    {dupFNErr, "dupFNErr", "duplicate file name"},
    {opWrErr, "opWrErr", "file already open for writing"},
    {paramErr, "paramErr", "bad argument"},
    {permErr, "permErr", "permission denied"},
    {memFullErr, "memFullErr", "out of memory"},
    {genericFailure, "genericFailure", "failure"},
    {appNotFound, "appNotFound", "application not found"},
    {launchInProgress, "launchInProgress", "launch in progress"},
};
static_assert(codesAreUnique(kErrors));

/// Maps an errno value to the code above that callers test; logs nothing.
[[nodiscard]] std::int32_t fromErrno(int err) noexcept;

}  // namespace lv::os
