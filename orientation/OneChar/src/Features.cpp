// Character image clean-up, size normalisation and features.
//
// Contents
//   ok_kuro(), ok_kuro_2kin(), ok_kuro_smth()   noise tests of one black pixel
//   yuko_ara()        true extent of the character, specks ignored
//   normal_size()     enlargement of small characters onto the 54 x 54 grid
//   make_hist()       every profile of the box in one pass
//   make_pat_*()      4sdf, peri, mesh, peaks and gaps, outline direction (otld)
//   takeFeatures()    the steps above in the order the recognizer and the dictionary use
//   pat_sum_uch(), pat_max_uch(), pat_sum_uch_spj(), pat_min_uch_spj()   byte-array sums
//
// Method
//   A single pass over the box keeps one run state per column, row and diagonal; run
//   counts, black counts, the depth of the first ink from each side and the positions of
//   the first three edges met from each side fall out of it. The feature vectors are then
//   cut from these profiles: stroke counts in overlapping windows (4sdf), depths (peri),
//   a 4 x 4 density mesh, and the direction of the outline between neighbouring edge
//   positions, gathered in a 9 x 9 (or 7 x 7) grid and blurred down to 5 x 5 (4 x 4).
//
// Notes
//   (1) Boxes are inclusive; a neighbour outside the box never counts. The noise tests run
//       64 pixels at a time on rows held as words (MaskedRows); ok_kuro(), ok_kuro_2kin()
//       and ok_kuro_smth() are the same tests one pixel at a time, used for boxes wider
//       than the words hold.
//   (2) Feature bytes saturate at 255, so an unusual character cannot wrap a value.
//   (3) With no pixel passing the noise test the diagonal profiles are empty and their
//       windows give 0.
#include "Features.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace lv::onechar {

namespace {

// Coordinates are image pixels, not box-relative, and no bounds are checked, so callers clip
// first. For x = 10 the pixel is in byte 1, shifted down by 7 - 2 = 5 bits.
inline bool black(const std::uint8_t* pixels, int bytesPerRow, int x, int y)
{
    // The cast makes the row offset a size_t product, so a tall, wide image cannot overflow int
    // here.
    return ((pixels[static_cast<std::size_t>(y) * bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1) !=
           0;
}

// Black side neighbours of (x, y) inside the box.
inline int sideNeighbours(const std::uint8_t* pixels, int bytesPerRow, const Box& box, int x, int y)
{
    int n = 0;
    // The box test comes before the read and short-circuits it, so a neighbour beyond the box is
    // not fetched even when the box touches the image border.
    if (y > box.y1 && black(pixels, bytesPerRow, x, y - 1)) {
        ++n;
    }
    if (y < box.y2 && black(pixels, bytesPerRow, x, y + 1)) {
        ++n;
    }
    if (x > box.x1 && black(pixels, bytesPerRow, x - 1, y)) {
        ++n;
    }
    if (x < box.x2 && black(pixels, bytesPerRow, x + 1, y)) {
        ++n;
    }
    return n;
}

// Negative values become 0 as well, and the wide parameter lets callers pass sums that are not yet
// reduced.
inline std::uint8_t saturate(long long v)
{
    return static_cast<std::uint8_t>(std::clamp<long long>(v, 0, 255));
}

// Percentage quantised in steps of 5: 0 for nothing, 21 above 99.
std::uint8_t quantisePercent(long long count, long long whole)
{
    if (count <= 0 || whole <= 0) {
        return 0;
    }
    // Rounding up keeps faint ink apart from none: 1 of 100 pixels gives ceil(0.2) = 1, while 99
    // of 100 gives ceil(19.8) = 20, leaving 21 for cells that are practically full.
    const double p = static_cast<double>(count) * 100.0 / static_cast<double>(whole);
    if (p > 99.0) {
        return 21;
    }
    return static_cast<std::uint8_t>(std::ceil(p / 5.0));
}

// Keeps the three latest run ends, newest in slot 0. The scan moves down and to the right, so
// after the pass slot 0 is the edge nearest the bottom or right side and older ends have dropped
// out.
void shiftEdges(std::int32_t (&edges)[3][kMaxSide], int index, int position)
{
    edges[2][index] = edges[1][index];
    edges[1][index] = edges[0][index];
    edges[0][index] = position;
}

// The mirror of shiftEdges for the top and left sides: the first three run starts fill slots 0 to
// 2 in scan order, and later runs are ignored. -1 marks a free slot, so make_hist must set it
// beforehand.
void noteRunStart(std::int32_t (&edges)[3][kMaxSide], int index, int position, bool startsRun)
{
    // A free slot 0 means no ink was met yet in this column or row, so this pixel starts a run by
    // necessity and startsRun need not be asked.
    if (edges[0][index] == -1) {
        edges[0][index] = position;
    } else if (startsRun) {
        if (edges[1][index] == -1) {
            edges[1][index] = position;
        } else if (edges[2][index] == -1) {
            edges[2][index] = position;
        }
    }
}

// Bits of one byte in reverse order: image bytes hold the leftmost pixel in bit 7, mask
// words hold it in bit 0.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b) {
            // Bit b moves to bit 7 - b, so 0x01 becomes 0x80 and 0xC0 becomes 0x03.
            r |= ((i >> b) & 1) << (7 - b);
        }
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
    }
    return t;
}();

constexpr int kMaskWords = 16;  // boxes up to 1024 pixels wide are tested a word at a time

// The rows of a box as 64-bit words (bit i is column x1 + i), and for each row the black
// pixels that pass a noise test, 64 pixels at a time. Rows are loaded as the caller walks
// down the box; the three rows around the current one are kept.
class MaskedRows
{
public:
    // The word count rounds up, so 65 columns take 2 words. The row buffers have a fixed size and
    // are not checked here, so the box must satisfy fits(). The image is borrowed and must outlive
    // this object.
    MaskedRows(const std::uint8_t* pixels, int bytesPerRow, const Box& box)
        : m_pixels(pixels), m_bytesPerRow(bytesPerRow), m_box(box), m_words((box.width() + 63) / 64)
    {
    }

