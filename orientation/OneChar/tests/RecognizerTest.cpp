// The recognizer end to end: the generated dictionary against glyphs rendered from the fonts
// it was made from, at sizes it was not made from; rejects; the kind filter and the user
// dictionary; and dictionaries too small or too lopsided for fixed-size lists.
#include "GlyphRenderer.h"
#include "OneCharTestSupport.h"
#include "Stages.h"

#include "lvonechar/OneChar.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using lv::onechar::glyphs::GlyphImage;
using lv::onechar::glyphs::GlyphRenderer;
using lv::onechar::glyphs::RenderOptions;

// Renders glyphs to bitmaps, passes them to the recognizer and checks the codes, status and
// distance that come back. render draws a code in one of four fonts. Table owns the work block,
// starts it on a dictionary and ends it in its destructor; its read calls hand a bitmap to
// rec_pro_onechar and return a Reading, which expectWellFormed then tests. The usual order is
// start, then the line, then its characters. The later tests write small or altered dictionaries
// and start tables from those.
const std::string kSans = LV_FONT_SANS;
const std::string kSerif = LV_FONT_SERIF;
const std::string kGothic = LV_FONT_GOTHIC;
const std::string kMincho = LV_FONT_MINCHO;

/// The glyph of a code as the given font draws it (full-width Latin as plain Latin).
GlyphImage render(const std::string& font, std::uint16_t code, int size, bool turned = false)
{
    auto r = GlyphRenderer::open(font);
    EXPECT_TRUE(r);
    char32_t c = lv::onechar::glyphs::unicodeOfSjis(code);
    if (font == kSans || font == kSerif) {
        // Full-width forms begin at U+FF01 in the order of ASCII from 0x21, so Ｋ, U+FF2B, becomes
        // 0x4B, K. With the Sans and Serif fonts the code must therefore be a full-width Latin
        // letter, digit or sign; kana or kanji would be shifted to an unrelated character.
        c = c - 0xFF01 + 0x21;
    }
    RenderOptions o;
    o.emPixels = size;
    o.turnClockwise = turned;
    o.seed = code;
    GlyphImage img;
    // EXPECT_TRUE does not stop the function, so r is tested again before it is used. If the font
    // did not open, the caller gets an empty image and a recorded failure.
    EXPECT_TRUE(r && r->render(c, o, &img)) << std::hex << code;
    return img;
}

struct Reading
{
    std::vector<std::uint16_t> codes;
    std::int32_t status = -1;
    std::int32_t distance = -1;
};

/// A started work table in a 12288-byte block, as the page engine provides it.
class Table
{
public:
    // The block is zeroed so that the destructor can call rec_pro_end even when start was not
    // called or failed.
    Table() : m_block(std::calloc(1, kRecWorkTableBytes)) {}
    ~Table()
    {
        // Each table is ended exactly once, before its block is freed, and a table that never
        // started has to report 0 here as well.
        EXPECT_EQ(0, rec_pro_end(1, nullptr, get()));
        std::free(m_block);
    }
    // A copy would end and free the same block a second time.
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    REC_WORKTABLE* get() { return static_cast<REC_WORKTABLE*>(m_block); }
    std::int32_t start(const std::string& main, const char* user = nullptr)
    {
        return rec_pro_start(main.c_str(), 0, user, get());
    }

    // Sets the line from the image and then reads the whole image as one character. A vertical
    // line takes the full image as its box, while a horizontal one takes the rows from lineTop to
    // lineBottom, so a small glyph keeps its height relative to the line.
    Reading read(const GlyphImage& img, bool vertical = false, std::int32_t mask = kRecKindAll,
                 std::int32_t user = 0)
    {
        if (vertical) {
            EXPECT_EQ(0, rec_strinf_set(0, 0, img.width - 1, img.height - 1, 1, get()));
        } else {
            EXPECT_EQ(0, rec_strinf_set(0, img.lineTop, img.width - 1, img.lineBottom, 0, get()));
        }
        return read(img.bits.data(), img.bytesPerRow, {0, 0, img.width - 1, img.height - 1}, mask,
                    user);
    }

