// Shadow erasing and distortion correction of page images.
#include "TestPages.h"

#include "lvimgtest/ScannedPage.h"
#include "lvpageproc/DistortionCorrection.h"
#include "lvpageproc/ShadowErase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using lv::pageproc::test::bitAt;
using lv::pageproc::test::makePage;
using lv::pageproc::test::PagePtr;
using lv::pageproc::test::row;

// ---- shadow erasing ----

constexpr int kDpi = 300;
constexpr int kWidth = 1200;  // about 100 mm
// At 300 dpi these 600 rows are about 51 mm, so the bands of 18 and 59 rows drawn by the tests
// both end well above the bottom edge.
constexpr int kHeight = 600;

// An 8-bit page from the generator: paper with faint noise, a dark band of `rows` rows at
// the top, text lower down.
PagePtr grayPageWithTopBand(int rows, ImageDescription* desc)
{
    lv::imgtest::ScannedPage p(kWidth, kHeight, kDpi);
    p.rect(0, 0, kWidth, rows, lv::imgtest::Rgb{45, 45, 50});
    p.text(100, 300, 1000, 250, lv::imgtest::Rgb{30, 30, 30}, 5);
    p.noise(2, 6);
    int bpl = 0;
    const std::vector<std::uint8_t> gray = p.gray(&bpl);
    PagePtr page = makePage(kWidth, kHeight, 8, 255, kDpi, desc);
    for (int y = 0; y < kHeight; ++y) {
        // The generator's rows are `bpl` bytes apart and the page's are `rowBytes` apart. The two
        // need not agree, so the rows are copied one by one, taking just the pixel bytes.
        std::memcpy(row(page.get(), y), gray.data() + static_cast<std::size_t>(y) * bpl, kWidth);
    }
    return page;
}

// A 1-bit page with a black band of `rows` rows at the top.
PagePtr monoPageWithTopBand(int rows, ImageDescription* desc)
{
    PagePtr page = makePage(kWidth, kHeight, 1, 0, kDpi, desc);
    for (int y = 0; y < rows; ++y) {
        // A set bit is black here, and the width is a multiple of 8, so 1200 / 8 = 150 full bytes
        // paint the row from edge to edge without touching any padding.
        std::memset(row(page.get(), y), 0xFF, kWidth / 8);
    }
    return page;
}

