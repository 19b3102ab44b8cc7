// Black-and-white image routines: row sizes, pixel access and painting, neighbourhood tests, the
// valid area, copies, scaling and rotation about a canvas centre, scaling into a new buffer,
// dilation and erosion, and keeping the largest connected component.
#include "lvimg/MonoRoutines.h"

#include "BitmapInternal.h"
#include "ColorRoutinesInternal.h"

#include "lvimg/CABitmap.h"
#include "lvimg/lbl.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using lv::img::bitAt;
using namespace lv::img::routines;

namespace {

// The row number is widened before the multiplication, so offsets in a large image don't overflow
// int.
inline unsigned char* rowOf(unsigned char* img, int bpl, int y)
{
    return img + static_cast<std::ptrdiff_t>(y) * bpl;
}

inline const unsigned char* rowOf(const unsigned char* img, int bpl, int y)
{
    return img + static_cast<std::ptrdiff_t>(y) * bpl;
}

// Pixels run from the top bit down: x = 10 is mask 0x20 in byte 1. The other seven bits of the
// byte are kept.
inline void putBit(unsigned char* row, int x, bool black)
{
    const auto m = static_cast<unsigned char>(0x80u >> (x & 7));
    if (black) {
        row[x >> 3] |= m;
    } else {
        row[x >> 3] &= static_cast<unsigned char>(~m);
    }
}

/// Bounds of the neighbourhood tests.
struct Bounds
{
    // The limits are inclusive: x2 and y2 are the last column and row that count.
    int x1;
    int y1;
    int x2;
    int y2;
};

/// Black pixels among the neighbours (dx, dy) of the list that lie inside the bounds.
template <std::size_t N>
int blackNeighbours(const unsigned char* row, int bpl, const Bounds& b, int x, int y,
                    const int (&offsets)[N][2])
{
    // The row pointer must already stand on row y; y itself serves only the limit test. That test
    // comes before the read, so a neighbour outside the limits is neither counted nor touched in
    // memory.
    int n = 0;
    for (const auto& o : offsets) {
        const int nx = x + o[0];
        const int ny = y + o[1];
        if (nx >= b.x1 && nx <= b.x2 && ny >= b.y1 && ny <= b.y2 &&
            bitAt(row + static_cast<std::ptrdiff_t>(o[1]) * bpl, nx)) {
            ++n;
        }
    }
    return n;
}

// Direct neighbours for erosion and for the speck filter; the list below adds the diagonals. The
// pixel itself is in neither.
constexpr int kFour[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
constexpr int kEight[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// A pixel is significant when it is black and at least two of its direct neighbours are too.
// Single dots and the tips of a one-pixel line fail, while the inside of the line and the corner
// of a solid box pass.
inline bool significant(const unsigned char* img, int bpl, const Bounds& b, int x, int y)
{
    const unsigned char* row = rowOf(img, bpl, y);
    return bitAt(row, x) && ok_kuro_4kin(row, bpl, b.x1, b.y1, b.x2, b.y2, x, y);
}

/// First significant pixel of row y between xa and xb, or -1; white bytes are skipped whole.
int firstSignificant(const unsigned char* img, int bpl, const Bounds& b, int y, int xa, int xb)
{
    const unsigned char* row = rowOf(img, bpl, y);
    for (int x = xa; x <= xb;) {
        // A white pixel can't be significant, so a zero byte is passed over in one step, but only
        // from its first pixel. Overshooting xb merely ends the loop.
        if ((x & 7) == 0 && row[x >> 3] == 0) {
            x += 8;
            continue;
        }
        if (significant(img, bpl, b, x, y)) {
            return x;
        }
        ++x;
    }
    return -1;
}

/// Last significant pixel of row y between xa and xb, or -1.
int lastSignificant(const unsigned char* img, int bpl, const Bounds& b, int y, int xa, int xb)
{
    const unsigned char* row = rowOf(img, bpl, y);
    for (int x = xb; x >= xa;) {
        // Mirror image of the skip above: walking leftwards, a byte is entered at its last pixel,
        // so that is where it may be skipped.
        if ((x & 7) == 7 && row[x >> 3] == 0) {
            x -= 8;
            continue;
        }
        if (significant(img, bpl, b, x, y)) {
            return x;
        }
        --x;
    }
    return -1;
}

// Hands canvasFits the fewest bytes a row needs, 2 for a width of 10. The width is widened first
// so that adding 7 can't overflow.
inline bool monoCanvasFits(int bpl, int width, int height, long size)
{
    return canvasFits(bpl, width, height, size, (static_cast<std::int64_t>(width) + 7) / 8);
}

using Block = std::unique_ptr<unsigned char, FreeDeleter>;

// A zeroed block is an all-white image, so users need to write black pixels only. It is null when
// memory runs out, which callers must test.
Block clearedBlock(long size)
{
    return Block(static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(size), 1)));
}

/// Walks the area's pixels: visit(sourceRow, x, y) for columns x1 .. x2 and rows y1 .. y2.
template <class Visit>
void forEachAreaPixel(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                      Visit visit)
{
    for (int y = y1; y <= y2; ++y) {
        const unsigned char* row = rowOf(src, bpl, y);
        for (int x = x1; x <= x2; ++x) {
            visit(row, x, y);
        }
    }
}

enum class CopyMode
{
    // Writes black and white, so old content under the area is lost.
    Replace,
    // Adds black pixels and leaves the rest of the target as it was.
    Or,
    // Like Replace, but pixels that fail the significance test arrive white.
    Significant
};

// Area corner (x1, y1) lands on (dx, dy): with x1 = 5 and dx = 20, source column 8 goes to 23. The
// target's size is not known here, so callers must make sure the area fits.
int copyArea(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2, unsigned char* dst,
             int dbpl, int dx, int dy, CopyMode mode)
{
    // The significance test counts neighbours within the area only, so black just outside it can't
    // save a speck on its edge.
    const Bounds b{x1, y1, x2, y2};
    forEachAreaPixel(src, bpl, x1, y1, x2, y2, [&](const unsigned char* row, int x, int y) {
        unsigned char* out = rowOf(dst, dbpl, dy + y - y1);
        const int ox = dx + x - x1;
        switch (mode) {
            case CopyMode::Replace:
                putBit(out, ox, bitAt(row, x));
                break;
            case CopyMode::Or:
                if (bitAt(row, x)) {
                    putBit(out, ox, true);
                }
                break;
            case CopyMode::Significant:
                putBit(out, ox, significant(src, bpl, b, x, y));
                break;
        }
    });
    return 0;
}

/// Scaling or rotation about the canvas centre: positions inside the centred work copy become
/// black when their four neighbours blend to 0.45 or more (or, with nearest, when the nearest
/// neighbour is black); every other visited position becomes white.
template <class Map>
int monoCentred(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2, Map map,
                bool clearFirst, bool nearest, unsigned char* canvas, int cbpl, int cwidth,
                int cheight, long csize, int* ox1, int* oy1, int* ox2, int* oy2)
{
    if (!monoCanvasFits(cbpl, cwidth, cheight, csize)) {
        return -1;
    }
    const Block work = clearedBlock(csize);
    if (!work) {
        return -1;
    }
    // The source is read completely before the canvas is written, so it may share memory with the
    // canvas. From here on the work copy, with the canvas's own size and row length, is the
    // source.
    img_mono_data_copy(src, bpl, x1, y1, x2, y2, 0, 0, work.get(), cbpl, cwidth, cheight, csize);
    // Positions that the walk does not visit keep the canvas's former content unless it is wiped
    // here. Rotation asks for the wipe, scaling doesn't.
    if (clearFirst) {
        std::memset(canvas, 0, static_cast<std::size_t>(csize));
    }
    const unsigned char* w = work.get();
    forEachCentred(cwidth, cheight, map, [&](int i, int j, bool inside, const CentredSource& s) {
        bool black = false;
        if (inside) {
            const unsigned char* r0 = rowOf(w, cbpl, s.row);
            // The reads one column to the right and one row down are why `inside` has to hold
            // first.
            const unsigned char* r1 = r0 + cbpl;
            if (nearest) {
                black = bitAt(s.ty > 0.5f ? r1 : r0, s.col + (s.tx > 0.5f ? 1 : 0));
            } else {
                const auto v = [](const unsigned char* r, int x) {
                    return bitAt(r, x) ? 1.0f : 0.0f;
                };
                // Black counts as 1 and white as 0. The limit lies just under one half, so a
                // position midway between a black and a white pixel turns black and thin strokes
                // tend to survive.
                black = blend(v(r0, s.col), v(r0, s.col + 1), v(r1, s.col), v(r1, s.col + 1), s.tx,
                              s.ty) >= 0.45f;
            }
        }
        putBit(rowOf(canvas, cbpl, j), i, black);
    });
    // The return value is dropped: a canvas without significant pixels still gives 0, and the
    // caller sees it by the four bounds of -1.
    img_mono_yuko_ara(canvas, cbpl, 0, 0, cwidth - 1, cheight - 1, ox1, oy1, ox2, oy2);
    return 0;
}

/// Dilation or erosion repeated n times; the test is ok_kuro_gain or ok_kuro_lose.
template <class Test>
int morphology(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2, float times,
               Test test, unsigned char* canvas, int cbpl, int cwidth, int cheight, long csize,
               int* ox1, int* oy1, int* ox2, int* oy2)
{
    if (!monoCanvasFits(cbpl, cwidth, cheight, csize)) {
        return -1;
    }
    const std::int32_t n = lv::img::truncSat32(times);
    // Moves the area's corner to (0, 0) and works within the area's limits. It writes black only,
    // so the target has to be white beforehand.
    const auto firstPass = [&](unsigned char* dst) {
        // Pixels whose offset falls outside the canvas are not written.
        const int xe = std::min(x2, x1 + cwidth - 1);
        const int ye = std::min(y2, y1 + cheight - 1);
        for (int y = y1; y <= ye; ++y) {
            const unsigned char* row = rowOf(src, bpl, y);
            unsigned char* out = rowOf(dst, cbpl, y - y1);
            for (int x = x1; x <= xe; ++x) {
                if (test(row, bpl, x1, y1, x2, y2, x, y)) {
                    putBit(out, x - x1, true);
                }
            }
        }
    };
    // The canvas is wiped before the source is read, so unlike in monoCentred the two must not
    // share memory.
    std::memset(canvas, 0, static_cast<std::size_t>(csize));
    // A count of 1 or less, zero and negative values included, still makes one pass.
    if (n <= 1) {
        firstPass(canvas);
    } else {
        const Block other = clearedBlock(csize);
        if (!other) {
            return -1;
        }
        // The buffers alternate, and the parity picks the start so that the last pass lands in the
        // canvas: with n = 3 the order is canvas, other, canvas; with n = 2 it is other, canvas.
        unsigned char* cur = (n % 2 != 0) ? canvas : other.get();
        firstPass(cur);
        for (std::int32_t pass = 1; pass < n; ++pass) {
            unsigned char* next = cur == canvas ? other.get() : canvas;
            // Passes set black pixels only, so leftovers from two passes ago must go first.
            std::memset(next, 0, static_cast<std::size_t>(csize));
            for (int y = 0; y < cheight; ++y) {
                const unsigned char* row = rowOf(cur, cbpl, y);
                unsigned char* out = rowOf(next, cbpl, y);
                for (int x = 0; x < cwidth; ++x) {
                    // From the second pass on the limits are the whole canvas, so dilation can
                    // grow beyond the area's width and height, and erosion sees the white around
                    // the area as neighbours.
                    if (test(row, cbpl, 0, 0, cwidth - 1, cheight - 1, x, y)) {
                        putBit(out, x, true);
                    }
                }
            }
            cur = next;
        }
    }
    img_mono_yuko_ara(canvas, cbpl, 0, 0, cwidth - 1, cheight - 1, ox1, oy1, ox2, oy2);
    return 0;
}

/// Paints white the boxes of every component of the area but the one with the largest box;
/// the number of components, 0 when the labelling fails.
int keepLargestLabel(unsigned char* img, int bpl, int width, int height, int x1, int y1, int x2,
                     int y2)
{
    // The product is taken in 64 bits and checked because the record's size field holds 32; a
    // larger image counts as a failed labelling.
    const std::int64_t bytes = static_cast<std::int64_t>(bpl) * height;
    if (bytes > static_cast<std::int64_t>(UINT32_MAX)) {
        return 0;
    }
    ABITMAP rec;
    rec.data = img;
    rec.size = static_cast<std::uint32_t>(bytes);
    rec.depth = 1;
    rec.width = width;
    rec.height = height;
    rec.bpl = bpl;
    // This rectangle takes width and height, while the coordinates passed in are inclusive, hence
    // the + 1.
    const ARECT area{x1, y1, x2 - x1 + 1, y2 - y1 + 1};
    LBL_DATA data;
    if (lbl_main2(&rec, &area, &data) != 0) {
        return 0;
    }
    const int count = data.count;
    if (count > 1) {
        // Components stand in entries 1 to count; entry 0 is left out.
        KRECT* first = data.rects + 1;
        KRECT* last = data.rects + 1 + count;
        for (KRECT* k = first; k != last; ++k) {
            // The label is no longer needed, so it is reused as the sort key. It holds the box's
            // area, not the number of black pixels: a thin diagonal with a 20 x 20 box beats a
            // solid 15 x 15 square.
            k->label = (k->x2 - k->x1 + 1) * (k->y2 - k->y1 + 1);
        }
        // Being stable, the sort keeps labelling order among equal boxes, so the earlier of two
        // equally large components survives.
        std::stable_sort(first, last,
                         [](const KRECT& a, const KRECT& b) { return a.label > b.label; });
        for (KRECT* k = first + 1; k != last; ++k) {
            img_mono_paint_siro(img, bpl, k->x1, k->y1, k->x2, k->y2);
        }
    }
    lbl_free(&data);
    return count;
}

/// The area lies inside an image of width x height.
inline bool areaInside(int x1, int y1, int x2, int y2, int width, int height)
{
    return x1 >= 0 && y1 >= 0 && x1 <= x2 && y1 <= y2 && x2 < width && y2 < height;
}

/// Sets or clears every pixel of the area through a bitmap that borrows the image.
void paint(unsigned char* img, int bpl, int x1, int y1, int x2, int y2, bool black)
{
    // An area wholly left of or above the image is ignored; this also keeps the bitmap's sides
    // below at 1 or more.
    if (x2 < 0 || y2 < 0) {
        return;
    }
    CABitmap view;
    // The image's real size isn't passed in, so the view reaches just to the area's last column
    // and row.
    view.set(x2 + 1, y2 + 1, 1, bpl, img);
    view.FillRect(ARECT2{x1, y1, x2, y2}, black ? 1 : 0);
}

}  // namespace

