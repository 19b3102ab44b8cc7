// The K230 page image chain on scanned-looking pages: the option block, the card cut-out,
// cropping of skewed sheets on dark and light backings, the depths as judged or asked, the
// blank faces of two-sided sheets with their redo, card files, shadow erasing, orientation
// and the hand-over's results.
//
// Contents
//   Controller, Model            the scan controller that records, the K230 on the chain
//   K230PageChainTest            the option block, card sizes and cut-outs, cropping on dark
//                                and light backings, uncut faces, depths
//   blank faces and copies       two-sided and one-sided blanks, card files, the shadow band
//   orientation and hand-over    the engine's turn, the back's turn beside the front, the
//                                hand-over's results, two-sided sheets in either order
#include "lvesc/K230PageChain.h"

#include "EscTestHome.h"

#include "lvcore/JpegFiles.h"
#include "lvcroptest/ScannedPageGen.h"
#include "lvdevctl/OrientationEntry.h"
#include "lvdevctltest/OrientationMeeting.h"
#include "lvdevctltest/QuietScanController.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"
#include "lvsim/Image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One face as the scan controller received it.
struct Face
{
    bool front = false;
    bool image = false;
    std::uint16_t type = 0;
    std::int32_t depth = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t hRes = 0;
    std::vector<std::uint8_t> pixels;  // rows packed, 8-bit pages only
    std::uint64_t digest = 0;          // FNV-1a of the rows' pixel bytes, any depth

    bool operator==(const Face&) const = default;
};

class Controller final : public QuietScanController
{
public:
    void scanComplete(LV_PAGE_COMPRESS*, bool) override {}
    std::int32_t scanCompleteResult(LV_PAGE_COMPRESS* page, bool) override
    {
        Face f;
        f.front = page->bFront != 0;
        f.type = page->uiImageType;
        if (page->theLVIMG != nullptr && *page->theLVIMG != nullptr) {
            const LVIMG* img = *page->theLVIMG;
            f.image = true;
            f.depth = img->depth;
            f.width = img->width;
            f.height = img->height;
            f.hRes = page->hDesc->hRes;
            const std::size_t packed = (static_cast<std::size_t>(img->width) * img->depth + 7) / 8;
            f.digest = 14695981039346656037ull;
            for (int y = 0; y < img->height; ++y) {
                const std::uint8_t* row = img->data + static_cast<std::size_t>(y) * img->rowBytes;
                for (std::size_t x = 0; x < packed; ++x) {
                    f.digest = (f.digest ^ row[x]) * 1099511628211ull;
                }
            }
            if (img->depth == 1 || img->depth == 8) {
                const int rowBytes = img->depth == 8 ? img->width : (img->width + 7) / 8;
                for (int y = 0; y < img->height; ++y) {
                    const std::uint8_t* row =
                        img->data + static_cast<std::size_t>(y) * img->rowBytes;
                    f.pixels.insert(f.pixels.end(), row, row + rowBytes);
                }
            }
        }
        std::lock_guard lock(mutex);
        faces.push_back(f);
        return result;
    }
    void setLastDoubleScan(bool v) override { lastDouble = v; }
    void setVendrickHasBigPage() override { bigPage = true; }
    void addBizTempFile(const fs::path& p) override
    {
        std::lock_guard lock(mutex);
        cards.push_back(p);
    }

    std::mutex mutex;
    std::vector<Face> faces;
    std::vector<fs::path> cards;
    std::atomic<std::int32_t> result{0};
    std::atomic<bool> lastDouble{false};
    std::atomic<bool> bigPage{false};
};

class Model final : public LvDevCtlK230
{
public:
    using LvDevCtlK230::m_bCardSizeByLength;
    using LvDevCtlK230::m_bMeasuredLength;
    using LvDevCtlK230::m_props;
    using LvDevCtlK230::m_stWindowInfo;
    void setFixedPageSize(bool fixed) { m_bFixedPageSize = fixed; }
};

// Millimetres to pixels at dpi.
std::uint32_t px(double mm, unsigned dpi) { return static_cast<std::uint32_t>(mm / 25.4 * dpi); }

lv::sim::Image toImage(const lv::croptest::ScannedPage& page)
{
    lv::sim::Image image;
    image.width = static_cast<std::uint32_t>(page.width);
    image.height = static_cast<std::uint32_t>(page.height);
    image.rgb.resize(std::size_t{image.width} * image.height * 3);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            std::uint8_t* out = &image.rgb[(std::size_t(y) * image.width + std::size_t(x)) * 3];
            const std::uint8_t* in = &page.pixels[std::size_t(y) * page.rowBytes +
                                                  std::size_t(x) * (page.depth == 32 ? 4 : 1)];
            for (int c = 0; c < 3; ++c) {
                out[c] = page.depth == 32 ? in[1 + c] : in[0];
            }
        }
    }
    return image;
}

