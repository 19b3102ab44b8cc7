// The Japanese engine wrapper over the Tesseract-backed library: a rendered Japanese page, one
// rendered kanji, one area, and the start and size rules.
#include "KanjiShim.h"

#include "lvorienttest/TextPage.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::orienttest::GrayPage;

// A bottom-up 8-bit DIB of the page with a gray palette.
std::vector<std::uint8_t> dibOf(const GrayPage& page)
{
    const int stride = (page.width + 3) / 4 * 4;
    std::vector<std::uint8_t> block(40 + 1024 + static_cast<std::size_t>(stride) * page.height);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = page.width;
    h.biHeight = page.height;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biSizeImage = static_cast<std::uint32_t>(stride * page.height);
    h.biXPelsPerMeter = h.biYPelsPerMeter = (page.dpi * 10000 + 127) / 254;
    h.biClrUsed = 256;
    std::memcpy(block.data(), &h, sizeof h);
    for (int i = 0; i < 256; ++i) {
        std::fill_n(&block[40 + 4 * static_cast<std::size_t>(i)], 3, static_cast<std::uint8_t>(i));
    }
    for (int y = 0; y < page.height; ++y) {
        std::memcpy(&block[40 + 1024 + static_cast<std::size_t>(page.height - 1 - y) * stride],
                    &page.pixels[static_cast<std::size_t>(y) * page.bpl],
                    static_cast<std::size_t>(page.width));
    }
    return block;
}

std::u16string decode(std::uint16_t code)
{
    std::string bytes;
    if (code > 0xFF) {
        bytes += static_cast<char>(code >> 8);
    }
    bytes += static_cast<char>(code & 0xFF);
    std::u16string out;
    (void)lv::plat::decodeCp932(bytes, &out);
    return out;
}

class KanjiShim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(home.root() / "Lib");
        fs::create_symlink(LV_GLYPHMGR_MODULE, home.root() / "Lib/libglyphmgr.so");
        lv::paths::setLibDirForTesting(home.root() / "Lib");
        ASSERT_EQ(0, lv::kanji::orvLoadLibrary());
        ASSERT_EQ(0, lv::kanji::orvInitInstance(1041));
    }
    void TearDown() override
    {
        EXPECT_EQ(0, lv::kanji::orvExitInstance());
        EXPECT_EQ(0, lv::kanji::orvUnLoadLibrary());
        lv::paths::setLibDirForTesting({});
    }
    lv::test::TempHome home;
};