    static bool fits(const Box& box) { return box.width() <= kMaskWords * 64; }

    // Returns the mask of row y, given in image coordinates. It points into this object and is
    // overwritten by the next call, so use it before asking for another row.
    template <NoiseTest kTest>
    const std::uint64_t* row(int y)
    {
        // Walking down by one row reuses two loaded rows and reads one. Another order, such as the
        // upward search for the bottom edge, still works but reads three rows per call.
        if (y != m_row + 1) {
            load(y - 1, m_rows[0]);
            load(y, m_rows[1]);
        } else {
            // The old current row must reach slot 0 before the next copy overwrites it.
            std::copy(m_rows[1], m_rows[1] + m_words, m_rows[0]);
            std::copy(m_rows[2], m_rows[2] + m_words, m_rows[1]);
        }
        // Below the last row of the box this loads zeros, so the bottom row sees no neighbours
        // there.
        load(y + 1, m_rows[2]);
        m_row = y;
        const std::uint64_t* up = m_rows[0];
        const std::uint64_t* cur = m_rows[1];
        const std::uint64_t* down = m_rows[2];
        for (int k = 0; k < m_words; ++k) {
            const std::uint64_t l = shiftedLeft(cur, k);
            const std::uint64_t r = shiftedRight(cur, k);
            std::uint64_t pass = 0;
            if constexpr (kTest == NoiseTest::Kuro) {
                pass = l | r | up[k] | down[k];
            } else if constexpr (kTest == NoiseTest::TwoNeighbours) {
                pass = atLeastTwo(l, r, up[k], down[k]);
            } else {
                // Four of the eight surrounding pixels are required, which equals the n > 5 of
                // ok_kuro_smth because that count starts at 2. The two must change together.
                pass = atLeastFour(shiftedLeft(up, k), up[k], shiftedRight(up, k), l, r,
                                   shiftedLeft(down, k), down[k], shiftedRight(down, k));
            }
            // The neighbour tests say nothing about the pixel itself, so white pixels with enough
            // black neighbours are removed here.
            m_mask[k] = cur[k] & pass;
        }
        return m_mask;
    }

    int words() const { return m_words; }

private:
    // Neighbour to the left of each pixel (the bit below it), and to the right.
    std::uint64_t shiftedLeft(const std::uint64_t* row, int k) const
    {
        // Bit 63 of the previous word is carried into bit 0, so runs crossing a 64-column boundary
        // keep their neighbours. Column 0 receives a 0.
        return (row[k] << 1) | (k > 0 ? row[k - 1] >> 63 : 0);
    }
    std::uint64_t shiftedRight(const std::uint64_t* row, int k) const
    {
        // The last word receives no carry. Together with the clearing at the end of load(), this
        // makes the right neighbour of the box's last column white.
        return (row[k] >> 1) | (k + 1 < m_words ? row[k + 1] << 63 : 0);
    }
    static std::uint64_t atLeastTwo(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                    std::uint64_t d)
    {
        // Two or more are set when both of one pair are, or when one comes from each pair.
        return (a & b) | (c & d) | ((a | b) & (c | d));
    }
    // Bit-sliced count of eight inputs: set where four or more are set.
    static std::uint64_t atLeastFour(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                     std::uint64_t d, std::uint64_t e, std::uint64_t f,
                                     std::uint64_t g, std::uint64_t h)
    {
        // A two-bit count per bit position, worth lo + 2 * hi, so 64 columns are counted side by
        // side.
        struct Two
        {
            std::uint64_t lo, hi;
        };
        struct Three
        {
            std::uint64_t b0, b1, b2;
        };
        const auto half = [](std::uint64_t x, std::uint64_t y) { return Two{x ^ y, x & y}; };
        // Adds two counts of 0 to 2 in every bit position, giving 0 to 4 as b0 + 2 * b1 + 4 * b2.
        // For 2 + 2 both hi bits are set, so b1 cancels to 0 and b2 becomes 1.
        const auto addTwo = [](Two x, Two y) {
            const std::uint64_t c0 = x.lo & y.lo;
            return Three{x.lo ^ y.lo, x.hi ^ y.hi ^ c0, (x.hi & y.hi) | (c0 & (x.hi ^ y.hi))};
        };
        const Three p = addTwo(half(a, b), half(c, d));
        const Three q = addTwo(half(e, f), half(g, h));
        // Only the carries of the two low digits matter for the question "four or more", so their
        // sum bits are not formed. With p = 3 and q = 1, c0 is 1, c1 is 1 and bit2 comes out set.
        const std::uint64_t c0 = p.b0 & q.b0;
        const std::uint64_t c1 = (p.b1 & q.b1) | (c0 & (p.b1 ^ q.b1));
        const std::uint64_t bit2 = p.b2 ^ q.b2 ^ c1;
        const std::uint64_t bit3 = (p.b2 & q.b2) | (c1 & (p.b2 ^ q.b2));
        // bit2 covers totals 4 to 7 and bit3 the total 8, where bit2 is 0 again, so both are
        // needed.
        return bit2 | bit3;
    }

    // Row y of the box into out; all zero outside the box's rows.
    void load(int y, std::uint64_t* out) const
    {
        std::fill(out, out + m_words, 0);
        // Rows just above and below the box are requested by row(). Returning zeros keeps ink
        // outside the box from acting as a neighbour and avoids reading outside the image.
        if (y < m_box.y1 || y > m_box.y2) {
            return;
        }
        const std::uint8_t* row = m_pixels + static_cast<std::size_t>(y) * m_bytesPerRow;
        const int width = m_box.width();
        for (int byte = m_box.x1 >> 3; byte <= m_box.x2 >> 3; ++byte) {
            std::uint64_t bits = kReversed[row[byte]];
            const int at = byte * 8 - m_box.x1;  // column of the byte's first pixel in the box
            // Happens for the first byte when x1 is not a multiple of 8. With x1 = 13, byte 1
            // gives at = -5, and the shift by 5 drops pixels 8 to 12, which lie left of the box.
            if (at < 0) {
                out[0] |= bits >> -at;
            } else {
                out[at >> 6] |= bits << (at & 63);
                // Eight pixels starting at bit 57 or later spill into the next word: at = 60
                // leaves four here and puts four there. In the last word the spill would lie right
                // of the box and is dropped.
                if ((at & 63) > 56 && (at >> 6) + 1 < m_words) {
                    out[(at >> 6) + 1] |= bits >> (64 - (at & 63));
                }
            }
        }
        // Clears the pixels right of x2 that came with the last byte; otherwise they would be
        // counted and would support their neighbours. A width that is a multiple of 64 must skip
        // this, since the mask would be 0 and erase the whole word.
        if (width % 64 != 0) {
            out[m_words - 1] &= (std::uint64_t{1} << (width % 64)) - 1;
        }
    }

