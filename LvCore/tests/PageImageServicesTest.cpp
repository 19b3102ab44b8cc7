/*
 * Checks the page services on pages made in memory, so the expected result follows from how a page
 * was drawn or from what a second service returns for it. Helpers build a page and hand it back in
 * a PagePtr; a test pairs it with an ImageDescription, calls a service and compares the result
 * code, the output page and the description, which some services rewrite. Output pages arrive as
 * raw pointers and go into a PagePtr at once, so a failed assertion later on does not leak them.
 * The memory switch, the physical memory setting and the depth selector outlive a test, so the
 * tests that change them end by setting them to 0.
 */
#include "lvcore/PageImageServices.h"

#include "OwnedPage.h"

#include "lvimg/CABitmap.h"
#include "lvimgtest/ScannedPage.h"
#include "lvimgtest/SyntheticPage.h"
#include "lvplat/ProcessInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using lv::coretest::PagePtr;

// A white page with a black block at x 70-89, y 10-29 (top right).
PagePtr blockPage(std::int32_t depth, std::int16_t w = 100, std::int16_t h = 100)
{
    // Rect runs top, left, bottom, right, so the height comes before the width.
    const Rect r{0, 0, h, w};
    LVIMG* p = nullptr;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a page.
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &r, depth));
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = p->data + y * p->rowBytes;
        for (std::int32_t x = 0; x < w; ++x) {
            const bool black = x >= 70 && x < 90 && y >= 10 && y < 30;
            if (depth == 32) {
                // A colour pixel is four bytes: an unused one kept at 0, then red, green and blue.
                row[4 * x] = 0;
                row[4 * x + 1] = row[4 * x + 2] = row[4 * x + 3] = black ? 0 : 255;
            } else if (depth == 1) {
                // The leftmost pixel is the highest bit of its byte: x = 70 is byte 8, mask 0x80
                // >> 6 = 0x02. A set bit is black, the reverse of the byte depths, where black is
                // 0.
                const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
                row[x >> 3] = black ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            } else {
                // Depths 8 and 40 both come here: one byte per pixel.
                row[x] = black ? 0 : 255;
            }
        }
    }
    return PagePtr(p);
}

// One sample of a pixel: green on a colour page, which is enough for the black and white pages
// read here, else the pixel's only byte. It must not be used on a 1-bit page, where x would be
// taken for a byte offset.
std::uint8_t value(const LVIMG& p, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* row = p.data + y * p.rowBytes;
    return p.depth == 32 ? row[4 * x + 2] : row[x];
}

TEST(PageImageServices, RotateTurnsCounterClockwiseOntoWhite)
{
    struct Case
    {
        std::int32_t depth;
        double angle;
        std::int32_t blackX, blackY;  // the block's centre afterwards
        std::int32_t outDepth;
    };
    // On a 100 x 100 page a counter-clockwise quarter turn takes (x, y) to (y, 100 - x), so the
    // block's centre goes from (80, 20) to (20, 20); -90 takes it to (80, 80) and 180 to (20, 80).
    // A 1-bit page comes back 8 bits deep, while the other depths are kept.
    const Case cases[] = {
        {32, 0, 80, 20, 32},  {8, 0, 80, 20, 8},     {40, 90, 20, 20, 40},
        {32, 90, 20, 20, 32}, {32, -90, 80, 80, 32}, {1, 180, 20, 80, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " at " << c.angle);
        PagePtr page = blockPage(c.depth);
        ImageDescription desc;
        desc.depth = static_cast<std::int16_t>(c.depth);
        LVIMG* out = nullptr;
        ASSERT_EQ(0, QDRotate(page.get(), &desc, &out, c.angle));
        PagePtr owned(out);
        EXPECT_EQ(100, out->width);
        EXPECT_EQ(100, out->height);
        EXPECT_EQ(c.outDepth, out->depth);
        EXPECT_EQ(0, value(*out, c.blackX, c.blackY));
        // The mirrored place must be white, so an output that is black all over cannot pass. After
        // 90 degrees this is (80, 20), where the block stood before the turn.
        EXPECT_EQ(255, value(*out, 100 - c.blackX, c.blackY));
        EXPECT_EQ(255, value(*out, 50, 50));
        // Angle 0 must give an exact copy, with no blending between neighbours. The depth test
        // keeps value() away from 1-bit pages.
        if (c.angle == 0 && c.depth != 1) {
            for (std::int32_t y = 0; y < 100; ++y) {
                for (std::int32_t x = 0; x < 100; ++x) {
                    ASSERT_EQ(value(*page, x, y), value(*out, x, y)) << x << "," << y;
                }
            }
        }
    }
    PagePtr page = blockPage(32);
    ImageDescription desc;
    desc.depth = 32;
    LVIMG* out = nullptr;
    ASSERT_EQ(0, QDRotate(page.get(), &desc, &out, 45));
    PagePtr turned(out);
    // The corner is about 70 pixels from the centre, but at 45 degrees the page reaches only 50 in
    // that direction.
    EXPECT_EQ(255, value(*out, 0, 0));  // corners come from outside the page: white
}

