// The outside recognition library (engine 4) with the product's OCR control library and
// engine library, as installed: the orientation decision on rendered Japanese pages in every
// turn, and pages read in each language it offers, coded in that language's code page.
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvdudoru/P2icMuki.h"
#include "lvorienttest/PageViews.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

namespace fs = std::filesystem;
using lv::orienttest::codeForTurn;
using lv::orienttest::GrayPage;

// Both function types are put on symbols looked up by name at run time, so they must match the
// library's exports exactly; the compiler cannot check that. The result comes back through out as
// a linked list, which the caller gives back through the release function by the address of its
// head pointer.
typedef int (*OCRDoSearchablePDFFn)(_P2IIMG* image, int language, double boxWidth, double boxHeight,
                                    tagPAGEOCRWORDRESULT** out);
typedef void (*OCRFreeSearchPDFResultFn)(tagPAGEOCRWORDRESULT** list);

// The OCR control library with the outside library and the engine library in a private
// library folder, loaded and started as the application core does.
class OutsideOcr : public ::testing::Test
{
protected:
    // The order matters: the folder is filled and the install root set before the library is
    // opened, and the engine mask is read before any language is loaded. A failed ASSERT here
    // skips the test body, but GoogleTest still runs TearDown, which therefore has to cope with a
    // half-finished set-up.
    void SetUp() override
    {
        const fs::path lib = m_home.root() / "Lib";
        fs::create_directories(lib);
        // Links stand in for copies of the built modules. Adding another engine's module to this
        // folder could change the mask checked below.
        fs::create_symlink(LV_OCRHUB_MODULE, lib / "libOCRHub.so");
        fs::create_symlink(LV_OVOCRWRP_MODULE, lib / "ovocrwrp.so");
        fs::create_symlink(LV_GLYPHMGR_MODULE, lib / "libglyphmgr.so");
        // the libraries find their folder from the install root, as installed
        ::setenv("LUMIVANE_ROOT", m_home.root().c_str(), 1);
        lv::paths::setLibDirForTesting(lib);
        m_hub =
            lv::plat::openLibrary(lib / "libOCRHub.so", lv::plat::kOpenNow | lv::plat::kOpenLocal);
        ASSERT_NE(nullptr, m_hub);
        const auto load = lv::plat::findFunction<LoadLibraryFn>(m_hub, "LoadLibrary");
        const auto init = lv::plat::findFunction<InitEngineFn>(m_hub, "InitEngine");
        const auto inUse = lv::plat::findFunction<GetEngineIDInUseFn>(m_hub, "getEngineIDInUse");
        int mask = 0;
        ASSERT_EQ(0, inUse(&mask));
        ASSERT_EQ(kEngineOutside, mask);  // the outside library alone: every CJK job is its
        ASSERT_EQ(0, load(kLangJapanese));
        ASSERT_EQ(0, init(kLangJapanese));
        // The orientation entries work through this same handle, so the binding may not outlive
        // the library. TearDown undoes it first.
        ASSERT_EQ(0, dudoru_bind_ocrhub(m_hub));
        muki_ocr_state().g_nEGInUseNumber = static_cast<std::uint32_t>(mask);
    }
    void TearDown() override
    {
        // Unbinding comes before the unload and close, since the bound entries would otherwise
        // refer to a library that is gone.
        dudoru_unbind_ocrhub();
        if (m_hub != nullptr) {
            (void)lv::plat::findFunction<UnLoadLibraryFn>(m_hub, "UnLoadLibrary")();
            (void)lv::plat::closeLibrary(m_hub);
        }
        // The folder override and the environment variable are process-wide and would outlast the
        // fixture, pointing later tests at a temporary folder that no longer belongs to them.
        lv::paths::setLibDirForTesting({});
        ::unsetenv("LUMIVANE_ROOT");
    }

    lv::test::TempHome m_home;
    void* m_hub = nullptr;
};

