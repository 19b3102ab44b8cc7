// The Japanese engine wrapper over the Tesseract-backed library: rendered Japanese, vertical
// Japanese, Korean and Latin pages, one rendered kanji, one area, and the start and size
// rules.
#include "KanjiShim.h"

#include "lvorienttest/EditDistance.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/Jpeg.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::orienttest::editDistance;
using lv::orienttest::GrayPage;

// A bottom-up 8-bit DIB of the page with a gray palette.
std::vector<std::uint8_t> dibOf(const GrayPage& page)
{
    // Rows of a device-independent bitmap start on four-byte boundaries, so the width is rounded
    // up to a multiple of four: 1653 pixels give a stride of 1656.
    const int stride = (page.width + 3) / 4 * 4;
    // The block holds the 40-byte header, 256 palette entries of four bytes (1024) and the rows.
    // The vector starts zeroed, which settles the padding at the row ends and the fourth byte of
    // each palette entry.
    std::vector<std::uint8_t> block(40 + 1024 + static_cast<std::size_t>(stride) * page.height);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = page.width;
    h.biHeight = page.height;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biSizeImage = static_cast<std::uint32_t>(stride * page.height);
    // This is the inverse of resolutionOf and must survive its rounding: 300 dpi becomes 3000127 /
    // 254 = 11811 pixels per metre, and (11811 x 254 + 5000) / 10000 gives 300 again.
    h.biXPelsPerMeter = h.biYPelsPerMeter = (page.dpi * 10000 + 127) / 254;
    h.biClrUsed = 256;
    std::memcpy(block.data(), &h, sizeof h);
    for (int i = 0; i < 256; ++i) {
        // Blue, green and red all get the index itself, so a pixel's value is its gray level.
        std::fill_n(&block[40 + 4 * static_cast<std::size_t>(i)], 3, static_cast<std::uint8_t>(i));
    }
    for (int y = 0; y < page.height; ++y) {
        // A positive biHeight means the bottom row comes first, so page row 0 goes to the last row
        // of the block. Source and target rows differ in length (bpl against stride), hence the
        // copy row by row and of the width alone.
        std::memcpy(&block[40 + 1024 + static_cast<std::size_t>(page.height - 1 - y) * stride],
                    &page.pixels[static_cast<std::size_t>(y) * page.bpl],
                    static_cast<std::size_t>(page.width));
    }
    return block;
}

// Turns one result code into text through code page 932. A two-byte code carries its lead byte in
// the high half: 0x93FA becomes the bytes 93 FA, which is 日. The decoder's status is dropped, so
// callers judge by the text they get.
std::u16string decode(std::uint16_t code)
{
    std::string bytes;
    // A one-byte code such as 0x41 must not be given a zero lead byte, which would decode as a
    // character of its own.
    if (code > 0xFF) {
        bytes += static_cast<char>(code >> 8);
    }
    bytes += static_cast<char>(code & 0xFF);
    std::u16string out;
    (void)lv::plat::decodeCp932(bytes, &out);
    return out;
}

// UTF-8 of a text of the basic plane, for messages.
std::string utf8Of(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits: 서, U+C11C, becomes EC 84 9C.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The text with every run of spaces and line ends made one space.
std::u16string oneSpace(const std::u16string& text)
{
    std::u16string out;
    for (const char16_t c : text) {
        // White here means the ASCII space and the line feed; an ideographic space stays as a
        // character and counts in the comparison.
        const bool white = c == u' ' || c == u'\n';
        // A white character is kept only after a non-space, so leading white vanishes and a run
        // shrinks to its first place: " a \n b" becomes "a b".
        if (!white || (!out.empty() && out.back() != u' ')) {
            out += white ? u' ' : c;
        }
    }
    // A line end closing the text has become a space by now; it goes too, so a missing final line
    // end costs no edit.
    while (!out.empty() && out.back() == u' ') {
        out.pop_back();
    }
    return out;
}

// The page as the scan job stores a gray page: JPEG data, decoded again for recognition.
GrayPage throughJpeg(const GrayPage& page)
{
    std::vector<std::uint8_t> jpeg;
    lv::plat::JpegEncodeOptions options;
    options.quality = 85;
    // These checks are EXPECT because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns a page.
    EXPECT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegCompress(page.pixels.data(), lv::plat::JpegPixels::Gray8,
                                     static_cast<std::uint32_t>(page.width),
                                     static_cast<std::uint32_t>(page.height),
                                     static_cast<std::size_t>(page.bpl), options, jpeg));
    // The copy takes over the size, row length and resolution, which the decoder does not set
    // here; its pixels are then overwritten.
    GrayPage out = page;
    EXPECT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegDecompress(jpeg, lv::plat::JpegPixels::Gray8, 1u << 30,
                                       [&](const lv::plat::JpegInfo&, std::size_t& rowBytes) {
                                           // The decoder is told the page's own row length and
                                           // writes straight into its buffer, so rows keep their
                                           // places even where bpl exceeds the width.
                                           rowBytes = static_cast<std::size_t>(out.bpl);
                                           return out.pixels.data();
                                       }));
    return out;
}