// Rows are rounded up to 16 bytes: a width of 100 needs 13 bytes and gets 16, a width of 129 needs
// 17 and gets 32. Buffers described by these values must be walked with *bpl, not with the width.
int img_mono_cal_imginf(int width, int height, int* bpl, long* size)
{
    *bpl = ((width + 7) / 8 + 15) & ~15;
    *size = static_cast<long>(*bpl) * height;
    return 0;
}

// Row comes before column here and in img_mono_set_value, the reverse of the x, y order used
// elsewhere. Neither checks the range.
int img_mono_get_value(const unsigned char* img, int bpl, int row, int col)
{
    return bitAt(rowOf(img, bpl, row), col) ? 1 : 0;
}

int img_mono_set_value(unsigned char* img, int bpl, int row, int col, int value)
{
    putBit(rowOf(img, bpl, row), col, value != 0);
    return 0;
}

// Clears the pixels to white, corners included; img_mono_paint_kuro sets them to black. Both
// return 0 even when nothing was painted.
int img_mono_paint_siro(unsigned char* img, int bpl, int x1, int y1, int x2, int y2)
{
    paint(img, bpl, x1, y1, x2, y2, false);
    return 0;
}

int img_mono_paint_kuro(unsigned char* img, int bpl, int x1, int y1, int x2, int y2)
{
    paint(img, bpl, x1, y1, x2, y2, true);
    return 0;
}

