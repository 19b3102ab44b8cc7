// The K6200 page image chain on scanned-looking pages: the depths as judged, the cut-outs of
// cards and carrier sheets, cropping of skewed sheets and carrier sheets left whole, the
// carrier sheets' own gamma tables and blank test, and the A3 halves: kept across runs and
// united, the refusals, single halves, and the drops at a run's end and at a stop.
//
// Contents
//   Controller, UniteCall, Model the scan controller that records, the model on the chain
//   K6200PageChainTest           depths, card and carrier-sheet cut-outs, skewed sheets, the
//                                carrier sheets' gamma tables and blank test
//   A3 halves                    united across runs, refused, single, judged whole, dropped at
//                                a failed run's end and at a stop
//   the carrier-sheet plug-in    the real plug-in uniting the halves of two runs
#include "CarrierSheetPage.h"
#include "EscTestHome.h"

#include "lvcore/JpegFiles.h"
#include "lvcroptest/ScannedPageGen.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvdevctl/OrientationEntry.h"
#include "lvdevctltest/QuietScanController.h"
#include "lvesc/EscErrors.h"
#include "lvesc/K230PageChain.h"
#include "lvesc/LvDevCtlK6200.h"
#include "lvp2i/A3Attach.h"
#include "lvplat/Paths.h"
#include "lvsim/Image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One face as the scan controller received it.
struct Face
{
    bool front = false;
    bool image = false;
    std::int32_t depth = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double leftLevel = 0;   // mean green (gray) level of the left and right halves
    double rightLevel = 0;  // (32- and 8-bit pages)
};

double meanLevel(const LVIMG& img, std::int32_t x0, std::int32_t x1)
{
    double sum = 0;
    std::int64_t n = 0;
    for (std::int32_t y = 0; y < img.height; y += 2) {
        const std::uint8_t* row = img.data + static_cast<std::size_t>(y) * img.rowBytes;
        for (std::int32_t x = x0; x < x1; x += 2) {
            sum += img.depth == 32 ? row[x * 4 + 2] : row[x];
            ++n;
        }
    }
    return n != 0 ? sum / static_cast<double>(n) : 0;
}

class Controller final : public QuietScanController
{
public:
    void scanComplete(LV_PAGE_COMPRESS*, bool) override {}
    std::int32_t scanCompleteResult(LV_PAGE_COMPRESS* page, bool) override
    {
        Face f;
        f.front = page->bFront != 0;
        if (page->theLVIMG != nullptr && *page->theLVIMG != nullptr) {
            const LVIMG& img = **page->theLVIMG;
            f.image = true;
            f.depth = img.depth;
            f.width = img.width;
            f.height = img.height;
            if (img.depth == 32 || img.depth == 8) {
                f.leftLevel = meanLevel(img, 0, img.width / 2);
                f.rightLevel = meanLevel(img, img.width / 2, img.width);
            }
        }
        std::lock_guard lock(mutex);
        faces.push_back(f);
        return 0;
    }
    void setVendrickHasBigPage() override { bigPage = true; }
    std::uint8_t hardWareType() const override { return 30; }

    // the A3 state and the kept half
    std::int32_t scanFinishFlag() const override { return flag; }
    void setScanFlag(std::int32_t f) override { flag = f; }
    bool hasPreviousFace() const override { return half.held(); }
    void setA3Image(LVIMG* image, const ImageDescription* desc) override { half.set(image, desc); }
    bool takeA3Image(LVIMG** image, ImageDescription** desc) override
    {
        return half.take(image, desc);
    }
    void releaseA3Image() override
    {
        half.release();
        ++releases;
    }
    std::int32_t IMFRStartIndex() const override { return start; }
    void setIMFRStartIndex(std::int32_t index) override { start = index; }
    std::int32_t lastestScanCount() const override { return latest; }
    void addLastestScanCount() override { ++latest; }
    void removeLastestScan() override { --latest; }

    std::mutex mutex;
    std::vector<Face> faces;
    std::atomic<bool> bigPage{false};
    std::atomic<std::int32_t> flag{0};
    LvA3Half half;
    std::atomic<int> releases{0};
    std::atomic<std::int32_t> start{0};
    std::atomic<std::int32_t> latest{0};
};

// The carrier-sheet plug-in's uniting: a pair side by side (the first given at the left),
// a single half as it is; the descriptions take the new size.
struct UniteCall
{
    std::int32_t firstWidth;
    std::int32_t secondWidth;  // 0: a single half
    int duplex;
    int direction;
    int scannerType;
    unsigned short language;
};
std::mutex g_uniteMutex;
std::vector<UniteCall> g_unites;
std::atomic<int> g_uniteResult{0};