// Gives each test a started Japanese recognizer from a private Lib folder. The order matters:
// folder and link first, then the library, then the instance; TearDown goes back the other way.
// The temporary home is a member, so it still exists while TearDown unloads the library.
class KanjiShim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(home.root() / "Lib");
        // The link puts the built module under the name the wrapper looks for, without copying it.
        fs::create_symlink(LV_GLYPHMGR_MODULE, home.root() / "Lib/libglyphmgr.so");
        lv::paths::setLibDirForTesting(home.root() / "Lib");
        ASSERT_EQ(0, lv::kanji::orvLoadLibrary());
        ASSERT_EQ(0, lv::kanji::orvInitInstance(1041));
    }
    void TearDown() override
    {
        EXPECT_EQ(0, lv::kanji::orvExitInstance());
        EXPECT_EQ(0, lv::kanji::orvUnLoadLibrary());
        // The override is taken back because its folder disappears with the fixture.
        lv::paths::setLibDirForTesting({});
    }
    lv::test::TempHome home;
};

TEST_F(KanjiShim, JapanesePageGivesItsTextInRegionOrder)
{
    // Starting the engine must have left its dictionary folder in the environment, with the
    // closing slash.
    EXPECT_STREQ((home.root() / "Lib/").c_str(), std::getenv("IDR_DICT_DIR"));
    // A repeated start succeeds and needs no second exit: TearDown calls orvExitInstance once.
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
    // The page record's right edge is expected to be the width itself, not the last column.
    EXPECT_EQ(page.width, layout->page->right);
    std::u16string text;
    for (int i = 0; i < layout->charCount; ++i) {
        const std::uint16_t code = layout->chars[i]->candidates[0].code;
        // Line ends, region ends of code 12 and the closing 0xFFFE carry no text; left in, they
        // would count as edits.
        if (code != 10 && code != 12 && code != 0xFFFE) {
            text += decode(code);
        }
    }
    EXPECT_EQ(0xFFFE, layout->chars[layout->charCount - 1]->candidates[0].code);
    // nearly every character of the two lines, in order
    const std::u16string expected =
        u"日本語の文書を読み取ります。東京都千代田区の会議室で話し合いました。";
    // The expected text has 34 characters, so the integer division allows 3 edits.
    const std::size_t edits = editDistance(expected, text);
    EXPECT_LE(edits, expected.size() / 10) << "edits: " << edits;
    // The edit bound alone would let the errors fall anywhere; this word has to come back whole.
    EXPECT_NE(std::u16string::npos, text.find(u"千代田区"));
    EXPECT_EQ(0, lv::kanji::orvFreeRecogResult(layout));
}

