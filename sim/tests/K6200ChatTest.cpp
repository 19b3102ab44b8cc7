// Raw chats with the simulated K6200: its factory store, the commands only it has, and the
// traffic of another model's geometry that it refuses.
#include "Chat.h"
#include "EscSteps.h"

#include "lvsim/Device.h"
#include "lvsim/K6200.h"
#include "lvtest/ManualClock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace lv::sim;
using namespace lv::sim::test;

// A calibration window: AGC (one line at the resolution) or shading (lines at 800).
Bytes window(std::uint16_t dpi, std::uint32_t width, std::uint32_t lines, bool shading)
{
    // The 64 in byte 7 counts the bytes after it, 72 in all. Numbers go high byte first except the
    // resolution repeated at bytes 58 and 59, which goes low byte first: 300 (0x012C) is 01 2C at
    // byte 10 but 2C 01 at byte 58.
    Bytes d(72, 0);
    d[7] = 64;
    d[10] = static_cast<std::uint8_t>(dpi >> 8);
    d[11] = static_cast<std::uint8_t>(dpi);
    // Shading lines keep their own pitch whatever the resolution across the sheet; an AGC window
    // uses the same value both ways.
    const std::uint16_t y = shading ? 800 : dpi;
    d[12] = static_cast<std::uint8_t>(y >> 8);
    d[13] = static_cast<std::uint8_t>(y);
    // The shift runs 24, 16, 8, 0, so the high byte lands first: a width of 5360 (0x14F0) becomes
    // 00 00 14 F0.
    for (int i = 0; i < 4; ++i) {
        d[22 + i] = static_cast<std::uint8_t>(width >> (8 * (3 - i)));
        d[26 + i] = static_cast<std::uint8_t>(lines >> (8 * (3 - i)));
    }
    d[33] = 5;
    d[34] = 16;
    // The line count is repeated here as a single byte, so it has to stay below 256 to agree with
    // bytes 26 to 29. The tests pass 1 and 16.
    d[52] = static_cast<std::uint8_t>(lines);
    d[58] = static_cast<std::uint8_t>(dpi);
    d[59] = static_cast<std::uint8_t>(dpi >> 8);
    return d;
}

std::vector<Step> setWindow(const Bytes& d, bool accepted = true)
{
    // The scanner answers twice, once to the command and once to the 72 bytes. A window it does
    // not accept is refused at the second answer, so even a rejected chat sends its data in full.
    return {esc(0xD1), kAck, send(d), accepted ? kAck : kNak};
}

std::unique_ptr<Device> k6200(const K6200Config& k = {})
{
    // The firmware counts as running from the start, so a chat can open with the command under
    // test. The pipes are built on the returned device, which therefore has to outlive them; the
    // tests declare it first for that reason.
    DeviceConfig config;
    config.productId = 0x1200;
    config.esc.firmwareRunning = true;
    config.k6200 = k;
    return Device::create(config);
}

// Parentheses matter here: braces would be read as a list holding the two values n and v, not as n
// copies of v.
Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

