// Image routines of the crop engine: 180-degree turns, the reduced detection image, the
// 5 x 5 and 2 x 2 means and gradients read by the edge search, and gamma.
//
// Notes
//   (1) 5 x 5 means use running column sums and the factor 41/1024 in place of a division
//       by 25, clamped at 255.
//   (2) Channel k of a 32-bit pixel is its byte k (1 R, 2 G, 3 B).
#include "CropLogInternal.h"

#include "lvcrop/CropGeometry.h"
#include "lvplat/Bands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// Turns page images by 180 degrees, samples them down for detection, and supplies the edge search
// with 5 x 5 means along a line, 2 x 2 means at single pixels and differences along lines. The row
// and column readers share boxLine and mean2x2. They write colour as three planes one after
// another, the layout the gradient routines read back. Whole-page work is split into bands that
// touch separate rows, so the bands need no locking. The table below is the byte map that
// DoInvGamma applies.
const std::uint8_t gbyInvG18[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,    //
    1,   2,   2,   2,   2,   2,   3,   3,   3,   4,   4,   4,   4,   5,   5,   5,    //
    6,   6,   6,   7,   7,   8,   8,   8,   9,   9,   10,  10,  11,  11,  11,  12,   //
    12,  13,  13,  14,  14,  15,  15,  16,  16,  17,  18,  18,  19,  19,  20,  20,   //
    21,  22,  22,  23,  23,  24,  25,  25,  26,  27,  27,  28,  29,  29,  30,  31,   //
    32,  32,  33,  34,  34,  35,  36,  37,  37,  38,  39,  40,  41,  41,  42,  43,   //
    44,  45,  46,  46,  47,  48,  49,  50,  51,  52,  52,  53,  54,  55,  56,  57,   //
    58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,   //
    74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  87,  88,  89,  90,   //
    91,  92,  93,  95,  96,  97,  98,  99,  100, 102, 103, 104, 105, 106, 108, 109,  //
    110, 111, 113, 114, 115, 116, 118, 119, 120, 121, 123, 124, 125, 127, 128, 129,  //
    131, 132, 133, 135, 136, 137, 139, 140, 142, 143, 144, 146, 147, 149, 150, 151,  //
    153, 154, 156, 157, 159, 160, 161, 163, 164, 166, 167, 169, 170, 172, 173, 175,  //
    176, 178, 180, 181, 183, 184, 186, 187, 189, 190, 192, 194, 195, 197, 198, 200,  //
    202, 203, 205, 207, 208, 210, 211, 213, 215, 216, 218, 220, 221, 223, 225, 227,  //
    228, 230, 232, 233, 235, 237, 239, 240, 242, 244, 246, 247, 249, 251, 253, 255,
};