    const std::uint8_t* m_pixels;
    int m_bytesPerRow;
    Box m_box;
    int m_words;
    // Rows start at 0, so -2 makes the first call take the full reload. With -1, a first call for
    // row 0 would look like a step down and use rows that were not loaded.
    int m_row = -2;
    // Rows y - 1, y and y + 1 around the last one requested.
    std::uint64_t m_rows[3][kMaskWords];
    std::uint64_t m_mask[kMaskWords];
};

// Cuts the empty diagonals off both ends and moves the rest to the front, keeping empty ones in
// between: 0 0 3 0 2 0 becomes 3 0 2 with length 3. The corners of a box are often empty and would
// otherwise dilute the windows' means.
void trimDiagonal(std::int32_t* runs, int n, std::int32_t* length)
{
    int first = 0;
    while (first < n && runs[first] == 0) {
        ++first;
    }
    if (first == n) {
        *length = 0;
        return;
    }
    int last = n - 1;
    // Needs no lower bound, because runs[first] is known to be non-zero and stops the search.
    while (runs[last] == 0) {
        --last;
    }
    *length = last - first + 1;
    if (first > 0) {
        // Source and destination may overlap, which rules out memcpy.
        std::memmove(runs, runs + first, static_cast<std::size_t>(*length) * sizeof(std::int32_t));
    }
}

// Fills the profiles in one walk, row by row. It adds to what is there, so make_hist must have
// cleared the arrays and set the quarter maps first. Coordinates here are relative to the box. The
// test is a template argument, so the inner loop holds no branch on it.
template <NoiseTest kTest>
void histPass(const std::uint8_t* pixels, int bytesPerRow, const Box& box, Profiles& p)
{
    const int w = p.w;
    const int h = p.h;
    MaskedRows rows(pixels, bytesPerRow, box);
    for (int y = 0; y < h; ++y) {
        const std::uint64_t* counted = rows.row<kTest>(box.y1 + y);
        int rowState = 0;
        for (int x = 0; x < w; ++x) {
            // x + y is constant along one diagonal direction and x - y along the other. Adding h -
            // 1 keeps the second index from going negative; both run from 0 to w + h - 2.
            const int ds = x + y;
            const int dd = x - y + (h - 1);
            if (((counted[x >> 6] >> (x & 63)) & 1) != 0) {
                // A state holds the length of the run in progress, so reaching 1 marks its first
                // pixel. Later pixels of the same run raise the state without counting another
                // run.
                const bool colStart = ++p.colState[x] == 1;
                const bool rowStart = ++rowState == 1;
                if (colStart) {
                    ++p.colRuns[x];
                }
                if (rowStart) {
                    ++p.rowRuns[y];
                }
                if (++p.diagSumState[ds] == 1) {
                    ++p.diagSum[ds];
                }
                if (++p.diagDiffState[dd] == 1) {
                    ++p.diagDiff[dd];
                }
                ++p.colBlack[x];
                ++p.rowBlack[y];
                // Cells are stored five to a row although four are used; make_pat_mesh reads with
                // the same stride.
                ++p.meshCount[p.rowQuarter[y] * 5 + p.colQuarter[x]];
                // Depths count from 1, which leaves 0 free to mean that no ink was met yet.
                if (p.topDepth[x] == 0) {
                    p.topDepth[x] = y + 1;
                }
                if (p.leftDepth[y] == 0) {
                    p.leftDepth[y] = x + 1;
                }
                noteRunStart(p.topEdge, x, y, colStart);
                noteRunStart(p.leftEdge, y, x, rowStart);
                // No white pixel follows in the last row, so the end of the run is recorded here.
                // Depth 1 is what h + 1 - y gives for the row just below the box.
                if (y == h - 1) {  // the column's run ends at the border
                    p.bottomDepth[x] = 1;
                    shiftEdges(p.bottomEdge, x, h - 1);
                }
            } else {
                // A white pixel after ink closes the run, whose last row is y - 1. With h = 10 and
                // ink ending in row 6, y is 7 and the depth is 4, for rows 9 to 6. Later runs
                // overwrite the depth, so the lowest one remains.
                if (p.colState[x] > 0) {
                    p.bottomDepth[x] = h + 1 - y;
                    shiftEdges(p.bottomEdge, x, y - 1);
                }
                if (rowState > 0) {
                    p.rightDepth[y] = w + 1 - x;
                    shiftEdges(p.rightEdge, y, x - 1);
                }
                // The states are reset after the tests above, which need the old values to notice
                // that a run has just ended.
                p.colState[x] = 0;
                rowState = 0;
                p.diagSumState[ds] = 0;
                p.diagDiffState[dd] = 0;
            }
        }
        // Closes a run that reaches the right border, where no white pixel in this row can do it.
        if (rowState > 0) {
            p.rightDepth[y] = 1;
            shiftEdges(p.rightEdge, y, w - 1);
        }
    }
}

// Outline direction added for one step d (next position) or D (third position on).
void addNear(std::int32_t* bins, int along, int across, int d)
{
    // Every case adds 4 in total, so a step weighs the same whatever its slope. A step of 2 lies
    // between diagonal and across and is split evenly. Bin 2 takes negative steps and bin 3
    // positive ones.
    switch (d) {
        case 0:
            bins[along] += 4;
            break;
        case -1:
            bins[2] += 4;
            break;
        case 1:
            bins[3] += 4;
            break;
        case -2:
            bins[across] += 2;
            bins[2] += 2;
            break;
        case 2:
            bins[3] += 2;
            bins[across] += 2;
            break;
        default:
            bins[across] += 4;
            break;
    }
}

