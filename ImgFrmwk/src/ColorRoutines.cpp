// Colour image routines: row sizes, pixel access, colour-space conversions, copies, scaling and
// rotation about a canvas centre, scaling into a new buffer, brightness and the rank filter.
#include "lvimg/ColorRoutines.h"

#include "BitmapInternal.h"
#include "ColorRoutinesInternal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

using namespace lv::img::routines;

namespace {

inline unsigned char clamp255(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

// Row and column are widened before multiplying, so offsets in large images do not overflow int.
// There is no bounds check: callers must pass positions inside the image.
inline unsigned char* pixel(unsigned char* img, int bpl, int row, int col)
{
    return img + static_cast<std::ptrdiff_t>(row) * bpl + 3 * static_cast<std::ptrdiff_t>(col);
}

inline const unsigned char* pixel(const unsigned char* img, int bpl, int row, int col)
{
    return img + static_cast<std::ptrdiff_t>(row) * bpl + 3 * static_cast<std::ptrdiff_t>(col);
}

/// Truncation toward zero, then limited to 0 ... 255 (NaN gives 0).
inline unsigned char truncClamp255(double v)
{
    // Written as a negation so that NaN lands here too. Both limits are tested before the cast,
    // since converting an out-of-range double to a byte is undefined.
    if (!(v > 0)) {
        return 0;
    }
    return v >= 255 ? 255 : static_cast<unsigned char>(v);
}

/// v limited to 0 ... 1, times 255, truncated.
inline unsigned char unitToByte(double v) { return truncClamp255(std::clamp(v, 0.0, 1.0) * 255); }

/// v limited to 0 ... 1, times 255, rounded half away from zero.
inline unsigned char unitToByteRounded(double v)
{
    return static_cast<unsigned char>(img_tool_cut4up5(std::clamp(v, 0.0, 1.0) * 255));
}

/// Hunter tristimulus values (0 ... 100 scale) of a pixel.
struct Xyz
{
    double x;
    double y;
    double z;
};

// Takes blue first, like the pixels in memory. White gives about 95.2, 99.9 and 108.8, so z can
// exceed 100.
Xyz hunterXyz(unsigned char b, unsigned char g, unsigned char r)
{
    const double R = r / 255.0;
    const double G = g / 255.0;
    const double B = b / 255.0;
    return Xyz{100 * (0.478 * R + 0.299 * G + 0.175 * B), 100 * (0.263 * R + 0.655 * G + 0.081 * B),
               100 * (0.02 * R + 0.16 * G + 0.908 * B)};
}

/// A canvas of 3-byte pixels that fits its size.
inline bool colourCanvasFits(int bpl, int width, int height, long size)
{
    return canvasFits(bpl, width, height, size, 3 * static_cast<std::int64_t>(width));
}

/// White work copy of the canvas with the area centred on it; null without memory.
std::unique_ptr<unsigned char, FreeDeleter> centredWorkCopy(const unsigned char* src, int bpl,
                                                            int x1, int y1, int x2, int y2,
                                                            int cbpl, int cwidth, int cheight,
                                                            long csize)
{
    // The copy has the canvas's own geometry, so positions computed for the canvas address it
    // directly with the same cbpl. The copy's status is not needed, as colourCentred has already
    // made the check that could fail.
    std::unique_ptr<unsigned char, FreeDeleter> work(
        static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(csize))));
    if (work) {
        img_colo_data_copy(src, bpl, x1, y1, x2, y2, 0, 0, work.get(), cbpl, cwidth, cheight,
                           csize);
    }
    return work;
}

