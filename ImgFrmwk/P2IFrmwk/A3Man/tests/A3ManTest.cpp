// The older carrier-sheet routine: its factory and interface, its tuning values in their
// preference domain, and the mark test on bands of generated marks.
#include "lva3man/A3Man.h"

#include "lva3man/UniteConfig.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using lv::a3man::g_uniteParams;
using lv::plist::Dict;
using lv::plist::Value;

constexpr int kDpi = 200;
constexpr const char* kDomain = "jp.co.orv.Lumivane.P2IPAIRSET";

// Truncates rather than rounds, so 19 mm is 149.6 and gives pixel 149, and a mark edge can fall up
// to one pixel short.
int px(double mm) { return static_cast<int>(mm * kDpi / 25.4); }

struct Band
{
    int marks;             // marks of the band, each followed by a gap of its width
    double markMm;         // width of a mark and of a gap
    // A mark normally gives two colour changes along a row. One that runs to the edge has no
    // right-hand change, so 28 marks give 55 changes instead of 56.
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
            // Each edge is converted from its own distance in mm, so rounding does not build up
            // along the band. With 4 mm marks the first covers columns 149 to 180 and the second
            // starts at 27 mm, column 212.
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
    // The temporary home is a member, so it exists before this body runs. The root variable has to
    // be set before mainBundle() is asked for a path, and the Info.plist written there names the
    // preference domain that domainFile() spells out.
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

// Every case goes through the full entry point with no domain file written beforehand, so the
// default tuning values apply. A mark counts two changes: 20 marks give 40 and 27 give 54, both
// accepted, while 19 give 38 and are refused. The last two cases keep 40 changes but shrink the
// marks to 2 mm wide or the band to 2 mm high, about 15 rows.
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
        // The entry point takes the address of a description pointer, so a named pointer is needed
        // here.
        ImageDescription* d = &desc;
        EXPECT_EQ(c.carrier, lv::a3man::QDIsCarrierSheet(page.get(), &d));
    }
}

TEST_F(A3Man, SettingsComeFromTheSharedDomainAndMissingOnesAreRestored)
{
    // a complete domain that switches the mark test off, beside a setting of another part
    Dict domain;
    // Writes every known key, since a single absent one would make the routine restore the
    // defaults and hide the switch set below.
    for (int i = 0; i < lv::a3man::kUniteParamCount; ++i) {
        domain[lv::a3man::UniteConfigMethods::GetKeyString(i)] = lv::a3man::kUniteDefaults[i];
    }
    // Must follow the loop, which would otherwise put the default back over this 0.
    domain["CARRIER_SHEET_DO_IT"] = 0;
    domain["Process Mode"] = 2;
    std::filesystem::create_directories(lv::paths::preferencesDir());
    ASSERT_EQ(0, lv::plist::writeFile(domainFile(), Value(domain)));
    ImageDescription desc;
    // The same band as forty_changes, which passes with the defaults, so a refusal here can only
    // come from the switch.
    auto page = bandPage({20, 4.0, false}, &desc);
    ImageDescription* d = &desc;
    EXPECT_FALSE(lv::a3man::QDIsCarrierSheet(page.get(), &d));

    // one key missing: every value starts again from its default, the other setting stays
    domain.erase("UNITE_FACEBACK_TOP_BL_INSIDE");
    // The rewritten file still holds CARRIER_SHEET_DO_IT as 0, so the page is accepted only if
    // that value is reset along with the missing one.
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
    // The instance pointer leads to a pointer to the function table, hence the double indirection
    // before any slot can be called.
    const auto* table = *static_cast<lv::a3man::A3ManInterface**>(instance);
    void* iface = nullptr;
    // A successful query adds a reference to the one from the factory, which is why two releases
    // follow, returning 1 and then 0.
    EXPECT_EQ(0, table->QueryInterface(instance, lv::a3man::kA3ManInterface, &iface));
    EXPECT_EQ(instance, iface);
    // Starts out non-null so that the check below proves the failed query cleared it.
    void* none = instance;
    EXPECT_EQ(kNoInterface, table->QueryInterface(instance, kA3AttachInterface, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(1u, table->Release(instance));
    EXPECT_EQ(0u, table->Release(instance));
    EXPECT_EQ(0, lv::a3man::liveInstances());
}

}  // namespace
