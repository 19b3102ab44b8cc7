// Up/down judgement of Latin-script text lines and the line-direction entry points.
//
// Contents
//   dudoru_chdir_e2(), dudoru_chdir_e3()   line direction, then judgement or the lines
//   tstchdir_e2(), jug_direct_jug()        the vote over the lines of a strip
//   jug_direct_bunseki2()                  one line: profiles, segments, one method
//   saikin_bunseki_1()                     gap method: which edge of the line is steady
//   letterMethod()                         letter shapes against the 5 x 5 letter table
//
// Method
//   Upright Latin text sits on a steady baseline while its tops vary (capitals, ascenders,
//   x-height letters); upside down the steady edge is on top. Each line is split into
//   column segments (roughly one letter each). When most segments are short, the spread of
//   their top and bottom gaps (about the straight line each follows along a line left askew)
//   decides; when most are full height (capitals, digits), their letter shapes are matched
//   upright and turned against the dictionary.
//
// Notes
//   (1) The vote over a line's letters keeps the integer truncation it was tuned with:
//       trunc(0.6 x L); the vote over a strip's lines is the rule stripLinesName (TurnRules.h).
//   (2) Segment ends are kept as the first empty column after each segment, so a letter box
//       runs from the previous segment's end to this one's.
#include "lvdudoru/LineJudge.h"

#include "lvdudoru/BoxRoutines.h"
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/TurnRules.h"
#include "lvimg/BitRow.h"
#include "lvimg/LineDirection.h"
#include "lvimg/abmp.h"
#include "lvimg/lbl.h"
#include "lvonechar/LetterShape.h"
#include "lvplat/Vectors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LV_JUG_WIDE_TARGET __attribute__((target("avx2")))
#define LV_JUG_WIDEST_TARGET __attribute__((target("avx512f,avx512bw")))
#define LV_JUG_HAVE_WIDEST 1
#else
#define LV_JUG_HAVE_WIDEST 0
#endif

