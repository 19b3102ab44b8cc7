// The page-tile pass: how a page is cut into tiles, which tiles are judged and in what
// order, by which judgement, and how the tiles' answers become the page's.
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/P2icMuki.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Call
{
    bool latin;  // dudoru_chdir_e2 (else dudoru_chdir3)
    KTJAREA tile;
    std::uint8_t country;
    int width;
    int height;
    std::vector<std::uint8_t> firstRow;
};

std::vector<Call> g_calls;
std::vector<int> g_answers;  // one per call; 0 once they run out

int answer(bool latin, KTJ_INF* first, KTJBITMAP* tile, KTJ_INF* placement)
{
    Call c{latin, placement->rcgarea, first->country, tile->width, tile->height, {}};
    c.firstRow.assign(tile->data, tile->data + (tile->width + 7) / 8);
    g_calls.push_back(c);
    const std::size_t i = g_calls.size() - 1;
    return i < g_answers.size() ? g_answers[i] : 0;
}

int fakeChdir3(KTJ_INF* a, KTJBITMAP* t, KTJ_INF* p, KTJBITMAP*, int, SampleVotes*)
{
    return answer(false, a, t, p);
}
int fakeChdirE2(KTJ_INF* a, KTJBITMAP* t, KTJ_INF* p, KTJBITMAP*, LineVotes*)
{
    return answer(true, a, t, p);
}

// A gray page with a dark mark in the middle of each tile named (column-wise index over a
// 2 x 2 grid, or 0 alone for one tile).
struct MarkedPage
{
    int width;
    int height;
    int dpi;
    std::vector<std::uint8_t> pixels;

    MarkedPage(int w, int h, int d) : width(w), height(h), dpi(d), pixels(std::size_t(w) * h, 255)
    {
    }

    // lines of small dark "letters", like a few lines of print
    void mark(int x, int y)
    {
        for (int r = 0; r < 200; ++r) {
            for (int k = 0; k < 300; ++k) {
                if (r % 40 < 20 && k % 12 < 8) {
                    pixels[std::size_t(y + r) * width + x + k] = 0;
                }
            }
        }
    }
    _P2IIMG view()
    {
        _P2IIMG v;
        v.data = pixels.data();
        v.depth = 8;
        v.width = width;
        v.height = height;
        v.rowBytes = width;
        v.size = static_cast<std::uint32_t>(pixels.size());
        v.xRes = dpi;
        v.yRes = dpi;
        v.endX = width - 1;
        v.endY = height - 1;
        return v;
    }
};

class TilePass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_answers.clear();
        setTileJudgesForTesting({&fakeChdir3, &fakeChdirE2});
        g_nInitSupportLangMode = 1;
    }
    void TearDown() override
    {
        setTileJudgesForTesting({});
        g_nInitSupportLangMode = 0;
    }
};

constexpr int kA4W = 2480;
constexpr int kA4H = 3508;

