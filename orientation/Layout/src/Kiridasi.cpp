// Layout segmentation of a 1-bit page: records from labels, merging of small labels into
// characters, the average character size, classification, and the table, frame and figure
// test. The projection stages (blocks, lines, reading order) are in BlockDivision.cpp.
//
// Contents
//   seg_main(), seg_format(), seg_free()   plain entry points
//   meisi_seg_free()                       release of a business-card result
//   CABunsyoKiridasi::seg_main()           the pipeline
//   setRecords()                           labels to records, noise dropped
//   mergeSmallLabels()                     touching small labels become one character
//   averageCharacterSize()                 fullest bin of the height histogram
//   classify()                             kind of every record by size and shape
//   findTablesAndFrames(), tableTest()     ruled boxes, frames and figures removed
//   projectRecords()                       per-record projections, turned for vertical text
//
// Method
//   Everything works on connected components; pixels are read only for the black counts and
//   projections of the records, the table test and the refinement of line ends. Records
//   keep their projections, so the cuts and the line search only add them up.
//
// Notes
//   (1) Lengths come from the layout parameters scaled by the factor (the page's dpi, the
//       parameters being tuned for 100).
//   (2) Boxes are 16-bit in the results: pages of 32767 pixels or more are refused.
#include "Kiridasi.h"

#include "DebugRects.h"

#include "lvimg/BitRow.h"
#include "lvlayout/CAProj.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <numeric>

