// The 8830 page processing: judgements and their redo rules, the option block, the property
// checks, faces through the base chain (depths, blank skipping, business-card copies,
// orientation) and duplex runs against the simulated scanner.
//
// Contents
//   Controller, Model            the scan controller that records faces, the 8830 on the chain
//   Lv8830BlankRule, Lv8830Tables  the blank rule of two faces, the level tables, the property
//                                checks
//   Lv8830ImageTest              the option block, side corrections, colour modes and depths,
//                                previews, blank faces, card copies, orientation, black-and-white
//                                steps, the carrier sheet, saving failures
//   two-sided sheets             the back beside the front or after it, the gray copy of the
//                                cut, thread order, the back's turn and encoding, a failing
//                                front, the multi-feed review, pages left undecided
//   Lv8830ImageRun               a duplex run against the simulated scanner
#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvcmdblock/Lv8830ImageProcess.h"
#include "lvcore/JpegFiles.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/TempFiles.h"
#include "lvdevctl/CardModePages.h"
#include "lvdevctl/CarrierSheetPlugin.h"
#include "lvdevctl/OrientationEntry.h"
#include "lvdevctl/PageChainServices.h"
#include "lvdevctltest/OrientationMeeting.h"
#include "lvdevctltest/QuietScanController.h"
#include "lvpageproc/DistortionCorrection.h"
#include "lvplat/Paths.h"
#include "lvsim/Device.h"
#include "lvsim/Image.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::devctl::chain8830;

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
    std::uint64_t pixels = 0;  // digest of the rows' pixel bytes

    bool operator==(const Face&) const = default;
};

// FNV-1a over the pixel bytes of every row (the rows' padding left out).
std::uint64_t digest(const LVIMG& img)
{
    std::uint64_t h = 14695981039346656037ull;
    const std::size_t row = (static_cast<std::size_t>(img.width) * img.depth + 7) / 8;
    for (std::int32_t y = 0; y < img.height; ++y) {
        const std::uint8_t* p = img.data + static_cast<std::size_t>(y) * img.rowBytes;
        for (std::size_t x = 0; x < row; ++x) {
            h = (h ^ p[x]) * 1099511628211ull;
        }
    }
    return h;
}

class Controller final : public QuietScanController
{
public:
    std::int32_t occurScanError(std::uint32_t code) override
    {
        error = code;
        return 0;
    }
    void scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage) override
    {
        if (page == nullptr) {
            ended = isLastPage;
        }
    }
    // With `encode`, a face is "encoded" as its face and pixel digest, as the scan job encodes
    // it for its hand-over.
    void preparePage(LV_PAGE_COMPRESS* page) override
    {
        if (!encode || page->prepared == nullptr || page->theLVIMG == nullptr ||
            *page->theLVIMG == nullptr) {
            return;
        }
        const std::string tag = encodingOf(page->bFront != 0, digest(**page->theLVIMG));
        page->prepared->bytes.assign(tag.begin(), tag.end());
        std::lock_guard lock(mutex);
        backEncoded = backEncoded || page->bFront == 0;
        encodedChanged.notify_all();
    }
    static std::string encodingOf(bool front, std::uint64_t pixels)
    {
        return (front ? "front " : "back ") + std::to_string(pixels);
    }
    std::int32_t scanCompleteResult(LV_PAGE_COMPRESS* page, bool isLastPage) override
    {
        if (page == nullptr) {
            scanComplete(page, isLastPage);
            return 0;
        }
        if (encode) {
            std::unique_lock lock(mutex);
            handedEncodings.emplace_back(page->prepared != nullptr ? page->prepared->bytes
                                                                   : std::vector<std::uint8_t>{});
            if (page->bFront != 0 && frontAwaitsBackEncoding) {
                metBackEncoding = encodedChanged.wait_for(lock, std::chrono::seconds(10),
                                                          [this] { return backEncoded; });
            }
        }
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
            f.pixels = digest(*img);
        }
        if (keepPages && f.image) {
            // a copy of the page as it was handed over, with its description
            const LVIMG* img = *page->theLVIMG;
            const Rect bounds{0, 0, static_cast<std::int16_t>(img->height),
                              static_cast<std::int16_t>(img->width)};
            LVIMG* copy = nullptr;
            EXPECT_EQ(0, CreateNewLVIMGPtr(&copy, &bounds, img->depth));
            if (copy != nullptr && copy->size == img->size) {
                std::memcpy(copy->data, img->data, img->size);
            }
            std::lock_guard lock(mutex);
            handedPages.push_back(Kept{f.front, lv::devctl::ImagePtr(copy), *page->hDesc});
        }
        if (page->siIMFRStatus == 2 && review != Review::Drop && f.image) {
            // as the scan job holds a multi-feed sheet: it takes the page and copies the
            // description
            Held kept;
            kept.image = *page->theLVIMG;
            *page->theLVIMG = nullptr;
            kept.desc = NewImageDescription();
            *kept.desc = *page->hDesc;
            std::lock_guard lock(mutex);
            held.push_back(kept);
        } else if (disposeJpegPages && f.image && f.type == 0) {
            // as the PDF page writer does once it has compressed the page
            DisposeLVIMG(*page->theLVIMG);
            *page->theLVIMG = nullptr;
        }
        std::lock_guard lock(mutex);
        faces.push_back(f);
        const std::int32_t own = f.front ? frontResult.load() : backResult.load();
        return own != 0 ? own : result.load();
    }
    void setLastDoubleScan(bool v) override { lastDouble = v; }
    void setVendrickHasBigPage() override { bigPage = true; }
    void addBizTempFile(const fs::path& p) override
    {
        std::lock_guard lock(mutex);
        cards.push_back(p);
    }

    std::vector<Face> received()
    {
        std::lock_guard lock(mutex);
        return faces;
    }

    std::mutex mutex;
    std::vector<Face> faces;  // guarded by mutex
    std::vector<fs::path> cards;
    std::atomic<std::int32_t> result{0};
    std::atomic<std::int32_t> frontResult{0};  // for fronts, when not 0
    std::atomic<std::int32_t> backResult{0};   // for backs, when not 0
    std::atomic<std::uint32_t> error{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> lastDouble{false};
    std::atomic<bool> bigPage{false};
    std::atomic<bool> disposeJpegPages{false};  // take the JPEG-stored pages, as the PDF writer
    std::atomic<bool> encode{false};
    std::atomic<bool> frontAwaitsBackEncoding{false};  // a front's hand-over waits (10 s at most)
    std::condition_variable encodedChanged;
    bool backEncoded = false;                                // guarded by mutex
    bool metBackEncoding = false;                            // guarded by mutex
    std::vector<std::vector<std::uint8_t>> handedEncodings;  // guarded by mutex

    // The multi-feed review: sheets handed over with status 2 are held (Hold) until the
    // user accepts or releases them, or dropped untouched when the review is gone (Drop).
    enum class Review
    {
        Hold,
        Drop
    };
    struct Held
    {
        LVIMG* image = nullptr;
        ImageDescription* desc = nullptr;
    };
    std::atomic<Review> review{Review::Hold};
    std::vector<Held> held;  // guarded by mutex

    struct Kept
    {
        bool front = false;
        lv::devctl::ImagePtr image;
        ImageDescription desc;
    };
    std::atomic<bool> keepPages{false};
    std::vector<Kept> handedPages;  // guarded by mutex
};

class Model final : public LvDevCtl8830
{
public:
    using LvDevCtl8830::m_bAutoSize;
    using LvDevCtl8830::m_hosei;
    using LvDevCtl8830::m_offset;
    using LvDevCtl8830::m_props;
    void setFixedPageSize(bool fixed) { m_bFixedPageSize = fixed; }