void addFar(std::int32_t* bins, int along, int across, int d)
{
    // Every case adds 3. Over three positions a step of 3 is exactly diagonal; smaller steps are
    // shared with `along` and larger ones with `across`, in proportion. A step of 2, for example,
    // gives 1 to `along` and 2 to bin 3. From 6 on the edge counts as running across.
    switch (d) {
        case 0:
            bins[along] += 3;
            break;
        case -1:
            bins[2] += 1;
            bins[along] += 2;
            break;
        case -2:
            bins[2] += 2;
            bins[along] += 1;
            break;
        case -3:
            bins[2] += 3;
            break;
        case -4:
            bins[2] += 2;
            bins[across] += 1;
            break;
        case -5:
            bins[2] += 1;
            bins[across] += 2;
            break;
        case 1:
            bins[along] += 2;
            bins[3] += 1;
            break;
        case 2:
            bins[along] += 1;
            bins[3] += 2;
            break;
        case 3:
            bins[3] += 3;
            break;
        case 4:
            bins[3] += 2;
            bins[across] += 1;
            break;
        case 5:
            bins[3] += 1;
            bins[across] += 2;
            break;
        default:
            bins[across] += 3;
            break;
    }
}

// Accumulator for one edge layer: n x n cells, row by row, with four direction bins per cell: 0
// vertical, 1 horizontal, 2 rising to the right, 3 falling to the right. The bounds are the
// inclusive last positions of the sections. With n = 7 only the front part of acc is in use.
struct OtldGrid
{
    int n = 0;
    std::int32_t rowBound[9];
    std::int32_t colBound[9];
    std::int32_t acc[9 * 9 * 4];
};

// Edges along the columns (top and bottom edges): positions are rows.
void make_pat_otld_uesi(const std::int32_t* e, int length, const std::int32_t* colCell, OtldGrid& g)
{
    for (int x = 0; x + 1 < length; ++x) {
        const int p = e[x];
        if (p == -1) {
            continue;
        }
        // Both steps are credited to the cell where they start, even when they end in the next
        // one.
        const int cell = miru_otld(g.rowBound, g.n, p) * g.n + colCell[x];
        std::int32_t* bins = g.acc + cell * 4;
        // A column without an edge in this layer breaks the outline; differencing with -1 would
        // invent a steep step.
        if (e[x + 1] != -1) {
            // Moving from column to column without a change of row is a horizontal outline, hence
            // bin 1 as `along`.
            addNear(bins, 1, 0, e[x + 1] - p);
        }
        if (x + 3 <= length - 1 && e[x + 3] != -1) {
            addFar(bins, 1, 0, e[x + 3] - p);
        }
    }
}

// Edges along the rows (left and right edges): positions are columns.
void make_pat_otld_himi(const std::int32_t* e, int length, const std::int32_t* rowCell, OtldGrid& g)
{
    for (int y = 0; y + 1 < length; ++y) {
        const int p = e[y];
        if (p == -1) {
            continue;
        }
        const int cell = rowCell[y] * g.n + miru_otld(g.colBound, g.n, p);
        std::int32_t* bins = g.acc + cell * 4;
        // Here a zero step is a vertical outline, so `along` and `across` swap. Bins 2 and 3 need
        // no swap: one row down and one column left lies on the same slant as one column right and
        // one row up.
        if (e[y + 1] != -1) {
            addNear(bins, 0, 1, e[y + 1] - p);
        }
        if (y + 3 <= length - 1 && e[y + 3] != -1) {
            addFar(bins, 0, 1, e[y + 3] - p);
        }
    }
}

// Bounds are inclusive last positions, so the first section is one longer than its bound: 2, 4, 6
// means lengths 3, 2, 2. An empty section, as crt_rank makes when there are fewer positions than
// sections, gives 0.
int sectionLength(const std::int32_t* bounds, int i)
{
    return i == 0 ? bounds[0] + 1 : bounds[i] - bounds[i - 1];
}

// Rescales the counts to a cell 12 pixels on a side, so characters of different sizes compare.
// Vertical outline grows with the cell's height, horizontal with its width, and slanted with the
// shorter side: 24 in bin 0 of a cell 6 high becomes 48.
void make_pat_otld_normal(OtldGrid& g)
{
    for (int r = 0; r < g.n; ++r) {
        const int hc = sectionLength(g.rowBound, r);
        for (int c = 0; c < g.n; ++c) {
            const int wc = sectionLength(g.colBound, c);
            // The lower limit of 1 here and in the divisors below covers empty sections, which
            // would otherwise divide by zero.
            const int m = std::max(1, std::min(hc, wc));
            std::int32_t* bins = g.acc + (r * g.n + c) * 4;
            bins[0] = bins[0] * 12 / std::max(1, hc);
            bins[1] = bins[1] * 12 / std::max(1, wc);
            bins[2] = bins[2] * 12 / m;
            bins[3] = bins[3] * 12 / m;
        }
    }
}

// 4-2-1 blur at every second cell; cells outside the grid count neither value nor weight.
void make_pat_otld_bokasi(const OtldGrid& g, std::uint8_t* out)
{
    // A 9 x 9 grid gives 5 x 5 cells and a 7 x 7 grid 4 x 4, so the centres at even indices
    // include both outer borders.
    const int outN = (g.n + 1) / 2;
    for (int oi = 0; oi < outN; ++oi) {
        for (int oj = 0; oj < outN; ++oj) {
            const int r = 2 * oi;
            const int c = 2 * oj;
            for (int bin = 0; bin < 4; ++bin) {
                long long s = 0;
                int k = 0;
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int rr = r + dr;
                        const int cc = c + dc;
                        if (rr < 0 || rr >= g.n || cc < 0 || cc >= g.n) {
                            continue;
                        }
                        // The centre weighs 4, the sides 2 and the corners 1. The weights add up
                        // to 16 inside the grid, 12 at a border and 9 in a corner; dividing by the
                        // actual sum keeps border cells from coming out too low. The centre lies
                        // in the grid, so k is not 0.
                        const int weight = (dr == 0 ? 2 : 1) * (dc == 0 ? 2 : 1);
                        s += static_cast<long long>(weight) * g.acc[(rr * g.n + cc) * 4 + bin];
                        k += weight;
                    }
                }
                out[(oi * outN + oj) * 4 + bin] = saturate(s / k);
            }
        }
    }
}