int fakeUnite(LVIMG** out, LVIMG* first, ImageDescription* firstDesc, LVIMG* second,
              ImageDescription* secondDesc, int, int duplex, int direction, bool*, bool,
              int scannerType, unsigned short language)
{
    {
        std::lock_guard lock(g_uniteMutex);
        g_unites.push_back({first->width, second != nullptr ? second->width : 0, duplex, direction,
                            scannerType, language});
    }
    if (g_uniteResult != 0) {
        return g_uniteResult;
    }
    Rect r;
    r.right = static_cast<std::int16_t>(first->width + (second != nullptr ? second->width : 0));
    r.bottom =
        static_cast<std::int16_t>(std::max(first->height, second != nullptr ? second->height : 0));
    if (const std::int32_t c = CreateNewLVIMGPtr(out, &r, 32); c != 0) {
        return c;
    }
    std::memset((*out)->data, 255, (*out)->size);
    std::int32_t x = 0;
    for (const LVIMG* part : {first, second}) {
        if (part == nullptr) {
            continue;
        }
        for (std::int32_t y = 0; y < part->height; ++y) {
            std::memcpy((*out)->data + static_cast<std::size_t>(y) * (*out)->rowBytes + x * 4,
                        part->data + static_cast<std::size_t>(y) * part->rowBytes,
                        static_cast<std::size_t>(part->width) * 4);
        }
        x += part->width;
    }
    for (ImageDescription* d : {firstDesc, secondDesc}) {
        if (d != nullptr) {
            d->width = static_cast<std::uint16_t>(r.right);
            d->height = static_cast<std::uint16_t>(r.bottom);
        }
    }
    return 0;
}

class Model final : public LvDevCtlK6200
{
public:
    using LvDevCtlK6200::m_bMeasuredLength;
    using LvDevCtlK6200::m_props;
    using LvDevCtlK6200::m_stWindowInfo;
    void setFixedPageSize(bool fixed) { m_bFixedPageSize = fixed; }
    void setProcessMode(std::uint8_t mode) { setCarrierSheetKind(mode); }
    void setCarrier(bool carrier) { setCarrierSheetFound(carrier); }
};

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

