/*
 * Checks the page-turning calls against results that can be worked out another way. A test builds
 * a synthetic page with patternPage, turns it, and compares the result with a formula for where
 * each pixel came from, with the bytes another route draws, or with a fixed fill. The whole-page
 * turn onto a canvas serves as the reference for the kept-part and in-place turns, and the plain
 * sampling loop as the reference for the vector forms. Refusals are checked for both their code
 * and the arguments they must leave alone. The sampling switches hold for later calls too, so the
 * tests that set them turn them off again at their end.
 */
#include "lvipp/IPPWrap.h"

#include "lvipp/RotateKernel.h"
#include "lvplat/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace lv::ipp;

// Ties page memory to PagePtr: a page handed out through a raw LVIMG* is wrapped at once, so it
// goes back through DisposeLVIMG even when a failed ASSERT leaves the test early. unique_ptr skips
// the deleter when it holds null.
struct PageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
using PagePtr = std::unique_ptr<LVIMG, PageDeleter>;

// Every depth but 32 counts as one byte, which fits both 8 and 40. For one-bit pages the result is
// no pixel size, so pixel() and samePixel() must not be used on them.
int bytesOf(int depth) { return depth == 32 ? 4 : 1; }

// A page whose every pixel differs from its neighbours: byte c of pixel (x, y) is
// (x * 7 + y * 31 + c * 50) & 0xFF.
PagePtr patternPage(int width, int height, int depth, ImageDescription* desc)
{
    // Rect lists top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
    LVIMG* p = nullptr;
    // An ASSERT macro returns without a value and so compiles only in a void function; this one
    // returns a page, hence EXPECT.
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &bounds, depth));
    // Clears the bytes behind each row as well, and is the only fill a one-bit page gets.
    std::memset(p->data, 0, p->size);
    if (depth != 1) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < bytesOf(depth); ++c) {
                    // The cast keeps the low eight bits. Byte 3 of pixel (10, 6) is 70 + 186 + 150
                    // = 406, stored as 150. Rows are stepped by rowBytes, which may be more than
                    // the width times the pixel size.
                    p->data[y * p->rowBytes + x * bytesOf(depth) + c] =
                        static_cast<std::uint8_t>(x * 7 + y * 31 + c * 50);
                }
            }
        }
    }
    *desc = ImageDescription{};
    desc->width = static_cast<std::uint16_t>(width);
    desc->height = static_cast<std::uint16_t>(height);
    desc->depth = static_cast<std::int16_t>(depth);
    desc->hRes = desc->vRes = 300;
    return PagePtr(p);
}

// Finds a pixel from the page's own row length and depth, without a range check: the caller keeps
// x and y inside the page. The pointer is good only while the page lives.
const std::uint8_t* pixel(const LVIMG& p, int x, int y)
{
    return p.data + y * p.rowBytes + x * bytesOf(p.depth);
}

// The length compared comes from the first page alone, so both pages must have the same bytes per
// pixel.
bool samePixel(const LVIMG& a, int ax, int ay, const LVIMG& b, int bx, int by)
{
    return std::memcmp(pixel(a, ax, ay), pixel(b, bx, by), bytesOf(a.depth)) == 0;
}

TEST(RotateImageWithIPP, QuarterAndHalfTurnsMovePixelsExactly)
{
    // Unequal sides make a turn that forgets to swap width and height fail the size checks.
    constexpr int w = 7;
    constexpr int h = 5;
    using Source = std::function<std::pair<int, int>(int, int)>;  // target -> source pixel
    // Target (0, 0) takes source (0, 4), so the bottom left corner goes to the top left, and
    // target (4, 0) takes source (0, 0).
    const Source clockwise = [](int x, int y) { return std::pair{y, h - 1 - x}; };
    // Target (0, 0) takes source (6, 0): the top right corner goes to the top left.
    const Source counter = [](int x, int y) { return std::pair{w - 1 - y, x}; };
    const Source half = [](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; };
    // The angles also pin how a request is reduced: -270 must act as 90, and a fraction of a
    // degree is dropped, so 90.9 turns like 90 and -180.5 like -180.
    const struct
    {
        double angle;
        const Source* from;
        // True where the sides swap: the 7 x 5 page must then come out 5 x 7.
        bool quarter;
    } cases[] = {{90, &clockwise, true}, {-270, &clockwise, true}, {90.9, &clockwise, true},
                 {270, &counter, true},  {-90, &counter, true},    {180, &half, false},
                 {-180.5, &half, false}};
    for (const int depth : {8, 32}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << depth << " bits, " << c.angle);
            ImageDescription desc;
            PagePtr page = patternPage(w, h, depth, &desc);
            LVIMG* raw = nullptr;
            // The result is checked before raw is wrapped and read, since the loops below need a
            // real page.
            ASSERT_EQ(0, RotateImageWithIPP(page.get(), &desc, &raw, c.angle, 2));
            PagePtr out(raw);
            ASSERT_EQ(c.quarter ? h : w, out->width);
            ASSERT_EQ(c.quarter ? w : h, out->height);
            for (int y = 0; y < out->height; ++y) {
                for (int x = 0; x < out->width; ++x) {
                    const auto [sx, sy] = (*c.from)(x, y);
                    ASSERT_TRUE(samePixel(*out, x, y, *page, sx, sy)) << x << "," << y;
                }
            }
        }
    }
}

