// The rules of the carrier-sheet uniting on small inputs: the paper-size table and the choice
// of the fittest size, content fit at the margins, header erasing, the header line's skew and
// the decision between a united page and one-sided pages.
#include "CarrierSheetPage.h"

#include "lvimg/abmp.h"
#include "lvp2i/A3Attach.h"
#include "lvp2i/CarrierSheetProcessing.h"
#include "lvp2i/FormalPaper.h"
#include "lvp2i/HeaderErase.h"
#include "lvp2i/MarkMeasure.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::p2i;
using lv::plist::Dict;
using lv::plist::Value;

// Stores a record whose first custom size is 50 by 60 mm. That size turns up as row 20 of the
// paper-size table, while the custom slots left at zero give rows such as 24 with 0 by 0.
void setPageSizeRecordWithCustomSize(std::uint32_t processMode, std::uint32_t sizeCode)
{
    A3_PAGESIZE_PROPERTY record{};
    record.processMode = processMode;
    record.pageSizeCode = sizeCode;
    record.customSizes[0] = {50, 60};
    GetLocalPaperSizeParam(record);
}

class UniteRulesTest : public ::testing::Test
{
protected:
    // The stored record has to be in place before a table is built, because createFormalPaperInf
    // receives no custom sizes from its caller.
    void SetUp() override
    {
        fs::create_directories(lv::paths::preferencesDir());
        setPageSizeRecordWithCustomSize(1, kSizeCodeAuto);
    }
    // The stored record outlives the fixture, so the custom size and the mode must not reach the
    // next test.
    void TearDown() override { GetLocalPaperSizeParam(A3_PAGESIZE_PROPERTY{}); }
    static void setDomain(Dict values)
    {
        ASSERT_EQ(0, lv::plist::writeFile(
                         lv::paths::preferencesDir() / "jp.co.orv.Lumivane.P2IPAIRSET.plist",
                         Value(std::move(values))));
    }
    lv::test::TempHome m_home;
};

// A control record whose content fits exactly the given sizes.
struct Record
{
    p2iunite_ImageControlInf r{};
    // fits lists row numbers of the paper-size table. In the cases below kind 1 is a one-sided
    // page, 2 a joined one, and 3 stands for a back that is not there. A failed init is reported
    // with EXPECT because the ASSERT macros contain a return and do not compile in a constructor.
    Record(int kind, std::initializer_list<int> fits, int hasContent = 1)
    {
        EXPECT_EQ(0, init_p2iunite_ImageControlInf(&r, kind));
        for (const int i : fits) {
            r.contentPutinPaper[i] = 1;
        }
        r.hasContent = hasContent;
    }
    // Pairs the init of the constructor with its free, also when an ASSERT leaves the test early.
    ~Record() { free_p2iunite_ImageControlInf(&r); }
};

TEST_F(UniteRulesTest, SizeTableHoldsTheFormalSizesAndTheUsersCustomOnes)
{
    // The table functions get a bare pointer without a length, so the vector must hold
    // kFormalPaperCount rows.
    std::vector<p2iunite_FormalPaperInf> t(kFormalPaperCount);
    createFormalPaperInf(t.data(), kSizeCodeAuto);
    struct Row
    {
        int code;
        double width;
        double height;
        int state;
    };
    for (const Row& row :
         {Row{0, 105, 148, 2}, Row{3, 297, 420, 3}, Row{8, 279.4, 432, 3}, Row{9, 216, 355.6, 0},
          Row{11, 100, 148, 2}, Row{19, 178, 127, 2}, Row{20, 50, 60, 2}, Row{24, 0, 0, 2}}) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(row.code, t[row.code].sizeCode);
        EXPECT_DOUBLE_EQ(row.width, t[row.code].width);
        EXPECT_DOUBLE_EQ(row.height, t[row.code].height);
        EXPECT_EQ(row.state, t[row.code].state);
    }
    // With a fixed code the chosen row alone gets state 1 and the others 0, whatever the automatic
    // table left in the same vector.
    createFormalPaperInf(t.data(), 5);
    for (int i = 0; i < kFormalPaperCount; ++i) {
        EXPECT_EQ(i == 5 ? 1 : 0, t[i].state) << i;
    }
    // Works on the finished table in place. The 420 mm side is halved to 210 and becomes the
    // width, and 297 becomes the height, so the row now describes one half of the sheet.
    reCalcFormalPaperInf(t.data());
    EXPECT_DOUBLE_EQ(210, t[3].width) << "half of the 297 x 420 sheet";
    EXPECT_DOUBLE_EQ(297, t[3].height);
}

