// Projection stages of the layout segmentation: block division by recursive cuts, the line
// search inside a block, the reading order of blocks and tables, and the blank-line counts.
//
// Contents
//   divide(), divideNode()         recursive cuts at wide gaps of the projections
//   removeNoiseByProjection()      narrow runs of a projection drop their records
//   findLines()                    text lines of one block from its row projection
//   reDivisionAnalysis()           line-start and line-end histograms of a large block
//   orderBlocksAndTables()         reading order, turned back for vertical writing
//   seg_format()                   blank lines between the lines of a block
//   hikui_gyou_wo_remove()         low records taken out
//
// Notes
//   (1) All boxes here are in the working frame: page coordinates for horizontal writing,
//       turned by 270 degrees for vertical writing, so that lines always run along x.
//   (2) The projections of the records are added and subtracted; pixels are read again
//       only to refine the ends of horizontal lines.
#include "DebugRects.h"
#include "Kiridasi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>

namespace {

using lv::layout::BlockBox;
using lv::layout::kBlockRemoved;
using lv::layout::LineBox;

// Turns the component records of a page into numbered blocks with text lines. divide() gathers the
// active records and divideNode() cuts them recursively at gaps in their summed projections;
// findLines() then works on one block's records, and storeBlock() copies the result into the
// malloc'ed output array. The stages share the records, their projection pool, the average size
// m_avg and the parameters. Blocks must be stored before orderBlocksAndTables() numbers them
// together with the tables. That call also ends the working frame: on a rotated page it turns all
// boxes back.
constexpr int kFirstNewBlock = 3001;
constexpr int kTagBlock = 66;
constexpr int kTagTable = 72;

// A block or table reduced to its box, so that both kinds can be sorted together. Items are copied
// and moved freely; tag and index are what lead back to the stored block or table.
struct Item
{
    // Selects the array that index refers to: m_blocks for kTagBlock, m_tables for kTagTable.
    int tag;
    std::size_t index;
    int left;
    int top;
    int right;
    int bottom;
};

// Items whose extents along one axis chain-overlap with the seed's.
std::vector<Item> chainGroup(std::vector<Item>& items, bool vertical, std::size_t seed,
                             std::vector<Item>* rest)
{
    // The chosen axis decides which extent counts. Ends are inclusive, so 10..20 and 20..30
    // overlap while 10..20 and 21..30 do not.
    const auto lo = [vertical](const Item& i) { return vertical ? i.top : i.left; };
    const auto hi = [vertical](const Item& i) { return vertical ? i.bottom : i.right; };
    std::vector<char> in(items.size(), 0);
    in[seed] = 1;
    bool grew = true;
    // Passes repeat until one adds nothing, because an item taken late can link one that was
    // already passed over. With extents 0..10, 8..20 and 18..30, a seed at the first brings in the
    // third by way of the second.
    while (grew) {
        grew = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (in[i]) {
                continue;
            }
            for (std::size_t j = 0; j < items.size(); ++j) {
                if (in[j] && lo(items[i]) <= hi(items[j]) && hi(items[i]) >= lo(items[j])) {
                    in[i] = 1;
                    grew = true;
                    break;
                }
            }
        }
    }
    // Both lists keep the input order, which later decides ties. Items outside the chain are
    // appended to rest, which must not be null.
    std::vector<Item> group;
    for (std::size_t i = 0; i < items.size(); ++i) {
        (in[i] ? group : *rest).push_back(items[i]);
    }
    return group;
}