// A blank sheet as the scanner delivers it: white with `specks` faint gray dots (dust,
// show-through) at seeded places; the blank test counts them as its measure.
lv::sim::Image paper(std::uint32_t w, std::uint32_t h, int specks, std::uint32_t seed)
{
    lv::sim::Image image;
    image.width = w;
    image.height = h;
    image.rgb.assign(std::size_t{w} * h * 3, 238);
    std::mt19937 rng(seed);
    for (int i = 0; i < specks; ++i) {
        const std::uint32_t x = 20 + rng() % (w - 40);
        const std::uint32_t y = 20 + rng() % (h - 40);
        for (std::uint32_t dy = 0; dy < 4; ++dy) {
            for (std::uint32_t dx = 0; dx < 4; ++dx) {
                std::uint8_t* p = &image.rgb[((y + dy) * w + x + dx) * 3];
                p[0] = p[1] = p[2] = 216;
            }
        }
    }
    return image;
}

lv::sim::Image pattern(const char* name, std::uint32_t w, std::uint32_t h)
{
    lv::sim::Image image;
    std::string error;
    EXPECT_TRUE(lv::sim::makePattern(name, w, h, &image, &error)) << error;
    return image;
}

// A colour photograph: smooth, saturated hues over the whole sheet.
lv::sim::Image photo(std::uint32_t w, std::uint32_t h)
{
    lv::sim::Image image;
    image.width = w;
    image.height = h;
    image.rgb.resize(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &image.rgb[(std::size_t{y} * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.02));
            p[1] = static_cast<std::uint8_t>(128 + 100 * std::sin(y * 0.03 + 1.0));
            p[2] = static_cast<std::uint8_t>(128 + 100 * std::cos((x + y) * 0.015));
        }
    }
    return image;
}

// The model's profile and tables (identity gamma) in the main bundle's resources.
void installResources()
{
    const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
    fs::create_directories(resources);
    fs::copy_file(fs::path(LV_ICC_DIR) / "Lumivane K230.icm", resources / "Lumivane K230.icm");
    for (const char* name : {"Docmode.gmm", "Bizmode.gmm"}) {
        std::ofstream out(resources / name, std::ios::binary);
        for (int i = 0; i < 768; ++i) {
            out.put(static_cast<char>(i % 256));
        }
    }
}

std::atomic<std::int32_t> g_direction{0};

std::int16_t fixedDirection(LVIMG*, ImageDescription*, std::int32_t, std::int32_t* code)
{
    *code = g_direction;
    return 0;
}

class K230PageChainTest : public EscTestHome
{
protected:
    K230PageChainTest()
    {
        installResources();
        EXPECT_EQ(0u, m_model.Initialize(nullptr));
        m_model.SetScanController(&m_controller);
        setSize(0x8001, 150);
        LV_PROP_BLOCK& p = m_model.m_props;
        p.SCAN_FACE = 3;
        p.MONO_LEVEL = 128;
    }
    ~K230PageChainTest() override { lv::devctl::SetOrientationEngine(nullptr); }

    void setSize(std::uint32_t code, std::uint16_t dpi)
    {
        LV_PROP_BLOCK& p = m_model.m_props;
        p.PAGES_SIZE_CODE = code;
        p.SCAN_RES_X = p.SCAN_RES_Y = dpi;
        m_model.m_stWindowInfo.uiXRes = m_model.m_stWindowInfo.uiYRes = dpi;
        const bool measured = code == 0x8001 || code == 53 || code == 0x8003;
        m_model.m_bMeasuredLength = measured;
        m_model.setFixedPageSize(code != 0x8001 && code != 0x8003);
    }

    // One sheet through the chain as the transfer thread runs it; the chain's result.
    std::uint32_t process(const lv::sim::Image& front, const lv::sim::Image* back,
                          std::uint32_t docLength = 0)
    {
        const LV_PROP_BLOCK& p = m_model.m_props;
        m_controller.sheets.put(LV_SHEET_IMG{}, m_controller.sheets.count() + 1);
        LV_SCAN_IMAGE entry;
        entry.info.ulPaperLength = docLength != 0 ? docLength : front.height;
        LV_IMAGE_PARAMS params;
        EXPECT_EQ(0u, m_model.DoPrepareOptionImageProcessParams(&entry, &params.pOption));
        auto give = [&](const lv::sim::Image& face, char** data, std::uint32_t* length) {
            const std::vector<std::uint8_t> jpeg =
                lv::sim::encodeJpeg(face, p.SCAN_RES_X, p.SCAN_RES_Y, 95);
            *data = static_cast<char*>(std::malloc(jpeg.size()));
            std::memcpy(*data, jpeg.data(), jpeg.size());
            *length = static_cast<std::uint32_t>(jpeg.size());
        };
        give(front, &params.pFrontData, &params.ulFrontLength);
        if (back != nullptr) {
            give(*back, &params.pBackData, &params.ulBackLength);
        }
        params.bDuplex = p.SCAN_FACE == 3;
        params.usResX = p.SCAN_RES_X;
        params.usResY = p.SCAN_RES_Y;
        params.ulPaperLength = entry.info.ulPaperLength;
        params.ucColorMode = p.COLOR_MODE;
        params.ucMonoLevel = p.MONO_LEVEL;
        params.bBlankSkip = p.BLANK_SKIP == 1;
        params.bOrientation = p.INCLINATION_ADJUST != 0;
        params.bDeskew = p.DIRECTION_ADJUST != 0;
        const std::uint32_t r = m_model.DoImageProcess(&params, m_first);
        m_first = false;
        std::free(params.pOption);
        std::free(params.pFrontData);
        std::free(params.pBackData);
        return r;
    }
    std::vector<Face> faces()
    {
        std::lock_guard lock(m_controller.mutex);
        return m_controller.faces;
    }
    LV_SHEET_IMG sheet(std::size_t index)
    {
        LV_SHEET_IMG s;
        EXPECT_TRUE(m_controller.sheets.read(index, &s));
        return s;
    }