TEST(ShadowErase, WhitensAThinTopBandAndLeavesAThickBar)
{
    struct Case
    {
        const char* name;
        std::function<PagePtr(int, ImageDescription*)> make;
        int bandRows;
        bool erased;
    };
    const Case cases[] = {
        {"1.5 mm, gray", grayPageWithTopBand, 18, true},
        {"1.5 mm, 1-bit", monoPageWithTopBand, 18, true},
        {"5 mm bar, gray", grayPageWithTopBand, 59, false},
        {"5 mm bar, 1-bit", monoPageWithTopBand, 59, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescription desc;
        PagePtr page = c.make(c.bandRows, &desc);
        // The erasing works in place, so the comparison needs a copy from before the call. It
        // takes in any row padding too.
        const std::vector<std::uint8_t> before(page->data, page->data + page->size);
        ASSERT_EQ(0, QDEraseShadow(page.get(), &desc, 0, 1));
        const bool mono = page->depth == 1;
        // One white test serves both depths: a clear bit on a 1-bit page, the value 255 on a gray
        // one. Near-white paper does not count as white.
        const auto white = [&](int x, int y) {
            return mono ? !bitAt(page.get(), x, y) : row(page.get(), y)[x] == 255;
        };
        if (c.erased) {
            // painted up to one row past the band's inner edge, across the whole width
            for (const int x : {0, 600, kWidth - 1}) {
                for (int y = 0; y <= c.bandRows; ++y) {
                    ASSERT_TRUE(white(x, y)) << x << "," << y;
                }
            }
            // the rest of the page is untouched
            const std::size_t from = static_cast<std::size_t>(c.bandRows + 1) * page->rowBytes;
            // With 18 band rows the whitened rows are 0 to 18, so the comparison starts at row 19
            // and runs to the end of the buffer.
            EXPECT_EQ(0, std::memcmp(before.data() + from, page->data + from, page->size - from));
        } else {
            EXPECT_EQ(before, std::vector<std::uint8_t>(page->data, page->data + page->size));
        }
    }
}

// The calls share one flat page on purpose. The first two must leave it as it was, so that the
// third, with mode 2 and position 200, can still show the old 128 just above its boundary.
TEST(ShadowErase, ModeTwoWhitensBelowTheBandAndPositionZeroChangesNothing)
{
    ImageDescription desc;
    PagePtr page = makePage(kWidth, kHeight, 8, 128, kDpi, &desc);
    ASSERT_EQ(0, QDEraseShadow(page.get(), &desc, 2, 0));
    EXPECT_EQ(128, row(page.get(), kHeight - 1)[0]);
    // Mode 3 gets the same position that makes mode 2 whiten the bottom below, so the unchanged
    // last row here comes from the mode and not from the position.
    ASSERT_EQ(0, QDEraseShadow(page.get(), &desc, 3, 200));
    EXPECT_EQ(128, row(page.get(), kHeight - 1)[0]);
    // no shadow on a flat page: only the rows from the band's end (200 + 70) down whiten
    ASSERT_EQ(0, QDEraseShadow(page.get(), &desc, 2, 200));
    EXPECT_EQ(128, row(page.get(), 269)[5]);
    EXPECT_EQ(255, row(page.get(), 270)[5]);
    EXPECT_EQ(255, row(page.get(), kHeight - 1)[kWidth - 1]);
    // a 1-bit page whitens with clear bits
    PagePtr mono = makePage(kWidth, kHeight, 1, 0xFF, kDpi, &desc);
    ASSERT_EQ(0, QDEraseShadow(mono.get(), &desc, 2, 200));
    EXPECT_TRUE(bitAt(mono.get(), 5, 269));
    EXPECT_FALSE(bitAt(mono.get(), 5, 270));
}

// The dark stretch runs from x = 300 to 899, half the width. The erasing must still cover the
// whole row, so the columns checked include 299 and 900, the nearest ones outside it.
TEST(ShadowErase, ExtendsAShadowCoveringTheMiddleToBothEdges)
{
    ImageDescription desc;
    // The paper is 250 and not 255, so a pixel that was painted white can be told from one that
    // was merely left alone.
    PagePtr page = makePage(kWidth, kHeight, 8, 250, kDpi, &desc);
    for (int y = 0; y < 18; ++y) {
        std::memset(row(page.get(), y) + 300, 40, 600);
    }
    ASSERT_EQ(0, QDEraseShadow(page.get(), &desc, 0, 1));
    for (const int x : {0, 299, 600, 900, kWidth - 1}) {
        EXPECT_EQ(255, row(page.get(), 10)[x]) << x;
    }
}

// ---- distortion correction ----

// Clears the process-wide slots around each test.
class Distortion : public testing::Test
{
protected:
    void SetUp() override { QDDistClear(); }
    void TearDown() override
    {
        QDDistClear();
        // The flag is global and the tests set it from their case tables. The reset keeps the last
        // case's choice from reaching a later test.
        gHasSSE2 = false;
    }
};

constexpr DistorFactor kNeutral{{0, 0, 0, 0, 0, 0, 10000}};  // G = 1 everywhere

// With G = 1 the corrected line is still not a plain copy: pixel k takes input pixel k + 1. The
// two end pixels keep their own values. On the 5000-pixel line output 1 is input 2, output 4998 is
// input 4999, and output 4999 is input 4999 as well.
TEST_F(Distortion, NeutralProfileKeepsTheLineOneSensorPixelAhead)
{
    struct Case
    {
        const char* name;
        int depth;
        int interp;
        bool vector;
    };
    const Case cases[] = {{"gray bilinear", 8, 1, false},
                          {"gray bicubic", 8, 0, false},
                          {"RGB bilinear", 32, 1, false},
                          {"RGB bicubic", 32, 0, false},
                          {"RGB bicubic, four lanes", 32, 0, true}};
    constexpr int kLine = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDDistClear();
        gHasSSE2 = c.vector;
        ImageDescription desc;
        PagePtr page = makePage(kLine, 3, c.depth, 0, 600, &desc);
        const int bpp = c.depth / 8;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < kLine; ++x) {
                // Neighbouring pixels differ by 7 modulo 251 and rows by 1, so a line shifted by
                // the wrong amount or taken from the wrong row does not match. All bytes of a
                // pixel hold the same value.
                std::memset(row(page.get(), y) + bpp * x, (x * 7 + y) % 251, bpp);
            }
        }
        std::int32_t coefficients[14] = {};
        // Just the first seven coefficients are filled in. They belong to slot 0, the one the
        // correction below is asked to use, and the rest stay zero.
        std::memcpy(coefficients, kNeutral.f, sizeof kNeutral.f);
        const DistorSideParams params{{0, 0}, {2656, 2656}};
        unsigned long width = 0;
        ASSERT_EQ(1, QDDistInit(&desc, coefficients, c.interp, &params, 1, &width));
        ASSERT_EQ(static_cast<unsigned long>(kLine), width);
        LVIMG* out = nullptr;
        ASSERT_EQ(0, QDDistCorr(page.get(), &desc, &out, 0, width));
        // The corrected page is a new allocation that the caller must dispose of, so it goes
        // straight into an owning pointer, before an assertion can leave the test.
        PagePtr result(out);
        const int last = bpp - 1;  // the gray byte, or blue
        for (int y = 0; y < 3; ++y) {
            const std::uint8_t* in = row(page.get(), y);
            const std::uint8_t* o = row(out, y);
            EXPECT_EQ(in[last], o[last]);
            for (int k = 1; k < kLine - 1; ++k) {
                ASSERT_EQ(in[bpp * (k + 1) + last], o[bpp * k + last]) << k;
            }
            EXPECT_EQ(in[bpp * (kLine - 1) + last], o[bpp * (kLine - 1) + last]);
            if (bpp == 4) {
                // The first byte of a 32-bit pixel is not carried over from the input. The source
                // holds 0, 1 or 2 there, depending on the row, and the corrected pixel holds 255.
                EXPECT_EQ(255, o[0]);
            }
        }
        // The correction also updates the description it was given, which must agree with the new
        // page.
        EXPECT_EQ(kLine, desc.width);
        EXPECT_EQ(out->size, desc.dataSize);
    }
}

