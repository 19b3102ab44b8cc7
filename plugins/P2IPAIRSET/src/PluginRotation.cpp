// The plug-in's rotation layer over the image library and the page services.
#include "lvp2i/PluginRotation.h"

#include "lvcore/PageImageServices.h"
#include "lvimg/Skew.h"
#include "lvimg/abmp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lv::p2i {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kParamErr = -50;

// A result of 0 marks a depth whose pixels are not handled as whole bytes here, 1-bit among them;
// movePixels refuses it.
int bytesPerPixel(int depth)
{
    switch (depth) {
        case 8:
            return 1;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return 0;
    }
}

// Also requires a row to be long enough for its pixels, so the copy loops stay inside it: 10
// pixels of 1 bit need at least 2 bytes. The 64-bit product keeps a large width from overflowing.
bool usable(const ABITMAP* b)
{
    return b != nullptr && b->data != nullptr && b->width > 0 && b->height > 0 &&
           static_cast<std::int64_t>(b->bpl) * 8 >= static_cast<std::int64_t>(b->width) * b->depth;
}

// The P2i record of a bitmap, its valid area the whole bitmap.
_P2IIMG recordOf(const ABITMAP* b, int colorOrder, int xRes, int yRes)
{
    _P2IIMG r;
    pv_copystruct_abmp2P2I(b, &r, colorOrder, xRes, yRes, 0);
    r.startX = 0;
    r.startY = 0;
    r.endX = b->width - 1;
    r.endY = b->height - 1;
    return r;
}

// Moves whole pixels: target (x, y) of a width x height bitmap reads source map(x, y).
template <typename Map>
ABMPHANDLE movePixels(ABITMAP* dst, const ABITMAP* src, int width, int height, Map map)
{
    const int bytes = bytesPerPixel(src->depth);
    if (!usable(src) || bytes == 0) {
        return nullptr;
    }
    // The result is built in a local and reaches dst only at the end, so a refused source or a
    // failed allocation leaves dst as it was. The returned handle stands for the pixel memory that
    // dst points into.
    ABITMAP out;
    const int bpl = (width * bytes + 3) & ~3;
    ABMPHANDLE handle = abmp_alloc(&out, width, height, src->depth, bpl);
    if (handle == nullptr) {
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        unsigned char* row = out.data + static_cast<std::size_t>(y) * out.bpl;
        for (int x = 0; x < width; ++x) {
            const auto [sx, sy] = map(x, y);
            std::memcpy(row + static_cast<std::size_t>(x) * bytes,
                        src->data + static_cast<std::size_t>(sy) * src->bpl +
                            static_cast<std::size_t>(sx) * bytes,
                        static_cast<std::size_t>(bytes));
        }
    }
    *dst = out;
    return handle;
}

// A plain copy with rows 4-byte aligned, of any depth.
ABMPHANDLE copyBitmap(ABITMAP* dst, const ABITMAP* src)
{
    if (!usable(src)) {
        return nullptr;
    }
    // Counts the bytes that hold pixels, rounded up for partial bytes: 10 pixels of 1 bit take 2
    // bytes, in a new row of 4. Only these are copied, because the two bitmaps may have different
    // row lengths.
    const std::size_t rowLength = (static_cast<std::size_t>(src->width) * src->depth + 7) / 8;
    ABITMAP out;
    ABMPHANDLE handle = abmp_alloc(&out, src->width, src->height, src->depth,
                                   static_cast<int>((rowLength + 3) & ~std::size_t{3}));
    if (handle == nullptr) {
        return nullptr;
    }
    for (int y = 0; y < src->height; ++y) {
        std::memcpy(out.data + static_cast<std::size_t>(y) * out.bpl,
                    src->data + static_cast<std::size_t>(y) * src->bpl, rowLength);
    }
    *dst = out;
    return handle;
}