    // What becomes of the gray copy the cut makes for the face chain: kept; dropped, so that
    // the chain makes its own; blackened; or, where the cut made none, one made of the cut
    // page and blackened (a copy a later step must not let the chain read).
    enum class CutGray
    {
        Keep,
        Drop,
        Blacken,
        Plant,
    };
    std::atomic<CutGray> cutGray{CutGray::Keep};
    std::atomic<int> cutGrays{0};  // the gray copies the cut made

    std::uint32_t DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc, bool front,
                                         LV_IMAGE_PARAMS* params) override
    {
        const std::uint32_t r = LvDevCtl8830::DoSingleFacePreProcess(image, desc, front, params);
        lv::devctl::EarlyGray* early = earlyGrayOf(front);
        if (r != 0 || early == nullptr) {
            return r;
        }
        cutGrays += *early ? 1 : 0;
        const CutGray what = cutGray;
        if (what == CutGray::Drop) {
            early->reset();
        }
        if (what == CutGray::Plant && !*early) {
            ImageDescription* grayDesc = NewImageDescription();
            *grayDesc = *desc;
            LVIMG* gray = nullptr;
            EXPECT_EQ(0, GetGrayScaleCopy(*image, &gray, grayDesc));
            early->keep(gray, grayDesc, **image, *desc);
        }
        if ((what == CutGray::Blacken || what == CutGray::Plant) && *early) {
            std::memset(early->image->data, 0, early->image->size);
        }
        return r;
    }
};

lv::sim::Image page(const char* name, std::uint32_t w, std::uint32_t h)
{
    lv::sim::Image image;
    std::string error;
    EXPECT_TRUE(lv::sim::makePattern(name, w, h, &image, &error)) << error;
    return image;
}

// Millimetres to pixels at dpi.
std::uint32_t px(double mm, unsigned dpi) { return static_cast<std::uint32_t>(mm / 25.4 * dpi); }

// A decoded page with its description, as the base chain hands a face over.
struct Decoded
{
    LVIMG* image = nullptr;
    ImageDescription* desc = nullptr;
};

Decoded decode(const lv::sim::Image& image, unsigned dpi)
{
    const std::vector<std::uint8_t> jpeg = lv::sim::encodeJpeg(image, dpi, dpi, 95);
    Decoded d;
    EXPECT_EQ(0, QTJPEG_ReadJPEG(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), &d.desc,
                                 &d.image));
    d.desc->hRes = d.desc->vRes = static_cast<std::int32_t>(dpi);
    return d;
}

std::atomic<std::int32_t> g_orientationCode{0};

std::int16_t fakeOrientation(LVIMG*, ImageDescription*, std::int32_t, std::int32_t* code)
{
    *code = g_orientationCode;
    return 0;
}

// The model's profile and gamma tables (identity tables) in the main bundle's resources.
void installResources()
{
    const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
    fs::create_directories(resources);
    fs::copy_file(fs::path(LV_ICC_DIR) / "vx-8830QZT3.icm", resources / "vx-8830QZT3.icm");
    for (const char* name : {"Docmode.gmm", "CSNmlMode.gmm", "CSDocMode.gmm", "Bizmode.gmm"}) {
        std::ofstream out(resources / name, std::ios::binary);
        for (int i = 0; i < 768; ++i) {
            out.put(static_cast<char>(i % 256));
        }
    }
}

class Lv8830ImageTest : public ::testing::Test
{
protected:
    Lv8830ImageTest()
    {
        installResources();
        EXPECT_EQ(0u, m_model.Initialize(nullptr));
        m_model.SetScanController(&m_controller);
        m_model.setFixedPageSize(true);
        // a lens that maps every point where it is, centred on the sensor line
        m_model.m_hosei.slFrontG = m_model.m_hosei.slBackG = 10000;
        m_model.m_offset.uiPositionOffsetFront = m_model.m_offset.uiPositionOffsetBack = 2656;
        LV_PROP_BLOCK& p = m_model.m_props;
        p.SCAN_FACE = 3;
        p.SCAN_RES_X = p.SCAN_RES_Y = 150;
        p.PAGES_SIZE_CODE = 0x8001;
        p.MONO_LEVEL = 128;
    }
    ~Lv8830ImageTest() override { lv::devctl::SetOrientationEngine(nullptr); }

