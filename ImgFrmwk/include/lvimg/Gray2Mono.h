// Gray scaling and binarisation of P2i page records.
//
// P2i_gray_scale doubles an 8-bit image in both directions by linear interpolation into the
// caller's buffer. P2i_gray2mono turns an 8-bit image into a new 1-bit one: a global Otsu
// threshold over a sparse sample, then (unless the caller asks for the global threshold only)
// the black objects of that result are labelled and each object's box is re-binarised with
// a method chosen by its size (lvimg/LocalBinarize.h).
//
// Codes: 0 success; -1 memory or labelling failure, or an output buffer that cannot hold the
// result; -3 a depth other than 8 (24 for img_img2mono), a negative resolution, a null
// argument or a valid area outside the image. Nothing throws; no state is kept.
#pragma once

#include "lvimg/LocalBinarize.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>

/// Binarisation parameters.
struct IN_PARA_GR2MO
{
    std::int32_t mode = 0;   // -1 global threshold only; 0 adaptive; other adaptive with class 2
    std::int32_t level = 0;  // -5..5 (clamped): higher levels make more pixels black
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
};

/// Enlarges the valid area twice (scale record word 0 must be 20) into out->data, whose
/// rows are out->rowBytes (at least 2 W) apart and which holds 2 H rows. Fills width, height,
/// size, valid area, doubled resolutions and depth 8 of out. -3 for a depth other than 8 or
/// another factor; -1 for an area under 3 x 3 pixels, an area outside the image, or an output
/// without pixels or with too short rows (resolution and depth are written all the same).
int P2i_gray_scale(const _P2IIMG* in, const std::int32_t* scale, _P2IIMG* out);
/// Releases out->data with std::free and clears it; 0.
int P2i_gray_scale_free(void* unused1, void* unused2, _P2IIMG* out);
/// The enlargement proper of the area x1..x2, y1..y2 of the input into out (rows outBpl apart);
/// out receives 2 W x 2 H pixels.
void img_gray_scale_20_LN(const unsigned char* in, int bpl, int x1, int y1, int x2, int y2,
                          unsigned char* out, int outBpl);
/// The same, returning the output area (0, 0, 2 W - 1, 2 H - 1) through the four pointers.
int img_gray_scale_2(const unsigned char* in, int bpl, int x1, int y1, int x2, int y2,
                     unsigned char* out, int outBpl, int* ox1, int* oy1, int* ox2, int* oy2);
/// Releases a buffer allocated with std::malloc and clears the pointer; 0.
int img_gray_scale_free(unsigned char** buffer);

/// 8-bit input only (else -3). The output is a new 1-bit image of the valid area's size with
/// 16-byte rows, owned by the caller until P2i_gray2mono_free.
int P2i_gray2mono(const _P2IIMG* in, const IN_PARA_GR2MO* para, _P2IIMG* out);
/// Frees out->data and clears it; 0.
int P2i_gray2mono_free(void* unused1, void* unused2, _P2IIMG* out);

/// The binariser: valid area sx..ex, sy..ey of an 8- or 24-bit image (24: the middle byte of
/// each pixel is taken). Fills out's pixels, bytes per line, width, height, size and valid area.
int img_img2mono(const unsigned char* pixels, int bpl, int width, int height, std::uint32_t size,
                 int depth, int xres, int yres, int sx, int sy, int ex, int ey, float mode,
                 float level, _P2IIMG* out);
/// Frees an output buffer made by img_img2mono; a null pointer is ignored.
void img_img2mono_free(unsigned char* pixels);
/// Releases every buffer that the work record owns.
void img_img2mono_end(GR2MO_WORK* work);

/// Global step: threshold of the sampled area (stored with the sample's statistics in the work
/// record) applied to every area pixel of the work record's output.
void img_gray2mono_imgall_ootu(GR2MO_WORK* work);
/// Otsu between the occupied levels lo..hi - 1 of a histogram of `count` samples; 0 when no
/// level qualifies.
int getThreshold_OFJ(const std::int64_t* hist, int bins, std::int64_t count, int hi, int lo,
                     float mean);
/// The same with another limit on omega (1 - omega); shared with the one-character method.
int otsu_between_levels(const std::int64_t* hist, std::int64_t n, int hi, int lo, float mean,
                        double limit);

/// One object of the adaptive pass.
struct GR2MO_OBJECT
{
    std::uint16_t x1 = 0;  // label rectangle, inclusive
    std::uint16_t y1 = 0;
    std::uint16_t x2 = 0;
    std::uint16_t y2 = 0;
    std::int32_t longSide = 0;
    std::int16_t shortSide = 0;
    std::uint8_t candidate = 0;
};

/// Sort order of the candidates: longest side first.
int bodycomp_rect(const GR2MO_OBJECT* a, const GR2MO_OBJECT* b);