TEST(PageImageServices, RotateExGrowsTheCanvasAroundTheRectangle)
{
    PagePtr page = blockPage(8, 200, 100);
    ImageDescription desc;
    desc.depth = 8;
    // The rectangle reaches 10 rows above and below the page and 20 columns past either side, so
    // the canvas is 220 + 20 = 240 wide and 110 + 10 = 120 high. The call rewrites the rectangle
    // to its place on that canvas, which here starts at (0, 0).
    Rect rect{-10, -20, 110, 220};
    LVIMG* out = nullptr;
    ASSERT_EQ(0, QDRotateEx(page.get(), &desc, &out, 0, &rect));
    PagePtr owned(out);
    EXPECT_EQ(240, out->width);
    EXPECT_EQ(120, out->height);
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(120, rect.bottom);
    EXPECT_EQ(240, rect.right);
    // centre (120, 60): the page lands at (20, 10)
    EXPECT_EQ(0, value(*out, 20 + 80, 10 + 20));
    // Column 60 of the page, ten to the left of the block's edge: still white.
    EXPECT_EQ(255, value(*out, 20 + 60, 10 + 20));
    // The first output page already belongs to `owned`, so it is not lost when the refused call
    // sets `out` to null.
    EXPECT_EQ(-4960, QDRotateEx(page.get(), &desc, &out, 0, nullptr));
    EXPECT_EQ(nullptr, out);
}