    // Leaves the line as it is, so a caller that depends on the line geometry calls rec_strinf_set
    // first.
    Reading read(const std::uint8_t* pixels, int bytesPerRow, lv::onechar::Box box,
                 std::int32_t mask = kRecKindAll, std::int32_t user = 0)
    {
        std::uint16_t codes[10];
        std::int32_t count = -1;
        Reading r;
        EXPECT_EQ(0, rec_pro_onechar(pixels, bytesPerRow, box.x1, box.y1, box.x2, box.y2, codes,
                                     &count, &r.status, &r.distance, mask, user, get()));
        EXPECT_GE(count, 0);
        EXPECT_LE(count, 10);
        // The two checks above only record a failure. The clamp keeps the copy inside the ten
        // slots when count is wrong, for example -1 because it was never written.
        r.codes.assign(codes, codes + std::clamp(count, 0, 10));
        return r;
    }

private:
    void* m_block;
};

// What every reading must satisfy.
void expectWellFormed(const Reading& r)
{
    // A set drops repeats, so equal sizes mean distinct codes.
    const std::set<std::uint16_t> distinct(r.codes.begin(), r.codes.end());
    EXPECT_EQ(distinct.size(), r.codes.size()) << "a code appears twice";
    EXPECT_EQ(0u, distinct.count(0));
    EXPECT_GE(r.distance, 0);
    EXPECT_LE(r.distance, 32000);
    // A reject has one fixed form: no codes, status 1 and distance 0. Status 1 also occurs with
    // codes, so only the empty list tells a reject apart.
    if (r.codes.empty()) {
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(0, r.distance);
    } else {
        EXPECT_GE(r.status, 1);
        EXPECT_LE(r.status, 4);
    }
}

class Recognizer : public ::testing::Test
{
protected:
    // A fatal failure in SetUp skips the test body, so the tests of this fixture run only on a
    // started table. Each test gets its own fixture object and with it a fresh table.
    void SetUp() override { ASSERT_EQ(0, m_table.start(LV_ONECHAR_DIC)); }
    Table m_table;
};

TEST_F(Recognizer, ReadsGlyphsOfTheDictionaryFontsAtSizesItWasNotMadeFrom)
{
    struct Case
    {
        const char* font;
        std::uint16_t code;
    };
    const Case cases[] = {
        {LV_FONT_SANS, 0x826A},    // Ｋ
        {LV_FONT_SERIF, 0x8271},   // Ｒ
        {LV_FONT_SANS, 0x8256},    // ７
        {LV_FONT_SERIF, 0x8253},   // ４
        {LV_FONT_SANS, 0x8288},    // ｈ
        {LV_FONT_GOTHIC, 0x82B3},  // さ
        {LV_FONT_MINCHO, 0x82CB},  // ね
        {LV_FONT_GOTHIC, 0x837A},  // ホ
        {LV_FONT_MINCHO, 0x8380},  // ム
        {LV_FONT_GOTHIC, 0x8CEA},  // 語
        {LV_FONT_MINCHO, 0x8B40},  // 機
        {LV_FONT_GOTHIC, 0x8F91},  // 書
        {LV_FONT_MINCHO, 0x9353},  // 鉄
    };
    for (const Case& c : cases) {
        for (const int size : {26, 44, 64}) {
            SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.code) + " at " +
                         std::to_string(size));
            const Reading r = m_table.read(render(c.font, c.code, size));
            expectWellFormed(r);
            ASSERT_FALSE(r.codes.empty());
            EXPECT_EQ(c.code, r.codes[0]);
        }
    }
}