    Controller m_controller;
    Model m_model;
    bool m_first = true;
};

TEST_F(K230PageChainTest, OptionBlockGivesTheExpectedWidthAndLength)
{
    struct Case
    {
        const char* name;
        std::uint32_t code;
        bool measured;
        double customWidth;
        std::uint8_t lengthKnown;
        std::uint32_t width;
        std::uint32_t length;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"A4", 1, false, 0, 0, 1653, 0},  // 200 dpi x 8.2677 in
        {"letter", 3, false, 0, 0, 1700, 0},
        {"A5", 5, false, 0, 0, 1165, 0},
        {"business card, measured", 53, true, 0, 1, 433, 777},
        {"small card, not measured", 0x8036, false, 0, 1, 708, 433},
        {"automatic, measured", 0x8001, true, 0, 1, 0, 777},
        {"custom", 0x8002, false, 4.0, 0, 800, 0},
        {"custom without a number", 0x8002, false, nan, 0, 0, 0},
        {"custom beyond 32 bits", 0x8002, false, 1e12, 0, 4294967295u, 0},
        {"unknown code", 99, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSize(c.code, 200);
        m_model.m_bMeasuredLength = c.measured;
        m_model.m_props.CUST_PAGE_WIDTH = c.customWidth;
        LV_SCAN_IMAGE entry;
        entry.info.ulPaperLength = 777;
        void* option = reinterpret_cast<void*>(1);
        ASSERT_EQ(0u, m_model.DoPrepareOptionImageProcessParams(&entry, &option));
        ASSERT_NE(nullptr, option);
        const auto* block = static_cast<const K230_OPTION_PARAMS*>(option);
        EXPECT_EQ(c.lengthKnown, block->bLengthKnown);
        EXPECT_EQ(c.width, block->ulWidth);
        EXPECT_EQ(c.length, block->ulLength);
        std::free(option);
    }
}

// A card's chain may start only after the scan thread has measured the next card and set the
// page-size code for that one: the card keeps the size its own measured length gives.
TEST_F(K230PageChainTest, ACardKeepsTheSizeOfItsOwnLengthWhenTheNextCardWasMeasuredFirst)
{
    struct Case
    {
        const char* name;
        std::uint32_t next;   // the code the next card left in the property block
        std::uint32_t lines;  // this card's measured length at 200 dpi
        std::uint32_t code;
        std::uint32_t width;
    };
    const Case cases[] = {
        {"2.9 inches, nearer 90 mm", 0x8036, 580, 53, 433},
        {"2.1 inches, nearer 55 mm", 53, 420, 0x8036, 708},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSize(c.next, 200);
        m_model.m_bMeasuredLength = true;
        m_model.m_bCardSizeByLength = true;
        LV_SCAN_IMAGE entry;
        entry.info.ulPaperLength = c.lines;
        void* option = nullptr;
        ASSERT_EQ(0u, m_model.DoPrepareOptionImageProcessParams(&entry, &option));
        ASSERT_NE(nullptr, option);
        const auto* block = static_cast<const K230_OPTION_PARAMS*>(option);
        EXPECT_EQ(c.code, block->ulPageSizeCode);
        EXPECT_EQ(c.width, block->ulWidth);
        EXPECT_EQ(c.lines, block->ulLength);
        std::free(option);
    }
}

// The scan thread measures the next cards while the transfer thread prepares this card's
// chain: the code it writes is guarded, and this card's code stays its own throughout.
TEST_F(K230PageChainTest, MeasuringTheNextCardsWhileACardsChainStartsLeavesItsSizeAlone)
{
    setSize(53, 200);
    m_model.m_bCardSizeByLength = true;
    std::thread scan([this] {
        for (int i = 0; i < 500; ++i) {
            m_model.SetSimilarSize(i % 2 == 0 ? 2.1 : 2.9);
        }
    });
    for (int i = 0; i < 500; ++i) {
        LV_SCAN_IMAGE entry;
        entry.info.ulPaperLength = 580;  // 2.9 inches: a 55 x 90 mm card
        LV_IMAGE_PARAMS params;
        ASSERT_EQ(0u, m_model.DoPrepareOptionImageProcessParams(&entry, &params.pOption));
        EXPECT_EQ(53u, m_model.PageSizeCode(&params));
        std::free(params.pOption);
    }
    scan.join();
}