TEST(IPPWrap, RefusalsGiveTheirCodeAndLeaveNoPage)
{
    const struct
    {
        const char* name;
        int depth;
        // Each entry adapts one call to a common shape, so a single loop can run them all. The
        // one-bit rows show that the code depends on the white flag: a deskew with white gives
        // kParamErr, the same deskew without it kRotateFailed.
        std::function<std::int32_t(LVIMG*, ImageDescription*, LVIMG**)> call;
        std::int32_t code;
    } cases[] = {
        {"not_a_quarter_turn", 8,
         [](LVIMG* p, ImageDescription* d, LVIMG** o) {
             return RotateImageWithIPP(p, d, o, 45, 2);
         },
         kNotQuarterTurn},
        {"quarter_turn_of_bits", 1,
         [](LVIMG* p, ImageDescription* d, LVIMG** o) {
             return RotateImageWithIPP(p, d, o, 90, 2);
         },
         kRotateFailed},
        {"white_deskew_of_bits", 1,
         [](LVIMG* p, ImageDescription* d, LVIMG** o) {
             return DeskewImageWithIPP(p, d, o, 1.5, 2, true);
         },
         kParamErr},
        {"deskew_of_bits", 1,
         [](LVIMG* p, ImageDescription* d, LVIMG** o) {
             return DeskewImageWithIPP(p, d, o, 1.5, 2, false);
         },
         kRotateFailed},
        {"no_description", 32,
         [](LVIMG* p, ImageDescription*, LVIMG** o) {
             // The description the loop offers is left unused and null is passed in its place.
             return DeskewImageWithIPP(p, nullptr, o, 1.5, 2, true);
         },
         kParamErr},
        {"description_larger_than_the_page", 32,
         [](LVIMG* p, ImageDescription* d, LVIMG** o) {
             // The description now claims 41 columns for a page of 40. The change touches only
             // this case, because the loop builds a new description each time.
             d->width = static_cast<std::uint16_t>(d->width + 1);
             return DeskewImageWithIPP(p, d, o, 1.5, 2, true);
         },
         kParamErr},
        {"no_crop_rectangle", 32,
         [](LVIMG* p, ImageDescription* d, LVIMG** o) {
             return DeskewImageWithIPPEx(p, d, o, 1.5, 2, true, nullptr);
         },
         kParamErr},
        {"unknown_interpolation", 8,
         [](LVIMG* p, ImageDescription* d, LVIMG** o) {
             // The 4 is the only thing wrong here: the page is 8 bits deep, and the other cases
             // pass 2 for the same argument.
             return DeskewImageWithIPP(p, d, o, 1.5, 4, true);
         },
         kRotateFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescription desc;
        PagePtr page = patternPage(40, 30, c.depth, &desc);
        // Starts as null and must still be null after the refusal, so there is no page to dispose
        // of.
        LVIMG* out = nullptr;
        EXPECT_EQ(c.code, c.call(page.get(), &desc, &out));
        EXPECT_EQ(nullptr, out);
    }
}

TEST(DeskewImageWithIPPEx, CanvasGrowsToHoldTheRectangleWhichIsRewrittenIntoIt)
{
    ImageDescription desc;
    PagePtr page = patternPage(400, 300, 32, &desc);
    // Top -10, left -20, bottom 500, right 600: the rectangle is 600 + 20 = 620 wide and 500 + 10
    // = 510 high and encloses the whole 400 x 300 page. With an angle of 0 the pixels are moved
    // but not resampled, so they can be compared exactly.
    Rect rect{-10, -20, 500, 600};
    LVIMG* raw = nullptr;
    ASSERT_EQ(0, DeskewImageWithIPPEx(page.get(), &desc, &raw, 0.0, 2, true, &rect));
    PagePtr out(raw);
    EXPECT_EQ(620, out->width);
    EXPECT_EQ(510, out->height);
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(510, rect.bottom);
    EXPECT_EQ(620, rect.right);
    // the page moved 20 right and 10 down; the rest of the canvas is white
    for (const auto& [x, y] : {std::pair{0, 0}, {399, 0}, {123, 77}, {399, 299}, {0, 299}}) {
        EXPECT_TRUE(samePixel(*out, x + 20, y + 10, *page, x, y)) << x << "," << y;
    }
    // The points sit right against the moved page: (19, 10) is one column left of it, (20, 9) one
    // row above, and (420, 200) the first column past its right edge, since 20 + 400 = 420. The
    // last is the canvas's bottom right pixel.
    for (const auto& [x, y] : {std::pair{19, 10}, {20, 9}, {420, 200}, {619, 509}}) {
        // White in a 32-bit pixel has 0 in its first byte and 255 in the other three.
        const std::uint8_t white[4] = {0, 255, 255, 255};
        EXPECT_EQ(0, std::memcmp(white, pixel(*out, x, y), 4)) << x << "," << y;
    }
}

// The kept part is the grown canvas's very bytes under the rewritten rectangle: pattern pages
// of every depth turned by small, large, negative and whole-quarter angles, rectangles inside
// the page, past its corners and reaching beyond it on every side, with and without white.
TEST(DeskewKeptPartWithIPP, DrawsTheGrownCanvasBytesUnderTheRectangle)
{
    struct Case
    {
        int width, height, depth;
        double angle;
        // In the order top, left, bottom, right, measured on the page; negative values reach above
        // or left of it.
        Rect rect;
        bool white;
    };
    const Case cases[] = {
        {300, 420, 32, 3.0, {20, 25, 400, 280}, true},
        {300, 420, 32, -2.7, {-15, -9, 430, 310}, true},
        {301, 97, 32, 0.05, {1, 0, 97, 301}, false},
        {257, 130, 32, 30.0, {-60, -40, 190, 300}, true},
        {129, 300, 8, -45.5, {100, 10, 250, 120}, true},
        {200, 150, 40, 5.3, {-3, 2, 149, 205}, true},
        {200, 150, 8, 1.5, {140, 190, 152, 203}, false},
        {120, 80, 32, 90.0, {10, -20, 70, 100}, true},
        {120, 80, 8, 180.0, {-5, -5, 85, 125}, true},
        {64, 64, 32, -0.3, {0, 0, 64, 64}, true},
    };
    // Runs every case twice, first with the default sampling and then with the plain loops, since
    // both must give the same bytes on the two routes.
    for (const bool plain : {false, true}) {
        setPlainSamplingForTesting(plain);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.width << " x " << c.height << " depth " << c.depth << ", " << c.angle
                         << " degrees" << (plain ? ", plain" : ""));
            ImageDescription desc;
            PagePtr page = patternPage(c.width, c.height, c.depth, &desc);
            // The call rewrites its rectangle, so each route gets its own copy and the table entry
            // stays as it is.
            Rect whole = c.rect;
            LVIMG* raw = nullptr;
            ASSERT_EQ(0,
                      DeskewImageWithIPPEx(page.get(), &desc, &raw, c.angle, 2, c.white, &whole));
            PagePtr canvas(raw);
            Rect part = c.rect;
            // The kept page must have exactly the rectangle's size or the call refuses it. For the
            // first case that is 280 - 25 = 255 wide and 400 - 20 = 380 high.
            const Rect bounds{0, 0, static_cast<std::int16_t>(whole.bottom - whole.top),
                              static_cast<std::int16_t>(whole.right - whole.left)};
            LVIMG* keptRaw = nullptr;
            // A page of depth 40 gets a kept page of depth 8: both hold one byte per pixel, which
            // is what has to agree.
            ASSERT_EQ(0, CreateNewLVIMGPtr(&keptRaw, &bounds, c.depth == 40 ? 8 : c.depth));
            PagePtr kept(keptRaw);
            // A marker fill: a pixel the turn fails to write keeps 0x5A and shows up as a
            // difference. This matters most without white, where the uncovered part must still
            // match the canvas.
            std::memset(kept->data, 0x5A, kept->size);
            ASSERT_EQ(0, DeskewKeptPartWithIPP(page.get(), &desc, kept.get(), c.angle, 2, c.white,
                                               &part));
            // Both routes must rewrite the rectangle alike, or the rows compared below would not
            // be the ones the caller is told about.
            EXPECT_EQ(whole.top, part.top);
            EXPECT_EQ(whole.left, part.left);
            EXPECT_EQ(whole.bottom, part.bottom);
            EXPECT_EQ(whole.right, part.right);
            // Covers the pixels only, because the bytes behind a row are not part of the result
            // and the two pages may have different row lengths.
            const std::size_t rowLength = static_cast<std::size_t>(kept->width) * bytesOf(c.depth);
            int differing = 0;
            for (int y = 0; y < kept->height; ++y) {
                // Counts differing rows rather than stopping at the first, so a failure tells
                // whether one row or the whole part is wrong.
                differing += std::memcmp(pixel(*kept, 0, y),
                                         pixel(*canvas, whole.left, whole.top + y), rowLength) != 0
                                 ? 1
                                 : 0;
            }
            EXPECT_EQ(0, differing);
        }
    }
    // The switch outlives this test and would otherwise slow the later ones down to the plain
    // loops.
    setPlainSamplingForTesting(false);
}

