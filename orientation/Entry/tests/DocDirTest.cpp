// The orientation entry: the language mode it chooses, the OCR control library it binds,
// the refusals that leave a page upright, and rendered pages read through the real engine.
#include "lvmuki/DocDir.h"

#include "EntryTestPages.h"

#include "lvcore/OcrLibraryState.h"
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvdudoru/P2icMuki.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvorienttest/Photographs.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::orienttest::GrayPage;

struct PageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};

// An 8-bit page record and its description, as the page chain hands them in.
struct Page
{
    std::unique_ptr<LVIMG, PageDeleter> image;
    ImageDescription desc;
};

Page makePage(const GrayPage& gray)
{
    Page p;
    LVIMG* raw = nullptr;
    const Rect bounds{0, 0, static_cast<std::int16_t>(gray.height),
                      static_cast<std::int16_t>(gray.width)};
    EXPECT_EQ(0, CreateNewLVIMGPtr(&raw, &bounds, 8));
    p.image.reset(raw);
    for (int y = 0; y < gray.height; ++y) {
        std::memcpy(raw->data + static_cast<std::size_t>(y) * raw->rowBytes,
                    gray.pixels.data() + static_cast<std::size_t>(y) * gray.bpl,
                    static_cast<std::size_t>(gray.width));
    }
    p.desc.width = static_cast<std::uint16_t>(gray.width);
    p.desc.height = static_cast<std::uint16_t>(gray.height);
    p.desc.hRes = gray.dpi;
    p.desc.vRes = gray.dpi;
    p.desc.depth = 8;
    p.desc.dataSize = raw->size;
    return p;
}

// Too few lines for the line-edge check: the layout analysis decides.
GrayPage russianPage()
{
    static const char* const kText[] = {
        "Старый смотритель маяка каждое утро поднимается по",
        "винтовой лестнице, чтобы протереть большую лампу и",
        "проверить медные крепления.",
        "Его дочь пишет письма из города, где она учится, и",
        "рассказывает о шумных улицах, ярких витринах и тихих",
        "садах, в которых так приятно читать весной.",
    };
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    for (const char* line : kText) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    return lv::orienttest::renderTextPage(spec);
}

GrayPage blankPage()
{
    GrayPage g;
    g.width = 1000;
    g.height = 1400;
    g.bpl = 1008;
    g.dpi = 200;
    g.pixels.assign(static_cast<std::size_t>(g.bpl) * g.height, 255);
    return g;
}

enum class Library
{
    None,    // not loaded at start-up
    Full,    // the five entries
    NoFree,  // FreeEngine missing
};

class DocDir : public lv::test::SettingsFixture
{
protected:
    void TearDown() override
    {
        resetLibrary();
        SettingsFixture::TearDown();
    }

    // Back to a process that never opened the library.
    void resetLibrary()
    {
        (void)dudoru_end(nullptr);
        funcInitEngine = nullptr;
        funcFreeEngine = nullptr;
        dudoru_unbind_ocrhub();
        if (void* module = g_pDLLModule.exchange(nullptr)) {
            (void)lv::plat::closeLibrary(module);
        }
        g_bIsLoadLibrary = false;
        ANALYSIS_exist = false;
        ABBYY_exist = false;
        muki_ocr_state() = MukiOcrState{};
        g_nInitSupportLangMode = 0;
        lv::muki::usePageSettings({});
        lv::paths::setLibDirForTesting({});
    }

    // The library as the application core left it at start-up.
    void useLibrary(Library library, bool japanese, bool european)
    {
        if (library != Library::None) {
            lv::paths::setLibDirForTesting(library == Library::Full ? LV_TEST_OCR_FULL
                                                                    : LV_TEST_OCR_NOFREE);
            g_bIsLoadLibrary = true;
        }
        ANALYSIS_exist = japanese;
        ABBYY_exist = european;
    }

    // A counter of the stand-in library, -1 when it is not loaded.
    static int calls(int which)
    {
        using Fn = int (*)(int);
        const auto fn = lv::plat::findFunction<Fn>(g_pDLLModule.load(), "TestOcrLibrary_calls");
        return fn != nullptr ? fn(which) : -1;
    }