TEST(SimK6200, FactoryStoreAnswersByTheWindowsResolution)
{
    // The first index is the resolution (0 for 300 dpi, 1 for 600), the second the table number
    // sent after 66h less one. Request 4 at 300 dpi thus reads [0][3], and request 2 at 600 dpi
    // reads [1][1].
    K6200Config k;
    k.factory[1][1] = FactoryContent::AllOnes;  // the black table at 600 dpi is erased
    k.factory[0][3] = FactoryContent::Zero;     // a white table at 300 dpi was never written
    auto device = k6200(k);
    DevicePipes pipes(*device);
    Bytes agc(28, 0);
    agc[5] = static_cast<std::uint8_t>(kFactoryOffset);  // big-endian
    agc[11] = static_cast<std::uint8_t>(kFactoryGain);
    // 17824 bytes are 8912 words, one for each position of a 300 dpi line; at 600 dpi the table
    // has 15904 words, or 31808 bytes.
    Bytes black300(17824);
    for (std::size_t p = 0; p < black300.size() / 2; ++p) {
        // Table words go low byte first, unlike the AGC record above: a word 0x1234 at position 3
        // would fill byte 6 with 0x34 and byte 7 with 0x12.
        black300[2 * p] = static_cast<std::uint8_t>(factoryWord(2, static_cast<std::uint32_t>(p)));
        black300[2 * p + 1] =
            static_cast<std::uint8_t>(factoryWord(2, static_cast<std::uint32_t>(p)) >> 8);
    }
    // The order carries the test. Each 66h read is answered for the window set last, so the same
    // request 2 returns the 300 dpi black table first and the erased 600 dpi one after the second
    // window.
    EXPECT_EQ("",
              play(pipes, join({// no window yet: refused
                                {esc(0x66), kNak},
                                setWindow(window(300, 3160, 1, false)),
                                {esc(0x66), kAck, send({1}), expect(agc), kAck},
                                {esc(0x66), kAck, send({2}), expect(black300), kAck},
                                {esc(0x66), kAck, send({4}), expect(filled(17824, 0)), kAck},
                                setWindow(window(600, 5360, 1, false)),
                                {esc(0x66), kAck, send({2}), expect(filled(31808, 0xFF)), kAck}})));
    EXPECT_EQ(1u, device->violationCount());  // the read without a window
    const K6200Snapshot s = device->k6200State();
    // Reads are counted per resolution and table: the AGC record was fetched once at 300 dpi and
    // the black table once at 600.
    EXPECT_EQ(1u, s.factoryReads[0][0]);
    EXPECT_EQ(1u, s.factoryReads[1][1]);
}

TEST(SimK6200, OtherModelsTrafficIsRefused)
{
    // A refusal can come at either answer: B4h is turned down at the command itself, the other
    // four after their data. The three accepted commands at the end show that refusals leave the
    // scanner able to go on.
    auto device = k6200();
    DevicePipes pipes(*device);
    EXPECT_EQ("", play(pipes, join({// the K230's 24,576-byte tone table
                                    {esc(0xC5), kAck, send(filled(24576, 0)), kNak},
                                    // no double-feed detection on this scanner
                                    {esc(0xB4), kNak},
                                    // the K230's calibration pitch
                                    setWindow(window(300, 2800, 1, false), false),
                                    // values the commands do not take
                                    {esc(0xC2), kAck, send({2}), kNak},
                                    {esc(0x56), kAck, send({5}), kNak},
                                    // accepted: bracket, job end, its own 512-byte table
                                    {esc(0xC2), kAck, send({0}), kAck},
                                    {esc(0x65), kAck},
                                    {esc(0xC5), kAck, send(filled(512, 0)), kAck}})));
    // One violation for each of the five refusals in the chat.
    EXPECT_EQ(5u, device->violationCount());
    const K6200Snapshot s = device->k6200State();
    // Refused values leave no trace: the bracket list holds the accepted 0 and not the 2, and the
    // stored table is the 512-byte one, not the 24,576 bytes sent earlier.
    EXPECT_EQ(Bytes({0}), s.brackets);
    EXPECT_EQ(1u, s.jobEnds);
    EXPECT_EQ(512u, device->escState().lut.size());
}

TEST(SimK6200, CalibrationLinesAreOneWordPerPositionOfTheWindow)
{
    auto device = k6200();
    DevicePipes pipes(*device);
    // Later steps read what this window defines, so a refusal here has to stop the test.
    ASSERT_EQ("", play(pipes, setWindow(window(600, 5360, 16, true))));
    // D2h is sent by hand instead of through play, because the test inspects single words of the
    // data and does not know the whole block in advance.
    ASSERT_EQ(UsbStatus::Ok, pipes.bulkOut({kEscPrefix, 0xD2}).status);
    Bytes a(1);
    ASSERT_EQ(1u, pipes.bulkIn(a.data(), 1).transferred);
    EXPECT_EQ(kEscAck, a[0]);
    // A line is three segments at a pitch of 5360 words, the last one without its gap: 2 * 5360 +
    // 5184 = 15904 words, or 31808 bytes. Eight more bytes follow the 16 lines, which makes
    // 508,936 in one transfer.
    Bytes lines(16 * 31808 + 8);
    EXPECT_EQ(lines.size(), pipes.bulkIn(lines.data(), lines.size()).transferred);
    // image positions carry the black level (lamp off), the gaps between segments nothing
    const auto word = [&lines](std::size_t p) { return lines[2 * p] | (lines[2 * p + 1] << 8); };
    // Word 100 lies in the first segment, word 5194 in the gap that runs from 5184 to 5359, and
    // word 5460 is position 100 of the second segment.
    EXPECT_GT(word(100), 4000);
    EXPECT_EQ(0, word(5184 + 10));
    EXPECT_GT(word(5360 + 100), 4000);
    EXPECT_EQ(0u, device->violationCount());
}

}  // namespace

