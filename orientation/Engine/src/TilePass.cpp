// The page engine's pass over a page: one, two or four tiles, blank tiles skipped, each
// remaining tile binarised and judged until one decides surely; tiles that held text of an
// open direction are judged again by the Latin line test. Latin text that no tile decides is
// judged once more as a whole page, then by the lines of every tile together.
//
// Notes
//   (1) A judgement decides only when it is sure of its turn: the samples or lines behind it
//       must be well ahead of the other turns (the rules of TurnRules.h). A turn named by
//       a character or two read one way more than another, or by a few more lines up than
//       down, leaves the page open (5) unless the votes of every tile together are sure: such
//       a page is then settled by a reading of its text, or named, never turned on a guess.
//   (2) A page no judgement decides answers 5 when its tiles show text (rows or columns of
//       character-sized shapes standing clear, dark on light paper) and 0 when they show none
//       (a blank page, a photograph whose grain the character test read a few characters in,
//       or whose texture and edges stand in rows), so that a page of text left open is never
//       taken for a page without text, nor a picture for text. The same holds for a page the
//       Latin lines leave open against its characters' vote.
//   (3) Each rule that gives the page its code on the way is a step of the page's trace
//       (lv::dudoru::traceStep), which the orientation entry writes to the console log.
#include "lvdudoru/BoxRoutines.h"
#include "lvdudoru/CharTest.h"
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/LineJudge.h"
#include "lvdudoru/P2icMuki.h"
#include "lvdudoru/TurnRules.h"
#include "lvimg/BlankJudge.h"
#include "lvimg/Gray2Mono.h"
#include "lvimg/PrintLines.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

int g_nInitSupportLangMode = 0;