// Blank paper with `specks` faint dots at seeded places.
lv::sim::Image paper(std::uint32_t w, std::uint32_t h, int specks, std::uint32_t seed,
                     std::uint8_t level = 238)
{
    lv::sim::Image image;
    image.width = w;
    image.height = h;
    image.rgb.assign(std::size_t{w} * h * 3, level);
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

// The profile and tables; the carrier sheet's normal table turns levels over, so a page that
// went through it is told apart from one that did not.
void installResources()
{
    const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
    fs::create_directories(resources);
    fs::copy_file(fs::path(LV_ICC_DIR) / "Lumivane K6200.icm", resources / "Lumivane K6200.icm");
    for (const char* name : {"Docmode.gmm", "Bizmode.gmm", "CSNmlMode.gmm", "CSDocMode.gmm"}) {
        const bool inverted = std::string(name) == "CSNmlMode.gmm";
        std::ofstream out(resources / name, std::ios::binary);
        for (int i = 0; i < 768; ++i) {
            out.put(static_cast<char>(inverted ? 255 - i % 256 : i % 256));
        }
    }
}

std::atomic<std::int32_t> g_direction{0};

std::int16_t fixedDirection(LVIMG*, ImageDescription*, std::int32_t, std::int32_t* code)
{
    *code = g_direction;
    return 0;
}

// A sheet record as the K6200's scan thread writes it.
LV_SHEET_IMG sheetRecord(bool carrier, std::int32_t half = 1, bool single = false,
                         bool pending = false)
{
    LV_SHEET_IMG s;
    s.status = 1;
    s.carrierSheet = carrier ? 1 : 0;
    s.hardwareType = 30;
    s.separateCarrierPages = carrier && single ? 1 : 0;
    s.carrierSheetValue = carrier ? half : 1;
    s.a3Pending = pending ? 1 : 0;
    return s;
}

constexpr unsigned kDpi = 100;

class K6200PageChainTest : public EscTestHome
{
protected:
    K6200PageChainTest()
    {
        installResources();
        EXPECT_EQ(0u, m_model.Initialize(nullptr));
        m_model.SetScanController(&m_controller);
        m_table.QDUniteImages = fakeUnite;
        m_tablePointer = &m_table;
        m_model.SetA3Attach(reinterpret_cast<__CFBundle*>(&m_table), &m_tablePointer);
        {
            std::lock_guard lock(g_uniteMutex);
            g_unites.clear();
        }
        g_uniteResult = 0;
        setSize(0x8001, kDpi);
        LV_PROP_BLOCK& p = m_model.m_props;
        p.SCAN_FACE = 1;
        p.MONO_LEVEL = 128;
        p.COLOR_MODE = 1;
    }
    ~K6200PageChainTest() override { lv::devctl::SetOrientationEngine(nullptr); }

    void setSize(std::uint32_t code, std::uint16_t dpi)
    {
        LV_PROP_BLOCK& p = m_model.m_props;
        p.PAGES_SIZE_CODE = code;
        p.SCAN_RES_X = p.SCAN_RES_Y = dpi;
        m_model.m_stWindowInfo.uiXRes = m_model.m_stWindowInfo.uiYRes = dpi;
        m_model.m_bMeasuredLength = code == 0x8001 || code == 53 || code == 0x8003;
        m_model.setFixedPageSize(code != 0x8001 && code != 0x8003);
    }

    // One page through the chain as the transfer thread runs it, its sheet record put where
    // the scan thread puts it; the chain's result.
    std::uint32_t process(const lv::sim::Image& face, const LV_SHEET_IMG& sheet,
                          std::uint32_t docLength = 0)
    {
        const LV_PROP_BLOCK& p = m_model.m_props;
        const std::size_t index =
            static_cast<std::size_t>(m_controller.start.load()) + m_model.pageIndex();
        m_controller.sheets.put(sheet, index + 1);
        LV_SCAN_IMAGE entry;
        entry.info.ulPaperLength = docLength != 0 ? docLength : face.height;
        LV_IMAGE_PARAMS params;
        EXPECT_EQ(0u, m_model.DoPrepareOptionImageProcessParams(&entry, &params.pOption));
        const std::vector<std::uint8_t> jpeg =
            lv::sim::encodeJpeg(face, p.SCAN_RES_X, p.SCAN_RES_Y, 95);
        params.pFrontData = static_cast<char*>(std::malloc(jpeg.size()));
        std::memcpy(params.pFrontData, jpeg.data(), jpeg.size());
        params.ulFrontLength = static_cast<std::uint32_t>(jpeg.size());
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
        return r;
    }
    // The next run of the same job: it starts after the sheets of the run before.
    void nextRun()
    {
        m_controller.start = m_controller.start + m_controller.latest;
        m_controller.latest = 0;
        m_model.setPageIndex(0);
    }
    std::vector<Face> faces()
    {
        std::lock_guard lock(m_controller.mutex);
        return m_controller.faces;
    }
    std::vector<UniteCall> unites()
    {
        std::lock_guard lock(g_uniteMutex);
        return g_unites;
    }
    LV_SHEET_IMG sheet(std::size_t index)
    {
        LV_SHEET_IMG s;
        EXPECT_TRUE(m_controller.sheets.read(index, &s));
        return s;
    }
    // A half of an A3 document in the carrier sheet, 240 x 350 mm as scanned.
    lv::sim::Image half(bool dark) const
    {
        const std::uint32_t w = px(240, kDpi);
        const std::uint32_t h = px(350, kDpi);
        return dark ? paper(w, h, 0, 1, 70) : photo(w, h);
    }

    Controller m_controller;
    Model m_model;
    _A3AttachInterfaceStruct m_table{};
    _A3AttachInterfaceStruct* m_tablePointer = nullptr;
    bool m_first = true;
};

TEST_F(K6200PageChainTest, FacesComeOutAtTheDepthJudgedOrAskedFor)
{
    struct Case
    {
        const char* name;
        std::uint8_t colorMode;
        std::uint8_t gammaType;
        const char* page;  // "photo", "text"
        std::int32_t depth;
        std::int32_t widthFactor;  // of the delivered page against the scan
    };
    const Case cases[] = {
        {"automatic, colour photo", 0, 0, "photo", 32, 1},
        {"automatic, black text", 0, 0, "text", 1, 2},
        {"gray", 3, 1, "photo", 8, 1},
        {"black-and-white, gamma table", 2, 1, "text", 1, 2},
    };
    setSize(1, 150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LV_PROP_BLOCK& p = m_model.m_props;
        p.COLOR_MODE = c.colorMode;
        p.GAMMA_CONV_TYPE = c.gammaType;
        const std::uint32_t w = px(60, 150);
        const std::uint32_t h = px(40, 150);
        const lv::sim::Image page =
            std::string(c.page) == "photo" ? photo(w, h) : pattern("text", w, h);
        const std::size_t before = faces().size();
        const std::uint32_t index = m_model.pageIndex();
        ASSERT_EQ(0u, process(page, sheetRecord(false)));
        const std::vector<Face> got = faces();
        ASSERT_EQ(before + 1, got.size());
        const Face& f = got.back();
        EXPECT_TRUE(f.image);
        EXPECT_TRUE(f.front);
        EXPECT_EQ(c.depth, f.depth);
        EXPECT_EQ(static_cast<std::int32_t>(w) * c.widthFactor, f.width);
        EXPECT_EQ(index + 1, m_model.pageIndex());
    }
    EXPECT_EQ(static_cast<std::int32_t>(std::size(cases)), m_controller.latest.load());
    EXPECT_EQ(0, m_controller.flag.load());
    EXPECT_TRUE(unites().empty());
}

TEST_F(K6200PageChainTest, CardsAreCutFromTheCornerCarrierSheetsFromTheirFrameOthersOnlyShortened)
{
    struct Case
    {
        const char* name;
        std::uint32_t code;
        bool fixed;
        bool carrier;
        K230_OPTION_PARAMS block;
        std::int32_t pageWidth, pageHeight;  // at 100 dpi
        std::int32_t width, height;          // afterwards
    };
    const Case cases[] = {
        // 55 x 91 mm card: not centred, the length 1.1 mm shorter and down to 8 lines
        {"business card", 53, false, false, {1, 216, 360, 0}, 400, 500, 216, 352},
        {"card on a carrier sheet: 220 x 335 mm",
         53,
         false,
         true,
         {1, 216, 360, 0},
         900,
         1400,
         864,
         1312},
        {"card on a short carrier sheet", 53, false, true, {1, 216, 360, 0}, 900, 1000, 864, 1000},
        {"A4 with a measured length", 1, true, false, {1, 0, 1003, 0}, 850, 1200, 850, 1000},
        {"longer than the page: untouched", 1, true, false, {1, 0, 1300, 0}, 850, 1200, 850, 1200},
        {"automatic, no length", 0x8001, false, false, {0, 0, 0, 0}, 850, 1200, 850, 1200},
        // 6.5 mm (24 lines) down, 335 mm (1312 lines) long, 220 mm wide and centred
        {"carrier sheet", 0x8001, false, true, {1, 0, 1400, 0}, 950, 1500, 864, 1312},
        {"short carrier sheet", 0x8001, false, true, {1, 0, 1000, 0}, 950, 1000, 864, 976},
        {"narrow carrier sheet keeps its width",
         0x8001,
         false,
         true,
         {1, 0, 1400, 0},
         800,
         1500,
         800,
         1312},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSize(c.code, kDpi);
        m_model.setFixedPageSize(c.fixed);
        m_model.m_props.COLOR_MODE = 1;
        m_model.setCarrier(c.carrier);  // as the page step takes it from the sheet record
        const std::vector<std::uint8_t> jpeg =
            lv::sim::encodeJpeg(pattern("text", static_cast<std::uint32_t>(c.pageWidth),
                                        static_cast<std::uint32_t>(c.pageHeight)),
                                kDpi, kDpi, 90);
        ImageDescription* desc = nullptr;
        LVIMG* image = nullptr;
        ASSERT_EQ(0, QTJPEG_ReadJPEG(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), &desc,
                                     &image));
        K230_OPTION_PARAMS block = c.block;
        LV_IMAGE_PARAMS params;
        params.usResX = params.usResY = kDpi;
        params.pOption = &block;
        params.ucColorMode = 1;
        EXPECT_EQ(0u, m_model.DoSingleFacePreProcess(&image, desc, true, &params));
        EXPECT_EQ(c.width, image->width);
        EXPECT_EQ(c.height, image->height);
        EXPECT_EQ(c.width, desc->width);
        EXPECT_EQ(c.height, desc->height);
        DisposeLVIMG(image);
        DisposeImageDescription(desc);
    }
}

