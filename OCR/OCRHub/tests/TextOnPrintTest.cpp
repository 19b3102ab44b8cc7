// Lines an engine read where the page shows no print (the edge of a sheet, a photograph) are
// left out of the word-result list; lines of text, and a page number standing alone, stay.
// Blocks an engine left out unread show print where they hold text, none over a photograph.
#include "TextOnPrint.h"

#include "Recognize.h"

#include "lvorienttest/PageViews.h"
#include "lvorienttest/Photographs.h"
#include "lvorienttest/TextPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using lv::orienttest::GrayPage;

constexpr int kPrintDpi = 300;

// A box of the page in pixels, corners inclusive, y down.
struct PageBox
{
    int x1;
    int y1;
    int x2;
    int y2;
};

// An A4 page: three lines of text an inch from the top left, a page number alone near the
// bottom beside a word in a ruled table's cell, a dark band along the left edge (a sheet's edge on
// a dark backing) and, below the text, a photograph's texture (blotches of every level and size).
GrayPage printTestPage()
{
    lv::orienttest::TextPageSpec text;
    text.font = lv::orienttest::sansFont();
    text.points = 12;
    for (const char* line : {"The committee met on Tuesday to review the budget.",
                             "Several members asked whether the new library would open.",
                             "Please send your comments to the secretary by Friday."}) {
        text.lines.push_back(lv::orienttest::utf32(line));
    }
    GrayPage page = lv::orienttest::renderTextPage(text);
    lv::orienttest::TextPageSpec number = text;
    number.lines = {lv::orienttest::utf32("3")};
    number.marginLeft = 1220;
    number.marginTop = 3250;
    const GrayPage numberPage = lv::orienttest::renderTextPage(number);
    lv::orienttest::TextPageSpec cell = text;  // a word in a ruled table's cell
    cell.lines = {lv::orienttest::utf32("No")};
    cell.marginLeft = 1650;
    cell.marginTop = 2950;
    const GrayPage cellPage = lv::orienttest::renderTextPage(cell);
    for (std::size_t i = 0; i < page.pixels.size(); ++i) {
        page.pixels[i] = std::min({page.pixels[i], numberPage.pixels[i], cellPage.pixels[i]});
    }
    for (int y = 2900; y < 3060; ++y) {
        for (int x = 1600; x < 2200; ++x) {
            const bool rule = y < 2903 || y >= 3057 || x < 1603 || x >= 2197;
            page.pixels[static_cast<std::size_t>(y) * page.bpl + x] =
                rule ? 0 : page.pixels[static_cast<std::size_t>(y) * page.bpl + x];
        }
    }
    std::uint32_t seed = 12345;
    std::vector<std::uint8_t> cells(100 * 100);
    for (std::uint8_t& c : cells) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<std::uint8_t>(seed >> 24);
    }
    for (int y = 0; y < page.height; ++y) {
        std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * page.bpl;
        for (int x = 0; x < 40; ++x) {
            row[x] = 40;
        }
        if (y >= 1200 && y < 2800) {
            for (int x = 300; x < 2180; ++x) {
                // cells of 6 to 40 pixels, as the grain and shapes of a picture
                const int size = 6 + ((x / 97 + y / 89) % 5) * 8;
                row[x] = cells[static_cast<std::size_t>((y / size) % 100 * 100 + (x / size) % 100)];
            }
        }
    }
    return page;
}