// The 32-bit sum is enough for up to 33025 bytes of value 255, far beyond the vectors passed here.
std::int32_t squares(const std::uint8_t* v, int n)
{
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i) {
        s += v[i] * v[i];
    }
    return s;
}

}  // namespace

// Looks at the neighbours only; whether (x, y) itself is black is for the caller to test.
int ok_kuro(const std::uint8_t* pixels, int bytesPerRow, const Box& box, int x, int y)
{
    return sideNeighbours(pixels, bytesPerRow, box, x, y) >= 1 ? 1 : 0;
}

int ok_kuro_2kin(const std::uint8_t* pixels, int bytesPerRow, const Box& box, int x, int y)
{
    return sideNeighbours(pixels, bytesPerRow, box, x, y) >= 2 ? 1 : 0;
}

int ok_kuro_smth(const std::uint8_t* pixels, int bytesPerRow, const Box& box, int x, int y)
{
    int n = 2;  // the pixel itself counts twice
    // Clipping the 3 x 3 block to the box keeps outside pixels from being read. A corner pixel has
    // just three neighbours left, so it cannot reach the four that are required.
    for (int yy = std::max(y - 1, box.y1); yy <= std::min(y + 1, box.y2); ++yy) {
        for (int xx = std::max(x - 1, box.x1); xx <= std::min(x + 1, box.x2); ++xx) {
            if ((xx != x || yy != y) && black(pixels, bytesPerRow, xx, yy)) {
                ++n;
            }
        }
    }
    return n > 5 ? 1 : 0;
}

namespace {

// yuko_ara pixel by pixel, for boxes too wide for the word masks.
int trueExtentByPixels(const std::uint8_t* pixels, int bytesPerRow, const Box& box, Box* out)
{
    // The test uses the original box throughout, not the shrinking extent, so the result does not
    // depend on the order in which the sides are found.
    auto inkAt = [&](int x, int y) {
        return black(pixels, bytesPerRow, x, y) && ok_kuro(pixels, bytesPerRow, box, x, y) != 0;
    };
    auto rowHasInk = [&](int y) {
        for (int x = box.x1; x <= box.x2; ++x) {
            if (inkAt(x, y)) {
                return true;
            }
        }
        return false;
    };
    int top = box.y1;
    while (top <= box.y2 && !rowHasInk(top)) {
        ++top;
    }
    if (top > box.y2) {
        return -1;
    }
    int bottom = box.y2;
    // The top row is known to hold ink, so the search can stop there without testing it again.
    while (bottom > top && !rowHasInk(bottom)) {
        --bottom;
    }
    // Both limits start just outside the box, so the first row is searched in full. Later rows are
    // searched only beyond the best column so far, since nothing else could widen the extent.
    int left = box.x2 + 1;
    int right = box.x1 - 1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = box.x1; x < left; ++x) {
            if (inkAt(x, y)) {
                left = x;
                break;
            }
        }
        for (int x = box.x2; x > right; --x) {
            if (inkAt(x, y)) {
                right = x;
                break;
            }
        }
    }
    *out = {left, top, right, bottom};
    return 0;
}

int trueExtentByWords(const std::uint8_t* pixels, int bytesPerRow, const Box& box, Box* out)
{
    MaskedRows rows(pixels, bytesPerRow, box);
    const auto hasInk = [&](int y) {
        const std::uint64_t* m = rows.row<NoiseTest::Kuro>(y);
        return std::any_of(m, m + rows.words(), [](std::uint64_t v) { return v != 0; });
    };
    int top = box.y1;
    while (top <= box.y2 && !hasInk(top)) {
        ++top;
    }
    if (top > box.y2) {
        return -1;
    }
    int bottom = box.y2;
    // The upward walk makes row() reload its three rows at each step; the result is the same.
    while (bottom > top && !hasInk(bottom)) {
        --bottom;
    }
    // Columns here are relative to the box; box.x1 is added back when the result is stored.
    int left = box.width();
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint64_t* m = rows.row<NoiseTest::Kuro>(y);
        for (int k = 0; k < rows.words(); ++k) {
            // Empty words must be skipped: countl_zero would return 64 and give the column before
            // the word as ink.
            if (m[k] != 0) {
                // Bit 0 is the leftmost column, so the lowest set bit is the left edge and the
                // highest the right one. Word 1 with lowest bit 3 means column 67.
                left = std::min(left, 64 * k + std::countr_zero(m[k]));
                right = std::max(right, 64 * k + 63 - std::countl_zero(m[k]));
            }
        }
    }
    *out = {box.x1 + left, top, box.x1 + right, bottom};
    return 0;
}

}  // namespace

// Returns 0 with the inclusive extent in image coordinates, or -1. When no pixel has a black side
// neighbour, *out is left as it was.
int yuko_ara(const std::uint8_t* pixels, int bytesPerRow, const Box& box, Box* out)
{
    const int rc = MaskedRows::fits(box) ? trueExtentByWords(pixels, bytesPerRow, box, out)
                                         : trueExtentByPixels(pixels, bytesPerRow, box, out);
    if (rc != 0) {
        return -1;
    }
    // Black side neighbours support each other, so an accepted extent covers at least two pixels
    // in one direction.
    return (out->x2 > out->x1 || out->y2 > out->y1) ? 0 : -1;
}

