// Byte order helpers of the ESC command layer's descriptors and records.
#pragma once

#include <cstdint>

namespace lv::esc::bytes {

/// `v` in `n` bytes, most significant first (window descriptors).
inline void putBe(std::uint8_t* p, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
    }
}

/// `v` in two bytes, least significant first (record lengths, line counts).
inline void putLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace lv::esc::bytes
