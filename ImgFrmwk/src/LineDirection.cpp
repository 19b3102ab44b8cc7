// Text-line direction.
//
// Method
//   Between horizontal text lines the rows are empty but the columns are not (character gaps
//   do not line up from line to line), so a window cut into stretches of two character sizes
//   finds more stretches with an empty row than with an empty column; vertical lines give the
//   opposite. Boxes larger than a character (rules, pictures) and boxes inside other boxes
//   are left out of the profiles.
#include "lvimg/LineDirection.h"

#include "lvimg/CABitmap.h"

#include <algorithm>
#include <vector>

namespace {

bool inverted(const KRECT& r) { return r.x2 < r.x1 || r.y2 < r.y1; }

bool holds(const KRECT& a, const KRECT& b)
{
    return a.x1 <= b.x1 && a.y1 <= b.y1 && a.x2 >= b.x2 && a.y2 >= b.y2;
}

bool sameBox(const KRECT& a, const KRECT& b)
{
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// The kept boxes filed under every cell of a coarse grid over them that they overlap: a box
// inside one of them has its top-left corner in a cell that one covers. Boxes with a corner
// past the opposite one are not filed (they hold only boxes like themselves).
class KeptBoxes
{
public:
    /// Files the boxes anew; the buffers of the last filing are used again.
    void file(const KRECT* rects, const std::vector<long>& kept)
    {
        m_left = 0;
        m_top = 0;
        m_cols = 1;
        m_rows = 1;
        bool any = false;
        for (long i : kept) {
            const KRECT& r = rects[i];
            if (inverted(r)) continue;
            m_left = any ? std::min<int>(m_left, r.x1) : r.x1;
            m_top = any ? std::min<int>(m_top, r.y1) : r.y1;
            any = true;
        }
        for (long i : kept) {
            const KRECT& r = rects[i];
            if (inverted(r)) continue;
            m_cols = std::max(m_cols, (r.x2 - m_left) / kCell + 1);
            m_rows = std::max(m_rows, (r.y2 - m_top) / kCell + 1);
        }
        m_first.assign(static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows) + 1, 0);
        forEachCell(rects, kept, [&](std::size_t c, long) { ++m_first[c + 1]; });
        for (std::size_t c = 1; c < m_first.size(); ++c) m_first[c] += m_first[c - 1];
        m_boxes.resize(m_first.back());
        m_next.assign(m_first.begin(), m_first.end() - 1);
        forEachCell(rects, kept, [&](std::size_t c, long i) { m_boxes[m_next[c]++] = i; });
    }

    /// Calls f for every kept box filed under the cell of r's top-left corner (r not
    /// inverted); stops at the first call that gives true, and then gives true.
    template <typename F>
    bool anyAt(const KRECT& r, F f) const
    {
        const int col = (r.x1 - m_left) / kCell;
        const int row = (r.y1 - m_top) / kCell;
        if (r.x1 < m_left || r.y1 < m_top || col >= m_cols || row >= m_rows) return false;
        const std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) +
                                 static_cast<std::size_t>(col);
        for (std::size_t k = m_first[cell]; k < m_first[cell + 1]; ++k) {
            if (f(m_boxes[k])) return true;
        }
        return false;
    }

private:
    static constexpr int kCell = 32;

    template <typename F>
    void forEachCell(const KRECT* rects, const std::vector<long>& kept, F f) const
    {
        for (long i : kept) {
            const KRECT& r = rects[i];
            if (inverted(r)) continue;
            for (int y = (r.y1 - m_top) / kCell; y <= (r.y2 - m_top) / kCell; ++y) {
                for (int x = (r.x1 - m_left) / kCell; x <= (r.x2 - m_left) / kCell; ++x) {
                    f(static_cast<std::size_t>(y) * static_cast<std::size_t>(m_cols) +
                          static_cast<std::size_t>(x),
                      i);
                }
            }
        }
    }

    int m_left = 0;
    int m_top = 0;
    int m_cols = 1;
    int m_rows = 1;
    std::vector<std::size_t> m_first;  // cell c's boxes: m_boxes[m_first[c] .. m_first[c + 1])
    std::vector<long> m_boxes;
    std::vector<std::size_t> m_next;
};

// Working lists of sentaku, kept per thread: a tile's line test asks for them for every
// window, and fresh ones each time would churn the heap around the tiles' bitmaps.
struct SelectionWork
{
    std::vector<long> kept;
    std::vector<long> cleared;
    KeptBoxes grid;
};

}  // namespace

void sentaku(KRECT* rects, long n, int cs)
{
    if (rects == nullptr || n <= 0) return;
    const int big = (cs * 130) / 100;
    for (long i = 1; i <= n; ++i) {
        KRECT& r = rects[i];
        const int w = r.x2 - r.x1 + 1;
        const int h = r.y2 - r.y1 + 1;
        if (!((w <= big || h <= big) && w <= 3 * cs && h <= 3 * cs)) r.label = 0;
    }
    // Taken in order, a box still kept clears every other box inside it. That comes to: a kept
    // box is cleared when another kept box holds it, unless that one is an equal box later in
    // the list (of equal boxes the first stays). A box held by a box that was cleared itself
    // is held by the box that cleared it too, so the order of the boxes does not matter
    // otherwise, and only boxes kept by size need be asked.
    static thread_local SelectionWork work;
    std::vector<long>& kept = work.kept;
    std::vector<long>& cleared = work.cleared;
    kept.clear();
    cleared.clear();
    for (long i = 1; i <= n; ++i) {
        if (rects[i].label != 0) kept.push_back(i);
    }
    KeptBoxes& grid = work.grid;
    grid.file(rects, kept);
    for (long j : kept) {
        const KRECT& b = rects[j];
        const auto clears = [&](long i) {
            const KRECT& a = rects[i];
            return i != j && holds(a, b) && (i < j || !sameBox(a, b));
        };
        // a box with a corner past the opposite one can only be held by one like it
        const bool held =
            inverted(b) ? std::any_of(kept.begin(), kept.end(), clears) : grid.anyAt(b, clears);
        if (held) cleared.push_back(j);
    }
    for (long j : cleared) rects[j].label = 0;
}

