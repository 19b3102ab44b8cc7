// The rules that choose a page's text among its readings, on small reading results: when a
// page is read again, when a second reading takes the first one's place, when a line read
// alone takes its line's place; and the console log's line for each choice on a real page.
#include "ChoiceRules.h"

#include "Engine.h"
#include "PageDib.h"

#include "lvorienttest/TextPage.h"
#include "lvplat/SysLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <leptonica/allheaders.h>
#include <string>
#include <vector>

#include "glyph/IdrApi.h"

extern "C" {
int IDRInitJCharRecog(int mode);
int IDRTerminateJCharRecog();
int IDRSetLanguage(int languageId);
int IDRSetOriginalImage(const void* bitmapInfo, int xDpi, int yDpi);
int IDRColorLayoutRecog(int x, int y, int width, int height, IDR_REGION** regions, int* count);
int IDRFreeRegionInf(IDR_REGION* regions);
}

namespace {

using lv::glyph::clearlyBetter;
using lv::glyph::LineSpan;
using lv::glyph::needsSecondLook;
using lv::glyph::PageReading;
using lv::glyphtest::dibOf;

// The figures of a reading: its characters, sure and guessed, their mean confidence, and the
// shares of ink it passed over; set in columns where `columns`.
struct Figures
{
    int sure = 400;
    int doubtful = 4;
    double mean = 96.0;
    double inkLeftOut = 0.0;
    double textLeftOut = 0.0;
    bool tangled = false;
    bool vertical = false;
    bool horizontal = true;
    bool columns = false;
};

PageReading readingOf(const Figures& f)
{
    PageReading page;
    page.sure = f.sure;
    page.doubtful = f.doubtful;
    page.confidence = f.mean * (f.sure + f.doubtful);
    page.inkLeftOut = f.inkLeftOut;
    page.textLeftOut = f.textLeftOut;
    page.tangled = f.tangled;
    page.vertical = f.vertical;
    page.horizontal = f.horizontal;
    page.downArea = f.columns ? 2 : 0;
    page.acrossArea = f.columns ? 1 : 2;
    return page;
}

struct LookCase
{
    const char* name;
    Figures page;
    bool readsDown;  // the language has data of its own for vertical text
    bool readAgain;
    const char* rule;  // in the answer's words
};

const LookCase kLookCases[] = {
    {"clean_page_is_kept", {}, false, false, "no sign"},
    {"nothing_read_surely", {.sure = 0, .doubtful = 30}, false, true, "nothing read surely"},
    {"one_in_five_a_guess", {.sure = 40, .doubtful = 11}, false, true, "guesses"},
    {"just_under_one_in_five", {.sure = 40, .doubtful = 10}, false, false, "no sign"},
    {"ink_outside_every_block", {.inkLeftOut = 0.031}, false, true, "ink left out"},
    {"ink_outside_at_the_limit", {.inkLeftOut = 0.03}, false, false, "no sign"},
    {"line_ends_outside_every_word", {.textLeftOut = 0.04}, false, true, "text left out"},
    // a page set in columns was read down them after the layout pass, whose words are across
    {"columns_words_not_counted",
     {.textLeftOut = 0.04, .vertical = true, .horizontal = false, .columns = true},
     true,
     false,
     "no sign"},
    {"tangled_blocks", {.tangled = true}, false, true, "tangled"},
    {"vertical_block_in_korean", {.vertical = true}, false, true, "vertical blocks"},
    {"vertical_beside_horizontal_in_japanese", {.vertical = true}, true, true, "vertical blocks"},
    {"vertical_alone_in_japanese", {.vertical = true, .horizontal = false}, true, false, "no sign"},
    // a photograph's region taken for a column outweighs the lines of its caption
    {"columns_in_korean",
     {.vertical = true, .columns = true},
     false,
     true,
     "vertical blocks in a language not read down"},
};

TEST(ChoiceRules, APageIsReadAgainOnlyOnASignOfGoingWrong)
{
    for (const LookCase& c : kLookCases) {
        SCOPED_TRACE(c.name);
        const lv::glyph::Verdict v = needsSecondLook(readingOf(c.page), c.readsDown);
        EXPECT_EQ(c.readAgain, v.yes);
        EXPECT_NE(std::string::npos, v.why.find(c.rule)) << v.why;
    }
}

struct BetterCase
{
    const char* name;
    Figures second;
    Figures first;
    bool readsDown;
    bool kept;
    const char* rule;
};

const BetterCase kBetterCases[] = {
    // a short page whose layout cut a line's last word: the part it read is read more surely
    {"fuller_reading_of_what_the_first_passed_over",
     {.sure = 80, .mean = 97.0},
     {.sure = 76, .mean = 99.5, .inkLeftOut = 0.033},
     false,
     true,
     "passed over"},
    {"fuller_reading_with_a_sign_of_its_own",
     {.sure = 80, .mean = 97.0, .textLeftOut = 0.05},
     {.sure = 76, .mean = 99.5, .inkLeftOut = 0.033},
     false,
     false,
     "less sure"},
    // columns are never traded for lines read across them
    {"columns_kept_in_a_language_read_down",
     {.sure = 300, .mean = 90.0},
     {.sure = 200, .mean = 96.0, .inkLeftOut = 0.05, .vertical = true},
     true,
     false,
     "less sure"},
    {"nothing_read_surely", {.sure = 0}, {}, false, false, "nothing read surely"},
    {"more_characters_read_less_surely",
     {.sure = 500, .mean = 94.9},
     {.sure = 400, .mean = 96.0},
     false,
     false,
     "less sure"},
    {"more_by_the_margin", {.sure = 409, .mean = 95.0}, {.sure = 400}, false, true, "more read"},
    {"more_within_the_margin", {.sure = 408, .mean = 95.0}, {.sure = 400}, false, false, "not"},
    {"margin_grows_with_the_page",
     {.sure = 1020, .mean = 96.0},
     {.sure = 1000},
     false,
     false,
     "not clearly surer"},
    {"untangled_about_as_many",
     {.sure = 360, .mean = 95.5},
     {.sure = 400, .tangled = true},
     false,
     true,
     "untangled"},
    {"untangled_too_few",
     {.sure = 359, .mean = 95.5},
     {.sure = 400, .tangled = true},
     false,
     false,
     "too few"},
    {"about_as_many_clearly_surer", {.sure = 395, .mean = 100.0}, {}, false, true, "clearly surer"},
    {"about_as_many_a_little_surer", {.sure = 395, .mean = 99.9}, {}, false, false, "not clearly"},
    {"fewer_read_surely", {.sure = 380, .mean = 100.0}, {}, false, false, "fewer"},
    // a photograph read as one block: its shades named as characters, sure ones by count
    {"a_photographs_shades_in_place_of_nothing",
     {.sure = 4067, .doubtful = 13, .mean = 88.9, .textLeftOut = 0.245},
     {.sure = 0, .doubtful = 0, .mean = 0.0},
     false,
     false,
     "no text: mean 88.9 < 90"},
    {"shades_in_place_of_what_the_first_passed_over",
     {.sure = 90, .doubtful = 0, .mean = 89.9},
     {.sure = 20, .mean = 99.0, .inkLeftOut = 0.5},
     false,
     false,
     "no text"},
    {"text_in_place_of_nothing",
     {.sure = 68, .doubtful = 0, .mean = 99.3},
     {.sure = 0, .doubtful = 0, .mean = 0.0, .inkLeftOut = 1.0},
     false,
     true,
     "passed over"},
};

TEST(ChoiceRules, ASecondReadingIsKeptOnlyWhereItReadsClearlyBetter)
{
    for (const BetterCase& c : kBetterCases) {
        SCOPED_TRACE(c.name);
        const lv::glyph::Verdict v =
            clearlyBetter(readingOf(c.second), readingOf(c.first), c.readsDown);
        EXPECT_EQ(c.kept, v.yes);
        EXPECT_NE(std::string::npos, v.why.find(c.rule)) << v.why;
    }
}

LineSpan lineOf(int characters, double mean)
{
    LineSpan l;
    l.characters = characters;
    l.confidence = mean * characters;
    return l;
}

TEST(ChoiceRules, ALineReadAgainAloneIsKeptWhereItReadsAsALineReadRight)
{
    // a line of `characters` read at `mean`, its worst character at `worst`, its characters
    // reaching over `rows` of their heights
    const auto unsure = [](int characters, double mean, double worst, double rows) {
        LineSpan l = lineOf(characters, mean);
        l.worst = worst;
        l.charHeight = 40;
        l.top = 1000;
        l.bottom = 1000 + static_cast<int>(rows * 40);
        return l;
    };
    const struct
    {
        const char* name;
        LineSpan line;
        bool readAgain;
    } lines[] = {
        {"too_short", unsure(3, 90.0, 60.0, 2.0), false},
        {"read_surely", unsure(20, 98.0, 60.0, 2.0), false},
        {"cut_across_its_neighbours", unsure(20, 97.9, 60.0, 2.0), true},
        {"askew_a_character_cut_off", unsure(28, 96.3, 14.7, 1.8), true},
        {"a_mark_the_reader_cannot_read", unsure(25, 95.1, 0.0, 2.0), false},
        {"in_one_row", unsure(18, 95.0, 68.8, 1.5), false},
        {"no_character_of_some_size", unsure(18, 95.0, 68.8, 0.0), false},
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.name);
        const lv::glyph::Verdict worth = lv::glyph::lineWorthReadingAgain(c.line);
        EXPECT_EQ(c.readAgain, worth.yes) << worth.why;
    }
    const struct
    {
        const char* name;
        LineSpan again;
        LineSpan first;
        bool kept;
    } cases[] = {
        {"read_right_and_surer", lineOf(20, 99.0), lineOf(20, 95.0), true},
        {"surer_but_not_read_right", lineOf(20, 98.8), lineOf(20, 95.0), false},
        {"read_right_but_not_a_point_surer", lineOf(20, 98.9), lineOf(20, 98.0), false},
        {"two_thirds_of_its_characters", lineOf(14, 99.5), lineOf(21, 95.0), true},
        {"lost_a_third", lineOf(13, 99.5), lineOf(21, 95.0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.kept, lv::glyph::lineReadBetter(c.again, c.first).yes);
    }
}

IDR_CHAR charAt(std::uint16_t code, int x, int y)
{
    IDR_CHAR c{};
    c.x = x;
    c.y = y;
    c.width = 40;
    c.height = 40;
    c.candidates[0] = IDR_CANDIDATE{code, 12};
    return c;
}

IDR_CHAR lineEnd()
{
    IDR_CHAR c{};
    c.candidates[0] = IDR_CANDIDATE{10, 0};
    return c;
}

std::string codesOf(const std::vector<IDR_CHAR>& text)
{
    std::string out;
    for (const IDR_CHAR& c : text) {
        out += static_cast<char>(c.candidates[0].code == 10 ? '/' : c.candidates[0].code);
    }
    return out;
}

// A block of `characters` read at `mean` (each character at the mean), in lines of ten, with a
// space after each fifth.
std::vector<IDR_CHAR> blockOf(int characters, double mean)
{
    std::vector<IDR_CHAR> text;
    for (int i = 0; i < characters; ++i) {
        IDR_CHAR c = charAt('a', 40 * (i % 10), 60 * (i / 10));
        c.candidates[0].score = lv::glyph::distanceOf(static_cast<float>(mean));
        text.push_back(c);
        if (i % 5 == 4) {
            text.push_back(charAt(0x20, 40 * (i % 10) + 40, 60 * (i / 10)));
        }
        if (i % 10 == 9 || i + 1 == characters) {
            text.push_back(lineEnd());
        }
    }
    return text;
}

// Text reads as text; a photograph's shades named as characters do not, however many, and
// neither does a block of nothing but line ends and spaces.
TEST(ChoiceRules, ABlockReadsAsTextOnlyWhereItsCharactersReadAsSurelyAsText)
{
    const struct
    {
        const char* name;
        std::vector<IDR_CHAR> text;
        bool readsAsText;
    } cases[] = {
        {"text", blockOf(40, 99.0), true},
        {"text_read_as_noise", blockOf(25, 93.7), true},
        {"at_the_limit", blockOf(12, 90.0), true},
        {"shades_of_a_photograph", blockOf(400, 88.0), false},
        {"a_few_shades", blockOf(3, 85.0), false},
        {"no_character", {lineEnd(), charAt(0x20, 0, 0), lineEnd()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const lv::glyph::Verdict v = lv::glyph::blockReadsAsText(c.text);
        EXPECT_EQ(c.readsAsText, v.yes) << v.why;
    }
}

// A line's characters in one row reach over one of their heights; a character of the row
// below read into the line (its layout cut it across its neighbour) makes it reach over two.
TEST(ChoiceRules, ALinesReachOverRowsIsMeasuredOnItsCharacters)
{
    std::vector<IDR_CHAR> text = {
        charAt('a', 100, 1000), charAt(0x20, 140, 1000), charAt('b', 180, 1002), lineEnd(),
        charAt('c', 100, 1050), charAt('d', 140, 1052),  charAt('e', 180, 1090), lineEnd()};
    text[1].width = 0;  // a space has no box of ink
    const std::vector<LineSpan> lines = lv::glyph::linesOf(text);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(2, lines[0].characters);
    EXPECT_NEAR(42.0 / 40.0, lines[0].rowsReached(), 1e-9);
    EXPECT_EQ(3, lines[1].characters);
    EXPECT_NEAR(80.0 / 40.0, lines[1].rowsReached(), 1e-9);
}

// Blocks that lie over each other (a page left askew, read as pieces) read the lines they
// share twice: each line reaches the caller once, a line read before in full not at all.
TEST(TangledReading, ALineReadTwiceIsHandedOutOnce)
{
    PageReading page;
    page.tangled = true;
    page.kinds = {IDR_HORIZONTAL_TEXT, IDR_HORIZONTAL_TEXT};
    page.boxes = {{0, 0, 400, 100}, {0, 40, 400, 200}};
    // the first block: two lines; the second: its second line again (a little shifted), the end
    // of it read anew, and a third line
    page.text = {{charAt('A', 0, 0), charAt(' ', 40, 0), charAt('B', 80, 0), lineEnd(),
                  charAt('C', 0, 60), charAt('D', 40, 60), lineEnd()},
                 {charAt('C', 4, 64), charAt('D', 44, 62), lineEnd(), charAt('E', 0, 120),
                  charAt(' ', 40, 120), charAt('F', 80, 120), lineEnd()}};
    EXPECT_EQ(2, lv::glyph::dropRepeats(&page));
    EXPECT_EQ("A B/CD/", codesOf(page.text[0]));
    EXPECT_EQ("E F/", codesOf(page.text[1]));
}

// The engine's lines in the console log as it reads each Korean page, the pages read one
// after another by one start of the engine.
std::vector<std::vector<std::string>> choicesOnKoreanPages(
    const std::vector<lv::orienttest::GrayPage>& pages)
{
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    EXPECT_EQ(0, IDRSetLanguage(1042));
    EXPECT_EQ(0, IDRInitJCharRecog(4));
    std::vector<std::vector<std::string>> choices;
    std::size_t seen = 0;
    for (const lv::orienttest::GrayPage& page : pages) {
        const std::vector<std::uint8_t> dib = dibOf(page);
        EXPECT_EQ(0, IDRSetOriginalImage(dib.data(), 300, 300));
        IDR_REGION* regions = nullptr;
        int count = 0;
        EXPECT_EQ(0, IDRColorLayoutRecog(0, 0, page.width, page.height, &regions, &count));
        EXPECT_EQ(0, IDRFreeRegionInf(regions));
        EXPECT_EQ(0, IDRSetOriginalImage(nullptr, 0, 0));
        std::vector<std::string>& lines = choices.emplace_back();
        const auto& entries = console.entries();
        // the recognition library's own notes ("Empty page!!") reach the console log too
        for (; seen < entries.size(); ++seen) {
            if (entries[seen].line.rfind("GlyphMgr: ", 0) == 0) {
                lines.push_back(entries[seen].line);
            }
        }
    }
    EXPECT_EQ(0, IDRTerminateJCharRecog());
    lv::plat::setConsoleForTesting(nullptr);
    return choices;
}

std::vector<std::string> choicesOnKoreanPage(const lv::orienttest::GrayPage& page)
{
    return choicesOnKoreanPages({page}).front();
}

// A Korean page whose layout reading passes over its text (the page left askew): the console
// log tells which reading was kept, by which rule and with which figures, a line per choice.
TEST(ChoiceRules, EachChoiceOnAPageLeavesALineInTheConsoleLog)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::cjkFont();
    spec.points = 12;
    spec.height = 1200;
    for (const char* line :
         {"서울의 회의실에서 이 문서를 논의했습니다.", "서명한 계약서를 월말까지 보내 주십시오."}) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    const std::vector<std::string> lines =
        choicesOnKoreanPage(lv::orienttest::askew(lv::orienttest::renderTextPage(spec), 1.5));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(0u, lines[0].find("GlyphMgr: kor page of 2480 x 1200 pixels at 300 ppi")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("GlyphMgr: layout reading (")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find(" sure, ")) << lines[1];
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const bool choice = line.find(": kept") != std::string::npos ||
                            line.find(": not kept") != std::string::npos ||
                            line.find(": read again") != std::string::npos ||
                            line.find(": final") != std::string::npos ||
                            line.find(" ppi") != std::string::npos;
        EXPECT_TRUE(choice);
    }
}

// A full A4 page of four Korean sentences over and over, 24 lines evenly set.
lv::orienttest::GrayPage evenlySetKoreanPage()
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::cjkFont();
    spec.points = 12;
    const char* const text[] = {
        "서울의 회의실에서 이 문서를 논의했습니다.", "서명한 계약서를 월말까지 보내 주십시오.",
        "오래된 등대지기는 매일 아침 나선형 계단을 올라 큰 등불을 닦습니다.",
        "영수증과 편지는 이름이 붙은 검색 가능한 파일이 됩니다."};
    for (int i = 0; i < 24; ++i) {
        spec.lines.push_back(lv::orienttest::utf32(text[i % 4]));
    }
    return lv::orienttest::renderTextPage(spec);
}