// The page turned about its centre onto a white width x height page, centre on centre.
std::int32_t rotateOntoSize(const LVIMG* page, const ImageDescription* desc, LVIMG** out,
                            double angle, int width, int height)
{
    // Both offsets turn negative when the target is larger than the page. A page 100 high and a
    // target of 140 give top -20 and bottom 120, which keeps the two centres together.
    const int top = (page->height - height) / 2;
    const int left = (page->width - width) / 2;
    auto fits = [](int v) { return v >= -0x8000 && v <= 0x7FFF; };
    // Rect holds 16-bit values, so each edge is checked before the casts below could wrap it.
    if (!fits(top) || !fits(left) || !fits(top + height) || !fits(left + width)) {
        return kParamErr;
    }
    Rect keep{static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
              static_cast<std::int16_t>(top + height), static_cast<std::int16_t>(left + width)};
    LVIMG* turned = nullptr;
    std::int32_t rc = QDRotateEx(page, desc, &turned, angle, &keep);
    if (rc != 0) {
        return rc;
    }
    const int bytes = turned->depth == 32 ? 4 : 1;
    // From here on keep is read as a position in the turned page. It must lie wholly inside, or
    // the row copies would read beyond the turned pixels.
    if (keep.top < 0 || keep.left < 0 || keep.top + height > turned->height ||
        keep.left + width > turned->width) {
        DisposeLVIMG(turned);
        return kParamErr;
    }
    const Rect bounds{0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
    rc = CreateNewLVIMGPtr(out, &bounds, turned->depth);
    if (rc != 0) {
        DisposeLVIMG(turned);
        return rc;
    }
    for (int y = 0; y < height; ++y) {
        std::memcpy((*out)->data + static_cast<std::size_t>(y) * (*out)->rowBytes,
                    turned->data + static_cast<std::size_t>(keep.top + y) * turned->rowBytes +
                        static_cast<std::size_t>(keep.left) * bytes,
                    static_cast<std::size_t>(width) * bytes);
    }
    DisposeLVIMG(turned);
    return 0;
}

// With keepSize the caller's dst->width and dst->height are input, the size to produce; otherwise
// they are ignored. On success dst is rewritten to describe the pixels of *out without owning
// them, so *out must stay alive while dst is used and be disposed by the caller afterwards. On a
// failed turn *out is null.
std::int32_t turnBitmap(ABITMAP* dst, const ABITMAP* src, double angle, bool keepSize, LVIMG** out)
{
    if (dst == nullptr || out == nullptr || !usable(src)) {
        return kParamErr;
    }
    *out = nullptr;
    const _P2IIMG view = recordOf(src, 0, 0, 0);
    LVIMG* copy = nullptr;
    std::int32_t rc = P2IIMG2LVIMG(&view, &copy);
    if (rc != 0) {
        return rc;
    }
    // Rotate chooses its path by this depth, so it must be the source's own.
    ImageDescription desc;
    desc.width = static_cast<std::uint16_t>(src->width);
    desc.height = static_cast<std::uint16_t>(src->height);
    desc.depth = static_cast<std::int16_t>(src->depth);
    rc = keepSize ? rotateOntoSize(copy, &desc, out, angle, dst->width, dst->height)
                  : Rotate(copy, &desc, out, angle);
    DisposeLVIMG(copy);
    if (rc != 0) {
        DisposeLVIMG(*out);
        *out = nullptr;
        return rc;
    }
    const LVIMG& t = **out;
    dst->data = t.data;
    // An image depth of 40 is stored as 8, the bits one pixel takes in the bitmap.
    dst->depth = static_cast<std::uint8_t>(t.depth == 40 ? 8 : t.depth);
    dst->width = t.width;
    dst->height = t.height;
    dst->bpl = t.rowBytes;
    dst->size = static_cast<std::uint32_t>(t.rowBytes) * static_cast<std::uint32_t>(t.height);
    return 0;
}

}  // namespace

// Wraps abmp_color_rotate_f for P2i records. out only describes the turned pixels; result->pixels
// holds the handle to their memory and must outlive out. Each failure, from a null argument to a
// refused turn, gives -2.
int pvin_abmp_color_rotate_f(_P2IIMG* out, OUT_PARA_BSKEW* result, const _P2IIMG* in,
                             const IN_PARA_BSKEW* options, double angle, int smoothing)
{
    if (out == nullptr || result == nullptr || in == nullptr) {
        return -2;
    }
    ABITMAP src;
    pv_copystruct_P2I2abmp(in, &src, 0);
    ABITMAP turned;
    ABMPHANDLE handle = abmp_color_rotate_f(&turned, &src, options, angle, smoothing);
    if (handle == nullptr) {
        return -2;
    }
    *out = recordOf(&turned, in->colorOrder, in->xRes, in->yRes);
    result->pixels = handle;
    return 0;
}

