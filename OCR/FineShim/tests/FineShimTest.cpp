// The European engine wrapper over the Tesseract engine: rendered pages read in their
// language, turned pages, the word rules of the page result, and marker-area texts.
#include "FineShim.h"

#include "lvorienttest/EditDistance.h"
#include "lvorienttest/PageViews.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::orienttest::GrayPage;

double accuracy(const std::u32string& read, const std::u32string& expected)
{
    return 1.0 - static_cast<double>(lv::orienttest::editDistance(read, expected)) /
                     static_cast<double>(expected.size());
}

// A gray page as a 24-bit image (blue first) in `rgb`, with its record.
_P2IIMG rgbRecord(const GrayPage& gray, std::vector<std::uint8_t>* rgb)
{
    const int bpl = gray.width * 3;
    rgb->assign(static_cast<std::size_t>(bpl) * gray.height, 0);
    for (int y = 0; y < gray.height; ++y) {
        for (int x = 0; x < gray.width; ++x) {
            std::fill_n(
                &(*rgb)[static_cast<std::size_t>(y) * bpl + 3 * static_cast<std::size_t>(x)], 3,
                gray.pixels[static_cast<std::size_t>(y) * gray.bpl + x]);
        }
    }
    _P2IIMG image;
    image.data = rgb->data();
    image.depth = 24;
    image.colorOrder = 0;
    image.width = gray.width;
    image.height = gray.height;
    image.rowBytes = bpl;
    image.size = static_cast<std::uint32_t>(rgb->size());
    image.xRes = image.yRes = 300;
    return image;
}

// Two lines of text as a 24-bit page (blue first), and the box of the first line's fourth
// word ("highlighted") as a read of the whole page finds it.
struct MarkedPage
{
    GrayPage gray;
    std::vector<std::uint8_t> rgb;
    _P2IIMG image{};
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    MARKEROCR_C_AREA area(int grow) const
    {
        return MARKEROCR_C_AREA{static_cast<std::uint16_t>(left - grow),
                                static_cast<std::uint16_t>(right + grow),
                                static_cast<std::uint16_t>(top - grow),
                                static_cast<std::uint16_t>(bottom + grow),
                                255,
                                255,
                                0,
                                0,
                                0};
    }
};

class FineShim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const fs::path intel = home.root() / "Lib/Intel";
        fs::create_directories(intel);
        fs::create_symlink(LV_FRENGINE_MODULE, intel / "libFREngine.so");
        lv::paths::setLibDirForTesting(home.root() / "Lib");
        ASSERT_EQ(0, lv::fine::abocrLoadLibrary());
    }
    void TearDown() override
    {
        EXPECT_EQ(0, lv::fine::abocrUnLoadLibrary());
        lv::paths::setLibDirForTesting({});
    }

    // The page's words joined by spaces, its lines by line ends.
    static std::u32string textOf(const tagOEMOCRPageResult& page)
    {
        std::u32string out;
        for (int r = 0; r < page.regionCount; ++r) {
            const tagOEMOCRTextRegionResults& region = page.regions[r];
            for (int l = 0; l < region.lineCount; ++l) {
                const tagOEMOCRTextLineResults& line = region.lines[l];
                for (int w = 0; w < line.wordCount; ++w) {
                    if (w > 0) {
                        out += U' ';
                    }
                    for (const std::uint32_t* c = line.words[w].text; *c != 0; ++c) {
                        out += static_cast<char32_t>(*c);
                    }
                }
                out += U'\n';
            }
        }
        return out;
    }

    // The reader releases every level of the record.
    static void releasePage(tagOEMOCRPageResult* result)
    {
        for (int r = 0; r < result->regionCount; ++r) {
            for (int l = 0; l < result->regions[r].lineCount; ++l) {
                for (int w = 0; w < result->regions[r].lines[l].wordCount; ++w) {
                    std::free(result->regions[r].lines[l].words[w].text);
                }
                delete[] result->regions[r].lines[l].words;
            }
            std::free(result->regions[r].lines);
        }
        delete[] result->regions;
        std::free(result);
    }

    static void renderMarkedPage(MarkedPage* m);

    lv::test::TempHome home;
};

struct PageCase
{
    const char* name;
    int language;
    std::vector<const char*> lines;
};

