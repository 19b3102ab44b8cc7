#include "lvcrop/PaperCrop.h"

#include "PaperCropTestUtil.h"

#include "lvcrop/DocPos.h"
#include "lvimg/Skew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using lv::croptest::DescPtr;
using lv::croptest::PagePtr;
using lv::croptest::ScannedPage;
using lv::croptest::ScanSpec;

struct Face
{
    const char* name;
    std::int32_t productId;
    bool front;
    double sensorX;  // where the sheet crosses the sensor, in the detection's frame
    double sensorY;
    bool upsideDown;  // delivered turned by 180 degrees
};

const Face kFaces[] = {
    {"model0_front", 0x10FE, true, 118.4, 6.3, false},
    {"model0_back", 0x10FE, false, 101.4, 6.4, false},
    {"k230_front", 0x1156, true, 101.6, 6.3, true},
    {"k230_back", 0x117F, false, 101.6, 6.4, false},
    {"k6400_front", 0x11ED, true, 101.6, 6.3, true},
    {"k6400_back", 0x11ED, false, 101.6, 6.4, false},
    {"k6200_front", 0x1200, true, 101.6, 6.3, true},
    {"k6200_back", 0x1200, false, 118.6, 6.4, true},
};

struct Outcome
{
    std::int32_t code = 0;
    int width = 0;
    int height = 0;
    std::uint32_t flags = 0;
    bool pageUnchanged = false;
    bool skewMeasured = false;
    double skew = 0;
};

/// Crops a generated page the way a device class does and measures the result.
Outcome cropPage(const ScannedPage& sp, const Face& f, std::uint8_t cropFlag = 1)
{
    Outcome o;
    PagePtr page;
    DescPtr desc;
    lv::croptest::toPage(sp, &page, &desc);
    ImageDescription* d = desc.get();
    LVIMG* out = nullptr;
    o.code = PaperCrop(page.get(), &d, cropFlag, f.front ? 1 : 0, f.productId, &out);
    (void)P2iGetInfo(&o.flags);
    if (o.code != 0) {
        EXPECT_EQ(nullptr, out);
        o.pageUnchanged = std::equal(sp.pixels.begin(), sp.pixels.end(), page->data);
        return o;
    }
    (void)page.release();  // the crop released it
    PagePtr result(out);
    o.width = out->width;
    o.height = out->height;
    EXPECT_EQ(out->width, d->width);
    EXPECT_EQ(out->height, d->height);
    _P2IIMG view;
    EXPECT_EQ(0, LVIMG2P2IIMG(out, d, &view));
    double angle = 0;
    o.skewMeasured = color_skew_degree(&view, &angle, nullptr) == 0;
    o.skew = angle;
    return o;
}

ScanSpec specFor(const Face& f)
{
    ScanSpec s;
    s.sensorXmm = f.sensorX;
    s.sensorYmm = f.sensorY;
    s.upsideDown = f.upsideDown;
    return s;
}

bool isK6200(const Face& f) { return f.productId == 0x1200; }

struct DocCase
{
    const char* name;
    double widthMm;
    double heightMm;
    double skew;
    int dpi;  // 0: 150 on the K6200, 200 elsewhere
    int depth;
    int streaks;
    bool showThrough;
    bool dogEar;
};

const DocCase kDocs[] = {
    {"a5_colour_left", 148, 210, -3.0, 0, 32, 0, false, false},
    {"a5_gray_right_streaks", 148, 210, 2.5, 0, 8, 3, true, false},
    {"a4_colour_300dpi", 210, 297, 0.8, 300, 32, 1, false, false},
    {"a4_gray_dog_ear", 210, 297, -0.8, 0, 8, 0, false, true},
    {"card_colour", 85.6, 54, 5.0, 0, 32, 0, false, false},
    {"letter_gray_straight", 215.9, 279.4, 0.0, 0, 8, 0, true, false},
};