// Writes each black pixel as a block into the target. It only sets bits, so the caller must clear
// the target first. tx2 and ty2 are the last target column and row, and the two scales are
// independent, so the proportions are not kept.
int normal_size(const std::uint8_t* pixels, int bytesPerRow, const Box& box, std::uint8_t* target,
                int targetBytesPerRow, int tx2, int ty2)
{
    const int w = box.width();
    const int h = box.height();
    const float sx = static_cast<float>(tx2 + 1) / static_cast<float>(w);
    const float sy = static_cast<float>(ty2 + 1) / static_cast<float>(h);
    // Rounding the block size up lets blocks overlap instead of leaving white seams. For 20
    // columns onto 54 the scale is 2.7 and the block 3: column 0 covers 0 to 2, column 1 covers 2
    // to 4, column 2 covers 5 to 7.
    const int spanX = static_cast<int>(std::ceil(sx));
    const int spanY = static_cast<int>(std::ceil(sy));
    for (int j = 0; j < h; ++j) {
        // A side longer than the target has a scale below 1 and a block of 1, so several source
        // rows merge into one and black wins. The limits to ty2 and tx2 keep blocks at the far
        // edge inside the target.
        const int ty = std::min(static_cast<int>(static_cast<float>(j) * sy), ty2);
        const int tyEnd = std::min(ty + spanY - 1, ty2);
        for (int i = 0; i < w; ++i) {
            if (!black(pixels, bytesPerRow, box.x1 + i, box.y1 + j)) {
                continue;
            }
            const int tx = std::min(static_cast<int>(static_cast<float>(i) * sx), tx2);
            const int txEnd = std::min(tx + spanX - 1, tx2);
            for (int yy = ty; yy <= tyEnd; ++yy) {
                std::uint8_t* row = target + static_cast<std::size_t>(yy) * targetBytesPerRow;
                for (int xx = tx; xx <= txEnd; ++xx) {
                    row[xx >> 3] |= static_cast<std::uint8_t>(0x80 >> (xx & 7));
                }
            }
        }
    }
    return 0;
}

// Divides positions 0 to length - 1 into n sections that differ by at most one, the longer ones
// first. Length 10 in 4 gives 3, 3, 2, 2, so bounds become 2, 5, 7, 9 and map reads 0 0 0 1 1 1 2
// 2 3 3.
void crt_rank(int length, int n, std::int32_t* bounds, std::int32_t* map)
{
    const int base = length / n;
    const int extra = length % n;
    int next = 0;
    for (int s = 0; s < n; ++s) {
        const int len = base + (s < extra ? 1 : 0);
        for (int i = 0; i < len; ++i) {
            map[next + i] = s;
        }
        next += len;
        bounds[s] = next - 1;
    }
}

// Finds the section of a position from the bounds of crt_rank: with 2, 5, 7, 9, position 5 is in
// section 1 and 6 in section 2. Values past the last bound fall into the last section.
int miru_otld(const std::int32_t* bounds, int n, int value)
{
    for (int i = 0; i < n - 1; ++i) {
        if (bounds[i] >= value) {
            return i;
        }
    }
    return n - 1;
}

// Rebuilds the profiles from scratch, so one Profiles object can serve many characters. Only the
// first w, h or w + h - 1 entries are cleared; those behind them may hold older data and must not
// be read.
int make_hist(const std::uint8_t* pixels, int bytesPerRow, const Box& box, NoiseTest test,
              Profiles& p)
{
    const int w = box.width();
    const int h = box.height();
    p.w = w;
    p.h = h;
    const auto clear = [](std::int32_t* a, int n, std::int32_t v) { std::fill(a, a + n, v); };
    for (auto* a : {p.colRuns, p.colBlack, p.topDepth, p.bottomDepth, p.colState}) {
        clear(a, w, 0);
    }
    for (auto* a : {p.rowRuns, p.rowBlack, p.leftDepth, p.rightDepth}) {
        clear(a, h, 0);
    }
    // Edges use -1 for "none" because 0 is a valid position.
    for (int k = 0; k < 3; ++k) {
        clear(p.topEdge[k], w, -1);
        clear(p.bottomEdge[k], w, -1);
        clear(p.leftEdge[k], h, -1);
        clear(p.rightEdge[k], h, -1);
    }
    const int diagonals = w + h - 1;
    for (auto* a : {p.diagSum, p.diagDiff, p.diagSumState, p.diagDiffState}) {
        clear(a, diagonals, 0);
    }
    clear(p.meshCount, 25, 0);
    // The quarter maps must exist before the pass, which looks up the mesh cell of every counted
    // pixel in them.
    crt_rank(h, 4, p.rowQuarterBound, p.rowQuarter);
    crt_rank(w, 4, p.colQuarterBound, p.colQuarter);

    switch (test) {
        case NoiseTest::Kuro:
            histPass<NoiseTest::Kuro>(pixels, bytesPerRow, box, p);
            break;
        case NoiseTest::TwoNeighbours:
            histPass<NoiseTest::TwoNeighbours>(pixels, bytesPerRow, box, p);
            break;
        case NoiseTest::Smooth:
            histPass<NoiseTest::Smooth>(pixels, bytesPerRow, box, p);
            break;
    }

    // Columns without counted ink take the full height as depth from both sides, so an empty
    // column reads as deep white space and not as the 0 left by clearing.
    for (int x = 0; x < w; ++x) {
        if (p.colBlack[x] == 0) {
            p.topDepth[x] = h;
            p.bottomDepth[x] = h;
        }
    }
    for (int y = 0; y < h; ++y) {
        if (p.rowBlack[y] == 0) {
            p.leftDepth[y] = w;
            p.rightDepth[y] = w;
        }
    }
    // Trimming has to wait until the pass is over, since the pass indexes the diagonals by their
    // untrimmed position.
    trimDiagonal(p.diagSum, diagonals, &p.diagSumLength);
    trimDiagonal(p.diagDiff, diagonals, &p.diagDiffLength);
    return 0;
}

// Cuts a profile into windows that share one element with the next, so a stroke on a boundary
// counts in both. The lengths add up to length + windows - 1, and the first r windows are one
// longer. Length 54 in 6 gives 0-9, 9-18, 18-27, 27-36, 36-45 and 45-53.
void profileWindows(int length, int windows, int* first, int* last)
{
    const int q = (length + windows - 1) / windows;
    const int r = (length + windows - 1) % windows;
    int start = 0;
    for (int k = 1; k <= windows; ++k) {
        int end = k == windows ? length - 1 : start + (q - 1) + (k <= r ? 1 : 0);
        end = std::min(end, length - 1);
        first[k - 1] = start;
        last[k - 1] = end;
        start = end;
    }
}

