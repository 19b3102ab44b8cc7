// The typed pages the simulator draws ("text", "letter", and the carrier sheet's typed half)
// are lines of print that show which way up they are, as a user's typed page does: in each
// line the ascenders and capitals stand above the letters' middle band more than the
// descenders hang below it, and the lines run from the left margin.
#include "lvsim/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using lv::sim::Image;

constexpr int kInk = 128;  // darker than this is print

// What the rows of print of a page show.
struct Lines
{
    int count = 0;         // lines of print
    long above = 0;        // ink over the lines' middle bands (ascenders, capitals)
    long below = 0;        // ink under them (descenders)
    int leftAligned = 0;   // lines starting within a few pixels of the leftmost line start
    int rightAligned = 0;  // lines ending within a few pixels of the rightmost line end
};

// The page's rows of print between rows `top` and `bottom` and columns `left` and `right`: runs
// of rows with ink, each line's middle band being its rows with at least half the ink of its
// darkest row.
Lines linesOf(const Image& page, std::uint32_t left, std::uint32_t right, std::uint32_t top,
              std::uint32_t bottom)
{
    std::vector<long> ink(page.height, 0);
    std::vector<std::uint32_t> first(page.height, page.width);
    std::vector<std::uint32_t> last(page.height, 0);
    for (std::uint32_t y = top; y < bottom; ++y) {
        for (std::uint32_t x = left; x < right; ++x) {
            const std::uint8_t* p = &page.rgb[(std::size_t{y} * page.width + x) * 3];
            if ((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8 < kInk) {
                ++ink[y];
                first[y] = std::min(first[y], x);
                last[y] = std::max(last[y], x);
            }
        }
    }
    Lines lines;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // each line's first and last x
    for (std::uint32_t y = top; y < bottom;) {
        if (ink[y] == 0) {
            ++y;
            continue;
        }
        std::uint32_t end = y;
        long darkest = 0;
        std::uint32_t from = page.width;
        std::uint32_t to = 0;
        while (end < bottom && ink[end] > 0) {
            darkest = std::max(darkest, ink[end]);
            from = std::min(from, first[end]);
            to = std::max(to, last[end]);
            ++end;
        }
        std::uint32_t middleTop = y;
        while (ink[middleTop] * 2 < darkest) {
            ++middleTop;
        }
        std::uint32_t middleBottom = end - 1;
        while (ink[middleBottom] * 2 < darkest) {
            --middleBottom;
        }
        for (std::uint32_t r = y; r < middleTop; ++r) {
            lines.above += ink[r];
        }
        for (std::uint32_t r = middleBottom + 1; r < end; ++r) {
            lines.below += ink[r];
        }
        ++lines.count;
        spans.emplace_back(from, to);
        y = end;
    }
    std::uint32_t leftmost = page.width;
    std::uint32_t rightmost = 0;
    for (const auto& [from, to] : spans) {
        leftmost = std::min(leftmost, from);
        rightmost = std::max(rightmost, to);
    }
    for (const auto& [from, to] : spans) {
        lines.leftAligned += from <= leftmost + 3 ? 1 : 0;
        lines.rightAligned += to + 3 >= rightmost ? 1 : 0;
    }
    return lines;
}

TEST(SimTypedPages, ThePrintShowsWhichWayUpThePageIs)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        std::uint32_t width;
        std::uint32_t height;
        // the part of the page read: a block of paragraphs
        double left, right, top, bottom;
        int fewestLines;
    };
    const Case cases[] = {
        {"typed page, A4 at 150 dpi", "text", 1240, 1754, 0, 1, 0.15, 1, 25},
        {"typed page, A4 at 300 dpi", "text", 2480, 3508, 0, 1, 0.15, 1, 25},
        {"typed page, small", "text", 200, 300, 0, 1, 0.2, 1, 8},
        {"letter's paragraphs, A4 at 150 dpi", "letter", 1240, 1754, 0, 1, 0.25, 0.7, 12},
        {"letter's paragraphs, US Letter at 150 dpi", "letter", 1275, 1650, 0, 1, 0.25, 0.7, 12},
        {"carrier sheet's typed half", "carrier", 1328, 2000, 0, 1, 0.15, 1, 25},
        {"carrier sheet's typed half, back", "carrier-back", 1328, 2000, 0, 1, 0.15, 1, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image page;
        std::string error;
        ASSERT_TRUE(lv::sim::makePattern(c.pattern, c.width, c.height, &page, &error)) << error;
        const Lines lines = linesOf(page, static_cast<std::uint32_t>(c.width * c.left),
                                    static_cast<std::uint32_t>(c.width * c.right),
                                    static_cast<std::uint32_t>(c.height * c.top),
                                    static_cast<std::uint32_t>(c.height * c.bottom));
        EXPECT_GE(lines.count, c.fewestLines);
        // a band of blocks has nothing above or below its middle; print upside down has more
        // below than above
        EXPECT_GT(2 * lines.above, 3 * lines.below)
            << lines.above << " above, " << lines.below << " below";
        // the lines start at the margin and end where their words end
        EXPECT_GE(lines.leftAligned * 10, lines.count * 9) << lines.leftAligned;
        EXPECT_LE(lines.rightAligned * 2, lines.count) << lines.rightAligned;
    }
}

}  // namespace