    // The degrees the stand-in's layout analysis or page reading answer with.
    static void setAnswer(const char* setter, int degrees)
    {
        using Fn = void (*)(int);
        const auto fn = lv::plat::findFunction<Fn>(g_pDLLModule.load(), setter);
        ASSERT_NE(nullptr, fn);
        fn(degrees);
    }
    static void setLayoutAnswer(int degrees)
    {
        setAnswer("TestOcrLibrary_setLayoutAnswer", degrees);
    }
    static void setReadingAnswer(int degrees)
    {
        setAnswer("TestOcrLibrary_setReadingAnswer", degrees);
    }
    // The degrees a window of the page's print reads clearly best in (-2: as the whole page,
    // -3: its reading fails), and whether the window holds all of it.
    static void setWindowAnswer(int degrees, bool holdsAll)
    {
        using Fn = void (*)(int, int);
        const auto fn =
            lv::plat::findFunction<Fn>(g_pDLLModule.load(), "TestOcrLibrary_setWindowAnswer");
        ASSERT_NE(nullptr, fn);
        fn(degrees, holdsAll ? 1 : 0);
    }

    // The job's values the page comes with.
    void setLanguageSettings(long markerOcr, long searchable, long ocrLanguage)
    {
        m_page.markerOcr = markerOcr != 0;
        m_page.searchable = searchable != 0;
        m_page.languageMode = ocrLanguage;
        lv::muki::usePageSettings(m_page);  // for the set-up routines called on their own
    }

    lv::muki::PageSettings m_page;

    void setAppLanguage(const char* code)
    {
        const fs::path strings = mainBundle() / "Contents/Resources/en.lproj/Localizable.strings";
        lv::test::writeText(strings, code != nullptr
                                         ? "\"AppLanguage\" = \"" + std::string(code) + "\";\n"
                                         : std::string("\"OrvLvMon\" = \"Lumivane Manager\";\n"));
        lv::plat::resetLocalizedStringsForTesting();
    }
};

TEST_F(DocDir, ModeFollowsTheProfileLanguageOnlyWhenMarkerOcrOrSearchablePdfIsOn)
{
    struct Case
    {
        const char* name;
        long markerOcr;
        long searchable;
        long ocrLanguage;
        const char* appLanguage;  // null: the localisation has no "AppLanguage"
        bool englishEdition;
        int mode;
        bool dictionaries;  // the engine took its work area (Asian modes)
    };
    const Case cases[] = {
        {"both_off_english_localisation", 0, 0, 1, "0", false, 10, false},
        {"both_off_japanese_localisation", 0, 0, 10, "11", true, 1, true},
        {"both_off_german_localisation", 0, 0, 1, "2", false, 11, true},
        {"both_off_korean_localisation", 0, 0, 10, "23", true, 4, true},
        {"turkish_code_falls_to_english_edition", 0, 0, 1, "17", true, 10, false},
        {"turkish_code_falls_to_japanese_edition", 0, 0, 10, "17", false, 1, true},
        {"no_localisation_code", 0, 0, 2, nullptr, true, 10, false},
        {"searchable_pdf_on", 0, 1, 16, "0", true, 16, true},
        {"marker_ocr_on", 1, 0, 3, "0", true, 3, true},
        {"searchable_english", 0, 1, 10, "11", false, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLanguageSettings(c.markerOcr, c.searchable, c.ocrLanguage);
        setAppLanguage(c.appLanguage);
        m_page.englishEdition = c.englishEdition;
        lv::muki::usePageSettings(m_page);
        int mode = -1;
        EXPECT_EQ(0, P2iGetMojiMuki_Init3(static_cast<int>(c.ocrLanguage), 0, &mode, "", nullptr));
        EXPECT_EQ(c.mode, mode);
        EXPECT_EQ(c.mode, g_nInitSupportLangMode);
        EXPECT_EQ(c.dictionaries, dudoru_state().hKTJWORK != nullptr);
        EXPECT_EQ(0, P2iGetMojiMuki_Free3());
        EXPECT_EQ(nullptr, dudoru_state().hKTJWORK);
    }
}

TEST_F(DocDir, SetUpRefusalsLeaveThePageUprightAndTheEngineEnded)
{
    struct Case
    {
        const char* name;
        Library library;
        bool japaneseEngine;
        long ocrLanguage;  // searchable PDF on, so this is the mode
        int dir;           // 1 the refusal's answer; 0 read, and nothing found on the blank page
        bool bound;
    };
    const Case cases[] = {
        {"japanese_without_library", Library::None, false, 1, 1, false},
        {"japanese_without_its_engine", Library::Full, false, 1, 1, true},
        {"library_without_free_engine_japanese", Library::NoFree, true, 1, 1, false},
        {"library_without_free_engine_english", Library::NoFree, false, 10, 1, false},
        {"english_without_library_reads_the_page", Library::None, false, 10, 0, false},
        {"japanese_with_engine_reads_the_page", Library::Full, true, 1, 0, true},
    };
    Page page = makePage(blankPage());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useLibrary(c.library, c.japaneseEngine, false);
        setLanguageSettings(0, 1, c.ocrLanguage);
        std::int32_t dir = -1;
        EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        EXPECT_EQ(c.dir, dir);
        EXPECT_EQ(c.bound, funcFreeEngine != nullptr && funcExecMuki2 != nullptr);
        EXPECT_EQ(nullptr, dudoru_state().hKTJWORK);  // ended on every path
        resetLibrary();
    }
}

