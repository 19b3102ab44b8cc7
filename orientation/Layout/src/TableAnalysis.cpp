// Ruled-table analysis of a rectangle of a 1-bit page: runs, rule lines, the intersection
// grid, cells, the table structure and its ruled segments.
//
// Contents
//   table_main()      entry point; 0 a table, -2 no table, -1 no memory
//   extractRuns()     black runs of the rows (or columns) at least a rule's length long
//   runsToRules()     runs of the same or the next row that touch become one rule line
//   numberGrid()      rule lines close to each other share a grid row (or column)
//   addVirtualRules() a missing left or right border where the rows start (end) alike
//   Grid              intersections, their links, repairs and the cells they close
//   table_convert2(), table_convert()  the full grid of a result, apart or in place
//   table_free()      releases a result
//   table_main2()     a facility that does nothing
//   write_table_html(), putDIB8(), fprint_info()  debug forms of an area and a result
//
// Method
//   Rows and columns of the area become runs of black pixels; long runs that touch across
//   neighbouring rows become rule lines; rules that lie within a few pixels of each other
//   share a grid line. Each horizontal rule crossing a vertical one activates the
//   intersection of their grid lines; intersections are linked along the rules, the grid is
//   repaired (rules cut at every grid line they pass, the outer frame closed, dangling ends
//   removed, interior corners completed) and every closed loop of links from a top-left
//   corner becomes a cell with its spans.
//
// Notes
//   (1) Coordinates are page pixels, inclusive. Areas of 32767 pixels or more are refused
//       (no table): results are 16-bit.
//   (2) With LOG = 1 the rule lines, intersections, links, cells and segments are written as
//       rectangle files into the log folder, the area as "v1.bmp" and the result as
//       "html.htm" under LOGPATH's prefix.
#include "lvlayout/TableAnalysis.h"

#include "DebugRects.h"

#include "lvimg/CABitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int kFoundRule = 1;
constexpr int kVirtualRule = 3;
constexpr int kNoTable = -2;
constexpr int kNoMemory = -1;
constexpr int kMaxSide = 32767;

struct Run
{
    int line;  // row (horizontal runs) or column (vertical runs)
    int start;
    int end;
};

struct Rule
{
    int left;
    int top;
    int right;
    int bottom;
    int grid = 0;  // grid row of a horizontal rule, grid column of a vertical one
    int kind = kFoundRule;
};

// Black runs of each row (horizontal) or column (vertical) of the area, at least minLength
// pixels long.
std::vector<Run> extractRuns(const ABITMAP& page, const ARECT& a, bool horizontal, int minLength)
{
    std::vector<Run> runs;
    const auto black = [&](int x, int y) {
        return (page.data[static_cast<std::size_t>(y) * page.bpl + (x >> 3)] & (0x80 >> (x & 7))) !=
               0;
    };
    const int lines = horizontal ? a.h : a.w;
    const int length = horizontal ? a.w : a.h;
    for (int i = 0; i < lines; ++i) {
        int start = -1;
        for (int k = 0; k <= length; ++k) {
            const bool on =
                k < length && (horizontal ? black(a.x + k, a.y + i) : black(a.x + i, a.y + k));
            if (on && start < 0) {
                start = k;
            } else if (!on && start >= 0) {
                if (k - start >= minLength) {
                    const int base = horizontal ? a.x : a.y;
                    runs.push_back({(horizontal ? a.y : a.x) + i, base + start, base + k - 1});
                }
                start = -1;
            }
        }
    }
    return runs;
}

int findRoot(std::vector<int>& parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void unite(std::vector<int>& parent, int a, int b)
{
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a != b) {
        parent[std::max(a, b)] = std::min(a, b);
    }
}

// Runs of the same or the next line whose ranges overlap once the earlier run is widened by
// `widen` at both ends belong to one rule; each group's bounding box is a rule line. Runs
// come in line order, each line's runs in order.
std::vector<Rule> runsToRules(const std::vector<Run>& runs, bool horizontal, int widen)
{
    const int n = static_cast<int>(runs.size());
    std::vector<int> parent(static_cast<std::size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n && runs[j].line <= runs[i].line + 1; ++j) {
            if (runs[j].start <= runs[i].end + widen && runs[j].end >= runs[i].start - widen) {
                unite(parent, i, j);
            }
        }
    }
    std::vector<Rule> rules;
    std::vector<int> ruleOf(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        const int root = findRoot(parent, i);
        const Run& r = runs[i];
        const int lo = r.start;
        const int hi = r.end;
        const int left = horizontal ? lo : r.line;
        const int right = horizontal ? hi : r.line;
        const int top = horizontal ? r.line : lo;
        const int bottom = horizontal ? r.line : hi;
        if (ruleOf[root] < 0) {
            ruleOf[root] = static_cast<int>(rules.size());
            rules.push_back({left, top, right, bottom});
            continue;
        }
        Rule& rule = rules[ruleOf[root]];
        rule.left = std::min(rule.left, left);
        rule.top = std::min(rule.top, top);
        rule.right = std::max(rule.right, right);
        rule.bottom = std::max(rule.bottom, bottom);
    }
    return rules;
}

