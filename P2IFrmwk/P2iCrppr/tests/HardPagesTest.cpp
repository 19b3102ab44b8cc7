// Hard pages for the crop: a typed sheet on a backing of its own shade, whose edges cannot be
// told from the backing, is kept whole rather than cut into its print; a sheet on a backing
// only a few levels lighter than its paper is cut to its own edges; long receipts turned far
// on a white backing with faint edges are cut to the sheet, not to their print; a sheet on a
// dark backing found a little inside its clear edge is still cut to it; a sheet running past
// the page's top and bottom, found at its print, is cut to its own sides and the page's edges;
// a sparse page on a backing of about its own shade is neither cut nor turned to its few lines
// of print; colour receipts and cards on a bluish backing of their own gray are cut; white
// paper on a white backing whose edges show only in its tint is cut to them where each side
// runs along them, and not taken to run past the page nor cut where a side kept is not on
// the sheet's edge.
#include "CropTable.h"
#include "CropTestUtil.h"

#include "lvcrop/SideCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// White paper on a white backing a few gray levels darker, which differs from the paper more
// in its bluish tint: a typed page with a faint shadow along its top and left sides only, or a
// short note without any.
ScanSpec whiteOnWhite(int backing, DocKind kind, double skew, int dpi, const TableFace& face)
{
    ScanSpec s;
    const bool page = kind == DocKind::Page;
    s.docWidthMm = page ? 210 : 100;
    s.docHeightMm = page ? 297 : 75;
    s.kind = kind;
    s.dpi = dpi;
    s.depth = 32;
    s.skewDegrees = skew;
    s.seed = static_cast<std::uint32_t>(dpi * 7 + static_cast<int>(skew * 10) + 1000);
    s.sensorXmm = face.sensorX;
    s.sensorYmm = face.sensorY;
    s.upsideDown = face.upsideDown;
    s.pageWidthMm = 240;
    s.background = backing;
    s.paper = 255;
    s.shadowMm = page ? 0.3 : 0;
    s.shadow = 220;
    s.shadowSides = kShadowTop | kShadowLeft;
    s.centreXmm = page ? 120 : centreXFor(s, 0.2);
    return s;
}

// What went wrong in the crop of a page it may keep whole: "" where the page was cut to its
// sheet (within 2 mm and 0.4 degrees) or kept whole, else the fault: a cut into the print or
// turned from the sheet.
std::string faultUnlessCutOrKeptWhole(const ScanSpec& s, const TableFace& face)
{
    const ScannedPage sp = makeScannedPage(s);
    if (!fits(sp)) {
        return "the scan does not fit its page";
    }
    const std::string fault = judgeCrop(sp, s, face, 2.0, 0.4);
    return fault.rfind("code -4", 0) == 0 ? "" : fault;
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
            // either the sheet's own edges, or no cut at all: never a cut into the print
            EXPECT_EQ("", faultUnlessCutOrKeptWhole(s, face));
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

TEST(SideCheck, ASheetWhoseEdgesShowOnlyInItsTintIsNotTakenToRunPastThePage)
{
    // a 200-dpi colour page: white paper on a bluish backing of about its gray, the sheet
    // running on to the page's right edge, and a block of dark words inside its margins;
    // the document was found at the block's sides. Beyond its left, top and bottom sides the
    // sheet's edge shows in the tint; beyond its right side paper runs on to the page's edge,
    // which may be backing that looks like paper there: the page is kept whole, not cut out
    // to the page's edge.
    const int width = 1600;
    const int height = 1200;
    const int sheetLeft = 200;
    const int sheetTop = 100;
    const int sheetBottom = 750;
    const int blockLeft = 300;
    const int blockRight = 1400;
    const int blockTop = 150;
    const int blockBottom = 600;
    const int rowBytes = 4 * width;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowBytes) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p =
                &pixels[static_cast<std::size_t>(y) * rowBytes + 4 * static_cast<std::size_t>(x)];
            const bool sheet = x >= sheetLeft && y >= sheetTop && y < sheetBottom;
            const bool word = y >= blockTop && y <= blockBottom && x >= blockLeft &&
                              x <= blockRight && (y - blockTop) % 40 < 8 &&
                              (x - blockLeft + 37 * ((y - blockTop) / 40)) % 130 < 110;
            const std::uint8_t backing[4] = {0, 250, 254, 255};
            const std::uint8_t paper[4] = {0, 255, 255, 253};
            const std::uint8_t ink[4] = {0, 30, 30, 30};
            std::copy_n(word ? ink : sheet ? paper : backing, 4, p);
        }
    }
    _P2IIMG page;
    page.data = pixels.data();
    page.depth = 32;
    page.width = width;
    page.height = height;
    page.rowBytes = rowBytes;
    page.size = static_cast<std::uint32_t>(pixels.size());
    page.xRes = page.yRes = 200;
    page.endX = width - 1;
    page.endY = height - 1;
    _P2IDOCPOS pos;
    pos.point[0] = {blockLeft - 10, -(blockTop - 10)};
    pos.point[1] = {blockLeft - 10, -(blockBottom + 10)};
    pos.point[2] = {blockRight + 10, -(blockBottom + 10)};
    pos.point[3] = {blockRight + 10, -(blockTop - 10)};
    EXPECT_EQ(kCropFewEdges, lv::crop::detail::checkSides(page, &pos));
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

