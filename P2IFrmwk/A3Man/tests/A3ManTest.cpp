// The older carrier-sheet routine: its factory and interface, its tuning values in their
// preference domain, the mark test on bands of generated marks, and the uniting of generated
// halves of folded sheets.
#include "lva3man/A3Man.h"

#include "lva3man/UniteConfig.h"
#include "lvimg/CABitmap.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using lv::a3man::g_uniteParams;
using lv::plist::Dict;
using lv::plist::Value;

constexpr int kDpi = 200;
constexpr const char* kDomain = "jp.co.orv.Lumivane.P2IPAIRSET";

int px(double mm) { return static_cast<int>(mm * kDpi / 25.4); }

struct Band
{
    int marks;             // marks of the band, each followed by a gap of its width
    double markMm;         // width of a mark and of a gap
    bool lastToEdge;       // the last mark runs on to the page's edge
    double heightMm = 10;  // height of the marks
};

struct PageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};

/// A white 8-bit page 240 mm wide, the marks from 19 mm across and 7 mm down.
std::unique_ptr<LVIMG, PageDeleter> bandPage(const Band& band, ImageDescription* desc)
{
    Rect bounds;
    bounds.right = static_cast<std::int16_t>(px(240));
    bounds.bottom = static_cast<std::int16_t>(px(40));
    LVIMG* raw = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&raw, &bounds, 8));
    std::unique_ptr<LVIMG, PageDeleter> page(raw);
    std::memset(raw->data, 255, raw->size);
    for (int y = px(7); y < px(7 + band.heightMm); ++y) {
        std::uint8_t* row = raw->data + static_cast<std::size_t>(y) * raw->rowBytes;
        for (int i = 0; i < band.marks; ++i) {
            const int x0 = px(19 + 2 * i * band.markMm);
            const bool last = band.lastToEdge && i == band.marks - 1;
            const int x1 = last ? raw->width : px(19 + (2 * i + 1) * band.markMm);
            std::memset(row + x0, 10, static_cast<std::size_t>(x1 - x0));
        }
    }
    desc->hRes = desc->vRes = kDpi;
    desc->depth = 8;
    desc->width = static_cast<std::uint16_t>(raw->width);
    desc->height = static_cast<std::uint16_t>(raw->height);
    return page;
}

class A3Man : public ::testing::Test
{
protected:
    A3Man()
    {
        setenv("LUMIVANE_ROOT", (m_home.root() / "install").c_str(), 1);
        Dict info;
        info["CFBundleUniteID"] = kDomain;
        std::filesystem::create_directories(lv::paths::mainBundle() / "Contents");
        EXPECT_EQ(
            0, lv::plist::writeFile(lv::paths::mainBundle() / "Contents/Info.plist", Value(info)));
    }
    ~A3Man() override { unsetenv("LUMIVANE_ROOT"); }

    static std::filesystem::path domainFile()
    {
        return lv::paths::preferencesDir() / (std::string(kDomain) + ".plist");
    }

    lv::test::TempHome m_home;
};