/// Scaling or rotation about the canvas centre: the canvas starts white and every position
/// that falls inside the centred work copy takes the bilinear blend of its four neighbours.
template <class Map>
int colourCentred(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2, Map map,
                  unsigned char* canvas, int cbpl, int cwidth, int cheight, long csize)
{
    // Must come first: the memset below trusts csize.
    if (!colourCanvasFits(cbpl, cwidth, cheight, csize)) {
        return -1;
    }
    // The canvas is cleared before src is read, so the two must not overlap.
    std::memset(canvas, 255, static_cast<std::size_t>(csize));
    const auto work = centredWorkCopy(src, bpl, x1, y1, x2, y2, cbpl, cwidth, cheight, csize);
    if (!work) {
        return -1;
    }
    const unsigned char* w = work.get();
    forEachCentred(cwidth, cheight, map, [&](int i, int j, bool inside, const CentredSource& s) {
        if (!inside) {
            // Positions that map outside keep the white background.
            return;
        }
        // The blend reads one pixel to the right and one row down, so inside may only be true
        // where s.row + 1 and s.col + 1 still lie in the work copy.
        const unsigned char* p00 = pixel(w, cbpl, s.row, s.col);
        const unsigned char* p10 = p00 + cbpl;
        unsigned char out[3];
        for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<unsigned char>(
                blend(p00[c], p00[3 + c], p10[c], p10[3 + c], s.tx, s.ty));
        }
        // The canvas is already white, so an all-white result needs no write.
        if (out[0] != 255 || out[1] != 255 || out[2] != 255) {
            std::memcpy(pixel(canvas, cbpl, j, i), out, 3);
        }
    });
    return 0;
}

}  // namespace

// Rounds the row up to a multiple of 4 bytes: width 5 needs 15 and gets 16. Sizes are not checked,
// and the return value is 0 whatever the input.
int img_colo_cal_imginf(int width, int height, int* bpl, long* size)
{
    *bpl = (3 * width + 3) & ~3;
    *size = static_cast<long>(*bpl) * height;
    return 0;
}

// One byte per pixel with the same rounding: width 5 gets 8 bytes.
int img_gray_cal_imginf(int width, int height, int* bpl, long* size)
{
    *bpl = (width + 3) & ~3;
    *size = static_cast<long>(*bpl) * height;
    return 0;
}