    // One sheet through the base chain as the transfer thread runs it; the chain's result.
    std::uint32_t process(const lv::sim::Image& front, const lv::sim::Image* back,
                          std::uint32_t paperLength = 0)
    {
        const LV_PROP_BLOCK& p = m_model.m_props;
        LV_SHEET_IMG sheet;
        sheet.status = m_sheetStatus;
        m_controller.sheets.put(sheet, m_controller.sheets.count() + 1);
        std::vector<std::uint8_t> jpeg;
        if (back != nullptr) {
            const lv::sim::Image both = lv::sim::sideBySide(front, *back);
            jpeg = lv::sim::encodeJpeg(both, p.SCAN_RES_X, p.SCAN_RES_Y, 95, both.width / 2 / 8);
        } else {
            jpeg = lv::sim::encodeJpeg(front, p.SCAN_RES_X, p.SCAN_RES_Y, 95);
        }
        LV_SCAN_IMAGE entry;
        entry.info.ulPaperLength = paperLength;
        LV_IMAGE_PARAMS params;
        EXPECT_EQ(0u, m_model.DoPrepareOptionImageProcessParams(&entry, &params.pOption));
        params.pFrontData = static_cast<char*>(std::malloc(jpeg.size()));
        std::memcpy(params.pFrontData, jpeg.data(), jpeg.size());
        params.ulFrontLength = static_cast<std::uint32_t>(jpeg.size());
        params.bDuplex = back != nullptr;
        params.usResX = p.SCAN_RES_X;
        params.usResY = p.SCAN_RES_Y;
        params.ulPaperLength = paperLength;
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
    LV_SHEET_IMG sheet(std::size_t index)
    {
        LV_SHEET_IMG s;
        EXPECT_TRUE(m_controller.sheets.read(index, &s));
        return s;
    }

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
    Controller m_controller;
    Model m_model;
    bool m_first = true;
    std::int32_t m_sheetStatus = 0;  // of the sheets process() puts into the array
};

TEST(Lv8830BlankRule, TwoBlankFacesKeepTheLargerCountOrBothOnATie)
{
    struct Case
    {
        std::uint32_t frontCount, backCount;
        bool keepBack, frontRedo, backRedo;
    };
    // the front was judged blank (and dropped); the back's judgement decides
    const Case cases[] = {
        {7, 3, false, true, false},   // only the front comes back
        {3, 7, true, false, false},   // the back stays, the front stays dropped
        {5, 5, false, true, true},    // both come back and stay
        {0, 0, false, false, false},  // both dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frontCount << "/" << c.backCount);
        LV_IMAGE_PARAMS params;
        params.bBlankSkip = true;
        params.bFrontWhite = params.bBackWhite = true;
        params.ulFrontWhiteCount = c.frontCount;
        params.ulBackWhiteCount = c.backCount;
        bool keep = true;
        EXPECT_TRUE(ApplyBlankRule(true, true, &params, &keep));
        EXPECT_FALSE(keep) << "a blank front waits for its back";
        EXPECT_TRUE(ApplyBlankRule(false, true, &params, &keep));
        EXPECT_EQ(c.keepBack, keep);
        EXPECT_EQ(c.frontRedo, params.bFrontRedo);
        EXPECT_EQ(c.backRedo, params.bBackRedo);
        // the second passes keep what they process
        if (params.bFrontRedo) {
            EXPECT_TRUE(ApplyBlankRule(true, true, &params, &keep));
            EXPECT_TRUE(keep);
        }
        if (params.bBackRedo) {
            EXPECT_TRUE(ApplyBlankRule(false, true, &params, &keep));
            EXPECT_TRUE(keep);
        }
    }
    LV_IMAGE_PARAMS params;
    params.bBlankSkip = true;
    bool keep = true;
    EXPECT_FALSE(ApplyBlankRule(false, false, &params, &keep));
    EXPECT_TRUE(keep) << "a face with content stays";
    EXPECT_TRUE(ApplyBlankRule(false, true, &params, &keep));
    EXPECT_FALSE(keep) << "a blank back behind a front with content goes";
    params.bBlankSkip = false;
    EXPECT_TRUE(ApplyBlankRule(true, true, &params, &keep));
    EXPECT_TRUE(keep) << "without blank skip every face stays";
}

TEST(Lv8830Tables, MonoLevelsMapToDiffusionLevelsInBandsOf23)
{
    const std::pair<int, int> cases[] = {{0, -5},   {23, -5}, {24, -4}, {46, -4}, {47, -3},
                                         {115, -1}, {116, 0}, {128, 0}, {138, 0}, {139, 1},
                                         {230, 4},  {231, 5}, {255, 5}};
    for (const auto& [mono, level] : cases) {
        EXPECT_EQ(level, lv::devctl::MonoLevelToDiffusionLevel(static_cast<std::uint8_t>(mono)))
            << mono;
    }
}

TEST(Lv8830Tables, PropertyChecksStopAtTheFirstFailure)
{
    struct Case
    {
        const char* name;
        void (*change)(LV_PROP_BLOCK&);
        std::uint32_t code;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    static double s_nan;
    s_nan = nan;
    const Case cases[] = {
        {"valid", [](LV_PROP_BLOCK&) {}, 0, nullptr},
        {"face", [](LV_PROP_BLOCK& p) { p.SCAN_FACE = 4; }, kScanFaceError, "Scan face error"},
        {"dpi_x", [](LV_PROP_BLOCK& p) { p.SCAN_RES_X = 601; }, kResXError,
         "X directory DPI error"},
        {"dpi_y", [](LV_PROP_BLOCK& p) { p.SCAN_RES_Y = 0; }, kResYError, "Y directory DPI error"},
        {"wide", [](LV_PROP_BLOCK& p) { p.CUST_PAGE_WIDTH = 8.86; }, kPaperSizeError,
         "Paper size error(width)"},
        {"long", [](LV_PROP_BLOCK& p) { p.CUST_PAGE_LENGTH = 34.5; }, kPaperSizeError,
         "Paper size error(length)"},
        {"narrow", [](LV_PROP_BLOCK& p) { p.CUST_PAGE_WIDTH = 0.02; }, kPaperSizeError,
         "Paper size error"},
        {"width_not_a_number", [](LV_PROP_BLOCK& p) { p.CUST_PAGE_WIDTH = s_nan; }, 0, nullptr},
        {"colour", [](LV_PROP_BLOCK& p) { p.COLOR_MODE = 4; }, kColorModeError, "Color mode error"},
        {"gamma", [](LV_PROP_BLOCK& p) { p.GAMMA_CONV_TYPE = 2; }, kGammaTypeError,
         "GAMMA convert type error"},
        {"compress", [](LV_PROP_BLOCK& p) { p.COMPRESS_TYPE = 2; }, kCompressTypeError,
         "Compress type error"},
        {"face_before_colour",
         [](LV_PROP_BLOCK& p) {
             p.SCAN_FACE = 0;
             p.COLOR_MODE = 9;
         },
         kScanFaceError, "Scan face error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LV_PROP_BLOCK p;
        p.SCAN_FACE = 3;
        p.SCAN_RES_X = p.SCAN_RES_Y = 300;
        p.PAGES_SIZE_CODE = 0x8002;
        p.CUST_PAGE_WIDTH = 8.5;
        p.CUST_PAGE_LENGTH = 11;
        c.change(p);
        const char* text = nullptr;
        EXPECT_EQ(c.code, CheckPropList(p, &text));
        EXPECT_STREQ(c.text, text);
    }
}

TEST_F(Lv8830ImageTest, TheOptionBlockCarriesWidthLengthAndTheDeviceValues)
{
    struct Case
    {
        std::uint32_t code;
        bool autoSize;
        std::uint8_t lengthKnown;
        std::uint32_t width, length;
    };
    const Case cases[] = {
        {1, false, 0, 2480, 0},         // A4 at 300 dpi, length unknown
        {0x8036, false, 1, 1062, 649},  // card: 90 mm across, 55 mm long
        {0x8001, true, 1, 0, 1234},     // measured length, no fixed width
        {0x8003, false, 0, 0, 0},
    };
    m_model.m_props.SCAN_RES_X = m_model.m_props.SCAN_RES_Y = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        m_model.m_props.PAGES_SIZE_CODE = c.code;
        m_model.m_bAutoSize = c.autoSize;
        LV_SCAN_IMAGE entry;
        entry.info.ulPaperLength = 1234;
        void* option = nullptr;
        ASSERT_EQ(0u, m_model.DoPrepareOptionImageProcessParams(&entry, &option));
        const auto* block = static_cast<const LV8830_OPTION_IMAGE_PARAMS*>(option);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(c.lengthKnown, block->ucLengthKnown);
        EXPECT_EQ(c.width, block->ulPageWidth);
        EXPECT_EQ(c.length, block->ulPageLength);
        EXPECT_EQ(10000, block->slDistorFactor[6]);
        EXPECT_EQ(10000, block->slDistorFactor[13]);
        EXPECT_EQ(2656, block->uiPositionOffsetBack);
        std::free(option);
    }
}

TEST_F(Lv8830ImageTest, AFaceOfAnotherWidthRemakesOnlyItsOwnSidesCorrection)
{
    // a lens that moves the pixels, so that every correction makes a new page
    m_model.m_hosei.slFrontF = m_model.m_hosei.slBackF = 900;
    LV_SCAN_IMAGE entry;
    LV_IMAGE_PARAMS params;
    ASSERT_EQ(0u, m_model.DoPrepareOptionImageProcessParams(&entry, &params.pOption));
    const lv::sim::Image wide = page("photo", 300, 40);
    const lv::sim::Image narrow = page("photo", 240, 40);
    auto start = [&](const lv::sim::Image& first) {
        const Decoded d = decode(first, 150);
        EXPECT_EQ(0u, m_model.DoStartImageProcessing(d.desc, &params));
        DisposeLVIMG(d.image);
        DisposeImageDescription(d.desc);
    };
    auto corrected = [&](const lv::sim::Image& face, bool front) {
        Decoded d = decode(face, 150);
        const std::vector<std::uint8_t> in(d.image->data, d.image->data + d.image->size);
        EXPECT_EQ(0u, m_model.DoDistortion(&d.image, d.desc, front));
        std::vector<std::uint8_t> out(d.image->data, d.image->data + d.image->size);
        EXPECT_NE(in, out);
        DisposeLVIMG(d.image);
        DisposeImageDescription(d.desc);
        return out;
    };

    start(wide);
    const std::vector<std::uint8_t> front = corrected(wide, true);
    const CDistorCorrect* frontSlot = Distor[0];
    const std::vector<std::uint8_t> back = corrected(narrow, false);
    // the front's side is as the run's start made it, and still gives the same page
    EXPECT_EQ(frontSlot, Distor[0]);
    ASSERT_NE(nullptr, Distor[0]);
    ASSERT_NE(nullptr, Distor[1]);
    EXPECT_EQ(300u, Distor[0]->m_inWidth);
    EXPECT_EQ(240u, Distor[1]->m_inWidth);
    EXPECT_EQ(front, corrected(wide, true));
    // the back's own tables give what a run begun on its width gives
    start(narrow);
    EXPECT_EQ(back, corrected(narrow, false));
    EXPECT_EQ(0u, m_model.DoFinishImageProcessing());
    std::free(params.pOption);
}

TEST_F(Lv8830ImageTest, EachColourModeGivesItsImageTypeAndDepth)
{
    struct Case
    {
        std::uint8_t colourMode, gamma;
        unsigned dpi;
        std::uint16_t type;
        std::int32_t depth;
        int scale;  // output size and resolution over the scan's
    };
    const Case cases[] = {
        {1, 0, 150, 0, 32, 1}, {3, 1, 150, 0, 8, 1},
        {2, 0, 150, 2, 1, 2},  // doubled, then error diffusion
        {2, 0, 600, 2, 1, 2},  // diffusion at twice the size without doubling
        {2, 1, 300, 2, 1, 2},  // doubled, then the plain threshold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.colourMode) << " " << c.dpi);
        m_controller.faces.clear();
        LV_PROP_BLOCK& p = m_model.m_props;
        p.COLOR_MODE = c.colourMode;
        p.GAMMA_CONV_TYPE = c.gamma;
        p.SCAN_RES_X = p.SCAN_RES_Y = static_cast<std::uint16_t>(c.dpi);
        m_first = true;
        const std::uint32_t w = c.dpi * 2;
        const lv::sim::Image back = page("text", w, c.dpi * 3);
        ASSERT_EQ(0u, process(page("bars", w, c.dpi * 3), &back));
        const std::vector<Face> faces = m_controller.received();
        ASSERT_EQ(2u, faces.size());
        for (const Face& f : faces) {
            EXPECT_TRUE(f.image);
            EXPECT_EQ(c.type, f.type);
            EXPECT_EQ(c.depth, f.depth);
            EXPECT_EQ(static_cast<std::int32_t>(c.dpi) * c.scale, f.hRes);
            EXPECT_EQ(static_cast<std::int32_t>(c.dpi) * 3 * c.scale, f.height);
        }
        EXPECT_TRUE(faces[0].front);
        EXPECT_FALSE(faces[1].front);
        EXPECT_TRUE(m_controller.lastDouble);
    }
}

// A colour page's preview, made from the rows the sharpening hands on where it is the page's
// last step, is byte for byte the preview made from the finished page, on both faces, with
// colour matching and with the gamma table, for reductions by 6 and by 3; gray pages and the
// 2/3 resampling of short 150-dpi pages keep their former road and give the same.
TEST_F(Lv8830ImageTest, EachFacesPreviewIsTheZoomOfItsHandedOverPage)
{
    struct Case
    {
        std::uint8_t colourMode, gamma;
        unsigned dpi;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {1, 0, 300, 601, 1901},  // 160 mm: by 6, colour matching in the mask's pass
        {1, 1, 300, 598, 1899},  // by 6, the gamma table first
        {1, 0, 300, 451, 905},   // 76 mm: by 3
        {1, 0, 150, 301, 451},   // 76 mm at 150 dpi: 2/3 resampling
        {3, 1, 300, 400, 1900},  // gray
    };
    m_controller.keepPages = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << int(c.colourMode) << ", gamma " << int(c.gamma) << ", "
                     << c.width << " x " << c.height << " at " << c.dpi);
        {
            std::lock_guard lock(m_controller.mutex);
            m_controller.handedPages.clear();
        }
        LV_PROP_BLOCK& p = m_model.m_props;
        p.COLOR_MODE = c.colourMode;
        p.GAMMA_CONV_TYPE = c.gamma;
        p.SCAN_RES_X = p.SCAN_RES_Y = static_cast<std::uint16_t>(c.dpi);
        m_first = true;
        const std::size_t index = m_controller.sheets.count();
        const lv::sim::Image back = page("text", c.width, c.height);
        ASSERT_EQ(0u, process(page("photo", c.width, c.height), &back));
        const LV_SHEET_IMG s = sheet(index);
        std::lock_guard lock(m_controller.mutex);
        ASSERT_EQ(2u, m_controller.handedPages.size());
        for (Controller::Kept& k : m_controller.handedPages) {
            SCOPED_TRACE(k.front ? "front" : "back");
            const fs::path& file = k.front ? s.frontPreviewFile : s.backPreviewFile;
            std::ifstream in(file, std::ios::binary);
            const std::vector<std::uint8_t> made((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>());
            ASSERT_FALSE(made.empty());
            // the preview the former road makes of the handed-over page
            LV_SHEET_IMG scratch;
            JpegHandle handle = nullptr;
            long size = 0;
            ASSERT_EQ(0u, m_model.DoCreatePreviewImageData(k.image.get(), &k.desc, &handle, &size,
                                                           true, &scratch));
            ASSERT_NE(nullptr, handle);
            const std::vector<std::uint8_t> expected(handle->begin(),
                                                     handle->begin() + static_cast<long>(size));
            DisposeJpegHandle(handle);
            EXPECT_EQ(expected, made);
        }
    }
}

TEST_F(Lv8830ImageTest, BlankFacesAreHandedOverWithoutImageAndPreviewedAsSkipped)
{
    struct Case
    {
        const char* name;
        std::uint8_t faces;
        const char* front;
        const char* back;  // null: one-sided
        std::vector<bool> images;
        std::uint8_t frontSkipped, backSkipped;
    };
    const Case cases[] = {
        {"one_sided_blank", 1, "white", nullptr, {false}, 1, 0},
        {"both_blank", 3, "white", "white", {false, false}, 1, 1},  // counts 0 and 0
        {"blank_back", 3, "bars", "white", {true, false}, 0, 1},
        {"blank_front", 3, "white", "bars", {false, true}, 1, 0},
    };
    m_model.m_props.BLANK_SKIP = 1;
    m_model.m_props.COLOR_MODE = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_controller.faces.clear();
        m_model.m_props.SCAN_FACE = c.faces;
        const lv::sim::Image back = page(c.back ? c.back : "white", 300, 400);
        const std::size_t index = m_controller.sheets.count();
        m_model.setPageIndex(static_cast<std::uint32_t>(index));
        ASSERT_EQ(0u, process(page(c.front, 300, 400), c.back ? &back : nullptr));
        const std::vector<Face> faces = m_controller.received();
        ASSERT_EQ(c.images.size(), faces.size());
        for (std::size_t i = 0; i < faces.size(); ++i) {
            EXPECT_EQ(c.images[i], faces[i].image) << i;
            EXPECT_EQ(0, faces[i].type) << i;
        }
        const LV_SHEET_IMG s = sheet(index);
        EXPECT_EQ(c.frontSkipped, s.frontSkipped);
        EXPECT_EQ(c.backSkipped, s.backSkipped);
        EXPECT_EQ(c.frontSkipped == 0, fs::exists(s.frontPreviewFile));
        EXPECT_EQ(c.back != nullptr && c.backSkipped == 0, fs::exists(s.backPreviewFile));
    }
}