TEST_F(OutsideOcr, JapanesePagesAreTurnedRightInEveryTurn)
{
    const char* const text[] = {
        "古い灯台の守り人は毎朝らせん階段を上り、大きなランプを磨いて",
        "真ちゅうの金具と厚いガラスに霜が付いていないかを確かめる。",
        "都会に住む娘からは手紙が届き、にぎやかな通りや市場、",
        "請求書や手紙、領収書は名前の付いた検索できるファイルになります。",
    };
    // A sparse page and a fuller one: the modulo below repeats the four sentences, so 6 lines use
    // the first two twice and 24 lines use all four six times.
    for (const auto& [lines, points] : {std::pair{6, 10.5}, std::pair{24, 12.0}}) {
        lv::orienttest::TextPageSpec spec;
        spec.font = lv::orienttest::japaneseFont();
        spec.points = points;
        for (int i = 0; i < lines; ++i) {
            spec.lines.push_back(lv::orienttest::utf32(text[i % 4]));
        }
        // Rendered once per layout, so that the four turns differ in nothing but their rotation.
        const GrayPage upright = lv::orienttest::renderTextPage(spec);
        for (const int turn : {0, 90, 180, 270}) {
            SCOPED_TRACE(std::to_string(lines) + " lines turned by " + std::to_string(turn));
            GrayPage turned = lv::orienttest::turnPage(upright, turn);
            _P2IIMG view = lv::orienttest::grayView(turned);
            // Started anew for each turn and paired with P2ICMUKI_end below, so that no turn
            // depends on the state left by the one before.
            ASSERT_EQ(0, dudoru_init(kDudoruJapanese));
            int dir = 0;
            int language = kLangJapanese;
            std::uint16_t request = 7;  // as the page-orientation service asks for Japanese
            g_nInitSupportLangMode = language;
            // The result is written to dir, while the return value tells only success. EXPECT
            // rather than ASSERT lets the run go on to P2ICMUKI_end after a failure.
            EXPECT_EQ(0, P2ICMUKI_recog(&view, &dir, &language, 1, &request));
            (void)P2ICMUKI_end();
            // The answer is a code, not degrees, hence the conversion of the turn.
            EXPECT_EQ(codeForTurn(turn), dir);
        }
    }
}

struct LanguageCase
{
    const char* name;
    int language;  // OcrLangId
    std::string (*font)();
    const char* text;
    // The count needed is share times the expected length without spaces. The Simplified Chinese
    // line has 18 characters, so 0.9 gives 16.2 and 17 must be found; the Korean line has 20, so
    // 0.7 asks for 14.
    double share = 0.9;  // of the characters read right, in order
};

const LanguageCase kLanguages[] = {
    {"Japanese", kLangJapanese, lv::orienttest::japaneseFont,
     "東京都千代田区の会議室で話し合いました。"},
    {"SimplifiedChinese", 2, lv::orienttest::cjkFont, "我们在北京的会议室里讨论了这份文件。"},
    {"TraditionalChinese", 3, lv::orienttest::cjkFont, "我們在台北的會議室裡討論了這份文件。"},
    // Tesseract's Korean data leaves out part of such a short line at 300 ppi
    {"Korean", 4, lv::orienttest::cjkFont, "서울의 회의실에서 이 문서를 논의했습니다.", 0.7},
};

// Characters of the expected text found in the same order in the read text.
std::size_t inOrder(const std::u32string& expected, const std::u32string& read)
{
    // Longest common subsequence: d[i][j] is the count for the first i expected and first j read
    // characters. Row and column 0 stay 0, so an empty text on either side gives 0.
    std::vector<std::vector<std::size_t>> d(expected.size() + 1,
                                            std::vector<std::size_t>(read.size() + 1, 0));
    for (std::size_t i = 1; i <= expected.size(); ++i) {
        for (std::size_t j = 1; j <= read.size(); ++j) {
            // A match extends the pair of shorter prefixes; otherwise the better result of
            // dropping one character from either text is kept. Expected "ABC" against read "AXC"
            // gives 2. Extra characters in the read text do not lower the count, so this measures
            // what was missed, not what was added.
            d[i][j] = expected[i - 1] == read[j - 1] ? d[i - 1][j - 1] + 1
                                                     : std::max(d[i - 1][j], d[i][j - 1]);
        }
    }
    return d[expected.size()][read.size()];
}

std::size_t inOrder(const std::u32string& expected, const std::u32string& read);

// The text of the page through the OCR control library's page recognition, line ends and
// spaces left out.
std::u32string readPage(void* hub, _P2IIMG* view, int language)
{
    const auto recognise = lv::plat::findFunction<OCRDoSearchablePDFFn>(hub, "OCRDoSearchablePDF");
    const auto release =
        lv::plat::findFunction<OCRFreeSearchPDFResultFn>(hub, "OCRFreeSearchPDFResult");
    // Starts as null so that the loop below is skipped, and an empty text returned, if the call
    // fails without setting it. The check is an EXPECT because GoogleTest's ASSERT macros cannot
    // be used in a function that returns a value.
    tagPAGEOCRWORDRESULT* words = nullptr;
    EXPECT_EQ(0, recognise(view, language, 595, 842, &words));
    std::u32string read;
    for (const tagPAGEOCRWORDRESULT* w = words; w != nullptr; w = w->next) {
        // Codes 10 and 32 are line feed and space. The callers strip spaces from the expected text
        // as well, so both sides are compared on the same footing.
        if (w->code != 10 && w->code != 32) {
            read += static_cast<char32_t>(w->code);
        }
    }
    // The characters have been copied into read by now; no list entry may be used after this.
    release(&words);
    return read;
}