int img_tool_cut4up5(double v)
{
    return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

void img_colo_get_value(const unsigned char* img, int bpl, int row, int col, unsigned char* b,
                        unsigned char* g, unsigned char* r)
{
    const unsigned char* p = pixel(const_cast<unsigned char*>(img), bpl, row, col);
    *b = p[0];
    *g = p[1];
    *r = p[2];
}

void img_colo_set_value(unsigned char* img, int bpl, int row, int col, unsigned char b,
                        unsigned char g, unsigned char r)
{
    unsigned char* p = pixel(img, bpl, row, col);
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

// c1 is red minus luma and c2 is blue minus luma, both signed. Each is truncated separately, so a
// round trip may lose a level: b 50, g 100, r 200 gives 124, 75, -74, and img_colo_ycc2bgr returns
// 50, 100, 199.
void img_colo_bgr2ycc(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                      int* y, int* c1, int* c2)
{
    *y = static_cast<int>(0.299 * *r + 0.587 * *g + 0.114 * *b);
    *c1 = static_cast<int>(0.701 * *r - 0.587 * *g - 0.114 * *b);
    *c2 = static_cast<int>(-0.299 * *r - 0.587 * *g + 0.886 * *b);
}

// Clamping matters because a caller may change y alone, as img_colo_chg_bright does, and push a
// channel past 0 or 255.
void img_colo_ycc2bgr(const int* y, const int* c1, const int* c2, unsigned char* b,
                      unsigned char* g, unsigned char* r)
{
    *b = clamp255(*y + *c2);
    *g = clamp255(static_cast<int>(*y - 0.509 * *c1 - 0.194 * *c2));
    *r = clamp255(*y + *c1);
}

void img_colo_bgr2brt(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                      int* brightness)
{
    *brightness = static_cast<int>(0.299 * *r + 0.587 * *g + 0.114 * *b);
}

// Pixels here are three 16-bit channels, 6 bytes in all, in the machine's byte order.
void img_colo_get_value_2(const void* img, int bpl, int row, int col, std::uint16_t* b,
                          std::uint16_t* g, std::uint16_t* r)
{
    const unsigned char* p = static_cast<const unsigned char*>(img) +
                             static_cast<std::ptrdiff_t>(row) * bpl +
                             6 * static_cast<std::ptrdiff_t>(col);
    // memcpy instead of a cast pointer, so img and bpl need no 2-byte alignment.
    std::memcpy(b, p, 2);
    std::memcpy(g, p + 2, 2);
    std::memcpy(r, p + 4, 2);
}

void img_colo_set_value_2(void* img, int bpl, int row, int col, std::uint16_t b, std::uint16_t g,
                          std::uint16_t r)
{
    unsigned char* p = static_cast<unsigned char*>(img) + static_cast<std::ptrdiff_t>(row) * bpl +
                       6 * static_cast<std::ptrdiff_t>(col);
    std::memcpy(p, &b, 2);
    std::memcpy(p + 2, &g, 2);
    std::memcpy(p + 4, &r, 2);
}

void img_colo_chg_bright_bgr2bgr(const unsigned char* b, const unsigned char* g,
                                 const unsigned char* r, double gamma, int /*unused*/,
                                 unsigned char* ob, unsigned char* og, unsigned char* orr)
{
    // A gamma above 1 brightens the middle and leaves 0 and 255 in place: with gamma 2, 64 becomes
    // 127 (127.75 truncated).
    const double e = 1.0 / gamma;
    *ob = truncClamp255(255 * std::pow(*b / 255.0, e));
    *og = truncClamp255(255 * std::pow(*g / 255.0, e));
    *orr = truncClamp255(255 * std::pow(*r / 255.0, e));
}

void img_colo_bgr2LAB(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                      int* L, int* A, int* B)
{
    const Xyz t = hunterXyz(*b, *g, *r);
    // The lower limit keeps the divisions by sy finite for black, which therefore comes out as L
    // 3, A -5, B 2 and not as zeros.
    const double y = std::clamp(t.y, 0.1, 99.9);
    const double sy = std::sqrt(y);
    *L = static_cast<int>(10 * sy);
    *A = static_cast<int>(17.5 * (1.02 * t.x - y) / sy);
    *B = static_cast<int>(7 * (y - 0.847 * t.z) / sy);
}

void img_colo_LAB2bgr(const int* L, const int* A, const int* B, unsigned char* b, unsigned char* g,
                      unsigned char* r)
{
    // Undoes img_colo_bgr2LAB step by step: L gives the root of Y, then the A and B formulas are
    // solved for X and Z. Multiplying by sy instead of dividing keeps L = 0 valid. The forward
    // step truncates, so the original pixel is only approximated.
    const double sy = 0.1 * *L;
    const double Y = sy * sy;
    const double X = (*A * sy / 17.5 + Y) / 1.02;
    const double Z = (*B * sy / 7 - Y) / -0.847;
    // The inverse matrix works on a 0 to 1 scale, while the formulas above use 0 to 100.
    const double x = X / 100;
    const double y = Y / 100;
    const double z = Z / 100;
    *b = unitToByte(0.1366 * x - 0.3322 * y + 1.1046 * z);
    *g = unitToByte(-1.1014 * x + 2.0286 * y + 0.0344 * z);
    *r = unitToByte(2.7431 * x - 1.1477 * y - 0.4259 * z);
}

void conv_bgr2LAB_3(const unsigned char* b, const unsigned char* g, const unsigned char* r, int* L,
                    int* A, int* B)
{
    const Xyz t = hunterXyz(*b, *g, *r);
    double base = 0;
    double k1 = 0;
    double k2 = 0;
    // The two edge branches hold the products of the last branch at y = 0.1 and y = 99.9, for
    // example 1.0005 * 99.9 = 99.94995. They amount to clamping y, so a changed coefficient must
    // be changed in all three branches.
    if (t.y <= 0.1) {
        base = 0.10005;
        k1 = 0.00394;
        k2 = 0.00852;
    } else if (t.y >= 99.9) {
        base = 99.94995;
        k1 = 3.93606;
        k2 = 8.51148;
    } else {
        base = 1.0005 * t.y;
        k1 = 0.0394 * t.y;
        k2 = 0.0852 * t.y;
    }
    base = base - 0.001 * t.x - 0.0004 * t.z;
    // pow gives NaN for a negative base with this exponent. The lower limit on y keeps base
    // positive for black, where x and z are 0; L then comes out as -6, so callers must accept
    // negative L.
    const auto p = [](double v) { return std::pow(v, 0.33); };
    *L = static_cast<int>(25.29 * p(base) - 18.38);
    *A = static_cast<int>(106 * (p(1.1084 * t.x + k2 - 0.1454 * t.z) - p(base)));
    *B = static_cast<int>(42.34 * (p(base) - p(k1 - 0.0062 * t.x + 0.8192 * t.z)));
}

int img_colo_clu_dis_euc_Lab(int L1, int A1, int B1, int L2, int A2, int B2)
{
    // Converted before subtracting, so that far-apart int values cannot overflow.
    const double dl = static_cast<double>(L1) - L2;
    const double da = static_cast<double>(A1) - A2;
    const double db = static_cast<double>(B1) - B2;
    return lv::img::truncSat32(std::sqrt(dl * dl + da * da + db * db));
}

void img_colo_bgr2L0A0B0(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                         int* L, int* A, int* B)
{
    const double R = *r / 255.0;
    const double G = *g / 255.0;
    const double Bl = *b / 255.0;
    // The weights of each row add up to 1, so any neutral gray has X = Y = Z and gets A = B = 0,
    // and white gets L = 100. No division by a white point is needed.
    const double X = 0.49 * R + 0.31 * G + 0.2 * Bl;
    const double Y = 0.177 * R + 0.812 * G + 0.011 * Bl;
    const double Z = 0.01 * G + 0.99 * Bl;
    const auto f = [](double t) {
        // Near zero the root is too steep, so a straight line takes over; both pieces give about
        // 0.207 at the joint.
        return t > 0.008856 ? std::pow(t, 0.3333) : 7.787 * t + 0.13793;
    };
    *L = img_tool_cut4up5(Y > 0.008856 ? 116 * f(Y) - 16 : 903.29 * Y);
    *A = img_tool_cut4up5(500 * (f(X) - f(Y)));
    *B = img_tool_cut4up5(200 * (f(Y) - f(Z)));
}

void img_colo_L0A0B02bgr(const int* L, const int* A, const int* B, unsigned char* b,
                         unsigned char* g, unsigned char* r)
{
    // Reverses img_colo_bgr2L0A0B0: 0.002 and 0.005 are 1/500 and 1/200.
    const double fy = (*L + 16) / 116.0;
    const double fx = fy + 0.002 * *A;
    const double fz = fy - 0.005 * *B;
    const auto t = [](double f) {
        // 0.207 is the forward curve's value at its joint, and 3.0003 undoes the exponent 0.3333.
        // The linear piece can go below zero for dark colours, hence the limit on the next line.
        const double v = f > 0.207 ? std::pow(f, 3.0003) : (f - 0.13793) / 7.787;
        return v < 0 ? 0.0 : v;
    };
    const double X = t(fx);
    const double Y = t(fy);
    const double Z = t(fz);
    *b = unitToByteRounded(0.0585 * X - 0.2286 * Y + 1.069 * Z);
    *g = unitToByteRounded(-0.9689 * X + 1.8756 * Y + 0.0417 * Z);
    *r = unitToByteRounded(3.0527 * X - 1.3928 * Y - 0.4759 * Z);
}

int img_colo_data_copy_1(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                         int /*unused1*/, int /*unused2*/, unsigned char* dst, int dbpl,
                         int /*unused3*/, int /*unused4*/, long /*unused5*/, int dx, int dy)
{
    // Corners are inclusive. An x2 below x1 - 1 would become a huge unsigned length, so callers
    // must exclude it.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(x2 - x1 + 1);
    for (int y = y1; y <= y2; ++y) {
        // dx and dy are the target column and row of the area's top left pixel. Nothing is
        // clipped, and source and target rows must not overlap, as memcpy requires.
        std::memcpy(pixel(dst, dbpl, dy + y - y1, dx), pixel(src, bpl, y, x1), rowBytes);
    }
    return 0;
}

int img_colo_data_copy(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                       int /*unused1*/, int /*unused2*/, unsigned char* canvas, int cbpl,
                       int cwidth, int cheight, long csize)
{
    if (!colourCanvasFits(cbpl, cwidth, cheight, csize)) {
        return -1;
    }
    std::memset(canvas, 255, static_cast<std::size_t>(csize));
    const CentredPlacement p = centredPlacement(x1, y1, x2, y2, cwidth, cheight);
    // An area with no visible part is not an error: the canvas is left all white and the result is
    // 0.
    if (p.empty()) {
        return 0;
    }
    return img_colo_data_copy_1(src, bpl, p.x1, p.y1, p.x2, p.y2, 0, 0, canvas, cbpl, 0, 0, 0, p.dx,
                                p.dy);
}

int img_colo_scale(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2, float fx,
                   float fy, unsigned char* canvas, int cbpl, int cwidth, int cheight, long csize)
{
    // Negated comparisons reject NaN along with zero and negative factors, before the canvas is
    // touched.
    if (!(fx > 0) || !(fy > 0)) {
        return -1;
    }
    return colourCentred(src, bpl, x1, y1, x2, y2, ScaleMap{fx, fy}, canvas, cbpl, cwidth, cheight,
                         csize);
}

int img_colo_rotation(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                      double angle, int /*unused*/, unsigned char* canvas, int cbpl, int cwidth,
                      int cheight, long csize)
{
    return colourCentred(src, bpl, x1, y1, x2, y2, RotateMap(angle), canvas, cbpl, cwidth, cheight,
                         csize);
}

// On success *out is a malloc buffer that the caller releases with img_colo_scale_1_free; on
// failure it is null. The four corner outputs are set even when the call fails, but the row
// length, sides and byte size are set only once the result is found large enough.
int img_colo_scale_1(const unsigned char* src, int bpl, int /*unused1*/, int /*unused2*/,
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
    // Both sides must be at least 3 pixels.
    if (width - 1 < 2 || height - 1 < 2) {
        return -1;
    }
    img_colo_cal_imginf(width, height, obpl, osize);
    *owidth = width;
    *oheight = height;
    auto* buf = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(*osize)));
    if (buf == nullptr) {
        return -1;
    }
    // The loops below write every pixel but not the row padding, which gets a defined value here:
    // with width 5 that is one byte per row.
    std::memset(buf, 255, static_cast<std::size_t>(*osize));
    const int lastCol = x2 - x1;
    const int lastRow = y2 - y1;
    for (int j = 0; j < height; ++j) {
        // Walks the target and looks back into the source: with fy = 2, target row 3 reads
        // position 1.5, halfway between source rows 1 and 2.
        const float sy = static_cast<float>(j) / fy;
        // A product rounded up in single precision could reach one past the area's end.
        const int iy = std::min(static_cast<int>(sy), lastRow);
        const float ty = sy - static_cast<float>(iy);
        unsigned char* orow = buf + static_cast<std::ptrdiff_t>(j) * *obpl;
        for (int i = 0; i < width; ++i) {
            const float sx = static_cast<float>(i) / fx;
            const int ix = std::min(static_cast<int>(sx), lastCol);
            const float tx = sx - static_cast<float>(ix);
            const unsigned char* p = pixel(src, bpl, y1 + iy, x1 + ix);
            unsigned char* o = orow + 3 * static_cast<std::ptrdiff_t>(i);
            // The last row and column have no further neighbour inside the area, so the pixel is
            // copied; blending would read pixels outside the area, or beyond the image.
            if (iy == lastRow || ix == lastCol) {
                std::memcpy(o, p, 3);
                continue;
            }
            const unsigned char* q = p + bpl;
            for (int c = 0; c < 3; ++c) {
                o[c] = static_cast<unsigned char>(blend(p[c], p[3 + c], q[c], q[3 + c], tx, ty));
            }
        }
    }
    *out = buf;
    return 0;
}