namespace {

// A scan window at 300 dpi over the full width, `lines` long, `dma` lines per block.
Bytes scanWindow(std::uint32_t lines, std::uint16_t dma)
{
    Bytes d(72, 0);
    d[7] = 64;
    d[10] = 300 >> 8;
    d[11] = 300 & 0xFF;
    d[12] = 300 >> 8;
    d[13] = 300 & 0xFF;
    for (int i = 0; i < 4; ++i) {
        // 3160 is the pitch from one colour plane to the next at 300 dpi, gap included; the
        // refused window of the test above differs from an accepted one in this width.
        d[22 + i] = static_cast<std::uint8_t>(3160u >> (8 * (3 - i)));
        d[26 + i] = static_cast<std::uint8_t>(lines >> (8 * (3 - i)));
    }
    d[33] = 5;
    // Eight bits here against the 16 of a calibration window: a scan line is 8912 bytes long,
    // where a calibration line at 300 dpi would hold 8912 words.
    d[34] = 8;
    d[49] = 0x80;
    d[50] = 0x80;
    d[51] = 1;
    // The block height goes low byte first, unlike the window's length in bytes 26 to 29: 58 lines
    // are 3A 00.
    d[52] = static_cast<std::uint8_t>(dma);
    d[53] = static_cast<std::uint8_t>(dma >> 8);
    return d;
}

Sheet colouredSheet(std::uint32_t width, std::uint32_t height)
{
    // The back stays empty, which makes the sheet one-sided. The three samples differ (red 200,
    // green 100, blue 50), so a swapped colour plane shows up in a comparison.
    Sheet sheet;
    sheet.dpi = 300;
    sheet.front.width = width;
    sheet.front.height = height;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        sheet.front.rgb.insert(sheet.front.rgb.end(), {200, 100, 50});
    }
    return sheet;
}

// One block after D3h: the bytes and the lengths 43h reports after it.
struct Block
{
    Bytes data;
    // Byte 0 holds flags: 0x02 once the image's end is known, 0x20 while the cover is open.
    // Big-endian words follow: the image's end at 2 and the paper's length at 6 for the front,
    // with 4 and 8 for the other face.
    Bytes lengths;
};

Block readBlock(Pipes& pipes, std::size_t size)
{
    Block b;
    // The filler 0xEE differs from the zeros expected in the gaps, so bytes that were not
    // delivered cannot pass for gap bytes. The size has to be the exact block, its eight closing
    // bytes included.
    b.data.assign(size, 0xEE);
    std::uint8_t answer = 0;
    EXPECT_EQ(UsbStatus::Ok, pipes.bulkOut({kEscPrefix, 0xD3}).status);
    EXPECT_EQ(1u, pipes.bulkIn(&answer, 1).transferred);
    EXPECT_EQ(kEscAck, answer);
    EXPECT_EQ(size, pipes.bulkIn(b.data.data(), size).transferred);
    // 43h goes out after the block has been read in full, and its ten bytes come without an
    // acknowledgement in front, unlike the data after D3h.
    EXPECT_EQ(UsbStatus::Ok, pipes.bulkOut({kEscPrefix, 0x43}).status);
    b.lengths.assign(10, 0);
    EXPECT_EQ(10u, pipes.bulkIn(b.lengths.data(), 10).transferred);
    return b;
}

// The high byte comes first: 01 2C gives 300. Both bytes have to lie inside the buffer, as nothing
// is checked here.
std::uint32_t be16(const Bytes& b, std::size_t at) { return b[at] << 8 | b[at + 1]; }