namespace {

using lv::crop::detail::kUnitSub;

int pixelBytes(int depth) { return depth == 32 ? 4 : (depth == 24 ? 3 : 1); }

// 41/1024 is slightly more than 1/25, so the cut does not darken a flat window: 25 bytes of value
// v give v * 1025 >> 10, which is v again. The largest sum of 25 bytes, 6375, still gives 255.
std::uint8_t boxMean(int sum) { return static_cast<std::uint8_t>(std::min(255, (sum * 41) >> 10)); }

// 5 x 5 means along a line of `count` positions. at(i, j) gives the byte at line position
// i and cross offset j (-2 .. 2).
template <typename At>
void boxLine(int count, std::uint8_t* out, At at)
{
    // A line shorter than the window has no full mean: it is filled with zeros, and a negative
    // count writes nothing.
    if (count < 5) {
        std::fill(out, out + std::max(count, 0), std::uint8_t{0});
        return;
    }
    auto column = [&](int i) {
        int s = 0;
        for (int j = -2; j <= 2; ++j) {
            s += at(i, j);
        }
        return s;
    };
    int sum = 0;
    for (int i = 0; i < 5; ++i) {
        sum += column(i);
    }
    out[2] = boxMean(sum);
    for (int i = 3; i <= count - 3; ++i) {
        // One step adds the column entering the window and drops the one leaving it, ten bytes
        // read where a full window needs 25. The loop stops at count - 3 because column(i + 2) is
        // then the last position; with count 5 it does not run.
        sum += column(i + 2) - column(i - 3);
        out[i] = boxMean(sum);
    }
    out[0] = out[1] = out[2];
    out[count - 2] = out[count - 1] = out[count - 3];
}

// Window of a 2 x 2 mean: the pixel and its neighbours up and left.
std::uint8_t mean2x2(const std::uint8_t* p, int bpl, int step)
{
    // p needs a row above it and a pixel to its left, since the window reaches back by bpl and by
    // step.
    const int sum = p[-bpl - step] + p[-bpl] + p[-step] + p[0];
    return static_cast<std::uint8_t>(sum / 4.0 + 0.5);
}

// Pixel x of `a` trades places with pixel count - 1 - x of `b`, for x below count. Whole
// 32-bit and 8-bit pixels move as one value each, so the compiler can move several at once.
template <typename Pixel>
void swapReversedAs(std::uint8_t* a, std::uint8_t* b, int count)
{
    // Both pixels are read before either is written. The two ranges must not overlap: with one row
    // passed as both a and b, a full count would swap each pair twice and so restore it.
    for (int x = 0; x < count; ++x) {
        std::uint8_t* pa = a + static_cast<std::size_t>(x) * sizeof(Pixel);
        std::uint8_t* pb = b + static_cast<std::size_t>(count - 1 - x) * sizeof(Pixel);
        Pixel va;
        Pixel vb;
        std::memcpy(&va, pa, sizeof(Pixel));
        std::memcpy(&vb, pb, sizeof(Pixel));
        std::memcpy(pa, &vb, sizeof(Pixel));
        std::memcpy(pb, &va, sizeof(Pixel));
    }
}

void swapReversed(int depth, std::uint8_t* a, std::uint8_t* b, int count)
{
    if (depth == 32) {
        swapReversedAs<std::uint32_t>(a, b, count);
    } else if (depth == 8) {
        swapReversedAs<std::uint8_t>(a, b, count);
    } else {
        for (int x = 0; x < count; ++x) {
            std::swap_ranges(a + 3 * x, a + 3 * x + 3, b + 3 * (count - 1 - x));
        }
    }
}

}  // namespace

void rotation180(_P2IIMG* img)
{
    if (img->depth != 32 && img->depth != 24 && img->depth != 8) {
        return;
    }
    const int w = img->width;
    const int h = img->height;
    auto row = [&](int r) { return img->data + static_cast<std::size_t>(r) * img->rowBytes; };
    // rows r and h - 1 - r trade places, each reversed; an odd middle row reverses in place.
    // The pairs are bands of rows, turned on several cores at once.
    lv::plat::inBands(h / 2, lv::plat::pageBands(), [&](std::int32_t top, std::int32_t bottom) {
        // Each r touches just rows r and h - 1 - r, so no two bands write to the same row. Bytes
        // past the width stay in their row.
        for (int r = top; r < bottom; ++r) {
            swapReversed(img->depth, row(r), row(h - 1 - r), w);
        }
    });
    if (h % 2 == 1) {
        std::uint8_t* middle = row(h / 2);
        // The left w / 2 pixels trade places with the right w / 2, which begin at w - w / 2. With
        // w = 5, pixels 0 and 1 meet 3 and 4, and pixel 2 stays.
        const std::size_t rightHalf = static_cast<std::size_t>(w - w / 2) * pixelBytes(img->depth);
        swapReversed(img->depth, middle, middle + rightHalf, w / 2);
    }
}

// Points have y = -row, so the turned row height - 1 - row becomes -(height - 1) - y. On a page of
// 100 rows y = -10 becomes -89, and a second turn brings back -10.
void rotation180_pt(tagPOINT& p, const _P2IIMG* img)
{
    p.x = img->width - 1 - p.x;
    p.y = -(img->height - 1) - p.y;
}

