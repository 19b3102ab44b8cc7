// Colour part of the procedural image routines on 24-bit images (three bytes a pixel, blue,
// green, red in memory order, pixel (x, y) at y x bytes-per-line + 3 x): row sizes, scaling and
// rotation about a canvas centre, scaling into a new buffer, brightness change, a rank (median)
// filter, pixel access, copies and colour-space conversions (YCC, brightness, two Lab forms,
// CIE L*a*b*).
//
// Areas are inclusive corners x1, y1, x2, y2 inside the source; the source is not bounds-checked
// (callers pass areas inside it). A canvas is pointer, bytes per line, width, height and size in
// bytes; routines that fill a canvas check that its rows and height fit its size and clip what
// they write to it.
//
// Codes: 0 success; -1 no memory, a canvas whose geometry does not fit its size, a scale
// factor that is not positive, or (scale_1) a result under 3 pixels in either direction.
// Nothing throws; no state is kept.
#pragma once

#include <cstdint>

/// Bytes per line (3 x width rounded up to 4) and size; 0.
int img_colo_cal_imginf(int width, int height, int* bpl, long* size);
/// The same for one byte a pixel; 0.
int img_gray_cal_imginf(int width, int height, int* bpl, long* size);
/// Rounds half away from zero.
int img_tool_cut4up5(double v);
void img_colo_get_value(const unsigned char* img, int bpl, int row, int col, unsigned char* b,
                        unsigned char* g, unsigned char* r);
void img_colo_set_value(unsigned char* img, int bpl, int row, int col, unsigned char b,
                        unsigned char g, unsigned char r);
/// 48-bit pixels: three 16-bit values (processor byte order), 6 bytes a pixel; bpl in bytes.
void img_colo_get_value_2(const void* img, int bpl, int row, int col, std::uint16_t* b,
                          std::uint16_t* g, std::uint16_t* r);
void img_colo_set_value_2(void* img, int bpl, int row, int col, std::uint16_t b, std::uint16_t g,
                          std::uint16_t r);

void img_colo_bgr2ycc(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                      int* y, int* c1, int* c2);
void img_colo_ycc2bgr(const int* y, const int* c1, const int* c2, unsigned char* b,
                      unsigned char* g, unsigned char* r);
void img_colo_bgr2brt(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                      int* brightness);
/// Each channel v := clamp(trunc(255 (v / 255)^(1 / gamma))); the fifth argument is not read.
void img_colo_chg_bright_bgr2bgr(const unsigned char* b, const unsigned char* g,
                                 const unsigned char* r, double gamma, int unused,
                                 unsigned char* ob, unsigned char* og, unsigned char* orr);
/// Hunter Lab (Y held within 0.1 ... 99.9), truncated.
void img_colo_bgr2LAB(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                      int* L, int* A, int* B);
/// The reverse of img_colo_bgr2LAB, each channel limited to 0 ... 255 and truncated.
void img_colo_LAB2bgr(const int* L, const int* A, const int* B, unsigned char* b, unsigned char* g,
                      unsigned char* r);
/// The cube-root Lab variant with its own low and high brightness constants, truncated.
void conv_bgr2LAB_3(const unsigned char* b, const unsigned char* g, const unsigned char* r, int* L,
                    int* A, int* B);
/// Truncated Euclidean distance of two Lab triples.
int img_colo_clu_dis_euc_Lab(int L1, int A1, int B1, int L2, int A2, int B2);
/// CIE 1976 L*a*b*, rounded half away from zero.
void img_colo_bgr2L0A0B0(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                         int* L, int* A, int* B);
/// The reverse of img_colo_bgr2L0A0B0, each channel limited to 0 ... 255 and rounded.
void img_colo_L0A0B02bgr(const int* L, const int* A, const int* B, unsigned char* b,
                         unsigned char* g, unsigned char* r);