// Recursive split of the reading order: the chain-overlapping group around the first item
// along one axis is ordered along the other axis; the rest follows along the same axis.
void orderItems(std::vector<Item> items, bool vertical, bool triedOther, std::vector<Item>* out)
{
    // Ends the recursion; an empty list adds nothing.
    if (items.size() <= 1) {
        out->insert(out->end(), items.begin(), items.end());
        return;
    }
    // The strict comparison leaves the earliest item as seed when several start at the same
    // coordinate.
    std::size_t seed = 0;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const bool smaller =
            vertical ? items[i].top < items[seed].top : items[i].left < items[seed].left;
        if (smaller) {
            seed = i;
        }
    }
    std::vector<Item> rest;
    std::vector<Item> group = chainGroup(items, vertical, seed, &rest);
    // All items form one chain, so this axis cannot separate them. The other axis gets one try; if
    // that fails too, the items are simply sorted by top, with ties in input order. Without
    // triedOther the two axes would call each other forever.
    if (rest.empty()) {
        if (!triedOther) {
            orderItems(std::move(group), !vertical, true, out);
        } else {
            std::stable_sort(group.begin(), group.end(),
                             [](const Item& a, const Item& b) { return a.top < b.top; });
            out->insert(out->end(), group.begin(), group.end());
        }
        return;
    }
    // The seed is in the group and rest is not empty, so both calls get fewer items and the
    // recursion ends. Example along y: two boxes side by side at rows 0..10 and one below at
    // 20..30; the upper pair is ordered by left first, then the lower box follows.
    orderItems(std::move(group), !vertical, false, out);
    orderItems(std::move(rest), vertical, false, out);
}

// Inverse of the 270 degree turn, with W the width of the unturned page. For W = 100 the working
// box 20,69,40,89 (left, top, right, bottom) becomes 10,20,30,40. All four results are computed
// before any is written, since the arguments are both input and output.
void turnBack(int W, std::uint16_t& l, std::uint16_t& t, std::uint16_t& r, std::uint16_t& b)
{
    const int nl = W - 1 - b;
    const int nt = l;
    const int nr = W - 1 - t;
    const int nb = r;
    l = static_cast<std::uint16_t>(nl);
    t = static_cast<std::uint16_t>(nt);
    r = static_cast<std::uint16_t>(nr);
    b = static_cast<std::uint16_t>(nb);
}

}  // namespace

// Drops the records that lie wholly inside a narrow run of non-zero projection, and takes their
// share out of proj. Index 0 of proj stands for coordinate lo. Both members and proj are changed
// for the caller, so the gap search that follows sees only the records that were kept.
void CABunsyoKiridasi::removeNoiseByProjection(std::vector<std::size_t>& members, bool alongY,
                                               int lo, int /*hi*/, std::vector<int>& proj,
                                               int nodeWidth, int nodeHeight)
{
    // The usual width limit is replaced by GOMI_PRJ_HABA1 when the node is low (for a row
    // projection) or narrow (for a column projection).
    int limit = m_para.GOMI_PRJ_HABA0;
    if ((alongY && nodeHeight < m_para.GOMI_PRJ_HIKUI) ||
        (!alongY && nodeWidth < m_para.GOMI_PRJ_SEMAI)) {
        limit = m_para.GOMI_PRJ_HABA1;
    }
    const int n = static_cast<int>(proj.size());
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < n;) {
        if (proj[static_cast<std::size_t>(i)] == 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < n && proj[static_cast<std::size_t>(j + 1)] != 0) {
            ++j;
        }
        // A run exactly as wide as the limit still counts as narrow. Runs are stored as inclusive
        // frame coordinates, not as indexes, to compare directly with the record boxes.
        if (j - i + 1 <= limit) {
            runs.emplace_back(lo + i, lo + j);
        }
        i = j + 1;
    }
    if (runs.empty()) {
        return;
    }
    std::vector<std::size_t> kept;
    kept.reserve(members.size());
    for (std::size_t m : members) {
        SegRect& r = m_recs[m];
        const int from = alongY ? r.top : r.left;
        const int to = alongY ? r.bottom : r.right;
        bool removed = false;
        for (const auto& [a, b] : runs) {
            // Along x a record must also have a black value of 10 or less, so a thin but heavier
            // record in a narrow column run stays.
            if (from >= a && to <= b && (alongY || r.black <= 10)) {
                removed = true;
                break;
            }
        }
        if (!removed) {
            kept.push_back(m);
            continue;
        }
        const std::uint16_t* p = m_pool.data() + (alongY ? r.yproj : r.xproj);
        // Subtracting exactly what was added keeps proj equal to the sum over the kept records;
        // otherwise the removed ones would still close gaps. No clamping is needed, as the record
        // lies inside a run and so inside proj.
        for (int v = from; v <= to; ++v) {
            proj[static_cast<std::size_t>(v - lo)] -= p[v - from];
        }
        // Inactive records are passed over when divide() translates block numbers, so the removed
        // mark survives.
        r.active = false;
        r.block = kBlockRemoved;
    }
    members.swap(kept);
}