// A page of pseudo-random pixels (every byte), so any shift of the sampling shows.
PagePtr noisePage(std::int32_t depth, std::int16_t w, std::int16_t h, std::uint32_t seed)
{
    const Rect r{0, 0, h, w};
    LVIMG* p = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &r, depth));
    for (std::uint32_t i = 0; i < p->size; ++i) {
        // The multiplication wraps modulo 2^32, which is well defined for unsigned values. The
        // pixel takes the top byte because the low bits of such a generator repeat after a short
        // period.
        seed = seed * 1664525u + 1013904223u;
        p->data[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return PagePtr(p);
}

TEST(PageImageServices, KeptPartHasTheWholeTurnsPixelsAndNoneBeyondTheCanvas)
{
    struct Case
    {
        std::int32_t depth;
        std::int16_t w, h;
        double angle;
        Rect rect;  // top, left, bottom, right in the page's frame
    };
    // rectangles inside the page, reaching past each side, and odd sizes around the
    // four-pixel groups of the colour blend
    const Case cases[] = {
        {32, 300, 200, 3.0, {10, 12, 190, 287}}, {32, 301, 203, -2.5, {-9, -14, 180, 290}},
        {32, 257, 131, 4.75, {5, 3, 140, 270}},  {8, 300, 200, 1.2, {-3, 20, 199, 318}},
        {8, 97, 311, -5.0, {-7, -2, 320, 101}},  {40, 120, 90, 0.8, {1, 1, 89, 119}},
        {1, 160, 120, -3.5, {-4, 6, 118, 170}},  {32, 64, 64, 180.0, {0, 0, 64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", " << c.w << "x" << c.h << ", "
                                        << c.angle << " degrees");
        PagePtr page = noisePage(c.depth, c.w, c.h, static_cast<std::uint32_t>(c.w * c.h));
        ImageDescription desc;
        desc.depth = static_cast<std::int16_t>(c.depth);
        // QDRotateEx overwrites its rectangle with the place of the part on the grown canvas, so
        // it works on a copy and the table's rectangle stays usable for the second call.
        Rect whole = c.rect;
        LVIMG* out = nullptr;
        ASSERT_EQ(0, QDRotateEx(page.get(), &desc, &out, c.angle, &whole));
        PagePtr turned(out);
        const std::int16_t width = c.rect.right - c.rect.left;
        const std::int16_t height = c.rect.bottom - c.rect.top;
        // The destination has exactly the rectangle's size, 275 x 180 in the first case. Its depth
        // comes from the turned page and not from the source, since a 1-bit page turns into an
        // 8-bit one.
        const Rect bounds{0, 0, height, width};
        LVIMG* part = nullptr;
        ASSERT_EQ(0, CreateNewLVIMGPtr(&part, &bounds, turned->depth));
        PagePtr kept(part);
        Rect rect = c.rect;
        ASSERT_EQ(0, lv::core::rotateKeptPart(page.get(), &desc, c.angle, &rect, kept.get()));
        EXPECT_EQ(whole.top, rect.top);
        EXPECT_EQ(whole.left, rect.left);
        EXPECT_EQ(whole.bottom, rect.bottom);
        EXPECT_EQ(whole.right, rect.right);
        const std::size_t pixel = turned->depth == 32 ? 4 : 1;
        for (std::int32_t y = 0; y < height; ++y) {
            // Row y of the part is row whole.top + y of the full turn, starting whole.left pixels
            // in. The two pages have different widths, so each is stepped by its own rowBytes.
            const std::uint8_t* want =
                turned->data + (whole.top + y) * turned->rowBytes + whole.left * pixel;
            const std::uint8_t* got = kept->data + y * kept->rowBytes;
            // Compares the part's pixels only; whatever pads a row to rowBytes is left out.
            ASSERT_EQ(0, std::memcmp(want, got, width * pixel)) << "row " << y;
        }
        // one more row than the grown canvas holds below the part: refused, nothing written
        const Rect taller{0, 0, static_cast<std::int16_t>(turned->height - whole.top + 1), width};
        LVIMG* tooTall = nullptr;
        ASSERT_EQ(0, CreateNewLVIMGPtr(&tooTall, &taller, turned->depth));
        PagePtr over(tooTall);
        // A known filler, so that a write to the first byte before the refusal would show.
        std::memset(over->data, 0x5A, over->size);
        // Starts from the table's rectangle again, because the successful call has moved `rect`.
        // The refused call must leave this copy as it was.
        Rect again = c.rect;
        EXPECT_EQ(-4960, lv::core::rotateKeptPart(page.get(), &desc, c.angle, &again, over.get()));
        EXPECT_EQ(c.rect.top, again.top);
        EXPECT_EQ(c.rect.left, again.left);
        EXPECT_EQ(0x5A, over->data[0]);
    }
    PagePtr page = noisePage(32, 40, 40, 1);
    ImageDescription desc;
    desc.depth = 32;
    Rect rect{0, 0, 40, 40};
    PagePtr gray = blockPage(8, 40, 40);
    // A turned 32-bit page stays 32 bits deep, so an 8-bit destination does not fit it.
    EXPECT_EQ(-4960, lv::core::rotateKeptPart(page.get(), &desc, 2.0, &rect, gray.get()));
    EXPECT_EQ(-4960, lv::core::rotateKeptPart(page.get(), &desc, 2.0, nullptr, gray.get()));
    EXPECT_EQ(-4960, lv::core::rotateKeptPart(nullptr, &desc, 2.0, &rect, gray.get()));
}

TEST(PageImageServices, QuarterTurnsSwapResolution)
{
    PagePtr page = blockPage(8, 30, 20);
    ImageDescription desc;
    desc.depth = 8;
    desc.hRes = 300;
    desc.vRes = 200;
    LVIMG* out = nullptr;
    // 45 degrees is no quarter turn: the call reports success yet hands back no page, so a caller
    // has to look at the pointer as well as the result.
    EXPECT_EQ(0, QDRotate_f(page.get(), &desc, &out, 45));
    EXPECT_EQ(nullptr, out);
    ASSERT_EQ(0, QDRotate_f(page.get(), &desc, &out, 90));
    PagePtr owned(out);
    EXPECT_EQ(20, out->width);
    EXPECT_EQ(30, out->height);
    // The 45 degree call used this same description. Had it swapped the resolutions too, the two
    // swaps would cancel out and 300 would stand here.
    EXPECT_EQ(200, desc.hRes);
    EXPECT_EQ(300, desc.vRes);
    EXPECT_EQ(out->size, desc.dataSize);
}

// A quarter turn of a colour page of 600 dpi or more on a machine of 128 MiB or less sets the
// image library's give-up switch; a larger machine keeps it as it is, and any other page
// clears it.
TEST(PageImageServices, QuarterTurnsSetTheMemorySwitchByTheMachinesMemory)
{
    struct Case
    {
        std::uint16_t vRes;
        std::int32_t depth;
        std::uint64_t memory;
        unsigned char before;
        unsigned char after;
    };
    constexpr std::uint64_t kMiB128 = 134217728;
    // The limit is inclusive: exactly 128 MiB sets the switch, while one byte more leaves it at 0
    // or 1 as it was. 599 dpi and depth 8 each miss one condition and clear a switch that was on.
    const Case cases[] = {
        {600, 32, kMiB128, 0, 1},       {600, 32, kMiB128 / 2, 0, 1}, {600, 32, kMiB128 + 1, 0, 0},
        {600, 32, kMiB128 + 1, 1, 1},   {599, 32, kMiB128, 1, 0},     {600, 8, kMiB128, 1, 0},
        {1200, 32, kMiB128 * 64, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vRes << " dpi, depth " << c.depth << ", " << c.memory
                                        << " bytes, switch " << int{c.before});
        lv::plat::setPhysicalMemoryForTesting(c.memory);
        g_bCheckMemory = c.before;
        PagePtr page = blockPage(c.depth, 30, 20);
        ImageDescription desc;
        desc.depth = c.depth;
        // The horizontal resolution stays at 300 throughout, so only the vertical one can decide
        // between the cases.
        desc.hRes = 300;
        desc.vRes = c.vRes;
        LVIMG* out = nullptr;
        ASSERT_EQ(0, QDRotate_f(page.get(), &desc, &out, 90));
        PagePtr owned(out);
        EXPECT_EQ(c.after, g_bCheckMemory.load());
    }
    // Both settings outlive the test; without this a later one would start with the last case's
    // memory size and a switch left at 1.
    lv::plat::setPhysicalMemoryForTesting(0);
    g_bCheckMemory = 0;
}

// A page of text lines (every sixth a ruled line) that fall to the right by `degrees`.
PagePtr slantedLines(std::int32_t depth, double degrees)
{
    lv::imgtest::PageSpec spec;
    spec.width = 1200;
    spec.height = 1000;
    spec.dpi = 300;
    spec.margin = 80;
    spec.seed = 7;
    spec.skewDegrees = degrees;
    spec.ruleEvery = 6;
    const Rect r{0, 0, static_cast<std::int16_t>(spec.height),
                 static_cast<std::int16_t>(spec.width)};
    LVIMG* p = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &r, depth));
    if (depth == 1) {
        const lv::imgtest::MonoPage mono = lv::imgtest::makeMonoPage(spec);
        for (int y = 0; y < mono.height; ++y) {
            // The generator's rows and the page's rows may be padded differently. Each is stepped
            // by its own length and the shorter one is copied, so neither buffer is overrun.
            std::memcpy(p->data + y * p->rowBytes, mono.bits.data() + y * mono.bpl,
                        static_cast<std::size_t>(std::min(mono.bpl, p->rowBytes)));
        }
    } else {
        const lv::imgtest::GrayPage gray = lv::imgtest::makeGrayPage(spec);
        for (int y = 0; y < gray.height; ++y) {
            std::memcpy(p->data + y * p->rowBytes, gray.pixels.data() + y * gray.bpl,
                        static_cast<std::size_t>(gray.width));
        }
    }
    return PagePtr(p);
}