namespace {

using lv::layout::kBlockRemoved;
using lv::layout::kBlockUndivided;
using lv::layout::kKindChar;
using lv::layout::kKindFigure;
using lv::layout::kKindHSep;
using lv::layout::kKindOther;
using lv::layout::kKindOtherText;
using lv::layout::kKindTallThin;
using lv::layout::kKindVSep;

// Answers of tableTest(). It can also return kKindOther (0x200), which differs from these three
// and tells the caller to drop the record alone and keep what lies inside it.
constexpr int kAnswerSolid = 4;
constexpr int kAnswerFrame = 3;
constexpr int kAnswerTable = 32;
constexpr int kMaxSide = 32767;

// Union-find over record indexes.
struct Groups
{
    explicit Groups(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    // Follows the parents up to the root and points the visited nodes at their grandparents on the
    // way, so later searches are shorter.
    std::size_t find(std::size_t i)
    {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
    // The smaller root stays the root, so a parent index is never above its child's and no cycle
    // can form. mergeSmallLabels() gains from this: a group's root is its first record.
    void join(std::size_t a, std::size_t b)
    {
        a = find(a);
        b = find(b);
        if (a != b) {
            parent[std::max(a, b)] = std::min(a, b);
        }
    }
    std::vector<std::size_t> parent;
};

// Both boxes include their edges, so sharing a single row or column of pixels counts as overlap.
bool overlaps(const ARECT2& a, int l, int t, int r, int b)
{
    return l <= a.x2 && r >= a.x1 && t <= a.y2 && b >= a.y1;
}

bool pixel(const CABitmap& bmp, int x, int y)
{
    // The leftmost pixel is the top bit of its byte, and a set bit is black: x = 10 reads byte 1
    // with the mask 0x20.
    return (bmp.row(y)[x >> 3] & (0x80 >> (x & 7))) != 0;
}

// Black pixels of a whole page row.
long rowBlack(const CABitmap& page, int y)
{
    const ARECT2 r{0, y, page.m_width - 1, y};
    return page.CountBit(r);
}

long columnBlack(const CABitmap& page, int x)
{
    const ARECT2 r{x, 0, x, page.m_height - 1};
    return page.CountBit(r);
}

}  // namespace

// Releases the results and the working data. It runs from the destructor, at the start of
// seg_main() and on its failures after storing a block, and it leaves null pointers and zero
// counts, so repeated calls do no harm. The results are released with std::free, so whatever fills
// them must allocate with the malloc family.
void CABunsyoKiridasi::Free()
{
    if (m_blocks != nullptr) {
        for (std::uint16_t i = 0; i < m_blockCount; ++i) {
            std::free(m_blocks[i].lines);
        }
        std::free(m_blocks);
    }
    std::free(m_tables);
    m_blocks = nullptr;
    m_tables = nullptr;
    m_blockCount = 0;
    m_blockAlloc = 0;
    m_tableCount = 0;
    m_para = DUDORU_C{};
    m_factor = 0;
    m_rotated = false;
    m_recs.clear();
    m_pool.clear();
}

// Turns labels into records in page coordinates. A label that only partly overlaps the area keeps
// its whole box; nothing is clipped here.
void CABunsyoKiridasi::setRecords(const CABitmap& /*page*/, const ARECT2& area,
                                  const LBL_DATA& labels)
{
    const int gw = m_para.STEP2_GOMI_WIDTH;
    const int gh = m_para.STEP2_GOMI_HEIGHT;
    // One pixel per 100 of the factor: 300 gives 3. Below 100 it is 0, and the last noise test
    // then matches nothing, since a box is at least one pixel wide.
    const int tiny = m_factor / 100;
    m_para.labelsFound = labels.count;
    m_recs.reserve(static_cast<std::size_t>(labels.count));
    // Label boxes are numbered from 1, so the loop includes labels.count itself.
    for (int i = 1; i <= labels.count; ++i) {
        const KRECT& k = labels.rects[i];
        if (!overlaps(area, k.x1, k.y1, k.x2, k.y2)) {
            continue;
        }
        const int w = k.x2 - k.x1 + 1;
        const int h = k.y2 - k.y1 + 1;
        // The size limit is tried upright and turned by 90 degrees, so a speck is dropped
        // whichever way it lies. With limits of 3 x 6, both a 2 x 6 and a 6 x 2 box go.
        const bool noise = (w <= gw && h <= gh) || (h <= gw && w <= gh) || (w <= tiny && h <= tiny);
        if (noise) {
            continue;
        }
        SegRect r;
        r.left = k.x1;
        r.top = k.y1;
        r.right = k.x2;
        r.bottom = k.y2;
        m_recs.push_back(r);
    }
    // the label order is by first pixel, row by row; merging relies on tops that never fall
    std::stable_sort(m_recs.begin(), m_recs.end(),
                     [](const SegRect& a, const SegRect& b) { return a.top < b.top; });
    m_para.labelsKept = static_cast<int>(m_recs.size());
}

// Joins small labels whose boxes touch into one record with their common box. Touching is
// transitive: if A touches B and B touches C, all three become one record even when A and C are
// apart.
void CABunsyoKiridasi::mergeSmallLabels()
{
    // Compared with right - left and bottom - top, which are one less than the size: a limit of 30
    // lets boxes of up to 31 pixels count as small.
    const int t = m_para.MAX_MJSZ * m_para.STEP1_ALPHA / 100;
    const std::size_t n = m_recs.size();
    std::vector<char> small(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SegRect& r = m_recs[i];
        small[i] = (r.right - r.left) <= t && (r.bottom - r.top) <= t;
    }
    Groups groups(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!small[i]) {
            continue;
        }
        const SegRect& a = m_recs[i];
        // The tops are sorted, so the first record starting t or more below this one ends the
        // search. Without the sort in setRecords() this exit would miss partners.
        for (std::size_t j = i + 1; j < n && m_recs[j].top < a.top + t; ++j) {
            if (!small[j]) {
                continue;
            }
            const SegRect& b = m_recs[j];
            // The boxes are compared, not the pixels, and neighbours without a gap touch: with
            // a.right = 10, a box starting at 11 joins and one starting at 12 does not. Diagonal
            // contact counts too.
            const bool touch = b.left <= a.right + 1 && b.right >= a.left - 1 &&
                               b.top <= a.bottom + 1 && b.bottom >= a.top - 1;
            if (touch) {
                groups.join(i, j);
            }
        }
    }
    std::vector<SegRect> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Records that are not small go first and unchanged, the merged groups after them, so from
        // here on m_recs is no longer ordered by top.
        if (!small[i]) {
            out.push_back(m_recs[i]);
        }
    }
    std::vector<std::int64_t> slot(n, -1);  // group root -> index in out
    for (std::size_t i = 0; i < n; ++i) {
        if (!small[i]) {
            continue;
        }
        const std::size_t root = groups.find(i);
        const SegRect& r = m_recs[i];
        // The root is the smallest index of its group, so it is met first and opens the group's
        // record; the later members only widen the box.
        if (slot[root] < 0) {
            slot[root] = static_cast<std::int64_t>(out.size());
            SegRect g = r;
            g.members = 1;
            out.push_back(g);
        }
        SegRect& g = out[static_cast<std::size_t>(slot[root])];
        g.left = std::min(g.left, r.left);
        g.top = std::min(g.top, r.top);
        g.right = std::max(g.right, r.right);
        g.bottom = std::max(g.bottom, r.bottom);
        ++g.members;
    }
    m_recs.swap(out);
    m_para.recordsAfterStep1 = static_cast<int>(m_recs.size());
}

