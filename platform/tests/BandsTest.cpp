#include "lvplat/Bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// A number of the calling thread's own, never given to another thread (a thread's id may
// be that of an ended one).
int threadSerial()
{
    static std::atomic<int> last{0};
    thread_local const int serial = ++last;
    return serial;
}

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

// Without kept helpers the ranges run side by side, the calling thread taking the first and
// the others threads of their own, and every range has finished when the call returns.
TEST(Bands, RangesRunOnThreadsOfTheirOwnAndAreDoneOnReturn)
{
    lv::plat::keepBandHelpers(false);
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
}

// Kept helpers: the ranges run side by side: each range waits until all four have started (or gives
// up after a minute, which fails the test rather than hanging it), and the calling thread takes
// one. The helpers that take the others are kept: twenty calls use no more than eight.
TEST(Bands, RangesRunSideBySideOnHelpersKeptForTheNextCalls)
{
    lv::plat::keepBandHelpers();
    std::set<int> helpers;
    for (int call = 0; call < 20; ++call) {
        std::mutex m;
        std::condition_variable started;
        int starts = 0;
        bool together = true;
        std::set<int> threads;
        lv::plat::inBands(400, 4, [&](std::int32_t, std::int32_t) {
            std::unique_lock lock(m);
            threads.insert(threadSerial());
            ++starts;
            started.notify_all();
            if (!started.wait_for(lock, std::chrono::minutes(1), [&] { return starts >= 4; })) {
                together = false;
            }
        });
        EXPECT_TRUE(together) << "call " << call;
        EXPECT_EQ(4u, threads.size()) << "call " << call;
        EXPECT_EQ(1u, threads.count(threadSerial())) << "call " << call;
        threads.erase(threadSerial());
        helpers.insert(threads.begin(), threads.end());
    }
    EXPECT_LE(helpers.size(), 8u);
    EXPECT_GE(lv::plat::pageBands(), 1);
    EXPECT_LE(lv::plat::pageBands(), 4);
}

// Two page steps at once (the two faces of a sheet) on kept helpers, many times over: every
// range of each runs once and each call returns only when its own ranges are done.
TEST(Bands, TwoCallersAtOnceEachGetTheirOwnRangesDone)
{
    lv::plat::keepBandHelpers();
    constexpr int kCalls = 200;
    auto face = [](std::vector<int>* sums) {
        for (int call = 0; call < kCalls; ++call) {
            std::vector<std::atomic<int>> taken(97);
            lv::plat::inBands(97, 4, [&](std::int32_t begin, std::int32_t end) {
                for (std::int32_t i = begin; i < end; ++i) {
                    ++taken[static_cast<std::size_t>(i)];
                }
            });
            int sum = 0;
            for (const std::atomic<int>& t : taken) {
                sum += t.load() == 1 ? 1 : 0;
            }
            sums->push_back(sum);
        }
    };
    std::vector<int> front;
    std::vector<int> back;
    std::thread other(face, &back);
    face(&front);
    other.join();
    EXPECT_EQ(std::vector<int>(kCalls, 97), front);
    EXPECT_EQ(std::vector<int>(kCalls, 97), back);
}

}  // namespace