// Numbers the grid lines: rules whose ranges across the line direction come within `near`
// of each other share one; grid lines are numbered from 0 in position order. The count.
int numberGrid(std::vector<Rule>& rules, bool horizontal, int near)
{
    const auto lo = [&](const Rule& r) { return horizontal ? r.top : r.left; };
    const auto hi = [&](const Rule& r) { return horizontal ? r.bottom : r.right; };
    std::stable_sort(rules.begin(), rules.end(),
                     [&](const Rule& a, const Rule& b) { return lo(a) < lo(b); });
    const int n = static_cast<int>(rules.size());
    std::vector<int> parent(static_cast<std::size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n && lo(rules[j]) <= hi(rules[i]) + near; ++j) {
            if (hi(rules[j]) >= lo(rules[i]) - near) {
                unite(parent, i, j);
            }
        }
    }
    std::vector<int> number(static_cast<std::size_t>(n), -1);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int root = findRoot(parent, i);
        if (number[root] < 0) {
            number[root] = count++;
        }
        rules[i].grid = number[root];
    }
    return count;
}

// The smallest left end (or largest right end) of the rules in one grid line, or of all.
int endOf(const std::vector<Rule>& rules, int grid, bool leftSide)
{
    int v = leftSide ? kMaxSide : -1;
    for (const Rule& r : rules) {
        if (grid < 0 || r.grid == grid) {
            v = leftSide ? std::min(v, r.left) : std::max(v, r.right);
        }
    }
    return v;
}

// Adds a virtual vertical rule on one side where the rows start (or end) within the
// tolerance and no vertical rule of the outer grid column lies there. True when added.
bool addVirtualRule(const std::vector<Rule>& hrules, std::vector<Rule>& vrules, int rows,
                    int columns, int tolerance, bool leftSide)
{
    const int ends[3] = {endOf(hrules, -1, leftSide), endOf(hrules, 0, leftSide),
                         endOf(hrules, rows - 1, leftSide)};
    const int lo = *std::min_element(ends, ends + 3);
    const int hi = *std::max_element(ends, ends + 3);
    if (hi - lo >= tolerance) {
        return false;
    }
    const int column = leftSide ? 0 : columns - 1;
    int vlo = kMaxSide;
    int vhi = -1;
    for (const Rule& v : vrules) {
        if (v.grid == column) {
            vlo = std::min(vlo, v.left);
            vhi = std::max(vhi, v.right);
        }
    }
    if (vhi >= 0 && vhi + tolerance >= lo && vlo - tolerance <= hi) {
        return false;  // the outer column's rules are there already
    }
    int top = kMaxSide;
    int bottom = -1;
    for (const Rule& h : hrules) {
        if (h.grid == 0) {
            top = std::min(top, h.top);
        }
        if (h.grid == rows - 1) {
            bottom = std::max(bottom, h.bottom);
        }
    }
    Rule virt{lo, top, hi, bottom};
    virt.kind = kVirtualRule;
    vrules.push_back(virt);
    return true;
}

struct Box
{
    int left;
    int top;
    int right;
    int bottom;
};

void writeRects(const TABLE_C& p, const char* name, const std::vector<Box>& boxes)
{
    std::vector<lv::layout::DebugRect> rects;
    for (const Box& b : boxes) {
        rects.push_back({b.left, b.top, b.right, b.bottom});
    }
    lv::layout::writeRectFile(lv::layout::debugFolder(p.LOGPATH, sizeof p.LOGPATH), name, rects);
}

std::vector<Box> boxesOf(const std::vector<Rule>& rules)
{
    std::vector<Box> out;
    for (const Rule& r : rules) {
        out.push_back({r.left, r.top, r.right, r.bottom});
    }
    return out;
}

struct Kouten
{
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool active = false;
    bool crossed = false;
    int hrule[2] = {-1, -1};
    int vrule[2] = {-1, -1};
    // linked neighbours, as grid indices (-1 none)
    int up = -1;
    int down = -1;
    int left_ = -1;
    int right_ = -1;
};

struct CellOut
{
    int row;
    int col;
    int rowspan;
    int colspan;
    Box inner;
};

// The intersection grid: rows x columns intersections, their links along the rules.
class Grid
{
public:
    Grid(int rows, int columns)
        : m_rows(rows), m_cols(columns), m_k(static_cast<std::size_t>(rows) * columns)
    {
    }