TEST_F(K6200PageChainTest, SkewedSheetsAreCroppedButCarrierSheetsStayWholeWithoutACard)
{
    lv::croptest::ScanSpec spec;
    spec.docWidthMm = 148;
    spec.docHeightMm = 210;
    spec.dpi = kDpi;
    spec.background = 90;  // dark backing
    spec.skewDegrees = 2.5;
    spec.pageWidthMm = 230;
    const lv::croptest::ScannedPage scanned = lv::croptest::makeScannedPage(spec);
    ASSERT_TRUE(lv::croptest::fits(scanned));
    const lv::sim::Image page = toImage(scanned);
    m_model.m_props.DIRECTION_ADJUST = 1;

    ASSERT_EQ(0u, process(page, sheetRecord(false)));
    m_controller.bigPage = false;
    m_model.setProcessMode(1);
    ASSERT_EQ(0u, process(page, sheetRecord(true, 1, true)));
    const std::vector<Face> got = faces();
    ASSERT_EQ(2u, got.size());
    EXPECT_NEAR(scanned.docWidthPx, got[0].width, 0.05 * scanned.docWidthPx);
    EXPECT_NEAR(scanned.docHeightPx, got[0].height, 0.05 * scanned.docHeightPx);
    // the carrier sheet: the 220 mm frame from 6.5 mm down, neither cropped nor turned
    EXPECT_EQ(static_cast<std::int32_t>(px(220, kDpi) & ~7u), got[1].width);
    EXPECT_EQ(static_cast<std::int32_t>(page.height - (px(6.5, kDpi) & ~7u)), got[1].height);
    ASSERT_EQ(1u, unites().size());
    EXPECT_EQ(0, unites()[0].secondWidth);
    EXPECT_EQ(0, m_model.cropErrorFace());
    EXPECT_TRUE(m_controller.bigPage);  // a carrier sheet makes no card image
}