// Nulls the caller's pointer, so a second call does nothing. A null argument is accepted too.
int img_colo_scale_1_free(unsigned char** buffer)
{
    if (buffer != nullptr && *buffer != nullptr) {
        std::free(*buffer);
        *buffer = nullptr;
    }
    return 0;
}

// Scales only the luma and puts the old colour differences back. With factor 1.5, b 50, g 100, r
// 200 has luma 124, which becomes 186, and ends as 112, 162, 255 with red clamped. Factor 1 can
// still change a pixel by a level, because the conversion truncates.
int img_colo_chg_bright(unsigned char* img, int bpl, int x1, int y1, int x2, int y2, double factor)
{
    for (int y = y1; y <= y2; ++y) {
        unsigned char* p = pixel(img, bpl, y, x1);
        for (int x = x1; x <= x2; ++x, p += 3) {
            int Y = 0;
            int c1 = 0;
            int c2 = 0;
            img_colo_bgr2ycc(&p[0], &p[1], &p[2], &Y, &c1, &c2);
            Y = truncClamp255(Y * factor);
            img_colo_ycc2bgr(&Y, &c1, &c2, &p[0], &p[1], &p[2]);
        }
    }
    return 0;
}

// Equal grays compare as 0, so which of several equal pixels ends up at the rank is not fixed.
int bodycomp_median(const MEDIAN_ENTRY* a, const MEDIAN_ENTRY* b) { return a->gray - b->gray; }