class ReadLines
{
public:
    ReadLines(const std::vector<PageBox>& lines, int pageHeight, int dpi = kPrintDpi)
    {
        tagPAGEOCRWORDRESULT* tail = nullptr;
        const auto add = [&](std::uint16_t code, const PageBox* box) {
            auto* n =
                static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
            n->code = code;
            if (box != nullptr) {
                n->left = box->x1 * 72 / dpi;
                n->right = box->x2 * 72 / dpi;
                n->top = (pageHeight - box->y1) * 72 / dpi;
                n->bottom = (pageHeight - box->y2) * 72 / dpi;
                n->fontSize = 12;
            }
            (tail != nullptr ? tail->next : m_head) = n;
            tail = n;
        };
        for (const PageBox& line : lines) {
            // a character of the line at each end and a space between them
            const PageBox first{line.x1, line.y1, line.x1 + (line.y2 - line.y1) / 2, line.y2};
            const PageBox last{line.x2 - (line.y2 - line.y1) / 2, line.y1, line.x2, line.y2};
            add(u'x', &first);
            add(u' ', nullptr);
            add(u'y', &last);
            add(u'\n', nullptr);
        }
    }
    ~ReadLines() { lv::ocr::OCRFreeSearchPDFResult(&m_head); }
    ReadLines(const ReadLines&) = delete;
    ReadLines& operator=(const ReadLines&) = delete;
    tagPAGEOCRWORDRESULT** head() { return &m_head; }
    // The lines left, by their first character's left edge in points.
    int lineCount() const { return static_cast<int>(lineStarts().size()); }
    std::vector<int> lineStarts() const
    {
        std::vector<int> starts;
        bool atStart = true;
        for (const tagPAGEOCRWORDRESULT* n = m_head; n != nullptr; n = n->next) {
            if (atStart && n->code != u'\n') {
                starts.push_back(n->left);
            }
            atStart = n->code == u'\n';
        }
        return starts;
    }

private:
    tagPAGEOCRWORDRESULT* m_head = nullptr;
};

_P2IIMG grayRecordOf(GrayPage& page)
{
    _P2IIMG p{};
    p.data = page.pixels.data();
    p.depth = 8;
    p.width = page.width;
    p.height = page.height;
    p.rowBytes = page.bpl;
    p.size = static_cast<std::uint32_t>(page.pixels.size());
    p.xRes = p.yRes = page.dpi;
    p.endX = page.width - 1;
    p.endY = page.height - 1;
    return p;
}

struct PrintReadingCase
{
    const char* what;
    PageBox line;
    bool kept;
};

const PrintReadingCase kPrintReadings[] = {
    {"the first line of text", {300, 300, 1900, 360}, true},
    {"the third line of text", {300, 450, 1850, 510}, true},
    {"the page number standing alone", {1220, 3250, 1250, 3295}, true},
    {"a word in a table's cell", {1650, 2950, 1720, 2995}, true},
    {"a bar on the sheet's edge", {2, 700, 30, 900}, false},
    {"characters read in the photograph", {700, 1500, 1100, 1560}, false},
    {"a line read across the photograph", {400, 2000, 2000, 2050}, false},
};

TEST(TextOnPrint, LinesReadWhereThePageShowsNoPrintAreLeftOut)
{
    GrayPage page = printTestPage();
    lv::orienttest::MonoPage mono = lv::orienttest::toMono(page);
    GrayPage bottomUp = page;  // as the Japanese side's bitmap leaves the rows
    for (int y = 0; y < page.height; ++y) {
        std::copy_n(&page.pixels[static_cast<std::size_t>(y) * page.bpl], page.bpl,
                    &bottomUp.pixels[static_cast<std::size_t>(page.height - 1 - y) * page.bpl]);
    }
    enum class Form
    {
        Gray,
        OneBit,
        GrayBottomUp
    };
    for (const Form form : {Form::Gray, Form::OneBit, Form::GrayBottomUp}) {
        SCOPED_TRACE(static_cast<int>(form));
        _P2IIMG record = grayRecordOf(form == Form::GrayBottomUp ? bottomUp : page);
        if (form == Form::OneBit) {
            record.data = mono.bits.data();
            record.depth = 1;
            record.colorOrder = 1;  // set bits are black
            record.rowBytes = mono.bpl;
            record.size = static_cast<std::uint32_t>(mono.bits.size());
        }
        std::vector<PageBox> lines;
        std::vector<int> expected;
        for (const PrintReadingCase& c : kPrintReadings) {
            lines.push_back(c.line);
            if (c.kept) {
                expected.push_back(c.line.x1 * 72 / kPrintDpi);
            }
        }
        ReadLines list(lines, page.height);
        EXPECT_EQ(static_cast<int>(lines.size() - expected.size()),
                  lv::ocr::dropReadingsOffPrint(record, form == Form::GrayBottomUp, list.head()));
        std::vector<int> left = list.lineStarts();
        std::sort(left.begin(), left.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, left);
    }
}

