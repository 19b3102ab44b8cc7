// Layout segmentation: blocks, lines, frames and figures, reading order, blank-line counts,
// and the parameters behind them.
#include "lvlayout/Segmentation.h"

#include "Kiridasi.h"

#include "lvlayout/CAProj.h"
#include "lvlayout/LayoutParams.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using lv::orienttest::MonoPage;

// The list has 12 entries, the number column() takes its index modulo of, so the two have to
// change together.
const char* const kWords[] = {"lighthouse", "keeper",  "gathers", "driftwood", "along",  "shore",
                              "every",      "morning", "climbs",  "spiral",    "stairs", "polish"};

std::vector<std::u32string> column(int lines, int wordsPerLine, int seed)
{
    std::vector<std::u32string> out;
    for (int i = 0; i < lines; ++i) {
        std::string l;
        for (int w = 0; w < wordsPerLine; ++w) {
            l += std::string(w == 0 ? "" : " ") + kWords[(i * 7 + w * 3 + seed) % 12];
        }
        out.push_back(lv::orienttest::utf32(l));
    }
    return out;
}

// Two renderings laid over one another (the darker pixel wins).
lv::orienttest::GrayPage overlay(lv::orienttest::GrayPage a, const lv::orienttest::GrayPage& b)
{
    // The loop runs over a's size and reads b at the same index, so b needs at least as many
    // pixels and the same row width, or the marks would not land where they were drawn.
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        a.pixels[i] = std::min(a.pixels[i], b.pixels[i]);
    }
    return a;
}

// Both corners are inclusive and nothing is clipped, so callers keep the rectangle inside the
// page. The leftmost pixel is the high bit of its byte: x = 10 falls in byte 1 with mask 0x80 >> 2
// = 0x20.
void fill(MonoPage& p, int x1, int y1, int x2, int y2)
{
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            p.bits[static_cast<std::size_t>(y) * p.bpl + (x >> 3)] |=
                static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
    }
}

// Same inclusive corners and bit order as fill(). The inverted mask is an int with its high bits
// set, and the cast cuts it back to the one byte that is ANDed in.
void clear(MonoPage& p, int x1, int y1, int x2, int y2)
{
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            p.bits[static_cast<std::size_t>(y) * p.bpl + (x >> 3)] &=
                static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
        }
    }
}

// The bitmap borrows the page's bytes, so the page has to outlive it and its bits must not be
// resized meanwhile.
ABITMAP bitmapOf(MonoPage& p)
{
    ABITMAP b;
    b.data = p.bits.data();
    b.width = p.width;
    b.height = p.height;
    b.bpl = p.bpl;
    b.depth = 1;
    b.size = static_cast<std::uint32_t>(p.bpl * p.height);
    return b;
}

class Segmentation : public ::testing::Test
{
protected:
    // The layout parameters are shared by the whole process, so each test loads them afresh
    // instead of inheriting what an earlier one set.
    void SetUp() override { ASSERT_EQ(0, dudoru_set_para(nullptr)); }
    void TearDown() override { seg_free(&m_out); }

    // A test may call this several times: the previous result is released first, then m_out is
    // filled again. The page's dpi is passed as the scale factor. The defaults are block mode 1
    // and direction 1; tests pass 0 for one block and -1 for vertical writing.
    int segment(MonoPage& page, int blockMode = 1, int direction = 1)
    {
        seg_free(&m_out);
        const ABITMAP b = bitmapOf(page);
        return seg_main(&b, page.dpi, nullptr, nullptr, direction, blockMode, &m_out);
    }
    // Sums over the blocks, so a test can check the line total without fixing how the page was
    // divided.
    int lines() const
    {
        int n = 0;
        for (int i = 0; i < m_out.blockCount; ++i) {
            n += m_out.blocks[i].lineCount;
        }
        return n;
    }
    // Renders in the default page format and turns the result into one bit per pixel. An empty
    // text gives a page without marks.
    MonoPage render(const std::vector<std::u32string>& text, int marginLeft = 0)
    {
        lv::orienttest::TextPageSpec spec;
        spec.font = lv::orienttest::sansFont();
        spec.lines = text;
        spec.marginLeft = marginLeft;
        return lv::orienttest::toMono(lv::orienttest::renderTextPage(spec));
    }