TEST_F(OutsideOcr, ABlackAndWhitePageAt600PpiIsReadWhole)
{
    const auto setLang = lv::plat::findFunction<SetLangAndEngineFn>(m_hub, "SetLangAndEngine");
    const struct
    {
        int language;
        std::string (*font)();
        std::vector<const char*> lines;
        double share;  // of the characters read right, in order
    } cases[] = {
        {kLangJapanese,
         lv::orienttest::japaneseFont,
         {"日本語の文書を読み取ります。", "東京都千代田区の会議室で話し合いました。"},
         0.9},
        {4,
         lv::orienttest::cjkFont,
         {"서울의 회의실에서 이 문서를 논의했습니다.", "서명한 계약서를 월말까지 보내 주십시오."},
         0.5},  // Tesseract's Korean data reads about two thirds of such a page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // The language is chosen before the page is read, and the returned engine must be the
        // outside one, or the reading would test something else.
        ASSERT_EQ(kEngineOutside, setLang(c.language));
        lv::orienttest::TextPageSpec spec;
        spec.font = c.font();
        spec.points = 12;
        spec.dpi = 600;
        // A4 at 600 ppi: 210 mm is about 4960 pixels and 297 mm about 7016, which agrees with the
        // 595 x 842 points that readPage passes.
        spec.width = 4960;
        spec.height = 7016;
        std::u32string expected;
        for (const char* line : c.lines) {
            spec.lines.push_back(lv::orienttest::utf32(line));
            for (const char32_t ch : lv::orienttest::utf32(line)) {
                if (ch != U' ') {
                    expected += ch;
                }
            }
        }
        const lv::orienttest::MonoPage mono =
            lv::orienttest::toMono(lv::orienttest::renderTextPage(spec));
        // The view points into this copy, so it has to live until readPage returns.
        std::vector<std::uint8_t> bits = mono.bits;
        _P2IIMG view;
        view.data = bits.data();
        view.depth = 1;
        view.colorOrder = 1;  // a set bit is black
        view.width = mono.width;
        view.height = mono.height;
        view.rowBytes = mono.bpl;
        view.size = static_cast<std::uint32_t>(mono.bpl * mono.height);
        view.xRes = view.yRes = 600;
        // The end coordinates are inclusive: a width of 4960 ends at 4959.
        view.endX = mono.width - 1;
        view.endY = mono.height - 1;
        const std::u32string read = readPage(m_hub, &view, c.language);
        // The two Japanese lines have 14 and 20 characters; 0.9 of 34 is 30.6, so 31 must be found
        // in order.
        EXPECT_GE(static_cast<double>(inOrder(expected, read)),
                  c.share * static_cast<double>(expected.size()))
            << "read " << read.size();
    }
}

// A ruled table of three rows and three columns under a line of text: each cell's text
// rendered at its place, the rules drawn 3 pixels thick.
GrayPage ruledTable(const char* heading, const std::vector<std::vector<const char*>>& rows)
{
    // All values are pixels. With three rows the horizontal rules start at y 700, 850, 1000 and
    // 1150, the vertical ones at x 300, 900, 1500 and 2100, so the page must measure at least 2103
    // x 1153.
    constexpr int kLeft = 300;
    constexpr int kTop = 700;
    constexpr int kColumn = 600;
    constexpr int kRow = 150;
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::japaneseFont();
    spec.points = 12;
    spec.lines = {lv::orienttest::utf32(heading)};
    GrayPage page = lv::orienttest::renderTextPage(spec);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // Copying the heading's spec keeps the page size the same, which the pixel-by-pixel
            // merge below relies on.
            lv::orienttest::TextPageSpec cell = spec;
            cell.lines = {lv::orienttest::utf32(rows[r][c])};
            // The offsets of 40 and 45 keep the text off the rules. The cell in row 1, column 2
            // starts at x 1540, y 895.
            cell.marginLeft = kLeft + static_cast<int>(c) * kColumn + 40;
            cell.marginTop = kTop + static_cast<int>(r) * kRow + 45;
            const GrayPage text = lv::orienttest::renderTextPage(cell);
            for (std::size_t i = 0; i < page.pixels.size(); ++i) {
                // The darker pixel wins, so the cell's white background leaves the heading and
                // earlier cells as they were.
                page.pixels[i] = std::min(page.pixels[i], text.pixels[i]);
            }
        }
    }
    const int right = kLeft + 3 * kColumn;
    const int bottom = kTop + static_cast<int>(rows.size()) * kRow;
    // One rule more than there are rows, to close the table at the bottom. The extra 3 pixels in
    // length fill the corner where it meets the last vertical rule.
    for (int i = 0; i <= static_cast<int>(rows.size()); ++i) {
        for (int y = kTop + i * kRow; y < kTop + i * kRow + 3; ++y) {
            std::fill_n(&page.pixels[static_cast<std::size_t>(y) * page.bpl + kLeft],
                        right - kLeft + 3, 0);
        }
    }
    for (int i = 0; i <= 3; ++i) {
        for (int y = kTop; y < bottom + 3; ++y) {
            std::fill_n(&page.pixels[static_cast<std::size_t>(y) * page.bpl + kLeft + i * kColumn],
                        3, 0);
        }
    }
    return page;
}