namespace {

struct WhiteCase
{
    int backing;
    DocKind kind;
    double skew;
    int dpi;
    int face;
};

std::string nameOf(const WhiteCase& c)
{
    return std::to_string(c.backing) + (c.kind == DocKind::Page ? " page " : " note ") +
           std::to_string(c.skew) + " degrees " + std::to_string(c.dpi) + " dpi " +
           kTableFaces[c.face].name;
}

TEST_F(HardPages, WhitePaperOnAWhiteBackingIsCutWhereItsTintShowsTheSheetsEdges)
{
    // The gray of paper and backing differs by a level or two at the sides without a shadow,
    // their tint by 5 to 8: the detection fits those sides to the print, and the side check
    // finds the sheet's edges beyond them in the tint.
    const WhiteCase cases[] = {
        {246, DocKind::Page, 2.5, 150, 0},  {246, DocKind::Page, -1.2, 150, 3},
        {248, DocKind::Page, -1.2, 200, 1}, {248, DocKind::Page, 0.0, 200, 2},
        {248, DocKind::Page, 2.5, 150, 5},  {246, DocKind::Note, 6.0, 150, 1},
        {246, DocKind::Note, 10.0, 200, 2}, {246, DocKind::Note, -6.0, 300, 0},
        {248, DocKind::Note, -3.0, 150, 0}, {248, DocKind::Note, 6.0, 150, 3},
        {248, DocKind::Note, 2.5, 200, 1},
    };
    for (const WhiteCase& c : cases) {
        SCOPED_TRACE(nameOf(c));
        const TableFace& face = kTableFaces[c.face];
        const ScanSpec s = whiteOnWhite(c.backing, c.kind, c.skew, c.dpi, face);
        const ScannedPage sp = makeScannedPage(s);
        ASSERT_TRUE(fits(sp));
        EXPECT_EQ("", judgeCrop(sp, s, face, 2.0, 0.4));
    }
}

TEST_F(HardPages, ASideFittedToThePrintIsNotMovedOutToATintEdgeItRunsAcross)
{
    // Short notes whose sides the detection fitted to the print, turned from the sheet: each
    // side's medians still step at the sheet's faint edge, at one offset, but the edge runs
    // across the side. The page is cut to the sheet or kept whole, never cut turned.
    const WhiteCase cases[] = {
        {248, DocKind::Note, 2.5, 200, 0},
        {248, DocKind::Note, 10.0, 200, 0},
        {248, DocKind::Note, 0.7, 300, 3},
        {248, DocKind::Note, 0.0, 150, 4},
    };
    for (const WhiteCase& c : cases) {
        SCOPED_TRACE(nameOf(c));
        const TableFace& face = kTableFaces[c.face];
        const ScanSpec s = whiteOnWhite(c.backing, c.kind, c.skew, c.dpi, face);
        EXPECT_EQ("", faultUnlessCutOrKeptWhole(s, face));
    }
}

TEST_F(HardPages, ASheetFoundByItsTintIsNotCutWhereASideKeptDoesNotLieOnItsEdge)
{
    // Off-white paper on a backing a few levels darker and bluer: a letter with a faint shadow
    // along its top only, and a short note. Some sides step out to the sheet's edge in the
    // tint; another side, kept as found, lies across the print with bare paper beyond it.
    // Cut to those sides the page would lose a strip of the sheet (3 mm of the letter, 63 mm
    // of the note); it is cut to the sheet or kept whole.
    struct Case
    {
        double width;
        double height;
        DocKind kind;
        int backing;
        double shadowMm;
        double skew;
        int dpi;
        int face;
    };
    const Case cases[] = {
        {215.9, 279.4, DocKind::Page, 247, 0.3, 1.9, 300, 2},
        {76, 127, DocKind::Note, 245, 0, 8.0, 200, 4},
    };
    for (const Case& c : cases) {
        const TableFace& face = kTableFaces[c.face];
        SCOPED_TRACE(std::to_string(c.skew) + " degrees " + std::to_string(c.dpi) + " dpi " +
                     face.name);
        ScanSpec s;
        s.docWidthMm = c.width;
        s.docHeightMm = c.height;
        s.kind = c.kind;
        s.dpi = c.dpi;
        s.depth = 32;
        s.skewDegrees = c.skew;
        s.seed = static_cast<std::uint32_t>(c.dpi * 7 + static_cast<int>(c.skew * 10) +
                                            (c.kind == DocKind::Page ? 7000 : 9000));
        s.sensorXmm = face.sensorX;
        s.sensorYmm = face.sensorY;
        s.upsideDown = face.upsideDown;
        s.pageWidthMm = 240;
        s.background = c.backing;
        s.paper = 253;
        s.shadowMm = c.shadowMm;
        s.shadow = 225;
        s.shadowSides = kShadowTop;
        s.centreXmm = c.kind == DocKind::Page ? 120 : centreXFor(s, 0.2);
        EXPECT_EQ("", faultUnlessCutOrKeptWhole(s, face));
    }
}

}  // namespace
