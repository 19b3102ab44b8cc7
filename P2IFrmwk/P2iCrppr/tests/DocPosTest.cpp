// The branches of the main detection: the size limit of a page, the detailed search of a
// small document and the chipped document of an e-Scan page; and the fallback detection's
// size check and its chipped document.
#include "lvcrop/DocPos.h"

#include "CropTestUtil.h"

#include "lvcrop/CropLog.h"
#include "lvcroptest/ScannedPageGen.h"
#include "lvtest/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using lv::croptest::CropFixture;
using lv::croptest::OwnedImage;
using lv::croptest::ScannedPage;
using lv::croptest::ScanSpec;

class DocPos : public CropFixture
{
protected:
    void TearDown() override
    {
        g_DoGetDoc2 = 1;
        g_DoModLine = 1;
        CropFixture::TearDown();
    }

    /// The crop log on at level 3, with the fallback detection as given.
    void logDecisions(bool fallback)
    {
        host().values["test/COMMON/LogMode"] = "3";
        host().values["test/COMMON/LogMax"] = "5";
        host().values["test/COMMON/OutFilePath"] = tempDir().string();
        host().values["test/COMMON/DoGetDoc2"] = fallback ? "1" : "0";
        ASSERT_EQ(1, LogModeInit());
    }
    std::string logText() const
    {
        std::ifstream in(tempDir() / "IPLog" / "P2iCrppr.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    /// What the log gained since it was `before` long (all of it when it was started anew).
    std::string logSince(std::size_t before) const
    {
        const std::string all = logText();
        return before <= all.size() ? all.substr(before) : all;
    }

    /// A page record over m_pixels, which holds the generated page's pixels.
    _P2IIMG& view(const ScannedPage& sp)
    {
        m_page = _P2IIMG{};
        m_page.data = m_pixels.data();
        m_page.depth = sp.depth;
        m_page.width = sp.width;
        m_page.height = sp.height;
        m_page.rowBytes = sp.rowBytes;
        m_page.size = static_cast<std::uint32_t>(m_pixels.size());
        m_page.xRes = m_page.yRes = sp.dpi;
        m_page.endX = sp.width - 1;
        m_page.endY = sp.height - 1;
        return m_page;
    }

    /// Detection on a generated page as the page crop runs it (model 0, no turn).
    std::int32_t detect(const ScannedPage& sp, const ScanSpec& s, std::uint8_t eScanMode,
                        _P2IDOCPOS* pos)
    {
        m_pixels = sp.pixels;
        _P2IIMG page;
        page.data = m_pixels.data();
        page.depth = sp.depth;
        page.width = sp.width;
        page.height = sp.height;
        page.rowBytes = sp.rowBytes;
        page.size = static_cast<std::uint32_t>(m_pixels.size());
        page.xRes = page.yRes = sp.dpi;
        page.endX = sp.width - 1;
        page.endY = sp.height - 1;
        _P2IGDPINFO info;
        info.sensorPosX = s.sensorXmm;
        info.sensorPosY = s.sensorYmm;
        info.eScanMode = eScanMode;
        return P2iGetDocPos(&page, &info, nullptr, pos);
    }

    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
    std::vector<std::uint8_t> m_pixels;
    _P2IIMG m_page{};
};

TEST_F(DocPos, APageOf20MmOrLessIsRefusedBeforeAnySearch)
{
    struct Case
    {
        int width;
        int height;
        std::int32_t result;  // -3: measured, and nothing found on the blank page
    };
    // at 300 dpi 20 mm are 236.2 pixels
    const Case cases[] = {{236, 400, kCropPageTooSmall},
                          {400, 236, kCropPageTooSmall},
                          {237, 400, kCropNoEdge},
                          {400, 237, kCropNoEdge}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        OwnedImage page(c.width, c.height, 8, 300);
        lv::croptest::fillAll(page, 140);
        _P2IGDPINFO info;
        info.sensorPosX = 101.6;
        info.sensorPosY = 6.3;
        _P2IDOCPOS pos;
        EXPECT_EQ(c.result, P2iGetDocPos(&page.img, &info, nullptr, &pos));
    }
}

TEST_F(DocPos, ADocumentWithASideUnderThreeInchesIsSearchedInDetail)
{
    struct Case
    {
        const char* name;
        double widthMm;
        double heightMm;
        bool detailed;
    };
    const Case cases[] = {
        {"business_card", 85.6, 54, true},
        {"a6", 105, 148, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logDecisions(true);
        ScanSpec s;
        s.docWidthMm = c.widthMm;
        s.docHeightMm = c.heightMm;
        s.skewDegrees = 2.0;
        s.sensorXmm = 118.4;
        const ScannedPage sp = lv::croptest::makeScannedPage(s);
        const std::size_t before = logText().size();
        _P2IDOCPOS pos;
        ASSERT_EQ(0, detect(sp, s, 0, &pos));
        const std::string log = logText().substr(before);
        EXPECT_EQ(c.detailed, log.find("Small Image -> Detailed Mode") != std::string::npos);
        EXPECT_NEAR(2.0, pos.skew, 0.3);
    }
}

TEST_F(DocPos, AFaceDetectedTurnedGivesTheSameCornersWithStageDumpsOnAndOff)
{
    // without dumps a turned face is read as it lies, from the other end, also where the
    // check against the bottom edge reads the page itself; with dumps the page is turned
    struct Case
    {
        const char* name;
        std::int32_t model;
        std::int32_t side;
        double widthMm;
        double heightMm;
        double skew;
        int background;
    };
    const Case cases[] = {
        {"model1_front_card", 1, 0, 85.6, 54, -2.0, 140},
        {"model1_front_a5", 1, 0, 148, 210, 1.5, 200},
        {"model2_back_card", 2, 1, 85.6, 54, 3.0, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSpec s;
        s.docWidthMm = c.widthMm;
        s.docHeightMm = c.heightMm;
        s.skewDegrees = c.skew;
        s.background = c.background;
        s.sensorXmm = 101.6;
        s.upsideDown = true;
        s.pageWidthMm = 230;
        s.centreXmm = c.widthMm < 100 ? 101.6 : 115;
        s.depth = 8;
        const ScannedPage sp = lv::croptest::makeScannedPage(s);
        ASSERT_TRUE(lv::croptest::fits(sp));
        _P2IDOCPOS found[2];
        for (const bool dumps : {false, true}) {
            host().values["test/COMMON/LogMode"] = dumps ? "4" : "0";
            host().values["test/COMMON/OutFilePath"] = tempDir().string();
            ASSERT_EQ(1, LogModeInit());
            _P2IGDPINFO info;
            info.sensorPosX = s.sensorXmm;
            info.sensorPosY = s.sensorYmm;
            info.gammaInfo = 1;
            info.scannerModel = c.model;
            info.scanSide = c.side;
            m_pixels = sp.pixels;
            ASSERT_EQ(kCropOk, P2iGetDocPos(&view(sp), &info, nullptr, &found[dumps ? 1 : 0]));
            EXPECT_EQ(sp.pixels, m_pixels);  // the page is left as it was
        }
        EXPECT_EQ(found[0].skew, found[1].skew);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(found[0].point[i].x, found[1].point[i].x) << i;
            EXPECT_EQ(found[0].point[i].y, found[1].point[i].y) << i;
        }
    }
}

TEST_F(DocPos, AChippedDocumentOfAnEScanPageIsReportedWithItsCorners)
{
    // the leading edge meets the sensor 2 mm down, 80 mm right of the top-left corner,
    // which a skew of 5 degrees lifts above the page
    ScanSpec s;
    s.docWidthMm = 148;
    s.docHeightMm = 210;
    s.skewDegrees = 5.0;
    s.sensorXmm = 118.4;
    s.sensorYmm = 2.0;
    const ScannedPage sp = lv::croptest::makeScannedPage(s);
    ASSERT_FALSE(lv::croptest::fits(sp));
    struct Case
    {
        std::uint8_t eScanMode;
        std::int32_t result;
    };
    for (const Case& c : {Case{1, kCropCutOff}, Case{0, kCropOk}}) {
        SCOPED_TRACE(static_cast<int>(c.eScanMode));
        logDecisions(false);
        const std::size_t before = logText().size();
        _P2IDOCPOS pos;
        EXPECT_EQ(c.result, detect(sp, s, c.eScanMode, &pos));
        int top = -pos.point[0].y;
        for (const tagPOINT& p : pos.point) {
            top = std::min(top, -p.y);
        }
        EXPECT_LT(top, 0);  // the corners found, one of them above the page
        EXPECT_EQ(c.result == kCropCutOff,
                  logText().find("Document Image Chipped", before) != std::string::npos);
    }
}

// A document narrow enough that the main detection finds too few lines is taken by the
// fallback, which keeps only a result wider than 20 mm; a chipped e-Scan page is reported by
// the fallback as well, with the angle as it found it, the opposite sign of a result's skew.
TEST_F(DocPos, TheFallbackChecksTheSizeAndReportsAChippedDocumentWithItsOwnAngle)
{
    struct Case
    {
        const char* name;
        double widthMm;
        double sensorYmm;
        std::uint8_t eScanMode;
        std::int32_t result;
        const char* logged;  // in the fallback's part of the log
        double skew;
    };
    const Case cases[] = {
        {"19 mm wide", 19.0, 6.3, 0, kCropFewEdges, "Func:CheckDstSize", 0},
        {"22 mm wide", 22.0, 6.3, 0, kCropOk, nullptr, 2.0},
        // a result would say +5
        {"chipped", 148.0, 2.0, 1, kCropCutOff, "Document Image Chipped", -5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSpec s;
        s.docWidthMm = c.widthMm;
        s.docHeightMm = c.eScanMode != 0 ? 210 : 60;
        s.skewDegrees = 2.0;
        s.shadowMm = 0;
        s.sensorXmm = 118.4;
        s.sensorYmm = c.sensorYmm;
        if (c.eScanMode != 0) {
            // the leading edge meets the sensor 2 mm down, lifted above the page by the skew
            s.skewDegrees = 5.0;
        }
        const ScannedPage sp = lv::croptest::makeScannedPage(s);
        logDecisions(true);
        const std::size_t before = logText().size();
        _P2IDOCPOS pos;
        EXPECT_EQ(c.result, detect(sp, s, c.eScanMode, &pos));
        std::uint32_t flags = 0;
        ASSERT_EQ(0, P2iGetInfo(&flags));
        EXPECT_EQ(kGdpMainDetection | kGdpFallbackDetection,
                  flags & (kGdpMainDetection | kGdpFallbackDetection));
        const std::string log = logSince(before);
        const std::size_t fallback = log.find("-> _GetDocPos2");
        ASSERT_NE(std::string::npos, fallback);
        if (c.logged != nullptr) {
            EXPECT_NE(std::string::npos, log.find(c.logged, fallback)) << c.logged;
        }
        if (c.result != kCropFewEdges) {
            EXPECT_NEAR(c.skew, pos.skew, 0.5);
        }
        if (c.result == kCropOk) {
            const double width =
                std::hypot(pos.point[2].x - pos.point[1].x, pos.point[2].y - pos.point[1].y);
            EXPECT_NEAR(c.widthMm * s.dpi / 25.4, width, 2 * s.dpi / 25.4);
        }
    }
}

}  // namespace