const PageCase kPages[] = {
    {"english",
     kLangEnglish,
     {"The quick brown fox jumps over the lazy dog near the river bank.",
      "Scanned pages become searchable documents with invisible text.",
      "Every invoice, letter and receipt is filed under its own name.",
      "Prices rose by 12 percent between March and October 2024."}},
    {"german",
     kLangGerman,
     {"Die Größe der Straßenbahn überrascht täglich viele Fahrgäste.",
      "Über fünfzig Männer trugen schwere Kisten aus dem Lagerhaus.",
      "Der Bürgermeister eröffnete die Ausstellung im Rathaus."}},
    {"russian",
     kLangRussian,
     {"Съешь же ещё этих мягких французских булок да выпей чаю.",
      "Широкая электрификация южных губерний даст мощный толчок.",
      "Каждый документ сохраняется под своим собственным именем."}},
};

// Each page as a gray scan and as a black-and-white one.
TEST_F(FineShim, RenderedPagesAreReadInTheirLanguage)
{
    for (const auto& [c, mono] : [] {
             std::vector<std::pair<PageCase, bool>> all;
             for (const PageCase& page : kPages) {
                 all.emplace_back(page, false);
                 all.emplace_back(page, true);
             }
             return all;
         }()) {
        SCOPED_TRACE(std::string(c.name) + (mono ? ", black and white" : ", gray"));
        lv::orienttest::TextPageSpec spec;
        std::u32string expected;
        for (const char* line : c.lines) {
            spec.lines.push_back(lv::orienttest::utf32(line));
            expected += spec.lines.back() + U'\n';
        }
        spec.font = lv::orienttest::serifFont();
        spec.points = 12;
        GrayPage page = lv::orienttest::renderTextPage(spec);
        lv::orienttest::MonoPage bits = lv::orienttest::toMono(page);
        _P2IIMG image = mono ? lv::orienttest::monoView(bits) : lv::orienttest::grayView(page);
        ASSERT_EQ(0, lv::fine::abocrPrePareImage(c.language));
        tagOEMOCRPageResult* result = nullptr;
        ASSERT_EQ(0, lv::fine::abocrExecRecognition(&image, 0, nullptr, &result));
        ASSERT_NE(nullptr, result);
        const std::u32string read = textOf(*result);
        EXPECT_GE(accuracy(read, expected), 0.98);
        // boxes in page pixels, font size in twentieths of a point
        ASSERT_GT(result->regionCount, 0);
        const tagOEMOCRWordResults& word = result->regions[0].lines[0].words[0];
        EXPECT_NEAR(300, word.left, 20);  // an inch from the left
        EXPECT_NEAR(12 * 20, word.fontSize, 6 * 20);
        EXPECT_GE(word.confidence, 50);
        EXPECT_LE(word.confidence, 100);
        EXPECT_EQ(0, lv::fine::abocrExitInstance());
        releasePage(result);
    }
}

// The caller's stop query, asked before the page goes to the engine, before its reader and
// layout, and after each word: this one stops from its fifth answer on, so the reading ends
// among the page's words and fails, instead of reading the page to its end.
int g_stopAnswers = 0;
int stopFromTheFifthAnswer() { return ++g_stopAnswers >= 5 ? 1 : 0; }

TEST_F(FineShim, AReadingStopsAmongItsWordsOnceItsCallerAsks)
{
    lv::orienttest::TextPageSpec spec;
    for (const char* line : kPages[0].lines) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    spec.font = lv::orienttest::serifFont();
    spec.points = 12;
    GrayPage page = lv::orienttest::renderTextPage(spec);
    _P2IIMG image = lv::orienttest::grayView(page);
    ASSERT_EQ(0, lv::fine::abocrPrePareImage(kLangEnglish));
    lv::fine::abocrSetStopQuery(&stopFromTheFifthAnswer);
    tagOEMOCRPageResult* result = nullptr;
    EXPECT_EQ(1, lv::fine::abocrExecRecognition(&image, 0, nullptr, &result));
    EXPECT_LE(g_stopAnswers, 6) << "the reading ended at the stop, not at the page's end";
    // without a stop query the same page is read whole
    lv::fine::abocrSetStopQuery(nullptr);
    ASSERT_EQ(0, lv::fine::abocrExecRecognition(&image, 0, nullptr, &result));
    ASSERT_NE(nullptr, result);
    EXPECT_GT(result->regionCount, 0);
    EXPECT_EQ(0, lv::fine::abocrExitInstance());
    releasePage(result);
}

