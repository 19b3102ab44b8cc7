// The crop engine's half turn, which moves whole pixels and rows, against the plain mapping
// of every pixel to the opposite corner; the reduced copies of a turned page read from the
// page as it lies against those of the page turned.
#include "lvcrop/CropGeometry.h"
#include "lvcrop/K6200Edge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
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

// The reduced copy read as of the turned page is the copy of the page turned: both
// depths, every reduction step (300, 200 and 150 dpi to 100 or 75), odd sizes, padded rows,
// and the K6200's 150-to-100-dpi copy.
TEST(CropHalfTurn, ReducedCopyOfTheTurnedPageIsReadFromThePageAsItLies)
{
    std::mt19937 random(31);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Case
    {
        int depth, width, height, dpi, miniDpi;
        bool k6200;
    };
    const Case cases[] = {
        {32, 301, 97, 300, 100, false}, {8, 301, 97, 300, 100, false},
        {32, 100, 41, 200, 100, false}, {8, 77, 50, 150, 75, false},
        {32, 151, 64, 150, 100, true},  {8, 62, 95, 150, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", " << c.width << "x" << c.height
                                        << " at " << c.dpi << (c.k6200 ? ", K6200" : ""));
        const int n = c.depth / 8;
        const int rowBytes = c.width * n + 3;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowBytes) * c.height);
        for (std::uint8_t& b : pixels) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        const std::vector<std::uint8_t> before = pixels;
        _P2IIMG page{};
        page.data = pixels.data();
        page.depth = c.depth;
        page.width = c.width;
        page.height = c.height;
        page.rowBytes = rowBytes;
        page.size = static_cast<std::uint32_t>(pixels.size());
        page.xRes = page.yRes = c.dpi;
        auto reduce = [&](bool ofHalfTurn) {
            _P2IIMG mini{};
            mini.depth = c.depth;
            mini.xRes = mini.yRes = c.miniDpi;
            std::int32_t r = 0;
            if (c.k6200) {
                r = ofHalfTurn ? K6200_GetMiniImgOfHalfTurn(&page, &mini)
                               : K6200_GetMiniImg(&page, &mini);
            } else {
                r = ofHalfTurn ? GetMiniImgOfHalfTurn(&page, &mini) : GetMiniImg(&page, &mini);
            }
            EXPECT_EQ(0, r);
            std::vector<std::uint8_t> bytes(mini.data, mini.data + mini.size);
            delete[] mini.data;
            return std::make_pair(bytes, std::make_pair(mini.width, mini.height));
        };
        const auto read = reduce(true);
        EXPECT_EQ(before, pixels);  // the page lies as it was
        rotation180(&page);
        const auto turned = reduce(false);
        EXPECT_EQ(turned.second, read.second);
        EXPECT_EQ(turned.first, read.first);
    }
}

}  // namespace