// Estimates the character height in two passes: a histogram finds the most frequent height range,
// then the heights in and just around that range are averaged. DEF_MJSZ is the answer when no
// record qualifies.
int CABunsyoKiridasi::averageCharacterSize() const
{
    const int lo = m_para.DEF_MJSZ * 80 / 100;
    const int hi = m_para.MAX_MJSZ * 120 / 100;
    const int bnkt = std::max(1, m_para.MJSZ_HIST_BNKT);
    const int gosa = m_para.MJSZ_HIST_GOSA;
    // Heights up to hi are counted, so the highest index used is hi / bnkt, which this size
    // covers.
    std::vector<int> hist(static_cast<std::size_t>(hi / bnkt + 2), 0);
    bool any = false;
    for (const SegRect& r : m_recs) {
        const int h = r.height();
        if (r.active && h >= lo && h <= hi) {
            ++hist[static_cast<std::size_t>(h / bnkt)];
            any = true;
        }
    }
    if (!any) {
        return m_para.DEF_MJSZ;
    }
    std::size_t best = 0;
    for (std::size_t b = 0; b < hist.size(); ++b) {
        if (hist[b] >= hist[best]) {  // the later bin wins a tie
            best = b;
        }
    }
    const int bin = static_cast<int>(best);
    // The bin is widened by the tolerance on both sides and its bounds are exclusive. With a bin
    // width of 5, a tolerance of 1 and bin 4 the bounds are 19 and 26, so heights 20 to 25 are
    // averaged, unless lo or hi cuts the range shorter.
    const int from = std::max(lo, bnkt * bin - gosa);
    const int to = std::min(hi, bnkt * (bin + 1) + gosa);
    long sum = 0;
    long count = 0;
    for (const SegRect& r : m_recs) {
        const int h = r.height();
        if (r.active && h > from && h < to) {
            sum += h;
            ++count;
        }
    }
    // The exclusive bounds can leave nothing even though the bin was filled: with a width of 1 and
    // no tolerance, no whole height lies between 12 and 13.
    if (count == 0) {
        return m_para.DEF_MJSZ;
    }
    // Rounded up: heights of 20, 20 and 21 give (61 + 2) / 3 = 21.
    return static_cast<int>((sum + count - 1) / count);
}

// Gives each active record the first kind whose test fits, so the order of the tests matters. The
// separator and figure limits scale with the average character size, which must therefore be known
// first.
void CABunsyoKiridasi::classify(int avg)
{
    const int charMax = m_para.MAX_MJSZ * m_para.STEP2_ALPHA / 100;
    m_kazu = {};
    for (SegRect& r : m_recs) {
        if (!r.active) {
            continue;
        }
        const int w = r.width();
        const int h = r.height();
        // The integer quotient is compared: with a limit of 10, a 10 x 109 box gives 10 and passes
        // on, while 10 x 110 gives 11 and is tall and thin. As this comes first, a long vertical
        // rule above the limit gets this kind and not kKindVSep.
        if (h / w > m_para.STEP2_ASPECT) {
            r.kind = kKindTallThin;
            ++m_kazu.tallThinAndOther;
        } else if (w <= charMax && h <= charMax) {
            r.kind = kKindChar;
            ++m_kazu.characters;
        } else if (w > avg * m_para.STEP2_SEP_T1 && h < avg * m_para.STEP2_SEP_T2) {
            r.kind = kKindHSep;
            ++m_kazu.hsep;
        } else if (h > avg * m_para.STEP2_SEP_T1 && w < avg * m_para.STEP2_SEP_T2) {
            r.kind = kKindVSep;
            ++m_kazu.vsep;
        } else if (w > avg * m_para.STEP2_FIG_T1) {
            // Figures are not counted in m_kazu; of its counts, seg_main() reads only the
            // characters and the other text.
            r.kind = kKindFigure;
        } else if (h <= m_para.STEP2_GOMI_AGAIN) {
            r.kind = kKindOtherText;
            ++m_kazu.otherText;
        } else {
            r.kind = kKindOther;
            ++m_kazu.tallThinAndOther;
        }
    }
}

// Removes the active records lying wholly inside the box, edges included. Records that stick out
// stay, and so does `except`, normally the record the box belongs to.
void CABunsyoKiridasi::eraseInside(const ARECT2& box, std::size_t except)
{
    for (std::size_t i = 0; i < m_recs.size(); ++i) {
        SegRect& r = m_recs[i];
        if (i != except && r.active && r.left >= box.x1 && r.right <= box.x2 && r.top >= box.y1 &&
            r.bottom <= box.y2) {
            r.active = false;
            r.block = kBlockRemoved;
        }
    }
}