    // Members are constructed before SetUp() runs, so this home is already in place when the
    // parameters are first loaded.
    lv::test::TempHome m_home;
    // Owned by the fixture: released before each refill and once more in TearDown(). Pointers into
    // its blocks or lines end with the next segment() call.
    SEG_OUT m_out;
};

TEST_F(Segmentation, TwoColumnsBecomeTwoBlocksReadLeftThenRight)
{
    lv::orienttest::TextPageSpec left;
    left.font = lv::orienttest::sansFont();
    left.lines = column(20, 3, 0);
    // Copying the left specification keeps font and page format equal, so both renderings have the
    // same pixel layout, which overlay() relies on.
    lv::orienttest::TextPageSpec right = left;
    right.lines = column(20, 3, 5);
    right.marginLeft = 1400;
    MonoPage page = lv::orienttest::toMono(
        overlay(lv::orienttest::renderTextPage(left), lv::orienttest::renderTextPage(right)));
    ASSERT_EQ(0, segment(page));
    ASSERT_EQ(2, m_out.blockCount);
    // The reading position is taken from order, which starts at 1, so the test does not depend on
    // where the two blocks stand in the array.
    const SEG_BLOCK* first = m_out.blocks[0].order == 1 ? &m_out.blocks[0] : &m_out.blocks[1];
    const SEG_BLOCK* second = first == &m_out.blocks[0] ? &m_out.blocks[1] : &m_out.blocks[0];
    EXPECT_LT(first->right, 1400);
    EXPECT_GE(second->left, 1400);
    EXPECT_EQ(20, first->lineCount);
    EXPECT_EQ(20, second->lineCount);
    for (int i = 1; i < first->lineCount; ++i) {
        // The strict comparison also rules out lines that overlap or share a row.
        EXPECT_GT(first->lines[i].top, first->lines[i - 1].bottom);  // top to bottom
    }
}

TEST_F(Segmentation, OneBlockModeCoversTheAreaAndCapsItsLines)
{
    MonoPage page = render(column(4, 6, 1));
    ASSERT_EQ(0, segment(page, 0));
    ASSERT_EQ(1, m_out.blockCount);
    EXPECT_EQ(0, m_out.blocks[0].left);
    // Edges are inclusive, so a block over the full width ends at width - 1.
    EXPECT_EQ(page.width - 1, m_out.blocks[0].right);
    EXPECT_EQ(4, m_out.blocks[0].lineCount);

    // 130 rows of marks in one block: the first 120 lines are returned
    MonoPage many;
    many.width = 800;
    // Row 129 starts at 20 + 129 * 30 = 3890 and ends at 3903, inside the height of 3940.
    many.height = 130 * 30 + 40;
    many.bpl = 112;
    many.dpi = 100;
    many.bits.assign(static_cast<std::size_t>(many.bpl) * many.height, 0);
    for (int row = 0; row < 130; ++row) {
        for (int k = 0; k < 12; ++k) {
            // Each mark is 16 pixels wide and 14 tall on a pitch of 30, which leaves 16 empty rows
            // between two lines, so that they stay separate.
            fill(many, 20 + k * 30, 20 + row * 30, 35 + k * 30, 33 + row * 30);
        }
    }
    ASSERT_EQ(0, segment(many, 0));
    ASSERT_EQ(1, m_out.blockCount);
    EXPECT_EQ(kSegMaxLines, m_out.blocks[0].lineCount);
}