// Finds the position of the pixel at a given rank of gray within the inclusive window. The caller
// supplies table with room for every pixel of the window; its contents are overwritten and
// reordered. An empty window returns -1 and leaves row and col unset.
int jug_median_loc(const unsigned char* gray, int gbpl, int /*width*/, int /*height*/, int x1,
                   int y1, int x2, int y2, int* row, int* col, double fraction, MEDIAN_ENTRY* table)
{
    if (x1 > x2 || y1 > y2) {
        return -1;
    }
    int n = 0;
    for (int y = y1; y <= y2; ++y) {
        const unsigned char* g = gray + static_cast<std::ptrdiff_t>(y) * gbpl;
        for (int x = x1; x <= x2; ++x) {
            table[n++] = MEDIAN_ENTRY{x, y, g[x]};
        }
    }
    // Only the entry at the rank matters, so a partial sort finds it.
    const double kf = n * fraction;
    // The rank is truncated and kept within the table: 9 pixels at fraction 0.5 give index 4, the
    // true median, while fraction 1 would give 9 and is held at 8.
    const int k = kf >= n ? n - 1 : (kf > 0 ? static_cast<int>(kf) : 0);
    std::nth_element(table, table + k, table + n, [](const MEDIAN_ENTRY& a, const MEDIAN_ENTRY& b) {
        return bodycomp_median(&a, &b) < 0;
    });
    *row = table[k].y;
    *col = table[k].x;
    return 0;
}