TEST(SimK6200, SheetIsSeenOnItsBackingFromItsLeadingEdgeAndMeasuredBehindIt)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark backing" : "light backing");
        K6200Config k;
        k.darkBacking = dark;
        k.leadingEdge600 = 20;  // 10 lines at 300 dpi
        auto device = k6200(k);
        device->addSheet(colouredSheet(100, 80));
        DevicePipes pipes(*device);
        // B3h with 3 asks for over-scan; the test without it sends 2. D4h with 1 takes the sheet
        // in and has to come before D6h, which is refused while the path is empty.
        ASSERT_EQ("", play(pipes, join({setWindow(scanWindow(300, 58)),
                                        {esc(0xB3), kAck, send({3}), kAck},
                                        {esc(0xD0), kAck, send({1}), kAck},
                                        {esc(0xD4), kAck, send({1}), kAck},
                                        {esc(0xD6), kAck}})));
        // Two planes of 3160 and a last one of 2592 image pixels without a gap: 6320 + 2592 =
        // 8912.
        const std::size_t line = 8912;
        const std::size_t size = 58 * line + 8;
        const std::uint8_t backing = dark ? kDarkBackingLevel : kLightBackingLevel;
        // B, R and G planes 3160 apart; the sheet's edge 19 pixels in, its first 6 lines dark
        const auto at = [&](const Block& b, std::size_t y, std::size_t plane, std::size_t x) {
            return b.data[y * line + plane * 3160 + x];
        };
        const Block first = readBlock(pipes, size);
        EXPECT_EQ(backing, at(first, 9, 1, 19)) << "above the edge";
        EXPECT_EQ(kEdgeShadowLevel, at(first, 10, 1, 19)) << "the edge's shadow";
        EXPECT_EQ(backing, at(first, 10, 1, 18)) << "left of the sheet";
        // paper shows darker than the light backing
        EXPECT_EQ(k6200PaperLevel(50, dark), at(first, 16, 0, 19));
        // The planes hold blue, red and green in that order, hence 50, 200 and 100. Column 118 is
        // the sheet's last (19 + 99), and 119 shows the backing again.
        EXPECT_EQ(k6200PaperLevel(200, dark), at(first, 16, 1, 19));
        EXPECT_EQ(k6200PaperLevel(100, dark), at(first, 16, 2, 118));
        EXPECT_LT(k6200PaperLevel(255, false), kLightBackingLevel);
        EXPECT_EQ(backing, at(first, 16, 2, 119)) << "right of the sheet";
        // Position 3159 is the last of the gap between the first two planes; image pixels end at
        // 2591.
        EXPECT_EQ(0, first.data[16 * line + 3160 - 1]) << "past the image pixels of a plane";
        EXPECT_EQ(0, first.lengths[0] & 0x02) << "the image's end is not known yet";
        EXPECT_EQ(300u, be16(first.lengths, 2)) << "the window's end until then";
        EXPECT_EQ(58u, be16(first.lengths, 6)) << "paper seen so far";
        const Block second = readBlock(pipes, size);
        EXPECT_EQ(backing, at(second, 90 - 58, 1, 19)) << "behind the trailing edge";
        EXPECT_EQ(300u, be16(second.lengths, 2));
        EXPECT_EQ(90u, be16(second.lengths, 6));
        // 6.5 mm of over-scan behind the sheet: 77 lines
        const Block third = readBlock(pipes, size);
        EXPECT_EQ(0x02, third.lengths[0] & 0x02);
        EXPECT_EQ(167u, be16(third.lengths, 2));
        EXPECT_EQ(90u, be16(third.lengths, 6));
        EXPECT_EQ(0u, be16(third.lengths, 4) + be16(third.lengths, 8)) << "one face only";
        // D4h with 0 lets the sheet out. It has to precede the snapshot, which expects one
        // released sheet.
        EXPECT_EQ("", play(pipes, {esc(0xD4), kAck, send({0}), kAck}));
        // The streamed message is evaluated when the check fails, so front() is not called on an
        // empty list.
        EXPECT_EQ(0u, device->violationCount()) << device->violations().front();
        const K6200Snapshot s = device->k6200State();
        EXPECT_EQ(1u, s.sheetsFed);
        EXPECT_EQ(1u, s.sheetsReleased);
        EXPECT_EQ(3u, s.blocksRead);
    }
}