// A ruled table of three rows and three columns under a line of text: each cell's text
// rendered at its place, the rules drawn 3 pixels thick.
GrayPage ruledTable(const std::vector<std::vector<const char*>>& rows)
{
    constexpr int kLeft = 300;
    constexpr int kTop = 700;
    constexpr int kColumn = 600;
    constexpr int kRow = 150;
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.points = 12;
    spec.lines = {lv::orienttest::utf32("The order of the items is listed in the table below.")};
    GrayPage page = lv::orienttest::renderTextPage(spec);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            lv::orienttest::TextPageSpec cell = spec;
            cell.lines = {lv::orienttest::utf32(rows[r][c])};
            cell.marginLeft = kLeft + static_cast<int>(c) * kColumn + 40;
            cell.marginTop = kTop + static_cast<int>(r) * kRow + 45;
            const GrayPage text = lv::orienttest::renderTextPage(cell);
            for (std::size_t i = 0; i < page.pixels.size(); ++i) {
                page.pixels[i] = std::min(page.pixels[i], text.pixels[i]);
            }
        }
    }
    const int right = kLeft + 3 * kColumn;
    const int bottom = kTop + static_cast<int>(rows.size()) * kRow;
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

TEST_F(FineShim, ARuledTableIsOneRegionReadRowByRow)
{
    const std::vector<std::vector<const char*>> rows = {
        {"Apples", "12", "3.40"}, {"Pears", "7", "2.10"}, {"Plums", "30", "5.95"}};
    GrayPage page = ruledTable(rows);
    lv::orienttest::MonoPage bits = lv::orienttest::toMono(page);
    // the line above, then the table: its cells' lines row by row, left to right
    std::u32string expected = U"The order of the items is listed in the table below.\n";
    for (const auto& row : rows) {
        for (const char* cell : row) {
            expected += lv::orienttest::utf32(cell) + U'\n';
        }
    }
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "black and white" : "gray");
        _P2IIMG image = mono ? lv::orienttest::monoView(bits) : lv::orienttest::grayView(page);
        ASSERT_EQ(0, lv::fine::abocrPrePareImage(kLangEnglish));
        tagOEMOCRPageResult* result = nullptr;
        ASSERT_EQ(0, lv::fine::abocrExecRecognition(&image, 12, nullptr, &result));
        ASSERT_NE(nullptr, result);
        EXPECT_GE(accuracy(textOf(*result), expected), 0.95) << result->regionCount << " regions";
        ASSERT_EQ(2, result->regionCount);
        EXPECT_EQ(9, result->regions[1].lineCount);
        EXPECT_EQ(0, lv::fine::abocrExitInstance());
        releasePage(result);
    }
}

TEST_F(FineShim, OrientationModeGivesTheTurnThatRightsThePage)
{
    lv::orienttest::TextPageSpec spec;
    for (int i = 0; i < 12; ++i) {
        spec.lines.push_back(lv::orienttest::utf32(
            "Orientation is found from the shapes of many ordinary letters on this line."));
    }
    spec.font = lv::orienttest::serifFont();
    spec.points = 12;
    const GrayPage upright = lv::orienttest::renderTextPage(spec);
    // a page turned clockwise by t is righted by turning it 360 - t clockwise
    for (const auto& [turn, degrees] : {std::pair{0, 0}, {90, 270}, {180, 180}, {270, 90}}) {
        SCOPED_TRACE(turn);
        GrayPage page = lv::orienttest::turnPage(upright, turn);
        _P2IIMG image = lv::orienttest::grayView(page);
        ASSERT_EQ(0, lv::fine::abocrPrePareImage(kLangEnglish));
        int found = -2;
        ASSERT_EQ(0, lv::fine::abocrExecRecognition(&image, 11, &found, nullptr));
        EXPECT_EQ(degrees, found);
    }
}