// Pages of each language the wrapper reads, as the scan job stores them: the text comes back
// whole (no page left empty), words of spaced writing apart, vertical Japanese with boxes on
// the page.
TEST_F(KanjiShim, EachLanguagesPagesComeBackWithTheirWordsAndSpaces)
{
    // One page to print and read back: the lines are repeated in turn until lineCount is reached,
    // and codePage is the one in which the wrapper's codes for that language are decoded.
    struct Case
    {
        const char* name;
        int language;
        const char* codePage;
        std::string (*font)();
        std::vector<const char*> lines;
        int lineCount;
        int dpi;
        bool vertical;
        double tilt = 0;       // degrees, left askew
        bool grainy = false;   // on gray paper with a grain
        double within = 0.05;  // of the characters read wrong at most
    };
    // Four lines, so a page of six prints all of them and then the first two again, and a page of
    // 24 prints the set six times.
    const std::vector<const char*> korean = {
        "서울의 회의실에서 이 문서를 논의했습니다.", "서명한 계약서를 월말까지 보내 주십시오.",
        "오래된 등대지기는 매일 아침 나선형 계단을 올라 큰 등불을 닦습니다.",
        "영수증과 편지는 이름이 붙은 검색 가능한 파일이 됩니다."};
    const Case cases[] = {
        // a page whose layout analysis finds no text at all
        {"Korean, six lines", 1042, "CP949", lv::orienttest::cjkFont, korean, 6, 300, false},
        // one that takes the line starts for a column of vertical text
        {"Korean at 200 dpi", 1042, "CP949", lv::orienttest::cjkFont, korean, 6, 200, false},
        // one that passes over the first lines
        {"Korean, full page", 1042, "CP949", lv::orienttest::cjkFont, korean, 24, 300, false},
        // in a thin face on gray, grainy paper, a little askew: the reader takes the grain for
        // strokes and reads a line's characters wrong, sure of them
        {"Korean, three lines in a thin face on grainy paper",
         1042,
         "CP949",
         [] { return std::string("/usr/share/fonts/truetype/baekmuk/gulim.ttf"); },
         {"작은 서점 주인은 손님마다 읽을 만한 책을 한 권씩 추천해 줍니다.",
          "우리 팀은 지난 분기에 목표보다 높은 매출을 기록했습니다.",
          "도서관 이용 시간은 평일 오전 아홉 시부터 오후 여섯 시까지입니다."},
         3,
         300,
         false,
         -0.5,
         true,
         0.02},
        // the destinations read with the Japanese engine unless told otherwise
        {"Latin read as Japanese",
         1041,
         "CP932",
         lv::orienttest::serifFont,
         {"Invoice number 4711 page 1", "Please return the signed copy before May."},
         4,
         300,
         false},
        {"vertical Japanese",
         1041,
         "CP932",
         lv::orienttest::japaneseFont,
         {"古い灯台の守り人は毎朝らせん階段を上り", "真ちゅうの金具と厚いガラスを確かめる"},
         6,
         300,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The language changes on the running instance; no new start or reload is needed between
        // cases.
        ASSERT_EQ(0, lv::kanji::orvSetLanguage(c.language));
        lv::orienttest::TextPageSpec spec;
        spec.font = c.font();
        spec.points = 12;
        spec.dpi = c.dpi;
        // 2480 by 3508 pixels is A4 at 300 dpi; scaled to 200 dpi it becomes 1653 by 2338.
        spec.width = 2480 * c.dpi / 300;
        spec.height = 3508 * c.dpi / 300;
        spec.vertical = c.vertical;
        std::u16string expected;
        for (int i = 0; i < c.lineCount; ++i) {
            const std::u32string line =
                lv::orienttest::utf32(c.lines[static_cast<std::size_t>(i) % c.lines.size()]);
            spec.lines.push_back(line);
            for (const char32_t ch : line) {
                // One UTF-16 unit per character is enough because the texts above stay in the
                // basic plane.
                expected += static_cast<char16_t>(ch);
            }
            expected += u'\n';
        }
        GrayPage printed = lv::orienttest::renderTextPage(spec);
        // The print is tilted before the grain is laid on, so the grain is not turned with it, and
        // JPEG coding comes last, as on a scanned page.
        if (c.tilt != 0) {
            printed = lv::orienttest::askew(printed, c.tilt);
        }
        if (c.grainy) {
            printed = lv::orienttest::onGrainyPaper(printed);
        }
        const GrayPage page = throughJpeg(printed);
        std::vector<std::uint8_t> dib = dibOf(page);
        XITLOCR_LAYOUT_STRUCTURE* layout = nullptr;
        ASSERT_EQ(0, lv::kanji::orvExecRecognition(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()),
                                                   &layout));
        std::u16string text;
        // The last record is the 0xFFFE end mark, which is no character and would fail the
        // decoding below. An empty result skips the loop and then fails the edit bound.
        for (int i = 0; i + 1 < layout->charCount; ++i) {
            const tagCharColor& r = *layout->chars[i];
            const std::uint16_t code = r.candidates[0].code;
            // A line end keeps the last word of one line apart from the first of the next;
            // oneSpace later makes it equal to a space.
            if (code == 10 || code == 12) {
                text += u'\n';
                continue;
            }
            // The bytes are split as in decode(), but the code page follows the case: for Korean,
            // 서 arrives as 0xBCAD and decodes through CP949, where CP932 would give something
            // else.
            std::string bytes;
            if (code > 0xFF) {
                bytes += static_cast<char>(code >> 8);
            }
            bytes += static_cast<char>(code & 0xFF);
            std::u16string decoded;
            ASSERT_TRUE(lv::plat::decodeCodePage(c.codePage, bytes, &decoded));
            text += decoded;
            // every character has its own box on the page, across or down as it was set
            EXPECT_EQ(c.vertical ? 1 : 0, r.vertical);
            // Spaces pass through these checks as well, so a space record also needs a box with
            // some width and height.
            EXPECT_LT(r.left, r.right);
            EXPECT_LT(r.top, r.bottom);
            EXPECT_LE(r.right, page.width);
            EXPECT_LE(r.bottom, page.height);
        }
        const std::u16string want = oneSpace(expected);
        const std::u16string got = oneSpace(text);
        // Spaces count like letters, so lost word gaps use up the allowance. The Latin page has
        // 137 characters after oneSpace, and 5% of that allows 6 edits.
        EXPECT_LE(static_cast<double>(editDistance(want, got)),
                  c.within * static_cast<double>(want.size()))
            << "read: " << utf8Of(got);
        EXPECT_EQ(0, lv::kanji::orvFreeRecogResult(layout));
    }
    // The language outlives the unloading in TearDown, so it is put back to Japanese for tests
    // that run later in the same process.
    ASSERT_EQ(0, lv::kanji::orvSetLanguage(1041));
}