// A sheet's stalled or unplugged read, or a cover opened inside it, comes with its second
// block: the first one arrives, the second block's data read halts or finds the scanner gone,
// or arrives with the cover shown open behind it.
TEST(SimK6200, AFaultInsideASheetHitsItsSecondBlock)
{
    for (const SheetFault fault :
         {SheetFault::StallIn, SheetFault::Unplug, SheetFault::CoverOpenInPage}) {
        SCOPED_TRACE(static_cast<int>(fault));
        lv::test::ManualClock clock;
        lv::test::ScopedClock scoped(clock);
        auto device = k6200();
        Sheet sheet = colouredSheet(100, 80);
        sheet.fault = fault;
        device->addSheet(std::move(sheet));
        DevicePipes pipes(*device);
        ASSERT_EQ("", play(pipes, join({setWindow(scanWindow(300, 58)),
                                        {esc(0xD0), kAck, send({1}), kAck},
                                        {esc(0xD4), kAck, send({1}), kAck},
                                        {esc(0xD6), kAck}})));
        const std::size_t size = 58 * 8912 + 8;
        EXPECT_EQ(size, readBlock(pipes, size).data.size());
        // The second block is requested by hand, since readBlock expects a whole transfer. The
        // command is still acknowledged under each fault; what differs is the data read after it.
        ASSERT_EQ(UsbStatus::Ok, pipes.bulkOut({kEscPrefix, 0xD3}).status);
        std::uint8_t answer = 0;
        ASSERT_EQ(1u, pipes.bulkIn(&answer, 1).transferred);
        EXPECT_EQ(kEscAck, answer);
        Bytes data(size);
        const UsbStatus expected = fault == SheetFault::StallIn  ? UsbStatus::Stall
                                   : fault == SheetFault::Unplug ? UsbStatus::NoDevice
                                                                 : UsbStatus::Ok;
        EXPECT_EQ(expected, pipes.bulkIn(data.data(), data.size()).status);
        // A stall leaves the scanner attached; unplugging is the one fault here that detaches it.
        EXPECT_EQ(fault == SheetFault::Unplug, !device->attached());
        if (fault == SheetFault::CoverOpenInPage) {
            // The lengths are asked for in this case alone: after the other two faults the in pipe
            // is halted or the scanner is gone.
            ASSERT_EQ(UsbStatus::Ok, pipes.bulkOut({kEscPrefix, 0x43}).status);
            Bytes lengths(10);
            ASSERT_EQ(10u, pipes.bulkIn(lengths.data(), 10).transferred);
            EXPECT_EQ(0x20, lengths[0] & 0x20) << "the cover shows open";
        }
        EXPECT_EQ(0u, device->violationCount()) << device->violations().front();
    }
}

TEST(SimK6200, WithoutOverScanTheImageEndsWithTheSheet)
{
    K6200Config k;
    k.leadingEdge600 = 20;  // 10 lines at 300 dpi
    auto device = k6200(k);
    device->addSheet(colouredSheet(100, 80));
    DevicePipes pipes(*device);
    ASSERT_EQ("", play(pipes, join({setWindow(scanWindow(300, 58)),
                                    {esc(0xB3), kAck, send({2}), kAck},
                                    {esc(0xD0), kAck, send({1}), kAck},
                                    {esc(0xD4), kAck, send({1}), kAck},
                                    {esc(0xD6), kAck}})));
    const std::size_t size = 58 * 8912 + 8;
    const Block first = readBlock(pipes, size);
    EXPECT_EQ(0, first.lengths[0] & 0x02);
    const Block second = readBlock(pipes, size);
    EXPECT_EQ(0x02, second.lengths[0] & 0x02) << "the sheet has passed";
    EXPECT_EQ(90u, be16(second.lengths, 2));
    EXPECT_EQ(90u, be16(second.lengths, 6));
    EXPECT_EQ(0u, device->violationCount()) << device->violations().front();
}

