// The loop and auto buffers between the scanning, imaging and main scan threads.
#include "EscTestHome.h"

#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230_AutoBuffer.h"
#include "lvesc/LvDevCtlK230_LoopBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using lv::esc::kBadArgument;
using lv::esc::kBufferTimeout;
using lv::esc::kCancelled;

// Ring waits sleep on the fixture's manual clock, so a wait of seconds costs no real time and
// m_clock.slept() tells whether anyone has waited.
class RingTest : public EscTestHome
{
};

// Spins until the other thread has slept on the injected clock, i.e. it is waiting.
void untilWaiting(const lv::test::ManualClock& clock, std::chrono::nanoseconds before)
{
    // Any change of the slept time ends the loop, whichever thread caused it. There is no time
    // limit, so call this only when the other thread is bound to wait.
    while (clock.slept() == before) {
        std::this_thread::yield();
    }
}

TEST_F(RingTest, WriterGetsAHundredBlocksThenWaitsUntilTheReaderConsumesOne)
{
    LvDevCtlK230_LoopBuffer ring;
    // 12 bytes a line times 2 lines makes blocks of 24 bytes, and 100 of them make a ring of 2400
    // bytes.
    ASSERT_EQ(0u, ring.ResetBuffer(12, 2, 100));
    std::vector<char*> blocks;
    for (int i = 0; i < 100; ++i) {
        char* block = nullptr;
        ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&block, kWaitForever));
        std::memset(block, i, 24);
        ASSERT_EQ(0u, ring.EndWriteBlock(24, false));
        blocks.push_back(block);
    }
    EXPECT_EQ(0, m_clock.slept().count()) << "the first hundred blocks must not wait";
    for (int i = 1; i < 100; ++i) {
        // The blocks lie back to back in one piece of memory: block 1 starts 24 bytes after block
        // 0 and block 99 at byte 2376.
        EXPECT_EQ(blocks[i - 1] + 24, blocks[i]);
    }

    // All hundred blocks are taken, so this call has to wait. It runs on its own thread because
    // the test thread must free the block it waits for.
    auto writer = std::async(std::launch::async, [&ring] {
        char* block = nullptr;
        const std::uint32_t r = ring.GetBlockPtrToWrite(&block, kWaitForever);
        return std::make_pair(r, block);
    });
    untilWaiting(m_clock, 0ns);
    // looking at bytes frees nothing; consuming less than a block frees nothing either
    char copy[24];
    unsigned long got = 0;
    bool end = true;
    ASSERT_EQ(0u, ring.ReadBuffer(copy, 24, &got, &end, kWaitForever));
    EXPECT_EQ(24u, got);
    EXPECT_FALSE(end);
    // 23 of the 24 bytes are given back, so the first block still holds one unread byte and stays
    // taken. The single byte consumed further down completes it.
    ASSERT_EQ(0u, ring.FinishReadBuf(23));
    // Sampled after the partial release, so the next change of the clock shows that the writer is
    // still waiting afterwards.
    const auto slept = m_clock.slept();
    untilWaiting(m_clock, slept);
    // A wait of zero seconds merely looks at the future; timeout means the writer has not
    // returned.
    EXPECT_EQ(std::future_status::timeout, writer.wait_for(0s));
    ASSERT_EQ(0u, ring.FinishReadBuf(1));
    const auto [result, block] = writer.get();
    EXPECT_EQ(0u, result);
    EXPECT_EQ(blocks[0], block) << "the 101st block is the first one again";
}