// Pages skewed by up to 5.3 degrees either way are straightened; steeper ones, and pages
// whose skew cannot be measured, are left as they are.
TEST(PageImageServices, ASkewWithinFivePointThreeDegreesNeedsDeskew)
{
    struct Case
    {
        std::int32_t depth;
        double degrees;
        bool need;
    };
    const Case cases[] = {
        {8, 3.0, true},   {8, 5.3, true},  {8, -5.3, true}, {8, 5.4, false},
        {8, -5.4, false}, {8, 9.2, false}, {1, 5.3, true},  {1, -5.4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " at " << c.degrees);
        PagePtr page = slantedLines(c.depth, c.degrees);
        ImageDescription desc;
        desc.depth = c.depth;
        desc.width = 1200;
        desc.height = 1000;
        desc.hRes = desc.vRes = 300;
        // Both outputs start with values that must not come back: 99 is no angle in the table and
        // `need` is the opposite of the expected answer. A call that writes nothing therefore
        // fails.
        double angle = 99;
        bool need = !c.need;
        ASSERT_EQ(0, QDNeedKatamuki(page.get(), &desc, &angle, &need));
        EXPECT_NEAR(c.degrees, angle, 1e-9);  // these pages measure exactly
        EXPECT_EQ(c.need, need);
    }
    // nothing to measure on a blank page: it is not turned
    PagePtr blank = slantedLines(8, 0);
    std::memset(blank->data, 0xFF, blank->size);
    ImageDescription desc;
    desc.depth = 8;
    desc.hRes = desc.vRes = 300;
    double angle = 99;
    bool need = true;
    ASSERT_EQ(0, QDNeedKatamuki(blank.get(), &desc, &angle, &need));
    EXPECT_FALSE(need);
}