// Dilation test: true for a black pixel or one with a black neighbour among the eight, so a
// diagonal contact is enough.
bool ok_kuro_gain(const unsigned char* row, int bpl, int x1, int y1, int x2, int y2, int x, int y)
{
    return bitAt(row, x) || blackNeighbours(row, bpl, Bounds{x1, y1, x2, y2}, x, y, kEight) > 0;
}

// Erosion test: a black pixel stays when its direct neighbours within the limits are all black.
// Those outside are not held against it, so a solid area touching the limits isn't eaten from that
// side; a corner pixel needs just its two inner neighbours.
bool ok_kuro_lose(const unsigned char* row, int bpl, int x1, int y1, int x2, int y2, int x, int y)
{
    if (!bitAt(row, x)) {
        return false;
    }
    int inside = 0;
    for (const auto& o : kFour) {
        const int nx = x + o[0];
        const int ny = y + o[1];
        inside += (nx >= x1 && nx <= x2 && ny >= y1 && ny <= y2) ? 1 : 0;
    }
    return blackNeighbours(row, bpl, Bounds{x1, y1, x2, y2}, x, y, kFour) == inside;
}

// Looks at the neighbours alone, whatever the colour of the pixel itself; `significant` adds that
// check.
bool ok_kuro_4kin(const unsigned char* row, int bpl, int x1, int y1, int x2, int y2, int x, int y)
{
    return blackNeighbours(row, bpl, Bounds{x1, y1, x2, y2}, x, y, kFour) >= 2;
}

