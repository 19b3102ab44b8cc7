// Result codes of the USB driver and its device lock.
#pragma once

#include "lvplat/Errors.h"

#include <cstdint>

namespace lv::usb {

inline constexpr std::uint32_t kNoScannerOpen = 0xe0010001;
inline constexpr std::uint32_t kNoSemaphore = 0xe0020001;
inline constexpr std::uint32_t kDeviceLockBusy = 0xe0020002;
inline constexpr std::uint32_t kNotCurrentDevice = 0xd0040032;
inline constexpr std::uint32_t kGeneralFailure = 0xf0000001;

inline constexpr ErrorInfo kErrors[] = {
    {kNoScannerOpen, "no scanner open", "bValid is null"},
    {kNoSemaphore, "no device-lock semaphore", "No semaphore could be used."},
    {kDeviceLockBusy, "device lock busy", ""},  // "": the caller logs its own text
    {kNotCurrentDevice, "not the current scanner", "Not Current device connecting"},
    {kGeneralFailure, "general failure", ""},
};
static_assert(codesAreUnique(kErrors));

}  // namespace lv::usb