TEST_F(K230PageChainTest, CardSizesAreCutOutCentredAndOtherSizesPassUntouched)
{
    struct Case
    {
        const char* name;
        std::uint32_t code;
        bool fixed;
        std::uint8_t lengthKnown;
        std::uint32_t cutWidth, cutLength;
        std::int32_t width, height;  // of the page afterwards
    };
    // the page is 600 x 400 at 200 dpi
    const Case cases[] = {
        {"business card", 53, true, 1, 433, 300, 433, 296},               // rounded down to 8 lines
        {"small card, automatic", 0x8036, false, 0, 300, 300, 300, 292},  // less 1.1 mm
        {"other size with a width", 1, true, 1, 433, 300, 600, 400},
        {"cut beyond the page", 53, true, 1, 900, 500, 600, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSize(c.code, 200);
        m_model.setFixedPageSize(c.fixed);
        const std::vector<std::uint8_t> jpeg =
            lv::sim::encodeJpeg(pattern("text", 600, 400), 200, 200, 90);
        ImageDescription* desc = nullptr;
        LVIMG* image = nullptr;
        ASSERT_EQ(0, QTJPEG_ReadJPEG(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), &desc,
                                     &image));
        K230_OPTION_PARAMS block{c.lengthKnown, c.cutWidth, c.cutLength, c.code};
        LV_IMAGE_PARAMS params;
        params.usResX = params.usResY = 200;
        params.pOption = &block;
        EXPECT_EQ(0u, m_model.DoSingleFacePreProcess(&image, desc, true, &params));
        EXPECT_EQ(c.width, image->width);
        EXPECT_EQ(c.height, image->height);
        EXPECT_EQ(c.width, desc->width);
        DisposeLVIMG(image);
        DisposeImageDescription(desc);
    }
}

TEST_F(K230PageChainTest, SkewedSheetsOnDarkAndLightBackingsAreCroppedToTheDocument)
{
    struct Case
    {
        const char* name;
        int background;
        double skew;
    };
    const Case cases[] = {
        {"dark backing", 90, 2.5},
        {"light backing", 190, -3.0},
    };
    m_model.m_props.COLOR_MODE = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::croptest::ScanSpec spec;
        spec.docWidthMm = 148;
        spec.docHeightMm = 210;
        spec.dpi = 150;
        spec.background = c.background;
        spec.skewDegrees = c.skew;
        spec.pageWidthMm = 220;
        const lv::croptest::ScannedPage scanned = lv::croptest::makeScannedPage(spec);
        ASSERT_TRUE(lv::croptest::fits(scanned));
        const lv::sim::Image page = toImage(scanned);
        const std::size_t before = faces().size();
        ASSERT_EQ(0u, process(page, &page));
        const std::vector<Face> got = faces();
        ASSERT_EQ(before + 2, got.size());
        for (std::size_t i = before; i < got.size(); ++i) {
            // the uncropped page is half as wide again
            EXPECT_NEAR(scanned.docWidthPx, got[i].width, 0.05 * scanned.docWidthPx);
            EXPECT_NEAR(scanned.docHeightPx, got[i].height, 0.05 * scanned.docHeightPx);
        }
    }
    EXPECT_EQ(0, m_model.cropErrorFace());
}

TEST_F(K230PageChainTest, AFaceWithoutADocumentGoesOnUncroppedAndIsRemembered)
{
    m_model.m_props.COLOR_MODE = 1;
    lv::croptest::ScanSpec spec;
    spec.dpi = 150;
    spec.docWidthMm = 148;
    spec.docHeightMm = 210;
    const lv::sim::Image front = toImage(lv::croptest::makeScannedPage(spec));
    spec.document = false;
    const lv::sim::Image back = toImage(lv::croptest::makeScannedPage(spec));
    ASSERT_EQ(0u, process(front, &front));
    ASSERT_EQ(0u, process(front, &back));  // sheet 1 of the run
    const std::vector<Face> got = faces();
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(static_cast<std::int32_t>(back.width), got[3].width);
    EXPECT_EQ(static_cast<std::int32_t>(back.height), got[3].height);
    EXPECT_EQ(2 * 1 + 2, m_model.cropErrorFace());
}