TEST_F(Lv8830ImageTest, TheBlankFrontWithTheLargerCountComesBackAlone)
{
    // The front's first pass stored a blank front with count 7; the back judges blank too
    // with a smaller count, so the front is processed again and kept and the back dropped.
    m_model.m_props.BLANK_SKIP = 1;
    m_model.m_props.COLOR_MODE = 1;
    m_controller.sheets.put(LV_SHEET_IMG{}, 1);
    LV_IMAGE_PARAMS params;
    params.bDuplex = true;
    params.bBlankSkip = true;
    params.ucColorMode = 1;
    params.usResX = params.usResY = 150;
    params.bFrontWhite = true;
    params.ulFrontWhiteCount = 7;
    params.ucFrontDepth = 32;
    Decoded back = decode(page("white", 300, 400), 150);
    ASSERT_EQ(0u, m_model.DoSingleFaceImageProcess(back.image, back.desc, false, &params));
    EXPECT_TRUE(params.bFrontRedo);
    EXPECT_FALSE(params.bBackRedo);
    EXPECT_EQ(0, sheet(0).backSkipped) << "the back's preview waits for the front's redo";
    Decoded front = decode(page("white", 300, 400), 150);
    ASSERT_EQ(0u, m_model.DoSingleFaceImageProcess(front.image, front.desc, true, &params));
    const std::vector<Face> faces = m_controller.received();
    ASSERT_EQ(2u, faces.size());
    EXPECT_FALSE(faces[0].image);
    EXPECT_TRUE(faces[1].front);
    EXPECT_TRUE(faces[1].image);
    EXPECT_EQ(32, faces[1].depth) << "the second pass reuses the stored depth";
    const LV_SHEET_IMG s = sheet(0);
    EXPECT_EQ(0, s.frontSkipped);
    EXPECT_TRUE(fs::exists(s.frontPreviewFile));
    EXPECT_EQ(1, s.backSkipped);
}