TEST_F(DocDir, APageEngineThatCannotStartLeavesThePageUpright)
{
    setLanguageSettings(0, 0, 1);  // English: the page would be read as turned by 180
    Page page = makePage(lv::mukitest::englishPage(180));
    for (const int start : {-1, -2, -3}) {
        SCOPED_TRACE(start);
        static int s_result = 0;
        s_result = start;
        lv::muki::setEngineStartForTesting([](std::uint32_t) { return s_result; });
        std::int32_t dir = -1;
        EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        EXPECT_EQ(1, dir);
        EXPECT_EQ(start, lastEngineStart());
    }
    lv::muki::setEngineStartForTesting(nullptr);
    std::int32_t dir = -1;
    EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
    EXPECT_EQ(3, dir);
}

TEST_F(DocDir, NullArgumentsAreRefusedWithoutAnAnswer)
{
    Page page = makePage(blankPage());
    std::int32_t dir = 77;
    EXPECT_EQ(-50, LvSvcGetDocDir(nullptr, &page.desc, -1, &dir, m_page));
    EXPECT_EQ(-50, LvSvcGetDocDir(page.image.get(), nullptr, -1, &dir, m_page));
    EXPECT_EQ(77, dir);
    EXPECT_EQ(-50, LvSvcGetDocDir(page.image.get(), &page.desc, -1, nullptr, m_page));
}

// The library's reading of a page in its turns is asked for only where the vote found text it
// could not turn surely, with searchable PDF on or off; a page on which it found no text (a
// blank page) is not read: reading a page four times costs several times its own reading. (The
// stand-in's one-character reader reads nothing, so the vote turns nothing on the page of
// text.)
TEST_F(DocDir, APageOfTextTheVoteLeavesOpenIsReadInItsTurnsABlankPageIsNot)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::japaneseFont();
    spec.points = 12;
    spec.lines.push_back(
        lv::orienttest::utf32("駅前の小さな本屋は、朝七時に店を開けて夜九時まで営業している。"));
    struct Case
    {
        const char* name;
        GrayPage page;
        long searchable;
        int reading;  // the library's answer, -1 none
        std::int32_t dir;
        int reads;
    };
    const Case cases[] = {
        {"blank", blankPage(), 1, 180, 0, 0},
        {"text, searchable", lv::orienttest::renderTextPage(spec), 1, 180, 3, 1},
        {"text, not searchable", lv::orienttest::renderTextPage(spec), 0, 90, 4, 1},
        {"text the reading cannot turn", lv::orienttest::renderTextPage(spec), 1, -1, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = makePage(c.page);
        useLibrary(Library::Full, true, false);
        // marker recognition keeps the profile's language where searchable PDF is off
        setLanguageSettings(1 - c.searchable, c.searchable, 1);
        std::int32_t dir = -1;
        ASSERT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        setReadingAnswer(c.reading);
        const int before = calls(5);
        EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        EXPECT_EQ(c.dir, dir);
        EXPECT_EQ(c.reads, calls(5) - before);
        setReadingAnswer(-1);
        resetLibrary();
    }
}