bool ok_kuro_8kin(const unsigned char* row, int bpl, int x1, int y1, int x2, int y2, int x, int y)
{
    return blackNeighbours(row, bpl, Bounds{x1, y1, x2, y2}, x, y, kEight) >= 3;
}

// Finds the box around the significant pixels, so specks don't stretch it. It first settles the
// top and bottom rows, then narrows in on the columns between them.
int img_mono_yuko_ara(const unsigned char* img, int bpl, int x1, int y1, int x2, int y2, int* left,
                      int* top, int* right, int* bottom)
{
    const Bounds b{x1, y1, x2, y2};
    int t = -1;
    for (int y = y1; y <= y2 && t < 0; ++y) {
        if (firstSignificant(img, bpl, b, y, x1, x2) >= 0) {
            t = y;
        }
    }
    // Nothing significant: the four bounds become -1, which can't be mistaken for a coordinate.
    if (t < 0) {
        *left = *top = *right = *bottom = -1;
        return -1;
    }
    int bt = t;
    // If no lower row qualifies, the bottom stays equal to the top.
    for (int y = y2; y > t; --y) {
        if (firstSignificant(img, bpl, b, y, x1, x2) >= 0) {
            bt = y;
            break;
        }
    }
    // Starting just outside the area makes the first row be searched in full. Row t holds a
    // significant pixel, so both values are replaced there.
    int l = x2 + 1;
    int r = x1 - 1;
    for (int y = t; y <= bt; ++y) {
        // Only columns left of the current left or right of the current right can improve them.
        const int fl = firstSignificant(img, bpl, b, y, x1, l - 1);
        if (fl >= 0) {
            l = fl;
        }
        const int fr = lastSignificant(img, bpl, b, y, r + 1, x2);
        if (fr >= 0) {
            r = fr;
        }
    }
    *left = l;
    *top = t;
    *right = r;
    *bottom = bt;
    // A box thinner than two pixels also returns -1, but with its bounds filled in. A lone line in
    // row 7 from column 10 to 14 gives 11, 7, 13, 7 and -1, as its tips aren't significant.
    return (r - l + 1 < 2 || bt - t + 1 < 2) ? -1 : 0;
}