TEST(PaperCrop, EveryModelAndFaceCutsTheDocumentStraightWithinOneMillimetre)
{
    for (const Face& f : kFaces) {
        for (const DocCase& doc : kDocs) {
            ScanSpec s = specFor(f);
            s.docWidthMm = doc.widthMm;
            s.docHeightMm = doc.heightMm;
            s.skewDegrees = doc.skew;
            s.dpi = doc.dpi != 0 ? doc.dpi : (isK6200(f) ? 150 : 200);
            s.depth = doc.depth;
            s.streaks = doc.streaks;
            s.showThrough = doc.showThrough;
            s.dogEar = doc.dogEar;
            s.seed = static_cast<std::uint32_t>(std::hash<std::string>{}(doc.name) & 0xFFFF);
            if (doc.widthMm > 212) {
                s.pageWidthMm = 230;
                s.centreXmm = 115;
            }
            SCOPED_TRACE(std::string(f.name) + " " + doc.name);
            const ScannedPage sp = lv::croptest::makeScannedPage(s);
            ASSERT_TRUE(lv::croptest::fits(sp));
            const Outcome o = cropPage(sp, f);
            ASSERT_EQ(0, o.code);
            EXPECT_EQ(kGdpMainDetection, o.flags);  // the fallback was not needed
            const double mm = s.dpi / 25.4;
            EXPECT_NEAR(sp.docWidthPx, o.width, mm);
            EXPECT_NEAR(sp.docHeightPx, o.height, mm);
            if (doc.widthMm >= 140) {
                ASSERT_TRUE(o.skewMeasured);
                EXPECT_LT(std::fabs(o.skew), 0.2);
            }
        }
    }
}

// Mean of one column of a cropped 8-bit or 32-bit page (gray of the x, R, G, B pixels).
double columnMean(const LVIMG* page, int x)
{
    const int bytes = page->depth == 32 ? 4 : 1;
    double sum = 0;
    for (int y = 0; y < page->height; ++y) {
        const std::uint8_t* p = page->data + static_cast<std::size_t>(y) * page->rowBytes +
                                static_cast<std::size_t>(x) * bytes;
        sum += bytes == 4 ? (77 * p[1] + 150 * p[2] + 29 * p[3]) >> 8 : p[0];
    }
    return sum / page->height;
}

// Mean of one row of a cropped 8-bit or 32-bit page.
double rowMean(const LVIMG* page, int y)
{
    const int bytes = page->depth == 32 ? 4 : 1;
    double sum = 0;
    const std::uint8_t* row = page->data + static_cast<std::size_t>(y) * page->rowBytes;
    for (int x = 0; x < page->width; ++x) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * bytes;
        sum += bytes == 4 ? (77 * p[1] + 150 * p[2] + 29 * p[3]) >> 8 : p[0];
    }
    return sum / page->width;
}

TEST(PaperCrop, AStraightPageOnADarkBackingKeepsNoBackgroundAtAnyPlacement)
{
    for (const int dpi : {150, 300}) {
        for (int shift = 0; shift < 12; ++shift) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi, shifted " + std::to_string(shift));
            ScanSpec s = specFor(kFaces[0]);
            s.dpi = dpi;
            s.depth = 8;
            s.background = 40;
            s.shadowMm = 0;
            s.pageWidthMm = 230;
            s.centreXmm = 115 + shift * 25.4 / dpi;
            s.sensorYmm += shift * 25.4 / dpi;
            const ScannedPage sp = lv::croptest::makeScannedPage(s);
            PagePtr page;
            DescPtr desc;
            lv::croptest::toPage(sp, &page, &desc);
            ImageDescription* d = desc.get();
            LVIMG* out = nullptr;
            ASSERT_EQ(0, PaperCrop(page.get(), &d, 1, 1, kFaces[0].productId, &out));
            (void)page.release();
            PagePtr result(out);
            const double mm = dpi / 25.4;
            EXPECT_NEAR(sp.docWidthPx, out->width, mm);
            EXPECT_NEAR(sp.docHeightPx, out->height, mm);
            // half a millimetre in from each side there is paper, not backing
            const double middle = (s.background + s.paper) / 2.0;
            const int inset = dpi / 50;
            EXPECT_GT(columnMean(out, inset), middle);
            EXPECT_GT(columnMean(out, out->width - 1 - inset), middle);
        }
    }
}