// The lines "Orientation: ..." the console log received while `decide` ran.
template <class Decide>
std::vector<std::string> decisionLines(Decide&& decide)
{
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    decide();
    lv::plat::setConsoleForTesting(nullptr);
    std::vector<std::string> lines;
    for (const auto& e : console.entries()) {
        if (e.line.rfind("Orientation: ", 0) == 0) {
            lines.push_back(e.line);
        }
    }
    return lines;
}

// The reading in turns reads a window of the page's print first (a few of its lines, reading
// costs by the characters read); where the window holds fewer than all the page's lines and
// leaves the page open, or its reading fails (a window taken on a strip of the sheet's edge
// that holds no character), the whole page is read as well.
TEST_F(DocDir, AWindowOfPrintIsReadFirstAndTheWholePageOnlyWhereItLeavesThePageOpen)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::japaneseFont();
    spec.points = 12;
    spec.lines.push_back(
        lv::orienttest::utf32("駅前の小さな本屋は、朝七時に店を開けて夜九時まで営業している。"));
    const GrayPage gray = lv::orienttest::renderTextPage(spec);
    struct Case
    {
        const char* name;
        int window;  // the window's answer, -1 none
        bool holdsAll;
        int page;  // the whole page's answer
        std::int32_t dir;
        int reads;
    };
    const Case cases[] = {
        {"the window names a turn", 180, false, 90, 3, 1},
        {"the window holds all the print", -1, true, 90, 5, 1},
        {"a window of some lines leaves it open", -1, false, 90, 4, 2},
        {"neither reads clearly", -1, false, -1, 5, 2},
        {"the window's reading fails", -3, false, 90, 4, 2},
        {"the window's reading fails, though it held all the print", -3, true, 90, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = makePage(gray);
        useLibrary(Library::Full, true, false);
        setLanguageSettings(0, 1, 1);
        std::int32_t dir = -1;
        ASSERT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        setReadingAnswer(c.page);
        setWindowAnswer(c.window, c.holdsAll);
        const int before = calls(5);
        EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        EXPECT_EQ(c.dir, dir);
        EXPECT_EQ(c.reads, calls(5) - before);
        resetLibrary();
    }
}

// A full page of Hangul whose way up the shape of its syllables names surely is turned by it,
// upright or upside down, without a reading of the page in its turns: the Latin line test reads
// Hangul's lines the other way up, as consistently, and is no vote against it (the reading in
// turns would cost many times the vote).
TEST_F(DocDir, AFullPageOfHangulItsShapeIsSureOfIsNotReadInItsTurns)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = "/usr/share/fonts/truetype/baekmuk/batang.ttf";
    spec.points = 12;
    const char* const text[] = {"병원 예약은 전화나 인터넷으로 하실 수 있습니다.",
                                "장마가 끝나자 하늘이 높고 맑아졌습니다.",
                                "택배는 경비실에 맡겨 두었으니 찾아가시면 됩니다.",
                                "주문하신 상품은 내일 오전 중에 댁으로 배송될 예정입니다."};
    for (int i = 0; i < 24; ++i) {
        spec.lines.push_back(lv::orienttest::utf32(text[i % 4]));
    }
    const GrayPage upright = lv::orienttest::renderTextPage(spec);
    for (const int turn : {0, 180}) {
        SCOPED_TRACE(turn);
        Page page = makePage(lv::orienttest::turnPage(upright, turn));
        useLibrary(Library::Full, true, false);
        setLanguageSettings(0, 1, 4);
        std::int32_t dir = -1;
        ASSERT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));  // binds
        const int before = calls(5);
        const std::vector<std::string> lines = decisionLines(
            [&] { EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page)); });
        EXPECT_EQ(lv::orienttest::codeForTurn(turn), dir);
        EXPECT_EQ(0, calls(5) - before);
        ASSERT_EQ(1u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find("no vote on Hangul its shape is sure of"))
            << lines[0];
        resetLibrary();
    }
}

// The samples of a tile, as a test sets them: by the code each votes for (index 1-4).
SampleVotes g_samples;

