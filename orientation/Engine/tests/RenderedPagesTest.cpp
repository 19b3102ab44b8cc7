// The orientation decision on rendered pages turned by quarter turns: the code that makes
// the page chain turn them upright, through the real tile pass, page engine, line checks
// and the OCR control library's entry points.
#include "EngineFixture.h"

#include "lvdudoru/CharTest.h"
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvdudoru/P2icMuki.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using lv::orienttest::codeForTurn;
using lv::orienttest::GrayPage;
using lv::orienttest::renderTextPage;
using lv::orienttest::TextPageSpec;
using lv::orienttest::turnPage;

struct Decision
{
    int rc = -99;
    int dir = -99;
};

// One page through a started engine, as the orientation entry drives it.
Decision decide(_P2IIMG page, int lang, std::uint16_t request, std::uint32_t engineFlags)
{
    Decision d;
    EXPECT_EQ(0, dudoru_init(engineFlags));
    g_nInitSupportLangMode = lang;
    d.rc = P2ICMUKI_recog(&page, &d.dir, &lang, 1, &request);
    EXPECT_EQ(0, P2ICMUKI_end());
    return d;
}

GrayPage englishPage()
{
    TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.lines = lv::dudorutest::englishLines(32);
    return renderTextPage(spec);
}

// Every character of the lines but spaces, once.
std::u32string distinctLetters(const std::vector<std::u32string>& lines)
{
    std::u32string letters;
    for (const std::u32string& l : lines) {
        for (const char32_t ch : l) {
            if (ch > U' ' && letters.find(ch) == std::u32string::npos) {
                letters += ch;
            }
        }
    }
    return letters;
}

// Teaches the hub every letter of the page turned by half a turn only, under codes the
// country's reject lists keep: a recogniser that reads the page's letters, as a Japanese,
// Chinese or Korean one reads Latin letters, about as surely one way as another.
void learnLettersOnlyHalfTurned(lv::dudorutest::TestOcrHub& hub, const TextPageSpec& spec,
                                std::uint8_t country)
{
    std::uint16_t code = 0xF0A1;  // codes of no reject list
    for (const char32_t ch : distinctLetters(spec.lines)) {
        ASSERT_EQ(0, check_reject_codeE2(code, country) + check_reject_codeKRA(code));
        hub.learnHalfTurnedAs(code++, ch, spec.font);
    }
}

std::string readText(const fs::path& p)
{
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RenderedPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        muki_ocr_state() = MukiOcrState{};
        pic_size_judg = true;
        judge_size = 21.6;
    }
    void TearDown() override { muki_ocr_state() = MukiOcrState{}; }
    lv::test::TempHome m_home;
};

TEST_F(RenderedPages, EnglishPageGivesTheCodeThatTurnsItUpright)
{
    const GrayPage upright = englishPage();
    for (int turn : {0, 90, 180, 270}) {
        SCOPED_TRACE(turn);
        GrayPage page = turnPage(upright, turn);
        const Decision d = decide(lv::dudorutest::grayView(page), 10, MUKI_REQ_PAGE, 0);
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(codeForTurn(turn), d.dir);
    }
}

TEST_F(RenderedPages, BlackAndWhiteEnglishPageUpsideDownGivesThree)
{
    lv::orienttest::MonoPage mono = lv::orienttest::toMono(turnPage(englishPage(), 180));
    const Decision d = decide(lv::dudorutest::monoView(mono), 10, MUKI_REQ_PAGE, 0);
    EXPECT_EQ(0, d.rc);
    EXPECT_EQ(3, d.dir);
}

TEST_F(RenderedPages, JapanesePageIsReadInFourOrientations)
{
    lv::dudorutest::TestOcrHub hub;
    ASSERT_TRUE(hub.loaded());
    TextPageSpec spec;
    spec.font = lv::orienttest::japaneseFont();
    spec.points = 10.5;
    spec.lines = lv::dudorutest::japaneseLines();
    hub.learn(spec.lines, spec.font);
    const GrayPage upright = renderTextPage(spec);
    for (int turn : {0, 90, 180, 270}) {
        SCOPED_TRACE(turn);
        GrayPage page = turnPage(upright, turn);
        const int before = hub.oneCharCalls();
        const Decision d = decide(lv::dudorutest::grayView(page), 1, 7, kDudoruJapanese);
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(codeForTurn(turn), d.dir);
        // every sample read as it is and turned three times, with the Japanese engine
        EXPECT_GT(hub.oneCharCalls() - before, 0);
        EXPECT_EQ(0, (hub.oneCharCalls() - before) % 4);
        EXPECT_EQ(1, hub.lastLanguage());
    }
}