void xr_hist(unsigned short* columns, const KRECT* rects, long n)
{
    for (long i = 1; i <= n; ++i) {
        const KRECT& r = rects[i];
        if (r.label == 0) continue;
        const auto h = static_cast<unsigned short>(r.y2 - r.y1 + 1);
        for (int x = r.x1; x <= r.x2; ++x) columns[x] = static_cast<unsigned short>(columns[x] + h);
    }
}

void yr_hist(unsigned short* rows, const KRECT* rects, long n)
{
    for (long i = 1; i <= n; ++i) {
        const KRECT& r = rects[i];
        if (r.label == 0) continue;
        const auto w = static_cast<unsigned short>(r.x2 - r.x1 + 1);
        for (int y = r.y1; y <= r.y2; ++y) rows[y] = static_cast<unsigned short>(rows[y] + w);
    }
}

namespace {

// Number of stretches of `len` entries from `from` (the last one shorter) holding a 0.
int gappedStretches(const unsigned short* profile, int from, int count, int len)
{
    int gaps = 0;
    for (int s = 0; s < count; s += len) {
        const int end = std::min(s + len, count);
        for (int i = s; i < end; ++i) {
            if (profile[from + i] == 0) {
                ++gaps;
                break;
            }
        }
    }
    return gaps;
}

}  // namespace

int yoko_or_tate(const unsigned short* columns, const unsigned short* rows, const ARECT& window,
                 int cs)
{
    const int len = 2 * cs;
    if (len <= 0) return 0;
    const int gx = gappedStretches(columns, window.x, window.w, len);
    const int gy = gappedStretches(rows, window.y, window.h, len);
    if (gx < gy) return 1;
    if (gx > gy) return 2;
    return 0;
}

namespace {

struct Sweep
{
    int votes1 = 0;
    int votes2 = 0;
};

// One sweep over the nine windows of a grid; 0 or -1.
int sweep(const CABitmap& small, const ARECT& r, int s, int cs, bool firstSweep,
          std::vector<unsigned short>& cols, std::vector<unsigned short>& rows, long& total,
          Sweep& out)
{
    const double nearEdge = firstSweep ? 0.15 : 0.02;
    const int xs[3] = {static_cast<int>(r.x + nearEdge * r.w), r.x + r.w / 2 - s / 2,
                       static_cast<int>(r.x + (1.0 - nearEdge) * r.w) - s};
    const int ys[3] = {static_cast<int>(r.y + nearEdge * r.h), r.y + r.h / 2 - s / 2,
                       static_cast<int>(r.y + (1.0 - nearEdge) * r.h) - s};
    for (int wy : ys) {
        for (int wx : xs) {
            ARECT win{wx, wy, s, s};
            small.clip(win);
            const ARECT2 area{win.x, win.y, win.x + win.w - 1, win.y + win.h - 1};
            CLbl_data lbl;
            if (lbl_main2(small, lbl, area) != 0) return -1;
            if (firstSweep && total <= 9999) total += lbl.count;
            sentaku(lbl.rects, lbl.count, cs);
            std::fill(cols.begin(), cols.end(), 0);
            std::fill(rows.begin(), rows.end(), 0);
            xr_hist(cols.data(), lbl.rects, lbl.count);
            yr_hist(rows.data(), lbl.rects, lbl.count);
            const int vote = yoko_or_tate(cols.data(), rows.data(), win, cs);
            if (vote == 1)
                out.votes1 = static_cast<unsigned short>(out.votes1 + 1);
            else if (vote == 2)
                out.votes2 = static_cast<unsigned short>(out.votes2 + 1);
        }
    }
    return 0;
}

}  // namespace

int mojiretu_no_muki(const ABITMAP* page, const ARECT* rect, int dpi)
{
    if (page == nullptr || rect == nullptr) return -1;
    const int f = dpi < 301 ? 2 : 4;
    const int rd = dpi / f;
    const int s = 2 * rd;
    const int cs = (rd * 60) / 100;
    if (cs < 1) return -1;

    CABitmap full;
    full.set(*page);
    CABitmap small;
    const int rc = small.n_small(full, f, 1);
    if (rc != 0) return rc;
    try {
        std::vector<unsigned short> cols(static_cast<std::size_t>(small.m_width) + 1);
        std::vector<unsigned short> rows(static_cast<std::size_t>(small.m_height) + 1);
        const ARECT r{rect->x / f, rect->y / f, rect->w / f, rect->h / f};
        long total = 0;
        Sweep first;
        if (sweep(small, r, s, cs, true, cols, rows, total, first) != 0) return -1;
        if (first.votes1 > first.votes2) return 1;
        if (first.votes1 < first.votes2) return 2;
        if (total < 50) {
            Sweep second;
            if (sweep(small, r, s, cs, false, cols, rows, total, second) != 0) return -1;
            if (second.votes1 > second.votes2) return 1;
            if (second.votes1 < second.votes2) return 2;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 3;
}