// The marks are lines of print: a page of them that no tile decides answers 5 (text whose way
// up is open), a blank one 0.
TEST_F(TilePass, TilesAreCutColumnWiseAndBlankOnesSkipped)
{
    struct Case
    {
        const char* name;
        int width;
        int height;
        std::vector<int> marked;  // tiles with text, column-wise
        std::vector<int> answers;
        int result;
        std::vector<KTJAREA> judged;  // chdir3 calls of the first pass, then e2 ones
        int latinCalls;
    };
    const KTJAREA tl{0, 0, 1239, 1753};
    const KTJAREA bl{0, 1754, 1239, 3507};
    const KTJAREA tr{1240, 0, 2479, 1753};
    const KTJAREA br{1240, 1754, 2479, 3507};
    const std::vector<Case> cases = {
        {"business_card_is_one_tile", 1050, 600, {0}, {0}, 5, {{0, 0, 1049, 599}}, 0},
        {"narrow_page_of_157_units_is_one_column",
         1884,
         1200,
         {0},
         {0},
         5,
         {{0, 0, 1883, 1199}},
         0},
        {"a4_four_tiles_column_wise", kA4W, kA4H, {0, 1, 2, 3}, {}, 5, {tl, bl, tr, br}, 0},
        {"blank_tiles_take_no_turn", kA4W, kA4H, {1, 3}, {}, 5, {bl, br}, 0},
        {"all_blank_asks_nothing", kA4W, kA4H, {}, {}, 0, {}, 0},
        // a turn the characters decide is checked by the line test of the whole page, and of
        // every tile kept where the whole page counts no lines
        {"first_deciding_tile_ends_the_pass",
         kA4W,
         kA4H,
         {0, 1, 2, 3},
         {0, 3},
         3,
         {tl, bl, {0, 0, 2479, 3507}, tl, bl, tr, br},
         5},
        // the second pass hands the k-th tile kept with the k-th grid position's rectangle
        {"open_direction_asks_the_line_test_again",
         kA4W,
         kA4H,
         {1, 2},
         {5, 0, 0, 4},
         4,
         {bl, tr, tl, bl, {0, 0, 2479, 3507}, bl, tr},
         5},
        {"second_pass_ends_at_the_first_empty_slot", kA4W, kA4H, {0}, {5, 5}, 5, {tl, tl}, 1},
        {"still_open_after_the_line_test",
         1050,
         600,
         {0},
         {5, 5},
         5,
         {{0, 0, 1049, 599}, {0, 0, 1049, 599}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        g_answers = c.answers;
        MarkedPage page(c.width, c.height, 300);
        const int halfW = c.width > 1884 ? c.width / 2 : c.width;
        const int halfH = c.height > 1884 ? c.height / 2 : c.height;
        for (int t : c.marked) {
            page.mark((t / 2) * halfW + halfW / 2, (t % 2) * halfH + halfH / 2);
        }
        _P2IIMG view = page.view();
        int params[4] = {1, 0, 0, 0};
        EXPECT_EQ(c.result, P2iGetMojiMuki3(&view, params, nullptr, nullptr));
        EXPECT_EQ(1, params[0]);
        ASSERT_EQ(c.judged.size(), g_calls.size());
        int latin = 0;
        for (std::size_t i = 0; i < g_calls.size(); ++i) {
            SCOPED_TRACE(i);
            const KTJAREA& want = c.judged[i];
            const KTJAREA& got = g_calls[i].tile;
            EXPECT_EQ(want.xmin, got.xmin);
            EXPECT_EQ(want.ymin, got.ymin);
            EXPECT_EQ(want.xmax, got.xmax);
            EXPECT_EQ(want.ymax, got.ymax);
            EXPECT_EQ(static_cast<int>(want.xmax - want.xmin + 1), g_calls[i].width);
            EXPECT_EQ(kCountryJapanese, g_calls[i].country);
            latin += g_calls[i].latin ? 1 : 0;
        }
        EXPECT_EQ(c.latinCalls, latin);
    }
}

TEST_F(TilePass, LatinModeAsksTheLineTestOncePerTile)
{
    // the first pass already asked the Latin line test of every kept tile: the second pass
    // takes those answers, and still ends at the first empty slot; with no tile decided, the
    // page is asked once more as a whole
    g_nInitSupportLangMode = 10;
    struct Case
    {
        const char* name;
        std::vector<int> marked;
        std::vector<int> answers;
        int result;
    };
    const Case cases[] = {
        {"every_tile_kept", {0, 1, 2, 3}, {5, 0, 0, 5}, 5},
        {"last_tile_without_text", {0, 1, 2, 3}, {5, 5, 5, 0}, 5},
        {"a_blank_tile_ends_the_second_pass", {1, 2}, {5, 5}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        g_answers = c.answers;
        MarkedPage page(kA4W, kA4H, 300);
        for (int t : c.marked) {
            page.mark((t / 2) * (kA4W / 2) + kA4W / 4, (t % 2) * (kA4H / 2) + kA4H / 4);
        }
        _P2IIMG view = page.view();
        int params[4] = {1, 0, 0, 0};
        EXPECT_EQ(c.result, P2iGetMojiMuki3(&view, params, nullptr, nullptr));
        ASSERT_EQ(c.marked.size() + 1, g_calls.size());
        for (const Call& call : g_calls) {
            EXPECT_TRUE(call.latin);
        }
        const Call& whole = g_calls.back();
        EXPECT_EQ(0u, whole.tile.xmin);
        EXPECT_EQ(0u, whole.tile.ymin);
        EXPECT_EQ(static_cast<std::uint32_t>(kA4W - 1), whole.tile.xmax);
        EXPECT_EQ(static_cast<std::uint32_t>(kA4H - 1), whole.tile.ymax);
        EXPECT_EQ(kA4W, whole.width);
    }
}

// Answers of judgements that count their votes, one per call.
struct Counted
{
    int code;
    SampleVotes samples;
    LineVotes lines;
};
std::vector<Counted> g_counted;
std::size_t g_countedCalls = 0;

int countedChdir3(KTJ_INF*, KTJBITMAP*, KTJ_INF*, KTJBITMAP*, int, SampleVotes* votes)
{
    const Counted& c = g_counted[std::min(g_countedCalls++, g_counted.size() - 1)];
    *votes = c.samples;
    return c.code;
}
int countedChdirE2(KTJ_INF*, KTJBITMAP*, KTJ_INF*, KTJBITMAP*, LineVotes* votes)
{
    const Counted& c = g_counted[std::min(g_countedCalls++, g_counted.size() - 1)];
    *votes = c.lines;
    return c.code;
}

// A tile's turn ends the pass only when the votes behind it are sure of it: well ahead of the
// other turns together (three votes, twice as many samples, three times as many lines). A turn
// it is not sure of counts its votes with the next tiles'; where they are not sure together
// either, the page is left open (5), whatever the turn most of them named.
TEST_F(TilePass, ATurnStandsOnlyWhereItsVotesAreSure)
{
    struct Case
    {
        const char* name;
        int mode;
        std::vector<int> marked;  // tiles of an A4 page with print
        std::vector<Counted> answers;
        int result;
        std::size_t calls;
    };
    const LineVotes none;
    const Counted sure2{2, {{0, 0, 5, 1, 0, 0}}, none};
    const Case cases[] = {
        // the turn the samples decide is checked by the line test of the whole page, then of
        // each tile with print where the whole page counts no lines (one call each)
        {"samples_sure_of_a_turn", 1, {0, 1, 2, 3}, {{2, {{0, 0, 5, 1, 0, 0}}, none}}, 2, 6},
        {"two_unsure_tiles_sure_together",
         2,
         {0, 2},
         {{2, {{0, 0, 3, 0, 1, 0}}, none}, {2, {{1, 0, 3, 0, 0, 0}}, none}},
         2,
         5},
        // a turn the characters are sure of against the lines: those of the whole page sure of
        // the same turn leave the tiles unasked; every line of the tiles telling another turn,
        // two at least, leaves the page open, and lines split or a single one do not
        {"whole_page_lines_sure_of_the_turn", 2, {0}, {sure2, {0, {}, {0, 3, 4, 2}}}, 2, 2},
        {"whole_page_lines_sure_of_another", 2, {0}, {sure2, {0, {}, {3, 0, 4, 2}}}, 5, 2},
        {"every_line_of_the_tiles_tells_another",
         2,
         {0, 2},
         {sure2, {0, {}, none}, {0, {}, {1, 0, 4, 2}}, {0, {}, {1, 0, 4, 2}}},
         5,
         4},
        {"a_line_of_the_tiles_tells_the_turn",
         2,
         {0, 2},
         {sure2, {0, {}, none}, {0, {}, {2, 0, 4, 2}}, {0, {}, {0, 1, 4, 2}}},
         2,
         4},
        {"a_single_line_tells_another",
         2,
         {0},
         {sure2, {0, {}, none}, {0, {}, {1, 0, 4, 2}}},
         2,
         3},
        {"a_few_samples_ahead", 2, {1}, {{3, {{0, 0, 1, 2, 0, 0}}, none}}, 5, 1},
        {"tiles_against_each_other",
         3,
         {0, 1},
         {{2, {{0, 0, 3, 0, 1, 0}}, none}, {4, {{0, 0, 1, 0, 3, 0}}, none}},
         5,
         2},
        {"three_lines_up", 10, {0}, {{1, {}, {3, 0, 1, 3}}}, 1, 1},
        {"ten_lines_up_seven_down", 10, {0}, {{1, {}, {10, 7, 1, 3}}}, 5, 1},
    };
    setTileJudgesForTesting({&countedChdir3, &countedChdirE2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_counted = c.answers;
        g_countedCalls = 0;
        g_nInitSupportLangMode = c.mode;
        MarkedPage page(kA4W, kA4H, 300);
        for (int t : c.marked) {
            page.mark((t / 2) * (kA4W / 2) + kA4W / 4, (t % 2) * (kA4H / 2) + kA4H / 4);
        }
        _P2IIMG view = page.view();
        int params[4] = {c.mode, 0, 0, 0};
        EXPECT_EQ(c.result, P2iGetMojiMuki3(&view, params, nullptr, nullptr));
        EXPECT_EQ(c.calls, g_countedCalls);
    }
}

TEST_F(TilePass, LanguageModeChoosesTheJudgementAndIsPutBack)
{
    struct Case
    {
        const char* name;
        int field;
        int inForce;
        int calls;
        bool latin;
        std::uint8_t country;
    };
    const Case cases[] = {
        {"japanese", 1, 1, 1, false, kCountryJapanese},
        {"korean", 4, 1, 1, false, 4},
        {"mode_in_force", 0, 3, 1, false, 3},
        {"latin_in_force_wins", 1, 10, 1, true, kCountryLatin},
        {"other_mode_is_not_judged", 7, 1, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        g_nInitSupportLangMode = c.inForce;
        MarkedPage page(1050, 600, 300);
        page.mark(400, 300);
        _P2IIMG view = page.view();
        int params[4] = {c.field, 0, 0, 0};
        // the mark is print no judgement decides: open (5) where the mode is judged at all
        EXPECT_EQ(c.calls > 0 ? 5 : 0, P2iGetMojiMuki3(&view, params, nullptr, nullptr));
        EXPECT_EQ(c.field, params[0]);
        ASSERT_EQ(static_cast<std::size_t>(c.calls), g_calls.size());
        if (c.calls > 0) {
            EXPECT_EQ(c.latin, g_calls[0].latin);
            EXPECT_EQ(c.country, g_calls[0].country);
        }
    }
}

TEST_F(TilePass, BlackAndWhiteTilesFlipTheirRowsForColourOrderOne)
{
    // a 1-bit card whose top row is black on the left half only
    const int w = 1000;
    const int h = 600;
    const int bpl = 128;
    std::vector<std::uint8_t> bits(std::size_t(bpl) * h, 0);
    std::memset(bits.data(), 0xFF, 62);
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        g_calls.clear();
        _P2IIMG view;
        view.data = bits.data();
        view.depth = 1;
        view.colorOrder = order;
        view.width = w;
        view.height = h;
        view.rowBytes = bpl;
        view.size = static_cast<std::uint32_t>(bits.size());
        view.xRes = view.yRes = 300;
        int params[4] = {1, 0, 0, 0};
        EXPECT_EQ(0, P2iGetMojiMuki3(&view, params, nullptr, nullptr));
        ASSERT_EQ(1u, g_calls.size());
        EXPECT_EQ(order == 0 ? 0xFF : 0x00, g_calls[0].firstRow[0]);
    }
}

TEST_F(TilePass, UnusablePagesAreRefusedBeforeAnyJudgement)
{
    MarkedPage low(200, 280, 24);  // 24 dpi: no whole unit of 1/25 inch
    low.mark(10, 10);
    _P2IIMG view = low.view();
    int params[4] = {1, 0, 0, 0};
    EXPECT_EQ(-1003, P2iGetMojiMuki3(&view, params, nullptr, nullptr));
    view = MarkedPage(100, 100, 300).view();
    view.depth = 32;
    EXPECT_EQ(-1003, P2iGetMojiMuki3(&view, params, nullptr, nullptr));
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