void CABunsyoKiridasi::divideNode(BlockBox node, std::vector<std::size_t> members, bool alongY,
                                  int level, bool triedOther, std::vector<BlockBox>* leaves)
{
    // Closes a node: its current box is stored and its remaining members get its number. Captured
    // by reference, it uses the trimmed box and the reduced member list as they stand when it is
    // called.
    const auto leaf = [&]() {
        for (std::size_t m : members) {
            m_recs[m].block = node.number;
        }
        leaves->push_back(node);
    };
    // Only the part before a cut goes one level deeper, so a long series of cuts along one axis
    // does not use up the nesting limit.
    if (level > m_para.MAX_NEST_LEVEL) {
        leaf();
        return;
    }
    const int lo = alongY ? node.top : node.left;
    const int hi = alongY ? node.bottom : node.right;
    if (hi < lo) {
        leaf();
        return;
    }
    // Sums the records' stored projections instead of reading pixels. yproj and xproj are offsets
    // into m_pool, and p[0] belongs to the record's own first row or column. The loop is clamped
    // because a record may reach beyond the node after an earlier cut.
    std::vector<int> proj(static_cast<std::size_t>(hi - lo + 1), 0);
    for (std::size_t m : members) {
        const SegRect& r = m_recs[m];
        const int from = alongY ? r.top : r.left;
        const int to = alongY ? r.bottom : r.right;
        const std::uint16_t* p = m_pool.data() + (alongY ? r.yproj : r.xproj);
        for (int v = std::max(from, lo); v <= std::min(to, hi); ++v) {
            proj[static_cast<std::size_t>(v - lo)] += p[v - from];
        }
    }
    // Must come before the trimming and the gap search: a speck at the edge would hold the box
    // open, and one inside a gap would split it into two smaller gaps.
    removeNoiseByProjection(members, alongY, lo, hi, proj, node.right - node.left + 1,
                            node.bottom - node.top + 1);
    int first = 0;
    int last = static_cast<int>(proj.size()) - 1;
    while (first <= last && proj[static_cast<std::size_t>(first)] == 0) {
        ++first;
    }
    while (last >= first && proj[static_cast<std::size_t>(last)] == 0) {
        --last;
    }
    // No ink is left, for instance when every member was noise. The node is still reported, with
    // its box untrimmed along this axis.
    if (first > last) {
        leaf();
        return;
    }
    if (alongY) {
        node.top = lo + first;
        node.bottom = lo + last;
    } else {
        node.left = lo + first;
        node.right = lo + last;
    }
    // A node narrower than BLOCK_HOSOI is not cut further along either axis.
    if (node.right - node.left + 1 < m_para.BLOCK_HOSOI) {
        leaf();
        return;
    }
    // The smallest gap is a percentage of the average size. With m_avg 20 and a parameter of 150
    // the threshold is 30, so a gap of 31 cuts and one of 30 does not.
    const int threshold =
        alongY ? m_avg * m_para.BLOCK_SIKII_YOKO / 100 : m_avg * m_para.BLOCK_SIKII_TATE / 100;
    const int height = node.bottom - node.top + 1;
    int gapFrom = -1;
    int gapTo = -1;
    for (int i = first; i <= last;) {
        if (proj[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 <= last && proj[static_cast<std::size_t>(j + 1)] == 0) {
            ++j;
        }
        const int gap = j - i + 1;
        bool take = gap > threshold;
        if (take && !alongY) {
            // A column gap has to pass a second test: the node is at least BLOCK_TATE1 average
            // sizes high, or the gap is wider than BLOCK_TATE2 of them. This keeps word spaces in
            // a low node from being taken as column gaps.
            take = height >= m_avg * m_para.BLOCK_TATE1 || gap > m_avg * m_para.BLOCK_TATE2;
        }
        if (take) {
            gapFrom = lo + i;
            gapTo = lo + j;
            // The first gap that qualifies is used, not the widest. Later ones along this axis are
            // found when the part after the cut is divided.
            break;
        }
        i = j + 1;
    }
    // Without a cut the other axis is tried once at the same level; when neither axis has a gap
    // the node is a leaf. members is moved from here, so leaf() must not be called afterwards.
    if (gapFrom < 0) {
        if (!triedOther) {
            divideNode(node, std::move(members), !alongY, level, true, leaves);
        } else {
            leaf();
        }
        return;
    }
    // The first part inherits the node's number and the second takes a new one, so no two leaves
    // of a division share a number.
    BlockBox before = node;
    BlockBox after = node;
    after.number = m_nextBlock++;
    if (alongY) {
        before.bottom = gapFrom - 1;
        after.top = gapTo + 1;
    } else {
        before.right = gapFrom - 1;
        after.left = gapTo + 1;
    }
    std::vector<std::size_t> m1;
    std::vector<std::size_t> m2;
    // A record goes by its start alone. One that begins before the gap and reaches past it stays
    // in the first part, where the clamped projection ignores what lies outside.
    for (std::size_t m : members) {
        const SegRect& r = m_recs[m];
        ((alongY ? r.top : r.left) > gapTo ? m2 : m1).push_back(m);
    }
    // The first part starts again on the other axis, while the second goes on along this one to
    // look for further gaps. Handling the first part first puts the leaves in tree order, from
    // which divide() takes the final numbers.
    divideNode(before, std::move(m1), !alongY, level + 1, false, leaves);
    divideNode(after, std::move(m2), alongY, level, false, leaves);
}

void CABunsyoKiridasi::divide(const BlockBox& root, bool horizontal, std::vector<BlockBox>* leaves)
{
    // New parts are numbered from 3001 while dividing, well apart from the final numbers 1, 2, ...
    // given below; the root keeps the number its caller set.
    m_nextBlock = kFirstNewBlock;
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < m_recs.size(); ++i) {
        if (m_recs[i].active) {
            members.push_back(i);
        }
    }
    std::vector<BlockBox> nodes;
    divideNode(root, std::move(members), horizontal, 0, false, &nodes);
    std::map<int, int> numbers;  // division number -> block number 1, 2, ... in tree order
    for (BlockBox& b : nodes) {
        const int w = b.right - b.left + 1;
        const int h = b.bottom - b.top + 1;
        // Both limits must be exceeded, not just met. In horizontal writing a leaf higher than
        // YOKO_BLOCK_ASPECT times its width is left out as well.
        const bool counted = w > m_para.BLOCK_GOMI_WIDTH && h > m_para.BLOCK_GOMI_HEIGHT &&
                             (!horizontal || h <= m_para.YOKO_BLOCK_ASPECT * w);
        if (!counted) {
            continue;  // its records keep a number no block has
        }
        // Numbers come from the size of the map, so skipped leaves cause no holes: if the second
        // of three leaves is dropped, the others become 1 and 2.
        const int number = static_cast<int>(numbers.size()) + 1;
        numbers[b.number] = number;
        b.number = number;
        leaves->push_back(b);
    }
    // Each record is looked up once with its division number, so a final number is never
    // translated a second time.
    for (SegRect& r : m_recs) {
        const auto it = numbers.find(r.block);
        if (r.active && it != numbers.end()) {
            r.block = it->second;
        }
    }
}