TEST_F(Lv8830ImageTest, CardSizedPagesGetACardPdfAndAreStillSaved)
{
    struct Case
    {
        unsigned dpi;
        double lengthMm;
        bool card, bigPage;
    };
    const Case cases[] = {
        {150, 150, true, false}, {600, 150, false, false}, {150, 159, false, true}};
    m_model.m_props.SCAN_FACE = 1;
    m_model.m_props.COLOR_MODE = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi " << c.lengthMm << " mm");
        m_controller.faces.clear();
        m_controller.cards.clear();
        m_controller.bigPage = false;
        m_model.m_props.SCAN_RES_X = m_model.m_props.SCAN_RES_Y = static_cast<std::uint16_t>(c.dpi);
        m_first = true;
        const std::size_t index = m_controller.sheets.count();
        m_model.setPageIndex(static_cast<std::uint32_t>(index));
        ASSERT_EQ(0u, process(page("text", px(90, c.dpi), px(c.lengthMm, c.dpi)), nullptr));
        const std::vector<Face> faces = m_controller.received();
        ASSERT_EQ(1u, faces.size());
        EXPECT_TRUE(faces[0].image) << "the page itself is saved as well";
        EXPECT_EQ(8, faces[0].depth);
        EXPECT_EQ(c.bigPage, m_controller.bigPage.load());
        const LV_SHEET_IMG s = sheet(index);
        if (!c.card) {
            EXPECT_TRUE(m_controller.cards.empty());
            EXPECT_TRUE(s.frontCardFile.empty());
            continue;
        }
        ASSERT_EQ(1u, m_controller.cards.size());
        const fs::path file = m_controller.cards[0];
        EXPECT_EQ(file, s.frontCardFile);
        std::string folder;
        ASSERT_EQ(0, GetTempFolder(&folder, "CardModeFiles"));
        EXPECT_EQ(fs::path(folder), file.parent_path());
        std::ifstream in(file, std::ios::binary);
        std::string head(5, '\0');
        in.read(head.data(), 5);
        EXPECT_EQ("%PDF-", head);
    }
}

TEST_F(Lv8830ImageTest, TheOrientationCodeTurnsThePageAndIsRecorded)
{
    struct Case
    {
        std::int32_t code;
        std::int32_t sheetCode;
        bool turned;
    };
    const Case cases[] = {{2, 1, true},  {3, 2, false}, {4, 3, true},
                          {1, 0, false}, {0, 0, false}, {5, 0, false}};
    lv::devctl::SetOrientationEngine(&fakeOrientation);
    m_model.m_props.SCAN_FACE = 1;
    m_model.m_props.COLOR_MODE = 1;
    m_model.m_props.INCLINATION_ADJUST = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        g_orientationCode = c.code;
        m_controller.faces.clear();
        const std::size_t index = m_controller.sheets.count();
        m_model.setPageIndex(static_cast<std::uint32_t>(index));
        ASSERT_EQ(0u, process(page("bars", 320, 480), nullptr));
        const std::vector<Face> faces = m_controller.received();
        ASSERT_EQ(1u, faces.size());
        EXPECT_EQ(c.turned ? 320 : 480, faces[0].height);  // a half turn keeps the shape
        EXPECT_EQ(c.sheetCode, sheet(index).orientationCode);
    }
}

TEST_F(Lv8830ImageTest, BlackAndWhitePagesGoThroughDeskewShadowAndGrayAdjustment)
{
    LV_PROP_BLOCK& p = m_model.m_props;
    p.SCAN_FACE = 1;
    p.COLOR_MODE = 2;
    p.GAMMA_CONV_TYPE = 1;
    p.DIRECTION_ADJUST = 1;
    p.INCLINATION_ADJUST = 1;
    p.PAGES_SIZE_CODE = 5;  // a fixed size: the shadow at the paper's end is erased
    ASSERT_EQ(0u, process(page("text", px(148, 150), px(210, 150)), nullptr, px(210, 150)));
    const std::vector<Face> faces = m_controller.received();
    ASSERT_EQ(1u, faces.size());
    EXPECT_EQ(2, faces[0].type);
    EXPECT_EQ(1, faces[0].depth);
    EXPECT_EQ(300, faces[0].hRes) << "the gamma-table path doubles before the threshold";
    EXPECT_FALSE(m_controller.lastDouble);
}

// A carrier-sheet plug-in that finds the carrier sheet of kind 0 and unites both halves
// into one white page.
struct CarrierPlugin
{
    static int isCarrierSheet(LVIMG*, ImageDescription*, int* kind, bool, int* value)
    {
        *kind = 0;
        *value = 3;
        return 1;
    }
    static int unite(LVIMG** out, LVIMG* front, ImageDescription* frontDesc, LVIMG* back,
                     ImageDescription* backDesc, int, int, int, bool*, bool, int, unsigned short)
    {
        const Rect bounds{0, 0, static_cast<std::int16_t>(front->height),
                          static_cast<std::int16_t>(front->width + (back ? back->width : 0))};
        if (CreateNewLVIMGPtr(out, &bounds, 32) != 0) {
            return -50;
        }
        std::memset((*out)->data, 0xFF, (*out)->size);
        for (ImageDescription* d : {frontDesc, backDesc}) {
            if (d != nullptr) {
                d->width = static_cast<std::uint16_t>((*out)->width);
                d->height = static_cast<std::uint16_t>((*out)->height);
                d->dataSize = (*out)->size;
            }
        }
        return 0;
    }
};

TEST_F(Lv8830ImageTest, TheUnitedCarrierSheetIsOnePageWithoutCardCopy)
{
    _A3AttachInterfaceStruct table{};  // the chain calls the page slots only
    table.QDIsCarrierSheet = &CarrierPlugin::isCarrierSheet;
    table.QDUniteImages = &CarrierPlugin::unite;
    _A3AttachInterfaceStruct* tablePointer = &table;
    static int bundle = 0;
    m_model.SetA3Attach(reinterpret_cast<__CFBundle*>(&bundle), &tablePointer);
    m_model.setFixedPageSize(false);
    LV_PROP_BLOCK& p = m_model.m_props;
    p.PAGES_SIZE_CODE = 4;  // the size the carrier sheet is scanned at
    p.COLOR_MODE = 1;
    for (const bool blankSkip : {false, true}) {
        SCOPED_TRACE(blankSkip);
        m_controller.faces.clear();
        p.BLANK_SKIP = blankSkip ? 1 : 0;
        const std::size_t index = m_controller.sheets.count();
        m_model.setPageIndex(static_cast<std::uint32_t>(index));
        const lv::sim::Image back = page("text", 400, 600);
        ASSERT_EQ(0u, process(page("text", 400, 600), &back, 600));
        const std::vector<Face> faces = m_controller.received();
        ASSERT_EQ(1u, faces.size()) << "one page of both halves";
        EXPECT_EQ(!blankSkip, faces[0].image) << "the white united page is blank";
        EXPECT_TRUE(m_controller.bigPage) << "a carrier sheet is never a card";
        EXPECT_TRUE(m_controller.cards.empty());
        const LV_SHEET_IMG s = sheet(index);
        EXPECT_EQ(1, s.carrierSheet);
        EXPECT_EQ(blankSkip ? 1 : 0, s.backSkipped) << "previewed on the back's slot";
        EXPECT_EQ(!blankSkip, fs::exists(s.backPreviewFile));
    }
}

