// The carrier-sheet plug-in's result codes.
#pragma once

#include "lvplat/Errors.h"

#include <cstdint>

namespace lv::p2i {

// Gives the carrier-sheet code its result numbers and a table that pairs each with a text. Success
// is 0 while failures are both positive and negative, so a caller must test for nonzero, not for a
// sign.
inline constexpr int kP2iOk = 0;
inline constexpr int kP2iBadParameter = 1001;
inline constexpr int kP2iNotOneBit = 1002;
inline constexpr int kP2iProcessModeRange = 1003;
inline constexpr int kP2iBadImage = 1004;
inline constexpr int kP2iMeasureFailed = 1005;
inline constexpr int kP2iNoMemory = -1002;
inline constexpr int kP2iImageLibrary = -1003;
/// What the page-level uniting reports to the manager for every failure.
inline constexpr int kQDParamErr = -50;

inline constexpr ErrorInfo kErrors[] = {
    {kP2iOk, "ok", ""},
    {kP2iBadParameter, "bad parameter", ""},
    {kP2iNotOneBit, "not a 1-bit image", ""},
    {kP2iProcessModeRange, "process mode out of range", "L651 P2IUNITE_PCSI_TOOL_PARAM_ERROR"},
    {kP2iBadImage, "missing or unusable image", ""},
    {kP2iMeasureFailed, "measurement failed", ""},
    {kP2iNoMemory, "out of memory", ""},
    {kP2iImageLibrary, "image library failure", ""},
    {kQDParamErr, "page not united", ""},
    {static_cast<std::int32_t>(0x80000004), "no such interface", ""},
};
// Checked while compiling: a new row needs a code no other row uses. A new constant does not enter
// the table by itself.
static_assert(codesAreUnique(kErrors));

}  // namespace lv::p2i