// The blank-page test judges only the first lines of a page when asked to.
TEST(PageImageServices, TheBlankTestCanStopAfterTheFirstLines)
{
    constexpr std::int16_t kWidth = 1600;
    constexpr std::int16_t kHeight = 2000;
    const Rect r{0, 0, kHeight, kWidth};
    LVIMG* raw = nullptr;
    ASSERT_EQ(0, CreateNewLVIMGPtr(&raw, &r, 8));
    PagePtr page(raw);
    std::memset(page->data, 0xF0, page->size);
    for (std::int32_t y = 1400; y < 1700; ++y) {  // text in the lower part only
        for (std::int32_t x = 300; x < 1300; ++x) {
            // Marks 12 columns wide in bands of 30 rows, every second one inked. 1400 / 30 = 46 is
            // even, so row 1400 already carries ink.
            if ((x / 12) % 2 == 0 && (y / 30) % 2 == 0) {
                page->data[y * page->rowBytes + x] = 0x10;
            }
        }
    }
    ImageDescription desc;
    desc.depth = 8;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.hRes = desc.vRes = 200;
    struct Case
    {
        std::int32_t lines;
        int blank;
    };
    // Judging 1399 lines stops just short of the first inked row, so the page counts as blank,
    // while 1600 lines take in several bands. A count of 0, or one beyond the page's height,
    // judges the whole page.
    for (const Case c : {Case{1000, 1}, Case{1399, 1}, Case{0, 0}, Case{kHeight, 0},
                         Case{kHeight + 500, 0}, Case{1600, 0}}) {
        SCOPED_TRACE(c.lines);
        std::int32_t count = 0;
        EXPECT_EQ(c.blank, QDIsWhitePage(page.get(), &desc, c.lines, &count));
    }
}

TEST(PageImageServices, ThumbnailJudgementGuardsAndMissingRotationLibrary)
{
    PagePtr page = blockPage(32, 300, 300);
    ImageDescription desc;
    desc.depth = 32;
    desc.hRes = desc.vRes = 300;
    LVIMG* thumb = nullptr;
    ASSERT_EQ(0, QDCreateThumbNailImg(page.get(), &desc, &thumb));
    PagePtr owned(thumb);
    EXPECT_EQ(100, thumb->width);  // 25 mm tall: short, 300 / 100
    EXPECT_EQ(0, thumb->rowBytes % 16);
    // The thumbnail is a third of the page in each direction, so the block's centre (80, 20) falls
    // on (26, 6).
    EXPECT_EQ(0, value(*thumb, 80 / 3, 20 / 3));

    // pages the judgements cannot take are answered before any library call
    PagePtr gray = blockPage(8);
    ImageDescription grayDesc;
    grayDesc.depth = 8;
    EXPECT_EQ(32, QDGetColorMode(gray.get(), &grayDesc, nullptr, nullptr, 0, 0, 0));
    double angle = 0;
    bool need = false;
    EXPECT_EQ(-1003, QDNeedKatamuki(page.get(), &desc, &angle, &need));
    // `need` went in as false, so the refused call itself sets it to true. It means something only
    // after the result code has been checked.
    EXPECT_TRUE(need);

    // A marker address that is compared but never followed. It shows that this refusal leaves the
    // output pointer alone, whereas QDRotateEx sets it to null.
    LVIMG* untouched = reinterpret_cast<LVIMG*>(0x10);
    EXPECT_EQ(-4960, RotateImageWithIPP(page.get(), &desc, &untouched, 3, 0));
    EXPECT_EQ(reinterpret_cast<LVIMG*>(0x10), untouched);
}

