// Gray rows packed to 1-bit rows: every span start, length and threshold against the pixels one
// by one, in the 128-bit, the 256-bit and the processor's widest forms, and the short spans of an
// area up to its last pixel (read no further); the bits outside the span stay.
#include "ThresholdRow.h"

#include "lvplat/Vectors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ThresholdRow, SpansMatchThePerPixelComparisonInEachForm)
{
    constexpr int kWidth = 300;
    std::vector<unsigned char> gray(kWidth);
    std::uint32_t seed = 5;
    for (unsigned char& v : gray) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<unsigned char>(seed >> 24);
    }
    gray[0] = 0;  // both ends of the range meet every threshold
    gray[1] = 255;
    using lv::plat::VectorWidth;
    for (const VectorWidth vectors :
         {VectorWidth::Narrow, VectorWidth::Wide, VectorWidth::Widest}) {
        lv::plat::setVectorWidthForTesting(vectors);
        for (const int t : {0, 1, 127, 128, 254, 255}) {
            for (const int x1 : {0, 1, 7, 8, 13, 250, 283, 290}) {
                for (const int x2 : {x1, x1 + 6, x1 + 15, x1 + 31, x1 + 32, x1 + 40, x1 + 63,
                                     x1 + 64, x1 + 71, x1 + 200, kWidth - 1}) {
                    if (x2 >= kWidth) continue;
                    for (const bool inArea : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << "up to " << (128 << static_cast<int>(vectors))
                                     << " bits, t " << t << ", " << x1 << ".." << x2
                                     << (inArea ? ", in an area" : ""));
                        std::vector<unsigned char> bits(kWidth / 8 + 1, 0xA5);
                        if (inArea)
                            lv::img::thresholdSpanIn(gray.data(), bits.data(), x1, x2, t, kWidth);
                        else
                            lv::img::thresholdSpan(gray.data(), bits.data(), x1, x2, t);
                        for (int x = 0; x < 8 * static_cast<int>(bits.size()); ++x) {
                            const bool set =
                                (bits[static_cast<std::size_t>(x >> 3)] & (0x80u >> (x & 7))) != 0;
                            const bool expected = x >= x1 && x <= x2
                                                      ? gray[static_cast<std::size_t>(x)] <= t
                                                      : (0xA5u & (0x80u >> (x & 7))) != 0;
                            ASSERT_EQ(expected, set) << "pixel " << x;
                        }
                    }
                }
            }
        }
    }
    lv::plat::setVectorWidthForTesting(VectorWidth::Widest);
}

}  // namespace
