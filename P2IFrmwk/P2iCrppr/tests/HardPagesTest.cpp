// Hard pages for the crop: a typed sheet on a backing of its own shade, whose edges cannot be
// told from the backing, is kept whole rather than cut into its print; a sheet on a backing
// only a few levels lighter than its paper is cut to its own edges; long receipts turned far
// on a white backing with faint edges are cut to the sheet, not to their print; a sheet on a
// dark backing found a little inside its clear edge is still cut to it; a sheet running past
// the page's top and bottom, found at its print, is cut to its own sides and the page's edges;
// a sparse page on a backing of about its own shade is neither cut nor turned to its few lines
// of print; colour receipts and cards on a bluish backing of their own gray are cut.
#include "CropTable.h"
#include "CropTestUtil.h"

#include "lvcrop/SideCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace lv::croptest;

class HardPages : public ::testing::Test
{
protected:
    void SetUp() override { lv::crop::setCropHost(&m_host); }
    void TearDown() override { lv::crop::setCropHost(nullptr); }
    MapHost m_host;  // no settings: every switch at its default
};

ScanSpec sheetOn(int backing, int paper, double widthMm, double heightMm, DocKind kind, double skew,
                 int dpi, const TableFace& face, int depth)
{
    ScanSpec s;
    s.docWidthMm = widthMm;
    s.docHeightMm = heightMm;
    s.kind = kind;
    s.dpi = dpi;
    s.depth = depth;
    s.skewDegrees = skew;
    s.seed = static_cast<std::uint32_t>(dpi + 10 * skew + 7);
    s.sensorXmm = face.sensorX;
    s.sensorYmm = face.sensorY;
    s.upsideDown = face.upsideDown;
    s.pageWidthMm = 240;
    s.background = backing;
    s.paper = paper;
    s.shadowMm = 0;  // no shadow: the sides show only where paper and backing differ
    s.centreXmm = 120;
    return s;
}

// What the crop of a page it does not cut reports to the chain, which turns the whole page
// by a skew measured.
PaperCropReport reportOf(const ScannedPage& sp, const TableFace& face)
{
    PaperCropReport report;
    LVIMG* out = nullptr;
    const std::optional<std::int32_t> code = cropScannedPage(sp, face, &out, &report);
    if (!code) {
        ADD_FAILURE() << "no memory for the page";
    } else if (*code == 0) {
        DisposeLVIMG(out);
    }
    return report;
}

TEST_F(HardPages, ASheetThatCannotBeToldFromItsBackingIsKeptWhole)
{
    // gray pages: the backing's bluish tint and the paper's level make one gray
    for (const int dpi : {200, 300}) {
        for (const double skew : {0.0, 1.2}) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi, " + std::to_string(skew) + " degrees");
            const TableFace& face = kTableFaces[0];
            const ScanSpec s = sheetOn(236, 240, 210, 297, DocKind::Page, skew, dpi, face, 8);
            const ScannedPage sp = makeScannedPage(s);
            ASSERT_TRUE(fits(sp));
            // either the sheet's own edges, or no cut at all: never a cut into the print
            const std::string fault = judgeCrop(sp, s, face, 2.0, 0.4);
            EXPECT_TRUE(fault.empty() || fault.rfind("code -4", 0) == 0) << fault;
        }
    }
}

TEST_F(HardPages, ASheetOnANearWhiteBackingIsCutToItsOwnEdges)
{
    // The backing is a few levels lighter than the paper (about 6 in gray): the detection
    // finds some sides along the print's margins, with print or bare paper beyond them, and
    // the sheet's own edges lie further out.
    struct Case
    {
        DocKind kind;
        double width;
        double height;
        int depth;
        int dpi;
        double skew;
        int face;
    };
    const Case cases[] = {
        {DocKind::Page, 210, 297, 8, 200, 1.2, 0},  {DocKind::Page, 210, 297, 8, 150, 0.5, 0},
        {DocKind::Page, 210, 297, 8, 300, -1.0, 3}, {DocKind::Page, 210, 297, 8, 200, 0.5, 1},
        {DocKind::Note, 148, 210, 8, 150, 0.5, 3},  {DocKind::Page, 210, 297, 32, 200, 1.2, 0},
    };
    for (const Case& c : cases) {
        const TableFace& face = kTableFaces[c.face];
        const ScanSpec s =
            sheetOn(244, 238, c.width, c.height, c.kind, c.skew, c.dpi, face, c.depth);
        const ScannedPage sp = makeScannedPage(s);
        ASSERT_TRUE(fits(sp));
        SCOPED_TRACE(std::to_string(c.depth) + " bits, " + std::to_string(c.dpi) + " dpi, " +
                     std::to_string(c.skew) + " degrees, " + face.name);
        EXPECT_EQ("", judgeCrop(sp, s, face, 2.0, 0.4));
    }
}