TEST_F(UniteRulesTest, SpecialCustomModeResizesRow8OnlyForAFixedSize)
{
    struct Case
    {
        const char* name;
        int sizeCode;
        int width;
        int height;
        double rowWidth;
        double rowHeight;
    };
    // 4000 and 2000 come out as 200 by 400, which fits tenths of a millimetre with the two values
    // changing places. A width that is too large discards the height as well, although 2000 was
    // accepted in the row before.
    const Case cases[] = {
        {"automatic_leaves_it", 99, 4000, 2000, 279.4, 432.0},
        {"fixed_size_takes_the_values", 8, 4000, 2000, 200.0, 400.0},
        {"too_wide_takes_the_defaults", 8, 4321, 2000, 279.4, 432.0},
    };
    // The table is shared by the cases, so the last one also proves that the defaults are written
    // back over the 200 by 400 of the case before.
    std::vector<p2iunite_FormalPaperInf> t(kFormalPaperCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDomain({{"SPECIAL_CUSTOM_MODE", 1},
                   {"SPECIAL_CUSTOM_WIDTH", c.width},
                   {"SPECIAL_CUSTOM_HEIGHT", c.height}});
        createFormalPaperInf(t.data(), c.sizeCode);
        EXPECT_DOUBLE_EQ(c.rowWidth, t[8].width);
        EXPECT_DOUBLE_EQ(c.rowHeight, t[8].height);
    }
}