TEST_F(Segmentation, FramesAndSolidFiguresAreTakenOut)
{
    // a paragraph inside a ruled frame keeps its lines; the frame is no line
    MonoPage framed = render(column(6, 5, 2), 400);
    // The four bars are 8 pixels thick and overlap at the corners. The left one covers columns 330
    // to 337, hence the 337 in the check below.
    fill(framed, 330, 250, 1900, 257);
    fill(framed, 330, 850, 1900, 857);
    fill(framed, 330, 250, 337, 857);
    fill(framed, 1893, 250, 1900, 857);
    ASSERT_EQ(0, segment(framed));
    // The count would be higher if the upper or lower bar had been taken for a line.
    EXPECT_EQ(6, lines());
    for (int b = 0; b < m_out.blockCount; ++b) {
        EXPECT_GT(m_out.blocks[b].left, 337);  // nothing of the frame's sides
    }

    // a solid black figure with white marks inside: no text at all
    MonoPage solid;
    solid.width = solid.height = 1200;
    solid.bpl = 160;
    solid.dpi = 300;
    solid.bits.assign(static_cast<std::size_t>(solid.bpl) * solid.height, 0);
    fill(solid, 200, 200, 900, 900);
    for (int k = 0; k < 10; ++k) {
        // Ten white marks of 31 by 41 pixels, the last ending at 820, so all of them lie inside
        // the black square that ends at 900.
        clear(solid, 250 + 60 * k, 300, 280 + 60 * k, 340);
    }
    ASSERT_EQ(0, segment(solid));
    EXPECT_EQ(0, lines());
}

TEST_F(Segmentation, BlankPageGivesNoBlocks)
{
    MonoPage blank = render({});
    ASSERT_EQ(0, segment(blank));
    EXPECT_EQ(0, m_out.blockCount);
    EXPECT_EQ(0, m_out.tableCount);
}

TEST_F(Segmentation, BlankLineCountsFollowTheGapBetweenLines)
{
    // at 100 dpi one blank line is 8 rows, of which 70 % do not count
    MonoPage page;
    page.width = 800;
    page.height = 400;
    // 112 bytes hold 896 bits, more than the 800 pixels of a row. The rest of each row is padding.
    page.bpl = 112;
    page.dpi = 100;
    page.bits.assign(static_cast<std::size_t>(page.bpl) * page.height, 0);
    for (int k = 0; k < 12; ++k) {
        fill(page, 20 + k * 30, 100, 35 + k * 30, 110);  // rows 100-110
        fill(page, 20 + k * 30, 134, 35 + k * 30, 144);  // 24 rows further down
    }
    ASSERT_EQ(0, segment(page, 0));
    ASSERT_EQ(1, m_out.blockCount);
    ASSERT_EQ(2, m_out.blocks[0].lineCount);
    // blankAfter is filled in by this call, so it has to follow the segmentation and precede the
    // checks.
    ASSERT_EQ(0, seg_format(&m_out));
    // 70 % of 8 rows is 5.6, cut to 5, and 19 / 8 gives 2. Without the deduction 24 / 8 would give
    // 3, so this distance tells the two apart.
    EXPECT_EQ(2, m_out.blocks[0].lines[0].blankAfter);  // (24 - 5) / 8
    // No line follows the last one, so its count stays 0.
    EXPECT_EQ(0, m_out.blocks[0].lines[1].blankAfter);
}

TEST_F(Segmentation, VerticalWritingComesBackInPageCoordinates)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::sansFont();
    spec.lines = column(12, 4, 3);
    MonoPage turned =
        lv::orienttest::toMono(lv::orienttest::turnPage(lv::orienttest::renderTextPage(spec), 90));
    ASSERT_EQ(0, segment(turned, 1, -1));
    // The total is taken over all blocks, since the test leaves open how many blocks the turned
    // page gives.
    ASSERT_EQ(12, lines());
    for (int b = 0; b < m_out.blockCount; ++b) {
        for (int i = 0; i < m_out.blocks[b].lineCount; ++i) {
            const SEG_LINE& l = m_out.blocks[b].lines[i];
            // In page coordinates a vertical line is tall and narrow. Boxes left in the turned
            // reading frame would be wide and low and fail here.
            EXPECT_GT(l.bottom - l.top, 4 * (l.right - l.left));  // columns of the page
        }
    }
}