// The boxes of a page's lines of ink (columns when vertical), y down.
std::vector<PageBox> inkLines(const GrayPage& page, bool vertical)
{
    const int across = vertical ? page.width : page.height;
    const int along = vertical ? page.height : page.width;
    const auto ink = [&](int a, int b) {
        const int x = vertical ? a : b;
        const int y = vertical ? b : a;
        return page.pixels[static_cast<std::size_t>(y) * page.bpl + x] < 128;
    };
    std::vector<PageBox> lines;
    int start = -1;
    int from = along;
    int to = -1;
    for (int a = 0; a <= across; ++a) {
        bool any = false;
        for (int b = 0; a < across && b < along; ++b) {
            if (ink(a, b)) {
                any = true;
                from = std::min(from, b);
                to = std::max(to, b);
            }
        }
        if (any && start < 0) {
            start = a;
        } else if (!any && start >= 0) {
            lines.push_back(vertical ? PageBox{start, from, a - 1, to}
                                     : PageBox{from, start, to, a - 1});
            start = -1;
            from = along;
            to = -1;
        }
    }
    return lines;
}

struct ScriptCase
{
    const char* name;
    std::string (*font)();
    std::vector<const char*> lines;
    bool vertical;
};

const ScriptCase kScripts[] = {
    {"Latin",
     lv::orienttest::serifFont,
     {"Invoices, letters and receipts become files.", "The patient keeper of the lighthouse."},
     false},
    {"Japanese",
     lv::orienttest::japaneseFont,
     {"日本語の文書を読み取ります。", "東京都千代田区の会議室で話し合いました。"},
     false},
    {"JapaneseVertical",
     lv::orienttest::japaneseFont,
     {"契約書の署名済みの写しを返送してください。", "古い灯台の守り人は毎朝階段を上る。"},
     true},
    {"Chinese",
     lv::orienttest::cjkFont,
     {"我们在北京的会议室里讨论了这份文件。", "請在月底之前寄回簽好字的合約。"},
     false},
    {"Korean",
     lv::orienttest::cjkFont,
     {"서울의 회의실에서 이 문서를 논의했습니다.", "장마가 끝나자 하늘이 높고 맑아졌습니다."},
     false},
};

// Lines of real print in every script are kept on a 600-dpi black-and-white page whose
// strokes are frayed by specks, as a scanner's black-and-white page of small print is, and
// with its rows bottom up: a character of many strokes is print, not noise.
TEST(TextOnPrint, LinesOfEveryScriptAreKeptOnAFrayedBlackAndWhitePage)
{
    for (const ScriptCase& c : kScripts) {
        SCOPED_TRACE(c.name);
        lv::orienttest::TextPageSpec spec;
        spec.font = c.font();
        spec.dpi = 600;
        spec.points = 10;
        spec.width = 3400;  // room for the lines, no more
        spec.height = 2600;
        spec.vertical = c.vertical;
        for (const char* line : c.lines) {
            spec.lines.push_back(lv::orienttest::utf32(line));
        }
        const GrayPage page = lv::orienttest::renderTextPage(spec);
        const std::vector<PageBox> lines = inkLines(page, c.vertical);
        ASSERT_EQ(c.lines.size(), lines.size());
        // black and white, specks about the strokes, rows bottom up
        lv::orienttest::MonoPage mono = lv::orienttest::toMono(page);
        std::uint32_t seed = 99;
        for (int y = 0; y < page.height; ++y) {
            const int row = page.height - 1 - y;
            for (int x = 0; x < page.width; ++x) {
                const std::uint8_t level = page.pixels[static_cast<std::size_t>(y) * page.bpl + x];
                seed = seed * 1103515245u + 12345u;
                bool black = level < 128;
                if (level < 250 && (seed >> 16) % 3 == 0) {
                    black = !black;
                }
                std::uint8_t& byte = mono.bits[static_cast<std::size_t>(row) * mono.bpl + x / 8];
                const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
                byte = black ? static_cast<std::uint8_t>(byte | bit)
                             : static_cast<std::uint8_t>(byte & ~bit);
            }
        }
        _P2IIMG record = lv::orienttest::monoView(mono);
        record.colorOrder = 1;  // set bits are black
        ReadLines list(lines, page.height, spec.dpi);
        EXPECT_EQ(0, lv::ocr::dropReadingsOffPrint(record, true, list.head()));
        EXPECT_EQ(static_cast<int>(lines.size()), list.lineCount());
    }
}