// English words on a Japanese page, as a user scans a notice at 200 or 150 dpi in gray: each
// word read comes back in the case it was printed in ("install", never "instalL").
TEST_F(KanjiShim, EnglishWordsOnAJapanesePageKeepTheirCase)
{
    const std::vector<const char*> lines = {
        "新しいdeliveryサービスについてのお知らせです。",
        "詳しくはservice@example.co.jpまでe-mailでお問い合わせください。",
        "Windowsをお使いの方は、最新のupdateをinstallしてください。",
        "very smallな変更ですが、reviewの結果をoverviewにまとめました。",
        "このmoveに伴い、viewの設定がoverwriteされます。",
        "delivery dateはNovember 5です。Thank you very much.",
        "本日のdeliveryは午後三時の予定です。",
        "会議のagendaと資料はsharedフォルダにあります。"};
    // Repeated words stay in the list: "delivery" is there three times, and the list has 24
    // entries.
    std::vector<std::string> words;  // the English words of three letters or more
    for (const char* line : lines) {
        std::string word;
        // The loop also visits the closing zero, so a word that ends its line is still stored.
        for (const char* p = line;; ++p) {
            if (*p != '\0' && std::isalpha(static_cast<unsigned char>(*p)) != 0) {
                word += *p;
                continue;
            }
            if (word.size() >= 3) {
                words.push_back(word);
            }
            word.clear();
            if (*p == '\0') {
                break;
            }
        }
    }
    const auto folded = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    // The smallest print here, 10.5 points at 150 dpi, is about 22 pixels high.
    for (const double points : {10.5, 12.0}) {
        for (const int dpi : {200, 150}) {
            SCOPED_TRACE(std::to_string(points) + " pt at " + std::to_string(dpi) + " dpi");
            lv::orienttest::TextPageSpec spec;
            spec.font = lv::orienttest::japaneseFont();
            spec.points = points;
            spec.dpi = dpi;
            spec.width = 2480 * dpi / 300;
            spec.height = 3508 * dpi / 300;
            for (const char* line : lines) {
                spec.lines.push_back(lv::orienttest::utf32(line));
            }
            const GrayPage page = throughJpeg(lv::orienttest::renderTextPage(spec));
            std::vector<std::uint8_t> dib = dibOf(page);
            XITLOCR_LAYOUT_STRUCTURE* layout = nullptr;
            ASSERT_EQ(0, lv::kanji::orvExecRecognition(
                             reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), &layout));
            std::string latin;  // the reading's one-byte characters, each line's own
            for (int i = 0; i < layout->charCount; ++i) {
                const std::uint16_t code = layout->chars[i]->candidates[0].code;
                // Codes outside 0x21 to 0x7E, such as kanji, spaces and line ends, become a space,
                // so Latin letters on either side of them are not joined into a word that was
                // never printed.
                latin += code > 0x20 && code < 0x7F ? static_cast<char>(code) : ' ';
            }
            EXPECT_EQ(0, lv::kanji::orvFreeRecogResult(layout));
            std::size_t read = 0;
            for (const std::string& word : words) {
                // The first search ignores case and decides whether the word was read at all. A
                // word missed altogether counts against the total below, while one found in the
                // wrong case fails by itself.
                if (folded(latin).find(folded(word)) == std::string::npos) {
                    continue;
                }
                ++read;
                EXPECT_NE(std::string::npos, latin.find(word))
                    << word << " read in another case in: " << latin;
            }
            // nearly every word is read at all
            EXPECT_GE(read * 10, words.size() * 9) << latin;
        }
    }
}