    Kouten& at(int r, int c) { return m_k[static_cast<std::size_t>(r) * m_cols + c]; }

    void cross(const std::vector<Rule>& hrules, const std::vector<Rule>& vrules, int hWiden,
               int vWiden)
    {
        for (int i = 0; i < static_cast<int>(hrules.size()); ++i) {
            const Rule& h = hrules[i];
            for (int j = 0; j < static_cast<int>(vrules.size()); ++j) {
                const Rule& v = vrules[j];
                if (h.left - hWiden > v.right || h.right + hWiden < v.left ||
                    h.top - vWiden > v.bottom || h.bottom + vWiden < v.top) {
                    continue;
                }
                Kouten& k = at(h.grid, v.grid);
                if (!k.crossed) {
                    k.left = v.left;
                    k.right = v.right;
                    k.top = h.top;
                    k.bottom = h.bottom;
                } else {
                    k.left = std::min(k.left, v.left);
                    k.right = std::max(k.right, v.right);
                    k.top = std::min(k.top, h.top);
                    k.bottom = std::max(k.bottom, h.bottom);
                }
                k.crossed = true;
                k.active = true;
                remember(k.hrule, i);
                remember(k.vrule, j);
            }
        }
    }

    // Links each active intersection up and left to the nearest active one that shares a
    // rule with it and has no link towards it yet.
    void link()
    {
        for (int r = 0; r < m_rows; ++r) {
            for (int c = 0; c < m_cols; ++c) {
                Kouten& k = at(r, c);
                if (!k.active) {
                    continue;
                }
                for (int u = r - 1; u >= 0; --u) {
                    Kouten& o = at(u, c);
                    if (o.active && o.down < 0 && shares(o.vrule, k.vrule)) {
                        o.down = r;
                        k.up = u;
                        break;
                    }
                }
                for (int l = c - 1; l >= 0; --l) {
                    Kouten& o = at(r, l);
                    if (o.active && o.right_ < 0 && shares(o.hrule, k.hrule)) {
                        o.right_ = c;
                        k.left_ = l;
                        break;
                    }
                }
            }
        }
    }

    // Boxes of the intersections never crossed: the average of their row's and column's rules.
    void mesh(const std::vector<Rule>& hrules, const std::vector<Rule>& vrules)
    {
        for (int r = 0; r < m_rows; ++r) {
            long top = 0;
            long bottom = 0;
            long n = 0;
            for (const Rule& h : hrules) {
                if (h.grid == r) {
                    top += h.top;
                    bottom += h.bottom;
                    ++n;
                }
            }
            for (int c = 0; c < m_cols; ++c) {
                Kouten& k = at(r, c);
                if (k.crossed || n == 0) {
                    continue;
                }
                long left = 0;
                long right = 0;
                long m = 0;
                for (const Rule& v : vrules) {
                    if (v.grid == c) {
                        left += v.left;
                        right += v.right;
                        ++m;
                    }
                }
                if (m == 0) {
                    continue;
                }
                k.top = static_cast<int>(top / n);
                k.bottom = static_cast<int>(bottom / n);
                k.left = static_cast<int>(left / m);
                k.right = static_cast<int>(right / m);
            }
        }
    }

    // A link that passes grid lines becomes one link per grid step.
    void cutAtGridLines()
    {
        for (int c = 0; c < m_cols; ++c) {
            for (int r = 0; r < m_rows; ++r) {
                const int to = at(r, c).down;
                for (int s = r; to > r + 1 && s < to; ++s) {
                    linkVertical(s, s + 1, c);
                }
            }
        }
        for (int r = 0; r < m_rows; ++r) {
            for (int c = 0; c < m_cols; ++c) {
                const int to = at(r, c).right_;
                for (int s = c; to > c + 1 && s < to; ++s) {
                    linkHorizontal(r, s, s + 1);
                }
            }
        }
    }

    void closeFrame()
    {
        for (int c = 0; c + 1 < m_cols; ++c) {
            linkHorizontal(0, c, c + 1);
            linkHorizontal(m_rows - 1, c, c + 1);
        }
        for (int r = 0; r + 1 < m_rows; ++r) {
            linkVertical(r, r + 1, 0);
            linkVertical(r, r + 1, m_cols - 1);
        }
    }

    // Intersections with exactly one link lose it, until none is left.
    void removeDanglingEnds()
    {
        for (bool changed = true; changed;) {
            changed = false;
            for (int r = 0; r < m_rows; ++r) {
                for (int c = 0; c < m_cols; ++c) {
                    Kouten& k = at(r, c);
                    if (!k.active || links(k) != 1) {
                        continue;
                    }
                    unlink(r, c);
                    k.active = false;
                    changed = true;
                }
            }
        }
    }