TEST_F(Lv8830ImageTest, SavingFailuresEndThePageWithTheirCode)
{
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {36, 36},
        {38, 38},
        {40, 40},
        {42, 42},
        {48, 48},
        {9, 9},
        {1, kHandOverFailed},
        {static_cast<std::int32_t>(0xf0000001), kHandOverFailed}};
    m_model.m_props.SCAN_FACE = 1;
    m_model.m_props.COLOR_MODE = 1;
    for (const auto& [saving, code] : cases) {
        SCOPED_TRACE(saving);
        m_controller.result = saving;
        EXPECT_EQ(code, process(page("bars", 200, 300), nullptr));
    }
}

TEST_F(Lv8830ImageTest, PagesTheWriterTookAreNotFreedAgainOnAnyResult)
{
    m_controller.disposeJpegPages = true;
    m_model.m_props.COLOR_MODE = 1;
    for (const std::int32_t saving : {0, 38, 1}) {
        SCOPED_TRACE(saving);
        m_controller.result = saving;
        m_controller.faces.clear();
        m_first = true;
        const lv::sim::Image back = page("text", 300, 450);
        (void)process(page("bars", 300, 450), &back);
        EXPECT_EQ(saving == 0 ? 2u : 1u, m_controller.received().size());
    }
}

// What the chain gave for a stack: the results, every face the scan controller received in
// order, and per sheet its marks, which previews exist, its card files and its turn.
struct StackOutcome
{
    std::vector<std::uint32_t> results;
    std::vector<Face> faces;
    std::vector<std::vector<int>> sheets;
    std::size_t cards = 0;

    bool operator==(const StackOutcome&) const = default;
};

TEST_F(Lv8830ImageTest, TwoSidedSheetsComeOutTheSameWithTheBackBesideTheFrontOrAfterIt)
{
    struct Setting
    {
        const char* name;
        std::uint8_t colour, gamma, blank, deskew, orientation;
        double lengthMm;  // 80: card-sized faces, each with a card copy
    };
    const Setting settings[] = {
        {"colour", 1, 0, 0, 0, 0, 120},
        {"gray_card_copies", 3, 1, 0, 0, 0, 80},
        {"black_and_white_deskewed", 2, 0, 0, 1, 0, 120},
        {"blank_faces_skipped", 1, 0, 1, 0, 0, 120},
        {"judged_colour_turned", 0, 0, 0, 0, 1, 120},
    };
    const std::pair<const char*, const char*> sheets[] = {
        {"text", "photo"}, {"white", "bars"}, {"white", "white"}, {"skewed", "specks"}};
    lv::devctl::SetOrientationEngine(&fakeOrientation);
    g_orientationCode = 2;
    // a lens that moves the pixels: each face's correction makes a new page
    m_model.m_hosei.slFrontF = m_model.m_hosei.slBackF = 900;
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        LV_PROP_BLOCK& p = m_model.m_props;
        p.COLOR_MODE = setting.colour;
        p.GAMMA_CONV_TYPE = setting.gamma;
        p.BLANK_SKIP = setting.blank;
        p.DIRECTION_ADJUST = setting.deskew;
        p.INCLINATION_ADJUST = setting.orientation;
        StackOutcome outcomes[2];
        for (const bool beside : {true, false}) {
            m_model.setFacesInParallelForTesting(beside);
            m_controller.faces.clear();
            m_controller.cards.clear();
            m_first = true;
            StackOutcome& o = outcomes[beside ? 0 : 1];
            for (const auto& [frontName, backName] : sheets) {
                const std::uint32_t h = px(setting.lengthMm, 150);
                const lv::sim::Image back = page(backName, 300, h);
                const std::size_t index = m_controller.sheets.count();
                m_model.setPageIndex(static_cast<std::uint32_t>(index));
                o.results.push_back(process(page(frontName, 300, h), &back));
                const LV_SHEET_IMG s = sheet(index);
                o.sheets.push_back({s.frontSkipped, s.backSkipped, fs::exists(s.frontPreviewFile),
                                    fs::exists(s.backPreviewFile), !s.frontCardFile.empty(),
                                    !s.backCardFile.empty(), s.orientationCode});
            }
            o.faces = m_controller.received();
            o.cards = m_controller.cards.size();
        }
        m_model.setFacesInParallelForTesting(true);
        EXPECT_EQ(std::vector<std::uint32_t>(std::size(sheets), 0u), outcomes[0].results);
        EXPECT_GE(outcomes[0].faces.size(), std::size(sheets));
        EXPECT_TRUE(outcomes[0] == outcomes[1]);
        ASSERT_EQ(outcomes[0].faces.size(), outcomes[1].faces.size());
        for (std::size_t i = 0; i < outcomes[0].faces.size(); ++i) {
            EXPECT_TRUE(outcomes[0].faces[i] == outcomes[1].faces[i]) << "face " << i;
        }
    }
}

// The gray copy the cut makes in its pass over the rows is the one the face chain would make:
// jobs judged by colour, with blank faces skipped (a second pass included), turned, or in
// black and white and deskewed give the same pages, sheet records and card copies with it as
// with the chain's own copy, one- and two-sided, cut at the sides and the end. The chain
// does read it: blackened, a blank face is no longer blank.
TEST_F(Lv8830ImageTest, TheCutsGrayCopyGivesTheSamePagesAsTheChainsOwn)
{
    struct Setting
    {
        const char* name;
        std::uint8_t colour, blank, deskew, orientation;
    };
    const Setting settings[] = {
        {"judged", 0, 0, 0, 0},
        {"judged_blank_skipped_turned", 0, 1, 0, 1},
        {"black_and_white_deskewed", 2, 0, 1, 0},
        {"colour_blank_skipped", 1, 1, 0, 0},
    };
    struct Sheet
    {
        const char* front;
        const char* back;  // null: one-sided
    };
    const Sheet sheets[] = {
        {"text", "photo"}, {"white", "bars"}, {"white", "white"}, {"skewed", nullptr}};
    lv::devctl::SetOrientationEngine(&fakeOrientation);
    g_orientationCode = 3;
    LV_PROP_BLOCK& p = m_model.m_props;
    p.PAGES_SIZE_CODE = 53;  // 55 mm wide: 324 of the page's 341 columns, from column 8
    m_model.m_bAutoSize = true;
    const std::uint32_t h = px(120, 150);
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        p.COLOR_MODE = setting.colour;
        p.BLANK_SKIP = setting.blank;
        p.DIRECTION_ADJUST = setting.deskew;
        p.INCLINATION_ADJUST = setting.orientation;
        StackOutcome outcomes[2];
        for (const Model::CutGray gray : {Model::CutGray::Keep, Model::CutGray::Drop}) {
            m_model.cutGray = gray;
            m_model.cutGrays = 0;
            m_controller.faces.clear();
            m_controller.cards.clear();
            m_first = true;
            StackOutcome& o = outcomes[gray == Model::CutGray::Keep ? 0 : 1];
            for (const Sheet& sh : sheets) {
                p.SCAN_FACE = sh.back != nullptr ? 3 : 1;
                const lv::sim::Image back = page(sh.back != nullptr ? sh.back : "white", 341, h);
                const std::size_t index = m_controller.sheets.count();
                m_model.setPageIndex(static_cast<std::uint32_t>(index));
                o.results.push_back(
                    process(page(sh.front, 341, h), sh.back != nullptr ? &back : nullptr, h - 99));
                const LV_SHEET_IMG s = sheet(index);
                o.sheets.push_back({s.frontSkipped, s.backSkipped, fs::exists(s.frontPreviewFile),
                                    fs::exists(s.backPreviewFile), !s.frontCardFile.empty(),
                                    !s.backCardFile.empty(), s.orientationCode});
            }
            o.faces = m_controller.received();
            o.cards = m_controller.cards.size();
            EXPECT_GE(m_model.cutGrays.load(), 7);  // every face's cut, the second passes too
        }
        EXPECT_EQ(std::vector<std::uint32_t>(std::size(sheets), 0u), outcomes[0].results);
        ASSERT_FALSE(outcomes[0].faces.empty());
        if (setting.colour == 1) {  // the cut's size, neither turned nor doubled
            EXPECT_EQ(324, outcomes[0].faces[0].width);
            EXPECT_EQ(608, outcomes[0].faces[0].height);
        }
        EXPECT_TRUE(outcomes[0] == outcomes[1]);
        ASSERT_EQ(outcomes[0].faces.size(), outcomes[1].faces.size());
        for (std::size_t i = 0; i < outcomes[0].faces.size(); ++i) {
            EXPECT_TRUE(outcomes[0].faces[i] == outcomes[1].faces[i]) << "face " << i;
        }
    }

    // a white page judged by colour with blank faces skipped is kept when its gray copy is black
    p.COLOR_MODE = 0;
    p.BLANK_SKIP = 1;
    p.SCAN_FACE = 1;
    for (const Model::CutGray gray : {Model::CutGray::Keep, Model::CutGray::Blacken}) {
        m_model.cutGray = gray;
        m_controller.faces.clear();
        ASSERT_EQ(0u, process(page("white", 341, h), nullptr, h - 99));
        const std::vector<Face> faces = m_controller.received();
        ASSERT_EQ(1u, faces.size());
        EXPECT_EQ(gray == Model::CutGray::Blacken, faces[0].image);
    }
    m_model.cutGray = Model::CutGray::Keep;
}

