// Lines of print on a 1-bit picture.
//
// Method
//   The picture's shapes are labelled; those of a character's size are joined to their
//   neighbours along the rows (and, once more, along the columns) when they overlap across the
//   row and stand close along it, with union-find over the shapes sorted along the row. A group
//   of three or more whose box is thick enough, long enough and holds no more other shapes than
//   its own is a line. Print on white paper stands clear of anything else; a photograph falls
//   into specks smaller than any character around a few large shapes, and the rows its
//   character-sized specks form are short, thin or crowded.
#include "lvimg/PrintLines.h"

#include "lvimg/lbl.h"

#include <algorithm>

namespace {

constexpr std::size_t kShapesOfALine = 3;

// A shape's box along a line and across it.
struct Span
{
    int alongMin;
    int alongMax;
    int acrossMin;
    int acrossMax;
    int across() const { return acrossMax - acrossMin + 1; }
    int along() const { return alongMax - alongMin + 1; }
};

// The representative of a shape's group (path halving).
std::size_t groupOf(std::vector<std::size_t>& parent, std::size_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// The lines the shapes make along one axis, as boxes along and across it.
void linesAlong(std::vector<Span> shapes, const std::vector<Span>& all, int thinnest,
                std::size_t most, std::vector<Span>* found)
{
    std::sort(shapes.begin(), shapes.end(),
              [](const Span& a, const Span& b) { return a.alongMin < b.alongMin; });
    std::vector<std::size_t> parent(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        parent[i] = i;
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Span& a = shapes[i];
        for (std::size_t j = i + 1; j < shapes.size(); ++j) {
            const Span& b = shapes[j];
            const int larger = std::max(a.across(), b.across());
            if (b.alongMin > a.alongMax + larger) {
                break;  // sorted along the row: every later shape lies farther still
            }
            const int smaller = std::min(a.across(), b.across());
            const int overlap =
                std::min(a.acrossMax, b.acrossMax) - std::max(a.acrossMin, b.acrossMin) + 1;
            if (b.alongMin > a.alongMax && 2 * overlap >= smaller && larger <= 3 * smaller) {
                parent[groupOf(parent, j)] = groupOf(parent, i);
            }
        }
    }
    std::vector<std::size_t> members(shapes.size(), 0);
    std::vector<Span> box(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::size_t g = groupOf(parent, i);
        const Span& s = shapes[i];
        box[g] = members[g] == 0 ? s
                                 : Span{std::min(box[g].alongMin, s.alongMin),
                                        std::max(box[g].alongMax, s.alongMax),
                                        std::min(box[g].acrossMin, s.acrossMin),
                                        std::max(box[g].acrossMax, s.acrossMax)};
        ++members[g];
    }
    for (std::size_t g = 0; g < shapes.size() && (most == 0 || found->size() < most); ++g) {
        const Span& b = box[g];
        if (members[g] < kShapesOfALine || b.across() < thinnest || b.along() < 2 * b.across()) {
            continue;
        }
        std::size_t inside = 0;
        for (const Span& o : all) {
            inside += o.alongMin >= b.alongMin && o.alongMax <= b.alongMax &&
                              o.acrossMin >= b.acrossMin && o.acrossMax <= b.acrossMax
                          ? 1
                          : 0;
        }
        if (inside <= 2 * members[g]) {  // its own shapes, and as many others at most
            found->push_back(b);
        }
    }
}

}  // namespace

int findPrintLines(const ABITMAP* picture, const ARECT* area, int dpi, std::size_t most,
                   std::vector<PrintLine>* lines)
{
    if (picture == nullptr || area == nullptr || lines == nullptr || dpi <= 0) {
        return -1;
    }
    CLbl_data labels;
    if (lbl_main2(picture, area, &labels) != 0) {
        return -1;
    }
    std::vector<Span> rows;
    std::vector<Span> columns;
    std::vector<Span> allRows;
    std::vector<Span> allColumns;
    for (int i = 1; i <= labels.count; ++i) {
        const KRECT& k = labels.rects[i];
        const Span row{k.x1, k.x2, k.y1, k.y2};
        const Span column{k.y1, k.y2, k.x1, k.x2};
        allRows.push_back(row);
        allColumns.push_back(column);
        const int w = k.x2 - k.x1 + 1;
        const int h = k.y2 - k.y1 + 1;
        if (w <= dpi && h <= dpi && 40 * std::max(w, h) >= dpi) {
            rows.push_back(row);
            columns.push_back(column);
        }
    }
    const int thinnest = dpi / 15;
    std::vector<Span> found;
    linesAlong(rows, allRows, thinnest, most, &found);
    const std::size_t across = found.size();
    if (most == 0 || found.size() < most) {
        linesAlong(columns, allColumns, thinnest, most, &found);
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Span& s = found[i];
        const bool vertical = i >= across;
        lines->push_back(vertical
                             ? PrintLine{s.acrossMin, s.alongMin, s.acrossMax, s.alongMax, true}
                             : PrintLine{s.alongMin, s.acrossMin, s.alongMax, s.acrossMax, false});
    }
    return 0;
}