    // Interior corners get their two missing arms, until no corner is left.
    void completeCorners()
    {
        for (int guard = 0; guard < m_rows * m_cols + 1; ++guard) {
            bool changed = false;
            for (int r = 1; r + 1 < m_rows; ++r) {
                for (int c = 1; c + 1 < m_cols; ++c) {
                    Kouten& k = at(r, c);
                    if (!k.active || links(k) != 2) {
                        continue;
                    }
                    const bool vertical = k.up >= 0 || k.down >= 0;
                    const bool horizontal = k.left_ >= 0 || k.right_ >= 0;
                    if (!vertical || !horizontal) {
                        continue;  // a straight rule, not a corner
                    }
                    if (k.up < 0) {
                        extendVertical(r, c, -1);
                    } else {
                        extendVertical(r, c, +1);
                    }
                    if (k.left_ < 0) {
                        extendHorizontal(r, c, -1);
                    } else {
                        extendHorizontal(r, c, +1);
                    }
                    changed = true;
                }
            }
            if (!changed) {
                break;
            }
        }
    }

    // Every closed loop from a top-left corner is a cell; the intersections inside lose their
    // links.
    std::vector<CellOut> cells()
    {
        std::vector<CellOut> out;
        for (int r = 0; r < m_rows; ++r) {
            for (int c = 0; c < m_cols; ++c) {
                Kouten& k = at(r, c);
                if (!k.active || k.right_ < 0 || k.down < 0) {
                    continue;
                }
                int br = -1;
                int bc = -1;
                if (!closeFrom(r, c, &br, &bc)) {
                    continue;
                }
                const Kouten& o = at(br, bc);
                out.push_back(
                    {r, c, br - r, bc - c, {k.right + 1, k.bottom + 1, o.left - 1, o.top - 1}});
                for (int ir = r + 1; ir < br; ++ir) {
                    for (int ic = c + 1; ic < bc; ++ic) {
                        unlink(ir, ic);
                    }
                }
            }
        }
        return out;
    }

    // Ruled segments: each run of links along a grid row (horizontal) or column.
    std::vector<Box> segments(bool horizontal)
    {
        std::vector<Box> out;
        const int lines = horizontal ? m_rows : m_cols;
        const int length = horizontal ? m_cols : m_rows;
        for (int i = 0; i < lines; ++i) {
            for (int s = 0; s < length; ++s) {
                Kouten& first = horizontal ? at(i, s) : at(s, i);
                const int next = horizontal ? first.right_ : first.down;
                const int back = horizontal ? first.left_ : first.up;
                if (next < 0 || back >= 0) {
                    continue;
                }
                int e = next;
                for (;;) {
                    Kouten& k = horizontal ? at(i, e) : at(e, i);
                    const int more = horizontal ? k.right_ : k.down;
                    if (more < 0) {
                        break;
                    }
                    e = more;
                }
                const Kouten& last = horizontal ? at(i, e) : at(e, i);
                out.push_back({std::min(first.left, last.left), std::min(first.top, last.top),
                               std::max(first.right, last.right),
                               std::max(first.bottom, last.bottom)});
            }
        }
        return out;
    }

    std::vector<Box> activeBoxes()
    {
        std::vector<Box> out;
        for (const Kouten& k : m_k) {
            if (k.active) {
                out.push_back({k.left, k.top, k.right, k.bottom});
            }
        }
        return out;
    }

    std::vector<Box> linkBoxes()
    {
        std::vector<Box> out;
        for (int r = 0; r < m_rows; ++r) {
            for (int c = 0; c < m_cols; ++c) {
                const Kouten& k = at(r, c);
                if (k.right_ >= 0) {
                    const Kouten& o = at(r, k.right_);
                    out.push_back({k.left, k.top, o.right, o.bottom});
                }
                if (k.down >= 0) {
                    const Kouten& o = at(k.down, c);
                    out.push_back({k.left, k.top, o.right, o.bottom});
                }
            }
        }
        return out;
    }

private:
    static void remember(int (&slots)[2], int rule)
    {
        if (slots[0] < 0) {
            slots[0] = rule;
        } else if (slots[1] < 0) {
            slots[1] = rule;
        }
    }

    static bool shares(const int (&a)[2], const int (&b)[2])
    {
        for (int x : a) {
            for (int y : b) {
                if (x >= 0 && x == y) {
                    return true;
                }
            }
        }
        return false;
    }

    static int links(const Kouten& k)
    {
        return (k.up >= 0) + (k.down >= 0) + (k.left_ >= 0) + (k.right_ >= 0);
    }