// The strip's vote: the turn most samples read best in.
int countedVote(KTJ_INF*, KTJBITMAP*, KTJ_INF*, KTJBITMAP*, int, SampleVotes* votes)
{
    *votes = g_samples;
    return static_cast<int>(std::max_element(g_samples.count + 1, g_samples.count + 5) -
                            g_samples.count);
}

// A turn the samples vote for only a little more than for the others (as most ideographs read
// about as well on their side as upright, a few misread characters can turn a Chinese page fed
// upside down by a quarter) is no turn: the reading of the page in its turns names it, and
// without a clear reading the page is left open. A turn they vote for surely stands, and the
// page is not read.
TEST_F(DocDir, ATurnTheVoteIsNotSureOfIsReadInItsTurnsOneItIsSureOfIsNot)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::japaneseFont();
    spec.points = 12;
    spec.lines.push_back(
        lv::orienttest::utf32("这座小城以茶叶闻名，每年春天都有很多游客前来采茶。"));
    const GrayPage gray = lv::orienttest::renderTextPage(spec);
    // (the line spans two tiles, each voting as the case says)
    struct Case
    {
        const char* name;
        SampleVotes samples;
        long searchable;
        int reading;  // the library's answer, -1 none
        std::int32_t dir;
        int reads;
    };
    const Case cases[] = {
        {"two samples against one, read upside down", {{0, 1, 2, 0, 0, 0}}, 1, 180, 3, 1},
        {"two against one, not searchable", {{0, 0, 2, 0, 1, 0}}, 0, 90, 4, 1},
        {"the reading cannot tell", {{0, 1, 2, 0, 0, 0}}, 1, -1, 5, 1},
        {"six against one", {{0, 0, 6, 1, 0, 0}}, 1, 180, 2, 0},
    };
    setTileJudgesForTesting({&countedVote, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_samples = c.samples;
        Page page = makePage(gray);
        useLibrary(Library::Full, true, false);
        setLanguageSettings(1 - c.searchable, c.searchable, 2);
        std::int32_t dir = -1;
        ASSERT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        setReadingAnswer(c.reading);
        const int before = calls(5);
        EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        EXPECT_EQ(c.dir, dir);
        EXPECT_EQ(c.reads, calls(5) - before);
        setReadingAnswer(-1);
        resetLibrary();
    }
    setTileJudgesForTesting({});
}

// Each page's decision leaves one line in the console log: the page, its language, the answer,
// and each vote or reading that gave it with its rule's figures.
TEST_F(DocDir, EachPageDecisionLeavesOneLineSayingWhichVoteOrReadingDecidedIt)
{
    lv::orienttest::TextPageSpec japanese;
    japanese.font = lv::orienttest::japaneseFont();
    japanese.points = 12;
    japanese.lines.push_back(
        lv::orienttest::utf32("駅前の小さな本屋は、朝七時に店を開けて夜九時まで営業している。"));
    struct Case
    {
        const char* name;
        GrayPage page;
        long mode;  // searchable PDF on
        int reading;
        bool engineStarts;
        std::int32_t dir;
        std::vector<const char*> words;  // in the line, in this order
    };
    const Case cases[] = {
        {"blank",
         blankPage(),
         10,
         -1,
         true,
         0,
         {"page of 1000 x 1400 pixels at 200 ppi, mode 10, searchable: none (0); ",
          "the tiles: no turn named", "text on the page: no line of print -> none (0)"}},
        {"upright English",
         lv::mukitest::englishPage(0),
         10,
         -1,
         true,
         1,
         {": upright (1); tile 1: lines ", ": sure -> upright (1)"}},
        {"Japanese line read in its turns",
         lv::orienttest::renderTextPage(japanese),
         1,
         180,
         true,
         3,
         {"mode 1, searchable: turn by 180 (3); ",
          "text on the page: a line of print on paper (ink 0 on 255) -> open (5)",
          "the reading in turns: 0: 40 at 85.0, 180: 40 at 98.0, 90: 40 at 85.0, 270: 40 at "
          "85.0: 180 clearly surest -> turn by 180 (3)"}},
        {"engine that cannot start",
         lv::mukitest::englishPage(180),
         10,
         -1,
         false,
         1,
         {"mode 10: upright (1); the engine did not start (set-up 0, start -1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = makePage(c.page);
        useLibrary(Library::Full, true, false);
        setLanguageSettings(0, 1, c.mode);
        std::int32_t dir = -1;
        ASSERT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));  // binds
        setReadingAnswer(c.reading);
        if (!c.engineStarts) {
            lv::muki::setEngineStartForTesting([](std::uint32_t) { return -1; });
        }
        const std::vector<std::string> lines = decisionLines(
            [&] { EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page)); });
        lv::muki::setEngineStartForTesting(nullptr);
        EXPECT_EQ(c.dir, dir);
        ASSERT_EQ(1u, lines.size());
        std::size_t at = 0;
        for (const char* word : c.words) {
            at = lines[0].find(word, at);
            EXPECT_NE(std::string::npos, at) << word << "\nin: " << lines[0];
        }
        resetLibrary();
    }
}