// A kept page that does not match the rectangle, or a call the grown turn refuses, gives the
// code and leaves the rectangle and the kept page as they were.
TEST(DeskewKeptPartWithIPP, RefusalsLeaveTheRectangleAndThePage)
{
    struct Case
    {
        const char* name;
        int depth;
        int keptWidth, keptHeight, keptDepth;
        Rect rect;
        std::int32_t code;
    };
    // The first three rows each miss the 50 x 30 rectangle in one respect: width 49, height 31, or
    // one byte per pixel against four. In the fourth, 32767 + 20 = 32787 columns no longer fit a
    // signed 16-bit coordinate. The last asks for white on a one-bit page.
    const Case cases[] = {
        {"narrower_than_the_rectangle", 32, 49, 30, 32, {0, 0, 30, 50}, kParamErr},
        {"higher_than_the_rectangle", 32, 50, 31, 32, {0, 0, 30, 50}, kParamErr},
        {"other_bytes_per_pixel", 32, 50, 30, 8, {0, 0, 30, 50}, kParamErr},
        {"rectangle_past_16_bits", 8, 50, 30, 8, {0, -20, 30, 32767}, kParamErr},
        {"white_bits", 1, 50, 30, 1, {0, 0, 30, 50}, kParamErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescription desc;
        PagePtr page = patternPage(60, 40, c.depth, &desc);
        const Rect bounds{0, 0, static_cast<std::int16_t>(c.keptHeight),
                          static_cast<std::int16_t>(c.keptWidth)};
        LVIMG* raw = nullptr;
        ASSERT_EQ(0, CreateNewLVIMGPtr(&raw, &bounds, c.keptDepth));
        PagePtr kept(raw);
        // Marks the whole buffer, bytes behind the rows included, so the check after the call
        // notices a write anywhere in it.
        std::memset(kept->data, 0x5A, kept->size);
        Rect rect = c.rect;
        EXPECT_EQ(c.code,
                  DeskewKeptPartWithIPP(page.get(), &desc, kept.get(), 2.0, 2, true, &rect));
        EXPECT_EQ(c.rect.top, rect.top);
        EXPECT_EQ(c.rect.left, rect.left);
        EXPECT_EQ(c.rect.bottom, rect.bottom);
        EXPECT_EQ(c.rect.right, rect.right);
        EXPECT_TRUE(std::all_of(kept->data, kept->data + kept->size,
                                [](std::uint8_t b) { return b == 0x5A; }));
    }
    ImageDescription desc;
    PagePtr page = patternPage(60, 40, 32, &desc);
    Rect rect{0, 0, 30, 50};
    // The page, description and rectangle are all usable here, so the code can only come from the
    // null kept page.
    EXPECT_EQ(kParamErr, DeskewKeptPartWithIPP(page.get(), &desc, nullptr, 2.0, 2, true, &rect));
}

// A gray page with a dark 5 x 5 square whose centre lies 40 pixels right of the page centre.
PagePtr pageWithSquare(ImageDescription* desc)
{
    // With 201 pixels a side the centre falls on the whole pixel (100, 100). The pattern is then
    // painted over, as only the size and the description are wanted.
    PagePtr page = patternPage(201, 201, 8, desc);
    std::memset(page->data, 200, page->size);
    for (int y = 98; y <= 102; ++y) {
        // Columns 138 to 142 in rows 98 to 102 put the square's centre at (140, 100).
        std::memset(page->data + y * page->rowBytes + 138, 0, 5);
    }
    return page;
}

TEST(DeskewImageWithIPP, PositiveAnglesTurnCounterClockwiseAboutTheCentre)
{
    ImageDescription desc;
    PagePtr page = pageWithSquare(&desc);
    LVIMG* raw = nullptr;
    ASSERT_EQ(0, DeskewImageWithIPP(page.get(), &desc, &raw, 30.0, 2, true));
    PagePtr out(raw);
    ASSERT_EQ(201, out->width);
    // the square's centre moves up: (100 + 40 cos 30, 100 - 40 sin 30)
    const int cx = static_cast<int>(std::lround(100 + 40 * std::cos(M_PI / 6)));
    // The centre comes to (134.64, 80), rounded to (135, 80). Rows count downwards, so a
    // counter-clockwise turn makes y smaller.
    const int cy = static_cast<int>(std::lround(100 - 40 * std::sin(M_PI / 6)));
    // Can be exactly 0 despite the rounding, because the square reaches two pixels each way and
    // all the neighbours sampled here are dark.
    EXPECT_EQ(0, *pixel(*out, cx, cy));
    EXPECT_EQ(200, *pixel(*out, 140, 100)) << "the old place is empty";
}

TEST(DeskewImageWithIPP, SamplesBilinearlyBetweenPixels)
{
    // a plane whose value grows linearly is reproduced by bilinear sampling within rounding
    ImageDescription desc;
    PagePtr page = patternPage(101, 101, 8, &desc);
    for (int y = 0; y < 101; ++y) {
        for (int x = 0; x < 101; ++x) {
            // Replaces the pattern, whose wrap from 255 to 0 would spoil the slope. The largest
            // value is 100 + 100 = 200, so nothing wraps here.
            page->data[y * page->rowBytes + x] = static_cast<std::uint8_t>(x + y);
        }
    }
    LVIMG* raw = nullptr;
    const double angle = 7.0;
    ASSERT_EQ(0, DeskewImageWithIPP(page.get(), &desc, &raw, angle, 2, true));
    PagePtr out(raw);
    const double a = angle * M_PI / 180;
    // Stays within 30 pixels of the centre on each axis, about 42 at the corners, so no sample
    // comes near the page edge 50 pixels away.
    for (int y = 20; y <= 80; y += 3) {
        for (int x = 20; x <= 80; x += 3) {
            // the source position of target (x, y), turned back about the centre (50, 50)
            const double sx = (x - 50) * std::cos(a) - (y - 50) * std::sin(a) + 50;
            const double sy = (x - 50) * std::sin(a) + (y - 50) * std::cos(a) + 50;
            // The plane's value at a position is the sum of its coordinates. Target (80, 50) comes
            // from about (79.78, 53.66) and should read about 133.4; the 1.5 leaves room for
            // rounding.
            EXPECT_NEAR(sx + sy, *pixel(*out, x, y), 1.5) << x << "," << y;
        }
    }
}

TEST(DeskewImageWithIPP, UncoveredCanvasIsWhiteWhenAskedForEveryDepth)
{
    const struct
    {
        int depth;
        bool white;
        // Shorter lists are filled up with zeros, and only the bytes of one pixel are compared.
        std::uint8_t corner[4];
    } cases[] = {{32, true, {0, 255, 255, 255}},
                 {32, false, {0, 0, 0, 0}},
                 {8, true, {255}},
                 {40, true, {255}},
                 {8, false, {0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << (c.white ? " white" : " plain"));
        ImageDescription desc;
        // For depth 40 the page itself is made with 8 bits and only the description says 40, so
        // this case shows that the description's depth is accepted with one-byte pixels.
        PagePtr page = patternPage(60, 40, c.depth == 40 ? 8 : c.depth, &desc);
        desc.depth = static_cast<std::int16_t>(c.depth);
        // With one value everywhere, sampling between pixels inside the page gives 0x80 again
        // whatever the angle.
        std::memset(page->data, 0x80, page->size);
        LVIMG* raw = nullptr;
        ASSERT_EQ(0, DeskewImageWithIPP(page.get(), &desc, &raw, 10.0, 2, c.white));
        PagePtr out(raw);
        // At 10 degrees target (0, 0) maps back to about (3.8, -4.8), above the first row, so only
        // the fill can decide its value.
        EXPECT_EQ(0, std::memcmp(c.corner, pixel(*out, 0, 0), bytesOf(c.depth)));
        // Takes the pixel's last byte, which is byte 3 at 32 bits and byte 0 otherwise.
        EXPECT_EQ(0x80, pixel(*out, 30, 20)[bytesOf(c.depth) - 1]) << "the page itself";
    }
}

// The rows a turn in place hands over as it draws them: each row's bytes and how often it
// came (rows of different bands come from different threads at once).
struct DrawnRows
{
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> bytes;
    // Atomics can be neither copied nor moved, so the vector gets its full size in the
    // constructor, with every count at 0, and must not be resized.
    std::vector<std::atomic<int>> seen;
    DrawnRows(std::size_t bytesPerRow, int height)
        : rowBytes(bytesPerRow),
          bytes(bytesPerRow * static_cast<std::size_t>(height)),
          seen(static_cast<std::size_t>(height))
    {
    }
    // Static, because the turn takes a plain function pointer; the object comes back through
    // context.
    static void take(const std::uint8_t* row, std::int32_t y, void* context)
    {
        auto* self = static_cast<DrawnRows*>(context);
        // Needs no lock: threads that draw different rows write to separate stretches of bytes.
        // The row is copied because the pointer is only relied on during the call.
        std::memcpy(self->bytes.data() + static_cast<std::size_t>(y) * self->rowBytes, row,
                    self->rowBytes);
        // Being atomic, the count reaches 2 even if two threads were to hand over the same row at
        // the same moment.
        ++self->seen[static_cast<std::size_t>(y)];
    }
};

// The turn in place against the turn onto a canvas, over angles whose reach splits the page
// into one to four bands, odd widths and both depths: the same bytes, or a refusal that leaves
// the page as it was. Each row is handed over once as it is drawn, with its final bytes. The
// same turn without rows handed over (part of each row is then drawn straight into the page)
// holds the same bytes.
TEST(DeskewImageInPlaceWithIPP, HoldsTheCanvasBytesOrLeavesThePage)
{
    struct Case
    {
        int depth;
        int width;
        int height;
        double angle;
    };
    const Case cases[] = {
        {32, 997, 900, 0.2},   {32, 997, 900, -0.2},  {32, 1203, 700, 1.3}, {8, 1203, 901, -3.0},
        {32, 640, 901, 7.0},   {8, 331, 1500, -9.5},  {32, 40, 30, 2.0},    {32, 1500, 200, 40.0},
        {32, 2001, 1200, 3.0}, {8, 1999, 1300, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.width << " " << c.angle);
        ImageDescription desc;
        PagePtr page = patternPage(c.width, c.height, c.depth, &desc);
        LVIMG* canvas = nullptr;
        ASSERT_EQ(0, DeskewImageWithIPP(page.get(), &desc, &canvas, c.angle, 2, true));
        PagePtr expected(canvas);
        // The pixel bytes of a row; padding behind it is neither recorded nor compared.
        const std::size_t bytes = static_cast<std::size_t>(c.width) * bytesOf(c.depth);
        ImageDescription unhandedDesc;
        // patternPage gives the same bytes for the same size and depth, so this second page starts
        // equal to the first, which the turn in place is about to overwrite.
        PagePtr unhanded = patternPage(c.width, c.height, c.depth, &unhandedDesc);
        DrawnRows drawn(bytes, c.height);
        // The canvas above had to be drawn before this call, since afterwards the unturned page is
        // gone.
        ASSERT_EQ(0, DeskewImageInPlaceWithIPP(page.get(), &desc, c.angle, 2, true,
                                               &DrawnRows::take, &drawn));
        ASSERT_EQ(0, DeskewImageInPlaceWithIPP(unhanded.get(), &unhandedDesc, c.angle, 2, true));
        for (int y = 0; y < c.height; ++y) {
            ASSERT_EQ(0, std::memcmp(pixel(*expected, 0, y), pixel(*page, 0, y), bytes))
                << "row " << y;
            ASSERT_EQ(0, std::memcmp(pixel(*expected, 0, y), pixel(*unhanded, 0, y), bytes))
                << "row " << y << " drawn without handing rows over";
            // A count of 0 would be a row never handed over, and 2 a row drawn by two bands or
            // announced before it was final.
            ASSERT_EQ(1, drawn.seen[static_cast<std::size_t>(y)].load()) << "row " << y;
            ASSERT_EQ(0, std::memcmp(pixel(*page, 0, y), drawn.bytes.data() + y * bytes, bytes))
                << "row " << y;
        }
    }

    struct Refusal
    {
        const char* what;
        double angle;
        bool white;
        bool wideRows;
        std::int32_t code;
    };
    // These pages are valid but cannot be turned within their own memory, which has its own code,
    // kNotInPlace, so that a caller can tell it from bad arguments and use a canvas.
    const Refusal refusals[] = {
        {"steep", 40.0, true, false, kNotInPlace},
        {"no turn", 0.0, true, false, kNotInPlace},
        {"quarter turn", 90.0, true, false, kNotInPlace},
        {"no white fill", 1.0, false, false, kNotInPlace},
        {"rows wider than a canvas's", 1.0, true, true, kNotInPlace},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        ImageDescription desc;
        PagePtr page = patternPage(3000, 200, 32, &desc);
        // Pixels 2992 wide need 2992 * 4 = 11968 bytes, while the rows stay at least 12000 apart,
        // so the row length no longer fits the one a new page of that width would have.
        if (r.wideRows) {
            page->width = 2992;  // the rows stay 3000 pixels apart
            desc.width = 2992;
        }
        // A copy of the whole buffer, so that even a partly drawn row would be noticed after the
        // refusal.
        const std::vector<std::uint8_t> before(page->data, page->data + page->size);
        EXPECT_EQ(r.code, DeskewImageInPlaceWithIPP(page.get(), &desc, r.angle, 2, r.white));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), page->data));
    }
    ImageDescription desc;
    PagePtr mono = patternPage(64, 64, 1, &desc);
    // A one-bit page and a null page count as bad arguments, not as turns that need a canvas.
    EXPECT_EQ(kParamErr, DeskewImageInPlaceWithIPP(mono.get(), &desc, 1.0, 2, true));
    EXPECT_EQ(kParamErr, DeskewImageInPlaceWithIPP(nullptr, &desc, 1.0, 2, true));
}

