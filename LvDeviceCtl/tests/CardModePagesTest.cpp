// Business-card pages: the card look by depth and resolution, the card quality table, free
// card names within one second, the one-page card PDF, and front and back joined.
#include "lvdevctl/CardModePages.h"

#include "lvcore/TempFiles.h"
#include "lvplat/Clock.h"
#include "lvplat/PdfDocument.h"
#include "lvsim/Image.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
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
    // no rate was stored: every level falls back to its default
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {
        {0, 788}, {0x33, 788}, {0x66, 450}, {0x99, 389}, {0x42, 389}, {0xCC, 286}, {0xFF, 0}};
    const lv::settings::JobSettings none;
    for (const auto& [level, quality] : cases) {
        EXPECT_EQ(quality, lv::devctl::BizCardQuality(level, none)) << int(level);
    }
    // the job's own rates, where they are usable
    lv::settings::JobSettings job;
    job.compressRates = {100, 200, 1025, -1, 1024};
    const std::pair<std::uint8_t, std::uint32_t> stored[] = {
        {0x33, 100}, {0x66, 200}, {0x99, 389}, {0xCC, 286}, {0xFF, 1024}};
    for (const auto& [level, quality] : stored) {
        EXPECT_EQ(quality, lv::devctl::BizCardQuality(level, job)) << int(level);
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
        ASSERT_EQ(0,
                  SaveBizImage(&page.image, &page.desc, nullptr, nullptr, depth, 0x66, {}, &url));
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
    EXPECT_EQ(-50, SaveBizImage(&none, &desc, nullptr, nullptr, 32, 0, {}, &url));
}

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Page sizes in points ("w x h", from each page's media box) in page order; empty when the
// file is not a valid PDF.
std::vector<std::string> pageSizes(const fs::path& file)
{
    lv::plat::PdfDocument pdf;
    if (pdf.open(file) != 0) {
        return {};
    }
    std::vector<std::string> sizes;
    for (std::size_t i = 0; i < pdf.pageCount(); ++i) {
        lv::plat::PdfPageImage page;
        if (pdf.pageImage(i, static_cast<int>(i + 1), &page) != 0) {
            return {};
        }
        std::ostringstream size;
        size << page.mediaBox[2] - page.mediaBox[0] << " x " << page.mediaBox[3] - page.mediaBox[1];
        sizes.push_back(size.str());
    }
    return sizes;
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class CardJoinTest : public CardModeTest
{
protected:
    // A card file as the device writes it: w x h pixels at 300 dpi.
    fs::path card(std::uint32_t w, std::uint32_t h)
    {
        Page page;
        makePage(w, h, 300, &page);
        fs::path url;
        EXPECT_EQ(0, SaveBizImage(&page.image, &page.desc, nullptr, nullptr, 32, 0x66, {}, &url));
        return url;
    }
};

TEST_F(CardJoinTest, FrontAndBackBecomeOneNewTwoPagePdf)
{
    const fs::path front = card(160, 120);  // 38 x 28 points
    const fs::path back = card(120, 160);
    const std::string frontBytes = readAll(front);

    std::string out = "earlier;";
    ASSERT_EQ(0, DoBizConvertProcess(&front, &back, &out));
    ASSERT_EQ(0u, out.rfind("earlier;", 0)) << "appended, not replaced";
    const fs::path joined = out.substr(8);
    EXPECT_EQ(fs::path(cardFolder()), joined.parent_path());
    EXPECT_EQ((std::vector<std::string>{"38 x 28", "28 x 38"}), pageSizes(joined));
    EXPECT_EQ(frontBytes, readAll(front)) << "the front file stays as it was";

    std::string copy;
    ASSERT_EQ(0, DoBizConvertProcess(&front, nullptr, &copy));
    EXPECT_NE(joined, fs::path(copy));
    EXPECT_EQ((std::vector<std::string>{"38 x 28"}), pageSizes(copy));
}

TEST_F(CardJoinTest, BadArgumentsAndUnreadableCardsWriteNothing)
{
    const fs::path good = card(160, 120);
    const fs::path folder = cardFolder();
    const fs::path missing = folder / "missing.pdf";
    const fs::path text = m_home.root() / "text.pdf";
    std::ofstream(text) << "%PDF-1.4 not a document";
    const std::string bytes = readAll(good);
    const fs::path truncated = m_home.root() / "truncated.pdf";
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() - 40);
    const fs::path none;

    struct Case
    {
        const char* name;
        const fs::path* front;
        const fs::path* back;
        bool withOut;
        std::int16_t code;
    };
    const Case cases[] = {
        {"no front", nullptr, &good, true, -50},
        {"empty front", &none, nullptr, true, -50},
        {"no out string", &good, &good, false, -50},
        {"missing front", &missing, &good, true, -43},
        {"missing back", &good, &missing, true, -43},
        {"back not a PDF", &good, &text, true, -43},
        {"truncated front", &truncated, nullptr, true, -43},
    };
    const std::vector<fs::path> before = filesIn(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "kept";
        EXPECT_EQ(c.code, DoBizConvertProcess(c.front, c.back, c.withOut ? &out : nullptr));
        EXPECT_EQ("kept", out);
    }
    EXPECT_EQ(before, filesIn(folder));
}

TEST_F(CardJoinTest, AJoinThatCannotBeWrittenGivesDiskFullAndLeavesNoFile)
{
    const fs::path front = card(160, 120);
    const fs::path back = card(120, 160);
    const std::vector<fs::path> before = filesIn(cardFolder());

    rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 512;  // the joined file cannot grow past this
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    std::string out;
    const std::int16_t result = DoBizConvertProcess(&front, &back, &out);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old));
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(-34, result);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(before, filesIn(cardFolder()));
}

}  // namespace
