// Otsu threshold and simple binarisation.
//
// Method
//   One pass counts the 256 levels; the between-class variance of every split k is computed
//   from running sums in single precision; the first largest wins. The binarisers build each
//   output byte from eight pixels and handle the last width mod 8 pixels one by one.
#include "lvimg/Otsu.h"

#include "ThresholdRow.h"

#include "lvplat/LevelCounts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The weights add up to 256, so white gives 65280 >> 8 = 255 and the result always fits the
// 256-entry count tables. The shift drops the fraction: (200, 100, 50) gives 31850 >> 8 = 124.
inline int luminance(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// Byte offsets of red, green and blue in a four-byte pixel of the given order.
struct ColorOffsets
{
    int r;
    int g;
    int b;
};
// Byte 0 is skipped in this order; in kBgrx it is byte 3.
constexpr ColorOffsets kXrgb{1, 2, 3};
constexpr ColorOffsets kBgrx{2, 1, 0};

struct GrayPixel
{
    static int at(const unsigned char* row, int x) { return row[x]; }
};

// The order is a template argument, so the offsets are fixed at compile time and the pixel loops
// carry no test for it.
template <const ColorOffsets& O>
struct ColorPixel
{
    static int at(const unsigned char* row, int x)
    {
        const unsigned char* p = row + 4 * static_cast<std::ptrdiff_t>(x);
        return luminance(p[O.r], p[O.g], p[O.b]);
    }
};

// Sets a bit for every pixel at or below the threshold, leftmost pixel in the highest bit. A row
// of out needs at least (width + 7) / 8 bytes; outBpl is only checked for being positive.
template <class Pixel>
void binarise(const unsigned char* pixels, int width, int height, int bpl, int threshold,
              unsigned char* out, int outBpl)
{
    if (pixels == nullptr || out == nullptr || width <= 0 || height <= 0 || outBpl <= 0) return;
    // The loop over the last pixels only ORs bits in, so it relies on this clearing, which also
    // zeroes the padding of each row.
    std::memset(out, 0, static_cast<std::size_t>(outBpl) * static_cast<std::size_t>(height));
    const int whole = width / 8;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * bpl;
        unsigned char* o = out + static_cast<std::ptrdiff_t>(y) * outBpl;
        for (int b = 0; b < whole; ++b) {
            unsigned v = 0;
            for (int i = 0; i < 8; ++i)
                v = (v << 1) | (Pixel::at(row, 8 * b + i) <= threshold ? 1u : 0u);
            o[b] = static_cast<unsigned char>(v);
        }
        // With width 10, whole is 1 and pixels 8 and 9 go to bits 0x80 and 0x40 of o[1]; its other
        // six bits stay 0.
        for (int x = whole * 8; x < width; ++x) {
            if (Pixel::at(row, x) <= threshold)
                o[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
        }
    }
}

// Four counts side by side, so that a run of one level (the paper) does not wait on its own
// count; added up at the end.
template <class Pixel>
void countLevels(const unsigned char* pixels, int width, int height, int bpl,
                 std::uint64_t (&count)[256])
{
    std::uint64_t part[4][256] = {};
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * bpl;
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            ++part[0][Pixel::at(row, x)];
            ++part[1][Pixel::at(row, x + 1)];
            ++part[2][Pixel::at(row, x + 2)];
            ++part[3][Pixel::at(row, x + 3)];
        }
        for (; x < width; ++x) ++part[0][Pixel::at(row, x)];
    }
    // Adds to count rather than overwriting it, so the caller must zero it first.
    for (int v = 0; v < 256; ++v) count[v] += part[0][v] + part[1][v] + part[2][v] + part[3][v];
}

}  // namespace

