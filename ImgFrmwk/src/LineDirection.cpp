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

// The boxes that cleared what they hold, filed under every cell of a coarse grid that they
// overlap: a box inside one of them has its top-left corner in a cell that one covers.
class ClearingBoxes
{
public:
    ClearingBoxes(const KRECT* rects, long n)
    {
        int right = 0;
        int bottom = 0;
        for (long i = 1; i <= n; ++i) {
            right = std::max<int>(right, rects[i].x2);
            bottom = std::max<int>(bottom, rects[i].y2);
        }
        m_cols = right / kCell + 1;
        m_rows = bottom / kCell + 1;
        m_cells.resize(static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows));
    }

    void add(long i, const KRECT& r)
    {
        m_all.push_back(i);
        if (r.x2 < r.x1 || r.y2 < r.y1) {
            m_inverted.push_back(i);  // no cells of its own; asked of every box
            return;
        }
        for (int y = r.y1 / kCell; y <= r.y2 / kCell; ++y) {
            for (int x = r.x1 / kCell; x <= r.x2 / kCell; ++x) m_cells[index(x, y)].push_back(i);
        }
    }

    /// Whether a box filed, other than entry `self`, holds r.
    bool holds(const KRECT* rects, long self, const KRECT& r) const
    {
        const auto holder = [&](long i) {
            const KRECT& a = rects[i];
            return i != self && a.x1 <= r.x1 && a.y1 <= r.y1 && a.x2 >= r.x2 && a.y2 >= r.y2;
        };
        if (r.x2 < r.x1 || r.y2 < r.y1) {
            // its corner may lie off the grid
            return std::any_of(m_all.begin(), m_all.end(), holder);
        }
        const std::vector<long>& cell = m_cells[index(r.x1 / kCell, r.y1 / kCell)];
        return std::any_of(cell.begin(), cell.end(), holder) ||
               std::any_of(m_inverted.begin(), m_inverted.end(), holder);
    }

private:
    static constexpr int kCell = 32;

    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_cols) +
               static_cast<std::size_t>(x);
    }

    int m_cols = 1;
    int m_rows = 1;
    std::vector<std::vector<long>> m_cells;
    std::vector<long> m_inverted;
    std::vector<long> m_all;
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
    // Taken in order, a box still kept clears every other box inside it. A box is thus still
    // kept at its turn unless an earlier box that cleared holds it; a box ends cleared when
    // any box that cleared holds it. Both are asked of the boxes that cleared, through a grid.
    ClearingBoxes clearing(rects, n);
    for (long i = 1; i <= n; ++i) {
        if (rects[i].label != 0 && !clearing.holds(rects, i, rects[i])) clearing.add(i, rects[i]);
    }
    for (long j = 1; j <= n; ++j) {
        if (rects[j].label != 0 && clearing.holds(rects, j, rects[j])) rects[j].label = 0;
    }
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
