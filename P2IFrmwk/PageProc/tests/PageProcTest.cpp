// Sharpening, gray adjustment, tone tables and error diffusion of page images.
#include "TestPages.h"

#include "lvpageproc/ErrorDiffusion.h"
#include "lvpageproc/Gamma.h"
#include "lvpageproc/GrayAdjust.h"
#include "lvpageproc/Unsharp.h"
#include "lvplat/Vectors.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

namespace {

using lv::pageproc::test::bitAt;
using lv::pageproc::test::makePage;
using lv::pageproc::test::PagePtr;
using lv::pageproc::test::row;

// ---- unsharp masking ----

// An 8-bit page with a vertical step from 100 (columns 0..9) to 200.
PagePtr stepPage(ImageDescription* desc, int height = 20)
{
    // The whole page starts at 100; the loop below then overwrites columns 10 to 19, so the step
    // lies between columns 9 and 10 in each row.
    PagePtr page = makePage(20, height, 8, 100, 300, desc);
    for (int y = 0; y < height; ++y) {
        std::memset(row(page.get(), y) + 10, 200, 10);
    }
    return page;
}

// The mask reaches two pixels to each side, so just columns 8 to 11 see both levels. On the dark
// side the mean 131 is 31 above 100, which gives 100 - 36 = 64; on the light side 168 is 32 below
// 200, which gives 200 + 37 = 237. Columns further out have a mean equal to their own value and
// stay.
TEST(Unsharp, NormalMaskPushesTheTwoColumnsEachSideOfAStepApart)
{
    // sparse 5 x 5 mean 131 / 168 next to the step; 150 % gives T[31] = 36, T[32] = 37
    const std::uint8_t expected[20] = {100, 100, 100, 100, 100, 100, 100, 100, 64,  64,
                                       237, 237, 200, 200, 200, 200, 200, 200, 200, 200};
    // Both passes share one expected row, so a null strength has to act exactly as an explicit 150
    // %.
    for (const bool nullParams : {true, false}) {
        SCOPED_TRACE(nullParams ? "default strength" : "150 %");
        ImageDescription desc;
        // Sharpening works in place, so each pass needs a fresh page; a second run over the same
        // one would sharpen the already widened step.
        PagePtr page = stepPage(&desc);
        const UnsharpParams params{0, 150};
        ASSERT_EQ(0, LvSvcDoUSM2(page.get(), &desc, 0, UsmSettingsBlock{},
                                 nullParams ? nullptr : &params));
        // Row 10 of 20 is far from the top and bottom borders, so the full mask applies there.
        EXPECT_EQ(0, std::memcmp(expected, row(page.get(), 10), 20));
        // the two border rows keep their values
        EXPECT_EQ(100, row(page.get(), 1)[8]);
    }
}

// On a uniform page the mean equals the pixel and the correction is zero. With two rows no pixel
// has a row both above and below it, so there is no inner row to correct either.
TEST(Unsharp, EveryMaskLeavesUniformAndTwoRowPagesAlone)
{
    for (const int depth : {8, 32}) {
        for (const int height : {2, 12}) {
            SCOPED_TRACE(testing::Message() << depth << "-bit, " << height << " rows");
            ImageDescription desc;
            PagePtr page = makePage(24, height, depth, 0x80, 300, &desc);
            // The copy covers page->size bytes, so the comparison at the end also notices a write
            // into any bytes after the pixels of a row.
            std::vector<std::uint8_t> before(page->data, page->data + page->size);
            ASSERT_EQ(0, LvSvcDoUSM2(page.get(), &desc, 0, UsmSettingsBlock{}, nullptr));
            // The kind has to match the depth: 3 for 8-bit pages, 0 for 32-bit ones. The wrong
            // pairing is refused with -50.
            ASSERT_EQ(0, MAC_DoUSM(page.get(), depth == 8 ? 3 : 0));
            // The world only borrows the page's pixels, so all three functions work on the same
            // buffer one after the other, and one comparison afterwards covers them.
            const UsmGWorld world{page->data, page->width, page->height, page->rowBytes};
            ASSERT_EQ(0, MAC_DoUSM_avi386(&world));
            EXPECT_EQ(before, std::vector<std::uint8_t>(page->data, page->data + page->size));
        }
    }
}

TEST(Unsharp, PlainAndBlockMasksCorrectOnceAndTwice)
{
    // a 32-bit page, uniform 100 with one pixel of 200: the plain mask adds v - s once, the
    // block form twice (s = (900 + 100) x 455 >> 12 = 111)
    ImageDescription desc;
    PagePtr plain = makePage(16, 8, 32, 100, 300, &desc);
    // With four bytes a pixel this is byte 2 of pixel 6 in row 4: a single channel gets the bright
    // spot, while the other bytes of that pixel stay at 100.
    row(plain.get(), 4)[4 * 6 + 2] = 200;
    PagePtr block = makePage(16, 8, 32, 100, 300, &desc);
    row(block.get(), 4)[4 * 6 + 2] = 200;
    ASSERT_EQ(0, MAC_DoUSM(plain.get(), 0));
    const UsmGWorld world{block->data, block->width, block->height, block->rowBytes};
    ASSERT_EQ(0, MAC_DoUSM_avi386(&world));
    // The centre cannot tell the two forms apart: one correction gives 289 and two give 378, and
    // both are limited to 255. The neighbour checked below does: 100 - 11 = 89 against 100 - 22 =
    // 78.
    EXPECT_EQ(255, row(plain.get(), 4)[4 * 6 + 2]);  // 200 + 89, limited
    EXPECT_EQ(255, row(block.get(), 4)[4 * 6 + 2]);
    // a neighbour: s = (800 + 200) x 455 >> 12 = 111, d = -11
    EXPECT_EQ(89, row(plain.get(), 4)[4 * 7 + 2]);
    EXPECT_EQ(78, row(block.get(), 4)[4 * 7 + 2]);
    // the row form computes what the block form computes
    std::vector<std::uint8_t> out(block->rowBytes);
    // A third page is needed because the first two have been sharpened in place and no longer hold
    // the input values.
    PagePtr again = makePage(16, 8, 32, 100, 300, &desc);
    row(again.get(), 4)[4 * 6 + 2] = 200;
    // The row form gets a pointer into the middle of the page together with the row stride, since
    // the 3 x 3 sum also needs the rows above and below. Its result goes to a separate buffer, so
    // the source row must not be expected to change.
    ASSERT_TRUE(GetUSMImg(row(again.get(), 4), UsmRowDesc{32, 16, again->rowBytes}, out.data()));
    EXPECT_EQ(78, out[4 * 7 + 2]);
}

// Refusals return -50 and cover a wrong kind, a null page, a null description and a null world. A
// world with nothing to sharpen is no error and returns 0.
TEST(Unsharp, RefusesAKindThatDoesNotMatchThePageAndNarrowWorldsAreLeftAlone)
{
    ImageDescription desc;
    PagePtr gray = makePage(40, 10, 8, 10, 300, &desc);
    PagePtr colour = makePage(40, 10, 32, 10, 300, &desc);
    EXPECT_EQ(-50, MAC_DoUSM(gray.get(), 0));  // would read 4 bytes a pixel past the rows
    EXPECT_EQ(-50, MAC_DoUSM(colour.get(), 3));
    EXPECT_EQ(-50, MAC_DoUSM(nullptr, 3));
    EXPECT_EQ(-50, LvSvcDoUSM2(gray.get(), nullptr, 0, UsmSettingsBlock{}, nullptr));
    const UsmGWorld odd{colour->data, 250, 2, 1000};
    EXPECT_EQ(0, MAC_DoUSM_avi386(&odd));
    EXPECT_EQ(-50, MAC_DoUSM_avi386(nullptr));
}

// ---- gray adjustment ----

TEST(GrayAdjust, DarkPagesAreStretchedAndFaintPagesGetTheToneCurve)
{
    // With mode 0 the function itself decides whether the page is faint, from its levels; `mild`
    // selects a weaker tone curve for that case.
    struct Case
    {
        const char* name;
        std::uint8_t content;  // level of a 100 x 100 block on a page of 250
        std::uint8_t mild;
        std::uint8_t expectedContent;
        std::uint8_t expectedPaper;
    };
    // The stretch is (v - 25) * 255 / 205. Level 20 lies below the black point and becomes 0; 180
    // gives 155 * 255 / 205 = 192; the mild result of 205 corresponds to 190 before the stretch.
    // The paper at 250 is above the white point in each case and becomes 255.
    const Case cases[] = {
        {"black text", 20, 0, 0, 255},
        {"pencil", 200, 0, 192, 255},  // 200 -> 180 by the curve -> 192 by the stretch
        {"pencil, mild", 200, 1, 205, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescription desc;
        PagePtr page = makePage(300, 300, 8, 250, 300, &desc);
        // The block covers a ninth of the page, a large enough share for its level to settle
        // whether the page counts as dark or faint.
        for (int y = 100; y < 200; ++y) {
            std::memset(row(page.get(), y) + 100, c.content, 100);
        }
        LVIMG* p = page.get();
        ASSERT_EQ(0, AdjustGrayImage(&p, &desc, 25, 230, 0, c.mild));
        EXPECT_EQ(c.expectedContent, row(p, 150)[150]);
        EXPECT_EQ(c.expectedPaper, row(p, 20)[20]);
    }
}

TEST(GrayAdjust, StretchMapsTheBlackAndWhitePointsAndRefusesColourPages)
{
    ImageDescription desc;
    PagePtr page = makePage(4, 1, 8, 0, 300, &desc);
    // One pixel for each case of the rule: the black point gives 0, 128 gives 103 * 255 / 205 =
    // 128 rounded down, the white point gives exactly 255, and a level above it is limited to 255.
    const std::uint8_t levels[4] = {25, 128, 230, 231};
    std::memcpy(page->data, levels, 4);
    LVIMG* p = page.get();
    ASSERT_EQ(0, AdjustGrayImage(&p, &desc, 25, 230, 1, 0));
    const std::uint8_t expected[4] = {0, 128, 255, 255};
    EXPECT_EQ(0, std::memcmp(expected, page->data, 4));
    // mode 5 changes nothing; a colour page is refused
    ASSERT_EQ(0, AdjustGrayImage(&p, &desc, 25, 230, 5, 0));
    EXPECT_EQ(0, std::memcmp(expected, page->data, 4));
    PagePtr colour = makePage(4, 4, 32, 7, 300, &desc);
    LVIMG* c = colour.get();
    EXPECT_EQ(-50, AdjustGrayImage(&c, &desc, 25, 230, 0, 0));
    // The refusal must come before any pixel is written.
    EXPECT_EQ(7, colour->data[5]);
    EXPECT_EQ(-50, AdjustGrayImage(&c, nullptr, 25, 230, 0, 0));
}

TEST(GrayAdjust, StretchOfEveryLevelFollowsTheIntegerRule)
{
    // every level, in rows long enough for the 16-, 32- and 64-level blocks and a rest; black
    // and white points at the ends, equal, crossed and the chain's own; in the narrow row
    // forms, the 256-bit ones and the processor's widest
    struct Case
    {
        int black;
        int white;
    };
    // Equal and crossed points are the delicate ones. With 200 and 50, a level below 200 becomes 0
    // and the others, being above 50, become 255, so the division is never reached. With 100 and
    // 100, only level 100 reaches it and gives 0.
    const Case levels[] = {{25, 230}, {0, 255}, {0, 0},  {255, 255}, {100, 100},
                           {200, 50}, {1, 254}, {7, 13}, {90, 246},  {128, 129}};
    using lv::plat::VectorWidth;
    std::vector<std::pair<Case, VectorWidth>> cases;
    for (const VectorWidth vectors :
         {VectorWidth::Narrow, VectorWidth::Wide, VectorWidth::Widest}) {
        for (const Case& c : levels) {
            cases.emplace_back(c, vectors);
        }
    }
    for (const auto& [c, vectors] : cases) {
        SCOPED_TRACE(testing::Message() << c.black << "-" << c.white << ", up to "
                                        << (128 << static_cast<int>(vectors)) << " bits");
        // Both switches are global and must be set before the call, as they choose the row code it
        // runs through.
        lv::pageproc::setNarrowGrayRowsForTesting(vectors == VectorWidth::Narrow);
        lv::plat::setVectorWidthForTesting(vectors);
        ImageDescription desc;
        // 261 columns are four blocks of 64 and a rest of 5, so the wide code and the code for the
        // row's end both run.
        PagePtr page = makePage(261, 2, 8, 0, 300, &desc);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 261; ++x) {
                // The levels run through 0 to 255 and wrap round; the shift of 37 in the second
                // row puts each level at another place within a block.
                row(page.get(), y)[x] = static_cast<std::uint8_t>((x + 37 * y) & 0xFF);
            }
        }
        LVIMG* p = page.get();
        ASSERT_EQ(0, AdjustGrayImage(&p, &desc, static_cast<std::uint8_t>(c.black),
                                     static_cast<std::uint8_t>(c.white), 1, 0));
        // The lower limit of 1 keeps the division defined when the points are equal. For 7 and 13
        // the range is 6, and level 10 gives 3 * 255 / 6 = 127.
        const int range = std::max(c.white - c.black, 1);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 261; ++x) {
                const int v = (x + 37 * y) & 0xFF;
                const int want = v < c.black ? 0 : v > c.white ? 255 : (v - c.black) * 255 / range;
                ASSERT_EQ(want, row(p, y)[x]) << x << "," << y;
            }
        }
    }
    // The settings outlast this test, so they are put back for the tests that run after it in the
    // same process.
    lv::pageproc::setNarrowGrayRowsForTesting(false);
    lv::plat::setVectorWidthForTesting(VectorWidth::Widest);
}