int img_colo_median_1(unsigned char* img, int bpl, int /*unused1*/, int /*unused2*/,
                      int /*unused3*/, int /*unused4*/, int /*unused5*/, int /*unused6*/, int x1,
                      int y1, int x2, int y2, int mode, int r, int /*unused7*/, double percent,
                      MEDIAN_ENTRY* table)
{
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    if (w <= 0 || h <= 0 || r < 0) {
        return 0;
    }
    const double fraction = percent / 100;
    int cbpl = 0;
    long csize = 0;
    int gbpl = 0;
    long gsize = 0;
    img_colo_cal_imginf(w, h, &cbpl, &csize);
    img_gray_cal_imginf(w, h, &gbpl, &gsize);
    const std::unique_ptr<unsigned char, FreeDeleter> colour(
        static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(csize))));
    const std::unique_ptr<unsigned char, FreeDeleter> grayBuf(
        static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(gsize))));
    if (!colour || !grayBuf) {
        return 0;
    }
    // The filter reads from this copy while it writes into img. Without it, later windows would
    // pick up pixels already replaced in the same pass.
    img_colo_data_copy_1(img, bpl, x1, y1, x2, y2, 0, 0, colour.get(), cbpl, 0, 0, 0, 0, 0);
    for (int y = 0; y < h; ++y) {
        const unsigned char* p = colour.get() + static_cast<std::ptrdiff_t>(y) * cbpl;
        unsigned char* g = grayBuf.get() + static_cast<std::ptrdiff_t>(y) * gbpl;
        for (int x = 0; x < w; ++x, p += 3) {
            const int v = static_cast<int>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
            // Mode 0 inverts the gray and so reverses the ranking: of grays 10, 20 and 200,
            // percent 0 picks the 200 pixel in mode 0 and the 10 pixel in other modes.
            g[x] = static_cast<unsigned char>(mode == 0 ? 255 - v : v);
        }
    }
    for (int y = 0; y < h; ++y) {
        // Windows are cut at the area's border, not padded: with r = 1 a corner of a larger area
        // ranks 4 pixels instead of 9.
        const int wy1 = std::max(y - r, 0);
        // Added in 64 bits, since a very large r would overflow int.
        const int wy2 = static_cast<int>(std::min<std::int64_t>(std::int64_t{y} + r, h - 1));
        unsigned char* out = pixel(img, bpl, y1 + y, x1);
        for (int x = 0; x < w; ++x, out += 3) {
            const int wx1 = std::max(x - r, 0);
            const int wx2 = static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + r, w - 1));
            int row = 0;
            int col = 0;
            jug_median_loc(grayBuf.get(), gbpl, w, h, wx1, wy1, wx2, wy2, &row, &col, fraction,
                           table);
            // The whole colour pixel is copied from the chosen position, so the filter never mixes
            // channels or creates a colour that was not in the area.
            std::memcpy(out, pixel(colour.get(), cbpl, row, col), 3);
        }
    }
    return 0;
}