// The size arguments are ignored, here and in the two variants below, so the caller alone ensures
// that the target holds the shifted area.
int img_mono_data_copy_1(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                         int /*unused1*/, int /*unused2*/, unsigned char* dst, int dbpl,
                         int /*unused3*/, int /*unused4*/, long /*unused5*/, int dx, int dy)
{
    return copyArea(src, bpl, x1, y1, x2, y2, dst, dbpl, dx, dy, CopyMode::Replace);
}

int img_mono_data_copy_2(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                         int /*unused1*/, int /*unused2*/, unsigned char* dst, int dbpl,
                         int /*unused3*/, int /*unused4*/, long /*unused5*/, int dx, int dy)
{
    return copyArea(src, bpl, x1, y1, x2, y2, dst, dbpl, dx, dy, CopyMode::Or);
}

int img_mono_data_copy_11(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                          int /*unused1*/, int /*unused2*/, unsigned char* dst, int dbpl,
                          int /*unused3*/, int /*unused4*/, long /*unused5*/, int dx, int dy)
{
    return copyArea(src, bpl, x1, y1, x2, y2, dst, dbpl, dx, dy, CopyMode::Significant);
}

int img_mono_data_copy(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                       int /*unused1*/, int /*unused2*/, unsigned char* canvas, int cbpl,
                       int cwidth, int cheight, long csize)
{
    if (!monoCanvasFits(cbpl, cwidth, cheight, csize)) {
        return -1;
    }
    // The whole canvas is wiped first, so adding black pixels below is enough and the space around
    // the placed area is white.
    std::memset(canvas, 0, static_cast<std::size_t>(csize));
    const CentredPlacement p = centredPlacement(x1, y1, x2, y2, cwidth, cheight);
    // With nothing to place the result is a white canvas, not an error.
    if (p.empty()) {
        return 0;
    }
    return copyArea(src, bpl, p.x1, p.y1, p.x2, p.y2, canvas, cbpl, p.dx, p.dy, CopyMode::Or);
}