// The in-place path has two permitted outcomes. It returns true and leaves exactly what
// `QDDistCorr` would have put in a new page, or it returns false and has not touched the page, so
// that a caller can still use the allocating path. Blending, a magnifying lens and a start offset
// are the cases refused here.
TEST_F(Distortion, InPlacePathGivesTheCorrectedPageByteForByteOrLeavesThePage)
{
    struct Case
    {
        const char* name;
        int depth;
        int dpi;
        int width;
        int interp;
        bool vector;
        std::int32_t lens;  // the constant term; 10000 is neutral
        std::int8_t start;
        bool inPlace;
    };
    const Case cases[] = {
        {"gray bilinear 600 dpi", 8, 600, 5000, 1, false, 10000, 0, true},
        {"gray bicubic 300 dpi", 8, 300, 2480, 0, false, 10000, 0, true},
        {"RGB bilinear 300 dpi", 32, 300, 2480, 1, false, 10000, 0, true},
        {"RGB bicubic 200 dpi, which blends", 32, 200, 1700, 0, false, 10000, 0, false},
        {"RGB bicubic four lanes", 32, 300, 2480, 0, true, 10000, 0, true},
        {"lens that magnifies", 32, 300, 2480, 1, false, 10040, 0, false},
        {"start offset", 8, 300, 2480, 1, false, 10000, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A side keeps the first coefficients it is given until it is cleared. Without this call
        // the case with 10040 would still run with the 10000 of the case before it.
        QDDistClear();
        gHasSSE2 = c.vector;
        ImageDescription desc;
        PagePtr page = makePage(c.width, 5, c.depth, 0, c.dpi, &desc);
        std::uint32_t seed = 7;
        for (std::uint32_t i = 0; i < page->size; ++i) {  // x bytes and padding too
            seed = seed * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods. The multiplication wraps, which is well defined for unsigned values, and
            // the fixed seed makes the bytes the same on every run.
            page->data[i] = static_cast<std::uint8_t>(seed >> 24);
        }
        std::int32_t coefficients[14] = {};
        coefficients[6] = c.lens;
        const DistorSideParams params{{c.start, 0}, {2656, 2656}};
        unsigned long width = 0;
        ASSERT_EQ(1, QDDistInit(&desc, coefficients, c.interp, &params, 1, &width));
        // Both corrections write to their description, so each gets its own copy of the original
        // and the two results can be compared at the end.
        ImageDescription corrected = desc;
        LVIMG* out = nullptr;
        // The reference has to be made first, because a successful in-place call overwrites its
        // own input.
        ASSERT_EQ(0, QDDistCorr(page.get(), &corrected, &out, 0, width));
        PagePtr expected(out);

        const std::vector<std::uint8_t> before(page->data, page->data + page->size);
        ImageDescription moved = desc;
        ASSERT_EQ(c.inPlace, QDDistCorrInPlace(page.get(), &moved, 0, width));
        if (!c.inPlace) {
            EXPECT_TRUE(std::memcmp(before.data(), page->data, page->size) == 0);
            continue;
        }
        ASSERT_EQ(expected->size, page->size);
        for (int y = 0; y < 5; ++y) {
            // The comparison covers `rowBytes` and not just the pixels, so the padding and the
            // unused byte of 32-bit pixels must agree as well.
            ASSERT_EQ(0, std::memcmp(row(expected.get(), y), row(page.get(), y),
                                     static_cast<std::size_t>(page->rowBytes)))
                << "row " << y;
        }
        EXPECT_EQ(corrected.width, moved.width);
        EXPECT_EQ(corrected.dataSize, moved.dataSize);
    }
}

// The offset counts sensor pixels at 600 dpi, so 10 of them are 5 pixels on this 300 dpi page. A
// negative offset leaves the white at the start of the line (x = 0 to 4), a positive one at its
// end (x = 1995 to 1999). The width stays 2000 in both cases.
TEST_F(Distortion, StartOffsetShiftsTheLineAndPadsItWithWhite)
{
    struct Case
    {
        std::int8_t start;
        int whiteFirst;
        int whiteLast;
    };
    for (const Case c : {Case{-10, 5, 0}, Case{10, 0, 5}}) {
        SCOPED_TRACE(static_cast<int>(c.start));
        QDDistClear();
        ImageDescription desc;
        PagePtr page = makePage(2000, 2, 8, 7, 300, &desc);
        std::int32_t coefficients[14] = {};
        coefficients[6] = 10000;
        const DistorSideParams params{{c.start, 0}, {2656, 0}};
        unsigned long width = 0;
        ASSERT_EQ(1, QDDistInit(&desc, coefficients, 1, &params, 1, &width));
        LVIMG* out = nullptr;
        ASSERT_EQ(0, QDDistCorr(page.get(), &desc, &out, 0, width));
        PagePtr result(out);
        ASSERT_EQ(2000, out->width);
        const std::uint8_t* o = row(out, 1);
        for (int x = 0; x < 2000; ++x) {
            const bool white = x < c.whiteFirst || x >= 2000 - c.whiteLast;
            ASSERT_EQ(white ? 255 : 7, o[x]) << x;
        }
    }
}

TEST_F(Distortion, TablesSlotsAndResolutionsFollowTheirRules)
{
    // |G| reaching 2 stores 1.0 there
    CDistorCorrectTbl steep;
    const DistorFactor big{{0, 0, 0, 0, 0, 400000000, 0}};  // G = 40000 x
    ASSERT_TRUE(steep.MakeTbl(&big, 2656));
    // A half-width of 2656 gives 5312 entries. Entry 2655 is where x is 0, so G is 0 there, while
    // at both ends G is far beyond 2 and the stored value is 1.
    EXPECT_FLOAT_EQ(1.0f, steep.m_table[0]);
    EXPECT_FLOAT_EQ(0.0f, steep.m_table[2655]);
    EXPECT_FLOAT_EQ(1.0f, steep.m_table[5311]);

    CDistorCorrectTbl table;
    ASSERT_TRUE(table.MakeTbl(&kNeutral, 2656));
    CDistorCorrectGray_Biliner corrector(&table);
    // An output resolution above the input's is refused, and so is an input of 601 dpi. The
    // accepted pair, 600 to 300, is the one the width checks below rely on.
    EXPECT_FALSE(corrector.SetupFactor(0, 300, 400, 1, 1));
    EXPECT_FALSE(corrector.SetupFactor(0, 601, 300, 1, 1));
    EXPECT_TRUE(corrector.SetupFactor(0, 600, 300, 1, 1));
    unsigned long out = 0;
    // 5313 is one pixel more than the table's 2 * 2656 entries. An accepted width is scaled by the
    // resolutions: 5000 * 300 / 600 = 2500.
    EXPECT_FALSE(corrector.SetupImageWidth(5313, 0, &out));
    EXPECT_TRUE(corrector.SetupImageWidth(5000, 0, &out));
    EXPECT_EQ(2500ul, out);

    // a second set-up keeps the first coefficients of the side; cleanup rules
    ASSERT_EQ(1, DistorSetupFactor(1, &kNeutral, 2656, 0, 300, 300, 1, 1));
    const DistorFactor other{{0, 0, 0, 0, 0, 0, 9000}};
    ASSERT_EQ(1, DistorSetupFactor(1, &other, 2656, 0, 300, 300, 1, 1));
    EXPECT_EQ(10000, DistorTbl[1]->m_factor[6]);
    EXPECT_EQ(0, DistorCleanup(3));
    // Cleaning up a slot drops its corrector but keeps its table. Slot 3 does not exist, hence the
    // 0 above.
    EXPECT_EQ(1, DistorCleanup(1));
    EXPECT_EQ(nullptr, Distor[1]);
    EXPECT_NE(nullptr, DistorTbl[1]);
    EXPECT_EQ(0, DistorSetupFactor(2, &kNeutral, 2656, 0, 300, 300, 1, 1));
    // Slot 1 has no corrector after the cleanup, so the call must return before it looks at the
    // null line pointers.
    EXPECT_EQ(0, DistorCorrectLine(1, nullptr, nullptr, 1));
}

// Slot 0 is prepared for 8-bit lines of 1000 pixels. A page of another width or depth, or a slot
// that was never prepared, gives an error code instead of a correction.
TEST_F(Distortion, RefusesAPageTheSideWasNotPreparedFor)
{
    ImageDescription desc;
    PagePtr page = makePage(1000, 4, 8, 7, 300, &desc);
    std::int32_t coefficients[14] = {};
    coefficients[6] = 10000;
    const DistorSideParams params{{0, 0}, {2656, 0}};
    unsigned long width = 0;
    ASSERT_EQ(1, QDDistInit(&desc, coefficients, 1, &params, 1, &width));
    ImageDescription wideDesc;
    PagePtr wider = makePage(2000, 4, 8, 7, 300, &wideDesc);  // would be read past its rows
    // The pointer starts out non-null, so the null check after the refusal proves that the call
    // cleared it. It is never dereferenced.
    LVIMG* out = reinterpret_cast<LVIMG*>(&desc);
    EXPECT_EQ(-4960, QDDistCorr(wider.get(), &wideDesc, &out, 0, width));
    EXPECT_EQ(nullptr, out);
    ImageDescription colourDesc;
    PagePtr colour = makePage(1000, 4, 32, 7, 300, &colourDesc);
    EXPECT_EQ(-4960, QDDistCorr(colour.get(), &colourDesc, &out, 0, width));
    EXPECT_EQ(-4960, QDDistCorr(page.get(), &desc, &out, 1, width));  // empty slot
}

}  // namespace