int img_colo_median(unsigned char* img, int bpl, int /*unused1*/, int /*unused2*/, int word1,
                    int word2, int word3, int word4, int x1, int y1, int x2, int y2, int mode,
                    int r, int passes, double percent)
{
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    // Checked before the empty area, so a negative radius is an error even when there is nothing
    // to filter.
    if (r < 0) {
        return -1;
    }
    if (w <= 0 || h <= 0) {
        return 0;
    }
    // A window never reaches beyond the area, so the table needs no more than the area holds.
    const std::int64_t side = 2 * std::int64_t{r} + 1;
    // The smaller of window and area counts in each direction: r = 1 on 100 x 50 gives 3 * 3 + 1 =
    // 10, and r = 50 on 20 x 10 gives 20 * 10 + 1 = 201.
    const std::int64_t entries =
        std::min<std::int64_t>(side, w) * std::min<std::int64_t>(side, h) + 1;
    const std::unique_ptr<MEDIAN_ENTRY[]> table(
        new (std::nothrow) MEDIAN_ENTRY[static_cast<std::size_t>(entries)]);
    if (!table) {
        return -1;
    }
    // The image pointer is moved to the area's first pixel, so each pass can use corners 0, 0 to w
    // - 1, h - 1 with the unchanged row length.
    unsigned char* origin = pixel(img, bpl, y1, x1);
    // Each pass filters the result of the one before and reuses the same table. With passes at 0
    // or below the image stays as it is.
    for (int pass = 0; pass < passes; ++pass) {
        img_colo_median_1(origin, bpl, w, h, word1, word2, word3, word4, 0, 0, w - 1, h - 1, mode,
                          r, 0, percent, table.get());
    }
    return 0;
}