namespace {

// make_pat_4sdf_1: 4 x the mean run count of each window.
void make_pat_4sdf_1(const std::int32_t* profile, int length, int windows, std::uint8_t* out)
{
    // Reached for the diagonals when trimming left nothing; the window limits would otherwise
    // become -1.
    if (length <= 0) {
        std::fill(out, out + windows, 0);
        return;
    }
    // The buffers limit `windows` to 6.
    int first[6];
    int last[6];
    profileWindows(length, windows, first, last);
    for (int k = 0; k < windows; ++k) {
        long long sum = 0;
        for (int i = first[k]; i <= last[k]; ++i) {
            sum += profile[i];
        }
        // The factor 4 keeps quarter steps of the mean in a byte: 15 runs over 10 positions give
        // 60 / 10 = 6, meaning 1.5 strokes.
        out[k] = sum == 0 ? 0 : saturate(4 * sum / (last[k] - first[k] + 1));
    }
}

// make_pat_peri_1: each window's depths as a share of the box area.
void make_pat_peri_1(const std::int32_t* profile, int length, long long area, std::uint8_t* out)
{
    int first[4];
    int last[4];
    profileWindows(length, 4, first, last);
    for (int k = 0; k < 4; ++k) {
        long long sum = 0;
        for (int i = first[k]; i <= last[k]; ++i) {
            sum += profile[i];
        }
        // Dividing by the area removes the character's size. In a 54 x 54 box an empty first
        // window of 15 columns sums to 810 and gives 200 * 810 / 2916 = 55.
        out[k] = saturate(200 * sum / area);
    }
}

int longestEmptyRun(const std::int32_t* counts, int n)
{
    int best = 0;
    int run = 0;
    for (int i = 0; i < n; ++i) {
        run = counts[i] == 0 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

}  // namespace

// Fills sdf with 6 column windows, 6 row windows and 2 for each diagonal direction. The helpers
// that sum parts of sdf rely on this order.
int make_pat_4sdf(const Profiles& prof, MOJI_PATTERN& pat)
{
    make_pat_4sdf_1(prof.colRuns, prof.w, 6, pat.sdf);
    make_pat_4sdf_1(prof.rowRuns, prof.h, 6, pat.sdf + 6);
    make_pat_4sdf_1(prof.diagSum, prof.diagSumLength, 2, pat.sdf + 12);
    make_pat_4sdf_1(prof.diagDiff, prof.diagDiffLength, 2, pat.sdf + 14);
    return 0;
}

int make_pat_peri(const Profiles& prof, MOJI_PATTERN& pat)
{
    const long long area = static_cast<long long>(prof.w) * prof.h;
    make_pat_peri_1(prof.topDepth, prof.w, area, pat.peri);
    make_pat_peri_1(prof.leftDepth, prof.h, area, pat.peri + 4);
    make_pat_peri_1(prof.bottomDepth, prof.w, area, pat.peri + 8);
    make_pat_peri_1(prof.rightDepth, prof.h, area, pat.peri + 12);
    return 0;
}

int make_pat_mesh(const Profiles& prof, MOJI_PATTERN& pat)
{
    for (int i = 0; i < 4; ++i) {
        const int rows = sectionLength(prof.rowQuarterBound, i);
        for (int j = 0; j < 4; ++j) {
            const int cols = sectionLength(prof.colQuarterBound, j);
            // Quarters can differ by a row or column, so each cell is measured against its own
            // area.
            pat.mesh[4 * i + j] =
                quantisePercent(prof.meshCount[i * 5 + j], static_cast<long long>(rows) * cols);
        }
    }
    return 0;
}

int make_pat_peek(const Profiles& prof, MOJI_PATTERN& pat)
{
    const int colMax = *std::max_element(prof.colBlack, prof.colBlack + prof.w);
    const int rowMax = *std::max_element(prof.rowBlack, prof.rowBlack + prof.h);
    // The fullest column is measured against the height and the fullest row against the width. A
    // single measured character has no spread, so the Hi and Lo fields get the same value.
    pat.colPeakHi = pat.colPeakLo = quantisePercent(colMax, prof.h);
    pat.rowPeakHi = pat.rowPeakLo = quantisePercent(rowMax, prof.w);
    // The required gap grows with size, so a thin break in a large character is not taken for a
    // separation: 1 empty column below a width of 50, 2 from 50 and 3 from 100.
    pat.colGap = longestEmptyRun(prof.colBlack, prof.w) >= prof.w / 50 + 1 ? 1 : 0;
    pat.rowGap = longestEmptyRun(prof.rowBlack, prof.h) >= prof.h / 50 + 1 ? 1 : 0;
    return 0;
}

// Turns the stored edges into the outline features, one layer per edge depth from the sides.
// takeFeatures does not call it; it works on the profiles that make_hist left behind and uses
// their cell maps as scratch space, so prof is not const.
int make_pat_otld(Profiles& prof, MOJI_PATTERN& pat)
{
    OtldGrid g;
    for (int layer = 0; layer < 3; ++layer) {
        g.n = layer < 2 ? 9 : 7;
        crt_rank(prof.h, g.n, g.rowBound, prof.rowCell);
        crt_rank(prof.w, g.n, g.colBound, prof.colCell);
        // The grid is shared by the three layers, so the counts of the layer before must go.
        std::fill(g.acc, g.acc + g.n * g.n * 4, 0);
        make_pat_otld_uesi(prof.topEdge[layer], prof.w, prof.colCell, g);
        make_pat_otld_uesi(prof.bottomEdge[layer], prof.w, prof.colCell, g);
        make_pat_otld_himi(prof.leftEdge[layer], prof.h, prof.rowCell, g);
        make_pat_otld_himi(prof.rightEdge[layer], prof.h, prof.rowCell, g);
        // Scaling comes before the blur, because the blur mixes cells whose sizes may differ.
        make_pat_otld_normal(g);
        make_pat_otld_bokasi(g, pat.otld + layer * kOtldLayerBytes);
    }
    return 0;
}

std::int32_t pat_sum_uch(const std::uint8_t* v, int n)
{
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i) {
        s += v[i];
    }
    return s;
}

std::int32_t pat_max_uch(const std::uint8_t* v, int n)
{
    std::int32_t best = 0;
    for (int i = 0; i < n; ++i) {
        best = std::max<std::int32_t>(best, v[i]);
    }
    return best;
}

// Adds up one byte position over n records, addressed as raw bytes from the start of each record.
// An index outside the stored part of a record gives 0. The list entries are dereferenced without
// a null test.
std::int32_t pat_sum_uch_spj(const MOJI_PATTERN* const* list, int n, int index)
{
    if (index < 0 || index >= static_cast<int>(kFileRecordBytes)) {
        return 0;
    }
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i) {
        s += reinterpret_cast<const std::uint8_t*>(list[i])[index];
    }
    return s;
}

