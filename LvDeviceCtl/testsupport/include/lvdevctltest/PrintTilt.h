// The tilt of the print on a page a chain handed over, for the tests of straightening: its
// dark pixels (below the middle gray) measured as lines across the page by the image
// library's skew measurement, without its text-direction check.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvimg/ABitmap.h"
#include "lvimg/Skew.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace lv::devctltest {

/// Degrees, positive when the lines descend to the right (as the scan generator's skews);
/// NaN for a page of another depth than 8 or 32 or one the measurement refuses.
inline double printTilt(const LVIMG& page, int dpi)
{
    if (page.depth != 8 && page.depth != 32) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const int bpl = (page.width + 31) / 32 * 4;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(bpl) * page.height, 0);
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* row = page.data + static_cast<std::size_t>(y) * page.rowBytes;
        for (int x = 0; x < page.width; ++x) {
            const std::uint8_t* p =
                page.depth == 32 ? row + 4 * static_cast<std::ptrdiff_t>(x) : row + x;
            const int level = page.depth == 32 ? (p[1] + 2 * p[2] + p[3]) / 4 : p[0];
            if (level < 128) {
                bits[static_cast<std::size_t>(y) * bpl + x / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    ABITMAP mono;
    mono.data = bits.data();
    mono.size = static_cast<std::uint32_t>(bits.size());
    mono.depth = 1;
    mono.width = page.width;
    mono.height = page.height;
    mono.bpl = bpl;
    double angle = 0;
    return abmp_skew(&mono, dpi, &angle, 0, nullptr, 10) == 0
               ? angle
               : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace lv::devctltest