// A page the automatic resolution reduces after its cut is another page: a gray copy of the
// cut page is not read for it (a black one would keep a white face).
TEST_F(Lv8830ImageTest, AReducedPageIsNotJudgedByTheCutPagesGrayCopy)
{
    LV_PROP_BLOCK& p = m_model.m_props;
    p.COLOR_MODE = 0;
    p.BLANK_SKIP = 1;
    p.SCAN_FACE = 3;
    p.SCAN_RES_X = p.SCAN_RES_Y = 300;
    p.RESO_MODE = 1;
    const std::uint32_t h = px(200, 300);  // longer than 158 mm: reduced to 200 dpi
    for (const Model::CutGray gray : {Model::CutGray::Plant, Model::CutGray::Drop}) {
        SCOPED_TRACE(gray == Model::CutGray::Plant ? "planted" : "none");
        m_model.cutGray = gray;
        m_model.cutGrays = 0;
        m_controller.faces.clear();
        m_first = true;
        const lv::sim::Image back = page("bars", 400, h);
        ASSERT_EQ(0u, process(page("white", 400, h), &back));
        EXPECT_EQ(0, m_model.cutGrays.load());  // the cut makes none for a reduced page
        const std::vector<Face> faces = m_controller.received();
        ASSERT_EQ(2u, faces.size());
        EXPECT_FALSE(faces[0].image);  // the white front is blank
        EXPECT_TRUE(faces[1].image);
        EXPECT_EQ(200, faces[1].hRes);
    }
    m_model.cutGray = Model::CutGray::Keep;
}

// The threads the orientation engine and the image test were called on, and the faces the
// image test saw, in order.
struct ThreadLog
{
    std::mutex mutex;
    std::vector<std::thread::id> orientation;
    std::vector<std::pair<bool, std::thread::id>> imageTest;
};
ThreadLog g_threads;
std::atomic<bool> g_imageTestOn{false};

std::int16_t recordingOrientation(LVIMG*, ImageDescription*, std::int32_t, std::int32_t* code)
{
    const std::lock_guard lock(g_threads.mutex);
    g_threads.orientation.push_back(std::this_thread::get_id());
    *code = 0;
    return 0;
}

void recordingImageTest(bool front, std::uint32_t, LV_IMAGE_PARAMS*, void*,
                        _A3AttachInterfaceStruct*, const lv::muki::PageSettings&)
{
    const std::lock_guard lock(g_threads.mutex);
    g_threads.imageTest.emplace_back(front, std::this_thread::get_id());
}

// An installed image test whose switch is off does nothing and leaves the back beside the
// front; switched on, it sees the front and then the back, both on the one thread.
TEST_F(Lv8830ImageTest, TheBackGoesBesideTheFrontUnlessTheImageTestIsSwitchedOn)
{
    lv::devctl::SetOrientationEngine(&recordingOrientation);
    lv::devctl::SetImageTestEntry(&recordingImageTest, [] { return g_imageTestOn.load(); });
    m_model.m_props.COLOR_MODE = 1;
    m_model.m_props.INCLINATION_ADJUST = 1;
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        g_imageTestOn = on;
        {
            const std::lock_guard lock(g_threads.mutex);
            g_threads.orientation.clear();
            g_threads.imageTest.clear();
        }
        const lv::sim::Image back = page("photo", 300, 400);
        m_model.setPageIndex(static_cast<std::uint32_t>(m_controller.sheets.count()));
        ASSERT_EQ(0u, process(page("text", 300, 400), &back));
        const std::lock_guard lock(g_threads.mutex);
        ASSERT_EQ(2u, g_threads.orientation.size());
        EXPECT_EQ(on, g_threads.orientation[0] == g_threads.orientation[1]);
        if (on) {
            ASSERT_EQ(2u, g_threads.imageTest.size());
            EXPECT_TRUE(g_threads.imageTest[0].first);
            EXPECT_FALSE(g_threads.imageTest[1].first);
            EXPECT_EQ(g_threads.imageTest[0].second, g_threads.imageTest[1].second);
        } else {
            EXPECT_TRUE(g_threads.imageTest.empty());
        }
    }
    lv::devctl::SetImageTestEntry(nullptr);
}

// The back asks for its turn while the front is still on its own steps, and the record
// keeps the back's turn, written after the front's, as when the faces run one after the other.
TEST_F(Lv8830ImageTest, TheBackAsksForItsTurnBesideTheFrontAndTheRecordKeepsIt)
{
    using lv::devctltest::OrientationMeeting;
    lv::devctl::SetOrientationEngine(&OrientationMeeting::entry);
    m_model.m_props.COLOR_MODE = 1;
    m_model.m_props.INCLINATION_ADJUST = 1;
    OrientationMeeting::begin();
    // longer than 158 mm: the card copy of a shorter face waits for the front's turn
    const lv::sim::Image back = page("photo", 320, px(200, 150));
    const std::size_t index = m_controller.sheets.count();
    m_model.setPageIndex(static_cast<std::uint32_t>(index));
    ASSERT_EQ(0u, process(page("text", 320, px(200, 150)), &back));
    EXPECT_TRUE(OrientationMeeting::wasMet());
    EXPECT_EQ(3, sheet(index).orientationCode);
    const std::vector<Face> faces = m_controller.received();
    ASSERT_EQ(2u, faces.size());
    EXPECT_TRUE(faces[0].front);
    EXPECT_EQ(320, faces[0].height);  // both turned a quarter
    EXPECT_EQ(320, faces[1].height);
}

