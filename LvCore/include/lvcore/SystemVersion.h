// The system version the application reports: one emulated version, overridable by tests.
#pragma once

#include <atomic>
#include <cstdint>

namespace lv::core {

/// 10.6.8 as BCD: every version check takes the path of the newest supported system.
inline constexpr std::uint32_t kEmulatedSystemVersion = 0x1068;

namespace detail {
inline std::atomic<std::uint32_t>& systemVersionOverride()
{
    static std::atomic<std::uint32_t> version{0};
    return version;
}
}  // namespace detail

/// The version as BCD (0x1068). Thread-safe.
inline std::uint32_t emulatedSystemVersion()
{
    const std::uint32_t v = detail::systemVersionOverride().load(std::memory_order_relaxed);
    return v != 0 ? v : kEmulatedSystemVersion;
}

/// Tests: report another version (BCD); 0 restores the emulated one.
inline void setEmulatedSystemVersionForTesting(std::uint32_t bcd)
{
    detail::systemVersionOverride().store(bcd, std::memory_order_relaxed);
}

}  // namespace lv::core