TEST_F(HardPages, LongReceiptsTurnedFarOnAWhiteBackingAreCutToTheSheet)
{
    struct Receipt
    {
        double width;
        double height;
    };
    const Receipt receipts[] = {{58, 260}, {80, 300}};
    int pages = 0;
    for (const Receipt& r : receipts) {
        for (const double skew : {-15.7, 15.7}) {
            for (const int dpi : {150, 300}) {
                for (const int f : {0, 3, 4}) {
                    const TableFace& face = kTableFaces[f];
                    const ScanSpec s =
                        sheetOn(246, 236, r.width, r.height, DocKind::Receipt, skew, dpi, face, 32);
                    const ScannedPage sp = makeScannedPage(s);
                    if (!fits(sp)) {
                        continue;
                    }
                    SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height) +
                                 " mm, " + std::to_string(skew) + " degrees, " +
                                 std::to_string(dpi) + " dpi, " + face.name);
                    ++pages;
                    EXPECT_EQ("", judgeCrop(sp, s, face, 2.0, 0.4));
                }
            }
        }
    }
    EXPECT_GE(pages, 20);
}

TEST_F(HardPages, ASheetFoundJustInsideItsClearEdgeOnADarkBackingIsCutToIt)
{
    // scanned by the back face and cut with the front's sensor: the found sides lie a pixel or
    // two inside the sheet's edge, with the edge's ramp and shadow just beyond them
    struct Backing
    {
        int level;
        double shadowMm;
    };
    const Backing backings[] = {{140, 0.5}, {40, 0.0}};
    const TableFace& scanned = kTableFaces[1];
    const TableFace& cut = kTableFaces[0];
    for (const Backing& b : backings) {
        for (const double skew : {-3.0, 2.0}) {
            for (const int dpi : {100, 200}) {
                SCOPED_TRACE(std::to_string(b.level) + " backing, " + std::to_string(skew) +
                             " degrees, " + std::to_string(dpi) + " dpi");
                ScanSpec s;
                s.docWidthMm = 100;
                s.docHeightMm = 140;
                s.dpi = dpi;
                s.skewDegrees = skew;
                s.sensorXmm = scanned.sensorX;
                s.sensorYmm = scanned.sensorY;
                s.background = b.level;
                s.shadowMm = b.shadowMm;
                const ScannedPage sp = makeScannedPage(s);
                ASSERT_TRUE(fits(sp));
                EXPECT_EQ("", judgeCrop(sp, s, cut, 2.0, 0.4));
            }
        }
    }
}

TEST(SideCheck, ASheetRunningPastThePageFoundAtItsPrintIsCutToItsSidesAndThePagesEdges)
{
    // a 300-dpi gray page: a dark backing at the left and right, the white sheet between them
    // running past the page's top and bottom, and a block of dark words inside its margins;
    // the document was found at the block's sides, its top a little above the first line
    const int width = 2600;
    const int height = 1750;
    const int sheetLeft = 690;
    const int sheetRight = 1930;
    const int blockLeft = 810;
    const int blockRight = 1800;
    const int blockTop = 180;
    const int foundTop = 75;
    const int blockBottom = 1550;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 24);
    for (int y = 0; y < height; ++y) {
        for (int x = sheetLeft; x < sheetRight; ++x) {
            const bool word = y >= blockTop && y <= blockBottom && x >= blockLeft &&
                              x <= blockRight && (y - blockTop) % 40 < 20 &&
                              (x - blockLeft + 37 * ((y - blockTop) / 40)) % 130 < 110;
            pixels[static_cast<std::size_t>(y) * width + x] = word ? 23 : 255;
        }
    }
    _P2IIMG page;
    page.data = pixels.data();
    page.depth = 8;
    page.width = width;
    page.height = height;
    page.rowBytes = width;
    page.size = static_cast<std::uint32_t>(pixels.size());
    page.xRes = page.yRes = 300;
    page.endX = width - 1;
    page.endY = height - 1;
    _P2IDOCPOS pos;
    pos.point[0] = {blockLeft, -foundTop};
    pos.point[1] = {blockLeft, -blockBottom};
    pos.point[2] = {blockRight, -blockBottom};
    pos.point[3] = {blockRight, -foundTop};
    ASSERT_EQ(0, lv::crop::detail::checkSides(page, &pos));
    // the left side runs along the print's margin: out to the sheet's edge; the top one has
    // bare paper up to the page's edge: out to it
    EXPECT_NEAR(sheetLeft, pos.point[0].x, 3);
    EXPECT_NEAR(sheetLeft, pos.point[1].x, 3);
    EXPECT_EQ(0, pos.point[0].y);
    EXPECT_EQ(0, pos.point[3].y);
}