TEST_F(K6200PageChainTest, CarrierSheetsTakeTheirOwnGammaTableAndBlankTest)
{
    struct Case
    {
        const char* name;
        bool carrier;
        std::uint8_t gammaType;
        bool blankSkip;
        bool written;
        bool delivered;
        bool dark;  // through the turning-over table
    };
    const Case cases[] = {
        {"ordinary page, colour matching", false, 0, false, false, true, false},
        {"carrier sheet, colour matching and its table", true, 0, false, false, true, true},
        {"carrier sheet, its document table", true, 1, false, false, true, false},
        {"blank carrier sheet dropped", true, 0, true, false, false, false},
        {"written carrier sheet kept", true, 0, true, true, true, true},
    };
    setSize(1, kDpi);
    m_model.setProcessMode(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LV_PROP_BLOCK& p = m_model.m_props;
        p.COLOR_MODE = 3;
        p.GAMMA_CONV_TYPE = c.gammaType;
        p.BLANK_SKIP = c.blankSkip ? 1 : 0;
        const std::size_t before = faces().size();
        const std::size_t index = m_model.pageIndex();
        const std::uint32_t w = px(150, kDpi);
        const std::uint32_t h = px(200, kDpi);
        ASSERT_EQ(0u, process(c.written ? pattern("text", w, h) : paper(w, h, 0, 3),
                              sheetRecord(c.carrier, 1, true)));
        const std::vector<Face> got = faces();
        ASSERT_EQ(before + 1, got.size());
        const Face& f = got.back();
        EXPECT_EQ(c.delivered, f.image);
        if (f.image) {
            EXPECT_EQ(8, f.depth);
            EXPECT_EQ(c.dark, f.leftLevel < 128) << f.leftLevel;
        } else {
            EXPECT_EQ(1, sheet(index).frontSkipped);
        }
    }
}