TEST_F(UniteRulesTest, FittestSizeIsTheSmallestCandidateWithTheLanguageAndModeRules)
{
    struct Case
    {
        const char* name;
        std::uint32_t storedMode;
        int sizeCode;
        int frontKind;
        // An initializer_list does not own its numbers. They live as long as the cases array, so a
        // Case copied out of it must not be used after the array is gone.
        std::initializer_list<int> frontFits;
        int frontContent;
        int backKind;
        std::initializer_list<int> backFits;
        int backContent;
        unsigned short language;
        int rc;
        int size;
    };
    // With several candidates the smallest area wins, and equal areas go to the lower row. A row
    // must fit both faces, so {5, 7} and {7} leave 7, but a face without content has no say. Row 0
    // (105 by 148) is answered as row 11 (100 by 148) in modes 2 and 3 and stays 0 in mode 1. When
    // nothing fits, a joined page still gets row 3, or row 8 for language 1033, while a one-sided
    // page gets -99. Faces of mixed kinds end in 1001.
    const Case cases[] = {
        {"one_side_smallest_area", 1, 99, 1, {2, 5, 7}, 1, 3, {}, 0, 0, 0, 5},
        {"equal_areas_lower_row", 1, 99, 1, {12, 13, 2}, 1, 3, {}, 0, 0, 0, 12},
        {"both_faces_must_fit", 1, 99, 1, {5, 7}, 1, 1, {7}, 1, 0, 0, 7},
        {"custom_rows_never_automatic", 1, 99, 1, {20}, 1, 3, {}, 0, 0, 0, -99},
        {"a6_as_postcard_in_simplex_mode", 2, 99, 1, {0, 2}, 1, 3, {}, 0, 0, 0, 11},
        {"a6_as_postcard_in_automatic_mode", 3, 99, 1, {0}, 1, 3, {}, 0, 0, 0, 11},
        {"a6_kept_when_uniting", 1, 99, 1, {0}, 1, 3, {}, 0, 0, 0, 0},
        {"fixed_code_as_given", 1, 17, 1, {}, 1, 3, {}, 0, 0, 0, 17},
        {"joined_a3_for_other_languages", 1, 99, 2, {3, 8}, 1, 2, {3, 8}, 1, 0, 0, 3},
        {"joined_ledger_for_us_english", 1, 99, 2, {3, 8}, 1, 2, {3, 8}, 1, 1033, 0, 8},
        {"joined_smaller_size", 1, 99, 2, {3, 6}, 1, 2, {6, 3}, 1, 0, 0, 6},
        {"joined_nothing_fits_a3", 1, 99, 2, {}, 1, 2, {}, 1, 0, 0, 3},
        {"joined_nothing_fits_ledger", 1, 99, 2, {}, 1, 2, {}, 1, 1033, 0, 8},
        {"joined_blank_back_fits_front", 1, 99, 2, {6}, 1, 2, {}, 0, 0, 0, 6},
        {"joined_blank_front_fits_back", 1, 99, 2, {}, 0, 2, {6}, 1, 0, 0, 6},
        {"joined_front_with_one_sided_back", 1, 99, 2, {3}, 1, 1, {3}, 1, 0, 1001, -99},
        {"one_sided_front_with_joined_back", 1, 99, 1, {3}, 1, 2, {3}, 1, 0, 1001, -99},
        {"invalid_front", 1, 99, 0, {3}, 1, 3, {}, 0, 0, 1001, -99},
    };
    std::vector<p2iunite_FormalPaperInf> t(kFormalPaperCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPageSizeRecordWithCustomSize(c.storedMode, static_cast<std::uint32_t>(c.sizeCode));
        createFormalPaperInf(t.data(), c.sizeCode);
        // Joined faces are measured against half sheets, so the table has to be halved after it is
        // built and before the fit is calculated.
        if (c.frontKind == 2) {
            reCalcFormalPaperInf(t.data());
        }
        Record front(c.frontKind, c.frontFits, c.frontContent);
        Record back(c.backKind, c.backFits, c.backContent);
        // Starts at the value for no fit, so a call that refuses its input and writes nothing also
        // reads as -99.
        int size = kNoFittingSize;
        EXPECT_EQ(c.rc,
                  calcFittestPaperSize(&size, front.r, back.r, t.data(), c.sizeCode, c.language));
        EXPECT_EQ(c.size, size);
    }
}

TEST_F(UniteRulesTest, ContentMayRunThreeMillimetresPastTheFreeSideAndNoFurther)
{
    std::vector<p2iunite_FormalPaperInf> t(kFormalPaperCount);
    createFormalPaperInf(t.data(), kSizeCodeAuto);
    reCalcFormalPaperInf(t.data());
    CABitmap content;
    ASSERT_EQ(0, content.alloc(2000, 3000, 1, 0));
    content.m_xres = content.m_yres = 200;
    p2iunite_Image face{&content, 1, 0};
    for (const int beyond : {0, 1}) {
        SCOPED_TRACE(beyond);
        // A fresh record for each pass, since both the corner coordinates and the fit flags are
        // written into it.
        Record r(2, {});
        r.r.basePointPos = 1;
        ASSERT_EQ(0, calc4CoorsFormalPaper(&r.r, t.data(), face));
        // The line is at the left here, so the right side is the free one. 3 mm are about 23.6
        // dots at 200 dpi; the second pass goes a single dot further and loses the fit, though the
        // page still counts as having content. The corners must be calculated first, because this
        // limit is read from them.
        const int right = r.r.cornerCoors[3].upperRight.x + mmDots(3, 200) + beyond;
        KRECT rects[2] = {};
        // The label rectangles count from 1: entry 0 stays empty and a count of 1 means rects[1].
        rects[1] = {10, 20, static_cast<std::uint16_t>(right), 400, 1, {}};
        LBL_DATA labels;
        labels.rects = rects;
        labels.count = 1;
        ASSERT_EQ(0, calcPaperSizeContentsPutin(&r.r, labels, 200, 200));
        EXPECT_EQ(beyond == 0 ? 1 : 0, r.r.contentPutinPaper[3]);
        EXPECT_EQ(1, r.r.hasContent);
    }
    Record fold(2, {});
    // 3 names neither the left nor the right side, and without a side the corners cannot be laid
    // out.
    fold.r.basePointPos = 3;
    EXPECT_EQ(1001, calc4CoorsFormalPaper(&fold.r, t.data(), face));
}