// A photograph scanned at `dpi`, filling an A4 sheet.
GrayPage photograph(lv::orienttest::PhotoKind kind, int dpi)
{
    return lv::orienttest::photograph(kind, dpi * 827 / 100, dpi * 1169 / 100, dpi, 1);
}

// A page of a few lines of text at 12 points on a sheet of `width` x `height` pixels at 300
// dpi.
GrayPage note(const std::vector<const char*>& lines, const std::string& font, int width, int height,
              double points = 12)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = font;
    spec.points = points;
    spec.width = width;
    spec.height = height;
    for (const char* line : lines) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    return lv::orienttest::renderTextPage(spec);
}

// A page that shows no text (a photograph: shaded shapes, texture, a dark ground under a light
// sky, all of a fine grain) is neither named nor turned in any language, whatever its grain,
// texture and edges make the votes read in it, and is not read in its turns; a page with a
// little text whose way up is not sure (a one-line note, a word, a caption under a photograph)
// is still named.
TEST_F(DocDir, APageWithoutTextIsNotNamedAPageWithALittleUnsureTextIs)
{
    using lv::orienttest::PhotoKind;
    struct Case
    {
        const char* name;
        GrayPage page;
        std::vector<long> modes;
        std::int32_t dir;
    };
    const std::vector<long> everyLanguage = {1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17};
    GrayPage captioned = photograph(PhotoKind::ShadedShapes, 300);
    {
        lv::orienttest::TextPageSpec caption;
        caption.font = lv::orienttest::serifFont();
        caption.points = 10;
        caption.width = captioned.width;
        caption.height = captioned.height;
        caption.marginTop = captioned.height - 300;
        caption.lines = {lv::orienttest::utf32("The lighthouse at dusk, from the north pier.")};
        const GrayPage text = lv::orienttest::renderTextPage(caption);
        for (int y = captioned.height - 400; y < captioned.height; ++y) {
            for (int x = 0; x < captioned.width; ++x) {
                // white paper below the picture
                captioned.pixels[static_cast<std::size_t>(y) * captioned.bpl + x] =
                    text.pixels[static_cast<std::size_t>(y) * text.bpl + x];
            }
        }
    }
    std::vector<Case> cases;
    for (const PhotoKind kind : lv::orienttest::kPhotoKinds) {
        cases.push_back({lv::orienttest::nameOf(kind), photograph(kind, 150), everyLanguage, 0});
    }
    for (const PhotoKind kind : {PhotoKind::Texture, PhotoKind::DarkHorizon}) {
        cases.push_back({lv::orienttest::nameOf(kind), photograph(kind, 300), {1, 4, 10, 16}, 0});
    }
    const Case notes[] = {
        {"one-line note", note({"Paid 12.03."}, lv::orienttest::sansFont(), 1240, 1748), {10}, 5},
        {"a Chinese word", note({"收据"}, lv::orienttest::cjkFont(), 1240, 1748, 14), {2}, 5},
        {"a Korean word", note({"영수증"}, lv::orienttest::cjkFont(), 1240, 1748, 14), {4}, 5},
        {"a caption under a photograph", captioned, {1, 10}, 5},
    };
    cases.insert(cases.end(), std::begin(notes), std::end(notes));
    for (const Case& c : cases) {
        for (const long mode : c.modes) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
            Page page = makePage(c.page);
            useLibrary(Library::Full, true, true);
            setLanguageSettings(0, 1, mode);
            std::int32_t dir = -1;
            ASSERT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
            setLayoutAnswer(-1);  // the European engine's analysis is not sure of a turn
            const int reads = calls(5);
            const std::vector<std::string> lines = decisionLines([&] {
                EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
            });
            EXPECT_EQ(c.dir, dir) << (lines.empty() ? "" : lines[0]);
            if (c.dir == 0) {
                EXPECT_EQ(reads, calls(5)) << "a page without text read in its turns";
            }
            resetLibrary();
        }
    }
}

