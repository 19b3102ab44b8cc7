// Geometry routines of the page engine: character boxes of a line, merging, dust removal,
// reading-order sorts and rectangle turning.
//
// Notes
//   (1) The reading-order comparison of blocks and lines looks at a third rectangle of the
//       list, so it is not a strict weak ordering (it need not be transitive). It is applied
//       by a stable insertion sort, which terminates and gives one defined order for any
//       comparison; the standard sorts require a strict weak ordering.
//   (2) Sizes are inclusive: a box from x1 to x2 is x2 - x1 + 1 pixels wide.
#include "lvdudoru/BoxRoutines.h"

#include "lvdudoru/Dudoru.h"
#include "lvimg/abmp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

template <typename R>
int widthOf(const R& r)
{
    return r.xmax - r.xmin + 1;
}

template <typename R>
int heightOf(const R& r)
{
    return r.ymax - r.ymin + 1;
}

// Both ends count, so boxes that share one column overlap: 0-10 and 10-20 do, while 0-9 and 10-20,
// side by side without a gap, do not.
template <typename A, typename B>
bool xOverlap(const A& a, const B& b)
{
    return a.xmin <= b.xmax && b.xmin <= a.xmax;
}

template <typename A, typename B>
bool yOverlap(const A& a, const B& b)
{
    return a.ymin <= b.ymax && b.ymin <= a.ymax;
}

void unite(KTJMOJI& into, const KTJMOJI& b)
{
    into.xmin = std::min(into.xmin, b.xmin);
    into.ymin = std::min(into.ymin, b.ymin);
    into.xmax = std::max(into.xmax, b.xmax);
    into.ymax = std::max(into.ymax, b.ymax);
}

// Either flag takes a box out of play. The merging loops skip such entries, and compact later
// drops them, so no loop has to shift the array while it is walking it.
bool gone(const KTJMOJI& b) { return (b.flag & (kBoxMarked | kBoxMerged)) != 0; }

// Removes the entries flagged 8 or 16, keeping the order of the others.
int compact(KTJMOJI* boxes, int n)
{
    // The write index never passes the read index, so the array can be packed in place. Entries
    // from the returned count onwards are left over and must not be read as boxes.
    int out = 0;
    for (int i = 0; i < n; ++i) {
        if (!gone(boxes[i])) {
            boxes[out++] = boxes[i];
        }
    }
    return out;
}

// Stable insertion sort: an entry moves back while its predecessor compares greater.
template <typename T, typename Cmp>
void insertionSort(T* items, int n, Cmp cmp)
{
    for (int i = 1; i < n; ++i) {
        // Swapping on strictly greater alone leaves equal entries in their given order. The cost
        // grows with the square of n in the worst case.
        for (int j = i; j > 0 && cmp(items[j - 1], items[j]) > 0; --j) {
            std::swap(items[j - 1], items[j]);
        }
    }
}

// Reading order of horizontal text.
template <typename T>
int readingOrder(const T& a, const T& b, const T* list, int n)
{
    const bool h = xOverlap(a, b);
    const bool v = yOverlap(a, b);
    if (h && v) {
        // Boxes that overlap both ways are ordered by top edge. Boxes that share rows but no
        // columns are next to each other, so the left edge decides.
        return a.ymin - b.ymin;
    }
    if (v) {
        return a.xmin - b.xmin;
    }
    if (h) {
        return a.ymin - b.ymin;
    }
    // Here the two share neither rows nor columns, so lo to hi is the horizontal gap between them.
    // An entry that touches this gap and shares rows with both ties them together as neighbours,
    // and then left goes before right. With a at x 0-10, y 50-60 and b at x 30-40, y 0-10, b comes
    // first by its top edge; a third entry at x 15-25, y 0-60 puts a first. Neither a nor b can
    // play the third part, as they share no rows.
    const int lo = std::min<int>(a.xmax, b.xmax);
    const int hi = std::max<int>(a.xmin, b.xmin);
    for (int k = 0; k < n; ++k) {
        const T& c = list[k];
        if (c.xmin <= hi && c.xmax >= lo && yOverlap(c, a) && yOverlap(c, b)) {
            return a.xmin - b.xmin;
        }
    }
    return a.ymin - b.ymin;
}