TEST_F(K230PageChainTest, AFaceWhoseCutFailsGoesOnStraightenedAndTheRunLogsItOnce)
{
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    m_model.m_props.COLOR_MODE = 3;  // gray faces keep their pixels here
    // a strip 19 mm wide turned by 3 degrees: found, but too narrow to cut (-4)
    lv::croptest::ScanSpec spec;
    spec.dpi = 150;
    spec.docWidthMm = 19;
    spec.docHeightMm = 150;
    spec.kind = lv::croptest::DocKind::Receipt;
    spec.skewDegrees = 3.0;
    spec.pageWidthMm = 220;
    spec.centreXmm = 110;
    spec.background = 140;
    const lv::croptest::ScannedPage scanned = lv::croptest::makeScannedPage(spec);
    ASSERT_TRUE(lv::croptest::fits(scanned));
    const lv::sim::Image page = toImage(scanned);
    // how far the strip's left edge moves across 90 mm of its length (searched from 30 mm
    // left of the middle, clear of the corners a turn fills)
    const auto drift = [](const std::vector<std::uint8_t>& px, int width, int top) {
        const auto edge = [&](int row) {
            for (int x = width / 2 - 177; x < width; ++x) {
                if (px[static_cast<std::size_t>(row) * width + x] > 188) {
                    return x;
                }
            }
            return -1;
        };
        const int span = 90 * 150 * 10 / 254;
        return std::abs(edge(top + span) - edge(top));
    };
    std::vector<std::uint8_t> scannedGray(page.rgb.size() / 3);
    for (std::size_t i = 0; i < scannedGray.size(); ++i) {
        scannedGray[i] = page.rgb[3 * i + 1];
    }
    const int top = static_cast<int>(scanned.corners[0][1]) + 150;
    ASSERT_GT(drift(scannedGray, static_cast<int>(page.width), top), 25);  // 4.7 mm
    for (int sheet = 0; sheet < 2; ++sheet) {
        SCOPED_TRACE(sheet);
        const std::size_t before = faces().size();
        ASSERT_EQ(0u, process(page, &page));
        const std::vector<Face> got = faces();
        ASSERT_EQ(before + 2, got.size());
        for (std::size_t i = before; i < got.size(); ++i) {
            // uncut, at the scan's size, and turned straight: the edge drifts under 1.5 mm
            // (the detection's angle steps and the edge's ramp), against 4.7 mm as scanned
            ASSERT_EQ(8, got[i].depth);
            EXPECT_EQ(static_cast<std::int32_t>(page.width), got[i].width);
            EXPECT_EQ(static_cast<std::int32_t>(page.height), got[i].height);
            EXPECT_LT(drift(got[i].pixels, got[i].width, top), 9);
        }
        EXPECT_EQ(2 * sheet + 2, m_model.cropErrorFace());
    }
    // the run's first failed cut only is logged, with its sheet and face
    int lines = 0;
    for (const auto& e : console.entries()) {
        if (e.line.find("the document was not cut out") != std::string::npos) {
            ++lines;
            EXPECT_NE(std::string::npos, e.line.find("Sheet 1 (front)")) << e.line;
        }
    }
    EXPECT_EQ(1, lines);
    lv::plat::setConsoleForTesting(nullptr);
}