TEST_F(DocDir, EnglishPagesComeBackWithTheCodeThatTurnsThemUpright)
{
    // the localisation's English mode: the tile pass with the line-direction test, no library
    setLanguageSettings(0, 0, 1);
    struct Case
    {
        int turn;
        int dir;
    };
    for (const Case& c : {Case{0, 1}, Case{180, 3}}) {
        SCOPED_TRACE(c.turn);
        Page page = makePage(lv::mukitest::englishPage(c.turn));
        std::int32_t dir = -1;
        EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        EXPECT_EQ(c.dir, dir);
        EXPECT_EQ(10, g_nInitSupportLangMode);
    }
}

TEST_F(DocDir, AShortEnglishNoteFedAskewIsTurnedUprightAndAnUprightOneIsLeft)
{
    // five lines a little askew (a fifth of a line's height over the page's width): the
    // baseline drifts along each line, and the vote still finds it the steady edge
    setLanguageSettings(0, 1, 10);  // English, searchable PDF on
    struct Case
    {
        int turn;
        int drop;
        int dir;
    };
    for (const Case& c : {Case{0, 20, 1}, Case{180, 20, 3}, Case{0, -20, 1}, Case{180, -20, 3}}) {
        SCOPED_TRACE(testing::Message() << c.turn << " degrees, drop " << c.drop);
        Page page = makePage(lv::mukitest::shortEnglishPage(c.turn, c.drop));
        std::int32_t dir = -1;
        EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        EXPECT_EQ(c.dir, dir);
    }
}

// A tile of a Latin page whose lines the vote cannot count either way.
int openLineVote(KTJ_INF*, KTJBITMAP*, KTJ_INF*, KTJBITMAP*, LineVotes*) { return 0; }

// A short Latin page the line vote leaves open is settled, where the European engine is there,
// by that engine's analysis of the whole page, searchable PDF on or off; the page stays open
// (and so is named) where the analysis is not sure and without the engine.
TEST_F(DocDir, ALatinPageTheVoteLeavesOpenIsSettledByTheEuropeanAnalysis)
{
    struct Case
    {
        const char* name;
        long mode;
        long searchable;
        bool european;
        int analysis;  // the engine's degrees, -1 not sure
        std::int32_t dir;
        int analyses;
    };
    const Case cases[] = {
        {"fed upside down", 10, 1, true, 180, 3, 1},     {"fed on its side", 11, 1, true, 90, 4, 1},
        {"analysis not sure", 12, 1, true, -1, 5, 1},    {"searchable off", 10, 0, true, 180, 3, 1},
        {"no European engine", 10, 1, false, 180, 5, 0},
    };
    setTileJudgesForTesting({nullptr, &openLineVote});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = makePage(lv::mukitest::shortEnglishPage(180, 20));
        useLibrary(Library::Full, false, c.european);
        // marker recognition keeps the profile's language where searchable PDF is off
        setLanguageSettings(1 - c.searchable, c.searchable, c.mode);
        std::int32_t dir = -1;
        ASSERT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        setLayoutAnswer(c.analysis);
        const int before = calls(1);
        EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        EXPECT_EQ(c.dir, dir);
        EXPECT_EQ(c.analyses, calls(1) - before);
        resetLibrary();
    }
    setTileJudgesForTesting({});

    // a page the vote settles is not asked again
    Page upright = makePage(lv::mukitest::shortEnglishPage(0, 20));
    useLibrary(Library::Full, false, true);
    setLanguageSettings(0, 1, 10);
    std::int32_t dir = -1;
    ASSERT_EQ(0, LvSvcGetDocDir(upright.image.get(), &upright.desc, -1, &dir, m_page));
    setLayoutAnswer(180);
    const int before = calls(1);
    EXPECT_EQ(0, LvSvcGetDocDir(upright.image.get(), &upright.desc, -1, &dir, m_page));
    EXPECT_EQ(1, dir);
    EXPECT_EQ(0, calls(1) - before);
}