// Decides what a large record is. More than half black is solid. With rules along all four sides
// it is a frame if one white area fills most of it, else a table. Without the four rules, the page
// just outside the box decides between kAnswerSolid and kKindOther. `inner` is meant for the frame
// answer only.
int CABunsyoKiridasi::tableTest(const CABitmap& page, const SegRect& rec, ARECT2* inner) const
{
    const ARECT2 box{rec.left, rec.top, rec.right, rec.bottom};
    const long w = rec.width();
    const long h = rec.height();
    // Counts every black pixel in the box, those of other records inside it included.
    if (page.CountBit(box) * 2 > w * h) {
        return kAnswerSolid;
    }
    const int haba = std::max(1, m_para.HYOU_SEN_HABA);
    const int piece = std::max(1, m_para.HYOU_LENGTH);
    const long needV = static_cast<long>(m_para.HYOU_WARI) * h / 100;
    const long needH = static_cast<long>(m_para.HYOU_WARI) * w / 100;
    // The projections are indexed by page coordinates, not from the box's corner, so one buffer
    // must reach the longer side of the page.
    CAProj<unsigned short> counts(static_cast<std::size_t>(std::max(page.m_width, page.m_height)));

    // a side is framed when a rule runs along it through most pieces of the side
    const auto sideSum = [&](bool vertical, int stripFrom, int stripTo) {
        // Each piece adds its best column or row within the strip, so a slightly tilted rule still
        // counts although it changes column from piece to piece. For a side of 200 and a share of
        // 80 percent, 160 is needed; four pieces with maxima 45, 40, 48 and 30 give 163 and pass.
        long sum = 0;
        const int length = vertical ? rec.height() : rec.width();
        for (int p = 0; p < length; p += piece) {
            ARECT2 strip;
            if (vertical) {
                strip = {stripFrom, rec.top + p, stripTo,
                         std::min(rec.bottom, rec.top + p + piece - 1)};
                counts.clear();
                (void)page.proj_x(counts.data(), strip);
                sum += counts.Max(strip.x1, strip.x2);
            } else {
                strip = {rec.left + p, stripFrom, std::min(rec.right, rec.left + p + piece - 1),
                         stripTo};
                counts.clear();
                (void)page.proj_y(counts.data(), strip);
                sum += counts.Max(strip.y1, strip.y2);
            }
        }
        return sum;
    };
    // Each strip starts at its edge and reaches haba pixels inwards, cut at the opposite edge when
    // the box is narrower than that.
    const bool left = sideSum(true, rec.left, std::min(rec.right, rec.left + haba - 1)) >= needV;
    const bool right = sideSum(true, std::max(rec.left, rec.right - haba + 1), rec.right) >= needV;
    const bool top = sideSum(false, rec.top, std::min(rec.bottom, rec.top + haba - 1)) >= needH;
    const bool bottom =
        sideSum(false, std::max(rec.top, rec.bottom - haba + 1), rec.bottom) >= needH;

    if (left && right && top && bottom) {
        // the largest white area inside the frame, touching none of its sides
        CABitmap white;
        // No memory here, or a failed labelling below, is not reported as an error: the box then
        // counts as a table.
        if (white.alloc(rec.width(), rec.height(), 1, 0) != 0) {
            return kAnswerTable;
        }
        // The colours are swapped inside the box, so that labelling, which looks for black, finds
        // the white areas.
        for (int y = 0; y < rec.height(); ++y) {
            unsigned char* out = white.row(y);
            for (int x = 0; x < rec.width(); ++x) {
                if (!pixel(page, rec.left + x, rec.top + y)) {
                    out[x >> 3] = static_cast<unsigned char>(out[x >> 3] | (0x80 >> (x & 7)));
                }
            }
        }
        CLbl_data labels;
        if (lbl_main2(white, labels) != 0) {
            return kAnswerTable;
        }
        long bestArea = -1;
        for (int i = 1; i <= labels.count; ++i) {
            const KRECT& k = labels.rects[i];
            // These labels are relative to the box. A white area reaching its edge is skipped, as
            // it may be open to the outside and not enclosed by the frame.
            if (k.x1 == 0 || k.y1 == 0 || k.x2 >= rec.width() - 1 || k.y2 >= rec.height() - 1) {
                continue;
            }
            const long area = static_cast<long>(k.x2 - k.x1 + 1) * (k.y2 - k.y1 + 1);
            if (area > bestArea) {
                bestArea = area;
                *inner = {rec.left + k.x1, rec.top + k.y1, rec.left + k.x2, rec.top + k.y2};
            }
        }
        // Compares the bounding box of the largest white area with 75 percent of the record. For
        // 400 x 300 the limit is 90000: one area of 380 x 280 (106400) makes a frame, while two
        // cells of 190 x 280 (53200 each) make a table.
        if (bestArea >= 0 && bestArea * 100 > w * h * 75) {
            return kAnswerFrame;
        }
        return kAnswerTable;
    }

    // The whole page row is counted, not just the part beside the record: on a page 2480 wide, 248
    // black pixels mark it. Rows and columns off the page count as marked, so a record at the page
    // edge always gets kKindOther here.
    const auto rowMarked = [&](int y) {
        return y < 0 || y >= page.m_height || rowBlack(page, y) * 10 >= page.m_width;
    };
    const auto columnMarked = [&](int x) {
        return x < 0 || x >= page.m_width ||
               (columnBlack(page, x) * 10 >= page.m_height &&
                page.cross_y(0, page.m_height - 1, x) != 0);
    };
    if (columnMarked(rec.right + 1)) {
        return kKindOther;
    }
    const bool anyOther =
        rowMarked(rec.top - 1) || rowMarked(rec.bottom + 1) || columnMarked(rec.left - 1);
    return anyOther ? kKindOther : kAnswerSolid;
}

