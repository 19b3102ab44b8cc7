/*
 * Draws one-bit test pages, typed text or a dithered gradient, that come out the same each time
 * for the same size. Both page makers start from paddedBlank(), where paper is zero bits and the
 * padding is ones, and add ink through setBit(). Code that reads past a row's width therefore
 * picks up ink that is not on the page. packedRows() gives the same pixels without spare bytes and
 * with the padding cleared.
 */
#include "lvtest/BitonalPages.h"

#include <cstdlib>

namespace lv::test {

namespace {

// The leftmost pixel is the highest bit of its byte: x = 10 is byte 1, mask 0x20. Nothing is
// checked, so x and y must lie on the page.
void setBit(std::vector<std::uint8_t>& rows, std::size_t rowBytes, std::uint32_t x, std::uint32_t y)
{
    rows[y * rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
}

// the padding after each row's last pixel holds set bits
std::vector<std::uint8_t> paddedBlank(std::uint32_t width, std::uint32_t height,
                                      std::size_t rowBytes)
{
    std::vector<std::uint8_t> rows(rowBytes * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Width 10 with rowBytes 4 sets bits 10 to 31, so the row reads 00 3f ff ff. rowBytes must
        // hold the whole width.
        for (std::size_t x = width; x < rowBytes * 8; ++x) {
            rows[y * rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
    }
    return rows;
}

}  // namespace

std::vector<std::uint8_t> typedBitonalRows(std::uint32_t width, std::uint32_t height,
                                           std::size_t rowBytes)
{
    std::vector<std::uint8_t> rows = paddedBlank(width, height, rowBytes);
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t range) {
        // Unsigned overflow wraps, and the fixed seed makes the page repeatable. The upper half is
        // returned because the low bits of such a generator repeat soon.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    // glyphs 24 pixels high made of strokes 3 pixels wide: a stem, a bowl, a bar or a
    // slant, or two of them, as a typeface at 300 dpi draws them
    constexpr int kHigh = 24;
    const std::uint32_t margin = width / 10;
    for (std::uint32_t line = height / 12; line + kHigh + 8 < height - height / 12;
         line += 2 * kHigh) {
        std::uint32_t x = margin + next(5);
        // A glyph is at most 17 pixels wide, so the 24 kept free here hold it clear of the right
        // margin.
        while (x + 24 < width - margin) {
            const int wide = 10 + static_cast<int>(next(8));
            // One bit for each stroke; starting at 1 means no glyph is blank.
            const std::uint32_t shape = 1 + next(15);
            const int top = next(3) == 0 ? 0 : 8;  // ascenders
            for (int y = top; y < kHigh; ++y) {
                for (int dx = 0; dx < wide; ++dx) {
                    // Maps the bowl's box to about -1 to 1: with wide 10, dx 0 to 9 gives -0.9 to
                    // 0.9, and y = 16 gives 0.
                    const double cx = (dx - (wide - 1) / 2.0) / (wide / 2.0);
                    const double cy = (y - (kHigh + 8) / 2.0) / ((kHigh - 8) / 2.0);
                    const double ring = cx * cx + cy * cy;
                    const bool ink =
                        ((shape & 1) != 0 && dx < 3) ||
                        ((shape & 2) != 0 && y >= 8 && ring > 0.45 && ring < 1.0) ||
                        ((shape & 4) != 0 && y >= 14 && y < 17) ||
                        ((shape & 8) != 0 && std::abs(dx - (kHigh - y) * wide / kHigh) < 2);
                    if (ink) {
                        setBit(rows, rowBytes, x + static_cast<std::uint32_t>(dx),
                               line + static_cast<std::uint32_t>(y));
                    }
                }
            }
            // Letters stand 2 or 3 pixels apart; about one gap in six is 14 to 16, as between
            // words.
            x += static_cast<std::uint32_t>(wide) + 2 + (next(6) == 0 ? 12 + next(3) : next(2));
        }
    }
    return rows;
}

std::vector<std::uint8_t> ditheredBitonalRows(std::uint32_t width, std::uint32_t height,
                                              std::size_t rowBytes)
{
    static constexpr std::uint8_t kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<std::uint8_t> rows = paddedBlank(width, height, rowBytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // darker to the right and down
            const std::uint32_t level = (x * 8 / width + y * 8 / height) % 17;
            // The level runs from 0 to 14 and is the number of inked cells in each 4 x 4 tile: 0
            // stays white, 14 leaves two white.
            if (kBayer[y % 4][x % 4] < level) {
                setBit(rows, rowBytes, x, y);
            }
        }
    }
    return rows;
}

std::vector<std::uint8_t> packedRows(const std::vector<std::uint8_t>& rows, std::uint32_t width,
                                     std::uint32_t height, std::size_t rowBytes)
{
    const std::size_t packed = (static_cast<std::size_t>(width) + 7) / 8;
    std::vector<std::uint8_t> out(packed * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if ((rows[y * rowBytes + x / 8] & (0x80u >> (x % 8))) != 0) {
                out[y * packed + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            }
        }
    }
    return out;
}

}  // namespace lv::test