// Sends quarter turns to the pixel-moving functions and other angles to the image library. Colour
// and gray pages at such angles come back 32 bits deep unless the library returns another depth.
// Null means failure, and dst is then not filled by the code here.
ABMPHANDLE abmp_color_rotate_f(ABITMAP* dst, const ABITMAP* src, const IN_PARA_BSKEW* options,
                               double angle, int smoothing)
{
    if (dst == nullptr || !usable(src) || !std::isfinite(angle)) {
        return nullptr;
    }
    // fmod keeps the sign, so -90 stays -90 and becomes 270 after the addition. A tiny negative
    // angle can round to exactly 360.0 when 360 is added, which the second test brings back to 0.
    double a = std::fmod(angle, 360.0);
    if (a < 0) {
        a += 360.0;
    }
    if (a >= 360.0) {
        a -= 360.0;
    }
    // The comparison is exact: 90.001 is not a quarter turn and goes through the general rotation.
    const bool whole = a == 0.0 || a == 90.0 || a == 180.0 || a == 270.0;
    if (src->depth == 1) {
        if (a == 90.0) {
            return abmp_rotate90(dst, src);
        }
        if (a == 180.0) {
            return abmp_rotate180(dst, src);
        }
        if (a == 270.0) {
            return abmp_rotate270(dst, src);
        }
        return a == 0.0 ? pv_integrot(dst, src, 0) : abmp_rotate_f(dst, src, a, smoothing);
    }
    if (whole) {
        return pv_integrot(dst, src, static_cast<long>(a));
    }
    if (src->width < 2 || src->height < 2) {
        return nullptr;
    }
    const double r = a * kPi / 180.0;
    const double c = std::fabs(std::cos(r));
    const double s = std::fabs(std::sin(r));
    ABITMAP target;
    target.depth = 32;
    // The bounding box of the turned page, truncated. A page 100 wide and 200 high at 30 degrees
    // gives height 223 (173.2 + 50) and width 186 (86.6 + 100). These numbers fix the output size
    // only with option 4; otherwise iplRotateImage replaces them with those of the page it made.
    target.height = std::abs(static_cast<int>(c * src->height + s * src->width));
    target.width = std::abs(static_cast<int>(c * src->width + s * src->height));
    target.bpl = ((32 * target.width + 31) / 32) * 4;
    target.size =
        static_cast<std::uint32_t>(target.bpl) * static_cast<std::uint32_t>(target.height);
    LVIMG* page = nullptr;
    const bool keepSize = options != nullptr && options->option == 4;
    if (iplRotateImage(&target, src, a, keepSize, &page) != 0) {
        return nullptr;
    }
    ABITMAP block;
    // target still points into page, so the pixels are moved to a block of their own before page
    // is disposed. The copy is limited to the smaller of the two sizes, and what it does not reach
    // in the block stays white.
    ABMPHANDLE handle = abmp_alloc(&block, target.width, target.height, target.depth, target.bpl);
    if (handle != nullptr) {
        std::memset(block.data, 0xFF, block.size);
        std::memcpy(block.data, page->data, std::min(block.size, target.size));
        target.data = block.data;
        *dst = target;
    }
    DisposeLVIMG(page);
    return handle;
}

// Accepts only the four exact values; -90 or 360 give null, so callers must bring the angle into
// range first.
ABMPHANDLE pv_integrot(ABITMAP* dst, const ABITMAP* src, long angle)
{
    if (dst == nullptr) {
        return nullptr;
    }
    switch (angle) {
        case 0:
            return copyBitmap(dst, src);
        case 90:
            return pv_integrot90(dst, src);
        case 180:
            return pv_integrot180(dst, src);
        case 270:
            return pv_integrot270(dst, src);
        default:
            return nullptr;
    }
}

// Turns clockwise: target (0, 0) reads source (0, h - 1), the bottom left pixel. Width and height
// change places. A 1-bit page takes another path, since its pixels are not whole bytes.
ABMPHANDLE pv_integrot90(ABITMAP* dst, const ABITMAP* src)
{
    if (dst == nullptr || !usable(src)) {
        return nullptr;
    }
    if (src->depth == 1) {
        return abmp_rotate90(dst, src);
    }
    const int h = src->height;
    return movePixels(dst, src, h, src->width, [h](int x, int y) {
        return std::pair{y, h - 1 - x};
    });
}

// Target (0, 0) reads the last pixel of the last row, and the size stays the same.
ABMPHANDLE pv_integrot180(ABITMAP* dst, const ABITMAP* src)
{
    if (dst == nullptr || !usable(src)) {
        return nullptr;
    }
    if (src->depth == 1) {
        return abmp_rotate180(dst, src);
    }
    const int w = src->width;
    const int h = src->height;
    return movePixels(dst, src, w, h, [w, h](int x, int y) {
        return std::pair{w - 1 - x, h - 1 - y};
    });
}

// Turns counter-clockwise: target (0, 0) reads source (w - 1, 0), the top right pixel.
ABMPHANDLE pv_integrot270(ABITMAP* dst, const ABITMAP* src)
{
    if (dst == nullptr || !usable(src)) {
        return nullptr;
    }
    if (src->depth == 1) {
        return abmp_rotate270(dst, src);
    }
    const int w = src->width;
    return movePixels(dst, src, src->height, w, [w](int x, int y) {
        return std::pair{w - 1 - y, x};
    });
}