TEST_F(Recognizer, ReadsMostOfABroadSampleAndEveryReadingIsWellFormed)
{
    std::vector<std::pair<const char*, std::uint16_t>> sample;
    for (std::uint16_t code = 0x824F; code <= 0x829A; ++code) {
        if (lv::onechar::glyphs::unicodeOfSjis(code) != 0) {
            // An even code is drawn in one font and an odd code in the other, which spreads the
            // sample over both without drawing everything twice.
            sample.emplace_back(code % 2 == 0 ? LV_FONT_SANS : LV_FONT_SERIF, code);
        }
    }
    for (std::uint16_t code = 0x829F; code <= 0x8396; code += 3) {
        // Leaves out 0x82F2 to 0x833F, the gap between the hiragana and the katakana. The odd step
        // of 3 flips the parity each time, so the two fonts still alternate.
        if (code <= 0x82F1 || code >= 0x8340) {
            sample.emplace_back(code % 2 == 0 ? LV_FONT_GOTHIC : LV_FONT_MINCHO, code);
        }
    }
    for (std::uint16_t code = 0x889F; code <= 0x9872; code += 37) {
        // Stepping by 37 runs through numbers that are not Shift-JIS codes; a second byte lies in
        // 0x40 to 0xFC and is not 0x7F.
        if ((code & 0xFF) >= 0x40 && (code & 0xFF) <= 0xFC && (code & 0xFF) != 0x7F) {
            sample.emplace_back(code % 2 == 0 ? LV_FONT_GOTHIC : LV_FONT_MINCHO, code);
        }
    }
    int read = 0;
    int right = 0;
    for (const auto& [font, code] : sample) {
        // The first loop has already dropped codes without a Unicode value. This does the same for
        // the kana and kanji, which could not be rendered.
        if (lv::onechar::glyphs::unicodeOfSjis(code) == 0) {
            continue;
        }
        for (const int size : {30, 50}) {
            SCOPED_TRACE(std::to_string(code));
            const Reading r = m_table.read(render(font, code, size));
            expectWellFormed(r);
            for (const std::uint16_t got : r.codes) {
                // Forms for vertical lines have 0x2E as their high byte, such as the 0x2E35 that
                // the turned bracket yields below.
                EXPECT_NE(0x2E, got >> 8) << "a vertical-line form on a horizontal line";
            }
            ++read;
            right += !r.codes.empty() && r.codes[0] == code ? 1 : 0;
        }
    }
    // The ratio check alone would pass on an empty sample, since 0 >= 0. Cross-multiplying keeps
    // it in whole numbers: 400 readings need 360 right, as 360 x 100 = 400 x 90.
    EXPECT_GT(read, 300);
    EXPECT_GE(right * 100, read * 90) << right << " of " << read;
}

TEST_F(Recognizer, VerticalLinesReadTheTurnedBracket)
{
    // The first true turns the glyph clockwise and the second marks the line as vertical. The
    // upright code 0x8169 goes in, and the code of the vertical form is expected back.
    const Reading r = m_table.read(render(kGothic, 0x8169, 48, true), true);  // （ on its side
    expectWellFormed(r);
    ASSERT_FALSE(r.codes.empty());
    EXPECT_EQ(0x2E35, r.codes[0]);
}