TEST_F(HardPages, ASparsePageOnABackingOfAboutItsShadeIsNeitherCutNorTurnedToItsPrint)
{
    // A few lines of print on a sheet whose edges barely show: the detection may fit the
    // document's sides to the print, turned degrees away from the sheet. The page is cut to
    // its sheet, or kept whole and turned by no more than its own skew. Where the detection
    // found the sheet's own edges, with its bare margin inside them, the page is cut.
    struct Case
    {
        int backing;
        double skew;
        int face;
        int dpi;
        int depth;
        bool cut;
    };
    const Case cases[] = {
        {230, -2.0, 0, 200, 8, false}, {230, 0.5, 2, 200, 8, false}, {230, 2.0, 0, 200, 8, false},
        {236, -2.0, 2, 200, 8, false}, {236, 0.5, 0, 200, 8, false}, {236, 0.5, 2, 200, 8, false},
        {236, 2.0, 0, 300, 8, true},   {236, 2.0, 2, 150, 8, true},  {226, 0.5, 2, 300, 32, true},
    };
    for (const Case& c : cases) {
        const TableFace& face = kTableFaces[c.face];
        const ScanSpec s =
            sheetOn(c.backing, 236, 210, 297, DocKind::Note, c.skew, c.dpi, face, c.depth);
        const ScannedPage sp = makeScannedPage(s);
        ASSERT_TRUE(fits(sp));
        SCOPED_TRACE("backing " + std::to_string(c.backing) + ", " + std::to_string(c.skew) +
                     " degrees, " + face.name + ", " + std::to_string(c.dpi) + " dpi, " +
                     std::to_string(c.depth) + " bits");
        const std::string fault = judgeCrop(sp, s, face, 2.0, 0.4);
        if (c.cut || fault.rfind("code -4", 0) != 0) {
            EXPECT_EQ("", fault);
            continue;
        }
        const PaperCropReport report = reportOf(sp, face);
        if (report.skewMeasured) {
            EXPECT_NEAR(s.skewDegrees, report.skew, 0.4);
        }
    }
}

TEST_F(HardPages, ColourReceiptsAndCardsOnABluishBackingOfTheirOwnGrayAreCutToTheirEdges)
{
    // print close to the sides, and a backing that differs from the paper in tint only: the
    // found sides lie on the sheet's edges, though its gray runs on beyond them
    struct Case
    {
        DocKind kind;
        double width;
        double height;
        double skew;
        int face;
        int dpi;
    };
    const Case cases[] = {
        {DocKind::Receipt, 80, 200, -3.0, 0, 200},
        {DocKind::Card, 90, 55, -3.0, 0, 200},
        {DocKind::Receipt, 80, 200, 2.5, 2, 300},
    };
    for (const Case& c : cases) {
        const TableFace& face = kTableFaces[c.face];
        const ScanSpec s = sheetOn(230, 236, c.width, c.height, c.kind, c.skew, c.dpi, face, 32);
        const ScannedPage sp = makeScannedPage(s);
        ASSERT_TRUE(fits(sp));
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " mm, " +
                     std::to_string(c.skew) + " degrees, " + face.name);
        EXPECT_EQ("", judgeCrop(sp, s, face, 2.0, 0.4));
    }
}

}  // namespace