// The back's page is encoded for its hand-over while the front's hand-over still runs, and
// each hand-over carries its own face's encoding.
TEST_F(Lv8830ImageTest, TheBackEncodesItsPageBesideTheFrontsHandOver)
{
    m_model.m_props.COLOR_MODE = 3;
    m_controller.encode = true;
    m_controller.frontAwaitsBackEncoding = true;
    const lv::sim::Image back = page("photo", 300, px(200, 150));
    m_model.setPageIndex(static_cast<std::uint32_t>(m_controller.sheets.count()));
    ASSERT_EQ(0u, process(page("text", 300, px(200, 150)), &back));
    m_controller.encode = false;
    m_controller.frontAwaitsBackEncoding = false;
    const std::vector<Face> faces = m_controller.received();
    std::lock_guard lock(m_controller.mutex);
    EXPECT_TRUE(m_controller.metBackEncoding);
    ASSERT_EQ(2u, faces.size());
    ASSERT_EQ(2u, m_controller.handedEncodings.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const std::string expected = Controller::encodingOf(faces[i].front, faces[i].pixels);
        const std::vector<std::uint8_t>& handed = m_controller.handedEncodings[i];
        EXPECT_EQ(expected, std::string(handed.begin(), handed.end())) << i;
    }
}

TEST_F(Lv8830ImageTest, AFrontThatFailsStopsItsBackBeforeItLeavesAnything)
{
    struct Case
    {
        const char* name;
        std::int32_t frontResult, backResult;
        std::uint32_t code;
        std::vector<bool> fronts;  // the faces handed over
    };
    const Case cases[] = {
        {"front_hand_over_fails", 38, 0, 38, {true}},
        {"back_hand_over_fails", 0, 38, 38, {true, false}},
    };
    m_model.m_props.COLOR_MODE = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool beside : {true, false}) {
            SCOPED_TRACE(beside ? "beside" : "after");
            m_model.setFacesInParallelForTesting(beside);
            m_controller.faces.clear();
            m_controller.cards.clear();
            m_controller.frontResult = c.frontResult;
            m_controller.backResult = c.backResult;
            m_first = true;
            // card-sized: the back's card copy waits for the front too
            const lv::sim::Image back = page("text", 300, px(80, 150));
            const std::size_t index = m_controller.sheets.count();
            m_model.setPageIndex(static_cast<std::uint32_t>(index));
            EXPECT_EQ(c.code, process(page("bars", 300, px(80, 150)), &back));
            const std::vector<Face> faces = m_controller.received();
            ASSERT_EQ(c.fronts.size(), faces.size());
            for (std::size_t i = 0; i < faces.size(); ++i) {
                EXPECT_EQ(c.fronts[i], faces[i].front) << i;
            }
            const LV_SHEET_IMG s = sheet(index);
            EXPECT_EQ(c.fronts.size() == 2, fs::exists(s.backPreviewFile));
            EXPECT_EQ(c.fronts.size() == 2, !s.backCardFile.empty());
            EXPECT_EQ(c.fronts.size(), m_controller.cards.size());
        }
    }
    m_model.setFacesInParallelForTesting(true);
    m_controller.frontResult = 0;
    m_controller.backResult = 0;
}

// Under the address sanitizer a description or page left behind by the chain fails the run.
TEST_F(Lv8830ImageTest, ASheetHeldForTheMultiFeedReviewLeavesNothingBehind)
{
    m_sheetStatus = 2;
    m_model.m_props.COLOR_MODE = 1;
    struct Case
    {
        const char* name;
        Controller::Review review;
        bool accept;
    };
    const Case cases[] = {{"held_then_accepted", Controller::Review::Hold, true},
                          {"held_then_released", Controller::Review::Hold, false},
                          {"review_gone", Controller::Review::Drop, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_controller.review = c.review;
        m_controller.faces.clear();
        m_first = true;
        const lv::sim::Image back = page("text", 300, 450);
        ASSERT_EQ(0u, process(page("bars", 300, 450), &back));
        ASSERT_EQ(2u, m_controller.received().size());
        std::vector<Controller::Held> held;
        {
            std::lock_guard lock(m_controller.mutex);
            held.swap(m_controller.held);
        }
        ASSERT_EQ(c.review == Controller::Review::Hold ? 2u : 0u, held.size());
        for (const Controller::Held& h : held) {
            ASSERT_NE(nullptr, h.image);
            ASSERT_NE(nullptr, h.desc);
            if (c.accept) {
                // accepted: saved from the held copy, which must still describe the page
                EXPECT_EQ(h.image->width, h.desc->width);
                EXPECT_EQ(h.image->height, h.desc->height);
                EXPECT_EQ(150, h.desc->hRes);
            }
            DisposeLVIMG(h.image);
            DisposeImageDescription(h.desc);
        }
    }
}

TEST_F(Lv8830ImageTest, TheEngineLeavesAPageWithoutReadableTextUndecided)
{
    Decoded d = decode(page("text", 64, 64), 150);
    std::int32_t code = 7;
    const lv::muki::PageSettings settings;
    EXPECT_EQ(0, lv::devctl::LvSvcGetDocDir(d.image, d.desc, -1, &code, settings));
    EXPECT_EQ(0, code);
    EXPECT_EQ(-50, lv::devctl::LvSvcGetDocDir(nullptr, d.desc, -1, &code, settings));
    DisposeLVIMG(d.image);
    DisposeImageDescription(d.desc);
}

// A twenty-sheet duplex run through the scan and transfer threads of a simulated 8830.
TEST(Lv8830ImageRun, EveryFaceOfADuplexRunIsHandedOverInOrder)
{
    lv::test::TempHome home;
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped{clock};
    installResources();
    lv::sim::DeviceConfig config;
    config.eeprom.hosei[6] = config.eeprom.hosei[13] = 10000;
    config.eeprom.positionFront = config.eeprom.positionBack = 2656;
    auto device = lv::sim::Device::create(config);
    constexpr int kSheets = 20;
    const std::uint32_t width = 10624 * 150 / 1200;  // the whole window at 150 dpi
    for (int i = 0; i < kSheets; ++i) {
        lv::sim::Sheet sheet;
        sheet.front = page(i % 2 ? "bars" : "text", width, 500);
        sheet.back = page("gradient", width, 500);
        device->addSheet(std::move(sheet));
    }
    lv::sim::SimBackend bus;
    bus.plug(*device);
    LvUSBDriver driver{nullptr, bus, nullptr};
    Controller controller;
    Model model;
    model.SetScanController(&controller);
    ASSERT_EQ(0u, driver.Initialize());
    ASSERT_EQ(0u, model.Initialize(&driver));
    ASSERT_EQ(0u, model.CreateDevice());
    const std::uint8_t face = 3;
    const std::uint16_t dpi = 150;
    const std::uint16_t size = 1;
    const std::uint8_t gray = 3;
    LV_PROP props[5];
    const std::pair<std::uint16_t, std::pair<const void*, std::size_t>> values[] = {
        {SCAN_FACE, {&face, 1}},
        {SCAN_RES_X, {&dpi, 2}},
        {SCAN_RES_Y, {&dpi, 2}},
        {PAGES_SIZE_CODE, {&size, 2}},
        {COLOR_MODE, {&gray, 1}}};
    for (std::size_t i = 0; i < 5; ++i) {
        props[i].id = values[i].first;
        std::memcpy(props[i].value.bytes, values[i].second.first, values[i].second.second);
    }
    ASSERT_EQ(0u, model.WriteProps(props, 5));
    ASSERT_EQ(0u, model.Start());
    model.waitWhileScanning();
    EXPECT_EQ(0u, controller.error.load());
    EXPECT_TRUE(controller.ended);
    const std::vector<Face> faces = controller.received();
    ASSERT_EQ(2u * kSheets, faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i % 2 == 0, faces[i].front);
        EXPECT_TRUE(faces[i].image);
        EXPECT_EQ(0, faces[i].type);
        EXPECT_EQ(8, faces[i].depth);
        EXPECT_EQ(1240, faces[i].width);  // cut to A4's 210 mm
    }
    EXPECT_EQ(static_cast<std::size_t>(kSheets), controller.sheets.count());
    EXPECT_EQ(0u, model.ReleaseDevice());
    EXPECT_EQ(0u, device->violationCount());
}

}  // namespace