TEST(UniteImageIplRotateImage, AnglesAboveAHalfTurnGoTheOtherWayRoundCentreOnCentre)
{
    ImageDescription desc;
    PagePtr page = patternPage(40, 20, 32, &desc);
    // Borrows the page's pixels without owning them, so page has to outlive every call that reads
    // source.
    const ABITMAP source{page->data, page->size, 32, 40, 20, page->rowBytes};
    // 270 is -90 negated: a quarter turn counter-clockwise; 90 a quarter turn clockwise. The
    // centres are at half the sizes, so the turned page is one pixel off the exact turn and
    // the first row (or column) stays white.
    const struct
    {
        // Maps a target pixel to its source about the centres (10, 20) and (20, 10). For 270,
        // target row 0 asks for column 40 - 0 = 40, one past the last, and so stays white; row 1
        // takes column 39. For 90, target column 0 asks for row 20, again one past the end.
        double angle;
        std::function<std::pair<int, int>(int, int)> from;
        bool firstRowWhite;
    } cases[] = {{270,
                  [](int x, int y) {
                      return std::pair{40 - y, x};
                  },
                  true},
                 {90,
                  [](int x, int y) {
                      return std::pair{y, 20 - x};
                  },
                  false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // The record goes in with the turned size, 20 x 40, and no pixels; the call is to fill in
        // data.
        ABITMAP destination{nullptr, 20 * 4 * 40, 32, 20, 40, 20 * 4};
        LVIMG* raw = nullptr;
        ASSERT_EQ(0, UniteImageIplRotateImage(&destination, &source, c.angle, &raw));
        PagePtr out(raw);
        // The record only points into the page returned through raw. That page owns the pixels, so
        // data must not be freed on its own or used once out is gone.
        ASSERT_EQ(out->data, destination.data);
        auto at = [&](int x, int y) { return destination.data + y * destination.bpl + x * 4; };
        const std::uint8_t white[4] = {0, 255, 255, 255};
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 20; ++x) {
                // Skips the line whose source lies outside the page, because calling from() there
                // would give pixel() a position beyond its range.
                if (c.firstRowWhite ? y == 0 : x == 0) {
                    EXPECT_EQ(0, std::memcmp(white, at(x, y), 4));
                    continue;
                }
                const auto [sx, sy] = c.from(x, y);
                ASSERT_EQ(0, std::memcmp(pixel(*page, sx, sy), at(x, y), 4)) << x << "," << y;
            }
        }
    }
}