namespace {

using lv::dudoru::traceStep;
using lv::dudoru::TurnVerdict;

TileJudges g_judges;  // empty: the engine's own

constexpr int kUnitsPerInch = 25;
constexpr int kWideUnits = 157;  // 6.28 inches: wider pages get two columns of tiles
constexpr int kUndecidedText = 5;
constexpr int kLatinMode = 10;

struct TileRect
{
    int left;
    int top;
    int right;
    int bottom;
};

// Tile pixels owned by the pass.
struct Store
{
    _P2IIMG slot[4];
    int used = 0;
    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() { clear(); }
    void clear()
    {
        for (int i = 0; i < used; ++i) {
            std::free(slot[i].data);
        }
        used = 0;
    }
};

// The tiles in the order a pass visited them (blank tiles skipped), as views of the pixels
// their Tiles record holds.
struct Visited
{
    _P2IIMG slot[4];
    int used = 0;
    void clear() { used = 0; }
};

std::uint8_t countryOf(int mode)
{
    if (mode == 0) {
        mode = g_nInitSupportLangMode;
        if (mode == 1) {
            return kCountryJapanese;
        }
        return mode >= 2 && mode <= 4 ? static_cast<std::uint8_t>(mode) : kCountryLatin;
    }
    if (mode == 1) {
        return kCountryJapanese;
    }
    return mode >= 2 && mode <= 4 ? static_cast<std::uint8_t>(mode) : kCountryLatin;
}

KTJBITMAP asKtj(const _P2IIMG& p)
{
    KTJBITMAP k;
    k.width = static_cast<std::uint16_t>(p.width);
    k.height = static_cast<std::uint16_t>(p.height);
    k.bpl = static_cast<std::uint16_t>(p.rowBytes);
    k.data = p.data;
    k.h_dpi = static_cast<std::uint16_t>(p.xRes);
    k.v_dpi = static_cast<std::uint16_t>(p.yRes);
    k.length = static_cast<std::uint32_t>(p.rowBytes) * static_cast<std::uint32_t>(p.height);
    k.depth = static_cast<std::uint8_t>(p.depth);
    return k;
}

// The black-and-white tile of a gray page: 0, 1 when it is blank, or -1002.
int grayTile(const _P2IIMG& page, const TileRect& t, _P2IIMG* out)
{
    _P2IIMG view = page;
    view.startX = t.left;
    view.startY = t.top;
    view.endX = t.right;
    view.endY = t.bottom;
    int level = 0;
    const int blank = P2iJugWhitePaper(&view, &level);
    if (blank < 0) {
        return kMukiMemErr;
    }
    if (blank == 1) {
        return 1;
    }
    IN_PARA_GR2MO para;
    para.mode = page.xRes >= 500 ? -1 : 0;
    _P2IIMG mono;
    if (P2i_gray2mono(&view, &para, &mono) != 0) {
        return kMukiMemErr;
    }
    std::uint8_t* pixels = mono.data;  // the store frees it as it frees its own copies
    if (page.colorOrder == 1) {
        // rows the other way up, into a buffer of the store's own
        pixels = static_cast<std::uint8_t*>(std::malloc(mono.size));
        if (pixels == nullptr) {
            (void)P2i_gray2mono_free(nullptr, nullptr, &mono);
            return kMukiMemErr;
        }
        for (int r = 0; r < mono.height; ++r) {
            std::memcpy(pixels + static_cast<std::size_t>(r) * mono.rowBytes,
                        mono.data + static_cast<std::size_t>(mono.height - 1 - r) * mono.rowBytes,
                        static_cast<std::size_t>(mono.rowBytes));
        }
        (void)P2i_gray2mono_free(nullptr, nullptr, &mono);
    }
    *out = mono;
    out->data = pixels;
    out->depth = 1;
    out->colorOrder = page.colorOrder;
    out->xRes = page.xRes;
    out->yRes = page.yRes;
    out->startX = 0;
    out->startY = 0;
    out->endX = mono.width - 1;
    out->endY = mono.height - 1;
    return 0;
}

// The tile of a black-and-white page, cut at its exact first pixel (a copy in whole bytes
// would start up to 7 pixels right of the tile and no longer match the page the samples are
// cut from): 0 or -1002.
int monoTile(const _P2IIMG& page, const TileRect& t, _P2IIMG* out)
{
    const int w = t.right - t.left + 1;
    const int h = t.bottom - t.top + 1;
    const int bpl = (w + 31) / 32 * 4;
    auto* pixels = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bpl) * h, 1));
    if (pixels == nullptr) {
        return kMukiMemErr;
    }
    const int shift = t.left & 7;
    const int firstByte = t.left >> 3;
    const int rowBytes = (w + 7) / 8;
    for (int r = 0; r < h; ++r) {
        const int to = page.colorOrder == 1 ? h - 1 - r : r;
        const std::uint8_t* in =
            page.data + static_cast<std::size_t>(t.top + r) * page.rowBytes + firstByte;
        const int available = page.rowBytes - firstByte;
        std::uint8_t* o = pixels + static_cast<std::size_t>(to) * bpl;
        for (int k = 0; k < rowBytes; ++k) {
            const unsigned hi = k < available ? in[k] : 0u;
            const unsigned lo = k + 1 < available ? in[k + 1] : 0u;
            o[k] = static_cast<std::uint8_t>(((hi << shift) | (lo >> (8 - shift))) & 0xFF);
        }
        if ((w & 7) != 0) {
            o[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - (w & 7)));
        }
    }
    *out = _P2IIMG{};
    out->data = pixels;
    out->depth = 1;
    out->colorOrder = page.colorOrder;
    out->width = w;
    out->height = h;
    out->rowBytes = bpl;
    out->size = static_cast<std::uint32_t>(bpl) * static_cast<std::uint32_t>(h);
    out->xRes = page.xRes;
    out->yRes = page.yRes;
    out->endX = w - 1;
    out->endY = h - 1;
    return 0;
}

// What a tile's judgement counted behind its answer; `counted` is false for a test's
// judgement that counts nothing (its answers stand as they are).
struct TileVotes
{
    bool counted = false;
    LineVotes lines;
    SampleVotes samples;
};

