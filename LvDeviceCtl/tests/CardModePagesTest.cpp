// Business-card pages: the card look by depth and resolution, the card quality table, free
// card names within one second, and the one-page card PDF.
#include "lvdevctl/CardModePages.h"

#include "lvcore/TempFiles.h"
#include "lvplat/Clock.h"
#include "lvsim/Image.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Page
{
    LVIMG* image = nullptr;
    ImageDescription* desc = nullptr;
    ~Page()
    {
        DisposeLVIMG(image);
        DisposeImageDescription(desc);
    }
};

// A 32-bit page with dark text-like lines on white at dpi.
void makePage(std::uint32_t w, std::uint32_t h, int dpi, Page* out)
{
    lv::sim::Image image;
    std::string error;
    ASSERT_TRUE(lv::sim::makePattern("text", w, h, &image, &error)) << error;
    const Rect bounds{0, 0, static_cast<std::int16_t>(h), static_cast<std::int16_t>(w)};
    ASSERT_EQ(0, CreateNewLVIMGPtr(&out->image, &bounds, 32));
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = out->image->data + static_cast<std::size_t>(y) * out->image->rowBytes;
        for (std::uint32_t x = 0; x < w; ++x) {
            row[4 * x] = 0;
            std::memcpy(row + 4 * x + 1, &image.rgb[(y * w + x) * 3], 3);
        }
    }
    out->desc = NewImageDescription();
    out->desc->width = static_cast<std::uint16_t>(w);
    out->desc->height = static_cast<std::uint16_t>(h);
    out->desc->hRes = out->desc->vRes = dpi;
    out->desc->depth = 32;
    out->desc->dataSize = out->image->size;
}

class CardModeTest : public ::testing::Test
{
protected:
    CardModeTest()
    {
        EXPECT_EQ(0, CreateCWfromDevClrProfile(&m_world,
                                               (fs::path(LV_ICC_DIR) / "vx-8830QZT3.icm").c_str()));
        for (int i = 0; i < 768; ++i) {
            m_gamma[i] = static_cast<std::uint8_t>(255 - i % 256);
        }
        m_device.props = &m_props;
        m_device.colorWorld = m_world;
        m_device.gammaTable = m_gamma;
        m_params.ucMonoLevel = 128;
    }
    ~CardModeTest() override { DisposeCW(m_world); }

    std::string cardFolder()
    {
        std::string folder;
        EXPECT_EQ(0, GetTempFolder(&folder, "CardModeFiles"));
        return folder;
    }

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
    CMWorldRef m_world = nullptr;
    std::uint8_t m_gamma[768] = {};
    LV_PROP_BLOCK m_props;
    LV_IMAGE_PARAMS m_params;
    lv::devctl::CardModeDevice m_device;
};

TEST_F(CardModeTest, TheCardLookFollowsDepthGammaAndResolution)
{
    struct Case
    {
        long depth;
        std::uint8_t gamma;
        int dpi;
        bool fixedSize;
        std::int32_t outDepth;
        int scale;  // output size and resolution over the input's
    };
    const Case cases[] = {
        {32, 0, 300, false, 32, 1},  // colour matched and sharpened
        {32, 1, 300, true, 32, 1},   // gamma table, shadow band erased
        {8, 0, 300, false, 8, 1},    // colour work first, then gray
        {1, 0, 300, false, 1, 2},    // doubled to 600 dpi, then error diffusion
        {1, 0, 600, false, 1, 2},    // diffusion at twice the size without doubling
        {1, 1, 600, true, 1, 2},     // doubled, then the plain threshold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << "/" << int(c.gamma) << "/" << c.dpi);
        Page page;
        makePage(160, 120, c.dpi, &page);
        m_props.GAMMA_CONV_TYPE = c.gamma;
        m_device.fixedPageSize = c.fixedSize;
        m_params.ulPaperLength = 100;
        ASSERT_EQ(0, DoSingleFaceBizImageProcess(&page.image, &page.desc, &m_params, c.depth, false,
                                                 true, m_device));
        EXPECT_EQ(c.outDepth, page.image->depth);
        EXPECT_EQ(160 * c.scale, page.image->width);
        EXPECT_EQ(120 * c.scale, page.image->height);
        EXPECT_EQ(c.dpi * c.scale, page.desc->hRes);
    }
    Page page;
    makePage(16, 16, 300, &page);
    EXPECT_EQ(
        -50, DoSingleFaceBizImageProcess(nullptr, &page.desc, &m_params, 8, false, true, m_device));
    m_device.props = nullptr;
    EXPECT_EQ(-50, DoSingleFaceBizImageProcess(&page.image, &page.desc, &m_params, 8, false, true,
                                               m_device));
}

TEST_F(CardModeTest, CardQualityComesFromTheCompressLevelWithItsDefaults)
{
    // the settings store is closed: every level falls back to its default
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {
        {0, 788}, {0x33, 788}, {0x66, 450}, {0x99, 389}, {0x42, 389}, {0xCC, 286}, {0xFF, 0}};
    for (const auto& [level, quality] : cases) {
        EXPECT_EQ(quality, lv::devctl::BizCardQuality(level)) << int(level);
    }
}

TEST_F(CardModeTest, CardsOfOneSecondGetNumberedNames)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    t.tm_isdst = -1;
    m_clock.setWall(lv::Clock::WallTime(std::chrono::seconds(std::mktime(&t))));
    const fs::path folder = cardFolder();
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        fs::path url = "stale";
        ASSERT_EQ(0, GetBizTempFileName(&url));
        EXPECT_EQ(folder, url.parent_path());
        names.push_back(url.filename().string());
        std::ofstream(url).put('x');  // taken from now on
    }
    const std::vector<std::string> expected = {"20260102030405.pdf", "20260102030405000.pdf",
                                               "20260102030405001.pdf"};
    EXPECT_EQ(expected, names);
    EXPECT_EQ(-50, GetBizTempFileName(nullptr));
}

TEST_F(CardModeTest, ACardIsSavedAsAOnePagePdf)
{
    for (const long depth : {32L, 1L}) {
        SCOPED_TRACE(depth);
        Page page;
        makePage(160, 120, 300, &page);
        if (depth == 1) {
            ASSERT_EQ(0, DoSingleFaceBizImageProcess(&page.image, &page.desc, &m_params, 1, false,
                                                     true, m_device));
        }
        fs::path url;
        ASSERT_EQ(0, SaveBizImage(&page.image, &page.desc, nullptr, nullptr, depth, 0x66, &url));
        EXPECT_EQ(fs::path(cardFolder()), url.parent_path());
        std::ifstream in(url, std::ios::binary);
        const std::string pdf((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(0u, pdf.rfind("%PDF-", 0));
        EXPECT_NE(std::string::npos, pdf.find("/Count 1"));
        EXPECT_NE(std::string::npos, pdf.find(depth == 1 ? "/Indexed" : "/DCTDecode"));
    }
    fs::path url;
    LVIMG* none = nullptr;
    ImageDescription* desc = nullptr;
    EXPECT_EQ(-50, SaveBizImage(&none, &desc, nullptr, nullptr, 32, 0, &url));
}

}  // namespace