    void linkVertical(int r1, int r2, int c)
    {
        Kouten& a = at(r1, c);
        Kouten& b = at(r2, c);
        if (a.down >= 0 && a.down != r2) {
            at(a.down, c).up = -1;
        }
        if (b.up >= 0 && b.up != r1) {
            at(b.up, c).down = -1;
        }
        a.down = r2;
        b.up = r1;
        a.active = true;
        b.active = true;
    }

    void linkHorizontal(int r, int c1, int c2)
    {
        Kouten& a = at(r, c1);
        Kouten& b = at(r, c2);
        if (a.right_ >= 0 && a.right_ != c2) {
            at(r, a.right_).left_ = -1;
        }
        if (b.left_ >= 0 && b.left_ != c1) {
            at(r, b.left_).right_ = -1;
        }
        a.right_ = c2;
        b.left_ = c1;
        a.active = true;
        b.active = true;
    }

    void unlink(int r, int c)
    {
        Kouten& k = at(r, c);
        if (k.up >= 0) {
            at(k.up, c).down = -1;
        }
        if (k.down >= 0) {
            at(k.down, c).up = -1;
        }
        if (k.left_ >= 0) {
            at(r, k.left_).right_ = -1;
        }
        if (k.right_ >= 0) {
            at(r, k.right_).left_ = -1;
        }
        k.up = k.down = k.left_ = k.right_ = -1;
    }

    // Links from (r, c) one grid step at a time in direction d (-1 up, +1 down) until an
    // intersection that has a horizontal link.
    void extendVertical(int r, int c, int d)
    {
        for (int s = r; s + d >= 0 && s + d < m_rows; s += d) {
            const int t = s + d;
            if (d < 0 ? at(t, c).down >= 0 : at(t, c).up >= 0) {
                break;
            }
            if (d < 0) {
                linkVertical(t, s, c);
            } else {
                linkVertical(s, t, c);
            }
            const Kouten& k = at(t, c);
            if (k.left_ >= 0 || k.right_ >= 0) {
                break;
            }
        }
    }

    void extendHorizontal(int r, int c, int d)
    {
        for (int s = c; s + d >= 0 && s + d < m_cols; s += d) {
            const int t = s + d;
            if (d < 0 ? at(r, t).right_ >= 0 : at(r, t).left_ >= 0) {
                break;
            }
            if (d < 0) {
                linkHorizontal(r, t, s);
            } else {
                linkHorizontal(r, s, t);
            }
            const Kouten& k = at(r, t);
            if (k.up >= 0 || k.down >= 0) {
                break;
            }
        }
    }

    // The bottom-right corner of the cell whose top-left corner is (r, c): walk right along
    // the top rule, down each vertical rule met, back left to the corner's column and up to
    // the corner.
    bool closeFrom(int r, int c, int* br, int* bc)
    {
        for (int x = at(r, c).right_; x >= 0; x = at(r, x).right_) {
            for (int y = at(r, x).down; y >= 0; y = at(y, x).down) {
                int z = x;
                while (z > c && at(y, z).left_ >= 0) {
                    z = at(y, z).left_;
                }
                if (z != c) {
                    continue;
                }
                int u = y;
                while (u > r && at(u, c).up >= 0) {
                    u = at(u, c).up;
                }
                if (u == r) {
                    *br = y;
                    *bc = x;
                    return true;
                }
            }
        }
        return false;
    }

    int m_rows;
    int m_cols;
    std::vector<Kouten> m_k;
};

