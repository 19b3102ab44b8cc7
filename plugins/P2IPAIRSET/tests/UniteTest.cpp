// Front and back faces of a folded sheet joined into one page, through the plug-in's
// processing and its page slot.
#include "CarrierSheetPage.h"

#include "lvcore/LVIMG.h"
#include "lvimg/abmp.h"
#include "lvp2i/A3Attach.h"
#include "lvp2i/CarrierSheetProcessing.h"
#include "lvp2i/FormalPaper.h"
#include "lvp2i/UnitePages.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace lv::p2i;
using lv::p2itest::Box;
using lv::p2itest::CarrierFaceSpec;
using lv::p2itest::makeCarrierFace;
using lv::p2itest::PagePtr;

// Draws artificial scans of a carrier sheet's two faces, runs them through the joining code and
// checks the resulting page down to its pixels. face() turns boxes given in millimetres into a
// page plus the _P2IIMG record the library takes, and dots() turns expected millimetres into
// pixels at this one resolution. The fixture hands the library a page-size record before a test
// body runs and an empty one afterwards, because the processing calls do not take that record as
// an argument. Pixel handles the library returns are released with abmp_dispose after the last
// look at the page.
constexpr int kDpi = 200;

// Truncates instead of rounding, so lengths converted separately can fall a pixel short of their
// converted sum: dots(18) + dots(4) is 141 + 31 = 172, while dots(22) is 173.
int dots(double mm) { return static_cast<int>(mm * kDpi / 25.4); }

// The record is handed in through GetLocalPaperSizeParam, whatever that name suggests. It starts
// zeroed, so fields other than these two reach the call as 0.
void setPageSizeRecord(std::uint32_t processMode, std::uint32_t sizeCode)
{
    A3_PAGESIZE_PROPERTY record{};
    record.processMode = processMode;
    record.pageSizeCode = sizeCode;
    GetLocalPaperSizeParam(record);
}

// Half of a folded A3 sheet: word rows from the fold to 200 mm, a photo at the bottom, and a
// marker box 6 to 16 mm from the vertical line's outer edge, 100 to 120 mm down.
std::vector<Box> halfSheet()
{
    std::vector<Box> boxes;
    // Rows are 3 mm high and 12 mm apart, so 110 mm down, where the marker is looked for, lies
    // free of words between the rows at 100 and 112. The last column starts at 184 mm, since one
    // at 197 would end beyond 200.
    for (double y = 40; y < 240; y += 12) {
        for (double x = 15; x + 9 <= 200; x += 13) {
            boxes.push_back({x, y, x + 9, y + 3});
        }
    }
    boxes.push_back({10, 100, 20, 120});   // marker next to the fold
    boxes.push_back({60, 250, 120, 275});  // photo, the lowest object
    return boxes;
}

// The page stays beside the record made from it, so keep the whole Face alive for as long as its
// record is in use.
struct Face
{
    PagePtr page;
    ImageDescription desc{};
    _P2IIMG record;
};

Face face(bool foldLeft, double skew, std::vector<Box> content)
{
    Face f;
    CarrierFaceSpec spec;
    spec.dpi = kDpi;
    spec.foldLeft = foldLeft;
    spec.marginMm = 3;
    spec.skew = skew;
    spec.content = std::move(content);
    f.page = makeCarrierFace(spec, &f.desc);
    // gtest's fatal ASSERT macros need a function that returns void, so a failed conversion is
    // only recorded here and the Face is returned all the same.
    EXPECT_EQ(0, LVIMG2P2IIMG(f.page.get(), &f.desc, &f.record));
    return f;
}

// Judges a pixel by its second byte alone, which is enough for content that is equally dark in its
// colour channels. There is no bounds check, so x and y must lie inside the image.
bool dark(const _P2IIMG& img, int x, int y)
{
    const std::uint8_t* p = img.data + static_cast<std::size_t>(y) * img.rowBytes + x * 4;
    return p[1] < 128;
}

// Columns of the first dark pixel left and right of the middle of a row.
std::pair<int, int> darkAroundMiddle(const _P2IIMG& img, int y)
{
    // Both searches start at the same pixel, so a dark middle gives the same column twice. A row
    // without dark pixels gives 0 and width - 1.
    int left = img.width / 2;
    while (left > 0 && !dark(img, left, y)) {
        --left;
    }
    int right = img.width / 2;
    while (right < img.width - 1 && !dark(img, right, y)) {
        ++right;
    }
    return {left, right};
}