TEST_F(KanjiShim, JapanesePageGivesItsTextInRegionOrder)
{
    EXPECT_STREQ((home.root() / "Lib/").c_str(), std::getenv("IDR_DICT_DIR"));
    EXPECT_EQ(0, lv::kanji::orvInitInstance(1041));  // one instance, started once
    lv::orienttest::TextPageSpec spec;
    spec.lines = {lv::orienttest::utf32("日本語の文書を読み取ります。"),
                  lv::orienttest::utf32("東京都千代田区の会議室で話し合いました。")};
    spec.font = lv::orienttest::japaneseFont();
    spec.points = 14;
    spec.height = 1200;
    const GrayPage page = lv::orienttest::renderTextPage(spec);
    std::vector<std::uint8_t> dib = dibOf(page);
    XITLOCR_LAYOUT_STRUCTURE* layout = nullptr;
    ASSERT_EQ(
        0, lv::kanji::orvExecRecognition(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), &layout));
    ASSERT_NE(nullptr, layout);
    EXPECT_EQ(page.width, layout->page->right);
    std::u16string text;
    for (int i = 0; i < layout->charCount; ++i) {
        const std::uint16_t code = layout->chars[i]->candidates[0].code;
        if (code != 10 && code != 12 && code != 0xFFFE) {
            text += decode(code);
        }
    }
    EXPECT_EQ(0xFFFE, layout->chars[layout->charCount - 1]->candidates[0].code);
    // nearly every character of the two lines, in order
    const std::u16string expected =
        u"日本語の文書を読み取ります。東京都千代田区の会議室で話し合いました。";
    std::vector<std::size_t> row(text.size() + 1);
    for (std::size_t j = 0; j <= text.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= expected.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= text.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (expected[i - 1] == text[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    EXPECT_LE(row[text.size()], expected.size() / 10) << "edits: " << row[text.size()];
    EXPECT_NE(std::u16string::npos, text.find(u"千代田区"));
    EXPECT_EQ(0, lv::kanji::orvFreeRecogResult(layout));
}

TEST_F(KanjiShim, OneRenderedKanjiIsTheBestCandidate)
{
    for (const char32_t kanji : {U'語', U'国', U'書'}) {
        const lv::orienttest::Glyph glyph =
            lv::orienttest::renderGlyph(lv::orienttest::japaneseFont(), kanji, 48);
        ASSERT_GT(glyph.width, 0);
        // 1-bit picture with the character box at (8, 8)
        const int bpl = 16;
        const int rows = glyph.height + 16;
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(bpl) * rows, 0);
        for (int y = 0; y < glyph.height; ++y) {
            for (int x = 0; x < glyph.width; ++x) {
                if (glyph.ink[static_cast<std::size_t>(y) * glyph.width + x] >= 128) {
                    const int px = x + 8;
                    bits[static_cast<std::size_t>(y + 8) * bpl + px / 8] |=
                        static_cast<std::uint8_t>(0x80 >> (px % 8));
                }
            }
        }
        MUKI_CHAR_IMAGE image{};
        image.dpi = 300;
        image.bpl = bpl;
        image.rows = static_cast<std::uint16_t>(rows);
        image.data = bits.data();
        image.xmin = 0;
        image.ymin = 0;
        image.xmax = static_cast<std::uint16_t>(glyph.width + 15);
        image.ymax = static_cast<std::uint16_t>(rows - 1);
        tagCharColor out{};
        ASSERT_EQ(0, lv::kanji::orvExecRecogOneChar(image, {}, nullptr, &out));
        EXPECT_EQ(std::u16string(1, static_cast<char16_t>(kanji)), decode(out.candidates[0].code));
        EXPECT_LT(out.candidates[0].score, 820);  // accepted by the orientation engine
    }
}

TEST_F(KanjiShim, OneAreaGivesARegionOfExactlyTheArea)
{
    lv::orienttest::TextPageSpec spec;
    spec.lines = {lv::orienttest::utf32("会議の資料")};
    spec.font = lv::orienttest::japaneseFont();
    spec.points = 16;
    spec.height = 800;
    const GrayPage page = lv::orienttest::renderTextPage(spec);
    std::vector<std::uint8_t> dib = dibOf(page);
    const lv::kanji::XITLOCR_AREA area{250, 220, 1200, 400};
    XITLOCR_LAYOUT_STRUCTURE* layout = nullptr;
    ASSERT_EQ(0, lv::kanji::orvExecRecogOneArea(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()),
                                                &layout, &area, {}));
    ASSERT_EQ(1, layout->regionCount);
    for (const tagDomainColor* r : {layout->page, layout->regions[0]}) {
        EXPECT_EQ(250, r->left);
        EXPECT_EQ(220, r->top);
        EXPECT_EQ(1200, r->right);
        EXPECT_EQ(400, r->bottom);
    }
    std::u16string text;
    for (int i = 0; i < layout->charCount; ++i) {
        const std::uint16_t code = layout->chars[i]->candidates[0].code;
        if (code != 10 && code != 12 && code != 0xFFFE) {
            text += decode(code);
        }
    }
    EXPECT_EQ(u"会議の資料", text);
}

TEST_F(KanjiShim, OversizedPageAndEmptyArgumentsAreRefused)
{
    BITMAPINFOHEADER big{};
    big.biSize = 40;
    big.biWidth = 5300;
    big.biHeight = 3700;
    big.biBitCount = 8;
    big.biXPelsPerMeter = big.biYPelsPerMeter = 11811;  // 300 dpi
    XITLOCR_LAYOUT_STRUCTURE* layout = nullptr;
    EXPECT_EQ(0xFFFF, lv::kanji::orvExecRecognition(&big, &layout));
    big.biXPelsPerMeter = 0;
    EXPECT_EQ(0x20008, lv::kanji::orvExecRecognition(&big, &layout));
    EXPECT_EQ(0x20002, lv::kanji::orvExecRecognition(nullptr, &layout));
    EXPECT_EQ(0x20002, lv::kanji::orvFreeRecogResult(nullptr));
}

TEST(KanjiShimStart, OnlyJapaneseStartsAndNothingRunsWithoutAnInstance)
{
    EXPECT_EQ(0x20006, lv::kanji::orvInitInstance(1042));
    tagCharColor out{};
    EXPECT_EQ(0x2000E, lv::kanji::orvExecRecogOneChar({}, {}, nullptr, &out));
    EXPECT_EQ(0, lv::kanji::orvExitInstance());
}

}  // namespace
