// Connected-component labelling of 1-bit bitmaps.
//
// Contents
//   lbl_main2()              entries; 0 or -1; the record is filled or all zero
//   lbl_main3()              one pass that also writes a 16-bit label image
//   lbefs_xy()               one pass over the rows from a start row
//   count_actLabel()         flattens the equivalence table into final numbers
//   lbl_kousin_structRECT()  merges the provisional boxes into the result entries
//   c_max_rect()             largest size of the entries
//
// Method
//   The area is swept once, row by row, on black runs. A run that touches (by an edge or a
//   corner) no run of the row above opens a provisional label with a 16-bit number; a run
//   that touches several joins their labels in an equivalence table, always pointing the
//   larger root at the smaller, so every entry is smaller than its index. Each run widens the
//   box of the label it takes. Flattening the table in increasing order then numbers the
//   components by their first pixel in row-major order.
//
// Notes
//   (1) A pass holds at most `capacity` provisional labels. Before a row is labelled, a pass
//       with more than capacity - (x2 - x1 + 2) / 2 labels (the most a row can open) ends;
//       the next pass starts again at the last row labelled, so a component crossing that row
//       has one entry from each pass, each the box of its pixels in that pass's rows.
//   (2) Pixels outside the area's columns are masked while reading; the bitmap itself is
//       never written, so it may be shared with readers while it is labelled.
#include "lvimg/lbl.h"

#include "lvimg/LblRowRuns.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::int32_t kMaxProvisional = 64000;   // the cap of the 16-bit label table
constexpr std::int32_t kEmptyCoordinate = 32767;  // x1, y1 of a box nothing has widened yet

/// A black run of one row and the label it took.
struct RowRun
{
    std::int32_t s;
    std::int32_t e;
    std::uint32_t label;
};

/// Work storage of one call: allocated once, reused by every pass.
struct Work
{
    std::uint16_t* table = nullptr;        // equivalence table, capacity + 1 entries
    x1y1x2y2* boxes = nullptr;             // provisional boxes, capacity + 1 entries
    RowRun* runs[2] = {nullptr, nullptr};  // runs of the row above and of the current row

    Work() = default;
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work()
    {
        std::free(table);
        std::free(boxes);
        std::free(runs[0]);
        std::free(runs[1]);
    }
};

/// malloc of count elements, null when the byte size does not fit or memory runs out.
template <class T>
T* allocArray(std::uint64_t count)
{
    if (count == 0 || count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
        return nullptr;
    }
    return static_cast<T*>(std::malloc(static_cast<std::size_t>(count) * sizeof(T)));
}

inline std::uint32_t findRoot(std::uint16_t* table, std::uint32_t label)
{
    // Path halving keeps every entry pointing at a smaller label of the same component.
    while (const std::uint32_t parent = table[label]) {
        const std::uint32_t grand = table[parent];
        if (grand == 0) {
            return parent;
        }
        table[label] = static_cast<std::uint16_t>(grand);
        label = grand;
    }
    return label;
}

/// Flattening: each non-zero entry becomes the final number of its root, each root the next
/// final number. Returns the number of roots.
int count_actLabel(std::uint16_t* table, int n)
{
    std::uint16_t next = 0;
    for (int i = 1; i <= n; ++i) {
        if (table[i] != 0) {
            table[i] = table[table[i]];
        } else {
            table[i] = ++next;
        }
    }
    return next;
}

/// Entries out[1..count] become the union of the provisional boxes mapped to them, numbered
/// from `first`.
void lbl_kousin_structRECT(const std::uint16_t* table, const x1y1x2y2* boxes, int n, KRECT* out,
                           int count, int first)
{
    for (int i = 1; i <= count; ++i) {
        out[i] = KRECT{kEmptyCoordinate, kEmptyCoordinate, 0, 0, first + i - 1, {}};
    }
    for (int i = 1; i <= n; ++i) {
        KRECT& r = out[table[i]];
        const x1y1x2y2& b = boxes[i];
        r.x1 = std::min<std::uint16_t>(r.x1, static_cast<std::uint16_t>(b.x1));
        r.y1 = std::min<std::uint16_t>(r.y1, static_cast<std::uint16_t>(b.y1));
        r.x2 = std::max<std::uint16_t>(r.x2, static_cast<std::uint16_t>(b.x2));
        r.y2 = std::max<std::uint16_t>(r.y2, static_cast<std::uint16_t>(b.y2));
    }
}

/// The largest ((x2 - x1 + 8) / 8) x (y2 - y1 + 1) of entries 1..count; 0 for none.
std::int32_t c_max_rect(const KRECT* rects, int count)
{
    std::int32_t largest = 0;
    for (int i = 1; i <= count; ++i) {
        const KRECT& r = rects[i];
        const std::int32_t size = ((r.x2 - r.x1 + 8) / 8) * (r.y2 - r.y1 + 1);
        largest = std::max(largest, size);
    }
    return largest;
}