TEST_F(K6200PageChainTest, TheHalvesOfAnA3SheetUniteAcrossTwoRunsInEitherOrder)
{
    m_model.m_props.DIRECTION_ADJUST = 1;
    for (const std::int32_t firstHalf : {1, 2}) {
        SCOPED_TRACE(firstHalf);
        const std::size_t before = faces().size();
        const std::int32_t startBefore = m_controller.start;
        // run 1: the first half is kept, its preview shown, no page given
        const std::uint32_t pageIndex = m_model.pageIndex();
        ASSERT_EQ(0u, process(half(true), sheetRecord(true, firstHalf, false, true)));
        EXPECT_EQ(before, faces().size());
        EXPECT_EQ(firstHalf == 1 ? 2 : 1, m_controller.flag.load());
        EXPECT_EQ(static_cast<std::uint32_t>(firstHalf), m_model.keptA3Half());
        EXPECT_TRUE(m_controller.hasPreviousFace());
        EXPECT_EQ(pageIndex, m_model.pageIndex());
        EXPECT_EQ(1, m_controller.latest.load());
        EXPECT_FALSE(sheet(static_cast<std::size_t>(startBefore)).frontPreviewFile.empty());
        // run 2, continued: the other half completes the pair
        nextRun();
        ASSERT_EQ(0u, process(half(false), sheetRecord(true, 3 - firstHalf)));
        EXPECT_EQ(3, m_controller.flag.load());
        EXPECT_FALSE(m_controller.hasPreviousFace());
        EXPECT_EQ(0u, m_model.keptA3Half());
        EXPECT_EQ(1u, m_model.pageIndex());
        const std::vector<Face> got = faces();
        ASSERT_EQ(before + 1, got.size());
        const Face& united = got.back();
        ASSERT_TRUE(united.image);
        EXPECT_TRUE(united.front);
        // the kept half at the left, both halves cut to the 220 mm frame (the carrier
        // sheet's table turns the dark half light)
        const std::int32_t frame = static_cast<std::int32_t>(px(220, kDpi) & ~7u);
        EXPECT_EQ(2 * frame, united.width);
        EXPECT_GT(united.leftLevel, united.rightLevel + 30);
        const UniteCall call = unites().back();
        EXPECT_EQ(frame, call.firstWidth);
        EXPECT_EQ(frame, call.secondWidth);
        EXPECT_EQ(1, call.duplex);
        EXPECT_EQ(1, call.direction);
        EXPECT_EQ(30, call.scannerType);
        EXPECT_EQ(0x409, call.language);
        nextRun();
    }
}

TEST_F(K6200PageChainTest, TheSameHalfTwiceAndAnOrdinaryPageWhileAHalfIsMissingAreRefused)
{
    struct Case
    {
        const char* name;
        LV_SHEET_IMG next;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"the kept half again", sheetRecord(true, 1), 87},
        {"an ordinary page", sheetRecord(false), 86},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_controller.flag = 0;
        m_controller.half.release();
        ASSERT_EQ(0u, process(half(true), sheetRecord(true, 1, false, true)));
        ASSERT_EQ(2, m_controller.flag.load());
        nextRun();
        const std::size_t before = faces().size();
        EXPECT_EQ(c.code, process(half(false), c.next));
        EXPECT_EQ(before, faces().size());
        EXPECT_EQ(2, m_controller.flag.load());
        EXPECT_TRUE(m_controller.hasPreviousFace());  // the kept half waits on
        EXPECT_EQ(0u, m_model.pageIndex());
        nextRun();
    }
    // a half number the plug-in never gives
    m_controller.flag = 0;
    EXPECT_EQ(lv::esc::kBadArgument, process(half(true), sheetRecord(true, 3)));
}

TEST_F(K6200PageChainTest, SingleHalvesArePagesOfTheirOwnAndAFailedUnitingReleasesTheHalf)
{
    m_model.setProcessMode(1);
    for (const std::int32_t h : {1, 2}) {
        ASSERT_EQ(0u, process(half(h == 1), sheetRecord(true, h, true)));
        EXPECT_EQ(0, m_controller.flag.load());
    }
    std::vector<Face> got = faces();
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(got[0].image && got[1].image);
    EXPECT_EQ(2u, m_model.pageIndex());
    for (const UniteCall& call : unites()) {
        EXPECT_EQ(0, call.secondWidth);
        EXPECT_EQ(0, call.duplex);
    }
    // a single half the plug-in cannot take
    g_uniteResult = -50;
    EXPECT_EQ(lv::devctl::kUniteFailed, process(half(true), sheetRecord(true, 1, true)));
    // a pair whose uniting fails: the kept half is released all the same
    g_uniteResult = 0;
    m_model.setProcessMode(0);
    nextRun();
    ASSERT_EQ(0u, process(half(true), sheetRecord(true, 1, false, true)));
    nextRun();
    g_uniteResult = -50;
    const int releases = m_controller.releases;
    EXPECT_EQ(lv::devctl::kUniteFailed, process(half(false), sheetRecord(true, 2)));
    EXPECT_FALSE(m_controller.hasPreviousFace());
    EXPECT_EQ(releases + 1, m_controller.releases.load());
    // the state says a half is kept, but the controller has none
    g_uniteResult = 0;
    m_controller.flag = 1;
    nextRun();
    EXPECT_EQ(lv::devctl::kUniteFailed, process(half(false), sheetRecord(true, 1)));
    EXPECT_EQ(2u, faces().size());
}