int judgeTile(const _P2IIMG& tile, const TileRect& t, const KTJBITMAP& pagePic, int mode,
              bool latinOnly, HangulFinals* finals = nullptr, TileVotes* votes = nullptr)
{
    KTJBITMAP tilePic = asKtj(tile);
    KTJBITMAP pageCopy = pagePic;
    const std::uint8_t country = countryOf(mode);
    KTJ_INF first{};
    first.chcategory = kAllCategories;
    first.country = country;
    first.rcgarea = {0, 0, static_cast<std::uint32_t>(tile.width - 1),
                     static_cast<std::uint32_t>(tile.height - 1)};
    KTJ_INF placement{};
    placement.chcategory = kAllCategories;
    placement.country = country;
    placement.rcgarea = {static_cast<std::uint32_t>(t.left), static_cast<std::uint32_t>(t.top),
                         static_cast<std::uint32_t>(t.right), static_cast<std::uint32_t>(t.bottom)};
    if (latinOnly || mode == kLatinMode) {
        LineVotes counted;
        const int judged =
            g_judges.chdir_e2 != nullptr
                ? g_judges.chdir_e2(&first, &tilePic, &placement, &pageCopy, &counted)
                : dudoru_chdir_e2_votes(&first, &tilePic, &pageCopy, &counted);
        if (votes != nullptr) {
            votes->counted = g_judges.chdir_e2 == nullptr || counted.upCode != 0;
            votes->lines = counted;
        }
        return judged;
    }
    if (mode >= 0 && mode <= 4) {
        SampleVotes counted;
        const int judged =
            g_judges.chdir3 != nullptr
                ? g_judges.chdir3(&first, &tilePic, &placement, &pageCopy, 1, &counted)
                : dudoru_chdir3_votes(&first, &tilePic, &placement, &pageCopy, 1, &counted);
        if (votes != nullptr) {
            votes->counted = g_judges.chdir3 == nullptr ||
                             std::any_of(std::begin(counted.count), std::end(counted.count),
                                         [](int n) { return n != 0; });
            votes->samples = counted;
        }
        if (finals != nullptr && country == kCountryKorean) {
            *finals = hangulFinalsOfStrip(first, tilePic);
        }
        return judged;
    }
    return -100;  // no judgement for this mode: the previous result stands
}

// Whether a judgement's turn (1-4) stands: sure of it by the votes behind it, or given by a
// test's judgement, which counts no votes. The verdict's code is the turn where it stands.
lv::dudoru::TurnVerdict sureOf(int judged, const TileVotes& votes)
{
    if (!votes.counted) {
        return {judged, "a judgement that counts no votes"};
    }
    lv::dudoru::TurnVerdict v = votes.lines.upCode != 0 ? lv::dudoru::linesSure(votes.lines)
                                                        : lv::dudoru::samplesSure(votes.samples);
    v.code = v.code == judged ? judged : 0;
    return v;
}

// The tiles of a page: one or two columns and rows.
struct Grid
{
    int columns = 1;
    int rows = 1;
    int tileW = 0;
    int tileH = 0;
    TileRect rect(int col, int row) const
    {
        return {col * tileW, row * tileH, col * tileW + tileW - 1, row * tileH + tileH - 1};
    }
};

Grid gridOf(const _P2IIMG& page)
{
    const int ux = page.xRes / kUnitsPerInch;
    const int uy = page.yRes / kUnitsPerInch;
    Grid grid;
    grid.columns = page.width / ux > kWideUnits ? 2 : 1;
    grid.rows = page.height / uy > kWideUnits ? 2 : 1;
    grid.tileW = page.width / grid.columns;
    grid.tileH = page.height / grid.rows;
    return grid;
}

// The tiles of one page's decision, each binarised once however many of the decision's passes
// (the Hangul shape, the tile judgements, the check for Hangul after a Latin turn) ask for it.
class Tiles
{
public:
    Tiles(const _P2IIMG& page, const Grid& grid) : m_page(page), m_grid(grid) {}

    // The tile at (col, row): 0, 1 when it is blank, or -1002.
    int get(int col, int row, _P2IIMG* out)
    {
        const int k = col * m_grid.rows + row;
        if (m_state[k] == kUnknown) {
            _P2IIMG tile;
            const TileRect t = m_grid.rect(col, row);
            int r = 0;
            if (m_page.depth == 8) {
                r = grayTile(m_page, t, &tile);
            } else if (monoTile(m_page, t, &tile) != 0) {
                r = kMukiMemErr;
            }
            if (r < 0) {
                return kMukiMemErr;
            }
            if (r == 1) {
                m_state[k] = kBlank;
            } else {
                m_held.slot[m_held.used] = tile;
                m_state[k] = m_held.used++;
            }
        }
        if (m_state[k] == kBlank) {
            return 1;
        }
        *out = m_held.slot[m_state[k]];
        return 0;
    }

    // fn(tile, rect) for every tile that is not blank, column by column: 0, or -1002.
    template <class Fn>
    int forEachShown(Fn&& fn)
    {
        for (int col = 0; col < m_grid.columns; ++col) {
            for (int row = 0; row < m_grid.rows; ++row) {
                _P2IIMG tile;
                const int r = get(col, row, &tile);
                if (r < 0) {
                    return kMukiMemErr;
                }
                if (r == 0) {
                    fn(tile, m_grid.rect(col, row));
                }
            }
        }
        return 0;
    }

private:
    static constexpr int kUnknown = -2;
    static constexpr int kBlank = -1;
    const _P2IIMG& m_page;
    Grid m_grid;
    int m_state[4] = {kUnknown, kUnknown, kUnknown, kUnknown};
    Store m_held;
};