// A 1-bit face: marks 5 to 15 mm down, the header line 18 to 21.6 mm down across, and below it
// one 10 mm high object touching the line in the middle and one at the fold-side edge.
struct HeaderFace
{
    CABitmap bmp;
    // Points at the bitmap of this very object, so a copied HeaderFace would still work on the
    // bitmap of its source.
    p2iunite_Image face{&bmp, 1, 0};
    static constexpr int kDpi = 200;
    static int d(double mm) { return mmDots(mm, kDpi); }
    HeaderFace(bool line)
    {
        EXPECT_EQ(0, bmp.alloc(d(220), d(80), 1, 0));
        bmp.m_xres = bmp.m_yres = kDpi;
        // Gives nineteen marks, 4 mm wide and 8 mm apart, the last starting at 180 mm. FillRect
        // includes its right and bottom edges, hence the - 1 on the far sides.
        for (double x = 36; x + 4 <= 184; x += 8) {
            bmp.FillRect({d(x), d(5), d(x + 4) - 1, d(15) - 1}, 1);
        }
        if (line) {
            bmp.FillRect({d(4), d(18), d(216) - 1, d(21.6) - 1}, 1);
        }
        bmp.FillRect({d(100), d(21.6), d(110) - 1, d(31.6) - 1}, 1);  // middle object
        bmp.FillRect({d(5), d(21.6), d(9) - 1, d(31.6) - 1}, 1);      // next to the fold
    }
    // The leftmost pixel is the top bit of its byte: x = 10 tests 0x20 in byte 1.
    bool black(int x, int y) const { return (bmp.row(y)[x >> 3] & (0x80 >> (x & 7))) != 0; }
};

TEST_F(UniteRulesTest, EraseHLineWhitensTheHeaderAndAtMostFourMillimetresBelowIt)
{
    // The line's top is at 18 mm, so the trimming ends at 22 mm. The middle object reaches from
    // 21.6 to 31.6 mm and loses just its top, while the one at 5 to 9 mm lies next to the fold and
    // goes completely.
    HeaderFace f(true);
    p2iunite_ImageControlInf r{};
    r.kindOfProc = 2;
    r.basePointPos = 1;
    r.basePoint.y = HeaderFace::d(22);
    ASSERT_EQ(0, eraseHLine(&f.face, r));
    const auto d = HeaderFace::d;
    EXPECT_FALSE(f.black(d(38), d(10))) << "marks";
    EXPECT_FALSE(f.black(d(60), d(19))) << "header line";
    EXPECT_FALSE(f.black(d(105), d(22))) << "the middle object's top";
    EXPECT_TRUE(f.black(d(105), d(23))) << "more than 4 mm below the line's top stays";
    EXPECT_FALSE(f.black(d(7), d(30))) << "next to the fold the whole run goes";

    r.kindOfProc = 1;  // one-sided: both edges are kept clear, the middle is trimmed
    HeaderFace g(true);
    ASSERT_EQ(0, eraseHLine(&g.face, r));
    EXPECT_TRUE(g.black(d(105), d(30)));
    EXPECT_FALSE(g.black(d(7), d(30)));

    HeaderFace noLine(false);
    CABitmap before;
    // The copy has to be taken before the call, as the erasing works on the face itself.
    ASSERT_EQ(0, before.duplicate(noLine.bmp));
    EXPECT_EQ(1002, eraseHLine(&noLine.face, r));
    EXPECT_EQ(0, std::memcmp(before.m_data, noLine.bmp.m_data, before.m_size))
        << "unchanged on failure";
    r.kindOfProc = 2;
    // The one-sided kind would not be the test here: the side is missing for a joined page, and
    // that is refused before the question of a header line matters.
    r.basePointPos = 0;
    HeaderFace h(true);
    EXPECT_EQ(1001, eraseHLine(&h.face, r)) << "a joined page needs the fold's side";
}

