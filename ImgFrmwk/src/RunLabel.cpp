// Run-based labelling of 1-bit images with a region table.
//
// Contents
//   lbl_main2_k()        entry on an image record and an origin-and-size area
//   img_mono2label()     the labeller; 0, -1 or -2
//   kanri_*()            region entries and label equivalences
//   see_bf_line_no()     labels of the row above that a run touches
//
// Method
//   Each black run of a row takes the smallest label of the row above in its columns widened
//   by one on each side (corner contact counts), or the next new label; the other labels it
//   touches are joined to that one. Every label has a region entry (its box). At the end each
//   label is resolved to its root, the entries merged into the roots' entries, and the roots'
//   entries moved down to the front of the table in label order.
//
// Notes
//   (1) Labels must stay below the capacity: once the next label reaches it, the call gives
//       up with -2.
//   (2) The area is not clipped; one outside the image is refused rather than read.
#include "lvimg/RunLabel.h"

#include "lvimg/LblRowRuns.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr std::int64_t kMaxCoordinate = 65535;  // entries hold unsigned 16-bit corners

std::int64_t regionCapacity(std::int64_t w, std::int64_t h)
{
    std::int64_t capacity = ((w + 1) * (h + 1) / 4 + 2) / 10;
    if (capacity < w + h) {
        capacity = w + h + 10;
    }
    return capacity;
}

/// The buffers the routine allocated itself; released unless handed over.
struct OwnBuffers
{
    RunLabelWork work;
    ~OwnBuffers()
    {
        std::free(work.region);
        std::free(work.row1);
        std::free(work.row2);
        std::free(work.table);
        std::free(work.list);
        std::free(work.sort);
    }
};

template <class T>
T* callocArray(std::int64_t count)
{
    if (count <= 0 ||
        static_cast<std::uint64_t>(count) > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
        return nullptr;
    }
    return static_cast<T*>(std::calloc(static_cast<std::size_t>(count), sizeof(T)));
}

KRECT regionEntry(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                  std::uint32_t label)
{
    return KRECT{static_cast<std::uint16_t>(x1),   static_cast<std::uint16_t>(y1),
                 static_cast<std::uint16_t>(x2),   static_cast<std::uint16_t>(y2),
                 static_cast<std::int32_t>(label), {}};
}

}  // namespace

void set_label_no(std::uint32_t* row, int first, int last, std::uint32_t label)
{
    for (int x = first; x <= last; ++x) {
        row[x] = label;
    }
}

int bodycomp_num(const void* a, const void* b)
{
    std::uint32_t first;
    std::uint32_t second;
    std::memcpy(&first, a, sizeof first);
    std::memcpy(&second, b, sizeof second);
    // Labels stay below 2^31, so the difference keeps its sign.
    return static_cast<int>(static_cast<std::int64_t>(first) - second);
}

int see_bf_line_no(const std::uint32_t* row, int width, int from, int to, int* count,
                   std::uint32_t* labels, std::uint32_t* work)
{
    const int lo = std::max(from, 0);
    const int hi = std::min(to, width - 1);
    int found = 0;
    std::uint32_t last = 0;
    for (int x = lo; x <= hi; ++x) {
        // A run carries one label, so a label repeats only between runs.
        if (row[x] != 0 && row[x] != last) {
            work[found++] = row[x];
        }
        last = row[x];
    }
    if (found > 1) {
        std::qsort(work, static_cast<std::size_t>(found), sizeof *work, bodycomp_num);
    }
    int distinct = 0;
    for (int i = 0; i < found; ++i) {
        if (distinct == 0 || labels[distinct - 1] != work[i]) {
            labels[distinct++] = work[i];
        }
    }
    *count = distinct;
    return distinct;
}

int kanri_ara_upd(int* /*counter*/, KRECT* region, const KRECT& run)
{
    KRECT& r = region[run.label];
    r.y2 = run.y1;
    r.x1 = std::min(r.x1, run.x1);
    r.x2 = std::max(r.x2, run.x2);
    return 0;
}

int kanri_ara_inh(int* /*counter*/, KRECT* region, std::uint32_t dst, std::uint32_t src)
{
    KRECT& d = region[dst];
    const KRECT& s = region[src];
    d.x1 = std::min(d.x1, s.x1);
    d.y1 = std::min(d.y1, s.y1);
    d.x2 = std::max(d.x2, s.x2);
    d.y2 = std::max(d.y2, s.y2);
    return 0;
}

int kanri_ara_add(int* counter, KRECT* dst, const KRECT& src)
{
    *dst = src;
    ++*counter;
    return 0;
}

int kanri_same_add(int* /*counter*/, std::uint32_t* table, std::uint32_t a, std::uint32_t b)
{
    if (a == b) {
        return 0;  // a label joined to itself would point at itself
    }
    if (a > b) {
        std::swap(a, b);
    }
    // Walk down b's chain, merging a's chain in whenever it holds the larger label, so that
    // every entry stays smaller than its index.
    std::uint32_t x = b;
    for (;;) {
        const std::uint32_t p = table[x];
        if (p == 0) {
            table[x] = a;
            return 0;
        }
        if (p == a) {
            return 0;
        }
        if (a < p) {
            x = p;
        } else {
            x = a;
            a = p;
        }
    }
}

