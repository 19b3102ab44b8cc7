// Plain-function entry points of the image library over ABITMAP records.
//
// Producers return the handle of a new pixel block and fill the out record; the caller
// releases the handle with abmp_dispose when done with the record. 0 means failure (null
// argument, bad size or depth, no memory); the out record is then left zeroed. Fixed-point
// positions are carried in 64 bits, so large pages turn exactly; only the border tracing of
// abmp_rotate_f is bound to 16.16 coordinates.
#pragma once

#include "lvimg/ABitmap.h"
#include "lvimg/CABitmap.h"

#include <cstdint>

/// Zero-filled block for width x height at depth 1, 4, 8, 16, 24 or 32; bytes per line 0 means
/// the row rounded up to 4 bytes. 0 for a bad depth, a negative size, rows shorter than the
/// width needs, more than 4 GiB, or no memory.
ABMPHANDLE abmp_alloc(ABITMAP* out, int width, int height, int depth, int bpl);

/// Quarter turns (clockwise 90, 180, counter-clockwise 270) of a whole record.
ABMPHANDLE abmp_rotate90(ABITMAP* out, const ABITMAP* src);
ABMPHANDLE abmp_rotate180(ABITMAP* out, const ABITMAP* src);
ABMPHANDLE abmp_rotate270(ABITMAP* out, const ABITMAP* src);

/// 1-bit resampling: destination (x, y) reads the source at
/// (m0 (x - m4) + m1 (y - m5), m2 (x - m4) + m3 (y - m5)), rounded. 0, or -1 for a null
/// argument or a depth other than 1.
int abmp_linear_trans(const ABITMAP* dst, const ABITMAP* src, const double m[6]);

/// 1-bit rotation by an angle in degrees into new memory (one spare white row below the
/// image); with border non-zero the area outside the turned source is blackened, and a result
/// side above 32767 pixels (beyond 16.16 coordinates) is refused with 0.
ABMPHANDLE abmp_rotate_f(ABITMAP* out, const ABITMAP* src, double angle, int border);

/// Blackens the destination outside the outline of the source placed by the raw 16.16 matrix
/// (a source pixel (x, y) lands at (m4 + x m0 - y m2, m5 + x m2 + y m0)). Does nothing for a
/// destination side above 32767 pixels.
void futi_tukeru(const ABITMAP* dst, const ABITMAP* src, const std::int32_t m[6]);

/// 1-bit reduction by factor 2, 4 or 8: mode 1 any black, mode 2 all black (factor 8: any),
/// mode 3 the block's top-left pixel, other modes all white.
ABMPHANDLE abmp_n_small(ABITMAP* out, const ABITMAP* src, int factor, int mode);
/// The factor-8 any-black reduction of src into the already allocated result.
void or_8(const ABITMAP* src, const ABITMAP* result);

/// Exchanges the pixels of the two clipped rectangles; -1 when depths or clipped sizes differ.
int abmp_swap(const CABitmap& a, const ARECT2& ra, const CABitmap& b, const ARECT2& rb);
/// Row counts (one per row) and column counts (one per column) of a whole 1-bit record; 0, or
/// -1 for a null argument or counts that could exceed 16 bits.
int hist_yoko(const ABITMAP* rec, unsigned short* counts);
int hist_tate(const ABITMAP* rec, unsigned short* counts);
/// Redraws the clipped rectangle as a bar chart of its own black counts: direction non-zero
/// one bar per row from x1, direction 0 one bar per column ending at y2. 0, or -1 when the
/// rectangle misses the image.
int abmp_hist(const CABitmap& bmp, const ARECT2& r, int direction);