TEST_F(A3Man, MarkBandIsTheCarrierSheetOnlyWithinTheChangeAndRunLimits)
{
    struct Case
    {
        const char* name;
        Band band;
        bool carrier;
    };
    const Case cases[] = {
        {"forty_changes", {20, 4.0, false}, true},
        {"fifty_four_changes", {27, 3.3, false}, true},
        {"fifty_five_changes", {28, 3.1, true}, false},
        {"thirty_eight_changes", {19, 4.0, false}, false},
        {"marks_too_short_to_count", {20, 2.0, false}, false},
        {"band_only_two_mm_high", {20, 4.0, false, 2.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescription desc;
        auto page = bandPage(c.band, &desc);
        ImageDescription* d = &desc;
        EXPECT_EQ(c.carrier, lv::a3man::QDIsCarrierSheet(page.get(), &d));
    }
}

TEST_F(A3Man, SettingsComeFromTheSharedDomainAndMissingOnesAreRestored)
{
    // a complete domain that switches the mark test off, beside a setting of another part
    Dict domain;
    for (int i = 0; i < lv::a3man::kUniteParamCount; ++i) {
        domain[lv::a3man::UniteConfigMethods::GetKeyString(i)] = lv::a3man::kUniteDefaults[i];
    }
    domain["CARRIER_SHEET_DO_IT"] = 0;
    domain["Process Mode"] = 2;
    std::filesystem::create_directories(lv::paths::preferencesDir());
    ASSERT_EQ(0, lv::plist::writeFile(domainFile(), Value(domain)));
    ImageDescription desc;
    auto page = bandPage({20, 4.0, false}, &desc);
    ImageDescription* d = &desc;
    EXPECT_FALSE(lv::a3man::QDIsCarrierSheet(page.get(), &d));

    // one key missing: every value starts again from its default, the other setting stays
    domain.erase("UNITE_FACEBACK_TOP_BL_INSIDE");
    ASSERT_EQ(0, lv::plist::writeFile(domainFile(), Value(domain)));
    EXPECT_TRUE(lv::a3man::QDIsCarrierSheet(page.get(), &d));
    Value written;
    ASSERT_EQ(0, lv::plist::readFile(domainFile(), &written));
    EXPECT_EQ(Value(1), *written.find("CARRIER_SHEET_DO_IT"));
    EXPECT_EQ(Value(215), *written.find("UNITE_FACEBACK_TOP_BL_INSIDE"));
    EXPECT_EQ(Value(2), *written.find("Process Mode"));
    EXPECT_EQ("", lv::a3man::UniteConfigMethods::GetKeyString(35));
}

TEST_F(A3Man, FactoryAnswersItsTypeAndInterfaceAndTheLastReleaseEndsTheInstance)
{
    const CFUUIDBytes other = kA3AttachPlugInType;
    EXPECT_EQ(nullptr, lv::a3man::A3ManFactory(nullptr, &other));
    void* instance = lv::a3man::A3ManFactory(nullptr, &lv::a3man::kA3ManPlugInType);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(1, lv::a3man::liveInstances());
    const auto* table = *static_cast<lv::a3man::A3ManInterface**>(instance);
    void* iface = nullptr;
    EXPECT_EQ(0, table->QueryInterface(instance, lv::a3man::kA3ManInterface, &iface));
    EXPECT_EQ(instance, iface);
    void* none = instance;
    EXPECT_EQ(kNoInterface, table->QueryInterface(instance, kA3AttachInterface, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(1u, table->Release(instance));
    EXPECT_EQ(0u, table->Release(instance));
    EXPECT_EQ(0, lv::a3man::liveInstances());
}

// ---- uniting --------------------------------------------------------------------------

constexpr int kUniteDpi = 150;

int upx(double mm) { return static_cast<int>(mm * kUniteDpi / 25.4); }

struct Half
{
    bool foldRight;     // the fold's base line runs down the right edge of the face
    double marksWide;   // the marks reach this far from the fold (mm)
    double marksHigh;   // and this far below the top base line (mm)
    std::uint8_t mark;  // gray level of the marks
    int depth = 8;      // 8 or 32
};

/// One face of the carrier sheet, 250 x 330 mm: the thick fold line 5 mm in from its edge,
/// the top base line 15 mm down, and square marks over the given extent of the half sheet.
std::unique_ptr<LVIMG, PageDeleter> halfPage(const Half& h, ImageDescription* desc)
{
    Rect bounds;
    bounds.right = static_cast<std::int16_t>(upx(250));
    bounds.bottom = static_cast<std::int16_t>(upx(330));
    LVIMG* raw = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&raw, &bounds, h.depth));
    std::unique_ptr<LVIMG, PageDeleter> page(raw);
    std::memset(raw->data, 255, raw->size);
    const int bytes = h.depth / 8;
    auto fill = [&](double x0, double y0, double x1, double y1, std::uint8_t v) {
        for (int y = upx(y0); y < upx(y1); ++y) {
            std::uint8_t* row = raw->data + static_cast<std::size_t>(y) * raw->rowBytes;
            for (int x = upx(x0); x < upx(x1); ++x) {
                std::memset(row + static_cast<std::ptrdiff_t>(x) * bytes, v, bytes);
                if (bytes == 4) {
                    row[x * 4] = 0;
                }
            }
        }
    };
    const double width = 250;
    const double lineX0 = h.foldRight ? width - 6.5 : 5.0;  // the fold line, 1.5 mm thick
    fill(lineX0, 15, lineX0 + 1.5, 328, 0);
    const double foldX = h.foldRight ? lineX0 - 1.5 : lineX0 + 3.0;       // the sheet's inner edge
    fill(std::min(foldX, 8.0), 15, std::max(foldX, width - 8.0), 16, 0);  // top base line
    // 3 mm marks every 10 mm, the last row and column reaching the extent exactly
    for (double dy = 5; dy <= h.marksHigh;
         dy = dy + 10 > h.marksHigh && dy < h.marksHigh ? h.marksHigh : dy + 10) {
        for (double dx = 5; dx <= h.marksWide;
             dx = dx + 10 > h.marksWide && dx < h.marksWide ? h.marksWide : dx + 10) {
            const double x = h.foldRight ? foldX - dx : foldX + dx - 3;
            const double y = 19 + dy - 3;
            fill(x, y, x + 3, y + 3, h.mark);
        }
    }
    desc->hRes = desc->vRes = kUniteDpi;
    desc->depth = static_cast<std::int16_t>(h.depth);
    desc->width = static_cast<std::uint16_t>(raw->width);
    desc->height = static_cast<std::uint16_t>(raw->height);
    desc->dataSize = raw->size;
    return page;
}

/// Counts the pixels of a gray level in the columns [x0, x1) of a united 32-bit page.
int countLevel(const LVIMG& page, int x0, int x1, std::uint8_t level)
{
    int n = 0;
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* row = page.data + static_cast<std::size_t>(y) * page.rowBytes;
        for (int x = x0; x < x1; ++x) {
            n += row[x * 4 + 1] == level && row[x * 4 + 2] == level && row[x * 4 + 3] == level;
        }
    }
    return n;
}

TEST_F(A3Man, FoldedHalvesUniteOnTheFirstPaperThatHoldsTheMarks)
{
    struct Case
    {
        const char* name;
        Half front;
        Half back;
        const char* language;
        double halfWidth;  // of the chosen paper's half sheet, mm
        double height;
    };
    const Case cases[] = {
        {"b4_marks_fit_the_smallest",
         {true, 170, 240, 50},
         {false, 170, 240, 100},
         "de_DE.UTF-8",
         182.0,
         257.0},
        {"a3_marks_too_tall_for_ledger",
         {true, 200, 290, 50},
         {false, 150, 200, 100},
         "en_US",
         210.0,
         297.0},
        {"ledger_marks_too_wide_for_a3",
         {true, 214, 270, 50},
         {false, 170, 240, 100},
         "de_DE",
         215.9,
         279.4},
        {"colour_faces_fold_on_the_left",
         {false, 170, 240, 50, 32},
         {true, 170, 240, 100, 32},
         "C",
         182.0,
         257.0},
        // nothing holds the marks: the user's language picks ledger or A3
        {"no_fit_english",
         {true, 225, 240, 50},
         {false, 225, 240, 100},
         "en_US.UTF-8",
         215.9,
         279.4},
        {"no_fit_others", {true, 225, 240, 50}, {false, 225, 240, 100}, "fr_FR", 210.0, 297.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("LC_ALL", c.language, 1);
        ImageDescription frontDesc;
        ImageDescription backDesc;
        auto front = halfPage(c.front, &frontDesc);
        auto back = halfPage(c.back, &backDesc);
        ImageDescription* fd = &frontDesc;
        ImageDescription* bd = &backDesc;
        LVIMG* united = nullptr;
        ASSERT_EQ(0, lv::a3man::QDUniteImages(&united, front.get(), &fd, back.get(), &bd));
        ASSERT_NE(nullptr, united);
        std::unique_ptr<LVIMG, PageDeleter> page(united);
        EXPECT_EQ(32, united->depth);
        // two half sheets side by side (a pixel per clamped corner either way)
        EXPECT_NEAR(2 * upx(c.halfWidth), united->width, 4);
        EXPECT_NEAR(upx(c.height), united->height, 3);
        EXPECT_EQ(united->width, backDesc.width);
        EXPECT_EQ(united->height, backDesc.height);
        EXPECT_EQ(united->size, backDesc.dataSize);
        // the face whose fold lies at its right edge is the left half, so the fold is central
        const int half = united->width / 2;
        const std::uint8_t leftLevel = c.front.foldRight ? 50 : 100;
        const std::uint8_t rightLevel = c.front.foldRight ? 100 : 50;
        EXPECT_GT(countLevel(*united, 0, half, leftLevel), 1000);
        EXPECT_EQ(0, countLevel(*united, 0, half, rightLevel));
        EXPECT_GT(countLevel(*united, half, united->width, rightLevel), 1000);
        EXPECT_EQ(0, countLevel(*united, half, united->width, leftLevel));
    }
    unsetenv("LC_ALL");
}

TEST_F(A3Man, HalvesWithTheFoldOnTheSameSideTakeTheFixedPlacement)
{
    for (const char* language : {"en_US", "ja_JP"}) {
        SCOPED_TRACE(language);
        setenv("LC_ALL", language, 1);
        ImageDescription frontDesc;
        ImageDescription backDesc;
        auto front = halfPage({true, 170, 240, 50}, &frontDesc);
        auto back = halfPage({true, 170, 240, 100}, &backDesc);
        ImageDescription* fd = &frontDesc;
        ImageDescription* bd = &backDesc;
        LVIMG* united = nullptr;
        ASSERT_EQ(0, lv::a3man::QDUniteImages(&united, front.get(), &fd, back.get(), &bd));
        std::unique_ptr<LVIMG, PageDeleter> page(united);
        const bool english = std::string(language) == "en_US";
        // ledger for English users, A3 for the others; the half sheets are cut where the
        // fixed base lines put them (the front's from its left edge, clamped at the right)
        EXPECT_NEAR(upx(english ? 279.4 : 297.0), united->height, 3);
        EXPECT_GT(united->width, upx(2 * 182.0));
    }
    unsetenv("LC_ALL");
}

TEST_F(A3Man, UnitingRefusesMissingFacesAndKeepsTheInputs)
{
    ImageDescription desc;
    auto face = halfPage({true, 170, 240, 50}, &desc);
    ImageDescription* d = &desc;
    LVIMG* united = reinterpret_cast<LVIMG*>(0x1);
    EXPECT_EQ(lv::a3man::kUniteBadArguments,
              lv::a3man::QDUniteImages(&united, face.get(), &d, nullptr, &d));
    ImageDescription* none = nullptr;
    EXPECT_EQ(lv::a3man::kUniteBadArguments,
              lv::a3man::QDUniteImages(&united, face.get(), &d, face.get(), &none));
    // the interface's last slot is the uniting
    void* instance = lv::a3man::A3ManFactory(nullptr, &lv::a3man::kA3ManPlugInType);
    ASSERT_NE(nullptr, instance);
    const auto* table = *static_cast<lv::a3man::A3ManInterface**>(instance);
    EXPECT_EQ(&lv::a3man::QDUniteImages, table->QDUniteImages);
    EXPECT_EQ(0u, table->Release(instance));
}

// The face-record routines outside the uniting's own flow: a face's bitmap made white at its
// depth, a page view borrowed, two faces' rows side by side, and the empty base-line routine.
TEST(A3ManFaces, FaceBitmapsAreMadeWhiteBorrowedAndPutSideBySide)
{
    using lv::a3man::myUniteImage;
    struct Alloc
    {
        int depth;
        int code;
        std::uint8_t fill;
    };
    for (const Alloc& a : {Alloc{1, 0, 0}, Alloc{32, 0, 255}, Alloc{8, 0, 0}, Alloc{3, -2, 0}}) {
        SCOPED_TRACE(a.depth);
        myUniteImage face;
        lv::a3man::initUniteImage(&face);
        ASSERT_EQ(a.code, lv::a3man::allocUniteImage(&face, 5, 3, a.depth));
        for (std::uint32_t i = 0; a.code == 0 && i < face.bitmap->m_size; ++i) {
            ASSERT_EQ(a.fill, face.bitmap->m_data[i]) << i;
        }
        lv::a3man::freeUniteImage(&face);
        EXPECT_EQ(nullptr, face.bitmap);
    }

    // two 32-bit faces, 3 and 2 pixels wide, 4 and 3 rows high, each filled with its own value
    std::vector<std::uint8_t> frontPixels(static_cast<std::size_t>(12) * 4, 0x11);
    std::vector<std::uint8_t> backPixels(static_cast<std::size_t>(8) * 3, 0x22);
    _P2IIMG frontView;
    frontView.data = frontPixels.data();
    frontView.depth = 32;
    frontView.width = 3;
    frontView.height = 4;
    frontView.rowBytes = 12;
    frontView.xRes = frontView.yRes = 200;
    _P2IIMG backView = frontView;
    backView.data = backPixels.data();
    backView.width = 2;
    backView.height = 3;
    backView.rowBytes = 8;
    myUniteImage front;
    myUniteImage back;
    lv::a3man::initUniteImage(&front);
    lv::a3man::initUniteImage(&back);
    lv::a3man::change2CABitmap(&frontView, front.bitmap);
    lv::a3man::change2CABitmap(&backView, back.bitmap);
    EXPECT_EQ(frontPixels.data(), front.bitmap->m_data);  // borrowed, not copied
    EXPECT_EQ(0, front.bitmap->m_ownData);
    EXPECT_EQ(200, front.bitmap->m_xres);
    for (int side : {1, 0}) {
        SCOPED_TRACE(side);
        front.side = side;
        CABitmap united;
        ASSERT_EQ(0, lv::a3man::uniteImages(&united, &front, &back));
        EXPECT_EQ(5, united.m_width);
        EXPECT_EQ(3, united.m_height);  // the lower face's
        EXPECT_EQ(32, united.m_depth);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                // the front first when the fold lies at its right edge
                const bool isFront = side == 1 ? x < 3 : x >= 2;
                EXPECT_EQ(isFront ? 0x11 : 0x22, united.row(y)[4 * std::ptrdiff_t{x}])
                    << x << "," << y;
            }
        }
    }
    CABitmap united;
    myUniteImage gray = back;
    CABitmap grayBitmap;
    std::vector<std::uint8_t> grayPixels(8, 0);
    grayBitmap.set(2, 3, 8, 4, grayPixels.data());
    gray.bitmap = &grayBitmap;
    EXPECT_EQ(-1, lv::a3man::uniteImages(&united, &front, &gray));  // depths differ
    EXPECT_EQ(-1, lv::a3man::uniteImages(&united, &front, nullptr));
    EXPECT_EQ(-1, lv::a3man::calcBLInsideCoor(&front));
    lv::a3man::freeUniteImage(&front);
    lv::a3man::freeUniteImage(&back);
    EXPECT_EQ(0x11, frontPixels[0]);  // the views' pixels stay the caller's
}

}  // namespace