TEST_F(K230PageChainTest, FacesComeOutAtTheDepthJudgedOrAskedFor)
{
    struct Case
    {
        const char* name;
        std::uint8_t colorMode;
        std::uint8_t gammaType;
        std::uint16_t dpi;
        const char* page;  // "photo", "text"
        std::int32_t depth;
        std::uint16_t type;
        std::int32_t hResFactor;  // of the delivered page against the scan
    };
    const Case cases[] = {
        {"automatic, colour photo", 0, 0, 150, "photo", 32, 0, 1},
        {"automatic, black text", 0, 0, 150, "text", 1, 2, 2},
        {"colour", 1, 0, 150, "text", 32, 0, 1},
        {"gray", 3, 1, 150, "photo", 8, 0, 1},
        {"black-and-white, doubled then diffused", 2, 0, 150, "text", 1, 2, 2},
        {"black-and-white, gamma table", 2, 1, 150, "text", 1, 2, 2},
        {"black-and-white at 600 dpi, diffusion doubles", 2, 0, 600, "text", 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSize(1, c.dpi);  // A4 width, no cropping
        LV_PROP_BLOCK& p = m_model.m_props;
        p.SCAN_FACE = 1;
        p.COLOR_MODE = c.colorMode;
        p.GAMMA_CONV_TYPE = c.gammaType;
        const std::uint32_t w = px(60, c.dpi);
        const std::uint32_t h = px(40, c.dpi);
        const lv::sim::Image page =
            std::string(c.page) == "photo" ? photo(w, h) : pattern("text", w, h);
        const std::size_t before = faces().size();
        ASSERT_EQ(0u, process(page, nullptr));
        const std::vector<Face> got = faces();
        ASSERT_EQ(before + 1, got.size());
        const Face& f = got.back();
        EXPECT_TRUE(f.image);
        EXPECT_EQ(c.depth, f.depth);
        EXPECT_EQ(c.type, f.type);
        EXPECT_EQ(c.hResFactor * c.dpi, f.hRes);
        EXPECT_EQ(static_cast<std::int32_t>(w) * c.hResFactor, f.width);
    }
}

TEST_F(K230PageChainTest, BlankFacesOfTwoSidedSheetsAreDroppedOrKeptByTheirMeasures)
{
    struct Case
    {
        const char* name;
        int frontSpecks, backSpecks;  // -1: a page of text
        bool blankSkip;
        bool frontKept, backKept;
        std::uint8_t frontSkipped, backSkipped;
    };
    const Case cases[] = {
        {"both white: nothing", 0, 0, true, false, false, 1, 1},
        {"equal specks: both after the redo", 30, 30, true, true, true, 0, 0},
        {"front has more: the front", 60, 20, true, true, false, 0, 1},
        {"back has more: the back", 20, 60, true, false, true, 1, 0},
        {"blank front, written back", 0, -1, true, false, true, 1, 0},
        {"written front, blank back", -1, 0, true, true, false, 0, 1},
        {"skipping off keeps blank faces", 0, 0, false, true, true, 0, 0},
    };
    LV_PROP_BLOCK& p = m_model.m_props;
    setSize(1, 150);
    p.COLOR_MODE = 3;
    const std::uint32_t w = px(100, 150);
    const std::uint32_t h = px(140, 150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.BLANK_SKIP = c.blankSkip ? 1 : 0;
        p.INCLINATION_ADJUST = c.blankSkip ? 0 : 1;  // judged all the same
        g_direction = 1;
        lv::devctl::SetOrientationEngine(&fixedDirection);
        auto face = [&](int specks, std::uint32_t seed) {
            return specks < 0 ? pattern("text", w, h) : paper(w, h, specks, seed);
        };
        const lv::sim::Image front = face(c.frontSpecks, 1);
        const lv::sim::Image back = face(c.backSpecks, c.frontSpecks == c.backSpecks ? 1 : 2);
        const std::size_t before = faces().size();
        const std::size_t index = m_controller.sheets.count();
        ASSERT_EQ(0u, process(front, &back));
        std::vector<Face> got = faces();
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
        bool frontKept = false;
        bool backKept = false;
        for (const Face& f : got) {
            (f.front ? frontKept : backKept) |= f.image;
        }
        EXPECT_EQ(c.frontKept, frontKept);
        EXPECT_EQ(c.backKept, backKept);
        ASSERT_FALSE(got.empty());
        EXPECT_TRUE(got.front().front);  // the front is always handed over first
        const LV_SHEET_IMG s = sheet(index);
        EXPECT_EQ(c.frontSkipped, s.frontSkipped);
        EXPECT_EQ(c.backSkipped, s.backSkipped);
        EXPECT_TRUE(m_controller.lastDouble);
    }
}

TEST_F(K230PageChainTest, ABlankOneSidedPageIsDroppedAndMarkedSkipped)
{
    LV_PROP_BLOCK& p = m_model.m_props;
    setSize(1, 150);
    p.SCAN_FACE = 1;
    p.COLOR_MODE = 0;
    p.BLANK_SKIP = 1;
    ASSERT_EQ(0u, process(paper(px(100, 150), px(140, 150), 2, 7), nullptr));
    const std::vector<Face> got = faces();
    ASSERT_EQ(1u, got.size());
    EXPECT_FALSE(got[0].image);
    EXPECT_EQ(1, sheet(0).frontSkipped);
    EXPECT_FALSE(m_controller.lastDouble);
}

TEST_F(K230PageChainTest, ShortFacesGetACardFileAndLongOnesMarkTheJob)
{
    struct Case
    {
        const char* name;
        std::uint32_t code;
        std::uint16_t dpi;
        double heightMm;
        double docLengthMm;  // measured, automatic size
        bool card;
        bool bigPage;
    };
    const Case cases[] = {
        {"business card", 1, 150, 55, 0, true, false},
        {"A4 sheet", 1, 150, 297, 0, false, true},
        {"short page at 600 dpi", 1, 600, 55, 0, false, false},
        {"automatic, 171 mm measured", 0x8001, 150, 100, 171, true, false},
        {"automatic, 173 mm measured", 0x8001, 150, 100, 173, false, true},
    };
    LV_PROP_BLOCK& p = m_model.m_props;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSize(c.code, c.dpi);
        p.SCAN_FACE = 1;
        p.COLOR_MODE = 1;
        m_controller.cards.clear();
        m_controller.bigPage = false;
        lv::croptest::ScanSpec spec;
        spec.dpi = c.dpi;
        spec.docWidthMm = 85;
        spec.docHeightMm = c.heightMm;
        spec.pageWidthMm = 100;
        const lv::sim::Image page = c.code == 0x8001
                                        ? toImage(lv::croptest::makeScannedPage(spec))
                                        : pattern("text", px(90, c.dpi), px(c.heightMm, c.dpi));
        const std::size_t index = m_controller.sheets.count();
        const std::uint32_t docLength = c.docLengthMm > 0 ? px(c.docLengthMm, c.dpi) : 0;
        ASSERT_EQ(0u, process(page, nullptr, docLength));
        EXPECT_EQ(c.card ? 1u : 0u, m_controller.cards.size());
        EXPECT_EQ(c.bigPage, m_controller.bigPage);
        const LV_SHEET_IMG s = sheet(index);
        EXPECT_EQ(c.card, !s.frontCardFile.empty() && fs::exists(s.frontCardFile));
    }
}