// A generated scan as a page of the given depth (32: x, R, G, B; 8: gray) and its description.
struct ScannedRecord
{
    PagePtr page;
    ImageDescription desc;
};

ScannedRecord recordOf(const lv::imgtest::ScannedPage& scan, std::int16_t depth)
{
    int rowBytes = 0;
    const std::vector<std::uint8_t> pixels =
        depth == 32 ? scan.colour(&rowBytes) : scan.gray(&rowBytes);
    const Rect r{0, 0, static_cast<std::int16_t>(scan.height()),
                 static_cast<std::int16_t>(scan.width())};
    LVIMG* p = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &r, depth));
    // The record owns the page from here on; `p` stays valid as a plain pointer for the copying
    // below.
    ScannedRecord out{PagePtr(p), {}};
    for (int y = 0; y < scan.height(); ++y) {
        std::memcpy(p->data + static_cast<std::size_t>(y) * p->rowBytes,
                    pixels.data() + static_cast<std::size_t>(y) * rowBytes,
                    std::min<std::size_t>(static_cast<std::size_t>(rowBytes), p->rowBytes));
    }
    out.desc.depth = depth;
    out.desc.width = static_cast<std::uint16_t>(scan.width());
    out.desc.height = static_cast<std::uint16_t>(scan.height());
    out.desc.hRes = out.desc.vRes = scan.dpi();
    return out;
}