struct PassResult
{
    int provisional = 0;  // labels opened
    int finals = 0;       // components after flattening
    bool endedEarly = false;
};

/// One pass from `startRow`; on return `startRow` is the row where the next pass must start.
/// With `labelImage`, the provisional label of every black pixel is written into it (row
/// y - area.y1, column x - area.x1).
PassResult lbefs_xy(const CABitmap& bmp, const ARECT2& a, int& startRow, Work& w, int capacity,
                    CABitmap* labelImage)
{
    // A row opens at most this many labels, so a pass that stays at or below the threshold
    // before a row never overruns the table in it.
    const auto threshold = static_cast<std::uint16_t>(capacity - (a.x2 - a.x1 + 2) / 2);
    std::uint16_t* const table = w.table;
    x1y1x2y2* const boxes = w.boxes;
    RowRun* above = w.runs[0];
    RowRun* current = w.runs[1];
    int aboveCount = 0;  // the pass's first row has a white row above it
    int n = 0;
    table[0] = 0;

    PassResult result;
    int r = startRow;
    for (; r <= a.y2 + 1; ++r) {
        if (static_cast<std::uint16_t>(n) > threshold) {
            result.endedEarly = true;
            break;
        }
        if (r > a.y2) {
            break;  // the white row below the area: every box is already closed
        }
        int count = 0;
        lv::img::detail::forEachRowRun(bmp.row(r), a.x1, a.x2, [&](int s, int e) {
            current[count++] = RowRun{s, e, 0};
            return true;
        });
        const auto y = static_cast<std::int16_t>(r);
        int j = 0;  // first run above that may still touch a run of this row
        for (int i = 0; i < count; ++i) {
            RowRun& run = current[i];
            while (j < aboveCount && above[j].e < run.s - 1) {
                ++j;
            }
            std::uint32_t label = 0;
            int k = j;
            for (; k < aboveCount && above[k].s <= run.e + 1; ++k) {
                const std::uint32_t root = findRoot(table, above[k].label);
                if (label == 0) {
                    label = root;
                } else if (root < label) {
                    table[label] = static_cast<std::uint16_t>(root);
                    label = root;
                } else if (root > label) {
                    table[root] = static_cast<std::uint16_t>(label);
                }
            }
            if (k > j) {
                j = k - 1;  // the last run touched may reach the next run of this row too
            }
            const auto s = static_cast<std::int16_t>(run.s);
            const auto e = static_cast<std::int16_t>(run.e);
            if (label == 0) {
                label = static_cast<std::uint32_t>(++n);
                table[n] = 0;
                boxes[n] = x1y1x2y2{s, y, e, y};
            } else {
                x1y1x2y2& b = boxes[label];
                b.x1 = std::min(b.x1, s);
                b.x2 = std::max(b.x2, e);
                b.y2 = y;
            }
            run.label = label;
        }
        if (labelImage != nullptr) {
            unsigned char* out = labelImage->row(r - a.y1);
            for (int i = 0; i < count; ++i) {
                const auto v = static_cast<std::uint16_t>(current[i].label);
                for (int x = current[i].s; x <= current[i].e; ++x) {
                    std::memcpy(out + 2 * static_cast<std::ptrdiff_t>(x - a.x1), &v, 2);
                }
            }
        }
        std::swap(above, current);
        aboveCount = count;
    }
    startRow = result.endedEarly ? r - 1 : a.y2 + 1;
    result.provisional = n;
    result.finals = count_actLabel(table, n);
    return result;
}

/// Pass capacity of an area (not empty).
int passCapacity(const ARECT2& a)
{
    const std::int64_t half = (static_cast<std::int64_t>(a.x2) - a.x1 + 2) / 2;
    const std::int64_t rows = (static_cast<std::int64_t>(a.y2) - a.y1 + 2) / 2 + 1;
    return static_cast<int>(std::min<std::int64_t>(half * rows, kMaxProvisional));
}