TEST_F(K230PageChainTest, TheShadowBandOfAFixedSizeFrontIsWhitenedBeforeBinarising)
{
    LV_PROP_BLOCK& p = m_model.m_props;
    setSize(1, 150);
    p.SCAN_FACE = 1;
    p.COLOR_MODE = 2;
    // text with the sheet's thin shadow across its top
    lv::sim::Image page = pattern("text", px(120, 150), px(80, 150));
    const std::uint32_t band = 10;
    for (std::uint32_t y = 4; y < 8; ++y) {
        std::memset(&page.rgb[std::size_t{y} * page.width * 3], 40, page.width * 3);
    }
    // black bits in the first `rows` rows of a delivered 1-bit page
    auto blackInTop = [](const Face& f, std::uint32_t rows) {
        const int rowBytes = (f.width + 7) / 8;
        int black = 0;
        for (std::size_t i = 0; i < std::size_t(rows) * rowBytes; ++i) {
            black += __builtin_popcount(f.pixels[i]);
        }
        return black;
    };
    for (const bool fixed : {true, false}) {
        SCOPED_TRACE(fixed ? "fixed size" : "automatic");
        m_model.setFixedPageSize(fixed);
        const std::size_t before = faces().size();
        ASSERT_EQ(0u, process(page, nullptr, page.height));
        const Face f = faces()[before];
        ASSERT_EQ(1, f.depth);
        const int black = blackInTop(f, 2 * band);  // the 1-bit page is twice the size
        if (fixed) {
            EXPECT_EQ(0, black);
        } else {
            EXPECT_GT(black, f.width * 4);  // half the shadow's rows
        }
    }
}

TEST_F(K230PageChainTest, OrientationTurnsThePageOrItsGrayCopyByTheEngineDirection)
{
    struct Case
    {
        std::int32_t direction;
        bool turned;  // by 180 degrees here, 90 and 270 swap the sides
        bool swapped;
    };
    const Case cases[] = {
        {1, false, false}, {0, false, false}, {7, false, false},
        {3, true, false},  {2, false, true},  {4, false, true},
    };
    LV_PROP_BLOCK& p = m_model.m_props;
    setSize(1, 150);
    p.SCAN_FACE = 1;
    p.INCLINATION_ADJUST = 1;
    lv::devctl::SetOrientationEngine(&fixedDirection);
    // a dark block in the top-left corner of white paper
    lv::sim::Image page = paper(px(100, 150), px(60, 150), 0, 1);
    for (std::uint32_t y = 10; y < 60; ++y) {
        for (std::uint32_t x = 10; x < 60; ++x) {
            std::uint8_t* q = &page.rgb[(std::size_t{y} * page.width + x) * 3];
            q[0] = q[1] = q[2] = 20;
        }
    }
    for (const std::uint8_t colorMode : {std::uint8_t{3}, std::uint8_t{2}}) {
        p.COLOR_MODE = colorMode;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << int(colorMode) << " dir " << c.direction);
            g_direction = c.direction;
            const std::size_t before = faces().size();
            ASSERT_EQ(0u, process(page, nullptr));
            const Face f = faces()[before];
            const std::int32_t scale = colorMode == 2 ? 2 : 1;
            EXPECT_EQ(static_cast<std::int32_t>(c.swapped ? page.height : page.width) * scale,
                      f.width);
            if (!c.swapped) {
                // the block's corner: top-left unless turned upside down
                auto dark = [&](int x, int y) {
                    if (f.depth == 8) {
                        return f.pixels[std::size_t(y) * f.width + x] < 128;
                    }
                    const int rowBytes = (f.width + 7) / 8;
                    return ((f.pixels[std::size_t(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1) != 0;
                };
                const int s = scale;
                EXPECT_EQ(!c.turned, dark(30 * s, 30 * s));
                EXPECT_EQ(c.turned, dark(f.width - 30 * s, f.height - 30 * s));
            }
        }
    }
}

// The back asks for its turn while the front is still on its own steps; each face is turned
// by its own answer.
TEST_F(K230PageChainTest, TheBackAsksForItsTurnBesideTheFront)
{
    using lv::devctltest::OrientationMeeting;
    LV_PROP_BLOCK& p = m_model.m_props;
    setSize(1, 150);
    p.COLOR_MODE = 1;
    p.INCLINATION_ADJUST = 1;
    lv::devctl::SetOrientationEngine(&OrientationMeeting::entry);
    OrientationMeeting::begin();
    // longer than 158 mm: the card copy of a shorter face waits for the front's turn
    const lv::sim::Image front = pattern("text", px(100, 150), px(200, 150));
    const lv::sim::Image back = photo(front.width, front.height);
    const std::size_t index = m_controller.sheets.count();
    m_model.setPageIndex(static_cast<std::uint32_t>(index));
    const std::size_t before = faces().size();
    ASSERT_EQ(0u, process(front, &back));
    EXPECT_TRUE(OrientationMeeting::wasMet());
    const std::vector<Face> got = faces();
    ASSERT_EQ(before + 2, got.size());
    for (std::size_t i = before; i < got.size(); ++i) {
        EXPECT_EQ(static_cast<std::int32_t>(front.height), got[i].width) << i;  // turned a quarter
    }
}

TEST_F(K230PageChainTest, TheHandOverResultIsPassedOnOrMapped)
{
    struct Case
    {
        std::int32_t result;
        std::uint32_t code;
    };
    const Case cases[] = {{0, 0}, {40, 40}, {9, 9}, {36, 36}, {5, lv::esc::kHandOverFailed}};
    LV_PROP_BLOCK& p = m_model.m_props;
    setSize(1, 150);
    p.SCAN_FACE = 1;
    p.COLOR_MODE = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        m_controller.result = c.result;
        const std::uint32_t pageIndex = m_model.pageIndex();
        EXPECT_EQ(c.code, process(pattern("text", 200, 150), nullptr));
        // only a page handed over whole advances the run's count
        EXPECT_EQ(pageIndex + (c.code == 0 ? 1u : 0u), m_model.pageIndex());
    }
}