TEST_F(Recognizer, RejectsSpecksAndInkOf400Pixels)
{
    struct Case
    {
        const char* name;
        int width;  // of a solid bar 60 pixels high; 0: a few isolated dots
        bool read;
    };
    const Case cases[] = {
        {"isolated_dots", 0, false},
        {"bar_399_wide", 399, true},
        {"bar_400_wide", 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphImage img;
        img.reset(420, 80);
        if (c.width == 0) {
            for (int i = 0; i < 10; ++i) {
                // Each dot lies 7 columns and 5 rows from the one before, so no two of them touch.
                img.set(10 + 7 * i, 10 + 5 * i, true);
            }
        } else {
            for (int y = 10; y < 70; ++y) {
                for (int x = 5; x < 5 + c.width; ++x) {
                    img.set(x, y, true);
                }
            }
        }
        ASSERT_EQ(0, rec_strinf_set(0, 0, 419, 79, 0, m_table.get()));
        // The box is 420 wide in every case, so the limit has to come from the ink: a bar over
        // columns 5 to 403 is read, and one reaching column 404 is not.
        const Reading r = m_table.read(img.bits.data(), img.bytesPerRow, {0, 0, 419, 79});
        expectWellFormed(r);
        EXPECT_EQ(c.read, !r.codes.empty());
    }
}

TEST_F(Recognizer, RefusesBadArgumentsWithARejectInTheOutputs)
{
    const GlyphImage img = render(kGothic, 0x8F91, 40);
    // The outputs start with values that a reject does not have, so the checks below show that the
    // failing call wrote them.
    std::uint16_t codes[10] = {7, 7, 7};
    std::int32_t count = 9;
    std::int32_t status = 9;
    std::int32_t distance = 9;
    // Columns run from 0 to bytesPerRow * 8 - 1, so this is the first one beyond the row.
    const int lastColumn = img.bytesPerRow * 8;
    EXPECT_EQ(-1, rec_pro_onechar(img.bits.data(), img.bytesPerRow, 0, 0, lastColumn, 10, codes,
                                  &count, &status, &distance, kRecKindAll, 0, m_table.get()));
    EXPECT_EQ(0, codes[0]);
    EXPECT_EQ(0, count);
    EXPECT_EQ(1, status);
    EXPECT_EQ(0, distance);
    EXPECT_EQ(-1, rec_pro_onechar(nullptr, img.bytesPerRow, 0, 0, 10, 10, codes, &count, &status,
                                  &distance, kRecKindAll, 0, m_table.get()));
    // x1 = 5 with x2 = 4 is a box turned inside out. Equal corners would still be one pixel wide,
    // because the corners are inclusive.
    EXPECT_EQ(-1, rec_pro_onechar(img.bits.data(), img.bytesPerRow, 5, 0, 4, 10, codes, &count,
                                  &status, &distance, kRecKindAll, 0, m_table.get()));
}

TEST(RecognizerKinds, KindMaskAndUserDictionaryDecideWhoCompetes)
{
    lv::test::TempHome home;
    // The user dictionary: the main dictionary's entries of ７ under a code of the user area.
    constexpr std::uint16_t kUserCode = 0xF040;
    std::vector<lv::onechar::MOJI_PATTERN> user;
    {
        std::ifstream f(LV_ONECHAR_DIC, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(lv::onechar::kFileHeaderBytes));
        lv::onechar::MOJI_PATTERN e{};
        // Reads only the stored part of a record; the rest of e keeps the zeros it was created
        // with. The loop ends at the first record that cannot be read in full.
        while (f.read(reinterpret_cast<char*>(&e), lv::onechar::kFileRecordBytes)) {
            if (lv::onechar::codeOf(e) == 0x8256) {
                // The features stay those of ７, so when a ７ is read the user entries match it as
                // well as the main ones do.
                lv::onechar::setCode(e, kUserCode);
                user.push_back(e);
            }
        }
    }
    // With no ７ in the main dictionary the user file would be empty, and the cases below would
    // test nothing.
    ASSERT_FALSE(user.empty());
    const auto userPath = home.root() / "user.dic";
    lv::onechar::test::writeDictionary(userPath, user);

    Table table;
    ASSERT_EQ(0, table.start(LV_ONECHAR_DIC, userPath.c_str()));
    struct Case
    {
        const char* name;
        std::int32_t mask;
        std::int32_t userFlag;
        bool userCodeSeen;
    };
    const Case cases[] = {
        {"all_kinds_with_user", kRecKindAll, 1, true},
        {"all_kinds_main_only", kRecKindAll, 0, false},
        {"digits_with_user", kRecKindDigit, 1, true},
        {"digits_main_only", kRecKindDigit, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::uint16_t code : {0x8256, 0x8261}) {  // ７, and Ｂ which is no digit
            const Reading r = table.read(render(kSans, code, 40), false, c.mask, c.userFlag);
            expectWellFormed(r);
            const bool seen = std::count(r.codes.begin(), r.codes.end(), kUserCode) > 0;
            // For ７ the user code must appear exactly when the case says so. For Ｂ it may or may
            // not turn up while the user dictionary is on, so only its absence is checked, and
            // only with the dictionary off.
            if (code == 0x8256) {
                EXPECT_EQ(c.userCodeSeen, seen);
            } else if (!c.userCodeSeen) {
                EXPECT_FALSE(seen);
            }
            if (c.mask == kRecKindDigit) {
                for (const std::uint16_t got : r.codes) {
                    // The digit mask leaves ０ to ９, 0x824F to 0x8258, and the user code made from
                    // ７; this must hold even when the glyph is Ｂ.
                    EXPECT_TRUE((got >= 0x824F && got <= 0x8258) || got == kUserCode) << got;
                }
            }
        }
    }
}

TEST(RecognizerStart, ReturnsTheDocumentedCodesAndLeavesNothingBehind)
{
    lv::test::TempHome home;
    const auto good = home.root() / "good.dic";
    const auto invalid = home.root() / "invalid.dic";
    const auto shortHeader = home.root() / "short.dic";
    lv::onechar::MOJI_PATTERN e = lv::onechar::test::entry(0x8F91);
    lv::onechar::test::writeDictionary(good, {e});
    lv::onechar::test::writeDictionary(invalid, {e}, 0);
    // The stream is a temporary, so the file is closed at the end of this statement, before a
    // table tries to open it. Two bytes are too few for the header.
    std::ofstream(shortHeader, std::ios::binary) << "ab";

    struct Case
    {
        const char* name;
        std::string main;
        std::string user;  // "" none
        std::int32_t expected;
    };
    const Case cases[] = {
        {"good", good, "", 0},
        {"missing_user_file_is_fine", good, (home.root() / "none.dic").string(), 0},
        {"missing_main_file", (home.root() / "none.dic").string(), "", -12},
        {"main_validity_word_zero", invalid, "", -32},
        {"main_header_cut_short", shortHeader, "", -32},
        {"user_validity_word_zero", good, invalid, -32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table;
        // A missing main file gives -12 and a header that is unusable gives -32. The user file is
        // optional: its absence still gives 0, but one that exists with a zero validity word fails
        // the whole start.
        EXPECT_EQ(c.expected, table.start(c.main, c.user.empty() ? nullptr : c.user.c_str()));
        // a table that did not start refuses work and releases nothing twice
        const std::uint8_t pixels[2] = {0xC0, 0xC0};
        std::uint16_t codes[10];
        std::int32_t n = 0;
        std::int32_t status = 0;
        std::int32_t distance = 0;
        // No line has been set at this point, and a started table must accept the call all the
        // same. After a failed start the same call has to return -1.
        EXPECT_EQ(c.expected == 0 ? 0 : -1,
                  rec_pro_onechar(pixels, 1, 0, 0, 1, 1, codes, &n, &status, &distance, kRecKindAll,
                                  0, table.get()));
    }
    // The temporary Table lives until the end of this statement, so the pointer is valid
    // throughout the call.
    EXPECT_EQ(-1, rec_pro_start(nullptr, 0, nullptr, Table().get()));

    // a block that never held a table, even one full of stale bytes, is left alone
    std::vector<std::uint8_t> stale(kRecWorkTableBytes, 0xAB);
    // Pointers read out of this block would be garbage, so rec_pro_end has to recognise from the
    // contents that there is nothing to release.
    EXPECT_EQ(0, rec_pro_end(1, nullptr, reinterpret_cast<REC_WORKTABLE*>(stale.data())));
}

TEST(RecognizerStart, TinyAndLopsidedDictionariesStayWithinTheirLists)
{
    lv::test::TempHome home;
    std::vector<lv::onechar::MOJI_PATTERN> entries;
    // three ordinary entries whose ranges reach every coarse class
    for (std::uint16_t code : {0x8F91, 0x8CEA, 0x8B40}) {
        lv::onechar::MOJI_PATTERN e = lv::onechar::test::entry(code);
        e.colPeakLo = e.rowPeakLo = 0;
        e.colPeakHi = e.rowPeakHi = 21;
        e.tywaLo = 0;
        e.tywaHi = 300;
        e.tysaLo = -100;
        e.tysaHi = 100;
        e.colGap = e.rowGap = 2;
        std::fill(std::begin(e.sdf), std::end(e.sdf), 3);
        std::fill(std::begin(e.peri), std::end(e.peri), 5);
        std::fill(std::begin(e.mesh), std::end(e.mesh), 8);
        e.fileBun1Key = 18;
        entries.push_back(e);
    }
    // and twenty small marks
    for (int i = 0; i < 20; ++i) {
        lv::onechar::MOJI_PATTERN e = lv::onechar::test::entry(0x8141, lv::onechar::kClassSymbol);
        e.flag = lv::onechar::kSpecialSmall;
        std::fill(std::begin(e.mesh), std::end(e.mesh), 21);
        entries.push_back(e);
    }
    // records past the count the header announces are not read
    for (std::uint16_t code : {0x8AE5, 0x8C8E}) {
        // These are copies of the first entry under new codes. They match as well as it does, so
        // if they were loaded their codes could show up in a reading.
        lv::onechar::MOJI_PATTERN e = entries[0];
        lv::onechar::setCode(e, code);
        entries.push_back(e);
    }
    const auto path = home.root() / "tiny.dic";
    lv::onechar::test::writeDictionary(path, entries);
    {
        // Opening with in and out keeps the existing contents; out alone would empty the file.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(lv::onechar::kHeaderCountOffset));
        // 25 entries are written and 23 announced. Only the low byte is filled, so the announced
        // count must stay below 256.
        const char announced[4] = {static_cast<char>(entries.size() - 2), 0, 0, 0};
        f.write(announced, 4);
    }

    Table table;
    ASSERT_EQ(0, table.start(path.string()));
    for (const std::uint16_t code : {0x8F91, 0x82A0, 0x8142}) {  // 書, あ, 。
        // No user dictionary was loaded, so the value 1 also checks that asking for a missing one
        // does no harm.
        for (const std::int32_t user : {0, 1}) {
            GlyphImage img = render(kGothic, code, 40);
            // a short line makes 。 a small mark
            ASSERT_EQ(0, rec_strinf_set(0, 0, img.width - 1, code == 0x8142 ? 200 : img.height - 1,
                                        0, table.get()));
            const Reading r = table.read(img.bits.data(), img.bytesPerRow,
                                         {0, 0, img.width - 1, img.height - 1}, kRecKindAll, user);
            expectWellFormed(r);
            for (const std::uint16_t got : r.codes) {
                // あ and 。 are not in this dictionary, so a wrong code or none is acceptable for
                // them. What must not appear is one of the two unannounced codes.
                EXPECT_TRUE(got == 0x8F91 || got == 0x8CEA || got == 0x8B40 || got == 0x8141);
            }
        }
    }
}

TEST(RecognizerStart, EmptyCoarseClassEndsTheCharacterEvenWithoutKindFilter)
{
    lv::test::TempHome home;
    // One entry, filed in coarse class 0 only.
    lv::onechar::MOJI_PATTERN e = lv::onechar::test::entry(0x82B3, lv::onechar::kClassHiragana);
    // Equal low and high values shrink each range to a single point, which keeps the entry out of
    // the other coarse classes.
    e.tywaLo = e.tywaHi = 40;
    e.tysaLo = e.tysaHi = 10;
    e.fileBun1Key = 20;
    const auto path = home.root() / "one.dic";
    lv::onechar::test::writeDictionary(path, {e});
    Table table;
    ASSERT_EQ(0, table.start(path.string()));
    for (const std::uint16_t code : {0x8F91, 0x9353}) {  // 書 and 鉄 fall in other classes
        const GlyphImage img = render(kGothic, code, 40);
        const Reading r = table.read(img, false, kRecKindAll, 1);
        expectWellFormed(r);
        // read has already checked that the call returned 0, so an empty class counts as an
        // ordinary reject and not as an error.
        EXPECT_TRUE(r.codes.empty());
    }
}

TEST(RecognizerStart, UnsortedDictionaryReadsTheSameFirstCodes)
{
    lv::test::TempHome home;
    std::vector<lv::onechar::MOJI_PATTERN> entries;
    {
        std::ifstream f(LV_ONECHAR_DIC, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(lv::onechar::kFileHeaderBytes));
        lv::onechar::MOJI_PATTERN e{};
        while (f.read(reinterpret_cast<char*>(&e), lv::onechar::kFileRecordBytes)) {
            entries.push_back(e);
        }
    }
    // The same records are loaded in the opposite order, under a header with validity 1 and option
    // 0. The result must not depend on how the file is sorted.
    std::reverse(entries.begin(), entries.end());
    const auto path = home.root() / "reversed.dic";
    lv::onechar::test::writeDictionary(path, entries);
    Table sorted;
    Table reversed;
    ASSERT_EQ(0, sorted.start(LV_ONECHAR_DIC));
    ASSERT_EQ(0, reversed.start(path.string()));
    for (const std::uint16_t code : {0x8CEA, 0x8B40, 0x8F91, 0x9353, 0x82B3, 0x837A}) {
        SCOPED_TRACE(code);
        const GlyphImage img = render(kGothic, code, 36);
        const Reading a = sorted.read(img);
        const Reading b = reversed.read(img);
        ASSERT_FALSE(a.codes.empty());
        ASSERT_FALSE(b.codes.empty());
        // Only the first place is compared; the order of the lower candidates is left open.
        EXPECT_EQ(a.codes[0], b.codes[0]);
        EXPECT_EQ(code, b.codes[0]);
    }
}

TEST(RecognizerLine, CoarseWindowFollowsHowOftenTheStagesAgreed)
{
    lv::test::TempHome home;
    const auto path = home.root() / "one.dic";
    lv::onechar::test::writeDictionary(path, {lv::onechar::test::entry(0x8F91)});
    struct Case
    {
        int counted;
        int unanimous;
        int window;
    };
    // At 30 counted characters the share of agreement picks the window: 20 of 30 gives 19, 15
    // gives 26 and 10 gives 34. With 29 counted it is too early to judge, so even full agreement
    // does not narrow the window to 19.
    const Case cases[] = {{30, 20, 19}, {30, 15, 26}, {30, 10, 34}, {29, 29, 27}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unanimous) + " of " + std::to_string(c.counted));
        Table table;
        ASSERT_EQ(0, table.start(path.string()));
        // The counters are written directly, which stands in for reading that many characters.
        // They must be set before rec_strinf_set, which evaluates them when the new line begins.
        table.get()->counted = c.counted;
        table.get()->countedStatus1 = c.unanimous;
        EXPECT_EQ(0, rec_strinf_set(0, 0, 99, 29, 0, table.get()));
        EXPECT_EQ(c.window, table.get()->bun1Window);
        // Once used, the count goes back to 0 for the next round; below 30 it is kept and goes on
        // growing across lines.
        EXPECT_EQ(c.counted >= 30 ? 0 : c.counted, table.get()->counted);
        // The line covers rows 0 to 29 inclusive, so its size is 30, the height and not the width
        // of 100.
        EXPECT_EQ(30, table.get()->lineSize);
    }
}

}  // namespace
