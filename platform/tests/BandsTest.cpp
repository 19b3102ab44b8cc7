#include "lvplat/Bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Every index is taken exactly once, by ranges that tile [0, count) in order, whatever the
// count and however many bands are asked for.
TEST(Bands, RangesTileTheCountOnceWithNoMoreBandsThanItems)
{
    struct Case
    {
        std::int32_t count;
        std::int32_t bands;
        std::int32_t ranges;
    };
    for (const Case c : {Case{0, 4, 0}, Case{1, 4, 1}, Case{3, 4, 3}, Case{10, 4, 4},
                         Case{3508, 4, 4}, Case{7, 1, 1}, Case{7, 0, 1}, Case{7, -3, 1}}) {
        std::vector<std::atomic<int>> taken(static_cast<std::size_t>(c.count));
        std::atomic<int> ranges{0};
        std::atomic<int> empty{0};
        lv::plat::inBands(c.count, c.bands, [&](std::int32_t begin, std::int32_t end) {
            ++ranges;
            if (end <= begin) {
                ++empty;
            }
            for (std::int32_t i = begin; i < end; ++i) {
                ++taken[static_cast<std::size_t>(i)];
            }
        });
        EXPECT_EQ(c.ranges, ranges.load()) << c.count << " in " << c.bands;
        EXPECT_EQ(0, empty.load()) << c.count << " in " << c.bands;
        for (std::int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(1, taken[static_cast<std::size_t>(i)].load()) << i << " of " << c.count;
        }
    }
}

// The ranges run side by side: the calling thread takes the first, the others threads of
// their own, and every range has finished when the call returns.
TEST(Bands, RangesRunOnThreadsOfTheirOwnAndAreDoneOnReturn)
{
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<int> done{0};
    lv::plat::inBands(400, 4, [&](std::int32_t, std::int32_t) {
        {
            const std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
        }
        ++done;
    });
    EXPECT_EQ(4, done.load());
    EXPECT_EQ(4u, threads.size());
    EXPECT_EQ(1u, threads.count(std::this_thread::get_id()));
    EXPECT_GE(lv::plat::pageBands(), 1);
    EXPECT_LE(lv::plat::pageBands(), 4);
}

}  // namespace