TEST(UniteImageIplRotateImage, RefusedDepthsKeepTheRecordAndTheOutput)
{
    ImageDescription desc;
    PagePtr page = patternPage(40, 20, 32, &desc);
    // Only its address matters: it stands in the output pointer and the record as a recognisable
    // value that a refused call must not replace. The cast pointer is compared and never read
    // through.
    std::uint8_t keep = 0;
    for (const std::uint8_t depth : {24, 1}) {
        SCOPED_TRACE(static_cast<int>(depth));
        // The page behind the record stays 32 bits deep; only the depth stated here makes the call
        // refuse.
        const ABITMAP source{page->data, page->size, depth, 40, 20, page->rowBytes};
        ABITMAP destination{&keep, 0, depth, 20, 40, 80};
        LVIMG* untouched = reinterpret_cast<LVIMG*>(&keep);
        EXPECT_EQ(kUniteFailed, UniteImageIplRotateImage(&destination, &source, 5.0, &untouched));
        EXPECT_EQ(reinterpret_cast<LVIMG*>(&keep), untouched);
        EXPECT_EQ(&keep, destination.data);
    }
}

// Four-channel bilinear runs come out of 256-bit vectors and the processor's widest exactly as
// out of the plain loop: random planes with bytes behind their rows, turned by small, large and
// negative angles about the centre and off it, with and without a background and smoothed edges.
TEST(RotateKernel, WideBilinearRunsGiveThePlainBytes)
{
    struct Case
    {
        // Padding is the number of extra bytes behind each row, filled with random values like the
        // rest.
        int width, height, padding;
        double angle, xShift, yShift;
        bool background;
        int interpolation;
    };
    const Case cases[] = {
        {301, 97, 12, -0.2, 0.3, -0.6, true, kInterLinear},
        {64, 64, 0, 3.7, 0, 0, false, kInterLinear},
        {257, 130, 4, 30, 40.5, -20.25, true, kInterLinear | kSmoothEdge},
        {129, 300, 8, -45.5, 100, 60, false, kInterLinear | kSmoothEdge},
        {100, 77, 0, 181.3, 99, 76, true, kInterLinear},
        {9, 9, 0, 0.5, 0, 0, true, kInterLinear},
        {333, 40, 0, 0.05, 2.3, -1.7, false, kInterLinear},
        // walks along the rows, up and down, crossing lines and reaching the last line and
        // column; about 7.2 degrees the eights' taps span three lines
        {400, 300, 0, -3.0, 5.5, 9.25, true, kInterLinear},
        {401, 203, 8, 2.0, -0.5, 0.5, false, kInterLinear},
        {300, 200, 0, 0.7, 1, 0, true, kInterLinear},
        {250, 260, 4, 7.15, 0, 0, true, kInterLinear},
        {250, 260, 0, -7.15, 3.3, -2.1, true, kInterLinear | kSmoothEdge},
        {250, 260, 0, 7.2, 0, 0, false, kInterLinear},
        {250, 260, 12, -7.25, 0, 0, true, kInterLinear},
        {1000, 30, 0, -0.9, 0.125, 11, true, kInterLinear},
        // sixteen pixels at a time below about 3.58 degrees, eight above
        {300, 180, 4, 3.55, 0.7, -1.3, true, kInterLinear},
        {300, 180, 0, -3.5, 0, 0, false, kInterLinear | kSmoothEdge},
        {300, 180, 0, 3.6, 0, 0, true, kInterLinear},
        {517, 90, 0, 0.2, 0, 0, true, kInterLinear},
    };
    std::uint32_t seed = 6200;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and bits 16 to 23 are used because the low bits of such a
    // generator repeat quickly.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    const std::uint8_t white[4] = {0, 255, 255, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << " x " << c.height << ", " << c.angle << " degrees");
        const int rowBytes = 4 * c.width + c.padding;
        std::vector<std::uint8_t> source(static_cast<std::size_t>(rowBytes) * c.height);
        for (std::uint8_t& b : source) {
            b = next();
        }
        // All forms start from the same random bytes. Pixels left undrawn for want of a background
        // can thus be compared too, and a vector store that runs on into the padding shows as a
        // difference from the plain loop.
        std::vector<std::uint8_t> start(source.size());
        for (std::uint8_t& b : start) {
            b = next();
        }
        const SourcePlane src{source.data(), c.width, c.height, rowBytes};
        const Placement where{c.angle, c.xShift, c.yShift};
        // plain loops, 256-bit vectors, and 512-bit ones where the processor has them
        std::vector<std::uint8_t> drawn[3];
        for (int form = 0; form < 3; ++form) {
            // Form 0 forces the plain loops, form 1 only rules out 512-bit vectors, and form 2
            // leaves both switches off. Both are set each time round, so nothing carries over from
            // the form before.
            setPlainSamplingForTesting(form == 0);
            setNo512SamplingForTesting(form == 1);
            std::vector<std::uint8_t>& target = drawn[form];
            target = start;
            const TargetPlane dst{target.data(), c.width, c.height, rowBytes};
            ASSERT_EQ(kStsOk,
                      rotate(4, src, dst, where, c.interpolation, c.background ? white : nullptr));
        }
        setPlainSamplingForTesting(false);
        setNo512SamplingForTesting(false);
        // Guards the two comparisons below, which would also hold if no form had drawn anything.
        EXPECT_NE(start, drawn[0]);
        EXPECT_EQ(drawn[0], drawn[1]);
        EXPECT_EQ(drawn[0], drawn[2]);
    }
}