// A full page of evenly set Hangul, whose layout the reader finds tangled (it takes the lines
// for a table, or their starts for blocks of their own): it is read as one column first, and,
// that one column showing no sign of going wrong, its layout is never read.
TEST(ChoiceRules, APageWhoseLayoutIsTangledIsReadAsOneColumnFirst)
{
    const std::vector<std::string> lines = choicesOnKoreanPage(evenlySetKoreanPage());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(std::string::npos,
              lines[1].find("GlyphMgr: layout alone tangled, one column first ("))
        << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find("): final, no sign of going wrong")) << lines[1];
    for (const std::string& line : lines) {
        EXPECT_EQ(std::string::npos, line.find("layout reading")) << line;
    }
}

// A page whose layout is tangled and whose one column shows a sign of going wrong has its
// layout read. The first such page finds its layout again and starts a second reader; on the
// next, the second reader reads the column and the first reads the layout it found alone,
// with the same figures at every step.
TEST(ChoiceRules, ALayoutFoundAloneIsReadWithoutFindingItAgain)
{
    const lv::orienttest::GrayPage page = lv::orienttest::askew(evenlySetKoreanPage(), 1.5);
    const std::vector<std::vector<std::string>> choices = choicesOnKoreanPages({page, page});
    ASSERT_EQ(2u, choices.size());
    const std::string foundAgain =
        "GlyphMgr: the layout is found again; a second reader now keeps it on later pages";
    std::vector<std::string> first = choices[0];
    ASSERT_GE(first.size(), 3u);
    EXPECT_NE(std::string::npos,
              first[1].find("GlyphMgr: layout alone tangled, one column first ("))
        << first[1];
    EXPECT_NE(std::string::npos, first[1].find("): read again by its layout")) << first[1];
    EXPECT_EQ(foundAgain, first[2]);
    first.erase(first.begin() + 2);
    EXPECT_EQ(first, choices[1]);
}