TEST_F(RenderedPages, BlackAndWhiteJapanesePageTurned90GivesTwo)
{
    // the samples are cut from the page's own 1-bit pixels when there is no gray picture
    lv::dudorutest::TestOcrHub hub;
    ASSERT_TRUE(hub.loaded());
    TextPageSpec spec;
    spec.font = lv::orienttest::japaneseFont();
    spec.points = 10.5;
    spec.lines = lv::dudorutest::japaneseLines();
    hub.learn(spec.lines, spec.font);
    lv::orienttest::MonoPage mono = lv::orienttest::toMono(turnPage(renderTextPage(spec), 90));
    const Decision d = decide(lv::dudorutest::monoView(mono), 1, 7, kDudoruJapanese);
    EXPECT_EQ(0, d.rc);
    EXPECT_EQ(2, d.dir);
}

TEST_F(RenderedPages, KoreanPageIsTurnedRightWhereHangulReadsAlikeUpsideDown)
{
    // a recogniser that reads every Hangul block turned by half a turn as well as upright,
    // as a real one reads many of them: the readings alone cannot tell the two apart
    lv::dudorutest::TestOcrHub hub;
    ASSERT_TRUE(hub.loaded());
    TextPageSpec spec;
    spec.font = lv::orienttest::cjkFont();
    spec.points = 12;
    spec.lines = lv::dudorutest::koreanLines();
    std::u32string blocks;
    for (const std::u32string& l : spec.lines) {
        for (const char32_t c : l) {
            if (c >= U'\uAC00' && c <= U'\uD7A3' && blocks.find(c) == std::u32string::npos) {
                blocks += c;
            }
        }
    }
    std::uint16_t code = 0xF0A1;  // codes of no reject list
    for (const char32_t c : blocks) {
        ASSERT_EQ(0, check_reject_codeE2(code, kCountryKorean) + check_reject_codeKRA(code));
        hub.learnAs(code++, c, spec.font);
        ASSERT_EQ(0, check_reject_codeE2(code, kCountryKorean) + check_reject_codeKRA(code));
        hub.learnHalfTurnedAs(code++, c, spec.font);
    }
    const GrayPage upright = renderTextPage(spec);
    for (const bool mono : {false, true}) {
        for (int turn : {0, 90, 180, 270}) {
            SCOPED_TRACE(::testing::Message() << (mono ? "b/w " : "gray ") << turn);
            GrayPage page = turnPage(upright, turn);
            lv::orienttest::MonoPage bits = lv::orienttest::toMono(page);
            const Decision d =
                decide(mono ? lv::dudorutest::monoView(bits) : lv::dudorutest::grayView(page), 4,
                       MUKI_REQ_PAGE, kDudoruKorean);
            EXPECT_EQ(0, d.rc);
            EXPECT_EQ(codeForTurn(turn), d.dir);
        }
    }
}

TEST_F(RenderedPages, LatinPageReadAsCjkIsLeftOpenWhereItsLinesTellAnotherTurn)
{
    // a recogniser that knows the page's letters only upside down, as a Japanese, Chinese or
    // Korean one reads Latin letters as characters of its own about as surely one way as
    // another: the character vote alone would turn the upright page over
    struct Case
    {
        const char* name;
        int mode;
        std::uint8_t country;
        std::uint16_t request;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"Japanese", 1, kCountryJapanese, 7, kDudoruJapanese},
        {"Chinese", 2, kCountrySimplifiedChinese, MUKI_REQ_PAGE, kDudoruSimplifiedChinese},
    };
    TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.lines = lv::dudorutest::englishLines(32);
    const GrayPage upright = renderTextPage(spec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::dudorutest::TestOcrHub hub;
        ASSERT_TRUE(hub.loaded());
        ASSERT_NO_FATAL_FAILURE(learnLettersOnlyHalfTurned(hub, spec, c.country));
        GrayPage page = turnPage(upright, 0);
        const Decision d = decide(lv::dudorutest::grayView(page), c.mode, c.request, c.flags);
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(5, d.dir);
    }
}