namespace {

// GetMiniImg of src, or of src turned by 180 degrees (halfTurned): the turned page's pixel
// (x, y) is src's (width - 1 - x, height - 1 - y), read where it lies.
std::int32_t makeMini(const _P2IIMG* src, _P2IIMG* dst, bool halfTurned)
{
    if (dst->xRes == 0) {
        dst->xRes = 100;
    }
    if (dst->yRes == 0) {
        dst->yRes = 100;
    }
    // The step is a whole number of source pixels: 300 to 100 dpi gives 3, but 150 to 100 gives 1,
    // a copy at full size. A target finer than the source gives 0 and is refused before anything
    // is allocated.
    const int sx = src->xRes / dst->xRes;
    const int sy = src->yRes / dst->yRes;
    if (sx < 1 || sy < 1) {
        return -1;
    }
    const int n = dst->depth == 32 ? 4 : 1;
    // Rounding up keeps the last partial step: 1001 pixels at step 4 give 251, and the last one
    // read is pixel 1000, still inside the row.
    dst->width = (src->width + sx - 1) / sx;
    dst->height = (src->height + sy - 1) / sy;
    dst->rowBytes = dst->width * n;
    dst->size = static_cast<std::uint32_t>(dst->rowBytes) * static_cast<std::uint32_t>(dst->height);
    dst->startX = 0;
    dst->startY = 0;
    dst->endX = dst->width - 1;
    dst->endY = dst->height - 1;
    // every byte is written below (rows hold no padding): the buffer is not cleared first
    dst->data = new (std::nothrow) std::uint8_t[dst->size];
    if (dst->data == nullptr) {
        lv::crop::detail::logMemoryError(kUnitSub, __LINE__);
        return kCropNoMemory;
    }
    // a pixel's bytes move as one value; bands of rows are taken on several cores at once
    auto take = [&](auto pixel, std::int32_t top, std::int32_t bottom) {
        constexpr std::size_t kBytes = sizeof pixel;
        const std::ptrdiff_t step = (halfTurned ? -sx : sx) * static_cast<std::ptrdiff_t>(kBytes);
        for (int j = top; j < bottom; ++j) {
            // A half turn samples from the last row and pixel backwards, which differs from
            // turning the finished copy: 10 pixels at step 4 are read at 9, 5, 1, while the plain
            // copy reads 0, 4, 8.
            const std::size_t row = halfTurned ? static_cast<std::size_t>(src->height - 1 - j * sy)
                                               : static_cast<std::size_t>(j) * sy;
            const std::uint8_t* s =
                src->data + row * src->rowBytes +
                (halfTurned ? static_cast<std::size_t>(src->width - 1) * kBytes : 0);
            std::uint8_t* d = dst->data + static_cast<std::size_t>(j) * dst->rowBytes;
            for (int i = 0; i < dst->width; ++i, s += step) {
                std::memcpy(d + i * kBytes, s, kBytes);
            }
        }
    };
    lv::plat::inBands(dst->height, lv::plat::pageBands(),
                      [&](std::int32_t top, std::int32_t bottom) {
                          if (n == 4) {
                              take(std::uint32_t{}, top, bottom);
                          } else {
                              take(std::uint8_t{}, top, bottom);
                          }
                      });
    return kCropOk;
}

}  // namespace

// The caller sets depth and resolution in dst; size, bounds and data are filled in here. On
// kCropOk the caller owns data, a new[] buffer, and any earlier pointer in dst->data has been
// overwritten without being freed.
std::int32_t GetMiniImg(const _P2IIMG* src, _P2IIMG* dst) { return makeMini(src, dst, false); }

std::int32_t GetMiniImgOfHalfTurn(const _P2IIMG* src, _P2IIMG* dst)
{
    return makeMini(src, dst, true);
}

