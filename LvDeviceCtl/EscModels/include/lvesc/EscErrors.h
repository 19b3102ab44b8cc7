// Result codes of the ESC-command models' buffers and imaging engine.
#pragma once

#include "lvplat/Errors.h"

#include <cstdint>

namespace lv::esc {

// Device codes of the loop and auto buffers (and, later, of the command layer).
inline constexpr std::uint32_t kNoMemory = 9;
inline constexpr std::uint32_t kBadArgument = 0xd0000001;
inline constexpr std::uint32_t kBufferTimeout = 0xd0010005;
inline constexpr std::uint32_t kCancelled = 0xd0020009;
inline constexpr std::uint32_t kGeneralFailure = 0xf0000001;

inline constexpr ErrorInfo kErrors[] = {
    {kNoMemory, "out of memory", "mem not enough"},
    {kBadArgument, "bad argument", "Checking parameters failed"},
    {kBufferTimeout, "buffer wait timed out", ""},
    {kCancelled, "cancelled", ""},
    {kGeneralFailure, "critical region failed", ""},
};
static_assert(codesAreUnique(kErrors));

// Results of FirmImage::ExecImageProc, CreateJpegStream and TransEndImage.
inline constexpr std::int32_t kImageBlockDone = 0;
inline constexpr std::int32_t kImageCancelled = 2;
inline constexpr std::int32_t kImagePageEnded = 3;
inline constexpr std::int32_t kImageNoMemory = -2;
inline constexpr std::int32_t kImageMissingArgument = -3;
inline constexpr std::int32_t kImageFailed = -99;

inline constexpr ErrorInfo kImageResults[] = {
    {kImageBlockDone, "block appended", ""},
    {kImageCancelled, "cancelled", ""},
    {kImagePageEnded, "page ended", ""},
    {kImageNoMemory, "out of memory or a step failed", ""},
    {kImageMissingArgument, "geometry or corrections missing or unusable", ""},
    {kImageFailed, "buffer or JPEG operation failed", ""},
};
static_assert(codesAreUnique(kImageResults));

// Results of the remap kernels.
inline constexpr std::int32_t kRemapOk = 0;
inline constexpr std::int32_t kRemapBadArgument = -50;

}  // namespace lv::esc