void FineShim::renderMarkedPage(MarkedPage* m)
{
    lv::orienttest::TextPageSpec spec;
    spec.lines = {lv::orienttest::utf32("Please read the highlighted keyword here."),
                  lv::orienttest::utf32("Another line stays outside of the area.")};
    spec.font = lv::orienttest::sansFont();
    spec.points = 14;
    m->gray = lv::orienttest::renderTextPage(spec);
    const GrayPage& gray = m->gray;
    m->image = rgbRecord(gray, &m->rgb);

    ASSERT_EQ(0, lv::fine::abocrPrePareImage(kLangEnglish));
    GrayPage copy = gray;
    _P2IIMG grayRecord = lv::orienttest::grayView(copy);
    tagOEMOCRPageResult* page = nullptr;
    ASSERT_EQ(0, lv::fine::abocrExecRecognition(&grayRecord, 0, nullptr, &page));
    ASSERT_GE(page->regions[0].lines[0].wordCount, 5);
    const tagOEMOCRWordResults& w = page->regions[0].lines[0].words[3];
    m->left = w.left;
    m->top = w.top;
    m->right = w.right;
    m->bottom = w.bottom;
    releasePage(page);
}

// The record's text as a string; empty when it has none.
std::u32string recordText(const MarkerOCR_RESULT_DATA& result)
{
    std::u32string text;
    for (const std::uint32_t* c = result.RecogResult; c != nullptr && *c != 0; ++c) {
        text += static_cast<char32_t>(*c);
    }
    return text;
}

const std::u32string kAreaText =
    std::u32string(U"highlighted") + char32_t{0xFFFF} + char32_t{0xFFFE};

TEST_F(FineShim, MarkedWordIsReadIntoOneClosedAreaText)
{
    MarkedPage m;
    ASSERT_NO_FATAL_FAILURE(renderMarkedPage(&m));
    // without gap filling the area is read as it is; with it, an area that cuts the word's
    // letters is widened to the white around them
    const std::vector<std::uint8_t> before = m.rgb;
    for (const bool gapFill : {false, true}) {
        SCOPED_TRACE(gapFill);
        const int cut = gapFill ? 6 : -4;
        MARKEROCR_C_AREA area{static_cast<std::uint16_t>(m.left + (gapFill ? 2 : -4)),
                              static_cast<std::uint16_t>(m.right - (gapFill ? 2 : -4)),
                              static_cast<std::uint16_t>(m.top + cut),
                              static_cast<std::uint16_t>(m.bottom - cut),
                              255,
                              255,
                              0,
                              0,
                              0};
        MarkerOCR_RESULT_DATA result{};
        result.ColorAreaNum = 1;
        result.area = &area;
        ASSERT_EQ(0, lv::fine::abocrPrePareImage(kLangEnglish));
        ASSERT_EQ(0, lv::fine::abocrExecRecogOneArea(&m.image, gapFill ? 1 : 0, 0, 1, &result));
        EXPECT_EQ(kAreaText, recordText(result));
        std::free(result.RecogResult);
    }
    EXPECT_EQ(before, m.rgb);  // the caller's pixels are left as they were
}

// Area type 4 reads each area's crop as a block (modes 0 and 1) or as a small page (modes
// above 1); any type but 1 and 4 is refused.
TEST_F(FineShim, AreaTypeFourReadsTheMarkedWordAsABlockOrAsAPage)
{
    MarkedPage m;
    ASSERT_NO_FATAL_FAILURE(renderMarkedPage(&m));
    const struct
    {
        const char* name;
        int type;
        int mode;
        int gapFill;
        int result;
    } cases[] = {
        {"block, gap filling", 4, 0, 1, 0}, {"block, mode 1", 4, 1, 0, 0}, {"page", 4, 2, 0, 0},
        {"page, gap filling", 4, 2, 1, 0},  {"unknown type", 2, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MARKEROCR_C_AREA area = m.area(4);
        MarkerOCR_RESULT_DATA result{};
        result.ColorAreaNum = 1;
        result.area = &area;
        ASSERT_EQ(0, lv::fine::abocrPrePareImage(kLangEnglish));
        EXPECT_EQ(c.result,
                  lv::fine::abocrExecRecogOneArea(&m.image, c.gapFill, c.mode, c.type, &result));
        EXPECT_EQ(c.result == 0 ? kAreaText : std::u32string(), recordText(result));
        std::free(result.RecogResult);
    }
}

// Two columns of three lines side by side: a block is read line by line across both, a page
// column by column.
TEST_F(FineShim, AreaTypeFourInPageModeReadsColumnsApart)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::sansFont();
    spec.points = 14;
    spec.height = 1600;
    spec.marginTop = 300;
    spec.lines = {};
    for (const char* line : {"Apples are red", "Lemons are sour", "Grapes are sweet",
                             "Cherries are dark", "Melons are big", "Plums are ripe"}) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    GrayPage page = lv::orienttest::renderTextPage(spec);
    spec.marginLeft = 1700;
    spec.lines = {};
    for (const char* line : {"Violins play low", "Trumpets play loud", "Flutes play high",
                             "Drums play slow", "Harps play soft", "Horns play long"}) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    const GrayPage right = lv::orienttest::renderTextPage(spec);
    for (std::size_t i = 0; i < page.pixels.size(); ++i) {
        page.pixels[i] = std::min(page.pixels[i], right.pixels[i]);
    }
    std::vector<std::uint8_t> rgb;
    _P2IIMG image = rgbRecord(page, &rgb);
    MARKEROCR_C_AREA area{250, 2400, 250, 1000, 255, 255, 0, 0, 0};
    for (const int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        MarkerOCR_RESULT_DATA result{};
        result.ColorAreaNum = 1;
        result.area = &area;
        ASSERT_EQ(0, lv::fine::abocrPrePareImage(kLangEnglish));
        ASSERT_EQ(0, lv::fine::abocrExecRecogOneArea(&image, 0, mode, 4, &result));
        const std::u32string text = recordText(result);
        std::free(result.RecogResult);
        const std::size_t lemons = text.find(U"Lemons are sour");
        const std::size_t plums = text.find(U"Plums are ripe");
        const std::size_t violins = text.find(U"Violins play low");
        ASSERT_NE(std::u32string::npos, lemons);
        ASSERT_NE(std::u32string::npos, plums);
        ASSERT_NE(std::u32string::npos, violins);
        if (mode == 0) {
            EXPECT_LT(violins, lemons);  // the first line runs across both columns
        } else {
            EXPECT_LT(plums, violins);  // the left column first, whole
        }
    }
}