// Reading order of vertical text: columns from right to left, top to bottom in a column.
template <typename T>
int readingOrder270(const T& a, const T& b, const T* list, int n)
{
    const bool h = xOverlap(a, b);
    const bool v = yOverlap(a, b);
    // Shared rows decide first, even when columns are shared too. The operands are swapped so that
    // the entry reaching further right comes earlier.
    if (v) {
        return b.xmax - a.xmax;
    }
    if (h) {
        return a.ymin - b.ymin;
    }
    // This mirrors the gap test of readingOrder with the axes exchanged: an entry that touches the
    // vertical gap and shares columns with both puts them in one column, read top to bottom.
    // Otherwise the one further right goes first.
    const int lo = std::min<int>(a.ymax, b.ymax);
    const int hi = std::max<int>(a.ymin, b.ymin);
    for (int k = 0; k < n; ++k) {
        const T& c = list[k];
        if (c.ymin <= hi && c.ymax >= lo && xOverlap(c, a) && xOverlap(c, b)) {
            return a.ymin - b.ymin;
        }
    }
    return b.xmax - a.xmax;
}

template <typename T>
void sortReading(T* items, int n)
{
    if (items == nullptr || n < 2) {
        return;
    }
    // the comparison searches the list itself; a copy keeps that search stable while the
    // entries move
    const std::vector<T> snapshot(items, items + n);
    insertionSort(items, n,
                  [&](const T& a, const T& b) { return readingOrder(a, b, snapshot.data(), n); });
}

template <typename T>
void sortReading270(T* items, int n)
{
    if (items == nullptr || n < 2) {
        return;
    }
    // As in sortReading, the comparison must search a fixed list, because the swaps below
    // rearrange the one being sorted.
    const std::vector<T> snapshot(items, items + n);
    insertionSort(items, n, [&](const T& a, const T& b) {
        return readingOrder270(a, b, snapshot.data(), n);
    });
}

// A clockwise quarter turn, where S is the picture's height before the turn: x becomes S - 1 - y
// and y becomes x. The old bottom edge gives the new left edge, which keeps min at or below max.
// With S = 100, the box (10,20)-(30,25) becomes (74,10)-(79,30), so 21 x 6 turns into 6 x 21.
// Edges must lie below S, or the unsigned 16-bit results wrap round.
template <typename R>
void turn90(R& r, int S)
{
    const int x1 = r.xmin;
    const int y1 = r.ymin;
    const int x2 = r.xmax;
    const int y2 = r.ymax;
    r.xmin = static_cast<std::uint16_t>(S - y2 - 1);
    r.ymin = static_cast<std::uint16_t>(x1);
    r.xmax = static_cast<std::uint16_t>(S - y1 - 1);
    r.ymax = static_cast<std::uint16_t>(x2);
}

// The quarter turn the other way, where S is the picture's width before the turn: x becomes y and
// y becomes S - 1 - x. It undoes turn90 when S is the width of the turned picture, which equals
// the S given to turn90.
template <typename R>
void turn270(R& r, int S)
{
    const int x1 = r.xmin;
    const int y1 = r.ymin;
    const int x2 = r.xmax;
    const int y2 = r.ymax;
    r.xmin = static_cast<std::uint16_t>(y1);
    r.ymin = static_cast<std::uint16_t>(S - x2 - 1);
    r.xmax = static_cast<std::uint16_t>(y2);
    r.ymax = static_cast<std::uint16_t>(S - x1 - 1);
}

template <typename R>
void turn180(R& r, int W, int H)
{
    const int x1 = r.xmin;
    const int y1 = r.ymin;
    const int x2 = r.xmax;
    const int y2 = r.ymax;
    r.xmin = static_cast<std::uint16_t>(W - x2 - 1);
    r.ymin = static_cast<std::uint16_t>(H - y2 - 1);
    r.xmax = static_cast<std::uint16_t>(W - x1 - 1);
    r.ymax = static_cast<std::uint16_t>(H - y1 - 1);
}

// Applies f to every rectangle of the block manager.
template <typename F>
void forEachRect(KTJ_INF* request, F f)
{
    // The callback gets blocks, cells, lines and character boxes, which are different types, so it
    // has to be generic. A table block with cells is walked through its cells, and its own line
    // list is passed over; other blocks go through their lines. Null arrays are skipped at each
    // level.
    KTJBLOCKMNG& m = request->blockmng;
    const auto lines = [&](KTJLINE* ls, int n) {
        for (int i = 0; ls != nullptr && i < n; ++i) {
            f(ls[i]);
            for (int k = 0; ls[i].moji != nullptr && k < ls[i].e_num; ++k) {
                f(ls[i].moji[k]);
            }
        }
    };
    for (int b = 0; m.block != nullptr && b < m.e_num; ++b) {
        KTJBLOCK& blk = m.block[b];
        f(blk);
        if (blk.kind == kBlockTable && blk.table != nullptr && blk.table->cell != nullptr) {
            const int cells = blk.table->cols * blk.table->rows;
            for (int c = 0; c < cells; ++c) {
                f(blk.table->cell[c]);
                lines(blk.table->cell[c].line, blk.table->cell[c].e_num);
            }
        } else {
            lines(blk.line, blk.e_num);
        }
    }
}