std::int32_t pat_min_uch_spj(const std::uint8_t* v, const int* dims, int n)
{
    // Larger than a byte can be, so 999 comes back when n is 0.
    std::int32_t least = 999;
    for (int i = 0; i < n; ++i) {
        least = std::min<std::int32_t>(least, v[dims[i]]);
    }
    return least;
}

// Sum of the column and row stroke windows, without the diagonals. Twelve bytes reach at most
// 3060, which fits 16 bits. Needs make_pat_4sdf first, as do the next two helpers.
int make_pat_4sdf_tywa(MOJI_PATTERN& pat)
{
    pat.tywaHi = pat.tywaLo = static_cast<std::int16_t>(pat_sum_uch(pat.sdf, 12));
    return 0;
}

int make_pat_4sdf_tysa(MOJI_PATTERN& pat)
{
    // Column windows minus row windows, so the result is signed and lies between -1530 and 1530.
    pat.tysaHi = pat.tysaLo =
        static_cast<std::int16_t>(pat_sum_uch(pat.sdf, 6) - pat_sum_uch(pat.sdf + 6, 6));
    return 0;
}

int clu_bun1_inf_rec(MOJI_PATTERN& pat)
{
    pat.bun1Key = static_cast<std::int16_t>(pat_sum_uch(pat.sdf + 6, 6));
    return 0;
}

// Stores the squared lengths of three 16-byte vectors. They must be taken again whenever one of
// those vectors changes.
int clu_norumu_4pm(MOJI_PATTERN& pat)
{
    pat.norm[kNorm4sdf] = squares(pat.sdf, 16);
    pat.norm[kNormPeri] = squares(pat.peri, 16);
    pat.norm[kNormMesh] = squares(pat.mesh, 16);
    return 0;
}

// Covers the first two outline layers; the third gets no norm here. make_pat_otld must have run
// before.
int clu_norumu_otld(MOJI_PATTERN& pat)
{
    pat.norm[kNormOtld1] = squares(pat.otld, kOtldLayerBytes);
    pat.norm[kNormOtld2] = squares(pat.otld + kOtldLayerBytes, kOtldLayerBytes);
    return 0;
}

int spmoji_jug_mem(int lineSize, int w, int h, MOJI_PATTERN& pat)
{
    pat.flag = 0;
    const double fw = w;
    const double fh = h;
    // The small test comes first and wins over the shape tests: 10 x 30 in a line of 100 is small,
    // although its ratio of 3 would make it tall. A line size of 0 or less skips it, leaving the
    // shape alone to decide.
    if (lineSize > 0 && fw / lineSize < 0.4 && fh / lineSize < 0.4) {
        pat.flag = kSpecialSmall;
    } else if (fh / fw > 2.2) {
        pat.flag = kSpecialTall;
    } else if (fh / fw < 0.45) {
        pat.flag = kSpecialFlat;
    }
    return pat.flag != 0 ? 1 : 0;
}

// Returns -1 with pat untouched when there is no usable ink or it is too large; shape->extent is
// already set in the second case. The outline features, their norms and pat.flag are not filled
// here.
int takeFeatures(const std::uint8_t* pixels, int bytesPerRow, const Box& box, Profiles& prof,
                 MOJI_PATTERN& pat, CharacterShape* shape)
{
    Box ext{};
    if (yuko_ara(pixels, bytesPerRow, box, &ext) != 0) {
        return -1;
    }
    shape->extent = ext;
    const int w = ext.width();
    const int h = ext.height();
    // Guards the fixed arrays of the profiles; nothing before this point writes to them.
    if (w > kMaxSide - 1 || h > kMaxSide - 1) {
        return -1;
    }
    // One short side is enough, so a thin, tall stroke is also stretched to the full square.
    shape->enlarged = w < 36 || h < 36;
    if (shape->enlarged) {
        // normal_size only adds black pixels, so the previous character would otherwise show
        // through.
        std::memset(prof.bitmap, 0, sizeof prof.bitmap);
        normal_size(pixels, bytesPerRow, ext, prof.bitmap, kNormalBytesPerRow, kNormalSide - 1,
                    kNormalSide - 1);
        const Box normal{0, 0, kNormalSide - 1, kNormalSide - 1};
        // Enlargement turns pixels into blocks with jagged corners, hence the test over eight
        // neighbours here, while the original pixels below are tested by their side neighbours.
        make_hist(prof.bitmap, kNormalBytesPerRow, normal, NoiseTest::Smooth, prof);
    } else {
        make_hist(pixels, bytesPerRow, ext, NoiseTest::TwoNeighbours, prof);
    }
    // The size the profiles refer to, which is the normal grid for an enlarged character and not
    // its extent in the image.
    shape->featureWidth = prof.w;
    shape->featureHeight = prof.h;
    make_pat_4sdf(prof, pat);
    make_pat_peri(prof, pat);
    make_pat_mesh(prof, pat);
    make_pat_peek(prof, pat);
    // These sums and norms read the vectors made above, so they must stay after them.
    make_pat_4sdf_tywa(pat);
    make_pat_4sdf_tysa(pat);
    clu_bun1_inf_rec(pat);
    clu_norumu_4pm(pat);
    return 0;
}

}  // namespace lv::onechar