TEST_F(K6200PageChainTest, AUnitedPageIsJudgedWholeAndItsTurnIsKeptInItsSheet)
{
    LV_PROP_BLOCK& p = m_model.m_props;
    p.INCLINATION_ADJUST = 1;
    lv::devctl::SetOrientationEngine(&fixedDirection);
    // a blank pair with skipping on: nothing is given, the front preview marked skipped
    p.BLANK_SKIP = 1;
    const lv::sim::Image blank = paper(px(240, kDpi), px(350, kDpi), 0, 5);
    ASSERT_EQ(0u, process(blank, sheetRecord(true, 1, false, true)));
    nextRun();
    ASSERT_EQ(0u, process(blank, sheetRecord(true, 2)));
    std::vector<Face> got = faces();
    ASSERT_EQ(1u, got.size());
    EXPECT_FALSE(got[0].image);
    EXPECT_EQ(1, sheet(1).frontSkipped);
    // a written pair turned upside down by the orientation
    p.BLANK_SKIP = 0;
    g_direction = 3;
    nextRun();
    ASSERT_EQ(0u, process(half(true), sheetRecord(true, 2, false, true)));
    nextRun();
    ASSERT_EQ(0u, process(half(false), sheetRecord(true, 1)));
    got = faces();
    ASSERT_EQ(2u, got.size());
    ASSERT_TRUE(got[1].image);
    EXPECT_GT(got[1].rightLevel, got[1].leftLevel + 30);  // the kept half is now at the right
    const LV_SHEET_IMG s = sheet(static_cast<std::size_t>(m_controller.start.load()));
    EXPECT_EQ(2, s.orientationCode);
    EXPECT_FALSE(s.frontPreviewFile.empty());  // the united page shows as the front
    EXPECT_TRUE(s.backPreviewFile.empty());
}

TEST_F(K6200PageChainTest, APendingHalfIsDroppedAtTheEndOfAFailedRunAndAtAStop)
{
    // the scan thread's flag alternates over carrier sheets while the setting asks for pairs
    EXPECT_TRUE(m_model.UpdateA3Pending(true, 1));
    EXPECT_FALSE(m_model.UpdateA3Pending(true, 1));
    EXPECT_TRUE(m_model.UpdateA3Pending(true, 1));
    EXPECT_FALSE(m_model.UpdateA3Pending(false, 1));
    EXPECT_FALSE(m_model.UpdateA3Pending(true, 2));

    // run 1 keeps half 1; nothing is dropped in the job's first run
    ASSERT_TRUE(m_model.UpdateA3Pending(true, 1));
    ASSERT_EQ(0u, process(half(true), sheetRecord(true, 1, false, true)));
    m_model.DeleteLastScannedA3SheetImageForK6200();
    EXPECT_TRUE(m_model.a3HalfPending());
    EXPECT_TRUE(m_controller.hasPreviousFace());
    // run 2 fails: the half-sheet becomes its first sheet, the kept half goes
    nextRun();
    ASSERT_EQ(1, m_controller.start.load());
    m_model.DeleteLastScannedA3SheetImageForK6200();
    EXPECT_EQ(0, m_controller.start.load());
    EXPECT_EQ(0, m_controller.flag.load());
    EXPECT_FALSE(m_controller.hasPreviousFace());
    EXPECT_FALSE(m_model.a3HalfPending());
    // a sheet before the run that is not pending: the run's start stays
    m_controller.start = 1;
    ASSERT_TRUE(m_model.UpdateA3Pending(true, 1));
    m_controller.sheets.update(0, [](LV_SHEET_IMG& s) { s.a3Pending = 0; });
    m_model.DeleteLastScannedA3SheetImageForK6200();
    EXPECT_EQ(1, m_controller.start.load());
    EXPECT_FALSE(m_model.a3HalfPending());

    // a stop from the continue-scan window removes the kept half's sheet
    for (const bool counted : {true, false}) {
        SCOPED_TRACE(counted);
        m_controller.start = static_cast<std::int32_t>(m_controller.sheets.count());
        m_controller.latest = 0;
        m_model.setPageIndex(0);
        ASSERT_TRUE(m_model.UpdateA3Pending(true, 1));
        ASSERT_EQ(0u, process(half(true), sheetRecord(true, 1, false, true)));
        ASSERT_EQ(1, m_controller.latest.load());
        if (!counted) {
            m_controller.latest = 0;
        }
        const std::size_t sheets = m_controller.sheets.count();
        LvDevCtl::ResetK6200A3FlagWhenStopScan(&m_model);
        EXPECT_EQ(counted ? sheets - 1 : sheets, m_controller.sheets.count());
        EXPECT_EQ(0, m_controller.latest.load());
        EXPECT_EQ(0, m_controller.flag.load());
        EXPECT_FALSE(m_controller.hasPreviousFace());
        EXPECT_FALSE(m_model.a3HalfPending());
    }
    // without a pending half a stop changes nothing
    m_controller.flag = 2;
    LvDevCtl::ResetK6200A3FlagWhenStopScan(&m_model);
    EXPECT_EQ(2, m_controller.flag.load());
    // a new job clears the flag
    ASSERT_TRUE(m_model.UpdateA3Pending(true, 1));
    LvDevCtl::ResetK6200A3Flag(&m_model);
    EXPECT_FALSE(m_model.a3HalfPending());
}