// Takes figures, rules and large unclassified records out of the text, with or without their
// contents. Must run after classify(), whose kinds it reads, and before projectRecords(), which
// may turn the boxes away from page coordinates. Records erased for an earlier one are skipped
// when their turn comes.
void CABunsyoKiridasi::findTablesAndFrames(const CABitmap& page)
{
    for (std::size_t i = 0; i < m_recs.size(); ++i) {
        SegRect& r = m_recs[i];
        if (!r.active) {
            continue;
        }
        const ARECT2 box{r.left, r.top, r.right, r.bottom};
        if (r.kind == kKindFigure || r.kind == kKindOther) {
            ARECT2 inner{};
            const int answer = tableTest(page, r, &inner);
            if (answer == kAnswerSolid) {
                eraseInside(box, i);
            } else if (answer == kAnswerFrame) {
                // the frame goes, and whatever lies between the frame and its inner area
                for (std::size_t j = 0; j < m_recs.size(); ++j) {
                    SegRect& o = m_recs[j];
                    if (j == i || !o.active || o.left < box.x1 || o.right > box.x2 ||
                        o.top < box.y1 || o.bottom > box.y2) {
                        continue;
                    }
                    // Only records completely clear of the inner area go. Text within it stays for
                    // the block and line search, and so does a record that straddles its edge.
                    if (o.right < inner.x1 || o.left > inner.x2 || o.bottom < inner.y1 ||
                        o.top > inner.y2) {
                        o.active = false;
                        o.block = kBlockRemoved;
                    }
                }
            } else if (answer == kAnswerTable) {
                // Tables beyond kSegMaxTables are not listed, but their contents are still erased
                // below, so they never turn into text lines.
                if (m_tableCount < kSegMaxTables) {
                    if (m_tables == nullptr) {
                        m_tables =
                            static_cast<SEG_TABLE*>(std::calloc(kSegMaxTables, sizeof(SEG_TABLE)));
                        // Caught in seg_main(), which releases everything and returns -1.
                        if (m_tables == nullptr) {
                            throw std::bad_alloc();
                        }
                    }
                    SEG_TABLE& t = m_tables[m_tableCount++];
                    t = {static_cast<std::uint16_t>(r.left),
                         static_cast<std::uint16_t>(r.top),
                         static_cast<std::uint16_t>(r.right),
                         static_cast<std::uint16_t>(r.bottom),
                         0,
                         0};
                }
                eraseInside(box, i);
            }
            // The tested record goes whatever the answer was; with kKindOther it is the only one
            // to go.
            r.active = false;
            r.block = kBlockRemoved;
        } else if (r.kind == kKindHSep || r.kind == kKindVSep) {
            eraseInside(box, i);
            r.active = false;
            r.block = kBlockRemoved;
        }
    }
    if (m_tableCount == 0) {
        std::free(m_tables);
        m_tables = nullptr;
    }
}