/// Fills the canvas white and copies the area so that its centre falls on the canvas centre:
/// top-left ((width - 1) / 2 - (x2 - x1) / 2, (height - 1) / 2 - (y2 - y1) / 2), clipped to the
/// canvas. The two words after the area are not read.
int img_colo_data_copy(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                       int unused1, int unused2, unsigned char* canvas, int cbpl, int cwidth,
                       int cheight, long csize);
/// Copies the area to (dx, dy) of the destination, rows of 3 (x2 - x1 + 1) bytes; 0. The
/// destination is not bounds-checked.
int img_colo_data_copy_1(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                         int unused1, int unused2, unsigned char* dst, int dbpl, int unused3,
                         int unused4, long unused5, int dx, int dy);

/// Scales the area by fx, fy about the canvas centre with bilinear weights into the canvas
/// (white where nothing lands).
int img_colo_scale(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2, float fx,
                   float fy, unsigned char* canvas, int cbpl, int cwidth, int cheight, long csize);
/// Turns the area by angle degrees about the canvas centre; the word after the angle is not read.
int img_colo_rotation(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                      double angle, int unused, unsigned char* canvas, int cbpl, int cwidth,
                      int cheight, long csize);
/// Scales the area into a new buffer (release it with img_colo_scale_1_free) of
/// trunc(W fx) x trunc(H fy) pixels; the rectangle (0, 0, width - 1, height - 1) goes to the
/// last four outputs. -1 (no buffer) when the result is under 3 pixels either way.
int img_colo_scale_1(const unsigned char* src, int bpl, int unused1, int unused2, long unused3,
                     int x1, int y1, int x2, int y2, float fx, float fy, unsigned char** out,
                     int* obpl, int* owidth, int* oheight, long* osize, int* ox1, int* oy1,
                     int* ox2, int* oy2);
/// Frees the buffer and clears the pointer (nothing when null); 0.
int img_colo_scale_1_free(unsigned char** buffer);

/// Y of every area pixel times factor (truncated, clamped to 0 ... 255), back to blue, green,
/// red; 0.
int img_colo_chg_bright(unsigned char* img, int bpl, int x1, int y1, int x2, int y2, double factor);

/// One entry of the rank filter's work table.
struct MEDIAN_ENTRY
{
    std::int32_t x;     // column
    std::int32_t y;     // row
    std::int32_t gray;  // gray level
};

/// Sort order of the work table: first gray level minus second.
int bodycomp_median(const MEDIAN_ENTRY* a, const MEDIAN_ENTRY* b);
/// Collects the window's entries of a gray image into the table (room for every window pixel),
/// and writes the row and column of the entry at rank trunc(n x fraction) by gray level (the
/// last one when that is not below n, the first for a negative rank); 0, or -1 for an empty
/// window.
int jug_median_loc(const unsigned char* gray, int gbpl, int width, int height, int x1, int y1,
                   int x2, int y2, int* row, int* col, double fraction, MEDIAN_ENTRY* table);
/// One pass of the rank filter on the area x1..x2, y1..y2 relative to `img`: each pixel takes
/// the colour of the window pixel (radius r, cut at the area) at `percent` per cent of the
/// window's gray levels (complemented when mode is 0). The table has room for
/// (2r + 1)^2 + 1 entries. Without memory for its copies the pass changes nothing; 0.
int img_colo_median_1(unsigned char* img, int bpl, int unused1, int unused2, int unused3,
                      int unused4, int unused5, int unused6, int x1, int y1, int x2, int y2,
                      int mode, int r, int unused7, double percent, MEDIAN_ENTRY* table);
/// `passes` passes of the rank filter on the area; -1 without memory for the work table or
/// for a negative radius.
int img_colo_median(unsigned char* img, int bpl, int unused1, int unused2, int unused3, int unused4,
                    int unused5, int unused6, int x1, int y1, int x2, int y2, int mode, int r,
                    int passes, double percent);