// Finds the runs of non-zero rows in the block and makes a line of each one that is high enough.
// Runs too high for one line are split by leaving out the records that bridge them. That exclusion
// is local to this call; the records themselves do not change. An empty block or member list gives
// no lines.
std::vector<LineBox> CABunsyoKiridasi::findLines(const CABitmap& page, const BlockBox& block,
                                                 const std::vector<std::size_t>& members,
                                                 bool refineEnds) const
{
    std::vector<LineBox> lines;
    const int top = block.top;
    const int bottom = block.bottom;
    if (bottom < top || members.empty()) {
        return lines;
    }
    const std::size_t rows = static_cast<std::size_t>(bottom - top + 1);
    // proj is the ink per row, cover the number of records whose box spans the row. cover tells
    // how many records would have to go to open a split at that row.
    std::vector<int> proj(rows, 0);
    std::vector<int> cover(rows, 0);
    std::vector<char> gone(members.size(), 0);
    // Adds a record to both arrays or, with sign -1, takes it out again. The two must change
    // together, as the split search relies on both.
    const auto add = [&](std::size_t k, int sign) {
        const SegRect& r = m_recs[members[k]];
        const std::uint16_t* p = m_pool.data() + r.yproj;
        for (int y = std::max(r.top, top); y <= std::min(r.bottom, bottom); ++y) {
            proj[static_cast<std::size_t>(y - top)] += sign * p[y - r.top];
            cover[static_cast<std::size_t>(y - top)] += sign;
        }
    };
    for (std::size_t k = 0; k < members.size(); ++k) {
        add(k, 1);
    }
    const int s = m_avg;
    // A run must reach 70 percent of MIN_MJSZ: with 10, runs below 7 rows are skipped.
    const int minHeight = m_para.MIN_MJSZ * 70 / 100;
    const int margin = static_cast<int>(0.7 * s);
    int y = 0;
    const int n = static_cast<int>(rows);
    while (y < n && static_cast<int>(lines.size()) < kSegMaxLines) {
        while (y < n && proj[static_cast<std::size_t>(y)] == 0) {
            ++y;
        }
        if (y >= n) {
            break;
        }
        int end = y;
        while (end + 1 < n && proj[static_cast<std::size_t>(end + 1)] != 0) {
            ++end;
        }
        const int height = end - y + 1;
        if (height < minHeight) {
            y = end + 1;
            continue;
        }
        // A run more than twice the average size may be several lines joined by a few records. The
        // margin keeps a split away from the run's ends: with m_avg 24 it is 16, so for a run over
        // rows 0..59 only rows 16..43 are searched.
        if (height > 2 * s) {
            const int lo = y + margin;
            const int hi = end - margin;
            if (lo <= hi) {
                int best = lo;
                for (int r = lo; r <= hi; ++r) {
                    if (cover[static_cast<std::size_t>(r)] <
                        cover[static_cast<std::size_t>(best)]) {
                        best = r;
                    }
                }
                const int count = cover[static_cast<std::size_t>(best)];
                // With more records across the thinnest row than KIRERU_KANA_SIKII the run stays
                // one line.
                if (count <= m_para.KIRERU_KANA_SIKII) {
                    int split = best;
                    // Among the rows equally low in cover, the one with the least ink is chosen.
                    // Starting at best misses none, because best is the first row with that cover.
                    for (int r = best; r <= hi; ++r) {
                        if (cover[static_cast<std::size_t>(r)] == count &&
                            proj[static_cast<std::size_t>(r)] <
                                proj[static_cast<std::size_t>(split)]) {
                            split = r;
                        }
                    }
                    bool removed = false;
                    const int py = split + top;
                    for (std::size_t k = 0; k < members.size(); ++k) {
                        const SegRect& r = m_recs[members[k]];
                        if (gone[k] || r.top > py || r.bottom < py) {
                            continue;
                        }
                        // Only records with ink in the split row are taken out; one whose box
                        // spans the row but is blank there does not join the lines. Afterwards
                        // proj is zero at that row and the run falls apart.
                        if (m_pool[static_cast<std::size_t>(r.yproj + (py - r.top))] > 0) {
                            add(k, -1);
                            gone[k] = 1;
                            removed = true;
                        }
                    }
                    if (removed) {
                        // y has not moved, so the upper part is measured afresh and may be split
                        // again. Each repeat has taken out at least one record, so this ends.
                        continue;  // search again from the same place
                    }
                }
            }
        }
        // Top and bottom come from the run, left and right from the records touching it. The
        // starting values make right smaller than left, so a run without records is not stored.
        // Records taken out for a split count for neither the ends nor the height.
        LineBox line{0x7FFFFFFF, y + top, -1, end + top, 0};
        for (std::size_t k = 0; k < members.size(); ++k) {
            const SegRect& r = m_recs[members[k]];
            if (gone[k] || r.bottom < line.top || r.top > line.bottom) {
                continue;
            }
            line.left = std::min(line.left, r.left);
            line.right = std::max(line.right, r.right);
            line.height = std::max(line.height, r.height());
        }
        if (line.right >= line.left) {
            if (refineEnds) {
                // Looks for ink up to 1.5 line heights beyond each end, but within the block,
                // which can recover parts that are not among the records. With left 100 and height
                // 20 the probe begins at 70. Ink starting at 85 moves the end there; ink at 70
                // itself touches the probe's edge and may belong to something further out, so 100
                // stays.
                const int reach = static_cast<int>(1.5 * line.height);
                ARECT2 probe{std::max(block.left, line.left - reach), line.top,
                             std::min(block.right, line.right + reach), line.bottom};
                ARECT2 ink{};
                if (page.gaisetu(ink, probe) == 1) {
                    if (ink.x1 != probe.x1) {
                        line.left = ink.x1;
                    }
                    if (ink.x2 != probe.x2) {
                        line.right = ink.x2;
                    }
                }
            }
            lines.push_back(line);
        }
        y = end + 1;
    }
    return lines;
}

