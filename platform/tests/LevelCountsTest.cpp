// Level counts of a plane: the same counts as one count per byte, with runs of one level
// (counted a stretch at a time) and mixed bytes, row ends inside and outside a stretch, and
// padding after each row that is never counted; in the narrow form, the 256-bit one and the
// processor's widest.
#include "lvplat/LevelCounts.h"

#include "lvplat/Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(LevelCounts, CountsEveryByteOfEveryRowOnceAndAddToTheCountsGiven)
{
    struct Case
    {
        int width;
        int height;
        int padding;
        int run;  // mean length of a run of one level
    };
    const Case cases[] = {{1, 3, 0, 1},    {15, 4, 1, 8},  {16, 5, 0, 100},   {31, 4, 1, 40},
                          {32, 3, 0, 300}, {33, 5, 2, 32}, {63, 3, 5, 30},    {64, 4, 0, 200},
                          {65, 6, 3, 64},  {200, 9, 7, 3}, {301, 7, 13, 500}, {2480, 5, 0, 900}};
    std::mt19937 rng(2480);
    using lv::plat::VectorWidth;
    for (const VectorWidth vectors :
         {VectorWidth::Narrow, VectorWidth::Wide, VectorWidth::Widest}) {
        lv::plat::setVectorWidthForTesting(vectors);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.width << " x " << c.height << ", padding " << c.padding << ", up to "
                         << (128 << static_cast<int>(vectors)) << " bits");
            const int rowBytes = c.width + c.padding;
            std::vector<std::uint8_t> plane(static_cast<std::size_t>(rowBytes) * c.height, 0xAB);
            std::array<std::uint64_t, 256> expected{};
            std::uniform_int_distribution<int> level(0, 255);
            std::uniform_int_distribution<int> length(1, 2 * c.run);
            int left = 0;
            int current = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    if (left-- <= 0) {
                        current = level(rng);
                        left = length(rng);
                    }
                    plane[static_cast<std::size_t>(y) * rowBytes + x] =
                        static_cast<std::uint8_t>(current);
                    ++expected[static_cast<std::size_t>(current)];
                }
            }
            std::array<std::uint64_t, 256> counts{};
            counts[9] = 5;  // added to, not replaced
            expected[9] += 5;
            lv::plat::addLevelCounts(plane.data(), c.width, c.height, rowBytes, counts.data());
            EXPECT_EQ(expected, counts);
        }
    }
    lv::plat::setVectorWidthForTesting(VectorWidth::Widest);
}

TEST(LevelCounts, AnEmptyOrMissingPlaneAddsNothing)
{
    std::array<std::uint64_t, 256> counts{};
    const std::uint8_t pixel = 3;
    lv::plat::addLevelCounts(nullptr, 4, 4, 4, counts.data());
    lv::plat::addLevelCounts(&pixel, 0, 1, 1, counts.data());
    lv::plat::addLevelCounts(&pixel, 1, 0, 1, counts.data());
    EXPECT_EQ(0u, std::count_if(counts.begin(), counts.end(), [](std::uint64_t n) { return n; }));
}

}  // namespace
