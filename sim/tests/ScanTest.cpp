// Stacks of sheets pulled through each simulated model by a plain host: the JPEG data
// decode to the source faces, and the faults end the run the way the scanner reports them.
#include "Host.h"

#include "lvsim/Device.h"
#include "lvtest/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

using namespace lv::sim;
using namespace lv::sim::test;
using namespace std::chrono_literals;

constexpr double kJpegTolerance = 3.0;  // mean absolute difference per sample at quality 90

// The helper returns a value, so it cannot use ASSERT; a failed pattern is reported by name and
// the caller carries on with whatever image it got.
Image sheetPattern(const char* name, std::uint32_t w, std::uint32_t h)
{
    Image img;
    EXPECT_TRUE(makePattern(name, w, h, &img, nullptr)) << name;
    return img;
}

// The product number chooses the simulated model and the family the flow the host plays, so both
// have to fit together. The K250 flow also drives product 0x116F, named k260 in the table.
struct StackCase
{
    const char* name;
    std::uint16_t product;
    Family family;
    int face;
};

const StackCase kStacks[] = {
    {"8830_front", 0x1096, Family::K8830, 1},
    {"8830_duplex_double_width", 0x10E6, Family::K8830, 3},
    {"k250_back", 0x10FE, Family::K250, 2},
    {"k260_duplex_double_width", 0x116F, Family::K250, 3},
    {"k270_front", 0x11A2, Family::K270, 1},
    {"k270_duplex_two_streams", 0x11A2, Family::K270, 3},
};

TEST(SimScan, StackComesBackAsTheSourceFaces)
{
    // Large enough for several 64 KiB chunks, read while the page cycle is still running.
    const Image faces[2][2] = {
        {sheetPattern("text", 1280, 1760), sheetPattern("bars", 1280, 1760)},
        {sheetPattern("gradient", 1280, 1760), sheetPattern("text", 1280, 1760)}};
    for (const StackCase& c : kStacks) {
        SCOPED_TRACE(c.name);
        // Polls sleep on the process clock, so this one has to be in place before the scan.
        // Waiting then costs no real time, and slept() tells how much the host waited.
        lv::test::ManualClock clock;
        lv::test::ScopedClock scoped(clock);
        DeviceConfig config;
        config.productId = c.product;
        config.pageCycle = 300ms;
        config.lampWarmUp = 1500ms;
        auto device = Device::create(config);
        ASSERT_TRUE(device);
        for (const auto& sheet : faces) {
            device->addSheet(Sheet{sheet[0], sheet[1]});
        }
        DevicePipes pipes(*device);
        // The window matches the sheet exactly, 1280 pixels at 300 dpi being 5120 units of 1/1200
        // inch. Any backing beside the sheet would change the decoded size and spoil the
        // comparison.
        const ScanResult r = scanStack(pipes, c.family, c.face, 300, windowOverSheet(1280, 300));
        EXPECT_TRUE(r.sense.empty());
        EXPECT_EQ(UsbStatus::Ok, r.usb);
        ASSERT_EQ(2u, r.pages.size());
        for (std::size_t i = 0; i < 2; ++i) {
            const Page& page = r.pages[i];
            // Both streams are added because the K270 delivers a two-sided scan in two; the other
            // models leave the back empty.
            EXPECT_GT(page.front.size() + page.back.size(), 65536u) << "one chunk only";
            EXPECT_EQ(1760u, page.lines);
            Bytes front = page.front;
            Bytes back = page.back;
            // Other models send both faces in one double-width stream, which has to be split
            // before decoding. The K270 already delivers the faces apart, and its copies stay as
            // they are.
            if (c.face == 3 && c.family != Family::K270) {
                ASSERT_TRUE(splitDoubleWidth(page.front, &front, &back));
            }
            std::vector<std::pair<Bytes, const Image*>> expected;
            if (c.face != 2) {
                expected.emplace_back(front, &faces[i][0]);
            }
            // A scan of the back alone still arrives in the page's first stream, so that stream is
            // compared with the sheet's second face.
            if (c.face == 2) {
                expected.emplace_back(front, &faces[i][1]);
            }
            if (c.face == 3) {
                expected.emplace_back(back, &faces[i][1]);
            }
            for (const auto& [jpeg, source] : expected) {
                Image decoded;
                ASSERT_TRUE(decodeJpeg(jpeg, &decoded));
                const double diff = meanDifference(decoded, *source);
                // A size mismatch yields -1, which would pass the tolerance check below; this
                // check catches it and prints the decoded size.
                EXPECT_GE(diff, 0.0) << decoded.width << "x" << decoded.height;
                EXPECT_LT(diff, kJpegTolerance);
            }
        }
        EXPECT_EQ(0u, device->violationCount()) << ::testing::PrintToString(device->violations());
        EXPECT_GT(clock.slept(), 1500ms);  // the lamp warmed up and pages were waited for
        // The counter goes up by one for each sheet, not for each face: two-sided runs end at 2 as
        // well.
        EXPECT_EQ(2u, device->eeprom().counter1);
    }
}