int img_mono_scale(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2, float fx,
                   float fy, unsigned char* canvas, int cbpl, int cwidth, int cheight, long csize,
                   int* ox1, int* oy1, int* ox2, int* oy2)
{
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(fx > 0) || !(fy > 0)) {
        return -1;
    }
    return monoCentred(src, bpl, x1, y1, x2, y2, ScaleMap{fx, fy}, false, false, canvas, cbpl,
                       cwidth, cheight, csize, ox1, oy1, ox2, oy2);
}

// Wipes the canvas first and blends four neighbours; img_mono_rotation_1 differs only in taking
// the nearest pixel.
int img_mono_rotation(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                      double angle, int /*unused*/, unsigned char* canvas, int cbpl, int cwidth,
                      int cheight, long csize, int* ox1, int* oy1, int* ox2, int* oy2)
{
    return monoCentred(src, bpl, x1, y1, x2, y2, RotateMap(angle), true, false, canvas, cbpl,
                       cwidth, cheight, csize, ox1, oy1, ox2, oy2);
}

int img_mono_rotation_1(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                        double angle, int /*unused*/, unsigned char* canvas, int cbpl, int cwidth,
                        int cheight, long csize, int* ox1, int* oy1, int* ox2, int* oy2)
{
    return monoCentred(src, bpl, x1, y1, x2, y2, RotateMap(angle), true, true, canvas, cbpl, cwidth,
                       cheight, csize, ox1, oy1, ox2, oy2);
}