int kanri_same_origin(std::uint32_t count, std::uint32_t* table)
{
    // Entries are smaller than their index, so the ones before i already hold roots.
    for (std::uint32_t i = 1; i <= count; ++i) {
        const std::uint32_t p = table[i];
        if (p != 0 && table[p] != 0) {
            table[i] = table[p];
        }
    }
    return 0;
}

int img_mono2label(const unsigned char* data, int bpl, int width, int height, int x1, int y1,
                   int x2, int y2, LBL_DATA* out)
{
    if (data == nullptr || out == nullptr) {
        return -1;
    }
    if (x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || x2 >= width || y2 >= height ||
        x2 > kMaxCoordinate || y2 > kMaxCoordinate ||
        static_cast<std::int64_t>(bpl) < (static_cast<std::int64_t>(width) + 7) / 8) {
        return -1;
    }
    const int w = x2 - x1 + 1;
    const std::int64_t listSize = w / 2 + 10;

    OwnBuffers own;
    RunLabelWork work;
    if (out->work != nullptr) {
        work = *out->work;
        if (work.capacity < 2 || !work.region || !work.row1 || !work.row2 || !work.table ||
            !work.list || !work.sort) {
            return -1;
        }
    } else {
        const std::int64_t capacity = regionCapacity(w, y2 - y1 + 1);
        if (capacity > std::numeric_limits<std::int32_t>::max()) {
            return -1;
        }
        own.work.capacity = static_cast<std::int32_t>(capacity);
        own.work.region = callocArray<KRECT>(capacity);
        own.work.table = callocArray<std::uint32_t>(capacity);
        own.work.row1 = callocArray<std::uint32_t>(w);
        own.work.row2 = callocArray<std::uint32_t>(w);
        own.work.list = callocArray<std::uint32_t>(listSize);
        own.work.sort = callocArray<std::uint32_t>(listSize);
        if (!own.work.region || !own.work.table || !own.work.row1 || !own.work.row2 ||
            !own.work.list || !own.work.sort) {
            return -1;
        }
        work = own.work;
    }
    const auto capacity = static_cast<std::uint32_t>(work.capacity);
    std::memset(work.table, 0, capacity * sizeof *work.table);
    std::memset(work.row1, 0, static_cast<std::size_t>(w) * sizeof *work.row1);
    std::memset(work.row2, 0, static_cast<std::size_t>(w) * sizeof *work.row2);

    int counter = 0;
    std::uint32_t next = 1;
    std::uint32_t* above = work.row2;
    std::uint32_t* current = work.row1;
    for (int y = y1; y <= y2; ++y) {
        if (y > y1) {
            std::swap(above, current);
            std::memset(current, 0, static_cast<std::size_t>(w) * sizeof *current);
        }
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * bpl;
        const bool complete = lv::img::detail::forEachRowRun(row, x1, x2, [&](int s, int e) {
            s -= x1;
            e -= x1;
            int found = 0;
            if (y > y1) {
                see_bf_line_no(above, w, s - 1, e + 1, &found, work.list, work.sort);
            }
            std::uint32_t label;
            if (found == 0) {
                label = next++;
                work.region[label] = regionEntry(x1 + s, y, x1 + e, y, label);
            } else {
                label = work.list[0];
                kanri_ara_upd(&counter, work.region, regionEntry(x1 + s, y, x1 + e, y, label));
                for (int i = 1; i < found; ++i) {
                    kanri_same_add(&counter, work.table, label, work.list[i]);
                }
            }
            set_label_no(current, s, e, label);
            return found != 0 || next < capacity;
        });
        if (!complete) {
            return -2;  // `own` releases the buffers this call allocated
        }
    }

    const std::uint32_t labels = next - 1;
    kanri_same_origin(labels, work.table);
    for (std::uint32_t i = 1; i <= labels; ++i) {
        if (work.table[i] != 0) {
            kanri_ara_inh(&counter, work.region, work.table[i], i);
        }
    }
    std::int32_t roots = 0;
    for (std::uint32_t i = 1; i <= labels; ++i) {
        if (work.table[i] == 0) {
            work.region[++roots] = work.region[i];
        }
    }
    out->rects = work.region;
    out->count = roots;
    own.work.region = nullptr;  // handed to the caller (null already for a caller's record)
    return 0;
}

int lbl_main2_k(const RunLabelImage* image, const ARECT* area, LBL_DATA* data)
{
    if (image == nullptr || area == nullptr) {
        return -1;
    }
    const std::int64_t x2 = static_cast<std::int64_t>(area->x) + area->w - 1;
    const std::int64_t y2 = static_cast<std::int64_t>(area->y) + area->h - 1;
    if (x2 > std::numeric_limits<int>::max() || y2 > std::numeric_limits<int>::max() ||
        x2 < std::numeric_limits<int>::min() || y2 < std::numeric_limits<int>::min()) {
        return -1;
    }
    return img_mono2label(image->data, image->bpl, image->width, image->height, area->x, area->y,
                          static_cast<int>(x2), static_cast<int>(y2), data);
}

int img_mono2label_free(LBL_DATA* data)
{
    if (data != nullptr) {
        std::free(data->rects);
        data->rects = nullptr;  // a second free of the same record stays harmless
    }
    return 0;
}

int lbl_free2_k(LBL_DATA* data) { return img_mono2label_free(data); }