// The colour-mode judgement picks its library routine by the depth selector and by whether a
// gray page comes with the colour one; the gray page's description must be gray, the mode is
// 16 or 0 and the gray option 1 or 0.
TEST(PageImageServices, ColourModeJudgementTakesTheRoutineTheSelectorAndGrayPageName)
{
    using lv::imgtest::Rgb;
    constexpr int kW = 1748;  // A5 at 300 dpi
    constexpr int kH = 2480;
    constexpr Rgb kInk{25, 25, 30};
    const auto a5 = [] {
        lv::imgtest::ScannedPage p(kW, kH, 300);
        p.scannerBackground(6, 6, kW - 12, kH - 12, Rgb{40, 40, 45}, 8);
        p.noise(3, 7);
        return p;
    };
    lv::imgtest::ScannedPage text = a5();
    text.text(150, 200, 1400, 1800, kInk, 1);
    lv::imgtest::ScannedPage stamp = a5();
    stamp.text(150, 200, 1400, 1800, kInk, 4);
    stamp.stamp(1200, 1900, stamp.px(10), stamp.px(2), Rgb{210, 40, 45});
    lv::imgtest::ScannedPage photo = a5();
    photo.photo(300, 400, photo.px(60), photo.px(45), false, 5);
    photo.text(150, 1200, 1400, 600, kInk, 6);
    // a faint red tint is colour only by the contact sensor's rule (mode 16)
    lv::imgtest::ScannedPage tint(kW, kH, 300);
    // The channels lie at most 25 levels apart, against 170 in the stamp's red.
    tint.rect(200, 900, 400, 400, Rgb{200, 180, 175});

    struct Case
    {
        const char* name;
        const lv::imgtest::ScannedPage* scan;
        std::uint8_t selector;  // the "DepthFunction" switch
        bool withGray;
        std::int16_t grayDepth;  // in the gray page's description
        std::int32_t mode;
        std::int32_t expected;
    };
    // The expected values are depths: 1 for text, 8 for a photo, 32 for colour. A gray page
    // described as 40 bits still counts as gray, but one described as 32 gives 32 even for plain
    // text. Selector 1 without a gray page only tells colour from the rest, so there the photo
    // gives 1.
    const Case cases[] = {
        {"text, judged with the gray page", &text, 0, true, 8, 0, 1},
        {"stamp, judged with the gray page", &stamp, 0, true, 8, 0, 32},
        {"photo, judged with the gray page", &photo, 0, true, 8, 0, 8},
        {"photo, gray page described as 40 bits", &photo, 0, true, 40, 0, 8},
        {"photo, selector 1 with the gray page", &photo, 1, true, 8, 0, 8},
        {"photo, selector 1 without gray page: colour or not", &photo, 1, false, 0, 0, 1},
        {"stamp, selector 1 without gray page", &stamp, 1, false, 0, 0, 32},
        {"text, gray page that is not gray", &text, 0, true, 32, 0, 32},
        {"tint, contact sensor's rule", &tint, 0, false, 0, 16, 32},
        {"tint, contact sensor's rule with the gray page", &tint, 0, true, 8, 16, 32},
        {"tint, plain rule", &tint, 0, false, 0, 0, 1},
        // the routines of selector 1 know no sensor
        {"tint, selector 1 without gray page", &tint, 1, false, 0, 16, 1},
        {"tint, selector 1 with the gray page", &tint, 1, true, 8, 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_nBestDepthFunction = c.selector;
        ScannedRecord colour = recordOf(*c.scan, 32);
        ScannedRecord gray = recordOf(*c.scan, 8);
        // Only the description changes; the pixels stay 8-bit gray. The records are built anew for
        // each case, so the change does not reach the next one.
        gray.desc.depth = c.grayDepth;
        EXPECT_EQ(c.expected,
                  QDGetColorMode(colour.page.get(), &colour.desc,
                                 c.withGray ? gray.page.get() : nullptr, &gray.desc, 0, c.mode, 0));
    }
    g_nBestDepthFunction = 0;
}

// The gray option asks the gray judgement to pass over a spread's gutter: only 1 does.
TEST(PageImageServices, ColourModeGrayOptionOneIgnoresTheGutterOfASpread)
{
    lv::imgtest::ScannedPage spread(2480, 1754, 150);
    spread.text(100, 150, 2280, 1400, lv::imgtest::Rgb{25, 25, 30}, 9);
    // The strip is centred on x = 1240, half the width of 2480, where the two pages of the spread
    // meet.
    spread.photo(1240 - spread.px(3), 100, spread.px(6), 1550, false, 10);
    ScannedRecord colour = recordOf(spread, 32);
    ScannedRecord gray = recordOf(spread, 8);
    // Pairs of gray option and expected depth. Counting the gutter makes the text page gray (8),
    // passing over it leaves black and white (1); option 2 shows that not just any non-zero value
    // will do.
    for (const auto& [option, expected] : {std::pair{1, 1}, std::pair{0, 8}, std::pair{2, 8}}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(expected, QDGetColorMode(colour.page.get(), &colour.desc, gray.page.get(),
                                           &gray.desc, option, 0, 0));
    }
}

TEST(PageImageServices, GrayPagesReachTheImageLibrary)
{
    // binarisation: the block comes out black and the paper white, on a 1-bit page
    PagePtr gray = blockPage(8, 160, 120);
    ImageDescription desc;
    desc.depth = 8;
    desc.width = 160;
    desc.height = 120;
    desc.hRes = desc.vRes = 300;
    LVIMG* mono = nullptr;
    // Negative beforehand, so the check below also proves that the call wrote the library's
    // result.
    std::int32_t libraryResult = -99;
    ASSERT_EQ(0, QDGray2Mono(gray.get(), &desc, &mono, 0, &libraryResult));
    PagePtr monoOwned(mono);
    EXPECT_GE(libraryResult, 0);
    ASSERT_EQ(1, mono->depth);
    EXPECT_EQ(1, desc.depth);
    // Reads one pixel of the 1-bit page, highest bit first: x = 80 is byte 10, shifted by 7. A 1
    // is black.
    auto bit = [&](std::int32_t x, std::int32_t y) {
        return (mono->data[y * mono->rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
    };
    EXPECT_EQ(1, bit(80, 20));
    EXPECT_EQ(0, bit(20, 80));

    // doubling: twice the size and resolution, the block still black in its doubled place
    PagePtr gray2 = blockPage(8, 160, 120);
    // A fresh description, because binarising has changed the first one's depth to 1.
    ImageDescription desc2 = ImageDescription();
    desc2.depth = 8;
    desc2.width = 160;
    desc2.height = 120;
    desc2.hRes = desc2.vRes = 150;
    LVIMG* doubled = nullptr;
    ASSERT_EQ(0, QDGray2TimeScale(gray2.get(), &desc2, &doubled, &libraryResult));
    PagePtr doubledOwned(doubled);
    EXPECT_EQ(320, doubled->width);
    EXPECT_EQ(240, doubled->height);
    EXPECT_EQ(300, desc2.hRes);
    // The block's centre (80, 20) doubles to (160, 40); the white point below is (20, 80) doubled.
    EXPECT_EQ(0, value(*doubled, 160, 40));
    EXPECT_EQ(255, value(*doubled, 40, 160));
}

}  // namespace