// Composite mode: the base point is carried back into the unrotated frame, the face is the
// unrotated one again with its header erased, and a document that runs past the fold line
// (towards the line's side) moves the base point onto its edge plus half a millimetre.
TEST_F(UniteRulesTest, CompositeCorrectionComposesTheUnturnedFace)
{
    constexpr int kCompositeDpi = 100;
    const auto d = [](double mm) { return mmDots(mm, kCompositeDpi); };
    struct Case
    {
        const char* name;
        double skew;
        int side;          // basePointPos: 1 line at the left, 2 at the right, 0 neither
        double baseXmm;    // where the vertical line was measured
        double docXmm[2];  // the document's columns below the header
        int depth;
        int rc;
        bool offset;      // copyOffsetY set
        bool toDocument;  // the base point moves onto the document's edge
    };
    // With the line at 20 mm on the left, a document from 15 mm runs past it and pulls the base
    // point to its edge, while one from 40 mm does not. The vertical offset is set for a left line
    // turned clockwise and a right line turned anticlockwise. With no side given the answer is
    // 1003, yet the face is still replaced and the base point turned back; just the depth refusal,
    // 1004, leaves everything as it was.
    const Case cases[] = {
        {"left_line_turned_clockwise", 1.0, 1, 20, {15, 150}, 1, 0, true, true},
        {"right_line_turned_anticlockwise", -1.0, 2, 200, {70, 205}, 1, 0, true, true},
        {"right_line_turned_clockwise_no_offset", 1.0, 2, 200, {70, 150}, 1, 0, false, false},
        {"document_inside_the_line_stays", 1.0, 1, 20, {40, 150}, 1, 0, true, false},
        {"no_side_of_the_fold", 1.0, 0, 20, {15, 150}, 1, 1003, false, false},
        {"not_black_and_white", 1.0, 1, 20, {15, 150}, 8, 1004, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CABitmap unrotated;
        ASSERT_EQ(0, unrotated.alloc(d(220), d(300), c.depth, 0));
        unrotated.m_xres = unrotated.m_yres = kCompositeDpi;
        // Black is a set bit in a 1-bit image but the value 0 in an 8-bit one.
        const std::uint8_t ink = c.depth == 1 ? 1 : 0;
        for (double x = 36; x + 4 <= 184; x += 8) {
            unrotated.FillRect({d(x), d(5), d(x + 4) - 1, d(15) - 1}, ink);  // marks
        }
        unrotated.FillRect({d(4), d(18), d(216) - 1, d(21.6) - 1}, ink);  // header line
        unrotated.FillRect({d(c.docXmm[0]), d(40), d(c.docXmm[1]) - 1, d(100) - 1}, ink);
        auto* turned = new CABitmap;
        // A plain copy that is not really rotated. The skew exists only as a number in the record,
        // so the expected coordinates come from the arithmetic alone.
        ASSERT_EQ(0, turned->duplicate(unrotated));
        p2iunite_Image deskewed{turned, 1, 1};
        p2iunite_ImageControlInf r{};
        r.kindOfProc = c.side == 0 ? 1 : 2;
        r.basePointPos = c.side;
        r.basePoint = {d(c.baseXmm), d(22)};
        r.carrierSheetSkew = c.skew;
        // Kept because the call overwrites the base point and the skew that the expected values
        // are worked out from.
        const p2iunite_ImageControlInf before = r;

        EXPECT_EQ(c.rc, correctCompositeImage(p2iunite_Image{&unrotated, 1, 0}, &deskewed, &r));
        if (c.rc == 1004) {
            EXPECT_EQ(turned, deskewed.image) << "nothing replaced";
            EXPECT_EQ(before.basePoint.x, r.basePoint.x);
            EXPECT_EQ(before.carrierSheetSkew, r.carrierSheetSkew);
        } else {
            // the unrotated frame: the base point turned back by the sheet's skew
            const double s = c.skew * 3.141592653589793 / 180;
            double x = before.basePoint.x;
            double y = before.basePoint.y;
            // For 1 degree clockwise the 866 columns of the page take about 15 dots off y. The
            // other way round it is the height that counts, and the 1181 rows take about 20 dots
            // off x. The rotation follows after this shift, and the cast to int drops the fraction
            // last.
            if (s >= 0) {
                y -= unrotated.m_width * std::sin(s);
            } else {
                x -= unrotated.m_height * std::sin(-s);
            }
            const int turnedX = static_cast<int>(x * std::cos(s) - y * std::sin(s));
            EXPECT_EQ(static_cast<int>(x * std::sin(s) + y * std::cos(s)), r.basePoint.y);
            // the document's outer column plus (left) or minus (right) half a millimetre
            const int edge = c.side == 1 ? d(c.docXmm[0]) + d(0.5) : d(c.docXmm[1]) - 1 - d(0.5);
            EXPECT_EQ(c.toDocument ? edge : turnedX, r.basePoint.x);
            // For a skew of 1 degree this is 854.3 times 0.01745, or 14 once the fraction is
            // dropped. The sign of the skew does not matter here, only whether an offset applies.
            EXPECT_EQ(c.offset
                          ? static_cast<int>(kCompositeDpi / 25.4 * 217 * std::fabs(std::sin(s)))
                          : 0,
                      r.copyOffsetY);
            EXPECT_EQ(0.0, r.carrierSheetSkew);
            ASSERT_NE(turned, deskewed.image) << "the unrotated face takes its place";
            const CABitmap& face = *deskewed.image;
            EXPECT_EQ(unrotated.m_width, face.m_width);
            EXPECT_EQ(unrotated.m_height, face.m_height);
            const auto black = [&face](int px, int py) {
                return (face.row(py)[px >> 3] & (0x80 >> (px & 7))) != 0;
            };
            EXPECT_FALSE(black(d(110), d(19))) << "the header line is erased";
            EXPECT_TRUE(black(d(100), d(60))) << "the document stays";
        }
        // Releases whichever bitmap the face holds now: the replacement, or the first copy after a
        // refusal.
        free_p2iunite_Image(&deskewed);
    }
}

TEST_F(UniteRulesTest, SkewOfTheHeaderLineStrip)
{
    struct Case
    {
        const char* name;
        int width;
        double slope;  // rows per column
        bool zigzag;   // a step up and down by 8 rows in the middle
        int rc;
        double degrees;
    };
    // The angles are the arc tangents of the slopes: 0.02 gives 1.1458 degrees and -0.03 gives
    // -1.7184. At its steepest the rising line climbs from row 50 to row 6, so it stays inside the
    // 120 rows.
    const Case cases[] = {
        {"level", 1500, 0, false, 0, 0},
        {"descending", 1500, 0.02, false, 0, 1.1458},
        {"rising", 1500, -0.03, false, 0, -1.7184},
        {"zigzag", 1500, 0, true, 1, 0},
        {"too_narrow", 9, 0, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CABitmap strip;
        ASSERT_EQ(0, strip.alloc(c.width, 120, 1, 0));
        strip.m_xres = strip.m_yres = 300;
        for (int x = 0; x < c.width; ++x) {
            int top = 50 + static_cast<int>(c.slope * x);
            // Lifts columns 501 to 749 by 8 rows, a jump that no straight line explains, so the
            // measurement is given up.
            if (c.zigzag && x > c.width / 3 && x < c.width / 2) {
                top -= 8;
            }
            strip.FillRect({x, top, x, top + 10}, 1);
        }
        // Dirt that a search from the top meets before the line; the level case must still come
        // out as 0.
        strip.FillRect({20, 2, 24, 5}, 1);  // a speck above the line
        double skew = 99;
        EXPECT_EQ(c.rc, calcCarrierSheetSkew(&skew, strip));
        if (c.rc == 0) {
            // 0.05 degrees are about 1.3 rows over the 1500 columns, enough for the whole-row
            // steps of the drawn line.
            EXPECT_NEAR(c.degrees, skew, 0.05);
        } else {
            EXPECT_EQ(99, skew) << "nothing written";
        }
    }
}

TEST_F(UniteRulesTest, ProcessModeAndDuplexDecideBetweenUnitingAndOneSidedPages)
{
    // an 8-bit front: each road is entered and answers at once, which shows which one ran
    ImageDescription d8{};
    const auto front8 = lv::p2itest::makeWhitePage(400, 600, 8, 100, &d8);
    ImageDescription dBlank{};
    const auto blank = lv::p2itest::makeWhitePage(400, 1200, 32, 100, &dBlank);
    ImageDescription dDark{};
    const auto dark = lv::p2itest::makeWhitePage(400, 1200, 32, 100, &dDark);
    // Clears 400 rows from byte 400 on for 800 bytes, which at four bytes a pixel is a black block
    // over columns 100 to 299. This makes the back count as written.
    for (int y = 300; y < 700; ++y) {
        std::memset(dark->data + static_cast<std::size_t>(y) * dark->rowBytes + 400, 0, 800);
    }
    _P2IIMG front;
    _P2IIMG blankBack;
    _P2IIMG darkBack;
    ASSERT_EQ(0, LVIMG2P2IIMG(front8.get(), &d8, &front));
    ASSERT_EQ(0, LVIMG2P2IIMG(blank.get(), &dBlank, &blankBack));
    ASSERT_EQ(0, LVIMG2P2IIMG(dark.get(), &dDark, &darkBack));
    struct Case
    {
        const char* name;
        std::uint32_t storedMode;
        int duplex;
        int side;
        bool darkBack;
        int rc;
        int kind;  // 7: not written
    };
    // 1004 with kind 2 marks the uniting road and 1002 the one-sided one. Mode 0 behaves like 1,
    // and mode 2 stays one-sided even for a duplex scan. Mode 3 looks at the back of a duplex
    // scan: a blank one leads to one-sided pages, where the front gets kind 1 and the back kind 0,
    // and a written one to uniting. An unknown duplex value answers 0 without writing a kind, and
    // a mode out of range answers 1003.
    const Case cases[] = {
        {"never_set_unites_duplex", 0, 1, 0, true, 1004, 2},
        {"unite_duplex", 1, 1, 0, true, 1004, 2},
        {"unite_one_sided_scan", 1, 0, 0, true, 1002, 1},
        {"unite_unknown_duplex", 1, 2, 0, true, 0, 7},
        {"simplex", 2, 1, 1, true, 1002, 1},
        {"auto_one_sided_front", 3, 0, 0, true, 1002, 1},
        {"auto_one_sided_back", 3, 0, 1, true, 0, 0},
        {"auto_blank_back", 3, 1, 0, false, 1002, 1},
        {"auto_blank_back_back_page", 3, 1, 1, false, 1002, 0},
        {"auto_written_back", 3, 1, 0, true, 1004, 2},
        {"mode_out_of_range", 5, 1, 0, true, 1003, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPageSizeRecordWithCustomSize(c.storedMode, kSizeCodeAuto);
        _P2IIMG out;
        ABMPHANDLE pixels = nullptr;
        int kind = 7;
        EXPECT_EQ(c.rc, p2iunite_processCarrierSheetImage(&out, &pixels, &kind, front,
                                                          c.darkBack ? darkBack : blankBack, c.side,
                                                          c.duplex, 0, 0, 0));
        EXPECT_EQ(c.kind, kind);
        // No road gets as far as making a page from this front, so the handle must still be null,
        // even where the answer is 0.
        EXPECT_EQ(nullptr, pixels);
    }
}

}  // namespace