TEST_F(K230PageChainTest, TwoSidedSheetsComeOutTheSameWithTheBackBesideTheFrontOrAfterIt)
{
    struct Setting
    {
        const char* name;
        std::uint8_t colour, blank, deskew, orientation;
    };
    const Setting settings[] = {
        {"judged_colour_turned", 0, 0, 0, 1},
        {"black_and_white_deskewed_blank_faces_skipped", 2, 1, 1, 0},
    };
    lv::croptest::ScanSpec spec;
    spec.dpi = 150;
    spec.docWidthMm = 90;
    spec.docHeightMm = 120;
    spec.pageWidthMm = 120;
    spec.centreXmm = 60;
    spec.skewDegrees = 2.0;
    const lv::sim::Image skewed = toImage(lv::croptest::makeScannedPage(spec));
    spec.skewDegrees = 0;
    spec.document = false;
    const lv::sim::Image none = toImage(lv::croptest::makeScannedPage(spec));
    const std::uint32_t w = skewed.width;
    const std::uint32_t h = skewed.height;
    const lv::sim::Image sheets[][2] = {
        {skewed, photo(w, h)},
        {paper(w, h, 30, 1), paper(w, h, 30, 1)},  // both blank, a tie: both come back
        {skewed, none},                            // the back has no document: it goes on uncropped
    };
    lv::devctl::SetOrientationEngine(&fixedDirection);
    g_direction = 2;
    LV_PROP_BLOCK& p = m_model.m_props;
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        p.COLOR_MODE = setting.colour;
        p.BLANK_SKIP = setting.blank;
        p.DIRECTION_ADJUST = setting.deskew;
        p.INCLINATION_ADJUST = setting.orientation;
        std::vector<Face> got[2];
        std::vector<std::vector<int>> marks[2];
        for (const bool beside : {true, false}) {
            m_model.setFacesInParallelForTesting(beside);
            m_first = true;
            const std::size_t before = faces().size();
            for (const auto& sheetFaces : sheets) {
                const std::size_t index = m_controller.sheets.count();
                m_model.setPageIndex(static_cast<std::uint32_t>(index));
                ASSERT_EQ(0u, process(sheetFaces[0], &sheetFaces[1]));
                const LV_SHEET_IMG s = sheet(index);
                // the face this sheet marked as uncropped: 1 front, 2 back, else 0
                const std::int32_t marked = m_model.cropErrorFace() - 2 * static_cast<int>(index);
                marks[beside ? 0 : 1].push_back({s.frontSkipped, s.backSkipped,
                                                 fs::exists(s.frontPreviewFile),
                                                 fs::exists(s.backPreviewFile), s.orientationCode,
                                                 marked == 1 || marked == 2 ? marked : 0});
            }
            std::vector<Face> all = faces();
            got[beside ? 0 : 1].assign(all.begin() + static_cast<std::ptrdiff_t>(before),
                                       all.end());
        }
        m_model.setFacesInParallelForTesting(true);
        EXPECT_EQ(marks[0], marks[1]);
        EXPECT_EQ(2, marks[0].back()[5]) << "the last sheet's back had no document";
        ASSERT_EQ(got[0].size(), got[1].size());
        EXPECT_GE(got[0].size(), std::size(sheets));
        for (std::size_t i = 0; i < got[0].size(); ++i) {
            EXPECT_TRUE(got[0][i] == got[1][i]) << "face " << i;
        }
    }
}

}  // namespace