// The scanning thread publishes whole blocks and a short last one; the imaging thread looks
// ahead further than it consumes, as the pipeline does with its margin lines.
TEST_F(RingTest, TwoThreadsPassEveryByteInOrder)
{
    constexpr unsigned long kBpl = 30;
    constexpr unsigned short kLines = 3;
    // 257 blocks of 90 bytes are 23130, and 45 more make 23175, so the last block is published
    // half full.
    constexpr std::size_t kTotal = 30 * 3 * 257 + 45;  // 257 whole blocks and half a block
    // The term i / 251 breaks the period of 256 that i * 7 alone would have: byte 0 is 0, but byte
    // 256 is 1792 + 1, which is 1 in the low eight bits. Data moved by 256 bytes is therefore
    // noticed.
    auto byteAt = [](std::size_t i) { return static_cast<char>((i * 7 + i / 251) & 0xFF); };
    LvDevCtlK230_LoopBuffer ring;
    ASSERT_EQ(0u, ring.ResetBuffer(kBpl, kLines, 100));

    std::thread writer([&] {
        std::size_t sent = 0;
        while (sent < kTotal) {
            char* block = nullptr;
            ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&block, kWaitForever));
            const std::size_t n = std::min<std::size_t>(kBpl * kLines, kTotal - sent);
            for (std::size_t i = 0; i < n; ++i) {
                block[i] = byteAt(sent + i);
            }
            sent += n;
            // sent has already been advanced, so the comparison is true for the 45-byte block
            // alone and the end mark travels with the last data.
            ASSERT_EQ(0u, ring.EndWriteBlock(n, sent == kTotal));
        }
    });

    std::vector<char> received;
    std::vector<char> window(200);
    bool end = false;
    std::size_t step = 0;
    while (!end) {
        // The sizes run 37, 90, 143, 46 and so on, and stay between 37 and 186, which fits the
        // window of 200 bytes.
        const unsigned long look = 37 + (step * 53) % 150;  // any size, across block borders
        unsigned long got = 0;
        ASSERT_EQ(0u, ring.ReadBuffer(window.data(), look, &got, &end, kWaitForever));
        // The last 20 bytes of a full look are left in the ring and read again next time: of 37
        // bytes, 17 are consumed. At the end of the data all of them are taken, or the loop would
        // lose the tail. As look is at least 37, the unsigned subtraction cannot wrap.
        const unsigned long keep = end ? got : std::min<unsigned long>(got, look - 20);
        received.insert(received.end(), window.begin(), window.begin() + keep);
        ASSERT_EQ(0u, ring.FinishReadBuf(keep));
        ++step;
    }
    writer.join();
    ASSERT_EQ(kTotal, received.size());
    for (std::size_t i = 0; i < kTotal; ++i) {
        ASSERT_EQ(byteAt(i), received[i]) << "byte " << i;
    }
    EXPECT_EQ(0u, ring.ReadableBytes());
}

TEST_F(RingTest, ReadsAndDiscardsAtTheEndOfTheDataReturnWhatIsLeft)
{
    struct Case
    {
        const char* name;
        unsigned long published;  // bytes of the one block, the end of the data
        bool discard;             // FreeBuffer instead of ReadBuffer
        unsigned long asked;
        unsigned long expected;
    };
    const Case cases[] = {
        {"read_more_than_will_come", 10, false, 16, 10},
        {"read_when_nothing_is_left", 0, false, 16, 0},
        {"discard_more_than_remains", 10, true, 16, 10},
        {"discard_when_nothing_is_left", 0, true, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LvDevCtlK230_LoopBuffer ring;
        // Two blocks of 4 times 4 bytes, so the 16 bytes asked for would fill one block exactly.
        ASSERT_EQ(0u, ring.ResetBuffer(4, 4, 2));
        char* block = nullptr;
        ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&block, kWaitForever));
        // The whole block is filled even when 10 or 0 bytes are published, so the count comes from
        // the published length and not from what lies in memory.
        std::memset(block, 'x', 16);
        ASSERT_EQ(0u, ring.EndWriteBlock(c.published, true));
        // Starts at a value no case expects, so a call that leaves the count untouched is caught.
        unsigned long count = 99;
        bool end = false;
        char dest[16] = {};
        const std::uint32_t r = c.discard
                                    ? ring.FreeBuffer(c.asked, &count, &end, kWaitForever)
                                    : ring.ReadBuffer(dest, c.asked, &count, &end, kWaitForever);
        EXPECT_EQ(0u, r);
        EXPECT_EQ(c.expected, count);
        EXPECT_TRUE(end);
        EXPECT_EQ(0, m_clock.slept().count()) << "the end of the data ends the wait";
    }
}