// dst is input as well when keepSize is set: its width and height give the wanted size.
std::int32_t iplRotateImage(ABITMAP* dst, const ABITMAP* src, double angle, bool keepSize,
                            LVIMG** out)
{
    return turnBitmap(dst, src, angle, keepSize, out);
}

// Takes dst as output only; the size follows from the angle.
std::int32_t iplRotateImage(ABITMAP* dst, const ABITMAP* src, double angle, LVIMG** out)
{
    return turnBitmap(dst, src, angle, false, out);
}

// The depth in the description, not the one in page, decides whether the result is turned back
// into bits. On success *out belongs to the caller.
std::int32_t Rotate(const LVIMG* page, const ImageDescription* description, LVIMG** out,
                    double angle)
{
    if (page == nullptr || description == nullptr || out == nullptr) {
        return kParamErr;
    }
    if (description->depth != 1) {
        return QDRotate(page, description, out, angle);
    }
    // a 1-bit page turns as gray and comes back as bits: black below the middle gray
    LVIMG* gray = nullptr;
    std::int32_t rc = QDRotate(page, description, &gray, angle);
    if (rc != 0) {
        return rc;
    }
    const Rect bounds{0, 0, static_cast<std::int16_t>(gray->height),
                      static_cast<std::int16_t>(gray->width)};
    rc = CreateNewLVIMGPtr(out, &bounds, 1);
    if (rc == 0) {
        // Black bits are only added with OR below, so the rows must start as zeros.
        std::memset((*out)->data, 0, (*out)->size);
        for (int y = 0; y < gray->height; ++y) {
            const std::uint8_t* in = gray->data + static_cast<std::size_t>(y) * gray->rowBytes;
            std::uint8_t* bits = (*out)->data + static_cast<std::size_t>(y) * (*out)->rowBytes;
            for (int x = 0; x < gray->width; ++x) {
                if (in[x] < 128) {
                    bits[x >> 3] = static_cast<std::uint8_t>(bits[x >> 3] | (0x80 >> (x & 7)));
                }
            }
        }
    }
    DisposeLVIMG(gray);
    return rc;
}

// Turns (x, y) about (cx, cy), counter-clockwise on an image whose rows grow downward: (110, 100)
// about (100, 100) by 90 degrees becomes (100, 90). Truncation acts on the distance from the
// centre, so results lean toward it. Either output may be null.
void rotatePoint(int* xOut, int* yOut, int x, int y, double degrees, int cx, int cy)
{
    const double a = degrees * kPi / 180.0;
    if (xOut != nullptr) {
        *xOut = cx + static_cast<int>((x - cx) * std::cos(a) + (y - cy) * std::sin(a));
    }
    if (yOut != nullptr) {
        *yOut = cy + static_cast<int>(-(x - cx) * std::sin(a) + (y - cy) * std::cos(a));
    }
}

// Rotates about base as rotatePoint does, then moves the result down for angles from 0 up, or
// right for negative ones. With base (0, 0), point (100, 0), 30 degrees and shiftPositive 100, the
// row would be -50; the shift of 50 brings it to 0, and the column is 86.
Coor correctBaseCoor(Coor p, double degrees, Coor base, int shiftPositive, int shiftNegative)
{
    const double a = degrees * kPi / 180.0;
    const double dx = p.x - base.x;
    const double dy = p.y - base.y;
    if (degrees >= 0) {
        return Coor{base.x + static_cast<int>(dx * std::cos(a) + dy * std::sin(a)),
                    base.y + static_cast<int>(dy * std::cos(a) - dx * std::sin(a) +
                                              std::fabs(shiftPositive * std::sin(a)))};
    }
    return Coor{base.x + static_cast<int>(dx * std::cos(a) + dy * std::sin(a) +
                                          std::fabs(shiftNegative * std::sin(a))),
                base.y + static_cast<int>(dy * std::cos(a) - dx * std::sin(a))};
}

// Takes off the shift that correctBaseCoor adds, without undoing the rotation. At 30 degrees with
// shiftPositive 100, (40, 80) becomes (40, 30). Only one coordinate changes, chosen by the sign of
// the angle.
Coor calcRelativeValue(Coor p, double degrees, int shiftPositive, int shiftNegative)
{
    const double a = degrees * kPi / 180.0;
    if (degrees >= 0) {
        return Coor{p.x, static_cast<int>(p.y - std::fabs(shiftPositive * std::sin(a)))};
    }
    return Coor{static_cast<int>(p.x - std::fabs(shiftNegative * std::sin(a))), p.y};
}

int setP2ibskewINIPath() { return 0; }

// Ignores its three text arguments, so each setting asked for here takes the default passed by the
// caller.
int getPrivateProfileInt_P2IBSKEW(const char*, const char*, int def, const char*) { return def; }

}  // namespace lv::p2i