// Returns the last level of the dark class, which matches the "at or below" test of the
// binarisers. Bad input gives 0, and so does a picture of a single level, since no split of it has
// a positive variance.
int threshold_otsu(const unsigned char* pixels, int width, int height, int bpl, int depth,
                   int colorOrder)
{
    if (pixels == nullptr || width <= 0 || height <= 0) return 0;
    std::uint64_t count[256] = {};
    if (depth == 8)
        lv::plat::addLevelCounts(pixels, width, height, bpl, count);
    else if (colorOrder == 0)
        countLevels<ColorPixel<kXrgb>>(pixels, width, height, bpl, count);
    else
        countLevels<ColorPixel<kBgrx>>(pixels, width, height, bpl, count);

    // The product is taken in 64 bits because width * height could overflow an int.
    const float total =
        static_cast<float>(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
    float p[256];
    float muT = 0.0f;
    for (int i = 0; i < 256; ++i) {
        p[i] = static_cast<float>(count[i]) / total;
        muT += static_cast<float>(i) * p[i];
    }
    float omega = 0.0f;
    float mu = 0.0f;
    float best = 0.0f;
    int threshold = 0;
    for (int k = 0; k < 256; ++k) {
        omega += p[k];
        mu += static_cast<float>(k) * p[k];
        const float d = omega * (1.0f - omega);
        float sigma = 0.0f;
        // When nearly all pixels lie on one side of the split, d is close to zero, or slightly
        // negative once rounding takes omega past 1. Such splits keep sigma at 0 and are never
        // divided.
        if (!(static_cast<double>(d) < 1e-5)) {
            // Equals the product of both class weights and the squared distance of their means.
            // Half the pixels at 50 and half at 200 give muT 125; at k = 50, omega is 0.5, mu 25
            // and diff 37.5, so sigma is 1406.25 / 0.25 = 5625.
            const float diff = omega * muT - mu;
            sigma = diff * diff / d;
        }
        // Empty levels after a split repeat its variance. In that example 50 to 199 all tie, and
        // the strict comparison keeps 50.
        if (sigma > best) {
            best = sigma;
            threshold = k;
        }
    }
    return threshold;
}

void simple_GrayToMonoImg(const unsigned char* pixels, int width, int height, int bpl,
                          int threshold, unsigned char* out, int outBpl)
{
    // Outside the levels the outcome is uniform: a negative threshold leaves every bit 0, one
    // above 255 sets the bit of every pixel.
    if (threshold < 0 || threshold > 255) {
        binarise<GrayPixel>(pixels, width, height, bpl, threshold, out, outBpl);
        return;
    }
    // a threshold within the levels: whole output bytes through the row packer
    if (pixels == nullptr || out == nullptr || width <= 0 || height <= 0 || outBpl <= 0) return;
    std::memset(out, 0, static_cast<std::size_t>(outBpl) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        lv::img::thresholdSpan(pixels + static_cast<std::ptrdiff_t>(y) * bpl,
                               out + static_cast<std::ptrdiff_t>(y) * outBpl, 0, width - 1,
                               threshold);
    }
}

void simple_RGBToMonoImg(const unsigned char* pixels, int width, int height, int bpl, int threshold,
                         unsigned char* out, int outBpl)
{
    binarise<ColorPixel<kXrgb>>(pixels, width, height, bpl, threshold, out, outBpl);
}

void simple_BGRToMonoImg(const unsigned char* pixels, int width, int height, int bpl, int threshold,
                         unsigned char* out, int outBpl)
{
    binarise<ColorPixel<kBgrx>>(pixels, width, height, bpl, threshold, out, outBpl);
}

namespace {

// colorOrder must select the same byte order here as in threshold_otsu, or the threshold would be
// applied to other luminances than those counted.
void binariseByDepth(const unsigned char* pixels, int width, int height, int bpl, int depth,
                     int colorOrder, int t, unsigned char* out, int outBpl)
{
    if (depth != 32)
        simple_GrayToMonoImg(pixels, width, height, bpl, t, out, outBpl);
    else if (colorOrder != 0)
        simple_BGRToMonoImg(pixels, width, height, bpl, t, out, outBpl);
    else
        simple_RGBToMonoImg(pixels, width, height, bpl, t, out, outBpl);
}

}  // namespace

// Returns 0 even when null or empty input made both steps return early and out was left untouched.
int filterOtsu(const unsigned char* pixels, int width, int height, int bpl, int depth,
               int colorOrder, unsigned char* out, int outBpl)
{
    const int t = threshold_otsu(pixels, width, height, bpl, depth, colorOrder);
    binariseByDepth(pixels, width, height, bpl, depth, colorOrder, t, out, outBpl);
    return 0;
}

int filterOtsu2(const unsigned char* pixels, int width, int height, int bpl, int depth,
                int colorOrder, unsigned char* out, int outBpl)
{
    int t = threshold_otsu(pixels, width, height, bpl, depth, colorOrder);
    // The clamp makes levels up to 55 always set and levels above 225 always clear. A page of
    // uniform level 30 gets 0 from threshold_otsu and would come out all clear; raised to 55, it
    // comes out all set.
    if (t < 55) t = 55;
    if (t > 225) t = 225;
    binariseByDepth(pixels, width, height, bpl, depth, colorOrder, t, out, outBpl);
    return 0;
}