// Works on copies and changes neither records nor blocks; its one result is a CSV file for the
// block.
void CABunsyoKiridasi::reDivisionAnalysis(const BlockBox& block,
                                          const std::vector<std::size_t>& members) const
{
    if (m_para.LOG != 1 || block.bottom < block.top) {
        return;  // the analysis only feeds the debug file
    }
    // the block's records high enough to be characters
    const int minHeight = m_para.MIN_MJSZ * 70 / 100;
    std::vector<SegRect> recs;
    for (const std::size_t i : members) {
        if (m_recs[i].active && m_recs[i].height() >= minHeight) {
            recs.push_back(m_recs[i]);
        }
    }
    // line candidates: records closer than a character horizontally that overlap vertically
    // by more than GYOU_SIKII2 percent of the lower one
    std::vector<std::size_t> group(recs.size());
    // Union-find over the record indexes: each record begins as its own group, and an entry that
    // points to itself is a root.
    for (std::size_t i = 0; i < group.size(); ++i) {
        group[i] = i;
    }
    const auto root = [&](std::size_t i) {
        while (group[i] != i) {
            // Shortens the path while climbing, so later look-ups take fewer steps.
            i = group[i] = group[group[i]];
        }
        return i;
    };
    for (std::size_t a = 0; a < recs.size(); ++a) {
        for (std::size_t b = a + 1; b < recs.size(); ++b) {
            const SegRect& p = recs[a];
            const SegRect& q = recs[b];
            // Number of free columns between the two boxes, negative when they overlap in x. A box
            // ending at 20 and one starting at 25 have a gap of 4.
            const int gap = std::max(p.left, q.left) - std::min(p.right, q.right) - 1;
            const int overlap = std::min(p.bottom, q.bottom) - std::max(p.top, q.top) + 1;
            if (gap < m_avg &&
                overlap * 100 > m_para.GYOU_SIKII2 * std::min(p.height(), q.height())) {
                // Joining is transitive: records far apart end up in one candidate when others
                // between them link up.
                group[root(a)] = root(b);
            }
        }
    }
    std::map<std::size_t, std::pair<int, int>> lines;  // root -> top, bottom
    for (std::size_t i = 0; i < recs.size(); ++i) {
        // The first record of a group sets the span and the others widen it.
        auto [it, fresh] = lines.try_emplace(root(i), recs[i].top, recs[i].bottom);
        if (!fresh) {
            it->second.first = std::min(it->second.first, recs[i].top);
            it->second.second = std::max(it->second.second, recs[i].bottom);
        }
    }
    // histograms of the candidates' first and last rows over the block's rows (working frame)
    const int rows = block.bottom - block.top + 1;
    std::vector<int> starts(static_cast<std::size_t>(rows), 0);
    std::vector<int> ends(static_cast<std::size_t>(rows), 0);
    for (const auto& [key, span] : lines) {
        (void)key;
        // A record may extend beyond the block's rows; this check keeps the index inside the
        // histogram.
        if (span.first >= block.top && span.first <= block.bottom) {
            ++starts[static_cast<std::size_t>(span.first - block.top)];
        }
        if (span.second >= block.top && span.second <= block.bottom) {
            ++ends[static_cast<std::size_t>(span.second - block.top)];
        }
    }
    const std::string name = "hist" + std::to_string(block.number) + ".csv";
    const std::filesystem::path file =
        lv::layout::debugFolder(m_para.LOGPATH, sizeof m_para.LOGPATH) / name;
    // If the file cannot be opened the analysis is dropped silently, and segmentation goes on
    // unaffected.
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) {
        return;
    }
    for (int y = 0; y < rows; ++y) {
        std::fprintf(f, "%d,%d,%d\n", block.top + y, starts[static_cast<std::size_t>(y)],
                     ends[static_cast<std::size_t>(y)]);
    }
    std::fclose(f);
}