// ---- tone tables ----

class GammaFiles : public testing::Test
{
protected:
    std::filesystem::path write(const char* name, const std::vector<std::uint8_t>& bytes)
    {
        const std::filesystem::path path = m_home.root() / name;
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the path is handed to a reader.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Values repeat each 256 bytes, so a table of 768 bytes maps each level to itself in all three
    // channels.
    static std::vector<std::uint8_t> identity(std::size_t size)
    {
        std::vector<std::uint8_t> v(size);
        for (std::size_t i = 0; i < size; ++i) {
            v[i] = static_cast<std::uint8_t>(i % 256);
        }
        return v;
    }

    lv::test::TempHome m_home;
};

TEST_F(GammaFiles, ReaderTakesTheFirst768BytesAndConsumesTheUrl)
{
    struct Case
    {
        const char* name;
        std::size_t size;  // 0: no file
        std::int16_t code;
    };
    // One byte short is an error, while a longer file is accepted and the bytes beyond 768 are
    // ignored.
    const Case cases[] = {{"767.gmm", 767, -52}, {"1000.gmm", 1000, 0}, {"missing.gmm", 0, -43}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path url =
            c.size > 0 ? write(c.name, identity(c.size)) : m_home.root() / c.name;
        // A non-null start value shows that a failed read really sets the table to null; otherwise
        // the caller would release a pointer it never got.
        std::uint8_t* table = reinterpret_cast<std::uint8_t*>(&url);  // must be replaced
        EXPECT_EQ(c.code, ReadGammaLUT(&url, &table));
        // The path is emptied on failure as well as on success, so a caller that needs it later
        // has to keep a copy.
        EXPECT_TRUE(url.empty());
        if (c.code == 0) {
            ASSERT_NE(nullptr, table);
            EXPECT_EQ(0, std::memcmp(identity(768).data(), table, 768));
        } else {
            EXPECT_EQ(nullptr, table);
        }
        // After the failed reads this is called with null, which it has to accept.
        ReleaseGammaLUT(table);
    }
    std::uint8_t* table = nullptr;
    EXPECT_EQ(-50, ReadGammaLUT(nullptr, &table));
}

TEST_F(GammaFiles, DocumentRemapBlackensDarkLevelsAndWhitensLightOnes)
{
    // With an identity table as input, each entry read back is the remapping of its own index.
    std::filesystem::path url = write("doc.gmm", identity(768));
    std::uint8_t* table = nullptr;
    ASSERT_EQ(0, ReadGammaLUTForDoc(&url, &table));
    // The three channels start at 0, 256 and 512 and are remapped alike. The checks pin both ends
    // of the curve: 31 is the last level that turns black and 237 the first that turns white.
    for (const int base : {0, 256, 512}) {
        EXPECT_EQ(0, table[base + 31]);
        EXPECT_LT(0, table[base + 32]);
        EXPECT_EQ(133, table[base + 128]);
        EXPECT_GT(255, table[base + 236]);
        EXPECT_EQ(255, table[base + 237]);
    }
    ReleaseGammaLUT(table);
    EXPECT_EQ(0, GammaDocRemap(0));
    EXPECT_EQ(255, GammaDocRemap(255));
}

// Byte 0 of a pixel is skipped, and bytes 1, 2 and 3 use the first, second and third 256 entries
// of the table: 10 becomes 255 - 10 = 245, 100 becomes 50, and 200 becomes the constant 9.
TEST(Gamma, ConvertsEachChannelOfPagesOfAnyWidthAndKeepsTheFirstByte)
{
    std::uint8_t table[768];
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<std::uint8_t>(255 - i);  // red inverted
        table[256 + i] = static_cast<std::uint8_t>(i / 2);
        table[512 + i] = 9;
    }
    for (const int width : {5, 40000}) {  // wider than a signed 16-bit size
        SCOPED_TRACE(width);
        ImageDescription desc;
        PagePtr page = makePage(width, 3, 32, 0, 300, &desc);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = row(page.get(), y) + 4 * x;
                p[0] = 77;
                p[1] = 10;
                p[2] = 100;
                p[3] = 200;
            }
        }
        ASSERT_EQ(0, GammaConvert(page.get(), table));
        // The last pixel of the last row is the one missed if a width or row size overflows:
        // 40,000 pixels take 160,000 bytes a row.
        const std::uint8_t* last = row(page.get(), 2) + 4 * (width - 1);
        EXPECT_EQ(77, last[0]);
        EXPECT_EQ(245, last[1]);
        EXPECT_EQ(50, last[2]);
        EXPECT_EQ(9, last[3]);
    }
    ImageDescription desc;
    PagePtr gray = makePage(8, 8, 8, 0, 300, &desc);
    EXPECT_EQ(-50, GammaConvert(gray.get(), table));
    EXPECT_EQ(-50, GammaConvert(nullptr, table));
}