// SetUp's record of mode 1 with automatic size is the starting point of the tests, and one that
// needs another mode replaces it in its body. The zeroed record in TearDown keeps a test's choice
// from reaching the next one.
class UniteTest : public ::testing::Test
{
protected:
    void SetUp() override { setPageSizeRecord(1, kSizeCodeAuto); }
    void TearDown() override { GetLocalPaperSizeParam(A3_PAGESIZE_PROPERTY{}); }
    lv::test::TempHome m_home;
};

// The faces carry separate angles so that a case can turn them against each other, which one
// common rotation could not straighten.
struct SkewCase
{
    const char* name;
    double frontSkew;
    double backSkew;
};

TEST_F(UniteTest, FoldedA3FacesJoinAtTheFoldIntoOneA3Page)
{
    const SkewCase cases[] = {
        {"straight", 0, 0},
        {"both_turned_2_degrees", 2, 2},
        {"turned_against_each_other", -2, 2},
    };
    for (const SkewCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Face front = face(true, c.frontSkew, halfSheet());
        const Face back = face(false, c.backSkew, halfSheet());
        _P2IIMG out;
        ABMPHANDLE pixels = nullptr;
        ASSERT_EQ(0, p2iunite_getUniteFBImage(&out, &pixels, &front.record, &back.record, 0, 0, 0));
        ASSERT_NE(nullptr, pixels);
        EXPECT_EQ(32, out.depth);
        // two A4 halves side by side (A3, not 279.4 x 432, for language 0), widths and height
        // in whole multiples of 8
        EXPECT_EQ(2 * 1656, out.width);
        // An A4 half is 210 x 297 mm, or 1653.5 x 2338.6 dots at 200 dpi; the next multiples of 8
        // are 1656 and 2344.
        EXPECT_EQ(2344, out.height);
        EXPECT_EQ(out.width * 4, out.rowBytes);
        EXPECT_EQ(kDpi, out.xRes);
        EXPECT_EQ(0, out.startX);
        EXPECT_EQ(out.width - 1, out.endX);
        EXPECT_EQ(out.height - 1, out.endY);
        // the markers 6 mm either side of the fold, the fold in the middle of the page
        const int row = dots(110) - dots(22);
        // The row is 866 - 173 = 693: 110 mm down the sheet less the 22 mm cut off above the page.
        // The markers are then expected at columns 1656 - 47 = 1609 and 1656 + 47 = 1703, give or
        // take 9.
        const auto [left, right] = darkAroundMiddle(out, row);
        EXPECT_NEAR(out.width / 2 - dots(6), left, dots(1.2));
        EXPECT_NEAR(out.width / 2 + dots(6), right, dots(1.2));
        // the header is not on the page: its top rows are white across
        for (int x = 0; x < out.width; x += 7) {
            ASSERT_FALSE(dark(out, x, 2)) << x;
        }
        abmp_dispose(pixels);
    }
}