TEST_F(RenderedPages, LatinNoteReadAsCjkIsLeftOpenWhereEveryLineOfItsTilesTellsAnotherTurn)
{
    // three lines along one side of an A5 sheet fed a quarter turned: the lines' direction
    // shows only in the tile that holds them, where the two lines counted both tell the turn
    // that rights the page, while a recogniser that knows the letters only upside down makes
    // the character vote sure of another
    struct Case
    {
        const char* name;
        int mode;
        std::uint8_t country;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"Korean", 4, kCountryKorean, kDudoruKorean},
        {"Chinese", 2, kCountrySimplifiedChinese, kDudoruSimplifiedChinese},
    };
    TextPageSpec spec;
    spec.font = lv::orienttest::sansFont();
    spec.points = 12;
    spec.width = 1748;
    spec.height = 2480;
    for (const char* line :
         {"The committee met on Tuesday to review the budget for the coming year.",
          "Several members asked whether the new library would open before winter.",
          "After a long discussion they agreed to postpone the final vote by a week."}) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    GrayPage page = turnPage(renderTextPage(spec), 270);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::dudorutest::TestOcrHub hub;
        ASSERT_TRUE(hub.loaded());
        ASSERT_NO_FATAL_FAILURE(learnLettersOnlyHalfTurned(hub, spec, c.country));
        const Decision d = decide(lv::dudorutest::grayView(page), c.mode, MUKI_REQ_PAGE, c.flags);
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(5, d.dir);
    }
}

TEST_F(RenderedPages, JapanesePagesWithLatinLinesStayDecided)
{
    // lines of Latin words below Japanese lines that decide the page: where the Latin line
    // test counts them, they tell the same turn (three lines), or a single one of them tells
    // another, and the page stays decided
    struct Case
    {
        const char* name;
        int latinLines;
        std::string latinFont;
        double points;
    };
    const Case cases[] = {
        {"three_sans", 3, lv::orienttest::sansFont(), 12},
        {"five_serif", 5, lv::orienttest::serifFont(), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::dudorutest::TestOcrHub hub;
        ASSERT_TRUE(hub.loaded());
        TextPageSpec japanese;
        japanese.font = lv::orienttest::japaneseFont();
        japanese.points = 10.5;
        japanese.lines = lv::dudorutest::japaneseLines();
        hub.learn(japanese.lines, japanese.font);
        TextPageSpec latin;
        latin.font = c.latinFont;
        latin.points = c.points;
        latin.lines = lv::dudorutest::englishLines(c.latinLines);
        latin.marginTop = 1300;  // below the Japanese lines
        GrayPage upright = renderTextPage(japanese);
        const GrayPage words = renderTextPage(latin);
        for (std::size_t i = 0; i < upright.pixels.size(); ++i) {
            upright.pixels[i] = std::min(upright.pixels[i], words.pixels[i]);
        }
        for (int turn : {0, 90, 180, 270}) {
            SCOPED_TRACE(turn);
            GrayPage page = turnPage(upright, turn);
            const Decision d = decide(lv::dudorutest::grayView(page), 1, 7, kDudoruJapanese);
            EXPECT_EQ(0, d.rc);
            EXPECT_EQ(codeForTurn(turn), d.dir);
        }
    }
}

TEST_F(RenderedPages, LatinPagesWithTooFewLinesInEachTileAreDecidedAsAWhole)
{
    // a few lines over two tiles, each tile too few of them for a judgement of its own
    struct Case
    {
        const char* name;
        int mode;
        std::vector<const char*> text;
        int lines;
        double points;
    };
    const Case cases[] = {
        {"German, six lines",
         11,
         {"Der alte Leuchtturmwärter steigt jeden Morgen die Wendeltreppe hinauf,",
          "um die große Lampe zu putzen und die Messingbeschläge zu prüfen.",
          "Rechnungen, Briefe und Quittungen werden zu durchsuchbaren Dateien.",
          "Bitte senden Sie die unterschriebene Kopie bis Ende Mai zurück."},
         6,
         10.5},
        {"Turkish, a full page",
         17,
         {"Yaşlı deniz feneri bekçisi her sabah döner merdiveni çıkar,",
          "büyük lambayı siler ve pirinç bağlantıları kontrol eder.",
          "Faturalar, mektuplar ve makbuzlar aranabilir dosyalara dönüşür.",
          "Lütfen imzalı sözleşmeyi ay sonuna kadar geri gönderin."},
         24,
         12},
    };
    for (const Case& c : cases) {
        TextPageSpec spec;
        spec.font = lv::orienttest::sansFont();
        spec.points = c.points;
        for (int i = 0; i < c.lines; ++i) {
            spec.lines.push_back(
                lv::orienttest::utf32(c.text[static_cast<std::size_t>(i) % c.text.size()]));
        }
        const GrayPage upright = renderTextPage(spec);
        for (int turn : {0, 90, 180, 270}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << turn);
            GrayPage page = turnPage(upright, turn);
            const Decision d = decide(lv::dudorutest::grayView(page), c.mode, MUKI_REQ_PAGE, 0);
            EXPECT_EQ(0, d.rc);
            EXPECT_EQ(codeForTurn(turn), d.dir);
        }
    }
}