// Allocates its own result. On success the caller owns *out and gives it back through
// img_mono_scale_1_free; on failure *out stays null, though some of the other outputs may already
// be set.
int img_mono_scale_1(const unsigned char* src, int bpl, int /*unused1*/, int /*unused2*/,
                     long /*unused3*/, int x1, int y1, int x2, int y2, float fx, float fy,
                     unsigned char** out, int* obpl, int* owidth, int* oheight, long* osize,
                     int* ox1, int* oy1, int* ox2, int* oy2)
{
    *out = nullptr;
    const int areaW = x2 - x1 + 1;
    const int areaH = y2 - y1 + 1;
    const int width = scaledSide(areaW, fx);
    const int height = scaledSide(areaH, fy);
    *ox1 = 0;
    *oy1 = 0;
    *ox2 = width - 1;
    *oy2 = height - 1;
    // A result with a side under three pixels is refused.
    if (width - 1 < 2 || height - 1 < 2) {
        return -1;
    }
    int wbpl = 0;
    long wsize = 0;
    img_mono_cal_imginf(areaW, areaH, &wbpl, &wsize);
    const Block work = clearedBlock(wsize);
    if (!work) {
        return -1;
    }
    // The copy puts the area's corner at (0, 0), so the source positions computed below index it
    // directly.
    img_mono_data_copy_1(src, bpl, x1, y1, x2, y2, 0, 0, work.get(), wbpl, 0, 0, 0, 0, 0);
    img_mono_cal_imginf(width, height, obpl, osize);
    *owidth = width;
    *oheight = height;
    Block buf = clearedBlock(*osize);
    if (!buf) {
        return -1;
    }
    const int lastCol = areaW - 1;
    const int lastRow = areaH - 1;
    const auto v = [](const unsigned char* r, int x) { return bitAt(r, x) ? 1.0f : 0.0f; };
    for (int j = 0; j < height; ++j) {
        // Each output row is mapped back to the source: with fy = 2, row 5 gives 2.5, so iy is 2
        // and ty 0.5, midway between source rows 2 and 3.
        const float sy = static_cast<float>(j) / fy;
        // A product rounded up in single precision could reach one past the area's end.
        const int iy = std::min(static_cast<int>(sy), lastRow);
        const float ty = sy - static_cast<float>(iy);
        const unsigned char* r0 = rowOf(work.get(), wbpl, iy);
        unsigned char* orow = rowOf(buf.get(), *obpl, j);
        for (int i = 0; i < width; ++i) {
            const float sx = static_cast<float>(i) / fx;
            const int ix = std::min(static_cast<int>(sx), lastCol);
            const float tx = sx - static_cast<float>(ix);
            bool black = false;
            // The last row and column have no neighbour below or to the right, so their pixel is
            // taken as it is instead of blended.
            if (iy == lastRow || ix == lastCol) {
                black = bitAt(r0, ix);
            } else {
                const unsigned char* r1 = r0 + wbpl;
                black = blend(v(r0, ix), v(r0, ix + 1), v(r1, ix), v(r1, ix + 1), tx, ty) >= 0.45f;
            }
            // The buffer came zeroed, so white needs no write.
            if (black) {
                putBit(orow, i, true);
            }
        }
    }
    *out = buf.release();
    return 0;
}

// Matches the calloc behind img_mono_scale_1's buffer. The caller's pointer is reset, so a second
// call does nothing.
int img_mono_scale_1_free(unsigned char** buffer)
{
    if (buffer != nullptr && *buffer != nullptr) {
        std::free(*buffer);
        *buffer = nullptr;
    }
    return 0;
}

// One pass turns a lone pixel into a 3 x 3 block, cut off at the area's edge. The result starts at
// the canvas's top left corner, not at its centre.
int img_mono_expand(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2, float times,
                    int /*unused*/, unsigned char* canvas, int cbpl, int cwidth, int cheight,
                    long csize, int* ox1, int* oy1, int* ox2, int* oy2)
{
    const auto test = [](const unsigned char* row, int b, int bx1, int by1, int bx2, int by2, int x,
                         int y) { return ok_kuro_gain(row, b, bx1, by1, bx2, by2, x, y); };
    return morphology(src, bpl, x1, y1, x2, y2, times, test, canvas, cbpl, cwidth, cheight, csize,
                      ox1, oy1, ox2, oy2);
}