TEST_F(UniteTest, FaceMeasurementFindsTheFoldSideAndTheLineBelowTheHeader)
{
    std::vector<p2iunite_FormalPaperInf> table(kFormalPaperCount);
    // The table is created, then recalculated, and only then given to calcPICI.
    createFormalPaperInf(table.data(), kSizeCodeAuto);
    reCalcFormalPaperInf(table.data());
    for (const double skew : {0.0, 2.0, -2.0}) {
        for (const bool foldLeft : {true, false}) {
            SCOPED_TRACE(foldLeft ? "fold left" : "fold right");
            SCOPED_TRACE(skew);
            Face f = face(foldLeft, skew, halfSheet());
            CABitmap view;
            // The view is given the record's own data pointer, so f is declared first and outlives
            // it.
            view.set(f.record.width, f.record.height, 32, f.record.rowBytes, f.record.data);
            view.m_xres = view.m_yres = kDpi;
            p2iunite_Image image{&view, foldLeft ? 1 : 2, 0};
            p2iunite_ImageControlInf record{};
            ASSERT_EQ(0, init_p2iunite_ImageControlInf(&record, 2));
            EXPECT_EQ(0, calcPICI(&record, &image, table.data(), kSizeCodeAuto, 0, 2, 0));
            EXPECT_EQ(foldLeft ? 1 : 2, record.basePointPos);
            if (skew == 0) {
                // This spec has to repeat the resolution and margin that face() uses, or
                // foldLineColumn would predict a different column.
                CarrierFaceSpec spec;
                spec.dpi = kDpi;
                spec.foldLeft = foldLeft;
                spec.marginMm = 3;
                EXPECT_EQ(lv::p2itest::foldLineColumn(spec, f.record.width), record.basePoint.x);
                EXPECT_EQ(dots(18) + dots(4), record.basePoint.y) << "4 mm below the line's top";
            }
            EXPECT_NEAR(skew, record.carrierSheetSkew, 0.1);
            EXPECT_EQ(1, record.hasContent);
            // The rightmost word ends at 193 mm, 189 mm from the line's outer edge at 4 mm. That
            // fits the 210 mm of an A4 half but not a B4 half of about 182 mm.
            EXPECT_EQ(1, record.contentPutinPaper[3]) << "an A4 half";
            EXPECT_EQ(0, record.contentPutinPaper[6]) << "wider than a B4 half";
            free_p2iunite_ImageControlInf(&record);
        }
    }
}