/// The shared body of lbl_main2 and lbl_main3.
int labelArea(const CABitmap& bmp, LBL_DATA& data, const ARECT2& area, CABitmap* labelImage)
{
    data = LBL_DATA{};
    if (labelImage != nullptr) {
        labelImage->Free();
    }
    ARECT2 a = area;
    if (bmp.m_width <= 0 || bmp.m_height <= 0) {
        a = ARECT2{0, 0, -1, -1};  // nothing to clip to: an empty area, not the origin pixel
    } else {
        bmp.clip(a);
    }
    const bool empty = a.x2 < a.x1 || a.y2 < a.y1;
    if (!empty) {
        const std::int64_t rowBytes = (static_cast<std::int64_t>(bmp.m_width) + 7) / 8;
        if (bmp.m_data == nullptr || bmp.m_bpl < rowBytes) {
            return -1;
        }
        if (a.x2 >= kEmptyCoordinate || a.y2 >= kEmptyCoordinate) {
            return -1;  // the boxes could not hold these coordinates
        }
    }
    KRECT* rects = allocArray<KRECT>(1);
    if (rects == nullptr) {
        return -1;
    }
    rects[0] = KRECT{};
    std::int32_t total = 0;
    if (!empty) {
        const int capacity = passCapacity(a);
        const std::int64_t runsPerRow = (static_cast<std::int64_t>(a.x2) - a.x1 + 2) / 2 + 1;
        Work w;
        w.table = allocArray<std::uint16_t>(static_cast<std::uint64_t>(capacity) + 1);
        w.boxes = allocArray<x1y1x2y2>(static_cast<std::uint64_t>(capacity) + 1);
        w.runs[0] = allocArray<RowRun>(static_cast<std::uint64_t>(runsPerRow));
        w.runs[1] = allocArray<RowRun>(static_cast<std::uint64_t>(runsPerRow));
        bool ok = w.table && w.boxes && w.runs[0] && w.runs[1];
        if (ok && labelImage != nullptr) {
            ok = labelImage->alloc(a.x2 - a.x1 + 1, a.y2 - a.y1 + 1, 16, 0) == 0;
        }
        int startRow = a.y1;
        while (ok) {
            const PassResult pass = lbefs_xy(bmp, a, startRow, w, capacity, labelImage);
            const std::uint64_t entries = static_cast<std::uint64_t>(total) + pass.finals + 1;
            KRECT* grown = entries > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                               ? nullptr
                               : static_cast<KRECT*>(std::realloc(rects, entries * sizeof(KRECT)));
            if (grown == nullptr) {
                ok = false;
                break;
            }
            rects = grown;
            lbl_kousin_structRECT(w.table, w.boxes, pass.provisional, rects + total, pass.finals,
                                  total + 1);
            total += pass.finals;
            if (labelImage != nullptr) {
                // Provisional labels become component numbers; the table now maps them.
                for (int y = 0; y < labelImage->m_height; ++y) {
                    unsigned char* row = labelImage->row(y);
                    for (int x = 0; x < labelImage->m_width; ++x) {
                        std::uint16_t v;
                        std::memcpy(&v, row + 2 * x, 2);
                        if (v != 0) {
                            v = w.table[v];
                            std::memcpy(row + 2 * x, &v, 2);
                        }
                    }
                }
                break;  // the label image holds one pass
            }
            if (!pass.endedEarly) {
                break;
            }
        }
        if (!ok) {
            std::free(rects);
            if (labelImage != nullptr) {
                labelImage->Free();
            }
            return -1;
        }
    }
    data.x1 = a.x1;
    data.y1 = a.y1;
    data.x2 = a.x2;
    data.y2 = a.y2;
    data.rects = rects;
    data.count = total;
    data.maxsize = c_max_rect(rects, total);
    return 0;
}

ARECT2 wholeBitmap(const CABitmap& bmp) { return ARECT2{0, 0, bmp.m_width - 1, bmp.m_height - 1}; }

}  // namespace

int lbl_main2(const CABitmap& bmp, LBL_DATA& data, const ARECT2& area)
{
    return labelArea(bmp, data, area, nullptr);
}

int lbl_main2(const CABitmap& bmp, LBL_DATA& data)
{
    return labelArea(bmp, data, wholeBitmap(bmp), nullptr);
}

int lbl_main2(const ABITMAP* bmp, const ARECT* area, LBL_DATA* data)
{
    if (data == nullptr) {
        return -1;
    }
    if (bmp == nullptr) {
        *data = LBL_DATA{};
        return -1;
    }
    CABitmap view;
    view.set(*bmp);
    if (area == nullptr) {
        return lbl_main2(view, *data);
    }
    // Far edges in 64 bits: x + width - 1 must not wrap before clipping.
    const auto edge = [](std::int32_t origin, std::int32_t size) {
        const std::int64_t v = static_cast<std::int64_t>(origin) + size - 1;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    const ARECT2 r{area->x, area->y, edge(area->x, area->w), edge(area->y, area->h)};
    return lbl_main2(view, *data, r);
}

int lbl_main3(const CABitmap& bmp, LBL_DATA& data, CABitmap& labels, const ARECT2& area)
{
    return labelArea(bmp, data, area, &labels);
}

int lbl_main3(const CABitmap& bmp, LBL_DATA& data, CABitmap& labels)
{
    return labelArea(bmp, data, wholeBitmap(bmp), &labels);
}

int lbl_free(LBL_DATA* data)
{
    if (data != nullptr) {
        std::free(data->rects);
        *data = LBL_DATA{};
    }
    return 0;
}

int lbl_free2(LBL_DATA* data) { return lbl_free(data); }

CLbl_data::~CLbl_data() { lbl_free(this); }

void CLbl_data::Free() { lbl_free(this); }