// A target that is a part of the canvas holds the canvas's bytes there, for every channel
// count and sampling, with and without a background (where there is none, both start from the
// same bytes).
TEST(RotateKernel, APartOfTheCanvasHoldsTheCanvasBytes)
{
    struct Case
    {
        int channels, interpolation;
        double angle;
        bool background;
    };
    const Case cases[] = {
        {3, kInterLinear, 2.5, true},
        {3, kInterNearest, -4.0, true},
        {1, kInterLinear | kSmoothEdge, 12.0, false},
        {4, kInterLinear | kSmoothEdge, -0.4, true},
        {4, kInterNearest, 33.0, false},
        {1, kInterLinear, 90.0, true},
    };
    const int width = 150;
    const int height = 110;
    const int canvasWidth = 190;
    const int canvasHeight = 160;
    std::uint32_t seed = 1301;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    const std::uint8_t white[4] = {0, 255, 255, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, " << c.angle << " degrees");
        // The five extra bytes keep the row length from being simply the width times the channels,
        // so code that confuses the two reads the wrong pixels.
        const int rowBytes = width * c.channels + 5;
        std::vector<std::uint8_t> source(static_cast<std::size_t>(rowBytes) * height);
        for (std::uint8_t& b : source) {
            b = next();
        }
        const SourcePlane src{source.data(), width, height, rowBytes};
        Placement where{c.angle, 0, 0};
        // Finds the shift that keeps the page's centre, (74.5, 54.5), in place. The 17 and 23
        // added next move the turned page into the larger canvas, leaving undrawn room around it.
        getRotateShift((width - 1) * 0.5, (height - 1) * 0.5, c.angle, &where.xShift,
                       &where.yShift);
        where.xShift += 17;
        where.yShift += 23;
        const int canvasRowBytes = canvasWidth * c.channels;
        std::vector<std::uint8_t> canvas(static_cast<std::size_t>(canvasRowBytes) * canvasHeight);
        for (std::uint8_t& b : canvas) {
            b = next();
        }
        // Taken before the canvas is drawn: without a background the uncovered pixels keep their
        // old bytes, and each part must start from those same bytes.
        const std::vector<std::uint8_t> before = canvas;
        // Four channels need the leading 0; with one or three the pointer skips it, so that each
        // channel is filled with 255.
        const std::uint8_t* fill = c.channels == 4 ? white : white + 1;
        ASSERT_EQ(kStsOk,
                  rotate(c.channels, src,
                         TargetPlane{canvas.data(), canvasWidth, canvasHeight, canvasRowBytes},
                         where, c.interpolation, c.background ? fill : nullptr));
        for (const Origin at : {Origin{0, 0}, Origin{9, 31}, Origin{120, 3}, Origin{40, 100}}) {
            // Cuts the part off at the canvas edge, so that the copying and comparing below stay
            // inside the canvas.
            const int w = std::min(60, canvasWidth - at.left);
            const int h = std::min(57, canvasHeight - at.top);
            const int partRowBytes = w * c.channels;
            std::vector<std::uint8_t> part(static_cast<std::size_t>(partRowBytes) * h);
            for (int y = 0; y < h; ++y) {
                std::memcpy(&part[static_cast<std::size_t>(y) * partRowBytes],
                            &before[static_cast<std::size_t>(at.top + y) * canvasRowBytes +
                                    static_cast<std::size_t>(at.left) * c.channels],
                            static_cast<std::size_t>(partRowBytes));
            }
            // The source and the placement are the same as for the canvas. Only the origin says
            // where the part's first pixel lies, so no shift has to be adjusted by the caller.
            ASSERT_EQ(kStsOk, rotate(c.channels, src, TargetPlane{part.data(), w, h, partRowBytes},
                                     where, c.interpolation, c.background ? fill : nullptr, at));
            int differing = 0;
            for (int y = 0; y < h; ++y) {
                differing +=
                    std::memcmp(&part[static_cast<std::size_t>(y) * partRowBytes],
                                &canvas[static_cast<std::size_t>(at.top + y) * canvasRowBytes +
                                        static_cast<std::size_t>(at.left) * c.channels],
                                static_cast<std::size_t>(partRowBytes)) != 0
                        ? 1
                        : 0;
            }
            EXPECT_EQ(0, differing) << "origin " << at.left << ", " << at.top;
        }
    }
}

