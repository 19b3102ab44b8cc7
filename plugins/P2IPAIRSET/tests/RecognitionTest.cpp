/*
 * Checks that a carrier sheet is recognised by its marks together with a line at one side, and
 * that a page lacking either is turned down. Synthetic pages go straight to QDIsCarrierSheet or
 * are first turned into a _P2IIMG record for the p2iunite_ recognisers. Two outside states steer
 * the answers: the page-size record handed to GetLocalPaperSizeParam, which outlives a test, and
 * the preferences file, which a test may rewrite between two calls. The run-width rules are
 * checked apart from whole pages, on hand-built 1-bit bands.
 */
#include "CarrierSheetPage.h"

#include "lvp2i/A3Attach.h"
#include "lvp2i/CarrierSheetRecognition.h"
#include "lvp2i/P2iErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace lv::p2i;
using lv::p2itest::CarrierSheetSpec;
using lv::p2itest::makeCarrierSheet;
using lv::p2itest::PagePtr;

class RecognitionTest : public ::testing::Test
{
protected:
    // Despite its name, GetLocalPaperSizeParam takes the record in, and later recognitions use it.
    // A default record is put back here, or the process mode of one test would show in the answers
    // of the next.
    void TearDown() override { GetLocalPaperSizeParam(A3_PAGESIZE_PROPERTY{}); }

    static void setDomain(lv::plist::Dict values)
    {
        std::filesystem::create_directories(lv::paths::preferencesDir());
        ASSERT_EQ(0, lv::plist::writeFile(
                         lv::paths::preferencesDir() / "jp.co.orv.Lumivane.P2IPAIRSET.plist",
                         lv::plist::Value(std::move(values))));
    }

    lv::test::TempHome m_home;
};