TEST_F(RingTest, EveryWaitEndsWithItsOwnCodeAndCount)
{
    // the time-outs count on the injected clock, from the call or from the last progress
    LvDevCtlK230_LoopBuffer ring;
    ASSERT_EQ(0u, ring.ResetBuffer(8, 1, 2));
    char dest[8];
    unsigned long count = 99;
    bool end = true;
    EXPECT_EQ(kBufferTimeout, ring.ReadBuffer(dest, 8, &count, &end, 2));
    EXPECT_EQ(0u, count);
    EXPECT_FALSE(end);
    EXPECT_GE(m_clock.slept(), 2s);
    // The wait is made of short sleeps on the clock and may overshoot the two seconds a little;
    // 200 ms is the allowance.
    EXPECT_LT(m_clock.slept(), 2s + 200ms);

    char* block = nullptr;
    ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&block, 1));
    ASSERT_EQ(0u, ring.EndWriteBlock(5, false));
    // Takes the second and last block without publishing it. A reserved block counts as taken, so
    // the next reservation runs into its time-out.
    ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&block, 1));
    EXPECT_EQ(kBufferTimeout, ring.GetBlockPtrToWrite(&block, 1));
    EXPECT_EQ(nullptr, block);

    // Five bytes are published and eight are to go. The five are discarded at once, and the wait
    // for the other three times out.
    EXPECT_EQ(kBufferTimeout, ring.FreeBuffer(8, &count, &end, 1));
    EXPECT_EQ(5u, count) << "a timed-out discard reports what it discarded";

    EXPECT_EQ(kBadArgument, ring.ReadBuffer(dest, 0, &count, &end, 1));
    EXPECT_EQ(kBadArgument, ring.FreeBuffer(8, nullptr, &end, 1));
    EXPECT_EQ(kBadArgument, ring.GetBlockPtrToWrite(nullptr, 1));
}

TEST_F(RingTest, CancelReleasesTheWaitingWriterAndReader)
{
    LvDevCtlK230_LoopBuffer full;
    LvDevCtlK230_LoopBuffer empty;
    // One block of four bytes in each ring: the writer below waits because that block is reserved,
    // the reader because nothing was published.
    ASSERT_EQ(0u, full.ResetBuffer(4, 1, 1));
    ASSERT_EQ(0u, empty.ResetBuffer(4, 1, 1));
    char* block = nullptr;
    ASSERT_EQ(0u, full.GetBlockPtrToWrite(&block, kWaitForever));

    auto writer = std::async(std::launch::async,
                             [&] { return full.GetBlockPtrToWrite(&block, kWaitForever); });
    auto reader = std::async(std::launch::async, [&] {
        char dest[4];
        unsigned long got = 0;
        bool end = false;
        return empty.ReadBuffer(dest, 4, &got, &end, kWaitForever);
    });
    // Both threads sleep on the same clock, so this proves that one of them waits. The other may
    // arrive after the cancel, which stays in force until a reset, and ends with the same code.
    untilWaiting(m_clock, 0ns);
    full.Cancel();
    empty.Cancel();
    EXPECT_EQ(kCancelled, writer.get());
    EXPECT_EQ(kCancelled, reader.get());
    EXPECT_TRUE(full.WriteCanceled());
    // The flags tell whose wait the cancel ended: nobody was reading from this ring, so its reader
    // side stays unmarked.
    EXPECT_FALSE(full.ReadCanceled());
    EXPECT_TRUE(empty.ReadCanceled());

    // a free block is still handed out after a cancel; only waits end
    LvDevCtlK230_LoopBuffer roomy;
    ASSERT_EQ(0u, roomy.ResetBuffer(4, 1, 2));
    roomy.Cancel();
    EXPECT_EQ(0u, roomy.GetBlockPtrToWrite(&block, kWaitForever));
    ASSERT_EQ(0u, roomy.ResetBuffer(4, 1, 2));
    EXPECT_FALSE(roomy.Canceled());
}

TEST_F(RingTest, ConsumingMoreThanIsReadableFreesOnlyWhatWasThere)
{
    LvDevCtlK230_LoopBuffer ring;
    ASSERT_EQ(0u, ring.ResetBuffer(8, 1, 3));
    char* block = nullptr;
    ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&block, kWaitForever));
    ASSERT_EQ(0u, ring.EndWriteBlock(8, false));
    // Only 8 bytes are readable. Were the 1000 taken at face value, 125 blocks of 8 would count as
    // free in a ring of three.
    ASSERT_EQ(0u, ring.FinishReadBuf(1000));
    EXPECT_EQ(0u, ring.ReadableBytes());
    // three blocks are free again, not more: the fourth reservation must wait
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&block, 1));
    }
    EXPECT_EQ(kBufferTimeout, ring.GetBlockPtrToWrite(&block, 1));
}