// Writes means, not deviations: out[x] is the 5 x 5 mean of byte k around (x, y). Rows y - 2 to y
// + 2 are read, so y must lie in 2 .. height - 3, and out must hold width bytes.
void GetStDevH(const _P2IIMG* img, int y, int k, std::uint8_t* out)
{
    const int step = img->depth == 32 ? 4 : 1;
    const std::uint8_t* base = img->data + k;
    boxLine(img->width, out, [&](int x, int j) {
        return base[static_cast<std::size_t>(y + j) * img->rowBytes + x * step];
    });
}

// Here boxLine walks down the rows and the cross offset moves sideways, so x must lie in 2 ..
// width - 3 and out must hold height bytes.
void GetStDevV(const _P2IIMG* img, int x, int k, std::uint8_t* out)
{
    const int step = img->depth == 32 ? 4 : 1;
    const std::uint8_t* base = img->data + k;
    boxLine(img->height, out, [&](int r, int j) {
        return base[static_cast<std::size_t>(r) * img->rowBytes + (x + j) * step];
    });
}

// Row 2 is the first with a full window, covering the top five rows. In colour the planes start at
// 0, width and 2 * width, so ref needs 3 * width bytes.
void MakeStdData(const _P2IIMG* img, std::uint8_t* ref)
{
    if (img->depth == 32) {
        for (int k = 1; k <= 3; ++k) {
            GetStDevH(img, 2, k, ref + static_cast<std::size_t>(k - 1) * img->width);
        }
    } else {
        GetStDevH(img, 2, 0, ref);
    }
}

std::uint8_t GetAve_Mono(const std::uint8_t* p, std::int32_t bpl) { return mean2x2(p, bpl, 1); }

std::uint8_t GetAve_RGB(const std::uint8_t* p, std::int32_t bpl) { return mean2x2(p, bpl, 4); }

// The 2 x 2 window looks up and left, so y and x must be at least 1. Colour fills three runs of n
// values, and the + 1 skips byte 0 of the pixel.
void GetAveH(const _P2IIMG* img, int y, int x, int n, std::uint8_t* out)
{
    const std::uint8_t* row = img->data + static_cast<std::size_t>(y) * img->rowBytes;
    for (int i = 0; i < n; ++i) {
        if (img->depth == 32) {
            for (int c = 0; c < 3; ++c) {
                out[c * n + i] = GetAve_RGB(row + (x + i) * 4 + 1 + c, img->rowBytes);
            }
        } else {
            out[i] = GetAve_Mono(row + x + i, img->rowBytes);
        }
    }
}

void GetAveV(const _P2IIMG* img, int x, int y, int n, std::uint8_t* out)
{
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* row = img->data + static_cast<std::size_t>(y + i) * img->rowBytes;
        if (img->depth == 32) {
            for (int c = 0; c < 3; ++c) {
                out[c * n + i] = GetAve_RGB(row + x * 4 + 1 + c, img->rowBytes);
            }
        } else {
            out[i] = GetAve_Mono(row + x, img->rowBytes);
        }
    }
}

// Takes the difference of the two neighbours in each plane: 10, 20, 50 gives 40 in the middle. The
// ends lack a neighbour and get 0; they are written without a test, so n must be at least 1.
void GetGradFwd(const std::uint8_t* line, std::int32_t n, bool colour, std::int32_t* grad)
{
    for (int c = 0; c < (colour ? 3 : 1); ++c) {
        const std::uint8_t* l = line + static_cast<std::size_t>(c) * n;
        std::int32_t* g = grad + static_cast<std::size_t>(c) * n;
        g[0] = 0;
        for (int i = 1; i <= n - 2; ++i) {
            g[i] = l[i + 1] - l[i - 1];
        }
        g[n - 1] = 0;
    }
}