// Copies the four edges alone, so that a line's rectangle can stand in for a character box.
KTJMOJI asBox(const KTJLINE& l)
{
    KTJMOJI b;
    b.xmin = l.xmin;
    b.ymin = l.ymin;
    b.xmax = l.xmax;
    b.ymax = l.ymax;
    return b;
}

// A box belongs to a line when at least 72% of its area lies inside the line's rectangle. A 10 x
// 20 box needs 144 of its 200 pixels inside, so 15 full rows suffice and 14 do not. In a line at
// least twice as wide as high, a box spanning 72% of the width or more is refused first: at width
// 200, 143 passes and 144 does not.
bool belongs(const KTJLINE& line, bool wide, int lineWidth, const KTJMOJI& box)
{
    const long bw = widthOf(box);
    if (wide && 100 * bw >= 72L * lineWidth) {
        return false;
    }
    const long area = bw * heightOf(box);
    return 100 * dblsqr(box, asBox(line)) >= 72 * area;
}

// Character boxes of one line from its gathered boxes.
int buildLine(KTJLINE& line, KTJMOJI* arr, int found, int faint, int condition, bool one)
{
    const bool keepSmall = faint != 0 || condition == 1;
    if (found == 0) {
        std::free(arr);
        arr = static_cast<KTJMOJI*>(std::calloc(2, sizeof(KTJMOJI)));
        if (arr == nullptr) {
            return kKtjNoMemory;
        }
        arr[0] = asBox(line);
        line.moji = arr;
        line.e_num = 1;
        line.a_num = 2;
        return 0;
    }
    // Must match the size charBoxes allocates, never less than two entries. a_num records this
    // capacity, which stays the same when merging lowers e_num.
    const int allocated = std::max(found, 2);
    int n = found;
    if (one) {
        n = reduce_ktjm_one(arr, n);
    } else {
        if (!keepSmall) {
            n = ktjremove_dust_sq(arr, n);
            if (n == 0) {
                arr[0] = asBox(line);
                n = 1;
            }
        }
        // The order matters: merging by shared columns leaves boxes that are apart horizontally,
        // the sort puts them left to right, and reduce_near_h then compares direct neighbours
        // only, so it needs that sort.
        n = reduce_ktjm_h(arr, n);
        ktjmleft_sort(arr, n, 0);
        if (keepSmall) {
            n = reduce_near_h(arr, n);
        }
    }
    line.moji = arr;
    line.e_num = static_cast<std::uint16_t>(n);
    line.a_num = static_cast<std::uint16_t>(allocated);
    return 0;
}

