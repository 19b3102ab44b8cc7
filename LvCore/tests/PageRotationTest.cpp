// The rotation kernel against a plain pixel-by-pixel form of the same arithmetic, on random
// pages: the strips, the read-ahead and the four-pixel colour blend must not change a byte.
#include "PageRotation.h"

#include "OwnedPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using lv::coretest::PagePtr;

PagePtr newPage(std::int32_t w, std::int32_t h, std::int32_t depth)
{
    const Rect r{0, 0, static_cast<std::int16_t>(h), static_cast<std::int16_t>(w)};
    LVIMG* p = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &r, depth));
    return PagePtr(p);
}

PagePtr randomPage(std::int32_t w, std::int32_t h, std::int32_t depth, std::mt19937& random)
{
    PagePtr p = newPage(w, h, depth);
    // Draws int and narrows afterwards, as the standard does not allow the distribution to be used
    // with byte-sized types.
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::uint32_t i = 0; i < p->size; ++i) {
        p->data[i] = static_cast<std::uint8_t>(byte(random));
    }
    return p;
}

// Reference: each canvas pixel on its own. Taps all inside: four-tap blend of every byte
// with truncated weights; otherwise the edge blend with white outside and byte 0 cleared.
void referenceRotate(const LVIMG& src, LVIMG& dst, double angle, double cx, double cy, double ix,
                     double iy)
{
    const int n = src.depth == 32 ? 4 : 1;
    // The results are compared byte for byte, so rounding matters: the angle is narrowed to float
    // here, and std::cos and std::sin then work in float as well. Doing this in double could
    // change the steps below and with them single pixels.
    const float radians = static_cast<float>(angle / 180.0 * 3.14159265358979323846);
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // Source steps per canvas pixel in fixed point, where 65536 is one pixel: at 3 degrees du is
    // 65446 and dv is 3430.
    const std::int64_t du = std::llround(c * 65536.0);
    const std::int64_t dv = std::llround(s * 65536.0);
    auto tap = [&](std::int64_t x, std::int64_t y, int ch) -> std::uint32_t {
        if (x < 0 || y < 0 || x >= src.width || y >= src.height) {
            return 255;
        }
        return src.data[y * src.rowBytes + n * x + ch];
    };
    for (std::int32_t py = 0; py < dst.height; ++py) {
        const double dx = 0.5 - cx;
        // cy and iy count upwards from the bottom edge, while rows count down from the top. With
        // 23 rows and cy = 11 the centre lies 12 rows below the top.
        const double dy = py + 0.5 - (dst.height - cy);
        // Halves are added to measure from pixel centres and taken off again to get back to
        // indices. The start is rounded once per row and then stepped by the rounded du and dv.
        const std::int64_t u0 = std::llround((dx * c - dy * s + ix - 0.5) * 65536.0);
        const std::int64_t v0 = std::llround((dx * s + dy * c + (src.height - iy) - 0.5) * 65536.0);
        for (std::int32_t px = 0; px < dst.width; ++px) {
            const std::int64_t u = u0 + px * du;
            const std::int64_t v = v0 + px * dv;
            // The shift rounds down, also below zero: u = -1 gives x0 = -1 and fx = 255, a point
            // just left of column 0.
            const std::int64_t x0 = u >> 16;
            const std::int64_t y0 = v >> 16;
            const std::uint32_t fx = (u >> 8) & 0xFF;
            const std::uint32_t fy = (v >> 8) & 0xFF;
            std::uint8_t* out = dst.data + py * dst.rowBytes + n * px;
            if (x0 >= 0 && y0 >= 0 && x0 + 1 < src.width && y0 + 1 < src.height) {
                const std::uint32_t w01 = (fx * (256 - fy)) >> 8;
                const std::uint32_t w10 = ((256 - fx) * fy) >> 8;
                const std::uint32_t w11 = (fx * fy) >> 8;
                // The first weight takes what truncation drops, so the four add up to 256 and even
                // areas keep their value. With fx = 100 and fy = 50 the others are 80, 30 and 19,
                // which leaves 127.
                const std::uint32_t w00 = 256 - w01 - w10 - w11;
                for (int ch = 0; ch < n; ++ch) {
                    out[ch] = static_cast<std::uint8_t>(
                        (tap(x0, y0, ch) * w00 + tap(x0 + 1, y0, ch) * w01 +
                         tap(x0, y0 + 1, ch) * w10 + tap(x0 + 1, y0 + 1, ch) * w11) >>
                        8);
                }
                continue;
            }
            // Starts at 1 for colour, as byte 0 is cleared afterwards.
            for (int ch = n == 4 ? 1 : 0; ch < n; ++ch) {
                const std::uint32_t wholly =
                    x0 + 1 < 0 || y0 + 1 < 0 || x0 >= src.width || y0 >= src.height;
                const std::uint32_t top = tap(x0, y0, ch) * (256 - fx) + tap(x0 + 1, y0, ch) * fx;
                const std::uint32_t bottom =
                    tap(x0, y0 + 1, ch) * (256 - fx) + tap(x0 + 1, y0 + 1, ch) * fx;
                // Here the weights are not truncated; they add up to 65536, hence the shift by 16.
                // The result can differ from the inner blend, so the two branches cannot be
                // merged.
                out[ch] = wholly != 0
                              ? 255
                              : static_cast<std::uint8_t>((top * (256 - fy) + bottom * fy) >> 16);
            }
            if (n == 4) {
                out[0] = 0;
            }
        }
    }
}