TEST(LayoutParams, DefaultsProfileValuesAndScaling)
{
    lv::test::TempHome home;
    ASSERT_EQ(0, dudoru_set_para(nullptr));
    EXPECT_EQ(45, dudoru_para_org().MAX_MJSZ);
    EXPECT_EQ(4, dudoru_para_org().KIRERU_KANA_SIKII);
    EXPECT_STREQ("c:\\temp", dudoru_para_org().LOGPATH);
    // The second argument is a percentage: 45 * 50 / 100 is 22.5, cut to 22.
    const DUDORU_C half = dudoru_adjust_para(dudoru_para_org(), 50);
    EXPECT_EQ(22, half.MAX_MJSZ);      // scaled
    EXPECT_EQ(150, half.STEP1_ALPHA);  // not scaled

    std::filesystem::create_directories(lv::paths::preferencesDir());
    ASSERT_EQ(0,
              lv::plist::writeFile(lv::paths::preferencesDir() / "DUDORU.plist",
                                   lv::plist::Value(lv::plist::Dict{
                                       {"RYOUIKI", lv::plist::Dict{{"MAX_MJSZ", 60}, {"LOG", 1}}},
                                       {"HYOU", lv::plist::Dict{{"KASOU_HABA", 12}}}})));
    // The values checked next come from the profile written above, whatever path is passed here.
    ASSERT_EQ(0, dudoru_set_para("/ignored"));
    EXPECT_EQ(60, dudoru_para_org().MAX_MJSZ);
    EXPECT_EQ(1, dudoru_para_org().LOG);
    TABLE_C table;
    // The table parameters come from the HYOU section of the same profile. A key missing there,
    // such as YOKO_SENBUN_LENGTH, keeps its default.
    ASSERT_EQ(0, table_set_para(&table, nullptr));
    EXPECT_EQ(12, table.KASOU_HABA);
    EXPECT_EQ(130, table.YOKO_SENBUN_LENGTH);
    TABLE_C scaled;
    table_adjust_para(&scaled, &table, 300);
    // 12 * 300 / 100 = 36.
    EXPECT_EQ(36, scaled.KASOU_HABA);
    // The LOG of 1 stands under RYOUIKI and does not reach the table parameters.
    EXPECT_EQ(0, scaled.LOG);
    // The profile has to go before the reload, or the call would read 60 and LOG 1 again and leave
    // them to later tests.
    std::filesystem::remove(lv::paths::preferencesDir() / "DUDORU.plist");
    ASSERT_EQ(0, dudoru_set_para(nullptr));
}

TEST_F(Segmentation, LogSwitchWritesTheRectangleFilesInTheReferenceScale)
{
    const std::filesystem::path profile = lv::paths::preferencesDir() / "DUDORU.plist";
    std::filesystem::create_directories(profile.parent_path());
    ASSERT_EQ(0, lv::plist::writeFile(profile, lv::plist::Value(lv::plist::Dict{
                                                   {"RYOUIKI", lv::plist::Dict{{"LOG", 1}}}})));
    // Writing the profile alone changes nothing; this call takes LOG over into the shared
    // parameters.
    ASSERT_EQ(0, dudoru_set_para(nullptr));
    MonoPage page = render(column(12, 4, 1));
    const std::filesystem::path logs = lv::paths::logsDir();
    // A file that cannot be opened gives an empty list, so a missing log fails the size checks
    // instead of passing unnoticed.
    const auto readLines = [](const std::filesystem::path& file) {
        std::vector<std::string> out;
        std::ifstream in(file);
        for (std::string l; std::getline(in, l);) {
            out.push_back(l);
        }
        return out;
    };
    const auto rect = [](int l, int t, int r, int b) {
        char text[48];  // four ints of up to 11 characters each
        std::snprintf(text, sizeof text, "%5d%5d%5d%5d", l, t, r, b);
        return std::string(text);
    };
    for (int factor : {300, 50}) {
        SCOPED_TRACE(factor);
        seg_free(&m_out);
        const ABITMAP b = bitmapOf(page);
        // Calls seg_main() directly because the factor varies while the page stays the same;
        // segment() would pass the page's own dpi.
        ASSERT_EQ(0, seg_main(&b, factor, nullptr, nullptr, 1, 1, &m_out));
        ASSERT_GE(m_out.blockCount, 1);
        const std::vector<std::string> blocks = readLines(logs / "block.rct");
        // On the second pass the count matches only if the file was rewritten rather than appended
        // to.
        ASSERT_EQ(static_cast<std::size_t>(m_out.blockCount), blocks.size());
        const SEG_BLOCK& first = m_out.blocks[0];
        const double k = 100.0 / factor;
        // Left and top are scaled directly, while right and bottom are scaled as exclusive edges
        // and then stepped back. At factor 50, k is 2: columns 10 to 19 become 20 to 39, twice as
        // wide, where scaling 19 itself would give 38.
        EXPECT_EQ(rect(static_cast<int>(first.left * k), static_cast<int>(first.top * k),
                       static_cast<int>((first.right + 1) * k) - 1,
                       static_cast<int>((first.bottom + 1) * k) - 1),
                  blocks[0]);
        EXPECT_EQ(static_cast<std::size_t>(lines()), readLines(logs / "gyou.rct").size());
        EXPECT_FALSE(readLines(logs / "step1.rct").empty());
        EXPECT_FALSE(readLines(logs / "char.rct").empty());
        EXPECT_EQ(10u, readLines(logs / "info.txt").size());
    }
    std::filesystem::remove(profile);
    ASSERT_EQ(0, dudoru_set_para(nullptr));  // the class data go back to the defaults
}