// The Hangul shape of the page's non-blank tiles: 0, or -1002.
int hangulOfTiles(Tiles& tiles, HangulShape* shape)
{
    return tiles.forEachShown([shape](const _P2IIMG& tile, const TileRect&) {
        KTJBITMAP tilePic = asKtj(tile);
        KTJ_INF whole{};
        whole.rcgarea = {0, 0, static_cast<std::uint32_t>(tile.width - 1),
                         static_cast<std::uint32_t>(tile.height - 1)};
        *shape += hangulShapeOfStrip(whole, tilePic);
    });
}

}  // namespace

void setTileJudgesForTesting(const TileJudges& judges) { g_judges = judges; }

namespace {

// The tiles' decision; *byHangulShape tells whether the shape of the page's Hangul named its
// turn surely.
int tilePass(_P2IIMG* page, int* params, std::optional<Tiles>& kept, bool* byHangulShape)
{
    *byHangulShape = false;
    if (page == nullptr || params == nullptr || page->data == nullptr) {
        return kMukiImageErr;
    }
    if (page->depth != 8 && page->depth != 1) {
        return kMukiImageErr;
    }
    // the engine's pictures and boxes are 16-bit, and labelling stops short of 32767
    if (page->width <= 0 || page->height <= 0 || page->width >= kMukiMaxSide ||
        page->height >= kMukiMaxSide || page->rowBytes <= 0 || page->rowBytes > 0xFFFF) {
        return kMukiImageErr;
    }
    const int saved = params[0];
    struct Restore
    {
        int* field;
        int value;
        ~Restore() { *field = value; }
    } restore{params, saved};
    if (g_nInitSupportLangMode == kLatinMode) {
        params[0] = kLatinMode;
    }
    const int mode = params[0];
    const int ux = page->xRes / kUnitsPerInch;
    const int uy = page->yRes / kUnitsPerInch;
    if (ux == 0 || uy == 0) {
        return kMukiImageErr;
    }
    const Grid grid = gridOf(*page);
    Tiles& tiles = kept.emplace(*page, grid);
    const int columns = grid.columns;
    const int rows = grid.rows;
    const KTJBITMAP pagePic = asKtj(*page);
    const auto rectOf = [&](int col, int row) { return grid.rect(col, row); };

    Visited store;
    // upside-down Hangul reads about as well as upright Hangul, so a Korean tile's vote is
    // checked against the side of the vowels' long strokes on which the final consonants
    // sit; a tile with too few of them leaves its vote to the next tiles, checked against
    // the finals of every tile read
    const bool korean = mode >= 0 && mode <= 4 && countryOf(mode) == kCountryKorean;
    if (korean) {
        // Hangul is judged by the shape of its syllables over the whole page first: that vote
        // is sure or the page's Hangul leaves it as it is; the character readings below
        // decide only a page with too little Hangul to tell
        HangulShape shape;
        if (hangulOfTiles(tiles, &shape) != 0) {
            return kMukiMemErr;
        }
        const TurnVerdict byShape = lv::dudoru::hangulShapeSure(hangulShapeOdds(shape));
        traceStep("the Hangul shape", byShape);
        *byHangulShape = byShape.code >= 1 && byShape.code <= 4;
        if (byShape.code != 0) {
            return byShape.code;  // a turn, or Hangul whose way up is not sure: left as it is
        }
        store.clear();
    }
    // in Latin mode the first pass already asked the line judgement of each kept tile, with
    // the records the second pass would hand it (it reads neither the placement nor the
    // pixels of the page, only its resolution): its answers are kept for the second pass
    int lineAnswers[4] = {};
    TileVotes lineCounts[4];
    const bool linesAsked = mode == kLatinMode;
    int undecided = 0;
    int result = 0;
    HangulFinals pageFinals;
    int firstKoreanVote = 0;
    int lineVotes[5] = {};    // the tiles' lines by the code they give, for a short page
    SampleVotes pageSamples;  // the tiles' samples, for a page no tile is sure of
    // a judgement named a turn it was not sure of: the last such, for the trace
    std::string guess;
    const auto tileName = [&](int k) { return "tile " + std::to_string(k + 1); };
    const auto decided = [&](const std::string& what, const TurnVerdict& v) {
        traceStep(what, v);
        return v.code;
    };
    // a page no judgement turned: open where one named a turn it was not sure of
    const auto noTurn = [&](int code) {
        const bool guessed = !guess.empty();
        return decided("the tiles",
                       {guessed ? kUndecidedText : code,
                        guessed ? "a turn named unsurely (" + guess + ")" : "no turn named"});
    };
    for (int col = 0; col < columns; ++col) {
        for (int row = 0; row < rows; ++row) {
            const TileRect t = rectOf(col, row);
            _P2IIMG tile;
            const int r = tiles.get(col, row, &tile);
            if (r < 0) {
                return kMukiMemErr;
            }
            if (r == 1) {
                continue;  // blank: no slot, nothing decided
            }
            const int k = store.used;
            store.slot[store.used++] = tile;
            HangulFinals finals;
            TileVotes votes;
            const int judged = judgeTile(tile, t, pagePic, mode, false, &finals, &votes);
            pageFinals += finals;
            pageSamples += votes.samples;
            if (votes.lines.upCode != 0) {
                lineVotes[votes.lines.upCode] += votes.lines.up;
                lineVotes[votes.lines.downCode] += votes.lines.down;
            }
            lineAnswers[k] = judged;
            lineCounts[k] = votes;
            if (judged == -100) {
                continue;
            }
            const TurnVerdict sure =
                judged >= 1 && judged <= 4 ? sureOf(judged, votes) : TurnVerdict{};
            if (judged >= 1 && judged <= 4 && korean && sure.code == 0) {
                // a Korean page's few characters read one way more than another do not turn
                // it, whatever its finals say: they are no surer on a page of too little
                // Hangul, and on one of other text they are no finals at all
                guess = tileName(k) + ": " + sure.why;
                continue;
            }
            if (judged >= 1 && judged <= 4 && korean) {
                KTJBITMAP tilePic = asKtj(tile);
                if ((judged == 2 || judged == 4) &&
                    jdge_linedir(&tilePic, 0, 0, tile.width, tile.height) == 1) {
                    // lines across read a quarter turned: the columns' finals decide, or
                    // the next tiles do
                    if (const TurnVerdict across = lv::dudoru::hangulAcrossCheck(judged, finals);
                        across.code != 0) {
                        return decided(tileName(k), across);
                    }
                    continue;
                }
                if (lv::dudoru::hangulFinalsTell(judged, finals)) {
                    return decided(tileName(k), lv::dudoru::hangulTurnCheck(judged, finals));
                }
                firstKoreanVote = firstKoreanVote != 0 ? firstKoreanVote : judged;
                continue;
            }
            if (judged >= 1 && judged <= 4) {
                if (sure.code != 0) {
                    return decided(tileName(k), sure);
                }
                // a turn the tile's votes do not make sure of: the next tiles' votes count
                // with its own
                guess = tileName(k) + ": " + sure.why;
                continue;
            }
            if (judged == kUndecidedText) {
                ++undecided;
                result = kUndecidedText;
            } else {
                result = 0;
            }
        }
    }
    if (firstKoreanVote != 0) {
        return decided("the finals of every tile",
                       lv::dudoru::hangulTurnCheck(firstKoreanVote, pageFinals));
    }
    if (!korean) {
        // the samples of every tile together, where no tile was sure alone
        if (const TurnVerdict pooled = lv::dudoru::samplesSure(pageSamples); pooled.code != 0) {
            return decided("the samples of every tile", pooled);
        }
    }
    if (linesAsked && store.used > 1) {
        // a short page's few lines, cut by the tiles, are too few in any one tile for a
        // judgement: the whole page is judged once more with its lines whole
        const TileRect whole{0, 0, page->width - 1, page->height - 1};
        Store wholeStore;
        _P2IIMG picture;
        if (page->depth == 8) {
            const int r = grayTile(*page, whole, &picture);
            if (r < 0) {
                return kMukiMemErr;
            }
            if (r == 1) {
                return decided("the whole page", {0, "blank"});
            }
        } else if (monoTile(*page, whole, &picture) != 0) {
            return kMukiMemErr;
        }
        wholeStore.slot[wholeStore.used++] = picture;
        TileVotes votes;
        const int judged = judgeTile(picture, whole, pagePic, mode, true, nullptr, &votes);
        if (judged >= 1 && judged <= 4) {
            const TurnVerdict sure = sureOf(judged, votes);
            if (sure.code != 0) {
                return decided("the whole page", sure);
            }
            guess = "the whole page: " + sure.why;
        }
        // lines cut by the tiles, each too few for its tile, still vote together
        if (const TurnVerdict pooled = lv::dudoru::pooledLinesSure(lineVotes); pooled.code != 0) {
            if (pooled.code != kUndecidedText) {
                return decided("the tiles' lines", pooled);
            }
            guess = pooled.why;
        }
    }
    if (store.used == 0 || undecided == 0) {
        return noTurn(0);
    }
    int k = 0;
    for (int col = 0; col < columns; ++col) {
        for (int row = 0; row < rows; ++row, ++k) {
            if (k >= store.used) {
                return noTurn(0);
            }
            TileVotes votes;
            const int judged = linesAsked ? lineAnswers[k]
                                          : judgeTile(store.slot[k], rectOf(col, row), pagePic,
                                                      mode, true, nullptr, &votes);
            if (linesAsked) {
                votes = lineCounts[k];
            }
            if (judged >= 1 && judged <= 4) {
                const TurnVerdict sure = sureOf(judged, votes);
                if (sure.code != 0) {
                    return decided(tileName(k) + "'s lines", sure);
                }
                guess = tileName(k) + "'s lines: " + sure.why;
                continue;
            }
            result = judged == kUndecidedText ? kUndecidedText : 0;
        }
    }
    return noTurn(result);
}

// Whether a page holds Hangul: its syllables' shape gives a sure vote, or at least as many
// votes as decide a Korean page, on the axis of its lines.
bool showsHangul(const _P2IIMG& page, std::optional<Tiles>& kept)
{
    const Grid grid = gridOf(page);
    Tiles& tiles = kept ? *kept : kept.emplace(page, grid);
    HangulShape shape;
    if (hangulOfTiles(tiles, &shape) != 0) {
        return false;
    }
    return lv::dudoru::hangulShapeSure(hangulShapeOdds(shape)).code != 0;
}

// The paper and ink levels of a gray page's pixels in a box (page coordinates, corners
// inclusive): the level four in five of them reach at most, and that of the darkest twentieth.
void levelsOf(const _P2IIMG& page, int x1, int y1, int x2, int y2, int* paper, int* ink)
{
    std::array<int, 256> histogram{};
    for (int y = y1; y <= y2; ++y) {
        const std::uint8_t* row = page.data + static_cast<std::size_t>(y) * page.rowBytes;
        for (int x = x1; x <= x2; ++x) {
            ++histogram[row[x]];
        }
    }
    const long n = static_cast<long>(x2 - x1 + 1) * (y2 - y1 + 1);
    *paper = -1;
    *ink = -1;
    long below = 0;
    for (int level = 0; level < 256 && *paper < 0; ++level) {
        below += histogram[static_cast<std::size_t>(level)];
        if (*ink < 0 && 20 * below >= n) {
            *ink = level;
        }
        if (5 * below >= 4 * n) {
            *paper = level;
        }
    }
}

// The lines of print of a tile's black-and-white picture, cut from the page at `t` (its rows the
// other way up where `flipped`), each weighed against the gray page's paper until one stands on
// it. A black-and-white page's print is its ink on its paper.
void printOfTile(const _P2IIMG& page, const _P2IIMG& picture, const TileRect& t, bool flipped,
                 lv::dudoru::PrintFigures* print)
{
    KTJBITMAP pic = asKtj(picture);
    ABITMAP bmp;
    copystruct_ktjbmp2abmp(&pic, &bmp);
    const ARECT area{0, 0, picture.width, picture.height};
    std::vector<PrintLine> lines;
    if (findPrintLines(&bmp, &area, picture.xRes, 0, &lines) != 0) {
        return;
    }
    for (const PrintLine& l : lines) {
        ++print->lines;
        print->paper = 255;
        print->ink = 0;
        if (page.depth == 8) {
            const int top = flipped ? picture.height - 1 - l.y2 : l.y1;
            const int bottom = flipped ? picture.height - 1 - l.y1 : l.y2;
            levelsOf(page, t.left + l.x1, t.top + top, t.left + l.x2, t.top + bottom, &print->paper,
                     &print->ink);
        }
        if (lv::dudoru::printOnPaper(print->paper, print->ink)) {
            ++print->onPaper;
            return;
        }
    }
}

// The tile of a gray page made black and white at the middle level: no adaptive threshold,
// which would raise a blank tile's show-through and noise to the strength of print. 0, or
// -1002.
int darkOfTile(const _P2IIMG& page, const TileRect& t, Store& held, _P2IIMG* out)
{
    const int w = t.right - t.left + 1;
    const int h = t.bottom - t.top + 1;
    const int bpl = (w + 31) / 32 * 4;
    auto* pixels = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bpl) * h, 1));
    if (pixels == nullptr) {
        return kMukiMemErr;
    }
    constexpr std::uint8_t kMiddle = 128;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in =
            page.data + static_cast<std::size_t>(t.top + y) * page.rowBytes + t.left;
        std::uint8_t* o = pixels + static_cast<std::size_t>(y) * bpl;
        for (int x = 0; x < w; ++x) {
            if (in[x] < kMiddle) {
                o[x >> 3] = static_cast<std::uint8_t>(o[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }
    *out = _P2IIMG{};
    out->data = pixels;
    out->depth = 1;
    out->width = w;
    out->height = h;
    out->rowBytes = bpl;
    out->size = static_cast<std::uint32_t>(bpl) * static_cast<std::uint32_t>(h);
    out->xRes = page.xRes;
    out->yRes = page.yRes;
    out->endX = w - 1;
    out->endY = h - 1;
    held.slot[held.used++] = *out;
    return 0;
}

// The print of the page's tiles, until a line stands on paper. A tile the blank test passed over
// is looked at as well: a word or two of print leaves too few marks on its coarse grid to count.
lv::dudoru::PrintFigures printOnPage(const _P2IIMG& page, std::optional<Tiles>& kept)
{
    const Grid grid = gridOf(page);
    Tiles& tiles = kept ? *kept : kept.emplace(page, grid);
    lv::dudoru::PrintFigures print;
    for (int col = 0; col < grid.columns && print.onPaper == 0; ++col) {
        for (int row = 0; row < grid.rows && print.onPaper == 0; ++row) {
            _P2IIMG tile;
            const int r = tiles.get(col, row, &tile);
            if (r == 0) {
                printOfTile(page, tile, grid.rect(col, row), page.colorOrder == 1, &print);
            }
            if (r == 1 && page.depth == 8) {
                Store held;
                if (darkOfTile(page, grid.rect(col, row), held, &tile) == 0) {
                    printOfTile(page, tile, grid.rect(col, row), false, &print);
                }
            }
        }
    }
    return print;
}

// Whether the page shows text (the rule textShown), added to the decision's steps with `code`
// where it does (an open page's 5, a turn's code) and 0 where it shows none.
bool pageShowsText(const _P2IIMG& page, std::optional<Tiles>& kept, int code)
{
    TurnVerdict text = lv::dudoru::textShown(printOnPage(page, kept));
    const bool shown = text.code != 0;
    text.code = shown ? code : 0;
    traceStep("text on the page", text);
    return shown;
}

// The lines the Latin line test counted on a page (the tops and bottoms of their letters), by
// the code each of them gives.
struct LineTally
{
    int byCode[5] = {};
    void add(const LineVotes& v)
    {
        if (v.upCode != 0) {
            byCode[v.upCode] += v.up;
            byCode[v.downCode] += v.down;
        }
    }
};

// The Latin line test's votes on the lines of the whole page: 0, or -1002 when memory runs
// out. A blank page counts no lines.
int wholePageLineVotes(const _P2IIMG& page, int mode, LineVotes* votes)
{
    *votes = LineVotes{};
    const TileRect whole{0, 0, page.width - 1, page.height - 1};
    Store held;
    _P2IIMG picture;
    if (page.depth == 8) {
        const int r = grayTile(page, whole, &picture);
        if (r != 0) {
            return r < 0 ? kMukiMemErr : 0;
        }
    } else if (monoTile(page, whole, &picture) != 0) {
        return kMukiMemErr;
    }
    held.slot[held.used++] = picture;
    TileVotes counted;
    (void)judgeTile(picture, whole, asKtj(page), mode, true, nullptr, &counted);
    *votes = counted.lines;
    return 0;
}

// The Latin line test's votes on the lines of every tile of the page together: 0, or -1002.
int tileLineVotes(const _P2IIMG& page, int mode, Tiles& tiles, LineTally* tally)
{
    return tiles.forEachShown([&](const _P2IIMG& tile, const TileRect& rect) {
        TileVotes counted;
        (void)judgeTile(tile, rect, asKtj(page), mode, true, nullptr, &counted);
        tally->add(counted.lines);
    });
}

// Whether the lines of a page tell another turn than the Japanese, Chinese or Korean
// character vote's `judged`, for the page to be left open: the lines of the whole page surely
// name another turn, or every line counted names the same other one (those of the whole page,
// or of its tiles where the whole page shows no lines: a few lines along one side of a sheet
// leave the direction of its lines open, while the tile that holds them shows it). Hangul's
// lines read the other way up to this test, as consistently, so a page of Hangul is left to
// its characters' vote unless its lines are sure. -1002 when memory runs out.
int linesTellAnotherTurn(const _P2IIMG& page, int mode, int judged, std::optional<Tiles>& kept)
{
    LineVotes whole;
    if (wholePageLineVotes(page, mode, &whole) != 0) {
        return kMukiMemErr;
    }
    if (const TurnVerdict lines = lv::dudoru::pageLinesAgainst(judged, whole); lines.code != 0) {
        traceStep("the page's Latin lines", lines);
        return lines.code == kUndecidedText ? 1 : 0;
    }
    LineTally tally;
    tally.add(whole);
    Tiles& tiles = kept ? *kept : kept.emplace(page, gridOf(page));
    if (whole.up + whole.down == 0 && tileLineVotes(page, mode, tiles, &tally) != 0) {
        return kMukiMemErr;
    }
    const int agreed = lv::dudoru::linesAgreed(tally.byCode);
    const bool hangul = agreed != 0 && agreed != judged && showsHangul(page, kept);
    const TurnVerdict every = lv::dudoru::everyLineAgainst(judged, agreed, hangul);
    if (agreed != 0) {
        traceStep("the Latin lines counted", every);
    }
    return every.code == kUndecidedText ? 1 : 0;
}

}  // namespace

bool P2iShowsText(const _P2IIMG& page, int code)
{
    if (page.data == nullptr || (page.depth != 8 && page.depth != 1) ||
        page.xRes / kUnitsPerInch == 0 || page.yRes / kUnitsPerInch == 0) {
        return false;
    }
    std::optional<Tiles> tiles;
    return pageShowsText(page, tiles, code);
}

int P2iGetMojiMuki3(_P2IIMG* page, int* params, void* /*unused1*/, void* /*unused2*/)
{
    lv::dudoru::startPageTrace();
    const bool latin =
        g_nInitSupportLangMode == kLatinMode || (params != nullptr && params[0] == kLatinMode);
    // the tiles the pass binarised serve the checks for Hangul and for text as well
    std::optional<Tiles> tiles;
    bool byHangulShape = false;
    const int judged = tilePass(page, params, tiles, &byHangulShape);
    // the Latin line test reads the tops and bottoms of a line's letters; Hangul's syllables
    // have neither a baseline nor ascenders, so what it says of a page of Hangul is no sure
    // vote either way, upright included, and such a page is left open
    if (latin && judged >= 1 && judged <= 4 && showsHangul(*page, tiles)) {
        traceStep("the Latin lines' turn", {kUndecidedText, "on a page of Hangul: no vote"});
        return pageShowsText(*page, tiles, kUndecidedText) ? kUndecidedText : 0;
    }
    // a Japanese, Chinese or Korean vote reads its own characters' shapes in Latin letters
    // as well, as surely and as wrongly: where the letters' tops and bottoms surely tell
    // another turn, or every line counted tells the same other one, the page is left open for
    // a reading of its text (leaving it open never turns it; a wrong turn would, in silence)
    // Hangul's lines read the other way up to that test, as consistently as Latin lines read
    // the right way up: on a page whose Hangul the shape of its syllables turned surely, the
    // lines are no vote against it (and reading a dense page in its turns to settle their
    // quarrel costs many times the vote)
    const int mode = params != nullptr ? params[0] : -1;
    if (byHangulShape) {
        traceStep("the page's Latin lines", {judged, "no vote on Hangul its shape is sure of"});
    } else if (!latin && mode >= 0 && mode <= 4 && judged >= 1 && judged <= 4) {
        const int lines = linesTellAnotherTurn(*page, mode, judged, tiles);
        if (lines < 0) {
            return lines;
        }
        if (lines != 0) {
            return pageShowsText(*page, tiles, kUndecidedText) ? kUndecidedText : 0;
        }
    }
    // note 2: an open page is one of text, and a page of text left open answers 5
    const bool judges = latin || (mode >= 0 && mode <= 4);
    if ((judged == 0 || judged == kUndecidedText) && judges && tiles) {
        return pageShowsText(*page, tiles, kUndecidedText) ? kUndecidedText : 0;
    }
    // a turn is one of text: what the votes read on a page that shows none (characters or lines
    // in a photograph's grain, texture and edges) turns nothing
    if (judged >= 1 && judged <= 4 && judges && tiles) {
        return pageShowsText(*page, tiles, judged) ? judged : 0;
    }
    return judged;
}
