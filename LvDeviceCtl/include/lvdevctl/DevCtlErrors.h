// Result codes of the device-control base class.
#pragma once

#include "lvplat/Errors.h"

#include <cstdint>

namespace lv::devctl {

// Defines the numeric results of device control as compile-time constants and pairs each with its
// texts in one table, kErrors. Code returns or compares the constants, while the table lets a code
// be turned into words. Both parts are kept in step by hand, so a new constant needs its own row
// as well.
inline constexpr std::uint32_t kNoDriver = 0xd0010001;
inline constexpr std::uint32_t kAlreadyOpen = 0xd0010002;
inline constexpr std::uint32_t kNotOpen = 0xd0010003;
inline constexpr std::uint32_t kCannotOpenUsb = 0xd0010004;
inline constexpr std::uint32_t kThreadFailure = 0xd0010006;
/// A two-sided sheet's back stopped because its front failed; never the page's result.
inline constexpr std::uint32_t kFaceAbandoned = 0xd0010007;
inline constexpr std::uint32_t kEmptyPropList = 0xd0030004;
inline constexpr std::uint32_t kCoverOpen = 0xd0040005;
inline constexpr std::uint32_t kStopTwice = 0xd004000a;
// Distinct from kCoverOpen, so a test for an open cover has to compare with both values.
inline constexpr std::uint32_t kCoverOpenNotFirst = 0xd0040027;
inline constexpr std::uint32_t kUniteFailed = 0xd004002b;
inline constexpr std::uint32_t kTempFileFailed = 0xd0040030;
inline constexpr std::uint32_t kMultiFeed = 0xd0040050;
inline constexpr std::uint32_t kGeneralFailure = 0xf0000001;
// From here to kDiskFull the top bit is clear: read as signed 32-bit, 32 stays positive while
// 0xd0010001 turns negative, so a test for negative values misses these three.
inline constexpr std::uint32_t kWaitTimeout = 32;  // WaitForImageProcessArray gave up
inline constexpr std::uint32_t kPageLimit = 40;    // the output file reached its page limit
inline constexpr std::uint32_t kDiskFull = 38;     // a temporary file found no room
// Signed, unlike the codes above; stored in a std::uint32_t it becomes 4294967246 (0xffffffce).
inline constexpr std::int32_t kParamErr = -50;     // automatic resolution without an image

inline constexpr ErrorInfo kErrors[] = {
    {kNoDriver, "no USB driver", "m_pobjLvUSBDriver is NULL"},
    {kAlreadyOpen, "device already open", "Device already opened"},
    {kNotOpen, "device not open", "Device is not open"},
    {kCannotOpenUsb, "USB device not opened", "Can not open the first matched device on USB bus"},
    {kThreadFailure, "thread not started or stopped", ""},
    {kFaceAbandoned, "back face stopped after its front failed", ""},
    {kEmptyPropList, "empty property list", ""},
    {kCoverOpen, "cover open", ""},
    {kStopTwice, "stop requested twice", "Stop scan"},
    {kCoverOpenNotFirst, "cover opened after the first sheet", "Cover open and not first time"},
    {kUniteFailed, "carrier sheet not united", "QDUniteImages"},
    {kTempFileFailed, "page temporary file not written", ""},
    {kMultiFeed, "multi-feed", "Multi feed and mixed paper size "},
    {kGeneralFailure, "general failure", ""},
    {kWaitTimeout, "wait timed out", "Timeout"},
    {kPageLimit, "page limit of the output file", ""},
    {kDiskFull, "disk full", ""},
    {kParamErr, "bad argument", "Error in user parameter list"},
};
// Checks only the rows against each other at compile time; a constant left out of the table still
// builds.
static_assert(codesAreUnique(kErrors));

}  // namespace lv::devctl