// Copies a block and its lines into the output arrays. Returns -1 when memory runs out; the block
// count is then unchanged and the blocks stored earlier stay valid.
int CABunsyoKiridasi::storeBlock(const BlockBox& box, const std::vector<LineBox>& lines)
{
    if (m_blockCount == m_blockAlloc) {
        const std::uint16_t grow =
            static_cast<std::uint16_t>(m_blockAlloc == 0 ? 16 : m_blockAlloc * 2);
        // The result goes into a separate pointer because a failed realloc leaves the old array
        // allocated; assigning it directly would lose that array. Capacity goes 16, 32, 64 and so
        // on.
        auto* more = static_cast<SEG_BLOCK*>(std::realloc(m_blocks, sizeof(SEG_BLOCK) * grow));
        if (more == nullptr) {
            return -1;
        }
        m_blocks = more;
        m_blockAlloc = grow;
    }
    // A block without lines is stored with a null array and a count of 0.
    SEG_LINE* arr = nullptr;
    if (!lines.empty()) {
        arr = static_cast<SEG_LINE*>(std::calloc(lines.size(), sizeof(SEG_LINE)));
        if (arr == nullptr) {
            return -1;
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineBox& l = lines[i];
        arr[i] = {static_cast<std::uint16_t>(l.left),
                  static_cast<std::uint16_t>(l.top),
                  static_cast<std::uint16_t>(l.right),
                  static_cast<std::uint16_t>(l.bottom),
                  static_cast<std::uint16_t>(l.height),
                  0,
                  0};
    }
    // The count rises only here, after every allocation has succeeded, so no half-filled block is
    // visible. The order number stays 0 until orderBlocksAndTables() sets it.
    m_blocks[m_blockCount++] = {static_cast<std::uint16_t>(box.left),
                                static_cast<std::uint16_t>(box.top),
                                static_cast<std::uint16_t>(box.right),
                                static_cast<std::uint16_t>(box.bottom),
                                arr,
                                static_cast<std::uint16_t>(lines.size()),
                                0,
                                0,
                                0};
    return 0;
}

// Gives blocks and tables one common reading order, then brings everything into page coordinates.
// It changes the stored boxes in place, so it must run once only per segmentation.
void CABunsyoKiridasi::orderBlocksAndTables(int direction)
{
    const int W = m_pageWidth;
    if (m_rotated) {
        // Tables are still in page coordinates while blocks are in the turned frame, so tables are
        // turned first to make the boxes comparable. The copy is needed because each side is built
        // from a different old side.
        for (int i = 0; i < m_tableCount; ++i) {
            SEG_TABLE& t = m_tables[i];
            const SEG_TABLE o = t;
            t.left = o.top;
            t.top = static_cast<std::uint16_t>(W - 1 - o.right);
            t.right = o.bottom;
            t.bottom = static_cast<std::uint16_t>(W - 1 - o.left);
        }
    }
    std::vector<Item> items;
    for (std::uint16_t i = 0; i < m_blockCount; ++i) {
        const SEG_BLOCK& b = m_blocks[i];
        items.push_back({kTagBlock, i, b.left, b.top, b.right, b.bottom});
    }
    for (int i = 0; i < m_tableCount; ++i) {
        const SEG_TABLE& t = m_tables[i];
        items.push_back({kTagTable, static_cast<std::size_t>(i), t.left, t.top, t.right, t.bottom});
    }
    // a block is ordered against a table only; two blocks or two tables keep their order
    const bool vertical = direction < 1;
    const auto greater = [vertical](const Item& a, const Item& b) {
        if (a.tag == b.tag) {
            return false;
        }
        if (vertical) {
            return a.right != b.right ? a.right < b.right : a.top > b.top;
        }
        return a.top != b.top ? a.top > b.top : a.left > b.left;
    };
    // An insertion sort that swaps neighbours only. Since items of the same kind never compare as
    // greater, the comparison is no consistent ordering for std::sort. A table moves up past
    // blocks until it meets one that is not greater, and stops there. The result decides ties in
    // the ordering below.
    for (std::size_t i = 1; i < items.size(); ++i) {
        for (std::size_t j = i; j > 0 && greater(items[j - 1], items[j]); --j) {
            std::swap(items[j - 1], items[j]);
        }
    }
    std::vector<Item> ordered;
    // Direction 0 orders by top edge alone; other directions use the recursive split, beginning
    // with groups along y.
    if (direction == 0) {
        ordered = items;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const Item& a, const Item& b) { return a.top < b.top; });
    } else {
        orderItems(items, true, false, &ordered);
    }
    for (std::size_t pos = 0; pos < ordered.size(); ++pos) {
        // Numbers start at 1 and run through both kinds: a table between two blocks gets 2 and the
        // blocks 1 and 3.
        const auto number = static_cast<std::uint16_t>(pos + 1);
        if (ordered[pos].tag == kTagBlock) {
            m_blocks[ordered[pos].index].order = number;
        } else {
            m_tables[ordered[pos].index].order = number;
        }
    }
    // Must come last, since the ordering above compares boxes in the turned frame. For the tables
    // this undoes the turn made at the start.
    if (m_rotated) {
        for (std::uint16_t i = 0; i < m_blockCount; ++i) {
            SEG_BLOCK& b = m_blocks[i];
            turnBack(W, b.left, b.top, b.right, b.bottom);
            for (std::uint16_t k = 0; k < b.lineCount; ++k) {
                SEG_LINE& l = b.lines[k];
                turnBack(W, l.left, l.top, l.right, l.bottom);
            }
        }
        for (int i = 0; i < m_tableCount; ++i) {
            SEG_TABLE& t = m_tables[i];
            turnBack(W, t.left, t.top, t.right, t.bottom);
        }
    }
}

