// The K6200's imaging engine over synthetic scanner lines whose samples are linear in the
// pixel and line position, so every output sample tells the position it was taken from: the
// shifted resampling grid, the side margin of the window, the user's Y magnification and the
// page lengths that are never rounded.
#include "lvesc/FirmImageK6200.h"

#include "EscTestHome.h"

#include "lvcore/JpegFiles.h"
#include "lvesc/EscErrors.h"
#include "lvplat/Jpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using lv::esc::kImagePageEnded;

constexpr std::uint32_t kSensor = 96;  // pixels of the synthetic sensor line
constexpr std::uint32_t kDma = 21;     // lines per transfer
constexpr std::uint32_t kBlock = 16 * (kDma / 8);

// Red rises by 2 per source pixel, green by 3 per source line.
std::uint8_t redAt(std::uint32_t x) { return static_cast<std::uint8_t>(2 * x); }
std::uint8_t greenAt(std::uint32_t line) { return static_cast<std::uint8_t>((3 * line) % 256); }

struct PageRun
{
    std::int32_t result = 0;
    std::uint32_t lines = 0;  // output lines of the page
    std::vector<std::uint8_t> data;
};

// Feeds `sourceLines` lines at `sourceRes`, then drives the engine as the imaging thread does
// over a page of `pageLines` lines and `width` pixels at `outRes`.
PageRun runPage(FirmImage& engine, std::uint16_t sourceRes, std::uint16_t outRes,
                std::uint32_t width, std::uint32_t pageLines, std::uint32_t sourceLines, bool jpeg,
                const K230_PARA_FROM_EEPROM& corrections = {})
{
    const std::uint32_t step = kSensor * 3;
    LvDevCtlK230_LoopBuffer ring;
    EXPECT_EQ(0u, ring.ResetBuffer(step, kDma, 100));
    for (std::uint32_t from = 0; from < sourceLines; from += kDma) {
        const std::uint32_t count = std::min(kDma, sourceLines - from);
        char* block = nullptr;
        EXPECT_EQ(0u, ring.GetBlockPtrToWrite(&block, kWaitForever));
        for (std::uint32_t y = 0; y < count; ++y) {
            for (std::uint32_t x = 0; x < kSensor; ++x) {
                char* p = block + y * step + 3 * x;
                p[0] = static_cast<char>(redAt(x));
                p[1] = static_cast<char>(greenAt(from + y));
                p[2] = 0;
            }
        }
        EXPECT_EQ(0u, ring.EndWriteBlock(count * step, from + count == sourceLines));
    }
    LvDevCtlK230_AutoBuffer out;
    EXPECT_EQ(0u, out.ResetBuffer());
    _vortan_image_info source;
    source.byImageComposition = kCompositionRgb;
    source.wXResolution = source.wYResolution = sourceRes;
    source.dwWidth = kSensor;
    source.dwBytePerLine = step;
    source.byBitPerPixel = 8;
    _vortan_image_info block;
    block.byImageComposition = kCompositionRgb;
    block.wXResolution = block.wYResolution = outRes;
    block.dwWidth = width;
    block.dwBytePerLine = width * 3;
    block.byBitPerPixel = 8;
    _vortan_image_info page = block;
    page.dwLength = pageLines;
    K230_CONTROL_PARA ctrl;
    ctrl.ucCompType = jpeg ? 0x81 : 0x01;
    ctrl.ucCompArg = 5;
    PageRun r;
    for (;;) {
        std::uint32_t lines = kBlock;
        bool last = false;
        if (r.lines + lines >= page.dwLength) {
            lines = page.dwLength - r.lines;
            last = true;
        }
        block.dwLength = lines;
        const std::int32_t done = engine.ExecImageProc(0, &ring, &source, &corrections, &out,
                                                       &block, &ctrl, &page, nullptr, last);
        if (done == kImagePageEnded) {
            lines = std::min(lines, block.dwLength);
            last = true;
        } else if (done != 0) {
            r.result = done;
            return r;
        }
        r.lines += lines;
        block.dwULY = r.lines;
        if (last) {
            break;
        }
    }
    char* data = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(0u, out.OutputPtr(&data, &size));
    if (data != nullptr) {
        r.data.assign(data, data + size);
        std::free(data);
    }
    return r;
}

class FirmImageK6200Test : public EscTestHome
{
protected:
    void SetUp() override { gQTThreadSafe = true; }
};

