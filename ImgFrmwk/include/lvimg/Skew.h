// Skew measurement: by how many degrees the text lines of a page are tilted.
//
// Angle convention: θ describes lines through the pixels (x, y + trunc(x tan θ)), x to the
// right and y downwards; a positive θ means lines descending to the right.
//
// Method: projection profiles of the page's horizontal edges along trial angles; the angle
// whose row profile has the largest variance wins, first over 21 angles across ±D on byte
// cells, then over 21 angles across the coarse winner's neighbourhood on every second pixel
// column, smoothed over neighbouring angles. With D = 10 the result is a multiple of 0.1
// degree inside (-9, 9) and of 0.05 degree in the two end ranges.
//
// Codes: 0 with the angle; 3 text direction undecided; -1 no memory, a failed direction check
// (including a resolution below 4 dpi), a largest angle outside 0..89 degrees or a page too
// large to pad. Nothing throws; the page is only read.
#pragma once

#include "lvimg/ABitmap.h"
#include "lvimg/CABitmap.h"
#include "lvimg/P2IIMG.h"

/// 1-bit page; with dirCheck non-zero the text-line direction is found first and a page of
/// vertical lines is measured (and its angle reported) after a quarter turn counter-clockwise.
/// `text` is not used. Callers pass 10 as the largest angle.
int abmp_skew(const CABitmap& page, int dpi, double& angle, int dirCheck, char* text, int maxAngle);
int abmp_skew(const ABITMAP* page, int dpi, double* angle, int dirCheck, char* text, int maxAngle);

/// 8-bit gray or 32-bit colour page: Otsu binarisation, then abmp_skew with the direction
/// check and a largest angle of 10. 0 with the angle; 3 with angle 0.0 when the direction is
/// undecided; -1 when memory runs out, the measurement fails, or the page is not 8 or 32 bits.
int color_skew_degree(const _P2IIMG* page, double* angle, char* text);

/// Count image of the page's edges with m blank rows above and below: mode 8 one byte cell per
/// 8 pixels, 4 and 2 that many cells per byte, 1 one cell per pixel. 0, or -1 for another mode
/// or no memory.
int make_hist_bmp(CABitmap& out, const CABitmap& src, int margin, int mode);
/// Row profile (height - 2 margin rows) of the set pixels in even columns along the angle.
void katamuki_hist_1bit(const CABitmap& edges, double angle, int margin, unsigned short* hist,
                        long* offsets);
/// Row profile of the byte cells of a mode-8 count image along the angle.
void katamuki_hist_1byte(const CABitmap& counts, double angle, int margin, unsigned short* hist,
                         long* offsets);
/// Median of three in place (the profile moves one row toward the start); the last two
/// entries become 0.
void median_filter3(unsigned short* hist, int n);
/// Population variance of n values (0 for n < 1).
double _cov(const unsigned short* values, int n);

/// Record converters sharing the pixels. keep 0 zeroes the target first.
void pv_copystruct_P2I2abmp(const _P2IIMG* in, ABITMAP* out, int keep);
void pv_copystruct_abmp2P2I(const ABITMAP* in, _P2IIMG* out, int colorOrder, int xres, int yres,
                            long keep);
