// Small hand-made bitmaps for the bitmap tests: 1-bit pictures from text, seeded random
// images of any depth, and naive pixel-by-pixel references.
#pragma once

#include "lvimg/CABitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lv::img::test {

/// '#' black, anything else white; all rows as long as the first.
inline void makePicture(CABitmap& b, const std::vector<std::string>& rows, int bpl = 0)
{
    const int w = static_cast<int>(rows.empty() ? 0 : rows[0].size());
    ASSERT_EQ(0, b.alloc(w, static_cast<int>(rows.size()), 1, bpl));
    for (int y = 0; y < b.m_height; ++y) {
        for (int x = 0; x < w; ++x) {
            b.pset(x, y,
                   static_cast<unsigned long>(
                       rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#'));
        }
    }
}

/// The picture of a 1-bit bitmap, '#' black, '.' white.
inline std::vector<std::string> picture(const CABitmap& b)
{
    std::vector<std::string> rows;
    for (int y = 0; y < b.m_height; ++y) {
        std::string r;
        for (int x = 0; x < b.m_width; ++x) {
            unsigned long v = 0;
            b.pget(x, y, v);
            r += v != 0 ? '#' : '.';
        }
        rows.push_back(r);
    }
    return rows;
}

/// Largest packed value of a depth.
inline unsigned long maxValue(int depth) { return depth >= 32 ? 0xFFFFFFFFul : (1ul << depth) - 1; }

/// Random pixels (and random padding bytes when asked, to show they are never read).
inline void fillRandom(const CABitmap& b, unsigned seed, int blackPercent = 50,
                       bool dirtyPadding = false)
{
    std::mt19937 rng(seed);
    if (dirtyPadding) {
        for (std::uint32_t i = 0; i < b.m_size; ++i) {
            b.m_data[i] = static_cast<unsigned char>(rng());
        }
    }
    for (int y = 0; y < b.m_height; ++y) {
        for (int x = 0; x < b.m_width; ++x) {
            const unsigned long v =
                b.m_depth == 1
                    ? static_cast<unsigned long>(static_cast<int>(rng() % 100) < blackPercent)
                    : (rng() & maxValue(b.m_depth));
            b.pset(x, y, v);
        }
    }
}

inline unsigned long px(const CABitmap& b, int x, int y)
{
    unsigned long v = 0;
    b.pget(x, y, v);
    return b.m_depth == 1 ? static_cast<unsigned long>(v != 0) : v;
}

/// Compares two bitmaps pixel by pixel (sizes and depth first); names the first difference.
inline ::testing::AssertionResult samePixels(const CABitmap& a, const CABitmap& b)
{
    if (a.m_width != b.m_width || a.m_height != b.m_height || a.m_depth != b.m_depth) {
        return ::testing::AssertionFailure()
               << "size " << a.m_width << "x" << a.m_height << "@" << int(a.m_depth) << " vs "
               << b.m_width << "x" << b.m_height << "@" << int(b.m_depth);
    }
    for (int y = 0; y < a.m_height; ++y) {
        for (int x = 0; x < a.m_width; ++x) {
            if (px(a, x, y) != px(b, x, y)) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): " << px(a, x, y) << " vs "
                       << px(b, x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace lv::img::test