// Gives GetGradFwd's values with the sign reversed, so brightness that rises towards the start of
// the line counts as positive: 10, 20, 50 gives -40.
void GetGradBck(const std::uint8_t* line, std::int32_t n, bool colour, std::int32_t* grad)
{
    for (int c = 0; c < (colour ? 3 : 1); ++c) {
        const std::uint8_t* l = line + static_cast<std::size_t>(c) * n;
        std::int32_t* g = grad + static_cast<std::size_t>(c) * n;
        g[n - 1] = 0;
        for (int i = n - 2; i >= 1; --i) {
            g[i] = l[i - 1] - l[i + 1];
        }
        g[0] = 0;
    }
}

// Returns 1 at a maximum or minimum, with *isMax telling which. The edge of a plateau counts, so
// 3, 5, 5 is a maximum and 5, 5, 7 a minimum. Three equal values return 0 and leave *isMax unset,
// so read it only after a 1. Both neighbours of i must exist.
int IsPeek(const std::int32_t* grad, int i, bool* isMax)
{
    if (grad[i - 1] == grad[i] && grad[i] == grad[i + 1]) {
        return 0;
    }
    *isMax = grad[i - 1] <= grad[i] && grad[i + 1] <= grad[i];
    return (*isMax || (grad[i] <= grad[i - 1] && grad[i] <= grad[i + 1])) ? 1 : 0;
}

namespace {

void mapBytes(_P2IIMG* img, const std::uint8_t table[256])
{
    lv::plat::inBands(
        img->height, lv::plat::pageBands(), [&](std::int32_t top, std::int32_t bottom) {
            for (int r = top; r < bottom; ++r) {
                std::uint8_t* row = img->data + static_cast<std::size_t>(r) * img->rowBytes;
                for (int i = 0; i < img->rowBytes; ++i) {
                    row[i] = table[row[i]];
                }
            }
        });
}

}  // namespace

void DoGamma(_P2IIMG* img, std::uint8_t white, std::uint8_t black, double gamma)
{
    std::uint8_t t[256];
    for (int v = 0; v < 256; ++v) {
        t[v] = v <= black ? 0 : (v >= white ? 255 : 0);
    }
    // Counts the levels strictly between black and white. With none, the loop is skipped and 255.0
    // / n is not reached.
    const int n = white - black - 1;
    for (int i = 1; i <= n; ++i) {
        // With black 10, white 111 and gamma 2, n is 100; byte 46 has i = 36, level 0.36 and root
        // 0.6, and becomes 153.
        const double level = i * (255.0 / n) / 255.0;
        const double v = std::trunc(255.0 * std::pow(level, 1.0 / gamma) + 0.5);
        t[black + i] = static_cast<std::uint8_t>(std::min(255.0, v));
    }
    mapBytes(img, t);
}

void DoInvGamma(_P2IIMG* img)
{
    // two bytes at a time through a table of byte pairs, made once: half the look-ups
    static const std::vector<std::uint16_t> pairs = [] {
        std::vector<std::uint16_t> t(65536);
        for (std::size_t v = 0; v < t.size(); ++v) {
            const std::uint8_t in[2] = {static_cast<std::uint8_t>(v),
                                        static_cast<std::uint8_t>(v >> 8)};
            const std::uint8_t out[2] = {gbyInvG18[in[0]], gbyInvG18[in[1]]};
            std::uint16_t key;
            std::uint16_t value;
            // Keys are formed by the same memcpy as in the look-up below, so the table suits
            // either byte order of the machine.
            std::memcpy(&key, in, 2);
            std::memcpy(&value, out, 2);
            t[key] = value;
        }
        return t;
    }();
    lv::plat::inBands(
        img->height, lv::plat::pageBands(), [&](std::int32_t top, std::int32_t bottom) {
            for (int r = top; r < bottom; ++r) {
                std::uint8_t* row = img->data + static_cast<std::size_t>(r) * img->rowBytes;
                int i = 0;
                for (; i + 2 <= img->rowBytes; i += 2) {
                    std::uint16_t v;
                    std::memcpy(&v, row + i, 2);
                    std::memcpy(row + i, &pairs[v], 2);
                }
                for (; i < img->rowBytes; ++i) {
                    row[i] = gbyInvG18[row[i]];
                }
            }
        });
}