TEST(SimK6200, PaperPathRefusesReadsOutOfOrder)
{
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    auto device = k6200();
    Sheet later = colouredSheet(100, 80);
    // The sheet reaches the feeder when the manual clock has advanced 500 ms, which the wait step
    // in the chat does.
    later.insertAt = std::chrono::milliseconds(500);
    device->addSheet(std::move(later));
    DevicePipes pipes(*device);
    // The first two status bytes read 50 40 with feeder and path empty and 00 00 with a sheet
    // waiting. Taking in the last sheet gives D0 40: the empty feeder's 50 with 0x80 added for the
    // path.
    const Bytes noPaper = {0x50, 0x40, 0, 0};
    EXPECT_EQ("", play(pipes, join({setWindow(scanWindow(300, 58)),
                                    {esc(0xD0), kAck, send({1}), kAck},
                                    // no sheet in the path yet
                                    {esc(0xD6), kNak},
                                    {esc(0xD3), kNak},
                                    // none in the feeder either until it is put in
                                    {esc(0x33), expect(noPaper)},
                                    {esc(0xD4), kAck, send({1}), kNak},
                                    {esc(0x03), expect({0x98, kEscErrNoPaper})},
                                    {wait(std::chrono::milliseconds(500))},
                                    {esc(0x33), expect({0x00, 0x00, 0, 0})},
                                    {esc(0xD4), kAck, send({1}), kAck},
                                    {esc(0x33), expect({0xD0, 0x40, 0, 0})},
                                    // a second take-in while it is in the path
                                    {esc(0xD4), kAck, send({1}), kNak},
                                    {esc(0x03), expect({0x98, kEscErrPaperJam})},
                                    {esc(0xD6), kAck},
                                    {esc(0xD6), kNak}})));
    // The chat has five refusals but four violations, so a NAK alone does not make a violation.
    EXPECT_EQ(4u, device->violationCount());
    // a block read into a buffer larger than the block
    ASSERT_EQ(UsbStatus::Ok, pipes.bulkOut({kEscPrefix, 0xD3}).status);
    std::uint8_t answer = 0;
    ASSERT_EQ(1u, pipes.bulkIn(&answer, 1).transferred);
    // The transfer stops at the block's end, 512 bytes short of the buffer, and asking for more
    // than the block counts as the fifth violation.
    std::vector<std::uint8_t> big(58 * 8912 + 8 + 512);
    EXPECT_EQ(58u * 8912 + 8, pipes.bulkIn(big.data(), big.size()).transferred);
    EXPECT_EQ(5u, device->violationCount());
}

// The user of a script's `finish` presses the button once the last sheet has come out, not
// after an earlier one; the press is reported once.
TEST(SimK6200, TheFinishingPressComesAfterTheLastSheetHasLeftThePath)
{
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    K6200Config k;
    k.finishPressAfter = std::chrono::milliseconds(300);
    auto device = k6200(k);
    device->addSheet(colouredSheet(100, 80));
    device->addSheet(colouredSheet(100, 80));
    DevicePipes pipes(*device);
    const std::vector<Step> takeIn = {esc(0xD4), kAck, send({1}), kAck};
    const std::vector<Step> release = {esc(0xD4), kAck, send({0}), kAck};
    // The first wait of 1000 ms shows no press because a sheet is still in the feeder, the second
    // because the last one is in the path. After its release the press is absent at 299 ms and due
    // at 300: bit 0 of the second byte goes up, and the read that reports it clears it.
    EXPECT_EQ("", play(pipes, join({takeIn,
                                    release,
                                    {wait(std::chrono::milliseconds(1000))},
                                    {esc(0x33), expect({0x00, 0x00, 0, 0})},
                                    takeIn,
                                    {wait(std::chrono::milliseconds(1000))},
                                    {esc(0x33), expect({0xD0, 0x40, 0, 0})},
                                    release,
                                    {wait(std::chrono::milliseconds(299))},
                                    {esc(0x33), expect({0x50, 0x40, 0, 0})},
                                    {wait(std::chrono::milliseconds(1))},
                                    {esc(0x33), expect({0x50, 0x41, 0, 0})},
                                    {esc(0x33), expect({0x50, 0x40, 0, 0})}})));
    EXPECT_EQ(0u, device->violationCount());
}

}  // namespace