// An area that covers the whole page is read whole, also with gap filling; an engine that
// fails on a later area leaves the record without any text, its old text released.
TEST_F(FineShim, WholePageAreaIsReadWholeAndALaterFailureLeavesNoText)
{
    MarkedPage m;
    ASSERT_NO_FATAL_FAILURE(renderMarkedPage(&m));
    MARKEROCR_C_AREA whole{0,   static_cast<std::uint16_t>(m.image.width - 1),
                           0,   static_cast<std::uint16_t>(m.image.height - 1),
                           255, 255,
                           0,   0,
                           0};
    MarkerOCR_RESULT_DATA result{};
    result.ColorAreaNum = 1;
    result.area = &whole;
    ASSERT_EQ(0, lv::fine::abocrPrePareImage(kLangEnglish));
    ASSERT_EQ(0, lv::fine::abocrExecRecogOneArea(&m.image, 1, 0, 1, &result));
    const std::u32string text = recordText(result);
    EXPECT_NE(std::u32string::npos, text.find(U"Please read the highlighted")) << text.size();
    EXPECT_NE(std::u32string::npos, text.find(U"outside of the area")) << text.size();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(char32_t{0xFFFE}, text.back());

    // the second area's box runs backwards: the engine cannot read a crop of it
    MARKEROCR_C_AREA areas[2] = {m.area(4), m.area(4)};
    std::swap(areas[1].st_x, areas[1].ed_x);
    result.ColorAreaNum = 2;
    result.area = areas;
    ASSERT_EQ(0, lv::fine::abocrPrePareImage(kLangEnglish));
    EXPECT_EQ(1, lv::fine::abocrExecRecogOneArea(&m.image, 0, 0, 1, &result));
    EXPECT_EQ(nullptr, result.RecogResult);
}

TEST(FineShimBinding, MissingEngineLibraryGivesTwo)
{
    lv::test::TempHome home;
    lv::paths::setLibDirForTesting(home.root() / "Lib");
    EXPECT_EQ(2, lv::fine::abocrLoadLibrary());
    EXPECT_EQ(0, lv::fine::abocrUnLoadLibrary());
    lv::paths::setLibDirForTesting({});
}

TEST(FineShimTables, LanguagesAndDegrees)
{
    EXPECT_STREQ("German,GermanNewSpelling,English", lv::fine::languagesFor(kLangGerman));
    EXPECT_STREQ("Russian,English", lv::fine::languagesFor(kLangRussian));
    EXPECT_STREQ("English", lv::fine::languagesFor(99));
    EXPECT_EQ(270, lv::fine::degreesFor(2));
    EXPECT_EQ(180, lv::fine::degreesFor(3));
    EXPECT_EQ(-1, lv::fine::degreesFor(7));
}

}  // namespace