// A black-and-white page at its own size reaches the readers in its bits, ink where the page
// has ink (a reader handed its gray copy thresholds it again); a gray page, and a
// black-and-white one read reduced, reach them as the gray picture.
TEST(PageForReaders, ABlackAndWhitePageIsHandedOverInItsBits)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::cjkFont();
    spec.points = 12;
    spec.height = 400;
    spec.lines.push_back(lv::orienttest::utf32("서울의 회의실에서 이 문서를 논의했습니다."));
    const lv::orienttest::GrayPage gray = lv::orienttest::renderTextPage(spec);
    const lv::orienttest::MonoPage mono = lv::orienttest::toMono(gray);
    const std::vector<std::uint8_t> bits = dibOf(mono);
    ASSERT_EQ(0, IDRSetLanguage(1042));
    ASSERT_EQ(0, IDRInitJCharRecog(4));

    ASSERT_EQ(0, IDRSetOriginalImage(bits.data(), 300, 300));
    const lv::glyph::Engine& e = lv::glyph::engine();
    ASSERT_NE(nullptr, e.bits);
    EXPECT_EQ(e.bits, lv::glyph::pageForReaders());
    EXPECT_EQ(1, pixGetDepth(e.bits));
    int ink = 0;
    for (int y = 0; y < mono.height; ++y) {
        for (int x = 0; x < mono.width; ++x) {
            const bool set = (mono.bits[static_cast<std::size_t>(y) * mono.bpl +
                                        static_cast<std::size_t>(x / 8)] >>
                              (7 - x % 8)) &
                             1;
            l_uint32 value = 0;
            pixGetPixel(e.bits, x, y, &value);
            ASSERT_EQ(set ? 1u : 0u, value) << x << "," << y;
            ink += set ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 1000);

    ASSERT_EQ(0, IDRSetOriginalImage(bits.data(), 600, 600));  // read halved, in gray
    EXPECT_EQ(nullptr, lv::glyph::engine().bits);
    EXPECT_EQ(lv::glyph::engine().picture, lv::glyph::pageForReaders());

    const std::vector<std::uint8_t> levels = dibOf(gray);
    ASSERT_EQ(0, IDRSetOriginalImage(levels.data(), 300, 300));
    EXPECT_EQ(nullptr, lv::glyph::engine().bits);
    EXPECT_EQ(lv::glyph::engine().picture, lv::glyph::pageForReaders());

    EXPECT_EQ(0, IDRSetOriginalImage(nullptr, 0, 0));
    EXPECT_EQ(nullptr, lv::glyph::engine().bits);
    EXPECT_EQ(0, IDRTerminateJCharRecog());
}

}  // namespace