// The Latin line test's word on a page of Hangul is no vote either way: such a page, read in
// the English menus' language, is left open (and so named) upright and upside down alike,
// never called upright. (No European engine here to settle it.)
TEST_F(DocDir, AKoreanPageReadAsLatinIsLeftOpen)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::cjkFont();
    spec.points = 14;
    for (const char* line : {
             "봄이 오면 마을 앞 개울가에 노란 꽃이 가득 핍니다.",
             "할머니께서는 매일 아침 시장에 가서 신선한 채소를 사 오십니다.",
             "이번 회의에서는 내년 예산과 새로운 사업 계획을 논의할 예정입니다.",
             "기차는 예정보다 십 분 늦게 서울역에 도착했습니다.",
             "아이들은 운동장에서 공을 차며 즐겁게 뛰어놀았습니다.",
             "계약서 사본에 서명하신 후 이달 말까지 보내 주시기 바랍니다.",
             "작은 서점 주인은 손님마다 읽을 만한 책을 한 권씩 추천해 줍니다.",
             "겨울 바다는 조용하고 차가웠지만 하늘은 맑게 개어 있었습니다.",
         }) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    const GrayPage upright = lv::orienttest::renderTextPage(spec);
    setLanguageSettings(0, 0, 1);  // the English menus' language
    for (const int turn : {0, 180}) {
        SCOPED_TRACE(turn);
        Page page = makePage(lv::orienttest::turnPage(upright, turn));
        std::int32_t dir = -1;
        EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
        EXPECT_EQ(5, dir);
        EXPECT_EQ(10, g_nInitSupportLangMode);
    }
}

TEST_F(DocDir, RussianAsksTheEuropeanLayoutAnalysisWhenItsEngineStarted)
{
    useLibrary(Library::Full, false, true);
    setLanguageSettings(0, 1, 16);
    Page page = makePage(russianPage());
    std::int32_t dir = -1;
    // bind once, then let the analysis answer
    EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
    const int before = calls(1);
    ASSERT_GE(before, 0);
    setLayoutAnswer(90);
    EXPECT_EQ(0, LvSvcGetDocDir(page.image.get(), &page.desc, -1, &dir, m_page));
    EXPECT_EQ(before + 1, calls(1));
    EXPECT_EQ(4, dir);
}

TEST_F(DocDir, LogSwitchWritesTheSetUpLog)
{
    const fs::path log = lv::paths::logsDir() / "orientation.log";
    fs::create_directories(log.parent_path());
    lv::test::writePlist(lv::paths::preferencesDir() / "DUDORU.plist",
                         lv::plist::Value(lv::plist::Dict{
                             {"LOG", lv::plist::Dict{{"MUKI4_LOG", 1}, {"LOG_PATH", log.string()}}},
                             {"AREA", lv::plist::Dict{{"JUDGE_SIZE", 300}}},
                             {"SIZE", lv::plist::Dict{{"P_SIZE", 0}}}}));
    setLanguageSettings(0, 1, 10);
    int mode = 0;
    EXPECT_EQ(0, P2iGetMojiMuki_Init4(10, 10, "engine", "european", &mode));
    EXPECT_EQ(0, P2iGetMojiMuki_Free4());
    EXPECT_EQ(10, mode);
    EXPECT_DOUBLE_EQ(30.0, judge_size);
    EXPECT_FALSE(pic_size_judg);
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(std::string::npos,
              text.find("-----------LOG_START----------\n---P2iGetMojiMuki_Init4---\n"
                        "opnmod = 10\ndwLangID = 10\n"));
    EXPECT_NE(std::string::npos, text.find("aby_path = european\n"));
    EXPECT_NE(std::string::npos, text.find("ABBYY_init = -1001\nLV_init = 0\n"));
}

}  // namespace