TEST_F(Segmentation, ReDivisionAnalysisWritesTheLineHistogramsOfEachBlock)
{
    const std::filesystem::path profile = lv::paths::preferencesDir() / "DUDORU.plist";
    std::filesystem::create_directories(profile.parent_path());
    const std::filesystem::path hist = lv::paths::logsDir() / "hist1.csv";
    MonoPage page = render(column(12, 4, 1));
    struct Case
    {
        const char* name;
        int log;
        int large;   // SAI_BNKT: blocks over 20 x 10 characters
        int always;  // SAI_BNKT_KYOUSEI
        bool written;
    };
    // The file needs both the log and an analysis switch. The first case shows that
    // SAI_BNKT_KYOUSEI is enough without SAI_BNKT; the other two turn off one requirement each.
    for (const Case& c : {Case{"every block", 1, 0, 1, true}, Case{"log off", 0, 1, 1, false},
                          Case{"analysis off", 1, 0, 0, false}}) {
        SCOPED_TRACE(c.name);
        // The first case leaves a file behind, which would make the later existence checks see it
        // although nothing was written.
        std::filesystem::remove(hist);
        ASSERT_EQ(0,
                  lv::plist::writeFile(
                      profile, lv::plist::Value(lv::plist::Dict{
                                   {"RYOUIKI", lv::plist::Dict{{"LOG", c.log},
                                                               {"SAI_BNKT", c.large},
                                                               {"SAI_BNKT_KYOUSEI", c.always}}}})));
        ASSERT_EQ(0, dudoru_set_para(nullptr));
        ASSERT_EQ(0, segment(page));
        ASSERT_EQ(1, m_out.blockCount);
        ASSERT_EQ(c.written, std::filesystem::exists(hist));
        if (!c.written) {
            continue;
        }
        // one row per line of the block: row, line candidates starting, ending there
        const SEG_BLOCK& block = m_out.blocks[0];
        std::ifstream in(hist);
        int rows = 0;
        int starts = 0;
        int ends = 0;
        int previous = -1;
        for (std::string line; std::getline(in, line);) {
            int y = 0;
            int s = 0;
            int e = 0;
            ASSERT_EQ(3, std::sscanf(line.c_str(), "%d,%d,%d", &y, &s, &e)) << line;
            // The first row may have any number; from then on the numbers must rise by exactly
            // one, so no row is missing or doubled.
            EXPECT_TRUE(previous < 0 || y == previous + 1);
            previous = y;
            ++rows;
            starts += s;
            ends += e;
        }
        // Top and bottom are both inclusive, hence the + 1.
        EXPECT_EQ(block.bottom - block.top + 1, rows);
        // Each line of the block starts once and ends once, so both columns add up to the line
        // count.
        EXPECT_EQ(block.lineCount, starts);
        EXPECT_EQ(block.lineCount, ends);
        // the analysis leaves the blocks as they were
        EXPECT_EQ(12, block.lineCount);
    }
    std::filesystem::remove(profile);
    ASSERT_EQ(0, dudoru_set_para(nullptr));
}

