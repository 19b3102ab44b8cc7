// One global threshold for 8-bit gray or 32-bit colour images, chosen by Otsu's criterion
// (the gray level that maximises the between-class variance of the histogram), and the
// binarisers that apply a threshold.
//
// Pixels: depth 8 one byte (0 black .. 255 white); depth 32 four bytes, colour-order flag 0
// x, R, G, B (first byte not read), non-zero B, G, R, x (fourth byte not read). Colour pixels
// count with their luminance (77 R + 150 G + 29 B) >> 8.
//
// Output: a caller's 1-bit buffer of `outBpl` bytes a row and at least `height` rows, cleared
// first; a pixel at or below the threshold is black (set bit), most significant bit first.
//
// Nothing here allocates, fails or keeps state. Depths other than 8 and 32 are not supported:
// threshold_otsu reads them as 32-bit pixels, filterOtsu binarises them as 8-bit ones.
#pragma once

/// Otsu threshold 0..255 over every pixel; ties keep the smallest level, and an image whose
/// between-class variances are all 0 (one gray value, or no pixels) gets 0.
int threshold_otsu(const unsigned char* pixels, int width, int height, int bpl, int depth,
                   int colorOrder);

void simple_GrayToMonoImg(const unsigned char* pixels, int width, int height, int bpl,
                          int threshold, unsigned char* out, int outBpl);
/// 32-bit x, R, G, B pixels.
void simple_RGBToMonoImg(const unsigned char* pixels, int width, int height, int bpl, int threshold,
                         unsigned char* out, int outBpl);
/// 32-bit B, G, R, x pixels.
void simple_BGRToMonoImg(const unsigned char* pixels, int width, int height, int bpl, int threshold,
                         unsigned char* out, int outBpl);

/// threshold_otsu, then the binariser of the depth and colour order; 0.
int filterOtsu(const unsigned char* pixels, int width, int height, int bpl, int depth,
               int colorOrder, unsigned char* out, int outBpl);
/// As filterOtsu with the threshold held within 55..225; 0.
int filterOtsu2(const unsigned char* pixels, int width, int height, int bpl, int depth,
                int colorOrder, unsigned char* out, int outBpl);