TEST(IPPWrapModule, ExportsItsEntryPointsByName)
{
    // Loads the built module at run time, as a program that looks up its functions by name would,
    // rather than using the functions this test calls directly elsewhere.
    void* module =
        lv::plat::openLibrary(LV_IPPWRAP_MODULE, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    // Stops here on failure, since the lookups below need a valid handle.
    ASSERT_NE(nullptr, module) << lv::plat::lastLoaderError();
    for (const char* name :
         {"DeskewImageWithIPP", "DeskewImageInPlaceWithIPP", "DeskewImageWithIPPEx",
          "DeskewKeptPartWithIPP", "RotateImageWithIPP", "UniteImageIplRotateImage", "LvSetRect"}) {
        EXPECT_NE(nullptr, lv::plat::findSymbol(module, name)) << name;
    }
    using RotateFn = std::int32_t (*)(LVIMG*, ImageDescription*, LVIMG**, double, std::int32_t);
    // A lookup by name cannot check the signature, so RotateFn has to match the exported function
    // exactly, or the call below passes its arguments wrongly.
    const auto rotate = lv::plat::findFunction<RotateFn>(module, "RotateImageWithIPP");
    ASSERT_NE(nullptr, rotate);
    ImageDescription desc;
    PagePtr page = patternPage(8, 8, 8, &desc);
    LVIMG* out = nullptr;
    // An angle of 45 is refused with a code of its own, which shows that the arguments arrive
    // intact through the looked-up pointer, and leaves no page to dispose of.
    EXPECT_EQ(kNotQuarterTurn, rotate(page.get(), &desc, &out, 45.0, 2));
    // Comes last, because the looked-up pointer may not be called once the module is closed.
    EXPECT_EQ(0, lv::plat::closeLibrary(module));
}

}  // namespace
