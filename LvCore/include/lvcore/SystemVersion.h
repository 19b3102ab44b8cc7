// The system version the application reports: one emulated version, which the environment
// (LV_SYSTEM_VERSION, hex BCD such as "1049", for every process of a run) or a test may change.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace lv::core {

/// 10.6.8 as BCD: every version check takes the path of the newest supported system.
inline constexpr std::uint32_t kEmulatedSystemVersion = 0x1068;

namespace detail {
inline std::atomic<std::uint32_t>& systemVersionOverride()
{
    static std::atomic<std::uint32_t> version{0};
    return version;
}
/// LV_SYSTEM_VERSION as BCD: three or four hex digits from 1020 to 10FF; 0 when unset or
/// anything else.
inline std::uint32_t systemVersionFromEnvironment()
{
    const char* text = std::getenv("LV_SYSTEM_VERSION");
    if (text == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 16);
    return end != text && *end == '\0' && v >= 0x1020 && v <= 0x10FF ? static_cast<std::uint32_t>(v)
                                                                     : 0;
}
}  // namespace detail

/// The version as BCD (0x1068 unless changed). Thread-safe.
inline std::uint32_t emulatedSystemVersion()
{
    const std::uint32_t v = detail::systemVersionOverride().load(std::memory_order_relaxed);
    if (v != 0) {
        return v;
    }
    static const std::uint32_t fromEnvironment = detail::systemVersionFromEnvironment();
    return fromEnvironment != 0 ? fromEnvironment : kEmulatedSystemVersion;
}

/// Tests: report another version (BCD); 0 restores the emulated one.
inline void setEmulatedSystemVersionForTesting(std::uint32_t bcd)
{
    detail::systemVersionOverride().store(bcd, std::memory_order_relaxed);
}

}  // namespace lv::core