TEST_F(RecognitionTest, SlotFiveFindsTheSheetAndTheSideOfItsLine)
{
    A3_PAGESIZE_PROPERTY stored;
    stored.processMode = 2;  // a page of each face
    GetLocalPaperSizeParam(stored);
    // Side 1 is the left line and 2 the right. With both lines present the higher top wins (25
    // against 30 gives left) and equal tops give the right. Among short lines the longer wins (118
    // rows against 94), but equal lengths give the left, so the two ties fall to opposite sides.
    const struct
    {
        const char* name;
        CarrierSheetSpec sheet;
        int answer;
        int side;  // 0: left untouched
    } cases[] = {
        {"left_300_gray", {}, 1, 1},
        {"right_200_colour", {.dpi = 200, .depth = 32, .lineLeft = false, .lineRight = true}, 1, 2},
        {"left_150_gray_skewed", {.dpi = 150, .skew = 1.5}, 1, 1},
        {"right_300_colour_skewed",
         {.depth = 32, .lineLeft = false, .lineRight = true, .skew = -1.0},
         1,
         2},
        {"both_sides_same_top", {.lineRight = true, .leftTop = 30, .rightTop = 30}, 1, 2},
        {"both_sides_left_higher", {.lineRight = true, .leftTop = 25, .rightTop = 30}, 1, 1},
        {"both_short_right_longer", {.lineRight = true, .leftRows = 94, .rightRows = 118}, 1, 2},
        {"both_short_equal", {.lineRight = true, .leftRows = 100, .rightRows = 100}, 1, 1},
        {"marks_without_line", {.lineLeft = false}, 0, 0},
        {"line_without_marks", {.marks = false}, 0, 0},
        {"plain_page", {.marks = false, .lineLeft = false}, 0, 0},
        {"marks_too_narrow", {.markWidthMm = 2.5}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescription desc;
        PagePtr page = makeCarrierSheet(c.sheet, &desc);
        int mode = -7;
        int side = 0;
        EXPECT_EQ(c.answer, QDIsCarrierSheet(page.get(), &desc, &mode, false, &side));
        EXPECT_EQ(c.side, side);
        if (c.answer == 1) {
            EXPECT_EQ(1, mode) << "the stored process mode less one";
        }
    }
}

TEST_F(RecognitionTest, SlotFiveAnswersZeroForMissingArguments)
{
    ImageDescription desc;
    PagePtr page = makeCarrierSheet(CarrierSheetSpec{}, &desc);
    int mode = 0;
    int side = 0;
    // The page would be recognised with full arguments, so each 0 comes from the one argument left
    // out.
    EXPECT_EQ(0, QDIsCarrierSheet(page.get(), nullptr, &mode, false, &side));
    EXPECT_EQ(0, QDIsCarrierSheet(page.get(), &desc, nullptr, false, &side));
    EXPECT_EQ(0, QDIsCarrierSheet(nullptr, &desc, &mode, false, &side));
    EXPECT_EQ(0, side);
}

TEST_F(RecognitionTest, ProcessModeMinusOneTurnsEveryRecogniserOff)
{
    ImageDescription desc;
    PagePtr page = makeCarrierSheet(CarrierSheetSpec{}, &desc);
    _P2IIMG record;
    ASSERT_EQ(0, LVIMG2P2IIMG(page.get(), &desc, &record));
    const OFFSET_OPT frame{0, 0, 150, 2050};
    int mode = 0;
    int code = 0;
    int side = 0;
    // The record has to pass first; that ties the zeros further down to the setting and not to the
    // page.
    ASSERT_EQ(1, p2iunite_isCarrierSheet(&record, &mode, &code));
    ASSERT_EQ(1, p2iunite_isCarrierSheet2(&record, &mode, &code, &frame, 18));
    setDomain({{"Process Mode", -1}});
    EXPECT_EQ(0, p2iunite_isCarrierSheet(&record, &mode, &code));
    EXPECT_EQ(0, p2iunite_isCarrierSheet2(&record, &mode, &code, &frame, 18));
    EXPECT_EQ(0, p2iunite_isCarrierSheetNewEx(&record, &mode, &code, &side));
    EXPECT_EQ(0, QDIsCarrierSheet(page.get(), &desc, &mode, false, &side));
    EXPECT_EQ(0, QDIsCarrierSheet(page.get(), &desc, &mode, true, &side));
}

TEST_F(RecognitionTest, MarkTestsReportTheirModeAndPageSizeCode)
{
    A3_PAGESIZE_PROPERTY stored;
    stored.processMode = 3;
    GetLocalPaperSizeParam(stored);
    ImageDescription desc;
    PagePtr page = makeCarrierSheet(CarrierSheetSpec{.depth = 32}, &desc);
    _P2IIMG record;
    ASSERT_EQ(0, LVIMG2P2IIMG(page.get(), &desc, &record));
    int mode = 0;
    int code = 0;
    ASSERT_EQ(1, p2iunite_isCarrierSheet(&record, &mode, &code));
    EXPECT_EQ(2, mode);
    EXPECT_EQ(1, code) << "no Page Size Code stored";
    // The code follows the domain file while the mode follows the stored record (3 less one is 2).
    // The new file counts at the very next call.
    setDomain({{"Page Size Code", 7}});
    ASSERT_EQ(1, p2iunite_isCarrierSheet(&record, &mode, &code));
    EXPECT_EQ(7, code);
    // the framed test answers 1 and 1 whatever is stored
    const OFFSET_OPT frame{0, 0, 150, 2050};
    ASSERT_EQ(1, p2iunite_isCarrierSheet2(&record, &mode, &code, &frame, 18));
    // mode held 2 and code 7 from the call before, so both ones were written by this call.
    EXPECT_EQ(1, mode);
    EXPECT_EQ(1, code);
}

TEST_F(RecognitionTest, LineSearchRefusesPagesOfOtherDepths)
{
    ImageDescription desc;
    PagePtr page = makeCarrierSheet(CarrierSheetSpec{}, &desc);
    _P2IIMG record;
    ASSERT_EQ(0, LVIMG2P2IIMG(page.get(), &desc, &record));
    int mode = 0;
    int code = 0;
    int side = 0;
    for (const int depth : {24, 1}) {
        record.depth = depth;
        EXPECT_EQ(kP2iBadImage, p2iunite_isCarrierSheetNewEx(&record, &mode, &code, &side));
    }
    EXPECT_EQ(kP2iBadImage, p2iunite_isCarrierSheetNewEx(nullptr, &mode, &code, &side));
    EXPECT_EQ(0, side);
}

// A 1-bit band at 300 dpi whose first `rows` rows hold runs of the given widths, starting
// with a white run at the left edge.
struct Band
{
    // Owns the pixels that image.data points at. Moving a Band keeps the vector's buffer and so
    // the pointer, but a copied Band would still point into the pixels of its source.
    std::vector<std::uint8_t> bits;
    _P2IIMG image;
};

Band band(int rows, const std::vector<int>& runs)
{
    Band b;
    const int width = 800;
    const int rowBytes = 100;
    b.bits.assign(static_cast<std::size_t>(rowBytes) * 60, 0);
    for (int y = 0; y < rows; ++y) {
        int x = 0;
        bool dark = false;
        // The widths are taken round and round, so the list needs at least one positive entry: an
        // empty one would divide by zero and one of zeros would never reach the right edge. {47}
        // fills 800 columns with seventeen runs and leaves a single column over.
        for (std::size_t i = 0; x < width; ++i) {
            const int run = runs[i % runs.size()];
            for (int k = 0; k < run && x < width; ++k, ++x) {
                if (dark) {
                    b.bits[static_cast<std::size_t>(y) * rowBytes + x / 8] |=
                        static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            }
            dark = !dark;
        }
    }
    b.image.data = b.bits.data();
    b.image.depth = 1;
    b.image.width = width;
    b.image.height = 60;
    b.image.rowBytes = rowBytes;
    b.image.size = static_cast<std::uint32_t>(b.bits.size());
    b.image.xRes = b.image.yRes = 300;
    return b;
}

TEST_F(RecognitionTest, MarkRowsNeedStrictRunWidthsAndMoreThanAMillimetreOfRows)
{
    // At 300 dpi a millimetre is 11.8 rows, so twelve sampled rows pass and eleven do not. Runs of
    // 35 and 59 dots (just under 3 and 5 mm) fail in a band, although the single-run checks at the
    // end accept both. In the broken sequence the 20 is a black run each time round, which leaves
    // at most three good runs in a row.
    const struct
    {
        const char* name;
        int rows;
        std::vector<int> runs;
        int firstStep;
        int strip;
    } cases[] = {
        {"twelve_sampled_rows", 34, {47}, 1, 1},
        {"eleven_sampled_rows", 31, {47}, 0, 0},
        {"runs_at_the_lower_bound", 34, {35}, 0, 0},
        {"runs_just_inside", 34, {36}, 1, 1},
        {"runs_at_the_upper_bound", 34, {59}, 0, 0},
        {"runs_just_inside_above", 34, {58}, 1, 1},
        // one short black mark among them: the strips need six good runs in a row
        {"broken_sequence", 34, {47, 47, 47, 20}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Band b = band(c.rows, c.runs);
        EXPECT_EQ(c.firstStep, isCarrierSheetFirstStep(&b.image));
        EXPECT_EQ(c.strip, checkBWRect(&b.image));
    }
    // the single-run checks keep both bounds
    for (const auto& [run, ok] : {std::pair{34, 0}, {35, 1}, {59, 1}, {60, 0}}) {
        EXPECT_EQ(ok, isAdmitWidthBlack(run, 300)) << run;
        EXPECT_EQ(ok, isAdmitWidthWhite(run, 300)) << run;
    }
}

}  // namespace