TEST_F(FirmImageK6200Test, OutputSamplesSitOnTheShiftedGridInsideTheSideMargin)
{
    struct Case
    {
        const char* name;
        std::uint16_t sourceRes;
        std::uint16_t outRes;
        bool overScan;
        std::uint32_t width;
        std::uint32_t margin;  // output pixels left of the window
        double kx;             // source pixels per output pixel
        double shift;          // the grid's offset, on both axes
    };
    const Case cases[] = {
        {"150 from 300: half a pixel", 300, 150, false, 32, 9, 2.0, 0.5},
        {"200 from 300: 0.7 of a pixel", 300, 200, false, 40, 13, 1.5, 0.7},
        {"300 from 300: no shift", 300, 300, false, 64, 19, 1.0, 0.0},
        {"over-scan keeps the margin", 300, 300, true, 64, 0, 1.0, 0.0},
        {"600 from 600: no shift", 600, 600, false, 50, 39, 1.0, 0.0},
        {"a window of the whole line has no room for the margin", 300, 300, false, 96, 0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmImageK6200 engine;
        engine.SetScanModes(c.overScan, false, 30);
        const std::uint32_t pageLines = 24;
        const PageRun r = runPage(engine, c.sourceRes, c.outRes, c.width, pageLines,
                                  static_cast<std::uint32_t>(pageLines * c.kx) + 8, false);
        ASSERT_EQ(0, r.result);
        ASSERT_EQ(pageLines, r.lines);
        ASSERT_EQ(std::size_t{pageLines} * c.width * 3, r.data.size());
        for (std::uint32_t y = 0; y < pageLines; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const std::uint8_t* p = &r.data[(std::size_t{y} * c.width + x) * 3];
                const double xs = c.kx * (c.margin + x) + c.shift;
                const double ys = c.kx * y + c.shift;
                // the samples are linear, so the bilinear taps give the position back
                ASSERT_NEAR(2 * xs, p[0], 1.0) << "pixel " << x << " line " << y;
                ASSERT_NEAR(3 * ys, p[1], 1.0) << "pixel " << x << " line " << y;
                ASSERT_LE(static_cast<int>(2 * xs) - 1, p[0]);
            }
        }
        // the first output pixel and line are taken at the shift itself, not at 0
        EXPECT_EQ(static_cast<int>(2 * (c.kx * c.margin + c.shift)), r.data[0]);
        EXPECT_EQ(static_cast<int>(3 * c.shift), r.data[1]);
    }
}

TEST_F(FirmImageK6200Test, UserYMagnificationStretchesEveryScan)
{
    for (const int user : {0, 50}) {
        SCOPED_TRACE(user);
        FirmImageK6200 engine;
        engine.SetScanModes(false, false, 30);
        K230_PARA_FROM_EEPROM corrections{};
        corrections.s8YUserMagnificaiton[0] = static_cast<std::int8_t>(user);
        const PageRun r = runPage(engine, 300, 300, 32, 40, 60, false, corrections);
        ASSERT_EQ(0, r.result);
        const double ky = 1.0 + user / 1000.0;
        const std::uint8_t green = r.data[(20 * 32) * 3 + 1];
        EXPECT_NEAR(3 * ky * 20, green, 1.0);
    }
}

TEST_F(FirmImageK6200Test, JpegPagesKeepTheirExactLength)
{
    for (const bool modes : {false, true}) {
        SCOPED_TRACE(modes ? "over-scan and automatic length" : "fixed size");
        FirmImageK6200 engine;
        engine.SetScanModes(modes, modes, 30);
        PageRun r = runPage(engine, 300, 300, 64, 1001, 1040, true);
        ASSERT_EQ(0, r.result);
        EXPECT_EQ(1001u, r.lines);
        ASSERT_EQ(0, QTJPEG_ChangeHeight(r.data.data(), static_cast<std::uint32_t>(r.data.size()),
                                         static_cast<std::uint16_t>(r.lines)));
        std::uint32_t height = 0;
        std::uint32_t width = 0;
        std::vector<std::uint8_t> pixels;
        const auto status =
            lv::plat::jpegDecompress(r.data, lv::plat::JpegPixels::XRGB32, 1ULL << 30,
                                     [&](const lv::plat::JpegInfo& info, std::size_t& rowBytes) {
                                         width = info.width;
                                         height = info.height;
                                         rowBytes = std::size_t{info.width} * 4;
                                         pixels.resize(rowBytes * info.height);
                                         return pixels.data();
                                     });
        ASSERT_EQ(lv::plat::JpegStatus::Ok, status);
        EXPECT_EQ(1001u, height);
        EXPECT_EQ(64u, width);
    }
}

TEST_F(FirmImageK6200Test, DataEndingEarlyEndsThePageAtTheLinesTheyHold)
{
    // 300 lines of data for a page of 1000: the page ends with what the data gave, unrounded
    FirmImageK6200 engine;
    engine.SetScanModes(false, false, 30);
    const PageRun r = runPage(engine, 300, 300, 64, 1000, 301, true);
    ASSERT_EQ(0, r.result);
    EXPECT_GT(r.lines, 290u);
    EXPECT_LE(r.lines, 301u);
    EXPECT_NE(0u, r.lines % 8) << "a length a rounding engine could not give";
}

}  // namespace