struct LeftOutCase
{
    const char* what;
    PageBox area;
    bool print;
};

const LeftOutCase kLeftOutAreas[] = {
    {"the block of three lines of text", {280, 280, 1950, 530}, true},
    {"its second line alone", {290, 370, 1990, 440}, true},
    {"the photograph", {300, 1200, 2179, 2799}, false},
    {"a part of the photograph", {700, 1500, 1500, 2200}, false},
    {"blank paper between the text and the photograph", {300, 600, 2000, 1150}, false},
    {"the dark band along the sheet's edge", {0, 0, 60, 3500}, false},
};

// Blocks an engine left out because it could not read them surely show print where they hold
// a line of print, gray or black and white, rows down or bottom up: the text that could not be
// read, told from a photograph's shades, blank paper and a sheet's edge.
TEST(TextOnPrint, BlocksLeftOutUnreadShowPrintWhereTheyHoldALineOfIt)
{
    GrayPage page = printTestPage();
    lv::orienttest::MonoPage mono = lv::orienttest::toMono(page);
    GrayPage bottomUp = page;
    for (int y = 0; y < page.height; ++y) {
        std::copy_n(&page.pixels[static_cast<std::size_t>(y) * page.bpl], page.bpl,
                    &bottomUp.pixels[static_cast<std::size_t>(page.height - 1 - y) * page.bpl]);
    }
    const auto areaOf = [](const PageBox& b) {
        return XITLOCR_AREA{static_cast<std::uint16_t>(b.x1), static_cast<std::uint16_t>(b.y1),
                            static_cast<std::uint16_t>(b.x2), static_cast<std::uint16_t>(b.y2)};
    };
    for (const int form : {0, 1, 2}) {  // gray, 1-bit, gray with its rows bottom up
        SCOPED_TRACE(form);
        _P2IIMG record = grayRecordOf(form == 2 ? bottomUp : page);
        if (form == 1) {
            record.data = mono.bits.data();
            record.depth = 1;
            record.colorOrder = 1;  // set bits are black
            record.rowBytes = mono.bpl;
            record.size = static_cast<std::uint32_t>(mono.bits.size());
        }
        std::vector<XITLOCR_AREA> all;
        int printed = 0;
        for (const LeftOutCase& c : kLeftOutAreas) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.print ? 1 : 0, lv::ocr::areasOnPrint(record, form == 2, {areaOf(c.area)}));
            all.push_back(areaOf(c.area));
            printed += c.print ? 1 : 0;
        }
        EXPECT_EQ(printed, lv::ocr::areasOnPrint(record, form == 2, all));
    }
    // nothing left out, or a picture that cannot be examined: nothing shows print
    _P2IIMG record = grayRecordOf(page);
    EXPECT_EQ(0, lv::ocr::areasOnPrint(record, false, {}));
    record.data = nullptr;
    EXPECT_EQ(0, lv::ocr::areasOnPrint(record, false, {areaOf(kLeftOutAreas[0].area)}));
}

// Full-page photographs of every kind hold no line of print: left out whole, they are no text
// that could not be read.
TEST(TextOnPrint, PhotographsLeftOutWholeShowNoPrint)
{
    std::uint32_t seed = 3;
    for (const lv::orienttest::PhotoKind kind : lv::orienttest::kPhotoKinds) {
        SCOPED_TRACE(lv::orienttest::nameOf(kind));
        GrayPage photo = lv::orienttest::photograph(kind, 1748, 2480, 300, seed++);
        _P2IIMG record = grayRecordOf(photo);
        EXPECT_EQ(0, lv::ocr::areasOnPrint(record, false, {XITLOCR_AREA{0, 0, 1747, 2479}}));
    }
}

// A page where everything read lies off print has no text: the list is released.
TEST(TextOnPrint, AListOfNoiseOnlyLeavesThePageWithoutText)
{
    GrayPage page = printTestPage();
    _P2IIMG record = grayRecordOf(page);
    ReadLines list({{2, 700, 30, 900}, {700, 1500, 1100, 1560}}, page.height);
    EXPECT_EQ(2, lv::ocr::dropReadingsOffPrint(record, false, list.head()));
    EXPECT_EQ(nullptr, *list.head());
}

}  // namespace