// A window shows its part of the paper path: the sheet centred on the dark backing, cut to
// the window's width and offset and resampled from the sheet's resolution to the window's.
TEST(SimScan, TheWindowShapesThePageByWidthOffsetAndResolution)
{
    constexpr std::uint8_t kBacking = 24;
    // columns [x0, x0 + width) of a 150-dpi source at `scale` times its resolution, with
    // `pad` backing columns (at the output resolution) before and after it
    auto expected = [&](const Image& src, std::uint32_t x0, std::uint32_t width, unsigned scale,
                        std::uint32_t pad, std::uint32_t lines) {
        // For the narrow sheet this gives 664 * 1 + 2 * 332 = 1328 columns, the full path at 150
        // dpi.
        Image e;
        e.width = (width * scale) + 2 * pad;
        e.height = lines;
        // The whole page starts as backing and the sheet is copied over it, so the padding columns
        // need no step of their own.
        e.rgb.assign(std::size_t{e.width} * e.height * 3, kBacking);
        for (std::uint32_t y = 0; y < lines; ++y) {
            for (std::uint32_t x = 0; x < width * scale; ++x) {
                // Integer division repeats each source pixel: at scale 2 the output columns 4 and
                // 5 both come from source column 2, and rows work the same way.
                const std::uint8_t* from =
                    &src.rgb[(std::size_t{y / scale} * src.width + x0 + x / scale) * 3];
                std::copy_n(from, 3, &e.rgb[(std::size_t{y} * e.width + pad + x) * 3]);
            }
        }
        return e;
    };
    const Image wide = sheetPattern("bars", 1328, 600);  // as wide as the 8830's path at 150 dpi
    const Image narrow = sheetPattern("bars", 664, 600);
    struct Case
    {
        const char* name;
        const Image* sheet;
        std::uint16_t dpi;
        HostWindow window;
        Image page;
        // Kept apart from the page's height because a window can end before the paper does, as in
        // the case of 300 image lines on 600 lines of paper.
        std::uint32_t paperLines;
    };
    // Windows are in 1/1200 inch, so at 150 dpi eight units make a pixel. Width 5312 is 664
    // pixels, which centred on 1328 starts at column 332; an offset of 2656 moves it by another
    // 332 to 664. Length 2400 gives 300 lines, while 16800 would give 2100 and so leaves the
    // sheet's own 600 to end the page.
    const Case cases[] = {
        {"whole_path_at_twice_the_resolution",
         &wide,
         300,
         {0, 10624, 16800},
         expected(wide, 0, 1328, 2, 0, 1200),
         1200},
        {"half_width_centred",
         &wide,
         150,
         {0, 5312, 16800},
         expected(wide, 332, 664, 1, 0, 600),
         600},
        {"half_width_moved_right",
         &wide,
         150,
         {2656, 5312, 16800},
         expected(wide, 664, 664, 1, 0, 600),
         600},
        {"shorter_than_the_sheet",
         &wide,
         150,
         {0, 10624, 2400},
         expected(wide, 0, 1328, 1, 0, 300),
         600},
        {"narrow_sheet_on_the_backing",
         &narrow,
         150,
         {0, 10624, 16800},
         expected(narrow, 0, 664, 1, 332, 600),
         600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::test::ManualClock clock;
        lv::test::ScopedClock scoped(clock);
        auto device = Device::create({});
        Sheet sheet;
        sheet.front = *c.sheet;
        // The sheet stays at 150 dpi even for the 300 dpi window, which is why that case expects
        // 600 * 2 = 1200 lines.
        sheet.dpi = 150;
        device->addSheet(std::move(sheet));
        DevicePipes pipes(*device);
        const ScanResult r = scanStack(pipes, Family::K8830, 1, c.dpi, c.window);
        ASSERT_EQ(1u, r.pages.size());
        Image decoded;
        ASSERT_TRUE(decodeJpeg(r.pages[0].front, &decoded));
        EXPECT_EQ(c.page.width, decoded.width);
        EXPECT_EQ(c.page.height, decoded.height);
        EXPECT_EQ(c.page.height, r.pages[0].lines);
        EXPECT_EQ(c.paperLines, r.pages[0].paperLines);
        const double diff = meanDifference(decoded, c.page);
        EXPECT_GE(diff, 0.0);
        EXPECT_LT(diff, kJpegTolerance + 1.0);  // bilinear against nearest at the bar edges
        EXPECT_EQ(0u, device->violationCount()) << ::testing::PrintToString(device->violations());
    }
}

// The sense values count when the transfers themselves succeed. The stall and unplug rows hold
// zeros there, which the test does not compare.
struct SheetFaultCase
{
    const char* name;
    std::uint16_t product;
    Family family;
    SheetFault fault;
    std::size_t pagesBefore;  // pages read before the fault ends the run
    UsbStatus usb;
    std::uint8_t senseKey;
    std::uint8_t ascq;
    std::uint8_t hardwareByte6;  // what GET HARDWARE STATUS shows afterwards (when attached)
};

const SheetFaultCase kFaults[] = {
    {"jam", 0x1096, Family::K8830, SheetFault::Jam, 1, UsbStatus::Ok, 3, 0x01, 0x00},
    {"double_feed", 0x10FE, Family::K250, SheetFault::MultiFeed, 1, UsbStatus::Ok, 3, 0x07, 0x01},
    {"cover_opens", 0x11A2, Family::K270, SheetFault::CoverOpen, 1, UsbStatus::Ok, 3, 0x02, 0x00},
    {"cover_opens_in_page", 0x1096, Family::K8830, SheetFault::CoverOpenInPage, 1, UsbStatus::Ok, 3,
     0x02, 0x00},
    {"stalled_in_pipe", 0x1096, Family::K8830, SheetFault::StallIn, 1, UsbStatus::Stall, 0, 0,
     0x00},
    {"unplugged_mid_page", 0x11A2, Family::K270, SheetFault::Unplug, 1, UsbStatus::NoDevice, 0, 0,
     0},
};

TEST(SimScan, FaultsEndTheRunAsTheScannerReportsThem)
{
    for (const SheetFaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        lv::test::ManualClock clock;
        lv::test::ScopedClock scoped(clock);
        DeviceConfig config;
        config.productId = c.product;
        auto device = Device::create(config);
        ASSERT_TRUE(device);
        std::atomic<int> detaches{0};
        // Adds one for each detach and nothing for an attach, so an unplugged scanner has to be
        // reported exactly once.
        device->setAttachListener([&](bool attached) { detaches += attached ? 0 : 1; });
        const Image big = sheetPattern("text", 1280, 1760);
        device->addSheet(Sheet{big, {}});
        // The faulty sheet lies between two good ones. One page read therefore means that the
        // first came through whole and that the run did not go on to the third.
        Sheet faulty{big, {}};
        faulty.fault = c.fault;
        device->addSheet(faulty);
        device->addSheet(Sheet{big, {}});
        DevicePipes pipes(*device);
        const ScanResult r = scanStack(pipes, c.family, 1, 200);
        EXPECT_EQ(c.pagesBefore, r.pages.size());
        EXPECT_EQ(c.usb, r.usb);
        // After a stall or an unplug the host gets no sense, so these checks apply to faults
        // reported by command status. The sense key is the low half of byte 2; the upper bits are
        // flags and are masked off.
        if (c.usb == UsbStatus::Ok) {
            ASSERT_EQ(18u, r.sense.size());
            EXPECT_EQ(c.senseKey, r.sense[2] & 0x0F);
            EXPECT_EQ(c.ascq, r.sense[13]);
            // The 0x0C in the command is the reply length and has to agree with the 12 passed as
            // inLength. Bit 0 of byte 6 marks a double feed, which the double_feed row alone
            // expects to be set.
            const Reply hw = transact(pipes, {0xC2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0}, {}, 12);
            ASSERT_EQ(12u, hw.data.size());
            EXPECT_EQ(c.hardwareByte6, hw.data[6] & 0x01);
        }
        EXPECT_EQ(c.fault == SheetFault::Unplug ? 1 : 0, detaches.load());
        EXPECT_EQ(c.fault == SheetFault::Unplug, !device->attached());
        // A fault of the sheet is not a fault of the host: violations count wrong traffic, and the
        // host's traffic was in order.
        EXPECT_EQ(0u, device->violationCount()) << ::testing::PrintToString(device->violations());
    }
}

TEST(SimScan, ClearedStallLetsTheNextCommandThrough)
{
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    auto device = Device::create(DeviceConfig{});
    ASSERT_TRUE(device);
    Sheet s{sheetPattern("text", 1280, 1760), {}};
    s.fault = SheetFault::StallIn;
    device->addSheet(s);
    DevicePipes pipes(*device);
    EXPECT_EQ(UsbStatus::Stall, scanStack(pipes, Family::K8830, 1, 300).usb);
    // the halted read leaves the command pending, so the next block stalls the out pipe too
    EXPECT_EQ(UsbStatus::Stall, transact(pipes, {0, 0, 0, 0, 0, 0}).usb);
    // Clearing the in pipe is not enough. The block sent above halted the out pipe as well, so the
    // next command still stalls until that one is cleared too.
    EXPECT_EQ(UsbStatus::Ok, device->clearStall(Pipe::BulkIn));
    EXPECT_EQ(UsbStatus::Stall, transact(pipes, {0, 0, 0, 0, 0, 0}).usb);
    EXPECT_EQ(UsbStatus::Ok, device->clearStall(Pipe::BulkOut));
    const Reply r = transact(pipes, {0xF1, 0x04, 0, 0, 0, 0, 0, 0, 0, 0});  // cancel the page
    EXPECT_EQ(UsbStatus::Ok, r.usb);
    EXPECT_EQ(0, r.status);
}

TEST(SimScan, K270MixedPaperMultiFeedIsFlaggedNotRefused)
{
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    DeviceConfig config;
    config.productId = 0x11A2;
    auto device = Device::create(config);
    ASSERT_TRUE(device);
    // Only the front is filled in; the empty second image makes the sheet one-sided.
    Sheet s{sheetPattern("bars", 320, 240), {}};
    s.fault = SheetFault::MultiFeed;
    device->addSheet(s);
    DevicePipes pipes(*device);
    // The parameter list is 12 bytes, as the 0x0C in the command says: a four-byte header, then
    // page 0x38 with its length 6 and six bytes of content. This setting has to be sent before the
    // feed below for the double feed to be merely flagged.
    const Reply mode =
        transact(pipes, {0x15, 0x10, 0, 0, 0x0C, 0}, {0, 0, 0, 0, 0x38, 6, 0xD0, 0, 0, 0, 0, 0});
    ASSERT_EQ(0, mode.status);
    // The feed succeeds although the sheet carries a double feed; in the K250 run above the same
    // fault ends the scan with a sense.
    ASSERT_EQ(0, transact(pipes, {0x31, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}).status);
    const Reply hw = transact(pipes, {0xC2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0}, {}, 12);
    ASSERT_EQ(12u, hw.data.size());
    EXPECT_EQ(0x81, hw.data[6]);  // sheet in the paper path, multi feed
    EXPECT_EQ(0x55, hw.data[7]);
    EXPECT_EQ(0u, device->violationCount());
}

}  // namespace