TEST_F(RenderedPages, RussianRaggedPageIsDecidedByTheLineEdges)
{
    lv::dudorutest::TestOcrHub hub;
    ASSERT_TRUE(hub.loaded());
    fs::create_directories(lv::paths::preferencesDir());
    const fs::path log = lv::paths::logsDir() / "muki.txt";
    fs::create_directories(log.parent_path());
    ASSERT_EQ(0, lv::plist::writeFile(
                     lv::paths::preferencesDir() / "DUDORU.plist",
                     lv::plist::Value(lv::plist::Dict{
                         {"LOG", lv::plist::Dict{{"MUKI4_LOG", 1}, {"LOG_PATH", log.string()}}}})));
    TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.lines = lv::dudorutest::russianLines();
    const GrayPage upright = renderTextPage(spec);
    for (int turn : {0, 90, 180, 270}) {
        SCOPED_TRACE(turn);
        fs::remove(log);
        GrayPage page = turnPage(upright, turn);
        // the European engine is not started: the line-edge check alone
        const Decision d = decide(lv::dudorutest::grayView(page), 16, 7, kDudoruJapanese);
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(codeForTurn(turn), d.dir);
        const std::string text = readText(log);
        // vertical lines are judged after a further quarter turn clockwise
        const bool flushLeft = turn == 0 || turn == 270;
        EXPECT_NE(std::string::npos, text.find(flushLeft ? "dir_result = 1" : "dir_result = 2"))
            << text;
    }
    EXPECT_EQ(0, hub.layoutCalls());
}

TEST_F(RenderedPages, UndecidedLineEdgesGoToTheLayoutAnalysisWithAFewLines)
{
    lv::dudorutest::TestOcrHub hub;
    ASSERT_TRUE(hub.loaded());
    muki_ocr_state().ABBYY_exist = true;
    TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.lines = lv::dudorutest::russianLines();
    spec.lines.resize(8);  // too few lines for the line-edge check
    GrayPage page = renderTextPage(spec);
    struct Case
    {
        int answer;  // degrees the analysis reports; -2 reports nothing
        int code;
    };
    // a page of lines that the analysis cannot turn, or that it answers nothing for, stays
    // open: it is never taken for one found upright
    const Case cases[] = {{180, 3}, {90, 4}, {270, 2}, {0, 1}, {-1, 5}, {-2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        hub.setLayoutAnswer(c.answer);
        const int calls = hub.layoutCalls();
        const Decision d = decide(lv::dudorutest::grayView(page), 16, 7, kDudoruJapanese);
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(c.code, d.dir);
        EXPECT_EQ(calls + 1, hub.layoutCalls());
        EXPECT_EQ(16, hub.lastLanguage());
    }
}

TEST_F(RenderedPages, LogSwitchWritesTheLogAndTheImageDumps)
{
    struct Case
    {
        const char* name;
        bool pathGiven;  // false: the default, the pictures folder
    };
    for (const Case& c : {Case{"log file given", true}, Case{"default folder", false}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder =
            c.pathGiven ? lv::paths::logsDir() : lv::paths::userDir(lv::paths::UserDir::Pictures);
        fs::create_directories(folder);
        fs::create_directories(lv::paths::preferencesDir());
        lv::plist::Dict logKeys{{"MUKI4_LOG", 1}};
        if (c.pathGiven) {
            logKeys.emplace("LOG_PATH", (folder / "orientation.log").string());
        }
        ASSERT_EQ(0, lv::plist::writeFile(lv::paths::preferencesDir() / "DUDORU.plist",
                                          lv::plist::Value(lv::plist::Dict{{"LOG", logKeys}})));
        GrayPage page = turnPage(englishPage(), 180);
        const Decision d = decide(lv::dudorutest::grayView(page), 10, MUKI_REQ_PAGE, 0);
        EXPECT_EQ(3, d.dir);
        const std::string text =
            readText(folder / (c.pathGiven ? "orientation.log" : "MukiLog.txt"));
        EXPECT_NE(std::string::npos, text.find("\n---P2ICMUKI_recog---\n"));
        EXPECT_NE(std::string::npos, text.find("\n-result-\nrotation = 3\n"));
        EXPECT_NE(std::string::npos, text.find("\n-P2ICMUKI_end-\n"));
        EXPECT_TRUE(fs::exists(folder / "INPUT_IMAGE.bmp"));
    }
}

}  // namespace