int CABunsyoKiridasi::seg_format()
{
    // At least 1, as it divides the gap below.
    const int unit = m_para.FORMAT_GYOUKAN > 0 ? m_para.FORMAT_GYOUKAN : 1;
    const int slack = m_para.FORMAT_GYOUKAN_M * m_para.FORMAT_GYOUKAN / 100;
    for (std::uint16_t i = 0; i < m_blockCount; ++i) {
        SEG_BLOCK& b = m_blocks[i];
        // The last line of a block has no successor and keeps the 0 from storeBlock().
        for (int k = 0; k + 1 < b.lineCount; ++k) {
            SEG_LINE& a = b.lines[k];
            const SEG_LINE& c = b.lines[k + 1];
            const int aLo = m_rotated ? a.left : a.top;
            const int aHi = m_rotated ? a.right : a.bottom;
            const int cLo = m_rotated ? c.left : c.top;
            const int cHi = m_rotated ? c.right : c.bottom;
            const int aCentre = (aLo + aHi) / 2;
            const int cCentre = (cLo + cHi) / 2;
            // Distance between the facing edges, rebuilt from centre and half height, less the
            // slack. Unrotated example with FORMAT_GYOUKAN 20 and FORMAT_GYOUKAN_M 50: lines at
            // rows 10..29 and 60..79 give 60 - 28 - 10 = 22, which is one blank line.
            const int gap = (cCentre - (cHi - cLo) / 2) - (aCentre + (aHi - aLo) / 2) - slack;
            a.blankAfter = static_cast<std::uint16_t>(gap > 0 ? gap / unit : 0);
        }
    }
    return 0;
}

// Deactivates low records in place and returns how many remain active; records already inactive
// are not counted.
int lv::layout::hikui_gyou_wo_remove(SegRect* recs, int n, int limit)
{
    int active = 0;
    for (int i = 0; i < n; ++i) {
        SegRect& r = recs[i];
        // bottom - top is one less than the height, so a limit of 4 removes records up to 5 rows
        // high.
        if (r.active && r.bottom - r.top <= limit) {
            r.active = false;
        }
        active += r.active ? 1 : 0;
    }
    return active;
}