TEST(SegmentationRoutines, LowRecordsAreTakenOutByTheirHeight)
{
    using lv::layout::SegRect;
    // Bottom is inclusive, so a height of 1 gives top == bottom and the difference the routine
    // tests is height - 1.
    const auto rec = [](int height, bool active) {
        SegRect r;
        r.top = 10;
        r.bottom = 10 + height - 1;
        r.right = 5;
        r.active = active;
        return r;
    };
    struct Case
    {
        const char* name;
        int limit;
        // Expected return value, the number of records still active. The record that was inactive
        // from the start does not count.
        int stay;
        std::vector<bool> active;
    };
    // heights 1, 3, 4, 5 active and 9 already removed
    const Case cases[] = {
        {"height_minus_one_at_the_limit_goes", 3, 1, {false, false, false, true, false}},
        {"limit_zero_takes_one_pixel_rows", 0, 3, {false, true, true, true, false}},
        {"negative_limit_keeps_all", -1, 4, {true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With limit 3, heights 1, 3 and 4 have differences 0, 2 and 3 and go, while height 5 with
        // difference 4 stays. The record of height 9 stays inactive whatever the limit.
        std::vector<SegRect> recs = {rec(1, true), rec(3, true), rec(4, true), rec(5, true),
                                     rec(9, false)};
        EXPECT_EQ(c.stay, lv::layout::hikui_gyou_wo_remove(recs.data(), 5, c.limit));
        for (std::size_t i = 0; i < recs.size(); ++i) {
            EXPECT_EQ(c.active[i], recs[i].active) << i;
        }
    }
}

TEST(SegmentationRoutines, BusinessCardResultIsReleasedAndCleared)
{
    MEISI_SEG_OUT result;
    result.blocks = std::malloc(40);
    // The counts are set to nonzero values so that their clearing shows.
    result.e_num = 2;
    result.a_num = 4;
    result.lines = std::malloc(28);
    meisi_seg_free(&result);  // the sanitizer reports either array left behind
    EXPECT_EQ(nullptr, result.blocks);
    EXPECT_EQ(nullptr, result.lines);
    EXPECT_EQ(0, result.e_num);
    EXPECT_EQ(0, result.a_num);
    // The pointers are null by now, so this call must not release the arrays a second time.
    meisi_seg_free(&result);  // an empty record again, then none at all
    meisi_seg_free(nullptr);
}

TEST(SegmentationRoutines, ProjectionMaximumIsTheFirstLargestWithinTheClippedRange)
{
    CAProj<unsigned short> proj(6);
    const unsigned short values[] = {7, 2, 9, 4, 9, 1};
    std::copy(std::begin(values), std::end(values), proj.data());
    struct Case
    {
        const char* name;
        int from;
        // The end is inclusive: from 5 to 5 is one entry, and an end below the start is an empty
        // range.
        int to;
        unsigned short max;
        // Counted from the start of the projection, not of the range: the range from 3 gives 4 for
        // the second 9.
        int at;
    };
    const Case cases[] = {
        {"whole", 0, 5, 9, 2},
        {"ties_keep_the_first", 2, 4, 9, 2},
        {"negative_start_reads_from_zero", -3, 1, 7, 0},
        {"end_beyond_the_last_index", 3, 40, 9, 4},
        {"one_entry", 5, 5, 1, 5},
        {"empty_range", 4, 3, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.max, proj.Max(c.from, c.to));
        // maxIndex() tells the place found by the preceding Max() call, so the two must stay in
        // this order.
        EXPECT_EQ(c.at, proj.maxIndex());
    }
}

}  // namespace