TEST_F(UniteTest, DocumentPastTheFoldLineMovesTheBasePointOrTurnsTheFace)
{
    std::vector<p2iunite_FormalPaperInf> table(kFormalPaperCount);
    createFormalPaperInf(table.data(), kSizeCodeAuto);
    reCalcFormalPaperInf(table.data());
    struct Case
    {
        const char* name;
        double skew;
        double pastFold;  // mm the document's edge lies beyond the line's outer edge
        // At 0.9 mm the shift is 7.09 dots, hence 7. The value -1 marks the turned cases, whose
        // column is not compared.
        int moved;        // dots basePoint.x moves towards the edge
        bool turned;
    };
    const Case cases[] = {
        {"0.9_mm_moves_onto_the_edge", 0, 0.9, 7, false},
        {"1.0_mm_is_left_to_the_turn", 0, 1.0, 0, false},
        {"1.5_mm_on_a_turned_sheet_turns_anew", -2, 1.5, -1, true},
        {"0.5_mm_on_a_turned_sheet_moves_only", -2, 0.5, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Box> content = halfSheet();
        // The line's outer edge lies at 4 mm in content coordinates, so 0.9 mm past it puts the
        // box's left edge at 3.1 mm.
        content.push_back({4 - c.pastFold, 60, 30, 80});
        Face f = face(true, c.skew, content);
        CABitmap view;
        view.set(f.record.width, f.record.height, 32, f.record.rowBytes, f.record.data);
        view.m_xres = view.m_yres = kDpi;
        p2iunite_Image image{&view, 1, 0};
        p2iunite_ImageControlInf straight{};
        p2iunite_ImageControlInf record{};
        ASSERT_EQ(0, init_p2iunite_ImageControlInf(&record, 2));
        ASSERT_EQ(0, calcPICI(&record, &image, table.data(), kSizeCodeAuto, 0, 2, 0));
        if (c.skew == 0) {
            CarrierFaceSpec spec;
            spec.dpi = kDpi;
            spec.marginMm = 3;
            EXPECT_EQ(lv::p2itest::foldLineColumn(spec, f.record.width) - c.moved,
                      record.basePoint.x);
        }
        if (c.turned) {
            // For a sheet at -2 degrees the result must be above -1.7, clear of the -1.9 that
            // still counts as not turned anew.
            EXPECT_GT(record.carrierSheetSkew, c.skew + 0.3) << "turned by the document's edge";
        } else {
            EXPECT_NEAR(c.skew, record.carrierSheetSkew, 0.1);
        }
        free_p2iunite_ImageControlInf(&record);
        (void)straight;
    }
}

TEST_F(UniteTest, BlankBackInAutomaticModeGivesTheFrontAloneCentredOnItsSize)
{
    // Replaces the record from SetUp and therefore has to come before the processing call.
    setPageSizeRecord(3, kSizeCodeAuto);
    const Face front = face(true, 0, halfSheet());
    const Face back = face(false, 0, {});
    _P2IIMG out;
    ABMPHANDLE pixels = nullptr;
    int kind = 0;
    ASSERT_EQ(0, p2iunite_processCarrierSheetImage(&out, &pixels, &kind, front.record, back.record,
                                                   0, 1, 0, 0, 0));
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(1, kind);
    EXPECT_EQ(32, out.depth);
    // the half sheet's words are 185 mm wide, too wide for B5: letter is the smallest fit
    EXPECT_EQ(1704, out.width);
    // Letter is 8.5 x 11 inches, or 1700 x 2200 dots; 1700 goes up to 1704, while 2200 is already
    // a multiple of 8.
    EXPECT_EQ(2200, out.height);
    // The bounds start inside out, so the first dark pixel sets all four.
    int x0 = out.width;
    int x1 = -1;
    int y0 = out.height;
    int y1 = -1;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            if (dark(out, x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    EXPECT_NEAR(out.width / 2, (x0 + x1) / 2, dots(1));
    EXPECT_NEAR(out.height / 2, (y0 + y1) / 2, dots(2));
    abmp_dispose(pixels);
}

TEST_F(UniteTest, OffsetRoadCutsThePageBelowTheHeaderAndJudgesItsContent)
{
    for (const bool withContent : {true, false}) {
        SCOPED_TRACE(withContent ? "content" : "blank");
        CarrierFaceSpec spec;
        spec.dpi = kDpi;
        spec.headerTopMm = 22;
        if (withContent) {
            spec.content = halfSheet();
        }
        ImageDescription desc{};
        const PagePtr page = makeCarrierFace(spec, &desc);
        _P2IIMG front;
        ASSERT_EQ(0, LVIMG2P2IIMG(page.get(), &desc, &front));
        // The frame is in tenths of a millimetre: 65 is 6.5 mm and the second value comes to 3235,
        // or 323.5 mm.
        OFFSET_OPT frame{65, static_cast<std::int32_t>((330 - 6.5) * 10), 20, 2180};
        _P2IIMG out;
        ABMPHANDLE pixels = nullptr;
        int kind = 7;
        // Starts as the opposite of the expected answer, so a call that never writes the flag
        // fails the check below.
        bool blank = !withContent;
        ASSERT_EQ(0, p2iunite_processCarrierSheetImage2(&out, &pixels, &kind, front, _P2IIMG{}, 0,
                                                        0, 0, &frame, 18, &blank));
        ASSERT_NE(nullptr, pixels);
        EXPECT_EQ(7, kind) << "the offset road leaves the kind alone";
        EXPECT_EQ(!withContent, blank);
        // 306 mm is 2409.4 dots, and the next multiple of 8 is 2416.
        EXPECT_EQ(2416, out.height) << "306 mm, in whole multiples of 8 rows";
        EXPECT_EQ(front.width, out.width);
        EXPECT_EQ(out.height - 1, out.endY);
        EXPECT_FALSE(dark(out, out.width / 2, 0)) << "the header line is above the page";
        abmp_dispose(pixels);
    }
}

TEST_F(UniteTest, PageSlotHandsTheUnitedPageBackWithTheBackDescription)
{
    Face front = face(true, 0, halfSheet());
    Face back = face(false, 0, halfSheet());
    LVIMG* out = nullptr;
    bool blank = true;
    ASSERT_EQ(0, QDUniteImages(&out, front.page.get(), &front.desc, back.page.get(), &back.desc, 0,
                               1, 0, &blank, false, 0, 0));
    ASSERT_NE(nullptr, out);
    // Takes ownership of the returned page, so it is released even when a later check fails.
    const PagePtr page(out);
    EXPECT_EQ(32, page->depth);
    EXPECT_EQ(2 * 1656, page->width);
    EXPECT_EQ(2344, page->height);
    EXPECT_EQ(2 * 1656, back.desc.width);
    EXPECT_EQ(2344, back.desc.height);
    EXPECT_EQ(page->size, back.desc.dataSize);
    EXPECT_NE(2344, front.desc.height) << "only the back's description is the united page's";
}

}  // namespace
