// The crop engine's half turn, which moves whole pixels and rows, against the plain mapping
// of every pixel to the opposite corner.
#include "lvcrop/CropGeometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(CropHalfTurn, MovesEveryPixelToTheOppositeCorner)
{
    std::mt19937 random(29);
    std::uniform_int_distribution<int> byte(0, 255);
    // even and odd heights and widths; rows padded beyond the pixels
    const int sizes[][2] = {{1, 1}, {2, 1}, {33, 7}, {64, 10}, {101, 13}};
    for (const int depth : {8, 24, 32}) {
        for (const auto& size : sizes) {
            const int w = size[0];
            const int h = size[1];
            SCOPED_TRACE(testing::Message() << "depth " << depth << ", " << w << "x" << h);
            const int n = depth / 8;
            const int rowBytes = w * n + 5;
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowBytes) * h);
            for (std::uint8_t& b : pixels) {
                b = static_cast<std::uint8_t>(byte(random));
            }
            const std::vector<std::uint8_t> before = pixels;
            _P2IIMG img{};
            img.data = pixels.data();
            img.depth = depth;
            img.width = w;
            img.height = h;
            img.rowBytes = rowBytes;
            img.size = static_cast<std::uint32_t>(pixels.size());
            rotation180(&img);
            bool same = true;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    same = same &&
                           std::memcmp(&pixels[y * rowBytes + x * n],
                                       &before[(h - 1 - y) * rowBytes + (w - 1 - x) * n], n) == 0;
                }
                // the padding after each row stays where it was
                same = same && std::memcmp(&pixels[y * rowBytes + w * n],
                                           &before[y * rowBytes + w * n], rowBytes - w * n) == 0;
            }
            EXPECT_TRUE(same);
        }
    }
}

}  // namespace