// Takes for granted that both pages have the same size and depth. Padding at the row ends is not
// compared.
bool samePixels(const LVIMG& a, const LVIMG& b)
{
    const std::size_t rowBytes = static_cast<std::size_t>(a.width) * (a.depth == 32 ? 4 : 1);
    for (std::int32_t y = 0; y < a.height; ++y) {
        if (std::memcmp(a.data + y * a.rowBytes, b.data + y * b.rowBytes, rowBytes) != 0) {
            return false;
        }
    }
    return true;
}

TEST(PageRotation, MatchesThePixelByPixelFormOnRandomPages)
{
    struct Case
    {
        std::int32_t pageW, pageH, canvasW, canvasH;
        double angle;
        double shiftX, shiftY;  // drawing centre moved from the canvas centre
    };
    // sizes around the four-pixel groups and the 256-pixel strips; canvases larger and
    // smaller than the page; angles of every quadrant and the exact quarter turns
    const Case cases[] = {
        {37, 23, 37, 23, 3.0, 0, 0},           {64, 50, 64, 50, -3.0, 0, 0},
        {301, 45, 340, 80, 3.0, 12, -9},       {300, 41, 260, 30, -17.5, -7, 4},
        {45, 300, 60, 320, 90.0, 3, 0},        {120, 90, 120, 90, 180.0, 0, 0},
        {97, 61, 140, 130, 200.0, 0, 11},      {85, 85, 110, 110, -45.0, 5, 5},
        {520, 33, 540, 60, 0.5, 0, 0},         {33, 33, 33, 33, 0.0, 0, 0},
        {270, 200, 300, 240, 271.25, -20, 13},
    };
    // One generator with a fixed seed runs through all cases, so adding or moving a case changes
    // the pages of those after it.
    std::mt19937 random(17);
    for (const std::int32_t depth : {32, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "depth " << depth << ", " << c.pageW << "x" << c.pageH << " onto "
                         << c.canvasW << "x" << c.canvasH << ", " << c.angle << " degrees");
            PagePtr page = randomPage(c.pageW, c.pageH, depth, random);
            PagePtr fast = newPage(c.canvasW, c.canvasH, depth);
            PagePtr slow = newPage(c.canvasW, c.canvasH, depth);
            // The halves are whole numbers, so 37 gives 18. Both forms get the same centre, which
            // keeps odd sizes comparable.
            const double cx = c.canvasW / 2 + c.shiftX;
            const double cy = c.canvasH / 2 + c.shiftY;
            lv::core::rotateOnto(*page, *fast, c.angle, cx, cy, c.pageW / 2, c.pageH / 2);
            referenceRotate(*page, *slow, c.angle, cx, cy, c.pageW / 2, c.pageH / 2);
            EXPECT_TRUE(samePixels(*fast, *slow));
        }
    }
}

}  // namespace