// The table structure: one row per grid row but the last with the cells starting in it,
// without the rows and columns in which no cell starts.
bool buildTable(const std::vector<CellOut>& cells, int gridRows, int gridCols, ATABLE* out)
{
    std::vector<int> rowUsed(static_cast<std::size_t>(gridRows), 0);
    std::vector<int> colUsed(static_cast<std::size_t>(gridCols), 0);
    for (const CellOut& c : cells) {
        rowUsed[c.row] = 1;
        colUsed[c.col] = 1;
    }
    // new numbers of the rows and columns kept; a span counts the kept lines it covers
    std::vector<int> rowNo(static_cast<std::size_t>(gridRows) + 1, 0);
    std::vector<int> colNo(static_cast<std::size_t>(gridCols) + 1, 0);
    for (int r = 0; r < gridRows; ++r) {
        rowNo[r + 1] = rowNo[r] + rowUsed[r];
    }
    for (int c = 0; c < gridCols; ++c) {
        colNo[c + 1] = colNo[c] + colUsed[c];
    }
    const int rows = rowNo[gridRows];
    const int cols = colNo[gridCols];
    out->rows = static_cast<AROW*>(std::calloc(static_cast<std::size_t>(rows), sizeof(AROW)));
    if (out->rows == nullptr) {
        return false;
    }
    out->rowCount = static_cast<std::uint16_t>(rows);
    out->colCount = static_cast<std::uint16_t>(cols);
    for (int r = 0; r < gridRows; ++r) {
        if (rowUsed[r] == 0) {
            continue;
        }
        AROW& row = out->rows[rowNo[r]];
        const auto n =
            std::count_if(cells.begin(), cells.end(), [r](const CellOut& c) { return c.row == r; });
        row.cells = static_cast<ACELL*>(std::calloc(static_cast<std::size_t>(n), sizeof(ACELL)));
        if (row.cells == nullptr) {
            return false;
        }
        for (const CellOut& c : cells) {
            if (c.row != r) {
                continue;
            }
            ACELL& a = row.cells[row.count++];
            a.row = static_cast<std::int16_t>(rowNo[c.row]);
            a.col = static_cast<std::int16_t>(colNo[c.col]);
            a.rowspan = static_cast<std::uint16_t>(rowNo[c.row + c.rowspan] - rowNo[c.row]);
            a.colspan = static_cast<std::uint16_t>(colNo[c.col + c.colspan] - colNo[c.col]);
            a.left = static_cast<std::uint16_t>(c.inner.left);
            a.top = static_cast<std::uint16_t>(c.inner.top);
            a.right = static_cast<std::uint16_t>(c.inner.right);
            a.bottom = static_cast<std::uint16_t>(c.inner.bottom);
        }
    }
    return true;
}

bool copySegments(const std::vector<Box>& boxes, ASEGMENT** out, std::int32_t* count)
{
    if (boxes.empty()) {
        return true;
    }
    *out = static_cast<ASEGMENT*>(std::calloc(boxes.size(), sizeof(ASEGMENT)));
    if (*out == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        (*out)[i] = {
            static_cast<std::int16_t>(boxes[i].left), static_cast<std::int16_t>(boxes[i].top),
            static_cast<std::int16_t>(boxes[i].right), static_cast<std::int16_t>(boxes[i].bottom)};
    }
    *count = static_cast<std::int32_t>(boxes.size());
    return true;
}

int analyse(const ABITMAP& page, ARECT a, TABLE_C& p, ATABLE* out)
{
    const bool log = p.LOG == 1;
    std::vector<Run> hruns = extractRuns(page, a, true, std::max(1, p.YOKO_SENBUN_LENGTH));
    std::vector<Run> vruns = extractRuns(page, a, false, std::max(1, p.TATE_SENBUN_LENGTH));
    if (hruns.empty() || vruns.empty()) {
        return kNoTable;
    }
    std::vector<Rule> hrules = runsToRules(hruns, true, p.YOKO_SENBUN_NOBASU);
    std::vector<Rule> vrules = runsToRules(vruns, false, p.TATE_SENBUN_NOBASU);
    if (hrules.size() < 2 || vrules.size() < 2) {
        return kNoTable;
    }
    hruns = {};
    vruns = {};
    const int rows = numberGrid(hrules, true, p.YOKO_ONAJI_SEN);
    int cols = numberGrid(vrules, false, p.TATE_ONAJI_SEN);
    if (rows >= 2 && cols >= 2) {
        const bool left = addVirtualRule(hrules, vrules, rows, cols, p.KASOU_HABA, true);
        const bool right = addVirtualRule(hrules, vrules, rows, cols, p.KASOU_HABA, false);
        if (left || right) {
            cols = numberGrid(vrules, false, p.TATE_ONAJI_SEN);
        }
        if (log) {
            p.addedLeft = left ? 1 : 0;
            p.addedRight = right ? 1 : 0;
        }
    }
    if (log) {
        writeRects(p, "keisen_y.rct", boxesOf(hrules));
        writeRects(p, "keisen_t.rct", boxesOf(vrules));
    }
    Grid grid(rows, cols);
    grid.cross(hrules, vrules, p.YOKO_KEISEN_NOBASU, p.TATE_KEISEN_NOBASU);
    grid.link();
    grid.mesh(hrules, vrules);
    grid.cutAtGridLines();
    grid.closeFrame();
    grid.removeDanglingEnds();
    grid.completeCorners();
    if (log) {
        writeRects(p, "kouten.rct", grid.activeBoxes());
        writeRects(p, "setuzoku.rct", grid.linkBoxes());
    }
    const std::vector<CellOut> cells = grid.cells();
    if (cells.empty()) {
        return kNoTable;
    }
    const std::vector<Box> hsegs = grid.segments(true);
    const std::vector<Box> vsegs = grid.segments(false);
    if (log) {
        std::vector<Box> inner;
        for (const CellOut& c : cells) {
            inner.push_back(c.inner);
        }
        writeRects(p, "cell.rct", inner);
        writeRects(p, "sen_y.rct", hsegs);
        writeRects(p, "sen_t.rct", vsegs);
    }
    if (!buildTable(cells, rows - 1 > 0 ? rows - 1 : 1, cols - 1 > 0 ? cols - 1 : 1, out) ||
        !copySegments(hsegs, &out->hsegs, &out->hsegCount) ||
        !copySegments(vsegs, &out->vsegs, &out->vsegCount)) {
        return kNoMemory;
    }
    if (log) {
        const std::string html = lv::layout::debugPrefix(p.LOGPATH, sizeof p.LOGPATH) + "html.htm";
        (void)write_table_html(html.c_str(), out);  // best effort, like every debug file
    }
    return 0;
}