// Counts the black pixels per column and row of each text record and, for vertical text, turns
// boxes and projections so that later stages see horizontal lines. Afterwards only text records
// are active.
void CABunsyoKiridasi::projectRecords(const CABitmap& page, bool vertical)
{
    std::size_t total = 0;
    for (const SegRect& r : m_recs) {
        // The low byte lets only kKindChar (64) and kKindOtherText (128) through. Figures give 36,
        // separators 8 and 16, and kKindTallThin and kKindOther have a low byte of 0.
        if (r.active && (r.kind & 0xFF) >= 64) {
            total += static_cast<std::size_t>(r.width() + r.height());
        }
    }
    // Sized in full beforehand: the pool must not grow while the loop holds pointers into it. Both
    // loops must therefore select the same records.
    m_pool.assign(total, 0);
    std::size_t at = 0;
    lv::img::BitSpan span;
    std::vector<std::uint64_t> words;
    std::vector<std::uint8_t> bits;
    for (SegRect& r : m_recs) {
        if (!r.active || (r.kind & 0xFF) < 64) {
            r.active = false;
            continue;
        }
        r.block = kBlockUndivided;
        const int w = r.width();
        const int h = r.height();
        std::uint16_t* xp = m_pool.data() + at;
        // Each record owns w + h consecutive entries, the columns first and the rows right after
        // them.
        std::uint16_t* yp = xp + w;
        long black = 0;
        // the record's rows a word of 64 pixels at a time: bit counts for the rows, the
        // pixels spread into bytes for the columns
        span.reset(r.left, w);
        words.resize(static_cast<std::size_t>(span.words()));
        bits.resize(64 * words.size());
        for (int y = 0; y < h; ++y) {
            span.load(page.row(r.top + y), words.data());
            int rowCount = 0;
            for (const std::uint64_t word : words) {
                rowCount += std::popcount(word);
            }
            // An empty row adds nothing to the columns, so spreading its pixels is skipped.
            if (rowCount != 0) {
                span.expand(words.data(), bits.data());
                const std::uint8_t* __restrict v = bits.data();
                std::uint16_t* __restrict sums = xp;
                for (int x = 0; x < w; ++x) {
                    sums[x] = static_cast<std::uint16_t>(sums[x] + v[x]);
                }
            }
            yp[y] = static_cast<std::uint16_t>(rowCount);
            black += rowCount;
        }
        r.black = static_cast<int>(std::min<long>(black, 0x7FFFFFFF));
        if (vertical) {
            // turned by 270 degrees: columns become rows from the bottom up
            const int W = m_pageWidth;
            // The turned projections go back into the same pool entries, so the old values are
            // copied out first.
            std::vector<std::uint16_t> oldX(xp, xp + w);
            std::vector<std::uint16_t> oldY(yp, yp + h);
            const SegRect o = r;
            // On a page 1000 wide, a box with x 100 to 119 and y 40 to 99 becomes x 40 to 99 and y
            // 880 to 899: 20 x 60 turns into 60 x 20.
            r.left = o.top;
            r.top = W - 1 - o.right;
            r.right = o.bottom;
            r.bottom = W - 1 - o.left;
            // new x projection (along old y) is the old y projection; new y projection
            // (along old x, reversed) is the old x projection reversed
            std::copy(oldY.begin(), oldY.end(), xp);
            std::reverse_copy(oldX.begin(), oldX.end(), xp + h);
            r.xproj = static_cast<std::int64_t>(at);
            // The x projection now has h entries, so the y projection starts h further on, not w.
            r.yproj = static_cast<std::int64_t>(at + static_cast<std::size_t>(h));
        } else {
            r.xproj = static_cast<std::int64_t>(at);
            r.yproj = static_cast<std::int64_t>(at + static_cast<std::size_t>(w));
        }
        at += static_cast<std::size_t>(w + h);
    }
}