TEST_F(KanjiShim, OneRenderedKanjiIsTheBestCandidate)
{
    for (const char32_t kanji : {U'語', U'国', U'書'}) {
        const lv::orienttest::Glyph glyph =
            lv::orienttest::renderGlyph(lv::orienttest::japaneseFont(), kanji, 48);
        // Stops before an empty picture is built, which would say nothing about the recognizer.
        ASSERT_GT(glyph.width, 0);
        // 1-bit picture with the character box at (8, 8)
        const int bpl = 16;
        // Eight blank rows above the glyph and eight below.
        const int rows = glyph.height + 16;
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(bpl) * rows, 0);
        for (int y = 0; y < glyph.height; ++y) {
            for (int x = 0; x < glyph.width; ++x) {
                // The glyph's gray edges are cut at half ink, since the picture has one bit per
                // pixel.
                if (glyph.ink[static_cast<std::size_t>(y) * glyph.width + x] >= 128) {
                    const int px = x + 8;
                    // The most significant bit is the leftmost pixel: glyph column 3 lies at px
                    // 11, which is byte 1, bit 0x10.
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
        // The bounds are inclusive and take in the margin: columns 0 to width + 15 are the glyph
        // with 8 blank columns on each side. The rest of the 128-pixel row stays outside.
        image.xmax = static_cast<std::uint16_t>(glyph.width + 15);
        image.ymax = static_cast<std::uint16_t>(rows - 1);
        tagCharColor out{};
        // Zeroed parameters and a null area are accepted for a single character.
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
    // Has to stop the test on failure, because regions[0] is read next.
    ASSERT_EQ(1, layout->regionCount);
    // Both records must repeat the requested rectangle in the coordinates of the whole bitmap,
    // neither shrunk to the text nor counted from the area's corner.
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
    // Five large characters must match exactly; no edits are allowed here, unlike on the full
    // pages.
    EXPECT_EQ(u"会議の資料", text);
}

TEST_F(KanjiShim, OversizedPageAndEmptyArgumentsAreRefused)
{
    // A header alone, with no palette or rows behind it, so each refusal has to come before any
    // pixel is read.
    BITMAPINFOHEADER big{};
    big.biSize = 40;
    big.biWidth = 5300;
    big.biHeight = 3700;
    big.biBitCount = 8;
    big.biXPelsPerMeter = big.biYPelsPerMeter = 11811;  // 300 dpi
    XITLOCR_LAYOUT_STRUCTURE* layout = nullptr;
    EXPECT_EQ(0xFFFF, lv::kanji::orvExecRecognition(&big, &layout));
    // The page is still too large, yet the answer changes: a zero resolution is reported ahead of
    // the size. The vertical resolution stays at 300 dpi, so zero in one direction is enough.
    big.biXPelsPerMeter = 0;
    EXPECT_EQ(0x20008, lv::kanji::orvExecRecognition(&big, &layout));
    EXPECT_EQ(0x20002, lv::kanji::orvExecRecognition(nullptr, &layout));
    EXPECT_EQ(0x20002, lv::kanji::orvFreeRecogResult(nullptr));
}

// Uses no fixture, so no library is loaded here; after fixture tests in the same process this
// relies on their TearDown having unloaded it. The suite has its own name because gtest does not
// allow TEST and TEST_F to share one.
TEST(KanjiShimStart, OnlyJapaneseStartsAndNothingRunsWithoutAnInstance)
{
    // Korean is refused as a starting language, although orvSetLanguage accepts 1042 once the
    // instance runs.
    EXPECT_EQ(0x20006, lv::kanji::orvInitInstance(1042));
    tagCharColor out{};
    EXPECT_EQ(0x2000E, lv::kanji::orvExecRecogOneChar({}, {}, nullptr, &out));
    // Ending without an instance is no error.
    EXPECT_EQ(0, lv::kanji::orvExitInstance());
}

}  // namespace