// The clipped area of the page as a BMP file, before anything is analysed.
void writeArea(const ABITMAP& page, const ARECT& a, const TABLE_C& p)
{
    CABitmap whole;
    whole.set(page);
    CABitmap area;
    if (area.copy(whole, ARECT2{a.x, a.y, a.x + a.w - 1, a.y + a.h - 1}) != 0) {
        return;
    }
    const std::string path = lv::layout::debugPrefix(p.LOGPATH, sizeof p.LOGPATH) + "v1.bmp";
    (void)area.write_file(path.c_str(), 0);
}

// One form of a table: per row one header cell per cell with its spans and position.
bool writeOne(std::FILE* f, const ATABLE& t, const char* caption)
{
    bool ok = std::fprintf(f, "<table border>\n<caption>%s</caption>\n", caption) >= 0;
    for (int r = 0; ok && r < t.rowCount && t.rows != nullptr; ++r) {
        for (int k = 0; ok && k < t.rows[r].count; ++k) {
            const ACELL& c = t.rows[r].cells[k];
            ok = std::fputs("<th", f) >= 0 &&
                 (c.colspan == 1 || std::fprintf(f, " colspan=%d", c.colspan) >= 0) &&
                 (c.rowspan == 1 || std::fprintf(f, " rowspan=%d", c.rowspan) >= 0) &&
                 std::fprintf(f, ">%d %d</th>", c.row, c.col) >= 0;
        }
        ok = ok && std::fputs("\n<tr>\n", f) >= 0;
    }
    return ok && std::fputs("</table>\n", f) >= 0;
}

}  // namespace

int table_main(const ABITMAP* page, const ARECT* area, int factor, ATABLE* out, TABLE_C* para)
{
    if (out == nullptr) {
        return kNoMemory;
    }
    *out = ATABLE{};
    if (page == nullptr || page->data == nullptr || area == nullptr || para == nullptr ||
        page->depth != 1) {
        return kNoTable;
    }
    // the area clipped to the page
    ARECT a = *area;
    const int x2 = std::min(a.x + a.w, page->width);
    const int y2 = std::min(a.y + a.h, page->height);
    a.x = std::max(a.x, 0);
    a.y = std::max(a.y, 0);
    a.w = x2 - a.x;
    a.h = y2 - a.y;
    if (a.w <= 0 || a.h <= 0 || page->width >= kMaxSide || page->height >= kMaxSide) {
        return kNoTable;
    }
    TABLE_C work;
    table_adjust_para(&work, para, factor);
    if (work.LOG == 1) {
        writeArea(*page, a, work);
    }
    int r = kNoMemory;
    try {
        r = analyse(*page, a, work, out);
    } catch (const std::bad_alloc&) {
        r = kNoMemory;
    }
    if (r != 0) {
        table_free(out);
    }
    // the switch, the folder and the fields after them go back to the caller
    para->LOG = work.LOG;
    std::memcpy(para->LOGPATH, work.LOGPATH, sizeof para->LOGPATH);
    para->addedLeft = work.addedLeft;
    para->addedRight = work.addedRight;
    return r;
}

void table_free(ATABLE* table)
{
    if (table == nullptr) {
        return;
    }
    if (table->rows != nullptr) {
        for (int r = 0; r < table->rowCount; ++r) {
            std::free(table->rows[r].cells);
        }
        std::free(table->rows);
    }
    std::free(table->hsegs);
    std::free(table->vsegs);
    *table = ATABLE{};
}

