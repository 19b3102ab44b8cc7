// Spans of 1-bit rows as words and bytes: every start bit and length against the pixels one
// by one, and only the span's own bytes read.
#include "lvimg/BitRow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

bool pixel(const std::vector<std::uint8_t>& row, int x)
{
    return (row[static_cast<std::size_t>(x >> 3)] & (0x80u >> (x & 7))) != 0;
}

TEST(BitRow, SpansHoldThePixelsInOrderAndNothingPastTheirEnd)
{
    std::uint32_t seed = 3;
    std::vector<std::uint8_t> row(40);
    for (std::uint8_t& b : row) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    const int pixels = 8 * static_cast<int>(row.size());
    lv::img::BitSpan span;
    for (int x = 0; x < 70; ++x) {
        for (const int n : {1, 2, 7, 8, 9, 63, 64, 65, 127, 128, 129, 200}) {
            if (x + n > pixels) continue;
            SCOPED_TRACE(testing::Message() << x << "+" << n);
            // the row ends with the span's last byte: nothing after it is there to read
            const std::vector<std::uint8_t> own(row.begin(), row.begin() + ((x + n - 1) >> 3) + 1);
            span.reset(x, n);
            ASSERT_EQ((n + 63) / 64, span.words());
            std::vector<std::uint64_t> words(static_cast<std::size_t>(span.words()), ~0ull);
            span.load(own.data(), words.data());
            std::vector<std::uint8_t> bytes(64 * words.size(), 7);
            span.expand(words.data(), bytes.data());
            for (int i = 0; i < 64 * span.words(); ++i) {
                const bool want = i < n && pixel(row, x + i);
                ASSERT_EQ(want, ((words[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1) != 0)
                    << i;
                ASSERT_EQ(want ? 1 : 0, bytes[static_cast<std::size_t>(i)]) << i;
            }
        }
    }
}

}  // namespace