// The table's cells come out one line each, row by row, after the line above it.
TEST_F(OutsideOcr, ARuledTableIsReadRowByRow)
{
    const auto setLang = lv::plat::findFunction<SetLangAndEngineFn>(m_hub, "SetLangAndEngine");
    const auto recognise =
        lv::plat::findFunction<OCRDoSearchablePDFFn>(m_hub, "OCRDoSearchablePDF");
    const auto release =
        lv::plat::findFunction<OCRFreeSearchPDFResultFn>(m_hub, "OCRFreeSearchPDFResult");
    ASSERT_EQ(kEngineOutside, setLang(kLangJapanese));
    const char* heading = "注文の品目は次の表のとおりです。";
    const std::vector<std::vector<const char*>> rows = {
        {"品名", "数量", "金額"}, {"りんご", "十二", "三百円"}, {"なし", "七つ", "二百円"}};
    GrayPage page = ruledTable(heading, rows);
    _P2IIMG view = lv::orienttest::grayView(page);
    tagPAGEOCRWORDRESULT* words = nullptr;
    ASSERT_EQ(0, recognise(&view, kLangJapanese, 595, 842, &words));
    // the lines read, empty ones left out
    std::u32string read;
    for (const tagPAGEOCRWORDRESULT* w = words; w != nullptr; w = w->next) {
        // A line feed is kept only after text, so leading and repeated ones vanish and the number
        // of line feeds equals the number of finished lines that hold text.
        if (w->code == 10 && !read.empty() && read.back() != U'\n') {
            read += U'\n';
        } else if (w->code != 10 && w->code != 32) {
            read += static_cast<char32_t>(w->code);
        }
    }
    release(&words);
    std::u32string expected = lv::orienttest::utf32(heading) + U'\n';
    for (const auto& row : rows) {
        for (const char* cell : row) {
            expected += lv::orienttest::utf32(cell) + U'\n';
        }
    }
    // One heading and nine cells make ten lines. Cells joined into one line, or a cell split in
    // two, would change the count.
    EXPECT_EQ(10, std::count(read.begin(), read.end(), U'\n'));
    // Line feeds count as characters here: 16 for the heading, 21 for the cells and 10 line ends
    // make 47, of which 40 must be found in order.
    EXPECT_GE(static_cast<double>(inOrder(expected, read)),
              0.85 * static_cast<double>(expected.size()));
}

TEST_F(OutsideOcr, EachLanguageIsReadWithItsOwnDataAndCodePage)
{
    const auto setLang = lv::plat::findFunction<SetLangAndEngineFn>(m_hub, "SetLangAndEngine");
    ASSERT_NE(nullptr, setLang);
    for (const LanguageCase& c : kLanguages) {
        SCOPED_TRACE(c.name);
        lv::orienttest::TextPageSpec spec;
        spec.font = c.font();
        spec.points = 12;
        spec.lines = {lv::orienttest::utf32(c.text)};
        GrayPage page = lv::orienttest::renderTextPage(spec);
        _P2IIMG view = lv::orienttest::grayView(page);
        // SetUp started the engine for Japanese alone; the other languages are reached by this
        // switch, which must come before the reading.
        ASSERT_EQ(kEngineOutside, setLang(c.language));
        const std::u32string read = readPage(m_hub, &view, c.language);
        std::u32string expected;
        for (const char32_t ch : lv::orienttest::utf32(c.text)) {
            if (ch != U' ') {
                expected += ch;
            }
        }
        EXPECT_GE(static_cast<double>(inOrder(expected, read)),
                  c.share * static_cast<double>(expected.size()))
            << "read " << read.size() << " characters";
    }
}

}  // namespace