int charBoxes(KTJLINE* lines, int count, const KTJMOJI* boxes, int boxCount, int faint,
              int condition, bool one)
{
    // boxes ordered by top edge, so that each line looks only at boxes that can reach it
    std::vector<int> order(static_cast<std::size_t>(std::max(boxCount, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [boxes](int a, int b) { return boxes[a].ymin < boxes[b].ymin; });
    // The tallest box bounds how far above a line a box can start and still reach it, which gives
    // the search below its starting point.
    int tallest = 0;
    for (int i = 0; i < boxCount; ++i) {
        tallest = std::max(tallest, heightOf(boxes[i]));
    }
    std::vector<int> picked;
    for (int i = 0; i < count; ++i) {
        KTJLINE& line = lines[i];
        // Entries with adjust_f 1 are passed over and keep whatever boxes they have.
        if (line.adjust_f == 1) {
            continue;
        }
        const int lineWidth = widthOf(line);
        const bool wide = lineWidth >= 2 * heightOf(line);
        // With a line starting at y 100 and a tallest box of 30 rows, the search starts at top
        // edges of 70; a box starting at 69 ends at 98 at the latest. The loop stops once top
        // edges lie below the line's bottom. Both cuts rely on order being sorted by ymin.
        const int from = static_cast<int>(line.ymin) - tallest;
        auto it = std::lower_bound(order.begin(), order.end(), from,
                                   [boxes](int idx, int y) { return boxes[idx].ymin < y; });
        picked.clear();
        for (; it != order.end() && boxes[*it].ymin <= line.ymax; ++it) {
            if (belongs(line, wide, lineWidth, boxes[*it])) {
                picked.push_back(*it);
            }
        }
        std::sort(picked.begin(), picked.end());  // the labels' own order
        KTJMOJI* arr = nullptr;
        if (!picked.empty()) {
            arr = static_cast<KTJMOJI*>(
                std::malloc(sizeof(KTJMOJI) * std::max<std::size_t>(picked.size(), 2)));
            if (arr == nullptr) {
                return kKtjNoMemory;
            }
            for (std::size_t k = 0; k < picked.size(); ++k) {
                arr[k] = boxes[picked[k]];
            }
        }
        // The old boxes go only after the new array has been obtained, and the pointer is cleared
        // so that a failure in buildLine leaves no dangling one. On an error return, lines handled
        // earlier keep their new boxes.
        std::free(line.moji);
        line.moji = nullptr;
        const int r = buildLine(line, arr, static_cast<int>(picked.size()), faint, condition, one);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

}  // namespace

long dblsqr(const KTJMOJI& a, const KTJMOJI& b)
{
    // The shared width can come out zero or negative when the boxes are apart, so both sides are
    // checked before multiplying; two negative sides would otherwise give a positive area. Spans
    // 0-9 and 5-14 share 9 - 5 + 1 = 5 columns.
    const long w = static_cast<long>(std::min(a.xmax, b.xmax)) - std::max(a.xmin, b.xmin) + 1;
    const long h = static_cast<long>(std::min(a.ymax, b.ymax)) - std::max(a.ymin, b.ymin) + 1;
    return w > 0 && h > 0 ? w * h : 0;
}

// Applies the same membership test as charBoxes to one line, scanning every box and keeping the
// input order. The caller owns the malloc'ed result. No match is a success with a null array and a
// count of 0; null output pointers return kKtjNoMemory.
int gather_chinb(const KTJLINE& line, const KTJMOJI* boxes, int boxCount, KTJMOJI** out, int* found)
{
    if (out == nullptr || found == nullptr) {
        return kKtjNoMemory;
    }
    *out = nullptr;
    *found = 0;
    const int lineWidth = widthOf(line);
    const bool wide = lineWidth >= 2 * heightOf(line);
    std::vector<KTJMOJI> kept;
    for (int i = 0; i < boxCount; ++i) {
        if (belongs(line, wide, lineWidth, boxes[i])) {
            kept.push_back(boxes[i]);
        }
    }
    if (kept.empty()) {
        return 0;
    }
    *out = static_cast<KTJMOJI*>(std::malloc(sizeof(KTJMOJI) * kept.size()));
    if (*out == nullptr) {
        return kKtjNoMemory;
    }
    std::copy(kept.begin(), kept.end(), *out);
    *found = static_cast<int>(kept.size());
    return 0;
}

int linechar(KTJLINE* lines, int count, const KTJMOJI* boxes, int boxCount, int faint, int /*card*/,
             int condition, int /*r*/)
{
    return charBoxes(lines, count, boxes, boxCount, faint, condition, false);
}

// Unlike linechar, each line processed gets one box around all its gathered boxes, and the dust
// filter is not applied.
int lineonechar(KTJLINE* lines, int count, const KTJMOJI* boxes, int boxCount, int faint,
                int /*card*/, int condition, int /*r*/)
{
    return charBoxes(lines, count, boxes, boxCount, faint, condition, true);
}

int reduce_ktjm_h(KTJMOJI* boxes, int n)
{
    // One pass is not enough, because a union can grow over a box already passed. With spans 0-10,
    // 20-30 and 8-22, the first absorbs the third and becomes 0-22; only the next pass finds that
    // it now overlaps the second. Rows are ignored, so parts stacked above one another become one
    // box.
    bool changed = true;
    while (changed) {
        changed = false;
        for (int i = 0; i < n; ++i) {
            if (gone(boxes[i])) {
                continue;
            }
            for (int j = i + 1; j < n; ++j) {
                if (!gone(boxes[j]) && xOverlap(boxes[i], boxes[j])) {
                    unite(boxes[i], boxes[j]);
                    boxes[j].flag = kBoxMerged;
                    changed = true;
                }
            }
        }
    }
    return compact(boxes, n);
}

int reduce_ktjm_one(KTJMOJI* boxes, int n)
{
    if (n <= 0) {
        return 0;
    }
    // Flags are not consulted here: marked boxes widen the union too, and the first entry keeps
    // its own flag.
    for (int i = 1; i < n; ++i) {
        unite(boxes[0], boxes[i]);
    }
    return 1;
}

namespace {

int reduceNear(KTJMOJI* boxes, int n, int limit, int r)
{
    // With r above 0, the left box of a pair must have both sides from minSide up to just under r
    // / 3. At r = 300 that is 37 to 99 pixels; below r = 12 no size qualifies.
    const int minSide = r < 24 ? 3 : r / 8;
    for (int i = 0; i + 1 < n; ++i) {
        KTJMOJI& a = boxes[i];
        KTJMOJI& b = boxes[i + 1];
        if (r > 0) {
            const int w = widthOf(a);
            const int h = heightOf(a);
            if (!(w < r / 3 && h < r / 3 && w >= minSide && h >= minSide)) {
                continue;
            }
        }
        // The difference counts from a's last column to b's first, so limit 2 joins boxes with no
        // blank column between them and limit 4 allows two blank columns. The union goes into the
        // right-hand box, which is the left one of the next pair, so a run of close boxes can
        // collapse in one pass. The boxes must be sorted by left edge.
        if (static_cast<int>(b.xmin) - static_cast<int>(a.xmax) < limit) {
            b.xmin = std::min(a.xmin, b.xmin);
            b.xmax = std::max(a.xmax, b.xmax);
            b.ymin = std::min(a.ymin, b.ymin);
            b.ymax = std::max(a.ymax, b.ymax);
            a.flag = kBoxMerged;
        }
    }
    return compact(boxes, n);
}

// Merging of overlapping boxes sorted by top edge; `limit` 0 means no size limit.
int reduceBoxes(KTJMOJI* boxes, int n, int limit, bool everyFollowing, bool heightOnly)
{
    // Sorting by top edge is what permits the early break below. A union keeps the top edge of the
    // earlier box, which is the smaller one, so the array stays in that order while boxes merge.
    insertionSort(boxes, n, sort_cmpb);
    bool merged = true;
    // A grown box may now overlap an earlier one, or one it skipped before, so the passes repeat
    // until none merges anything.
    while (merged) {
        merged = false;
        for (int i = 0; i < n; ++i) {
            KTJMOJI& a = boxes[i];
            if (gone(a)) {
                continue;
            }
            for (int j = i + 1; j < n; ++j) {
                const KTJMOJI& b = boxes[j];
                if (!everyFollowing && b.ymin > a.ymax) {
                    break;
                }
                if (gone(b) || !xOverlap(a, b) || !yOverlap(a, b)) {
                    continue;
                }
                if (limit > 0) {
                    KTJMOJI u = a;
                    unite(u, b);
                    // The limit is in hundredths of a pixel and applies to the united box: 3000
                    // allows a side of 30 and refuses 31. With heightOnly the width may grow
                    // freely.
                    const bool fits =
                        100L * heightOf(u) <= limit && (heightOnly || 100L * widthOf(u) <= limit);
                    if (!fits) {
                        continue;
                    }
                }
                unite(a, b);
                boxes[j].flag = kBoxMerged;
                merged = true;
            }
        }
    }
    return compact(boxes, n);
}

}  // namespace

int reduce_near_h(KTJMOJI* boxes, int n) { return reduceNear(boxes, n, 2, 0); }

int reduce_near_near(KTJMOJI* boxes, int n, int r)
{
    // r is kept at 1 or more because 0 would switch the size test off in reduceNear. At 1 no box
    // passes that test, so nothing merges.
    return reduceNear(boxes, n, 4, std::max(r, 1));
}

int reduce_box_with_max(KTJMOJI* boxes, int n, int limit)
{
    // A limit of 0 would mean no limit at all in reduceBoxes, so 0 and below become 1, which no
    // union can meet. The boxes are then sorted but not merged.
    return reduceBoxes(boxes, n, std::max(limit, 1), false, false);
}

int reduce_box_y_with_max(KTJMOJI* boxes, int n, int limit)
{
    return reduceBoxes(boxes, n, std::max(limit, 1), true, true);
}

int reduce_box(KTJMOJI* boxes, int n) { return reduceBoxes(boxes, n, 0, false, false); }

int sort_cmpb(const KTJMOJI& a, const KTJMOJI& b)
{
    return a.ymin != b.ymin ? a.ymin - b.ymin : a.xmin - b.xmin;
}

int ktjremove_dust_sq(KTJMOJI* boxes, int n)
{
    // The threshold is an area held in the engine's shared state, and a box exactly at it is
    // removed. If it were 9, a 3 x 3 box would go and a 2 x 5 box would stay. kBoxMerged serves
    // here merely as the mark compact looks for.
    const long dust = dudoru_state().DUSTSQ;
    for (int i = 0; i < n; ++i) {
        if (static_cast<long>(widthOf(boxes[i])) * heightOf(boxes[i]) <= dust) {
            boxes[i].flag = kBoxMerged;
        }
    }
    return compact(boxes, n);
}

int remove_dust_sq(KTJMOJI* boxes, int n) { return ktjremove_dust_sq(boxes, n); }

// Removes the boxes that exceed half the reference in both directions. Against a 20 x 30 reference
// an 11 x 16 box goes, while a 10 x 40 box stays because its width is exactly half.
int remove_dust(KTJMOJI* boxes, int n, const KTJMOJI& reference)
{
    const int rw = widthOf(reference);
    const int rh = heightOf(reference);
    for (int i = 0; i < n; ++i) {
        if (2 * widthOf(boxes[i]) > rw && 2 * heightOf(boxes[i]) > rh) {
            boxes[i].flag = kBoxMerged;
        }
    }
    return compact(boxes, n);
}

int remove_vp(KTJMOJI* boxes, int n, int refWidth, int refHeight)
{
    for (int i = 0; i < n; ++i) {
        const int w = widthOf(boxes[i]);
        const int h = heightOf(boxes[i]);
        // Boxes up to five times the reference in both directions stay whatever their shape.
        // Larger ones go only when long and thin.
        if (w <= 5 * refWidth && h <= 5 * refHeight) {
            continue;
        }
        // The sides are compared as last minus first pixel, in whole-number division. A 100 x 4
        // box gives 99 / 3 = 33 and goes; 60 x 30 gives 59 / 29 = 2 and stays. A side of one pixel
        // makes b 0, which is caught before the division.
        const int a = std::max(w, h) - 1;
        const int b = std::min(w, h) - 1;
        if (b <= 0 || a / b >= 3) {
            boxes[i].flag = kBoxMerged;
        }
    }
    return compact(boxes, n);
}

void ktjblk_sort(KTJBLOCK* blocks, int n, int skip)
{
    if (skip == 0) {
        sortReading(blocks, n);
    }
}

void ktjln_sort(KTJLINE* lines, int n, int skip)
{
    if (skip == 0) {
        sortReading(lines, n);
    }
}

void ktjblk_sort270(KTJBLOCK* blocks, int n) { sortReading270(blocks, n); }

void ktjln_sort270(KTJLINE* lines, int n) { sortReading270(lines, n); }

void ktjmoji_sort(KTJMOJI* boxes, int n, int skip)
{
    if (skip == 0) {
        // Boxes sharing a row run left to right, others top to bottom. Sharing rows is not
        // transitive, so this too needs the insertion sort rather than a standard one.
        insertionSort(boxes, n, [](const KTJMOJI& a, const KTJMOJI& b) {
            return yOverlap(a, b) ? a.xmin - b.xmin : a.ymin - b.ymin;
        });
    }
}

void ktjmleft_sort(KTJMOJI* boxes, int n, int skip)
{
    if (skip == 0) {
        insertionSort(boxes, n, [](const KTJMOJI& a, const KTJMOJI& b) { return a.xmin - b.xmin; });
    }
}

void ktjmup_sort(KTJMOJI* boxes, int n, int skip)
{
    if (skip == 0) {
        insertionSort(boxes, n, [](const KTJMOJI& a, const KTJMOJI& b) { return a.ymin - b.ymin; });
    }
}

int blkidcmp(const KTJBLOCK& a, const KTJBLOCK& b) { return a.id - b.id; }

// The height is that of the picture before the turn, as turn90 needs it. The counterpart
// rect_rot270 needs the width before its turn instead.
void rect_rot90(KTJ_INF* request, int /*width*/, int height)
{
    forEachRect(request, [height](auto& r) { turn90(r, height); });
}

void rect_rot180(KTJ_INF* request, int width, int height)
{
    forEachRect(request, [width, height](auto& r) { turn180(r, width, height); });
}

void rect_rot270(KTJ_INF* request, int width, int /*height*/)
{
    forEachRect(request, [width](auto& r) { turn270(r, width); });
}

void lrect_rot90(KTJLINE* line, int height)
{
    turn90(*line, height);
    for (int k = 0; line->moji != nullptr && k < line->e_num; ++k) {
        turn90(line->moji[k], height);
    }
}

void lrect_rot270(KTJLINE* line, int width)
{
    turn270(*line, width);
    for (int k = 0; line->moji != nullptr && k < line->e_num; ++k) {
        turn270(line->moji[k], width);
    }
}

void mrect_rot90(KTJMOJI* box, int height) { turn90(*box, height); }

void mrect_rot270(KTJMOJI* box, int width) { turn270(*box, width); }

// The same mapping as turn90, for a rectangle that names its corners x1, y1, x2, y2.
void pv_rect_rot90(ARECT2* rect, int height)
{
    const ARECT2 r = *rect;
    *rect = {height - r.y2 - 1, r.x1, height - r.y1 - 1, r.x2};
}

void myrect_rot90(KTJMOJI* boxes, int n, int height)
{
    for (int i = 0; i < n; ++i) {
        turn90(boxes[i], height);
    }
}

void myrect_rot270(KTJMOJI* boxes, int n, int width)
{
    for (int i = 0; i < n; ++i) {
        turn270(boxes[i], width);
    }
}

namespace {

// While first is set, the line's rectangle replaces the target instead of widening it, so the old
// extent has no influence. The caller's flag is cleared on that first call.
template <typename R>
void uniteRect(R& into, const KTJLINE& l, bool& first)
{
    if (first) {
        into.xmin = l.xmin;
        into.ymin = l.ymin;
        into.xmax = l.xmax;
        into.ymax = l.ymax;
        first = false;
        return;
    }
    into.xmin = std::min(into.xmin, l.xmin);
    into.ymin = std::min(into.ymin, l.ymin);
    into.xmax = std::max(into.xmax, l.xmax);
    into.ymax = std::max(into.ymax, l.ymax);
}

// Sets each line to the exact bounds of its character boxes, which can shrink or widen it. Lines
// without boxes keep their rectangle.
void fitLines(KTJLINE* lines, int n)
{
    for (int i = 0; lines != nullptr && i < n; ++i) {
        KTJLINE& l = lines[i];
        if (l.moji == nullptr || l.e_num == 0) {
            continue;
        }
        KTJMOJI u = l.moji[0];
        for (int k = 1; k < l.e_num; ++k) {
            unite(u, l.moji[k]);
        }
        l.xmin = u.xmin;
        l.ymin = u.ymin;
        l.xmax = u.xmax;
        l.ymax = u.ymax;
    }
}

}  // namespace

void rwrt_rect(KTJ_INF* request)
{
    KTJBLOCKMNG& m = request->blockmng;
    for (int b = 0; m.block != nullptr && b < m.e_num; ++b) {
        KTJBLOCK& blk = m.block[b];
        if (blk.kind == kBlockTable) {
            if (blk.table == nullptr || blk.table->cell == nullptr) {
                continue;
            }
            const int cells = blk.table->cols * blk.table->rows;
            for (int c = 0; c < cells; ++c) {
                KTJCELL& cell = blk.table->cell[c];
                // Lines are fitted before the block takes them in, so that it sees their final
                // edges. The cell's own rectangle is not changed.
                fitLines(cell.line, cell.e_num);
                bool first = false;  // widen the table's own box
                for (int i = 0; cell.line != nullptr && i < cell.e_num; ++i) {
                    uniteRect(blk, cell.line[i], first);
                }
            }
            continue;
        }
        fitLines(blk.line, blk.e_num);
        // An ordinary block is rebuilt from its lines and may shrink, unlike a table block, which
        // can only grow here. One without lines keeps its rectangle.
        bool first = true;
        for (int i = 0; blk.line != nullptr && i < blk.e_num; ++i) {
            uniteRect(blk, blk.line[i], first);
        }
    }
}

int select_or_whole(const KTJ_INF* request, const KTJBITMAP* picture)
{
    // Area edges are inclusive, so a picture 100 pixels wide is fully covered when xmax is 99.
    const KTJAREA& a = request->rcgarea;
    return a.xmin == 0 && a.ymin == 0 && a.xmax + 1 == picture->width &&
                   a.ymax + 1 == picture->height
               ? 1
               : 0;
}

int copy_part_of_ktjbmp(const KTJBITMAP* src, int x1, int y1, int x2, int y2, KTJBITMAP* out)
{
    // Both corners must lie inside the source and be in order. A bad argument returns the same
    // code as a failed allocation, and out is untouched in either case.
    if (src == nullptr || out == nullptr || src->data == nullptr || x2 < x1 || y2 < y1 || x1 < 0 ||
        y1 < 0 || x2 >= src->width || y2 >= src->height) {
        return kKtjNoMemory;
    }
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    const int bpl = (w + 7) / 8;
    ABITMAP rec;
    ABMPHANDLE handle = abmp_alloc(&rec, w, h, 1, bpl);
    if (handle == nullptr) {
        return kKtjNoMemory;
    }
    static constexpr std::uint8_t kMasks[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    // The cut may start inside a byte, so each output byte joins the tail of one source byte with
    // the head of the next. For x1 = 10, reading starts at byte 1 with shift 2: six bits come from
    // it and two from byte 2. With shift 0 the second part is moved out by 8 bits and adds
    // nothing.
    const int shift = x1 & 7;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in =
            src->data + static_cast<std::size_t>(y1 + y) * src->bpl + (x1 >> 3);
        std::uint8_t* o = rec.data + static_cast<std::size_t>(y) * bpl;
        // Bytes left in the source row from the starting byte. Past them zeros are used, so the
        // look-ahead byte is not read beyond the row.
        const int srcBytes = src->bpl - (x1 >> 3);
        for (int k = 0; k < bpl; ++k) {
            const unsigned hi = k < srcBytes ? in[k] : 0u;
            const unsigned lo = k + 1 < srcBytes ? in[k + 1] : 0u;
            o[k] = static_cast<std::uint8_t>(((hi << shift) | (lo >> (8 - shift))) & 0xFF);
        }
        // Clears the bits after the row's last pixel, which the shift may have filled from pixels
        // to the right of the cut. For w = 13 the index is 5; index 0 means the last byte is full.
        o[bpl - 1] &= kMasks[w & 7];
    }
    *out = KTJBITMAP{};
    out->width = static_cast<std::uint16_t>(w);
    out->height = static_cast<std::uint16_t>(h);
    out->bpl = static_cast<std::uint16_t>(bpl);
    out->data = rec.data;
    // The pixels belong to this handle, which passes to the caller along with the picture.
    out->hDATA = handle;
    // These are read after out has been reset, so src and out must be different objects.
    out->h_dpi = src->h_dpi;
    out->v_dpi = src->v_dpi;
    out->length = static_cast<std::uint32_t>(bpl * h);
    out->depth = 1;
    out->rescode = src->rescode;
    return 0;
}

// Both records point to the same pixels afterwards; nothing is copied, so the view must not
// outlive the source's data.
void bmpKTJtoA(const KTJBITMAP* in, ABITMAP* out)
{
    out->data = in->data;
    out->size = static_cast<std::uint32_t>(in->height) * in->bpl;
    out->depth = in->depth;
    out->width = in->width;
    out->height = in->height;
    out->bpl = in->bpl;
}

void copystruct_ktjbmp2abmp(const KTJBITMAP* in, ABITMAP* out) { bmpKTJtoA(in, out); }

// Also shares the pixels. The handle, the dpi fields and rescode of out are left as they were, and
// width, height and bpl must fit 16 bits.
void copystruct_abmp2ktjbmp(const ABITMAP* in, KTJBITMAP* out)
{
    out->data = in->data;
    out->length = static_cast<std::uint32_t>(in->height) * static_cast<std::uint32_t>(in->bpl);
    out->depth = in->depth;
    out->width = static_cast<std::uint16_t>(in->width);
    out->height = static_cast<std::uint16_t>(in->height);
    out->bpl = static_cast<std::uint16_t>(in->bpl);
}

int ktj_resolution(const KTJBITMAP* picture)
{
    // An explicit horizontal dpi takes precedence over the code. Any code not listed, 0 included,
    // counts as 300.
    if (picture->h_dpi != 0) {
        return picture->h_dpi;
    }
    switch (picture->rescode) {
        case 1:
            return 200;
        case 2:
            return 240;
        case 4:
            return 400;
        default:
            return 300;
    }
}