// Placements of one-pixel steps, found by sweeping x and y shifts of A4, Letter, A5 and card
// sheets, straight and turned by up to half a degree, on a dark backing and on a light one
// with the sheet's shadow, at 150, 200 and 300 dpi. On the dark backing the bottom edge shows
// no brightening, so detection always ends in the fallback, whose rectangle runs through the
// outermost edge points: these are the placements where a scan line grazed a corner and its
// point stood 2 mm or more off the sheet, either as a pair of transitions a few pixels apart or
// as a single one at a corner, refined on the backing beyond it; on the K6200, a column that
// met one edge near a corner gave a bottom point on the top side and turned the rectangle. The
// rest keep the sweep's other corners covered.
TEST(PaperCrop, OnePixelPlacementsOfASheetAreCutWithinOneMillimetreOnEitherBacking)
{
    struct Case
    {
        const char* name;
        int dpi;
        double widthMm;
        double heightMm;
        bool dark;  // backing 40 without shadow, else 200 with the sheet's shadow
        double skew;
        int dx;  // shift across the feed, pixels
        int dy;  // shift along it, pixels
        int face = 0;
    };
    const Case cases[] = {
        {"a4_straight_grazed_bottom_corner", 150, 210, 297, true, 0.0, 7, 0},
        {"a4_turned_grazed_top_corner", 150, 210, 297, true, 0.1, 6, 0},
        {"a4_turned_half_degree_lowered", 150, 210, 297, true, 0.5, 0, 17},
        {"a4_turned_back_half_degree", 150, 210, 297, true, -0.5, 11, 0},
        {"letter_turned_grazed_top_corner", 150, 215.9, 279.4, true, 0.1, 1, 0},
        {"a4_200dpi_grazed_bottom_corner", 200, 210, 297, true, 0.0, 4, 0},
        {"a4_200dpi_turned_back", 200, 210, 297, true, -0.1, 20, 0},
        {"a5_turned_back_single_transition_at_a_corner", 150, 148, 210, true, -0.1, 23, 0},
        {"a5_200dpi_single_transition_left", 200, 148, 210, true, 0.0, 4, 0},
        {"a5_200dpi_single_transition_right", 200, 148, 210, true, 0.0, 18, 0},
        {"a5_200dpi_turned_single_transition", 200, 148, 210, true, 0.5, 19, 0},
        {"card_200dpi_single_transition", 200, 85.6, 54, true, 0.0, 17, 0},
        {"a4_300dpi_turned_one_degree_single_transition", 300, 210, 297, true, 1.0, 12, 0},
        {"card_300dpi_turned_five_degrees_lowered", 300, 85.6, 54, true, -5.0, 0, 15},
        {"letter_k6200_turned_one_degree", 150, 215.9, 279.4, true, 1.0, 0, 0, 6},
        {"card_k6200_turned_half_degree_thin_column", 150, 85.6, 54, true, 0.5, 6, 0, 6},
        {"a5_300dpi", 300, 148, 210, true, 0.5, 13, 5},
        {"card", 150, 85.6, 54, true, -0.5, 9, 0},
        {"a4_light_backing", 150, 210, 297, false, 0.0, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Face& face = kFaces[c.face];
        ScanSpec s = specFor(face);
        s.dpi = c.dpi;
        s.depth = 8;
        s.docWidthMm = c.widthMm;
        s.docHeightMm = c.heightMm;
        s.skewDegrees = c.skew;
        s.pageWidthMm = 230;
        s.centreXmm = (c.widthMm < 100 ? face.sensorX : 115) + c.dx * 25.4 / c.dpi;
        s.sensorYmm += c.dy * 25.4 / c.dpi;
        if (c.dark) {
            s.background = 40;
            s.shadowMm = 0;
        } else {
            s.background = 200;
        }
        const ScannedPage sp = lv::croptest::makeScannedPage(s);
        ASSERT_TRUE(lv::croptest::fits(sp));
        PagePtr page;
        DescPtr desc;
        lv::croptest::toPage(sp, &page, &desc);
        ImageDescription* d = desc.get();
        LVIMG* out = nullptr;
        g_strCSVInfo = "row";
        ASSERT_EQ(0, PaperCrop(page.get(), &d, 1, face.front ? 1 : 0, face.productId, &out));
        (void)page.release();
        PagePtr result(out);
        const double mm = c.dpi / 25.4;
        EXPECT_NEAR(sp.docWidthPx, out->width, mm);
        EXPECT_NEAR(sp.docHeightPx, out->height, mm);
        // every corner found lies within 1 mm of the sheet's own
        double found[4][2] = {};
        double skew = 0;
        ASSERT_EQ(9, std::sscanf(g_strCSVInfo.value_or("").c_str(),
                                 ",%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &skew, &found[0][0],
                                 &found[0][1], &found[1][0], &found[1][1], &found[2][0],
                                 &found[2][1], &found[3][0], &found[3][1]));
        for (const auto& corner : sp.corners) {
            double nearest = 1e9;
            for (const auto& f : found) {
                nearest = std::min(nearest, std::hypot(f[0] - corner[0], -f[1] - corner[1]));
            }
            EXPECT_LT(nearest, mm) << "corner " << corner[0] << ", " << corner[1];
        }
        EXPECT_LE(std::fabs(skew - c.skew), 0.2 + 1e-9);  // one step of the fine angle search
        if (c.dark) {
            // half a millimetre in from each side there is paper, not backing
            const double middle = (s.background + s.paper) / 2.0;
            const int inset = c.dpi / 50;
            EXPECT_GT(columnMean(out, inset), middle);
            EXPECT_GT(columnMean(out, out->width - 1 - inset), middle);
            EXPECT_GT(rowMean(out, inset), middle);
            EXPECT_GT(rowMean(out, out->height - 1 - inset), middle);
        }
    }
    g_strCSVInfo.reset();
}

// The skew the detection found, from the crop result line of the image test mode.
double detectedSkew()
{
    double skew = 999;
    EXPECT_TRUE(g_strCSVInfo.has_value());
    if (g_strCSVInfo.has_value()) {
        EXPECT_EQ(1, std::sscanf(g_strCSVInfo->c_str(), ",%lf,", &skew)) << *g_strCSVInfo;
    }
    return skew;
}

TEST(PaperCrop, EveryModelCutsCardsAndPagesTurnedUpToFiveDegreesEitherWay)
{
    struct Doc
    {
        const char* name;
        double widthMm;
        double heightMm;
        int depth;
    };
    // centred on the sheet sensor, as a guided card is fed; an A5 sheet turned by more than
    // about 3 degrees lifts a corner past the top of the scan and is left out there
    const Doc docs[] = {{"card_colour", 85.6, 54, 32}, {"a5_gray", 148, 210, 8}};
    for (const Face& f : kFaces) {
        for (const double skew : {-5.0, -3.0, -1.5, 0.5, 2.0, 3.0, 5.0}) {
            for (const Doc& doc : docs) {
                SCOPED_TRACE(std::string(f.name) + " " + doc.name + " " + std::to_string(skew));
                ScanSpec s = specFor(f);
                s.docWidthMm = doc.widthMm;
                s.docHeightMm = doc.heightMm;
                s.depth = doc.depth;
                s.skewDegrees = skew;
                s.centreXmm = f.sensorX;
                s.dpi = isK6200(f) ? 150 : 200;
                s.seed = static_cast<std::uint32_t>(std::hash<std::string>{}(doc.name) & 0xFFFF);
                const ScannedPage sp = lv::croptest::makeScannedPage(s);
                if (std::fabs(skew) > 3.0 && doc.widthMm > 100) {
                    continue;
                }
                ASSERT_TRUE(lv::croptest::fits(sp));
                g_strCSVInfo = "row";
                const Outcome o = cropPage(sp, f);
                ASSERT_EQ(0, o.code);
                // the page was turned by the skew found: what is left of the turn
                EXPECT_NEAR(skew, detectedSkew(), 0.2);
                const double mm = s.dpi / 25.4;
                EXPECT_NEAR(sp.docWidthPx, o.width, mm);
                EXPECT_NEAR(sp.docHeightPx, o.height, mm);
            }
        }
    }
    g_strCSVInfo.reset();
}

TEST(PaperCrop, PagesAndReceiptsTurnedAFewDegreesOnALightGrayBackingWithoutShadowAreCut)
{
    // a backing of about the paper's shade and no shadow: a scan line crossing a side at a
    // shallow angle shows no transition there, and a line near a corner meets only the one
    // side it crosses steeply
    struct Doc
    {
        const char* name;
        double widthMm;
        double heightMm;
        lv::croptest::DocKind kind;
        double along;  // where the sensor meets the top edge; < 0: centred on the page
        double skews[2];
    };
    // the sensor of the models that turn the front sits left of the middle, so an A4 page
    // turned by 2 degrees or more there lifts a corner off the top of the scan: those
    // placements are left out
    int cropped = 0;
    const Doc docs[] = {{"a4", 210, 297, lv::croptest::DocKind::Page, -1, {-2.2, 2.2}},
                        {"receipt", 80, 200, lv::croptest::DocKind::Receipt, 0.3, {-2.5, 2.2}}};
    for (const Face& f : {kFaces[0], kFaces[2], kFaces[3]}) {
        for (const Doc& doc : docs) {
            for (const double skew : doc.skews) {
                SCOPED_TRACE(std::string(f.name) + " " + doc.name + " " + std::to_string(skew));
                ScanSpec s = specFor(f);
                s.docWidthMm = doc.widthMm;
                s.docHeightMm = doc.heightMm;
                s.kind = doc.kind;
                s.skewDegrees = skew;
                s.pageWidthMm = 240;
                s.centreXmm =
                    doc.along < 0 ? s.pageWidthMm / 2 : lv::croptest::centreXFor(s, doc.along);
                s.background = 220;
                s.shadowMm = 0;
                const ScannedPage sp = lv::croptest::makeScannedPage(s);
                if (!lv::croptest::fits(sp)) {
                    continue;
                }
                ++cropped;
                g_strCSVInfo = "row";
                const Outcome o = cropPage(sp, f);
                ASSERT_EQ(0, o.code);
                EXPECT_NEAR(skew, detectedSkew(), 0.2);
                const double mm = s.dpi / 25.4;
                EXPECT_NEAR(sp.docWidthPx, o.width, mm);
                EXPECT_NEAR(sp.docHeightPx, o.height, mm);
            }
        }
    }
    g_strCSVInfo.reset();
    EXPECT_GE(cropped, 9);
}

TEST(PaperCrop, A3OnTheK6200)
{
    ScanSpec s = specFor(kFaces[6]);
    s.docWidthMm = 297;
    s.docHeightMm = 420;
    s.pageWidthMm = 310;
    s.centreXmm = 155;
    s.skewDegrees = -0.8;
    s.dpi = 150;
    const ScannedPage sp = lv::croptest::makeScannedPage(s);
    ASSERT_TRUE(lv::croptest::fits(sp));
    const Outcome o = cropPage(sp, kFaces[6]);
    ASSERT_EQ(0, o.code);
    EXPECT_NEAR(sp.docWidthPx, o.width, s.dpi / 25.4);
    EXPECT_NEAR(sp.docHeightPx, o.height, s.dpi / 25.4);
    EXPECT_LT(std::fabs(o.skew), 0.2);
}

TEST(PaperCrop, FailuresGiveTheirCodeAndLeaveThePageAsScanned)
{
    struct Case
    {
        const char* name;
        ScanSpec spec;
        std::int32_t code;
    };
    ScanSpec tinyPage;  // 20 mm across: not larger than the smallest document
    tinyPage.pageWidthMm = 20;
    tinyPage.document = false;
    tinyPage.trailMm = 60;
    ScanSpec blank;
    blank.document = false;
    blank.trailMm = 150;
    ScanSpec tinyDoc;  // found, but smaller than the smallest result
    tinyDoc.docWidthMm = 15;
    tinyDoc.docHeightMm = 15;
    tinyDoc.text = false;
    const Case cases[] = {
        {"page_of_20mm", tinyPage, kCropPageTooSmall},
        {"blank_page", blank, kCropNoEdge},
        {"document_under_20mm", tinyDoc, kCropFewEdges},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSpec s = c.spec;
        s.sensorXmm = kFaces[0].sensorX;
        const ScannedPage sp = lv::croptest::makeScannedPage(s);
        const Outcome o = cropPage(sp, kFaces[0]);
        EXPECT_EQ(c.code, o.code);
        EXPECT_TRUE(o.pageUnchanged);
    }
}

TEST(PaperCrop, AFailedCropReportsTheSkewItsDetectionMeasured)
{
    struct Case
    {
        const char* name;
        bool document;
        std::int32_t code;
        bool measured;
    };
    // a strip 19 mm wide is found but too narrow to cut; a page without a document is
    // not found at all
    const Case cases[] = {{"strip", true, kCropFewEdges, true},
                          {"no document", false, kCropNoEdge, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSpec s = specFor(kFaces[0]);
        s.docWidthMm = 19;
        s.docHeightMm = 150;
        s.kind = lv::croptest::DocKind::Receipt;
        s.skewDegrees = 3.0;
        s.dpi = 150;
        s.document = c.document;
        const ScannedPage sp = lv::croptest::makeScannedPage(s);
        PagePtr page;
        DescPtr desc;
        lv::croptest::toPage(sp, &page, &desc);
        ImageDescription* d = desc.get();
        LVIMG* out = nullptr;
        PaperCropReport report{true, 99.0};
        EXPECT_EQ(c.code, PaperCrop(page.get(), &d, 1, 1, 0x10FE, &out, &report));
        EXPECT_EQ(nullptr, out);
        EXPECT_TRUE(std::equal(sp.pixels.begin(), sp.pixels.end(), page->data));
        EXPECT_EQ(c.measured, report.skewMeasured);
        EXPECT_NEAR(c.measured ? 3.0 : 0.0, report.skew, 0.2);
    }
}

TEST(PaperCrop, NullArgumentsGiveMinus50)
{
    ScanSpec s;
    s.docWidthMm = 60;
    s.docHeightMm = 60;
    s.dpi = 100;
    const ScannedPage sp = lv::croptest::makeScannedPage(s);
    PagePtr page;
    DescPtr desc;
    lv::croptest::toPage(sp, &page, &desc);
    ImageDescription* d = desc.get();
    ImageDescription* none = nullptr;
    LVIMG* out = nullptr;
    EXPECT_EQ(-50, PaperCrop(nullptr, &d, 1, 1, 0x10FE, &out));
    EXPECT_EQ(-50, PaperCrop(page.get(), nullptr, 1, 1, 0x10FE, &out));
    EXPECT_EQ(-50, PaperCrop(page.get(), &none, 1, 1, 0x10FE, &out));
    EXPECT_EQ(-50, PaperCrop(page.get(), &d, 1, 1, 0x10FE, nullptr));
    EXPECT_EQ(nullptr, out);
    EXPECT_TRUE(std::equal(sp.pixels.begin(), sp.pixels.end(), page->data));
}

TEST(PaperCrop, RaggedSidesRunTheFallbackDetection)
{
    ScanSpec s = specFor(kFaces[1]);
    s.docWidthMm = 148;
    s.docHeightMm = 210;
    s.skewDegrees = 2.0;
    s.shadowMm = 0;
    const ScannedPage sp = lv::croptest::makeScannedPage(s);
    const Outcome o = cropPage(sp, kFaces[1]);
    EXPECT_EQ(kGdpMainDetection | kGdpFallbackDetection,
              o.flags & (kGdpMainDetection | kGdpFallbackDetection));
    ASSERT_EQ(0, o.code);
    // the rectangle runs through the outermost points of the torn sides
    EXPECT_NEAR(sp.docWidthPx, o.width, 6.0 * s.dpi / 25.4);
    EXPECT_NEAR(sp.docHeightPx, o.height, s.dpi / 25.4);
}

TEST(PaperCrop, ResultLineOfTheTestModeHoldsCornersOrTheError)
{
    ScanSpec s = specFor(kFaces[0]);
    s.docWidthMm = 100;
    s.docHeightMm = 120;
    s.dpi = 100;
    const ScannedPage good = lv::croptest::makeScannedPage(s);
    s.document = false;
    const ScannedPage blank = lv::croptest::makeScannedPage(s);

    g_strCSVInfo.reset();
    (void)cropPage(good, kFaces[0]);
    EXPECT_FALSE(g_strCSVInfo.has_value());

    g_strCSVInfo = "row";
    (void)cropPage(good, kFaces[0]);
    ASSERT_TRUE(g_strCSVInfo.has_value());
    EXPECT_EQ(',', g_strCSVInfo->at(0));
    EXPECT_EQ(9, std::count(g_strCSVInfo->begin(), g_strCSVInfo->end(), ','));

    g_strCSVInfo = "row";
    (void)cropPage(blank, kFaces[0]);
    EXPECT_EQ(",Error Code:-3:Don't Get Position! (P2iGetDocPos)", g_strCSVInfo.value_or(""));
    g_strCSVInfo.reset();
}

TEST(PaperCrop, WithoutCropFlagTheDocumentIsCutUnturned)
{
    ScanSpec s = specFor(kFaces[0]);
    s.docWidthMm = 148;
    s.docHeightMm = 210;
    s.skewDegrees = 1.0;
    const ScannedPage sp = lv::croptest::makeScannedPage(s);
    const Outcome o = cropPage(sp, kFaces[0], 0);
    ASSERT_EQ(0, o.code);
    // the rectangle through the side midpoints of the slanted document
    EXPECT_NEAR(sp.docWidthPx, o.width, 2 * s.dpi / 25.4);
    EXPECT_NEAR(sp.docHeightPx, o.height, 2 * s.dpi / 25.4);
    EXPECT_GT(std::fabs(o.skew), 0.5);
}

TEST(PaperCrop, DisposeModuleThenDetectionBuildsTheTableAgain)
{
    ScanSpec s = specFor(kFaces[0]);
    s.docWidthMm = 100;
    s.docHeightMm = 100;
    s.dpi = 100;
    const ScannedPage sp = lv::croptest::makeScannedPage(s);
    DisposeModule();
    EXPECT_EQ(nullptr, gpSinCos);
    EXPECT_EQ(0, cropPage(sp, kFaces[0]).code);
    EXPECT_NE(nullptr, gpSinCos);
}

TEST(PaperCrop, SmallEntriesOfTheInterface)
{
    int a = 0;
    EXPECT_EQ(-1, P2iGetCroppedImg(nullptr, &a, &a));
    EXPECT_EQ(-1, P2iGetCroppedImg(&a, &a, nullptr));
    EXPECT_EQ(0, P2iGetCroppedImg(&a, &a, &a));
    _P2IDOCPOS pos;
    _P2IGDPINFO info;
    EXPECT_EQ(-1, P2iGetDocPos(nullptr, &info, nullptr, &pos));
    _P2IIMG oneBit;
    std::uint8_t pixels[16] = {};
    oneBit.data = pixels;
    oneBit.depth = 1;
    oneBit.width = oneBit.height = 8;
    EXPECT_EQ(-1, P2iGetDocPos(&oneBit, &info, nullptr, &pos));  // would be read past its rows
}

}  // namespace