int table_convert2(ATABLE* out, const ATABLE* in)
{
    if (out == nullptr) {
        return -1;
    }
    *out = ATABLE{};
    if (in == nullptr) {
        return -1;
    }
    const int rows = in->rowCount;
    const int cols = in->colCount;
    if (rows == 0 || cols == 0) {
        return 0;
    }
    out->rows = static_cast<AROW*>(std::calloc(static_cast<std::size_t>(rows), sizeof(AROW)));
    if (out->rows == nullptr) {
        return -1;
    }
    out->rowCount = static_cast<std::uint16_t>(rows);
    out->colCount = static_cast<std::uint16_t>(cols);
    for (int r = 0; r < rows; ++r) {
        auto* cells =
            static_cast<ACELL*>(std::calloc(static_cast<std::size_t>(cols), sizeof(ACELL)));
        if (cells == nullptr) {
            table_free(out);
            return -1;
        }
        out->rows[r].cells = cells;
        out->rows[r].count = cols;
        for (int c = 0; c < cols; ++c) {
            cells[c].colspan = 1;
            cells[c].rowspan = 1;
            cells[c].row = static_cast<std::int16_t>(r);
            cells[c].col = static_cast<std::int16_t>(c);
        }
    }
    for (int r = 0; r < rows && in->rows != nullptr; ++r) {
        const AROW& row = in->rows[r];
        for (int k = 0; k < row.count; ++k) {
            const ACELL& cell = row.cells[k];
            if (cell.row < 0 || cell.row >= rows || cell.col < 0 || cell.col >= cols) {
                continue;
            }
            ACELL& to = out->rows[cell.row].cells[cell.col];
            to.left = cell.left;
            to.top = cell.top;
            to.right = cell.right;
            to.bottom = cell.bottom;
        }
    }
    return 0;
}

int table_convert(ATABLE* table)
{
    if (table == nullptr) {
        return -1;
    }
    ATABLE grid;
    if (table_convert2(&grid, table) != 0) {
        return -1;
    }
    // the grid's rows take the place of the table's; its segments stay
    for (int r = 0; table->rows != nullptr && r < table->rowCount; ++r) {
        std::free(table->rows[r].cells);
    }
    std::free(table->rows);
    table->rows = grid.rows;
    table->rowCount = grid.rowCount;
    table->colCount = grid.colCount;
    return 0;
}

int table_main2() { return 0; }

int write_table_html(const char* path, const ATABLE* table)
{
    if (path == nullptr || table == nullptr) {
        return -1;
    }
    ATABLE grid;
    if (table_convert2(&grid, table) != 0) {
        return -1;
    }
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) {
        table_free(&grid);
        return -1;
    }
    const bool ok = writeOne(f, *table, "structure") && writeOne(f, grid, "grid");
    table_free(&grid);
    return std::fclose(f) == 0 && ok ? 0 : -1;
}

int putDIB8(const ABITMAP* bitmap, const char* path)
{
    if (bitmap == nullptr || path == nullptr || bitmap->depth != 1 || bitmap->width <= 0 ||
        bitmap->height <= 0 || bitmap->data == nullptr) {
        return -1;
    }
    const std::uint32_t used = (static_cast<std::uint32_t>(bitmap->width) + 7) / 8;
    if (static_cast<std::int64_t>(used) > bitmap->bpl) {
        return -1;  // rows shorter than the width: nothing sound to write
    }
    const std::uint32_t rowBytes = (used + 3) / 4 * 4;
    const std::uint64_t fileSize = 62 + std::uint64_t{rowBytes} * bitmap->height;
    if (fileSize > UINT32_MAX) {
        return -1;
    }
    // the fixed header: file and information headers, then white (0) and black (1), so
    // that the rows go out as they are
    std::uint8_t header[62] = {'B', 'M'};
    const auto put = [&header](int offset, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            header[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    put(2, static_cast<std::uint32_t>(fileSize), 4);
    put(10, 62, 4);  // where the rows start
    put(14, 40, 4);  // the information header's size
    put(18, static_cast<std::uint32_t>(bitmap->width), 4);
    put(22, static_cast<std::uint32_t>(bitmap->height), 4);
    put(26, 1, 2);  // one plane
    put(28, 1, 2);  // one bit per pixel
    put(46, 2, 4);  // two colours
    put(54, 0xFFFFFF, 3);
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return -1;
    }
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    const std::uint8_t zeros[4] = {};
    for (int y = bitmap->height - 1; ok && y >= 0; --y) {
        const unsigned char* row = bitmap->data + static_cast<std::size_t>(y) * bitmap->bpl;
        ok = std::fwrite(row, 1, used, f) == used &&
             std::fwrite(zeros, 1, rowBytes - used, f) == rowBytes - used;
    }
    return std::fclose(f) == 0 && ok ? 0 : -1;
}

void fprint_info(std::FILE* out, const TABLE_C* para)
{
    if (out == nullptr || para == nullptr) {
        return;
    }
    if (para->addedLeft != 0) {
        std::fputs("rule line added on the left\n", out);
    }
    if (para->addedRight != 0) {
        std::fputs("rule line added on the right\n", out);
    }
}