// ---- the carrier-sheet plug-in itself ----

constexpr int kA3Dpi = 200;

// Half of a folded A3 sheet in the carrier sheet as the K6200 delivers it: 6.1 mm of over-scan
// (a light backing) above the sheet's leading edge, rows of words and a marker box beside the
// fold.
lv::sim::Image carrierScan(bool foldLeft)
{
    lv::p2itest::CarrierFaceSpec spec;
    spec.dpi = kA3Dpi;
    spec.foldLeft = foldLeft;
    spec.marginMm = 3;
    for (double y = 40; y < 240; y += 12) {
        for (double x = 15; x + 9 <= 200; x += 13) {
            spec.content.push_back({x, y, x + 9, y + 3});
        }
    }
    spec.content.push_back({10, 100, 20, 120});
    ImageDescription desc{};
    const lv::p2itest::PagePtr face = lv::p2itest::makeCarrierFace(spec, &desc);
    const std::uint32_t overScan = 48;  // what the cut-out takes off the top at 200 dpi
    lv::sim::Image image;
    image.width = static_cast<std::uint32_t>(face->width);
    image.height = static_cast<std::uint32_t>(face->height) + overScan;
    image.rgb.assign(std::size_t{image.width} * image.height * 3, 214);
    for (std::int32_t y = 0; y < face->height; ++y) {
        const std::uint8_t* in = face->data + static_cast<std::size_t>(y) * face->rowBytes;
        std::uint8_t* out = &image.rgb[(std::size_t{overScan} + y) * image.width * 3];
        for (std::int32_t x = 0; x < face->width; ++x) {
            for (int c = 0; c < 3; ++c) {
                out[x * 3 + c] = in[x * 4 + 1 + c];
            }
        }
    }
    return image;
}

TEST_F(K6200PageChainTest, TheCarrierSheetPlugInUnitesTheHalvesOfTwoRunsIntoOneA3Page)
{
    A3_PAGESIZE_PROPERTY record{};
    record.processMode = 1;    // unite
    record.pageSizeCode = 99;  // automatic
    lv::p2i::GetLocalPaperSizeParam(record);
    void* instance = lv::p2i::A3Factory(nullptr, &kA3AttachPlugInType);
    ASSERT_NE(nullptr, instance);
    auto** plugIn = static_cast<_A3AttachInterfaceStruct**>(instance);
    m_model.SetA3Attach(reinterpret_cast<__CFBundle*>(instance), plugIn);
    setSize(0x8001, kA3Dpi);
    m_model.m_props.COLOR_MODE = 1;

    ASSERT_EQ(0u, process(carrierScan(true), sheetRecord(true, 1, false, true)));
    EXPECT_TRUE(faces().empty());
    nextRun();
    ASSERT_EQ(0u, process(carrierScan(false), sheetRecord(true, 2)));
    const std::vector<Face> got = faces();
    ASSERT_EQ(1u, got.size());
    const Face& page = got[0];
    ASSERT_TRUE(page.image);
    EXPECT_EQ(32, page.depth);
    // two upright halves of an A3 (or ledger) sheet side by side
    EXPECT_GT(page.width, 2 * 1600);
    EXPECT_LT(page.width, 2 * 1760);
    EXPECT_GT(page.height, 2150);
    EXPECT_LT(page.height, 2400);
    EXPECT_EQ(3, m_controller.flag.load());
    EXPECT_FALSE(m_controller.hasPreviousFace());
    lv::p2i::GetLocalPaperSizeParam(A3_PAGESIZE_PROPERTY{});
    m_model.SetA3Attach(nullptr, nullptr);
    EXPECT_EQ(0u, (*plugIn)->myRelease(instance));
}

}  // namespace