// Runs the steps in a fixed order, each relying on the records the one before left. On success the
// results stay in the object and the working records are dropped. A direction below 1 means
// vertical text; blockMode 1 divides the area into blocks, other values treat it as a single
// block.
int CABunsyoKiridasi::seg_main(const CABitmap& page, int factor, const ARECT2* areaIn,
                               const LBL_DATA* labelsIn, int direction, int blockMode)
{
    Free();
    if (page.empty() || page.m_width >= kMaxSide || page.m_height >= kMaxSide || factor <= 0) {
        return -1;
    }
    ARECT2 area = areaIn != nullptr ? *areaIn : ARECT2{0, 0, page.m_width - 1, page.m_height - 1};
    // The empty area overlaps no label on the page, so nothing is kept and the call succeeds
    // without blocks instead of failing.
    if (!page.clipped(area)) {
        area = {0, 0, -1, -1};
    }
    m_factor = factor;
    // Narrower than `vertical` below: direction 0 is also worked on in the turned frame but leaves
    // this false.
    m_rotated = direction < 0;
    m_pageWidth = page.m_width;
    m_para = dudoru_adjust_para(dudoru_para_org(), factor);
    const bool log = m_para.LOG == 1;
    auto mark = std::chrono::steady_clock::now();
    // the diagnostics' stage times, in milliseconds
    const auto stage = [&](int index) {
        // Time runs from the previous mark, so a stage also covers untimed work before it: index 2
        // includes the classification and the table test. The index is the position in
        // writeInfo()'s list, not the order of running.
        const auto now = std::chrono::steady_clock::now();
        m_para.stageTime[index] = static_cast<std::int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - mark).count());
        mark = now;
    };
    try {
        CLbl_data own;
        const LBL_DATA* labels = labelsIn;
        if (labels == nullptr) {
            if (area.x2 >= area.x1 && lbl_main2(page, own, area) != 0) {
                return -1;
            }
            labels = &own;
        }
        setRecords(page, area, *labels);
        stage(0);
        mergeSmallLabels();
        stage(1);
        if (log) {
            writeRecords("step1.rct", -1);
        }
        m_avg = averageCharacterSize();
        m_para.averageSize = m_avg;
        stage(3);
        classify(m_avg);
        if (log) {
            writeRecords("gomi.rct", lv::layout::kKindTallThin);
            writeRecords("char.rct", lv::layout::kKindChar);
            writeRecords("hsep.rct", lv::layout::kKindHSep);
            writeRecords("vsep.rct", lv::layout::kKindVSep);
            writeRecords("others.rct", lv::layout::kKindOtherText);
            writeRecords("zuhyou.rct", lv::layout::kKindFigure);
        }
        findTablesAndFrames(page);

        const bool vertical = direction < 1;
        // Counted before tables and figures were removed, so this can hold even if no text record
        // is active any more.
        const bool anyText = m_kazu.characters > 0 || m_kazu.otherText > 0;
        if (anyText) {
            projectRecords(page, vertical);
            stage(2);
            lv::layout::BlockBox root{area.x1, area.y1, area.x2, area.y2, kBlockUndivided};
            if (vertical) {
                // The area is turned like the records in projectRecords(): a full page of 1000 x
                // 1400 becomes 0, 0, 1399, 999.
                root = {area.y1, m_pageWidth - 1 - area.x2, area.y2, m_pageWidth - 1 - area.x1,
                        kBlockUndivided};
            }
            std::vector<std::size_t> all;
            for (std::size_t i = 0; i < m_recs.size(); ++i) {
                if (m_recs[i].active) {
                    all.push_back(i);
                }
            }
            // Only for horizontal text: in the vertical case the records are in the turned frame
            // while the page itself is not turned.
            const bool refine = direction >= 1;
            if (blockMode != 1) {
                const auto lines = findLines(page, root, all, refine);
                if (storeBlock(root, lines) != 0) {
                    Free();
                    return -1;
                }
            } else {
                std::vector<lv::layout::BlockBox> leaves;
                divide(root, !vertical, &leaves);
                stage(4);
                // `all` was collected before the division, so whether a record is still active is
                // asked again here.
                const auto membersOf = [&](const lv::layout::BlockBox& b) {
                    std::vector<std::size_t> members;
                    for (std::size_t i : all) {
                        if (m_recs[i].active && m_recs[i].block == b.number) {
                            members.push_back(i);
                        }
                    }
                    return members;
                };
                for (const lv::layout::BlockBox& b : leaves) {
                    // Unless forced, only large blocks are analysed: with an average size of 30,
                    // wider than 600 and higher than 300 pixels.
                    if (m_para.SAI_BNKT_KYOUSEI == 1 ||
                        (m_para.SAI_BNKT == 1 && b.right - b.left + 1 > 20 * m_avg &&
                         b.bottom - b.top + 1 > 10 * m_avg)) {
                        reDivisionAnalysis(b, membersOf(b));
                    }
                }
                stage(5);
                for (const lv::layout::BlockBox& b : leaves) {
                    const std::vector<std::size_t> members = membersOf(b);
                    const auto lines = findLines(page, b, members, refine);
                    if (!lines.empty() && storeBlock(b, lines) != 0) {
                        Free();
                        return -1;
                    }
                }
            }
        }
        stage(6);
        // Outside the text branch, so a page with tables but no text passes through it as well.
        orderBlocksAndTables(direction);
    } catch (const std::bad_alloc&) {
        Free();
        return -1;
    }
    if (log) {
        writeResults();
        writeInfo();
    }
    // The object lives on inside SEG_OUT until seg_free(), so the working memory is given back
    // now. What runs later, such as seg_format(), cannot count on the records or projections.
    m_recs.clear();
    m_recs.shrink_to_fit();
    m_pool.clear();
    m_pool.shrink_to_fit();
    return 0;
}

namespace {

// The debug files are in the parameters' reference scale (100): a page segmented at a
// factor of 50 is written at twice its coordinates.
double referenceScale(int factor) { return factor > 0 ? 100.0 / factor : 1.0; }

}  // namespace

// Writes the boxes as they are at the time of the call. seg_main() calls it before
// projectRecords(), so they are in page coordinates even for vertical text.
void CABunsyoKiridasi::writeRecords(const char* name, int kind) const
{
    std::vector<lv::layout::DebugRect> rects;
    for (const SegRect& r : m_recs) {
        if (r.active && (kind < 0 || r.kind == kind)) {
            rects.push_back({r.left, r.top, r.right, r.bottom});
        }
    }
    lv::layout::writeRectFile(lv::layout::debugFolder(m_para.LOGPATH, sizeof m_para.LOGPATH), name,
                              rects, referenceScale(m_factor));
}