namespace {

constexpr int kUp = 1;
constexpr int kDown = 2;

bool black(const std::uint8_t* data, int bpl, int x, int y)
{
    return (data[static_cast<std::ptrdiff_t>(y) * bpl + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}

bool ink(const std::uint8_t* data, int bpl, const LINE_BOX32& b, int x, int y)
{
    return ok_kuro(data, bpl, b.x1, b.y1, b.x2, b.y2, x, y) != 0;
}

// The ink pixels (ok_kuro) of a box, row after row from the top, 64 columns to a word: bit j
// of word k stands for column x1 + 64 k + j. Only the box's own pixels are read, as ok_kuro
// reads them: a neighbour outside the box never counts.
class InkRows
{
public:
    InkRows(const std::uint8_t* data, int bpl, const LINE_BOX32& b)
        : m_data(data),
          m_bpl(bpl),
          m_box(b),
          m_span(b.x1, b.x2 - b.x1 + 1),
          m_words(m_span.words()),
          m_above(static_cast<std::size_t>(m_words), 0),
          m_here(static_cast<std::size_t>(m_words), 0),
          m_below(static_cast<std::size_t>(m_words), 0),
          m_ink(static_cast<std::size_t>(m_words), 0)
    {
    }

    int words() const { return m_words; }
    // bytes[i] := 1 for an ink column i of the words, else 0 (64 x words() bytes)
    void expand(const std::uint64_t* words, std::uint8_t* bytes) const
    {
        m_span.expand(words, bytes);
    }

    // Calls visit(y, words) for every row y of the box, top to bottom.
    template <typename Visit>
    void forEachRow(Visit visit)
    {
        m_span.load(row(m_box.y1), m_here.data());
        for (int y = m_box.y1; y <= m_box.y2; ++y) {
            if (y < m_box.y2) {
                m_span.load(row(y + 1), m_below.data());
            } else {
                std::fill(m_below.begin(), m_below.end(), 0);
            }
            for (int k = 0; k < m_words; ++k) {
                const auto at = static_cast<std::size_t>(k);
                const std::uint64_t c = m_here[at];
                const std::uint64_t left = (c << 1) | (k > 0 ? m_here[at - 1] >> 63 : 0);
                const std::uint64_t right = (c >> 1) | (k + 1 < m_words ? m_here[at + 1] << 63 : 0);
                m_ink[at] = c & (left | right | m_above[at] | m_below[at]);
            }
            visit(y, m_ink.data());
            m_above.swap(m_here);
            m_here.swap(m_below);
        }
    }

private:
    const std::uint8_t* row(int y) const { return m_data + static_cast<std::ptrdiff_t>(y) * m_bpl; }

    const std::uint8_t* m_data;
    int m_bpl;
    LINE_BOX32 m_box;
    lv::img::BitSpan m_span;
    int m_words;
    std::vector<std::uint64_t> m_above, m_here, m_below, m_ink;
};

// Pattern values of the 5 x 5 cells of a letter box.
void cellCounts(const std::uint8_t* data, int bpl, const LINE_BOX32& b, int counts[25],
                int areas[25])
{
    const int w = b.x2 - b.x1 + 1;
    const int h = b.y2 - b.y1 + 1;
    int colFrom[6];
    int rowFrom[6];
    colFrom[0] = 0;
    rowFrom[0] = 0;
    for (int i = 0; i < 5; ++i) {
        colFrom[i + 1] = colFrom[i] + w / 5 + (i < w % 5 ? 1 : 0);
        rowFrom[i + 1] = rowFrom[i] + h / 5 + (i < h % 5 ? 1 : 0);
    }
    for (int cy = 0; cy < 5; ++cy) {
        for (int cx = 0; cx < 5; ++cx) {
            int n = 0;
            for (int y = rowFrom[cy]; y < rowFrom[cy + 1]; ++y) {
                for (int x = colFrom[cx]; x < colFrom[cx + 1]; ++x) {
                    n += ink(data, bpl, b, b.x1 + x, b.y1 + y) ? 1 : 0;
                }
            }
            counts[cy * 5 + cx] = n;
            areas[cy * 5 + cx] = (colFrom[cx + 1] - colFrom[cx]) * (rowFrom[cy + 1] - rowFrom[cy]);
        }
    }
}

constexpr std::uint16_t kNone = 0xFFFF;

#if LV_JUG_HAVE_WIDEST
// One row's ink into the column counts, firsts and lasts, 16 columns at a time: each lane
// picks its column's ink bit and becomes all ones where there is ink, and a group of columns
// without ink is passed over. The arrays hold 64 x words entries.
LV_JUG_WIDE_TARGET void histRowWide(const std::uint64_t* words, int count, std::uint16_t row,
                                    std::uint16_t* n, std::uint16_t* f, std::uint16_t* l)
{
    const __m256i bit =
        _mm256_setr_epi16(0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800,
                          0x1000, 0x2000, 0x4000, static_cast<short>(0x8000));
    const __m256i at = _mm256_set1_epi16(static_cast<short>(row));
    const __m256i none = _mm256_set1_epi16(static_cast<short>(kNone));
    for (int k = 0; k < count; ++k) {
        for (int quarter = 0; quarter < 4; ++quarter) {
            const auto ink = static_cast<std::uint16_t>(words[k] >> (16 * quarter));
            if (ink == 0) {
                continue;
            }
            const std::size_t col =
                64 * static_cast<std::size_t>(k) + 16 * static_cast<std::size_t>(quarter);
            const __m256i lanes = _mm256_and_si256(_mm256_set1_epi16(static_cast<short>(ink)), bit);
            const __m256i inked = _mm256_cmpeq_epi16(lanes, bit);
            auto* counts = reinterpret_cast<__m256i*>(n + col);
            auto* lasts = reinterpret_cast<__m256i*>(l + col);
            auto* firsts = reinterpret_cast<__m256i*>(f + col);
            // all ones is -1: subtracting it counts the column
            _mm256_storeu_si256(counts, _mm256_sub_epi16(_mm256_loadu_si256(counts), inked));
            _mm256_storeu_si256(lasts, _mm256_blendv_epi8(_mm256_loadu_si256(lasts), at, inked));
            const __m256i first = _mm256_loadu_si256(firsts);
            const __m256i fresh = _mm256_and_si256(inked, _mm256_cmpeq_epi16(first, none));
            _mm256_storeu_si256(firsts, _mm256_blendv_epi8(first, at, fresh));
        }
    }
}

// One row's ink into the column counts, firsts and lasts, 32 columns at a time with the ink
// bits as the lanes' mask: a group of columns without ink is passed over. The arrays hold
// 64 x words entries.
LV_JUG_WIDEST_TARGET void histRowWidest(const std::uint64_t* words, int count, std::uint16_t row,
                                        std::uint16_t* n, std::uint16_t* f, std::uint16_t* l)
{
    const __m512i one = _mm512_set1_epi16(1);
    const __m512i at = _mm512_set1_epi16(static_cast<short>(row));
    const __m512i none = _mm512_set1_epi16(static_cast<short>(kNone));
    for (int k = 0; k < count; ++k) {
        for (int half = 0; half < 2; ++half) {
            const auto ink = static_cast<__mmask32>(words[k] >> (32 * half));
            if (ink == 0) {
                continue;
            }
            const std::size_t col = 64 * static_cast<std::size_t>(k) + 32 * half;
            const __m512i counts = _mm512_loadu_si512(n + col);
            _mm512_storeu_si512(n + col, _mm512_mask_add_epi16(counts, ink, counts, one));
            _mm512_mask_storeu_epi16(l + col, ink, at);
            const __m512i firsts = _mm512_loadu_si512(f + col);
            _mm512_mask_storeu_epi16(f + col, _mm512_mask_cmpeq_epi16_mask(ink, firsts, none), at);
        }
    }
}
#endif

// Top and bottom values of every column of the trimmed line box.
void makeHist(JUG_CONTEXT& c)
{
    const LINE_BOX32& b = c.box;
    const auto columns = static_cast<std::size_t>(c.W);
    InkRows rows(c.data, c.bpl, b);
    // room for whole words of columns, for the 256- and 512-bit forms
    const std::size_t room = std::max(columns, 64 * static_cast<std::size_t>(rows.words()));
    std::vector<std::uint16_t> counts(room, 0);
    std::vector<std::uint16_t> firsts(room, kNone);
    std::vector<std::uint16_t> lasts(room, 0);
    bool counted = false;
#if LV_JUG_HAVE_WIDEST
    if (lv::plat::useWidestVectors()) {
        rows.forEachRow([&](int y, const std::uint64_t* words) {
            histRowWidest(words, rows.words(), static_cast<std::uint16_t>(y - b.y1), counts.data(),
                          firsts.data(), lasts.data());
        });
        counted = true;
    } else if (lv::plat::useWideVectors()) {
        rows.forEachRow([&](int y, const std::uint64_t* words) {
            histRowWide(words, rows.words(), static_cast<std::uint16_t>(y - b.y1), counts.data(),
                        firsts.data(), lasts.data());
        });
        counted = true;
    }
#endif
    if (!counted) {
        std::vector<std::uint8_t> ink(64 * static_cast<std::size_t>(rows.words()), 0);
        rows.forEachRow([&](int y, const std::uint64_t* words) {
            if (std::all_of(words, words + rows.words(), [](std::uint64_t w) { return w == 0; })) {
                return;
            }
            rows.expand(words, ink.data());
            const auto row = static_cast<std::uint16_t>(y - b.y1);
            std::uint16_t* __restrict n = counts.data();
            std::uint16_t* __restrict f = firsts.data();
            std::uint16_t* __restrict l = lasts.data();
            const std::uint8_t* __restrict v = ink.data();
            for (std::size_t col = 0; col < columns; ++col) {
                n[col] = static_cast<std::uint16_t>(n[col] + v[col]);
                l[col] = v[col] != 0 ? row : l[col];
                f[col] = v[col] != 0 && f[col] == kNone ? row : f[col];
            }
        });
    }
    for (int col = 0; col < c.W; ++col) {
        const int count = counts[static_cast<std::size_t>(col)];
        const int first = firsts[static_cast<std::size_t>(col)];
        const int last = lasts[static_cast<std::size_t>(col)];
        c.ink[static_cast<std::size_t>(col)] = static_cast<std::uint16_t>(count);
        if (count == 0) {
            c.top[static_cast<std::size_t>(col)] = static_cast<std::uint16_t>(c.H);
            c.bottom[static_cast<std::size_t>(col)] = static_cast<std::uint16_t>(c.H);
        } else {
            c.top[static_cast<std::size_t>(col)] = static_cast<std::uint16_t>(first + 1);
            c.bottom[static_cast<std::size_t>(col)] =
                static_cast<std::uint16_t>(c.H - 1 - last + 1);
        }
    }
}

// Segments (maximal runs of inked columns) with the smallest steady top and bottom value
// around each; returns their number.
int saikinKeiretu2(JUG_CONTEXT& c, int resolution, bool tuned)
{
    int n = 0;
    const auto smallestSteady = [&](const std::vector<std::uint16_t>& v, int from, int to) {
        int best = c.H + 10;
        for (int col = from; col <= to; ++col) {
            const int a = v[static_cast<std::size_t>(col)];
            const int b = v[static_cast<std::size_t>(col + 1)];
            if (std::abs(a - b) <= 1) {
                best = std::min(best, a);
            }
        }
        return best;
    };
    int prevEnd = 0;
    for (int col = 0; col < c.W;) {
        if (c.ink[static_cast<std::size_t>(col)] == 0) {
            ++col;
            continue;
        }
        int last = col;
        while (last + 1 < c.W && c.ink[static_cast<std::size_t>(last + 1)] != 0) {
            ++last;
        }
        const int end = last + 1;  // the first empty column after the segment
        const int to = std::min(end, c.W - 2);
        int top = smallestSteady(c.top, prevEnd, to);
        int bottom = smallestSteady(c.bottom, prevEnd, to);
        if (tuned && resolution < 240) {
            top *= 2;
            bottom *= 2;
        }
        c.segEnd[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(end);
        c.segTop[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(top);
        c.segBottom[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(bottom);
        ++n;
        prevEnd = end;
        col = end;
    }
    return n;
}

// Letter method: votes of the letters of a line, then the line's vote.
int letterMethod(JUG_CONTEXT& c, int segments, int resolution, bool tuned)
{
    const int minSide = !tuned || resolution >= 240 ? 12 : 6;
    int ups = 0;
    int downs = 0;
    int prevEnd = 0;
    for (int k = 0; k < segments; ++k) {
        const int end = std::min<int>(c.segEnd[static_cast<std::size_t>(k)], c.W - 1);
        LINE_BOX32 letter{c.box.x1 + prevEnd, c.box.y1, c.box.x1 + end, c.box.y2};
        prevEnd = c.segEnd[static_cast<std::size_t>(k)];
        if (!yuko_ara(c.data, c.bpl, &letter)) {
            continue;
        }
        const int w = letter.x2 - letter.x1 + 1;
        const int h = letter.y2 - letter.y1 + 1;
        const bool usable = w > minSide && h > minSide && h < 4 * w && w <= h && h > 0.25 * c.H &&
                            w < 200 && h < 200;
        if (!usable) {
            continue;
        }
        c.letter.norm = make_pat_mesh(c.data, c.bpl, letter, c.letter.upright, c.letter.turned);
        const int vote = jug_one_yama(&c.letter);
        ups += vote == kUp ? 1 : 0;
        downs += vote == kDown ? 1 : 0;
    }
    const int L = std::max(ups, downs);
    const int S = std::min(ups, downs);
    if (L > 0 && static_cast<int>(0.6 * L) > S) {
        return ups >= downs ? kUp : kDown;
    }
    return 0;
}

}  // namespace

int ok_kuro(const std::uint8_t* data, int bpl, int x1, int y1, int x2, int y2, int x, int y)
{
    if (!black(data, bpl, x, y)) {
        return 0;
    }
    return (x > x1 && black(data, bpl, x - 1, y)) || (x < x2 && black(data, bpl, x + 1, y)) ||
                   (y > y1 && black(data, bpl, x, y - 1)) || (y < y2 && black(data, bpl, x, y + 1))
               ? 1
               : 0;
}

bool yuko_ara(const std::uint8_t* data, int bpl, LINE_BOX32* box)
{
    const LINE_BOX32 b = *box;
    int top = -1;
    int bottom = -1;
    int left = b.x2 + 1;
    int right = b.x1 - 1;
    if (b.x1 > b.x2 || b.y1 > b.y2) {
        return false;
    }
    InkRows rows(data, bpl, b);
    rows.forEachRow([&](int y, const std::uint64_t* words) {
        bool any = false;
        for (int k = 0; k < rows.words(); ++k) {
            const std::uint64_t w = words[k];
            if (w == 0) {
                continue;
            }
            any = true;
            left = std::min(left, b.x1 + 64 * k + std::countr_zero(w));
            right = std::max(right, b.x1 + 64 * k + 63 - std::countl_zero(w));
        }
        if (any) {
            if (top < 0) {
                top = y;
            }
            bottom = y;
        }
    });
    if (top < 0 || (top == bottom && left == right)) {
        return false;
    }
    *box = {left, top, right, bottom};
    return true;
}

int jug_direct_start(JUG_CONTEXT* ctx, const std::uint8_t* data, int bpl)
{
    try {
        *ctx = JUG_CONTEXT{};
        ctx->data = data;
        ctx->bpl = bpl;
        for (auto* v : {&ctx->ink, &ctx->top, &ctx->bottom, &ctx->run, &ctx->segEnd, &ctx->segTop,
                        &ctx->segBottom}) {
            v->assign(kJugMaxColumns, 0);
        }
    } catch (const std::bad_alloc&) {
        return kKtjNoMemory;
    }
    return 0;
}

void jug_direct_end(JUG_CONTEXT* ctx) { *ctx = JUG_CONTEXT{}; }

int saikin_bunseki_1(const std::uint16_t* tops, const std::uint16_t* bottoms, int n)
{
    if (n < 2) {
        return 0;
    }
    // A line left a little askew has both its gaps drift steadily along it (at half a degree,
    // a dozen pixels over a line across an A4 page at 300 dpi), which swamps the spread of the
    // steady edge. Each edge's spread is therefore measured about the straight line that best
    // follows its gaps along the segments, after setting aside the one gap farthest from it
    // (a descender, a capital).
    const auto spread = [n](const std::uint16_t* v) {
        const auto fit = [&](int skip, double* a, double* b) {
            double si = 0;
            double sv = 0;
            double sii = 0;
            double siv = 0;
            int m = 0;
            for (int i = 0; i < n; ++i) {
                if (i == skip) {
                    continue;
                }
                si += i;
                sv += v[i];
                sii += static_cast<double>(i) * i;
                siv += static_cast<double>(i) * v[i];
                ++m;
            }
            const double d = m * sii - si * si;
            *b = d > 0 ? (m * siv - si * sv) / d : 0.0;
            *a = (sv - *b * si) / m;
        };
        double a = 0;
        double b = 0;
        fit(-1, &a, &b);
        int aside = 0;
        double worst = -1;
        for (int i = 0; i < n; ++i) {
            const double dev = std::fabs(v[i] - (a + b * i));
            if (dev >= worst) {  // the last one on ties
                worst = dev;
                aside = i;
            }
        }
        fit(aside, &a, &b);
        double squares = 0;
        for (int i = 0; i < n; ++i) {
            if (i != aside) {
                const double r = v[i] - (a + b * i);
                squares += r * r;
            }
        }
        return squares / (n - 1);
    };
    const double topSpread = spread(tops);
    const double bottomSpread = spread(bottoms);
    const double smax = std::max(topSpread, bottomSpread);
    const double smin = std::min(topSpread, bottomSpread);
    if (smax < 1.0) {
        return 0;  // neither edge varies by as much as a pixel
    }
    if (smin < 0.2 * smax) {
        return topSpread >= bottomSpread ? kUp : kDown;
    }
    return 0;
}

int make_pat_mesh(const std::uint8_t* data, int bpl, const LINE_BOX32& letter,
                  std::uint8_t pattern[25], std::uint8_t turned[25])
{
    int counts[25];
    int areas[25];
    cellCounts(data, bpl, letter, counts, areas);
    int norm = 0;
    for (int i = 0; i < 25; ++i) {
        int value = 0;
        if (counts[i] > 0 && areas[i] > 0) {
            const float count = static_cast<float>(counts[i]);
            const float area = static_cast<float>(areas[i]);
            const float p =
                static_cast<float>(100.0 * static_cast<double>(count) / static_cast<double>(area));
            value = p > 99.0f ? 21 : static_cast<int>(std::ceil(p / 5.0f));
        }
        pattern[i] = static_cast<std::uint8_t>(value);
        turned[24 - i] = static_cast<std::uint8_t>(value);
        norm += value * value;
    }
    return norm;
}

namespace {

// One line: the judgement as tuned for the resolution (minimum line height, doubled gaps and
// letter sizes below 240 dpi), or the earlier one with fixed sizes of 12 pixels.
void judgeLine(JUG_CONTEXT* ctx, int resolution, const LINE_BOX32& line, bool tuned)
{
    JUG_CONTEXT& c = *ctx;
    LINE_BOX32 box = line;
    if (!yuko_ara(c.data, c.bpl, &box)) {
        ++c.unusable;
        return;
    }
    c.box = box;
    c.W = box.x2 - box.x1 + 1;
    c.H = box.y2 - box.y1 + 1;
    const int minHeight = tuned && resolution < 240 ? 6 : 12;
    const bool usable = c.W > 1 && c.H > 1 && c.H > minHeight && c.W > 3 * c.H &&
                        c.W < kJugMaxColumns && c.H < kJugMaxColumns;
    if (!usable) {
        ++c.unusable;
        return;
    }
    makeHist(c);
    const int segments = saikinKeiretu2(c, resolution, tuned);
    if (segments <= 4) {
        ++c.unusable;
        return;
    }
    int tall = 0;
    for (int k = 0; k < segments; ++k) {
        const int extent = c.H - c.segTop[static_cast<std::size_t>(k)] -
                           c.segBottom[static_cast<std::size_t>(k)] + 2;
        tall += extent > 0.8 * c.H ? 1 : 0;
    }
    int vote = 0;
    if (0.8 * segments > tall) {
        ++c.byGap;
        vote = saikin_bunseki_1(c.segTop.data(), c.segBottom.data(), segments);
    } else {
        ++c.byLetter;
        vote = letterMethod(c, segments, resolution, tuned);
    }
    if (vote == kUp) {
        ++c.up;
    } else if (vote == kDown) {
        ++c.down;
    } else {
        ++c.unusable;
    }
}

}  // namespace

void jug_direct_bunseki2(JUG_CONTEXT* ctx, int resolution, const LINE_BOX32& line)
{
    judgeLine(ctx, resolution, line, true);
}

void jug_direct_bunseki(JUG_CONTEXT* ctx, int resolution, const LINE_BOX32& line)
{
    judgeLine(ctx, resolution, line, false);
}

int jug_direct_jug(const JUG_CONTEXT* ctx)
{
    const int L = std::max(ctx->up, ctx->down);
    const int S = std::min(ctx->up, ctx->down);
    if (!lv::dudoru::stripLinesName(L, S)) {
        return 0;
    }
    return ctx->up >= ctx->down ? kUp : kDown;
}

namespace {

int voteLines(const std::uint8_t* data, int bpl, int count, const LINE_BOX32* boxes,
              const int* resolution, bool tuned, LineVotes* votes = nullptr)
{
    JUG_CONTEXT ctx;
    if (boxes == nullptr || resolution == nullptr || jug_direct_start(&ctx, data, bpl) != 0) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const LINE_BOX32& b = boxes[i];
        if (b.x1 == -1 && b.y1 == -1 && b.x2 == -1 && b.y2 == -1) {
            break;
        }
        judgeLine(&ctx, *resolution, b, tuned);
    }
    const int result = jug_direct_jug(&ctx);
    if (votes != nullptr) {
        votes->up = ctx.up;
        votes->down = ctx.down;
    }
    jug_direct_end(&ctx);
    return result;
}

// 1 up, 2 down, 3 undecided (or `none` when there are no lines), -2 error.
int updown(const std::uint8_t* data, int bpl, const KTJBLOCK* lines, int resolution, bool tuned,
           int none, LineVotes* votes = nullptr)
{
    if (data == nullptr || lines == nullptr) {
        return kKtjNoMemory;
    }
    if (lines->e_num == 0 || lines->line == nullptr) {
        return none;
    }
    std::vector<LINE_BOX32> boxes;
    try {
        boxes.reserve(static_cast<std::size_t>(lines->e_num) + 1);
        for (int i = 0; i < lines->e_num; ++i) {
            const KTJLINE& l = lines->line[i];
            boxes.push_back({l.xmin, l.ymin, l.xmax, l.ymax});
        }
        boxes.push_back({-1, -1, -1, -1});
    } catch (const std::bad_alloc&) {
        return kKtjNoMemory;
    }
    const int r = voteLines(data, bpl, lines->e_num, boxes.data(), &resolution, tuned, votes);
    return r == kUp ? 1 : r == kDown ? 2 : 3;
}

}  // namespace

int tstchdir_e2(const std::uint8_t* data, int bpl, int count, const LINE_BOX32* boxes,
                const int* resolution)
{
    return voteLines(data, bpl, count, boxes, resolution, true);
}

int tstchdir_e(const std::uint8_t* data, int bpl, int count, const LINE_BOX32* boxes,
               const int* resolution)
{
    return voteLines(data, bpl, count, boxes, resolution, false);
}

int is_updown_e3(const std::uint8_t* data, int bpl, const KTJBLOCK* lines, int resolution)
{
    return updown(data, bpl, lines, resolution, true, 3);
}

int is_updown_e2(const std::uint8_t* data, int bpl, const KTJBLOCK* lines, int resolution)
{
    return updown(data, bpl, lines, resolution, false, 3);
}

int is_updown_e(const std::uint8_t* data, int bpl, const KTJBLOCK* lines, int resolution)
{
    return updown(data, bpl, lines, resolution, false, 1);
}

int is_updown_EnJ(const KTJBITMAP* picture, const KTJBLOCK* lines)
{
    if (picture == nullptr || lines == nullptr || picture->data == nullptr) {
        return kKtjNoMemory;
    }
    ABITMAP page;
    copystruct_ktjbmp2abmp(picture, &page);
    int low = 0;
    int high = 0;
    int A = 0;
    int B = 0;
    for (int i = 0; i < lines->e_num && low <= 100 && high <= 100; ++i) {
        const KTJLINE& l = lines->line[i];
        const int H = l.ymax - l.ymin + 1;
        const ARECT area{l.xmin, l.ymin, l.xmax - l.xmin + 1, H};
        CLbl_data labels;
        if (lbl_main2(&page, &area, &labels) != 0) {
            return kKtjNoMemory;
        }
        std::vector<KTJMOJI> boxes;
        for (int k = 1; k <= labels.count; ++k) {
            const KRECT& r = labels.rects[k];
            if (r.x2 - r.x1 + 1 <= 150 && r.y2 - r.y1 + 1 <= 150) {
                boxes.push_back({0, r.x1, r.y1, r.x2, r.y2});
            }
        }
        const int n = reduce_box_y_with_max(boxes.data(), static_cast<int>(boxes.size()), 15000);
        ktjmleft_sort(boxes.data(), n, 0);
        const double centre = (l.ymin + l.ymax) / 2.0;
        for (int k = 0; k < n; ++k) {
            const KTJMOJI& b = boxes[static_cast<std::size_t>(k)];
            if (2 * (b.ymax - b.ymin + 1) > H) {
                continue;  // not a short box
            }
            const double c = (b.ymin + b.ymax) / 2.0;
            if (c - centre > H / 6.0) {
                ++low;
                A += k == 0 ? 1 : 0;
                B += k == n - 1 ? 1 : 0;
            } else if (centre - c > H / 6.0) {
                ++high;
                A += k == n - 1 ? 1 : 0;
                B += k == 0 ? 1 : 0;
            }
        }
    }
    if (low == 0) {
        low = 1;
        ++high;
    }
    const int ratio = 100 * high / low;
    if (ratio >= 85 && ratio <= 115) {
        return 0;
    }
    if (high >= low) {
        return B < A ? 4 : 3;
    }
    return B < A ? 2 : 1;
}

int jdge_linedir(const KTJBITMAP* picture, int x, int y, int width, int height)
{
    ABITMAP a;
    copystruct_ktjbmp2abmp(picture, &a);
    const ARECT rect{x, y, width, height};
    const int r = mojiretu_no_muki(&a, &rect, ktj_resolution(picture));
    if (r < 0) {
        return kKtjNoMemory;
    }
    return r == 1 || r == 2 ? r : 3;
}

namespace {

struct StripArea
{
    int x;
    int y;
    int w;
    int h;
};

StripArea areaOf(const KTJ_INF& r)
{
    return {static_cast<int>(r.rcgarea.xmin), static_cast<int>(r.rcgarea.ymin),
            static_cast<int>(r.rcgarea.xmax - r.rcgarea.xmin + 1),
            static_cast<int>(r.rcgarea.ymax - r.rcgarea.ymin + 1)};
}

// The picture turned by 90 degrees (its own pixels, the unturned horizontal resolution on
// both axes) and the area turned with it.
struct Turned
{
    KTJBITMAP pic{};
    StripArea area{};
    ~Turned() { abmp_dispose(pic.hDATA); }
};

bool turn90(const KTJBITMAP& src, const StripArea& a, Turned* out)
{
    ABITMAP in;
    copystruct_ktjbmp2abmp(&src, &in);
    ABITMAP rec;
    ABMPHANDLE h = abmp_rotate90(&rec, &in);
    if (h == nullptr) {
        return false;
    }
    copystruct_abmp2ktjbmp(&rec, &out->pic);
    out->pic.hDATA = h;
    out->pic.h_dpi = out->pic.v_dpi = static_cast<std::uint16_t>(ktj_resolution(&src));
    const int Hp = src.height;
    const int ymax = a.y + a.h - 1;
    out->area = {Hp - ymax - 1, a.x, a.h, a.w};
    return true;
}

}  // namespace

namespace {

enum class LineTest
{
    Tuned,    // dudoru_chdir_e2
    Fixed,    // dudoru_chdir_e
    Heights,  // dudoru_chdir_EnJ
};

int chdirLines(KTJ_INF* request, KTJBITMAP* strip, KTJBITMAP* secondPicture, LineTest test,
               LineVotes* votes = nullptr)
{
    if (votes != nullptr) {
        *votes = LineVotes{};
    }
    if (request == nullptr || strip == nullptr || strip->data == nullptr ||
        (secondPicture == nullptr && test != LineTest::Heights)) {
        return kKtjNoMemory;
    }
    const StripArea a = areaOf(*request);
    const int dir = jdge_linedir(strip, a.x, a.y, a.w, a.h);
    if (dir < 0) {
        return kKtjNoMemory;
    }
    if (dir == 3) {
        return 9;
    }
    Turned t;
    KTJBITMAP* pic = strip;
    StripArea area = a;
    if (dir == 2) {
        if (!turn90(*strip, a, &t)) {
            return kKtjNoMemory;
        }
        pic = &t.pic;
        area = t.area;
    }
    KTJBLOCK lines;
    if (get_mojilines(pic, area.x, area.y, area.w, area.h, 1, &lines) != 0) {
        return kKtjNoMemory;
    }
    // horizontal lines are judged at the second picture's resolution, turned ones at the
    // strip's own
    const int r = dir == 1 && secondPicture != nullptr ? ktj_resolution(secondPicture) : pic->h_dpi;
    int judged = 0;
    if (test == LineTest::Heights) {
        judged = is_updown_EnJ(pic, &lines);
        free_mojilines(&lines);
        if (judged < 0) {
            return kKtjNoMemory;
        }
        static constexpr int kTurned[5] = {0, 4, 1, 2, 3};
        return dir == 1 ? judged : kTurned[judged];
    }
    LineVotes counted;
    judged = updown(pic->data, pic->bpl, &lines, r, test == LineTest::Tuned, 3, &counted);
    free_mojilines(&lines);
    if (judged < 0) {
        return kKtjNoMemory;
    }
    if (votes != nullptr) {
        // the codes a line standing upright or upside down gives in this direction
        *votes = counted;
        votes->upCode = dir == 1 ? 1 : 4;
        votes->downCode = dir == 1 ? 3 : 2;
    }
    if (dir == 1) {
        return judged == 1 ? 1 : judged == 2 ? 3 : 0;
    }
    return judged == 1 ? 4 : judged == 2 ? 2 : 0;
}

}  // namespace

int dudoru_chdir_e2(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* /*second*/,
                    KTJBITMAP* secondPicture)
{
    return chdirLines(request, strip, secondPicture, LineTest::Tuned);
}

int dudoru_chdir_e2_votes(KTJ_INF* request, KTJBITMAP* strip, KTJBITMAP* secondPicture,
                          LineVotes* votes)
{
    return chdirLines(request, strip, secondPicture, LineTest::Tuned, votes);
}

int dudoru_chdir_e(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* /*second*/,
                   KTJBITMAP* secondPicture)
{
    return chdirLines(request, strip, secondPicture, LineTest::Fixed);
}

int dudoru_chdir_EnJ(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* /*second*/,
                     KTJBITMAP* /*secondPicture*/)
{
    return chdirLines(request, strip, nullptr, LineTest::Heights);
}

int dudoru_chdir_e3(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* /*unused1*/,
                    KTJBITMAP* /*unused2*/, KTJBLOCK* lines, int* lineDir)
{
    if (request == nullptr || strip == nullptr || lines == nullptr || lineDir == nullptr ||
        strip->data == nullptr) {
        return kKtjNoMemory;
    }
    *lines = KTJBLOCK{};
    const StripArea a = areaOf(*request);
    const int dir = jdge_linedir(strip, a.x, a.y, a.w, a.h);
    if (dir < 0) {
        return kKtjNoMemory;
    }
    *lineDir = dir;
    if (dir == 3) {
        return 9;
    }
    if (dir == 1) {
        return get_mojilines_g(strip, a.x, a.y, a.w, a.h, 1, lines);
    }
    Turned t;
    if (!turn90(*strip, a, &t)) {
        return kKtjNoMemory;
    }
    return get_mojilines_g(&t.pic, t.area.x, t.area.y, t.area.w, t.area.h, 1, lines);
}
