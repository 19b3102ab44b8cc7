// Black runs of one 1-bit row, for the two labellers of the library. Internal to lvimg: the
// header is public only because both labellers' sources include it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace lv::img::detail {

/// Eight bytes of a row as one number whose most significant bit is the leftmost pixel.
inline std::uint64_t loadPixels64(const unsigned char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::little) {
        w = __builtin_bswap64(w);
    }
    return w;
}

/// Calls onRun(start, end) for every black run of pixels x1..x2 of the row, left to right, in
/// bitmap columns (inclusive). Pixels outside x1..x2 are ignored and no byte past x2 / 8 is
/// read. onRun returns false to stop early; the result is false then, else true.
/// Needs 0 <= x1 <= x2.
template <class OnRun>
inline bool forEachRowRun(const unsigned char* row, int x1, int x2, OnRun&& onRun)
{
    const int firstByte = x1 >> 3;
    const int lastByte = x2 >> 3;
    bool open = false;
    int start = 0;
    for (int b = firstByte; b <= lastByte; b += 8) {
        const int bytes = lastByte - b + 1;
        std::uint64_t w;
        if (bytes >= 8) {
            w = loadPixels64(row + b);
        } else {
            w = 0;
            for (int k = 0; k < bytes; ++k) {
                w |= static_cast<std::uint64_t>(row[b + k]) << (56 - 8 * k);
            }
        }
        if (b == firstByte) {
            w &= ~std::uint64_t{0} >> (x1 & 7);
        }
        if (bytes <= 8) {  // x2 lies in this word: drop what follows it
            w &= ~std::uint64_t{0} << (63 - (8 * (bytes - 1) + (x2 & 7)));
        }
        // Whole words of one colour continue what is already going on.
        if (w == (open ? ~std::uint64_t{0} : 0)) {
            continue;
        }
        const int base = b * 8;
        int pos = 0;
        while (pos < 64) {
            const std::uint64_t change = (open ? ~w : w) & (~std::uint64_t{0} >> pos);
            if (change == 0) {
                break;
            }
            const int t = std::countl_zero(change);
            if (!open) {
                start = base + t;
            } else if (!onRun(start, base + t - 1)) {
                return false;
            }
            open = !open;
            pos = t;
        }
    }
    if (open) {
        return onRun(start, x2);
    }
    return true;
}

}  // namespace lv::img::detail