void CABunsyoKiridasi::writeResults() const
{
    std::vector<lv::layout::DebugRect> blocks;
    std::vector<lv::layout::DebugRect> lines;
    std::vector<lv::layout::DebugRect> tables;
    for (int b = 0; b < m_blockCount; ++b) {
        const SEG_BLOCK& blk = m_blocks[b];
        blocks.push_back({blk.left, blk.top, blk.right, blk.bottom});
        for (int l = 0; l < blk.lineCount; ++l) {
            const SEG_LINE& line = blk.lines[l];
            lines.push_back({line.left, line.top, line.right, line.bottom});
        }
    }
    for (int t = 0; t < m_tableCount; ++t) {
        tables.push_back(
            {m_tables[t].left, m_tables[t].top, m_tables[t].right, m_tables[t].bottom});
    }
    const auto folder = lv::layout::debugFolder(m_para.LOGPATH, sizeof m_para.LOGPATH);
    const double scale = referenceScale(m_factor);
    lv::layout::writeRectFile(folder, "block.rct", blocks, scale);
    lv::layout::writeRectFile(folder, "gyou.rct", lines, scale);
    lv::layout::writeRectFile(folder, "hhhh.rct", tables, scale);
}

// Writes the stage times and label counts; if the file cannot be opened it is skipped and the
// segmentation still succeeds.
void CABunsyoKiridasi::writeInfo() const
{
    const auto folder = lv::layout::debugFolder(m_para.LOGPATH, sizeof m_para.LOGPATH);
    std::FILE* f = std::fopen((folder / "info.txt").c_str(), "w");
    if (f == nullptr) {
        return;
    }
    static const char* const kStages[7] = {"ラベリング時間",     "ステップ1時間",    "射影時間",
                                           "平均文字サイズ時間", "ブロック分割時間", "再分割時間",
                                           "行抽出時間"};
    for (int i = 0; i < 7; ++i) {
        std::fprintf(f, "%s%7d\n", kStages[i], m_para.stageTime[i]);
    }
    std::fprintf(f, "ラベル数%7d\n", m_para.labelsFound);
    std::fprintf(f, "有効ラベル数%7d\n", m_para.labelsKept);
    std::fprintf(f, "ステップ1後の数%7d\n", m_para.recordsAfterStep1);
    std::fclose(f);
}

int seg_main(const ABITMAP* page, int factor, const ARECT* area, const LBL_DATA* labels,
             int direction, int blockMode, SEG_OUT* out)
{
    // `out` is emptied before the other checks, so after any failure it holds null pointers and
    // zero counts and may still go to seg_free().
    if (out == nullptr) {
        return -1;
    }
    *out = SEG_OUT{};
    if (page == nullptr || page->data == nullptr) {
        return -1;
    }
    CABitmap bmp;
    bmp.set(*page);
    ARECT2 corners;
    const ARECT2* cornersPtr = nullptr;
    if (area != nullptr) {
        // From origin and size to inclusive corners: x = 10 with w = 50 gives 10 to 59.
        corners = {area->x, area->y, area->x + area->w - 1, area->y + area->h - 1};
        cornersPtr = &corners;
    }
    std::unique_ptr<CABunsyoKiridasi> object(new (std::nothrow) CABunsyoKiridasi);
    if (!object) {
        return -1;
    }
    if (object->seg_main(bmp, factor, cornersPtr, labels, direction, blockMode) != 0) {
        return -1;
    }
    // These pointers refer to memory the object owns. They must not be freed one by one and end
    // with seg_free(). The object is released into `out` last, because the smart pointer is empty
    // after that; on the earlier returns it deletes the object itself.
    out->blocks = object->m_blocks;
    out->blockCount = object->m_blockCount;
    out->tables = object->m_tables;
    out->tableCount = object->m_tableCount;
    out->object = object.release();
    return 0;
}

// Needs the object of a successful seg_main(); an emptied or already freed result gives -1.
int seg_format(SEG_OUT* out)
{
    if (out == nullptr || out->object == nullptr) {
        return -1;
    }
    return out->object->seg_format();
}

void seg_free(SEG_OUT* out)
{
    if (out == nullptr) {
        return;
    }
    // The object is saved before `out` is cleared. A second call then finds null, and deleting
    // null does nothing.
    CABunsyoKiridasi* object = out->object;
    *out = SEG_OUT{};
    delete object;
}

// Unlike SEG_OUT there is no owning object: both arrays belong to the result and must come from
// the malloc family. Clearing it afterwards makes a repeated call harmless.
void meisi_seg_free(MEISI_SEG_OUT* result)
{
    if (result == nullptr) {
        return;
    }
    std::free(result->blocks);
    std::free(result->lines);
    *result = MEISI_SEG_OUT{};
}