TEST_F(RingTest, PublishingWithASkipDropsTheFirstBytesForTheReader)
{
    LvDevCtlK230_LoopBuffer ring;
    ASSERT_EQ(0u, ring.ResetBuffer(4, 2, 2));
    char* block = nullptr;
    ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&block, kWaitForever));
    std::memcpy(block, "abcdefgh", 8);
    // Eight bytes are published and the first three skipped, so the reader gets "defgh". With the
    // four of the next block that makes nine bytes.
    ASSERT_EQ(0u, ring.EndWriteBlockAndSkipByte(8, 3, false));
    ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&block, kWaitForever));
    std::memcpy(block, "ijkl", 4);
    ASSERT_EQ(0u, ring.EndWriteBlock(4, true));
    char dest[16] = {};
    unsigned long got = 0;
    bool end = false;
    ASSERT_EQ(0u, ring.ReadBuffer(dest, 16, &got, &end, kWaitForever));
    EXPECT_EQ("defghijkl", std::string(dest, got));
    EXPECT_TRUE(end);
}

class AutoBufferTest : public RingTest
{
};

TEST_F(AutoBufferTest, HandsOverTheFinishedStreamWithAZeroByteAfterWhole4KPages)
{
    struct Case
    {
        unsigned long bytes;
        unsigned long handedOver;
    };
    // 8192 is exactly two pages of 4096 and grows by one byte, and 0 is a whole number of pages as
    // well and becomes 1. 8191 and 5000 end inside a page and keep their size.
    const Case cases[] = {{8192, 8193}, {8191, 8191}, {0, 1}, {5000, 5000}};
    std::vector<char> data(8192);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The values run from 1 to 251, so the zero byte behind the data cannot be mistaken for
        // data.
        data[i] = static_cast<char>(i % 251 + 1);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        LvDevCtlK230_AutoBuffer stream;
        ASSERT_EQ(0u, stream.ResetBuffer());
        // appended in pieces, the last append only marks the end
        const unsigned long half = c.bytes / 2;
        // An odd size splits unevenly, 8191 into 4095 and 4096, and size 0 makes two empty
        // appends, which have to succeed too.
        ASSERT_EQ(0u, stream.WriteBuffer(data.data(), half, false));
        ASSERT_EQ(0u, stream.WriteBuffer(data.data() + half, c.bytes - half, false));
        EXPECT_FALSE(stream.Finished());
        ASSERT_EQ(0u, stream.WriteBuffer(data.data(), 0, true));
        char* out = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(0u, stream.OutputPtr(&out, &size));
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(c.handedOver, size);
        EXPECT_EQ(0, std::memcmp(out, data.data(), c.bytes));
        if (c.handedOver > c.bytes) {
            EXPECT_EQ(0, out[c.bytes]);
        }
        // The taker owns the memory it is handed and releases it with free. The stream has let go
        // of it, hence the size of 0 that follows.
        std::free(out);
        EXPECT_EQ(0u, stream.Size());
        EXPECT_TRUE(stream.Finished()) << "the end mark stays until the next reset";
    }
}

TEST_F(AutoBufferTest, TakerWaitsForTheLastAppendAndCancelEndsItsWait)
{
    LvDevCtlK230_AutoBuffer stream;
    ASSERT_EQ(0u, stream.ResetBuffer());
    auto taker = std::async(std::launch::async, [&stream] {
        char* out = nullptr;
        unsigned long size = 0;
        const std::uint32_t r = stream.OutputPtr(&out, &size);
        // A failed call may leave the pointer null, from which std::string must not be built, so
        // an empty literal takes its place.
        std::string bytes(out != nullptr ? out : "", size);
        std::free(out);
        return std::make_pair(r, bytes);
    });
    untilWaiting(m_clock, 0ns);
    ASSERT_EQ(0u, stream.WriteBuffer("band1", 5, false));
    ASSERT_EQ(0u, stream.WriteBuffer("band2", 5, true));
    const auto [result, bytes] = taker.get();
    EXPECT_EQ(0u, result);
    EXPECT_EQ("band1band2", bytes);

    // Clears the end mark of the first round. With the mark still set, the second taker would have
    // nothing to wait for.
    ASSERT_EQ(0u, stream.ResetBuffer());
    auto waiting = std::async(std::launch::async, [&stream] {
        char* out = nullptr;
        unsigned long size = 0;
        return stream.OutputPtr(&out, &size);
    });
    const auto slept = m_clock.slept();
    untilWaiting(m_clock, slept);
    stream.Cancel();
    EXPECT_EQ(kCancelled, waiting.get());
    // A cancelled stream takes no more data until it is reset. The null pointer on the next line
    // is still reported as a bad argument, so the arguments are checked before the cancel.
    EXPECT_EQ(kCancelled, stream.WriteBuffer("x", 1, true));
    EXPECT_EQ(kBadArgument, stream.WriteBuffer(nullptr, 1, true));
}

}  // namespace