// A pass takes one layer off a shape: a solid 5 x 5 square clear of the area's edge becomes 3 x 3.
// Strokes one or two pixels wide vanish in the first pass.
int img_mono_contract_aa(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                         float times, int /*unused*/, unsigned char* canvas, int cbpl, int cwidth,
                         int cheight, long csize, int* ox1, int* oy1, int* ox2, int* oy2)
{
    const auto test = [](const unsigned char* row, int b, int bx1, int by1, int bx2, int by2, int x,
                         int y) { return ok_kuro_lose(row, b, bx1, by1, bx2, by2, x, y); };
    return morphology(src, bpl, x1, y1, x2, y2, times, test, canvas, cbpl, cwidth, cheight, csize,
                      ox1, oy1, ox2, oy2);
}

int img_mono_contract(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                      int /*unused1*/, int /*unused2*/, unsigned char* dst, int dbpl,
                      int /*unused3*/, int /*unused4*/, long size)
{
    // The bytes are copied as they are and the loop below only clears bits, so rows line up only
    // if both images have the same row length. Both buffers must hold size bytes.
    std::memmove(dst, src, static_cast<std::size_t>(size));
    for (int y = 0; y <= y2 - y1; ++y) {
        const unsigned char* row = rowOf(src, bpl, y);
        unsigned char* out = rowOf(dst, dbpl, y);
        for (int x = 0; x <= x2 - x1;) {
            // A white byte has nothing to erode and is passed over whole.
            if ((x & 7) == 0 && row[x >> 3] == 0) {
                x += 8;
                continue;
            }
            // The test reads the source, so with separate buffers a pixel cleared earlier in this
            // pass still counts as black for its neighbours and just one layer goes.
            if (bitAt(row, x) && !ok_kuro_lose(row, bpl, x1, y1, x2, y2, x, y)) {
                putBit(out, x, false);
            }
            ++x;
        }
    }
    return 0;
}

int img_mono_maxlabel_onlyone(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                              unsigned char* dst, int dbpl, int dwidth, int dheight, long dsize,
                              int* ox1, int* oy1, int* ox2, int* oy2)
{
    // The area keeps its coordinates in the target, so it has to lie inside the target too; the
    // copy below doesn't check this.
    if (!monoCanvasFits(dbpl, dwidth, dheight, dsize) ||
        !areaInside(x1, y1, x2, y2, dwidth, dheight)) {
        return -1;
    }
    std::memset(dst, 0, static_cast<std::size_t>(dsize));
    // The zeros stand in for arguments the copy ignores; x1 and y1 keep the area in its old place.
    img_mono_data_copy_1(src, bpl, x1, y1, x2, y2, 0, 0, dst, dbpl, 0, 0, 0, x1, y1);
    *ox1 = x1;
    *oy1 = y1;
    *ox2 = x2;
    *oy2 = y2;
    // The bounds stored above are those of the area passed in, not of the component kept. The
    // return value is the number of components found before the cleaning, so 1 means nothing was
    // removed and 0 that there were none or labelling failed.
    return keepLargestLabel(dst, dbpl, dwidth, dheight, x1, y1, x2, y2);
}

// Works in place, so the dropped components are gone from the caller's image. The count returned
// means the same as in img_mono_maxlabel_onlyone, with -1 for a canvas or area that doesn't fit.
int img_mono_maxlabel_onlyone_2(int /*unused1*/, int /*unused2*/, int /*unused3*/, int /*unused4*/,
                                int /*unused5*/, int /*unused6*/, unsigned char* img, int bpl,
                                int width, int height, long size, int x1, int y1, int x2, int y2)
{
    if (!monoCanvasFits(bpl, width, height, size) || !areaInside(x1, y1, x2, y2, width, height)) {
        return -1;
    }
    return keepLargestLabel(img, bpl, width, height, x1, y1, x2, y2);
}