// ---- error diffusion ----

using Diffusion = std::int16_t (*)(const LVIMG*, ImageDescription*, LVIMG**, std::int32_t,
                                   std::int32_t*);

// A set bit is black. Counting goes pixel by pixel over the width, so padding bits at the end of a
// row are not included.
int countBlack(const LVIMG* page)
{
    int n = 0;
    for (int y = 0; y < page->height; ++y) {
        for (int x = 0; x < page->width; ++x) {
            n += bitAt(page, x, y) ? 1 : 0;
        }
    }
    return n;
}

TEST(ErrorDiffusion, UniformBlackAndWhiteKeepTheWhiteBorderOfTheEdgeDistance)
{
    struct Case
    {
        const char* name;
        Diffusion run;
        int dpi;
        std::uint8_t level;
        int scale;
        int border;  // white border in output pixels
    };
    // `border` is in output pixels, whatever the scale. The 64 of the white page is a marker for a
    // page without any black, not a real border.
    const Case cases[] = {
        {"white", ErrorDifusion, 300, 255, 1, 64},
        {"black, 300 dpi", ErrorDifusion, 300, 0, 1, 2},
        {"black, 400 dpi", ErrorDifusion, 400, 0, 1, 4},
        {"double, black, 300 dpi", ErrorDifusion3, 300, 0, 2, 2},
        {"double, black, 400 dpi", ErrorDifusion3, 400, 0, 2, 4},
        {"blocks, black, 300 dpi", ErrorDifusion2, 300, 0, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescription desc;
        // The description is rewritten by the run to match the output, which is why its depth,
        // size and resolution are checked afterwards.
        PagePtr in = makePage(64, 48, 8, c.level, c.dpi, &desc);
        LVIMG* out = nullptr;
        ASSERT_EQ(0, c.run(in.get(), &desc, &out, 0, nullptr));
        // The output is a new page that the caller owns.
        PagePtr result(out);
        ASSERT_EQ(64 * c.scale, out->width);
        ASSERT_EQ(48 * c.scale, out->height);
        EXPECT_EQ(1, desc.depth);
        EXPECT_EQ(out->size, desc.dataSize);
        EXPECT_EQ(c.dpi * c.scale, desc.hRes);
        EXPECT_EQ(64 * c.scale, desc.width);
        // The branch is needed for the white page: (64 - 128) * (48 - 128) would multiply two
        // negative numbers to 5,120 instead of 0. For black at 300 dpi and the same size the count
        // is 60 * 44 = 2,640.
        const int inner =
            c.border < 64 ? (out->width - 2 * c.border) * (out->height - 2 * c.border) : 0;
        EXPECT_EQ(inner, countBlack(out));
        if (inner > 0) {
            // The count alone would not show where the black lies, so the first black pixel of the
            // frame and the white one to its left are checked too.
            EXPECT_TRUE(bitAt(out, c.border, c.border));
            EXPECT_FALSE(bitAt(out, c.border - 1, c.border));
        }
    }
}

TEST(ErrorDiffusion, MidGrayBecomesWholeCellsOnlyAndLevelSixActsAsZero)
{
    for (const bool doubled : {false, true}) {
        SCOPED_TRACE(doubled ? "double size" : "same size");
        ImageDescription desc;
        PagePtr in = makePage(96, 96, 8, 150, 300, &desc);
        // The copy must be taken before the first run, which turns `desc` into the description of
        // a one-bit page; the second run needs the one for the 8-bit input.
        ImageDescription desc6 = desc;
        const Diffusion run = doubled ? ErrorDifusion3 : ErrorDifusion;
        LVIMG* out = nullptr;
        LVIMG* out6 = nullptr;
        ASSERT_EQ(0, run(in.get(), &desc, &out, 0, nullptr));
        ASSERT_EQ(0, run(in.get(), &desc6, &out6, 6, nullptr));
        PagePtr a(out);
        PagePtr b(out6);
        EXPECT_EQ(0, std::memcmp(out->data, out6->data, out->size));
        const int black = countBlack(out);
        // a mid-tone dithers: some cells black, many white
        EXPECT_GT(black, out->width * out->height / 10);
        EXPECT_LT(black, out->width * out->height * 9 / 10);
        // Cells are 2 x 2 output pixels aligned to even coordinates, so stepping by two visits
        // each cell once; a count of 1 to 3 would mean a cell drawn in part.
        for (int y = 0; y < out->height; y += 2) {
            for (int x = 0; x < out->width; x += 2) {
                const int n = bitAt(out, x, y) + bitAt(out, x + 1, y) + bitAt(out, x, y + 1) +
                              bitAt(out, x + 1, y + 1);
                ASSERT_TRUE(n == 0 || n == 4) << "cell at " << x << "," << y;
            }
        }
    }
}

TEST(ErrorDiffusion, EdgesAreDrawnFromTheGrayValuesWithoutDithering)
{
    // a dark bar (100) on white: the bar's pixels next to white are below b with a lighter
    // neighbour, so they are drawn; the white stays white
    ImageDescription desc;
    PagePtr in = makePage(32, 32, 8, 250, 300, &desc);
    // The bar fills columns 8 to 23 of rows 10 to 19; the first two checks below look at its
    // opposite corners.
    for (int y = 10; y < 20; ++y) {
        std::memset(row(in.get(), y) + 8, 100, 16);
    }
    LVIMG* out = nullptr;
    ASSERT_EQ(0, ErrorDifusion(in.get(), &desc, &out, 0, nullptr));
    PagePtr result(out);
    EXPECT_TRUE(bitAt(out, 8, 10));
    EXPECT_TRUE(bitAt(out, 23, 19));
    // The nearest white column must stay clear, and so must the rows two above and two below the
    // bar: no error of the dark pixels may spill over the edge as dots.
    EXPECT_FALSE(bitAt(out, 7, 10));
    EXPECT_FALSE(bitAt(out, 15, 21));
    EXPECT_FALSE(bitAt(out, 15, 8));
}

TEST(ErrorDiffusion, RefusesBadInputsAndPagesBeyondAPageRectangle)
{
    ImageDescription desc;
    PagePtr colour = makePage(16, 16, 32, 0, 300, &desc);
    LVIMG* out = reinterpret_cast<LVIMG*>(&desc);  // must be cleared
    EXPECT_EQ(-50, ErrorDifusion(colour.get(), &desc, &out, 0, nullptr));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(-50, ErrorDifusion(nullptr, &desc, &out, 0, nullptr));
    EXPECT_EQ(-50, ErrorDifusion(colour.get(), nullptr, &out, 0, nullptr));
    // 40,000 pixels wide: the same size fits a page rectangle, the double size does not
    PagePtr wide = makePage(40000, 8, 8, 0, 300, &desc);
    ASSERT_EQ(0, ErrorDifusion(wide.get(), &desc, &out, 0, nullptr));
    // Ownership is taken at once, because the refused call below sets `out` to null and the page
    // would otherwise be lost.
    PagePtr result(out);
    EXPECT_EQ(40000, out->width);
    // A black pixel close to the right end shows that the row is processed over its full width,
    // beyond what a signed 16-bit column can hold.
    EXPECT_TRUE(bitAt(out, 39990, 3));
    EXPECT_EQ(-50, ErrorDifusion3(wide.get(), &desc, &out, 0, nullptr));
    EXPECT_EQ(nullptr, out);
}

}  // namespace
