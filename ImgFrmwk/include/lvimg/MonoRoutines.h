// Black-and-white part of the procedural image routines on 1-bit images (eight pixels a byte,
// the most significant bit leftmost, a set bit black): row sizes, scaling and rotation about a
// canvas centre, scaling into a new buffer, dilation and erosion, keeping the largest connected
// component, the valid area that ignores isolated pixels, copies, pixel access and painting.
//
// Areas are inclusive corners x1, y1, x2, y2 inside the source; the source is not bounds-checked
// (callers pass areas inside it). A canvas is pointer, bytes per line, width, height and size in
// bytes; routines that fill a canvas check that its rows and height fit its size and clip what
// they write to it.
//
// A significant black pixel is a black pixel with at least two black 4-neighbours inside the
// given bounds: isolated dots and the ends of one-pixel lines are not significant.
//
// Codes: 0 success; -1 no memory, a canvas whose geometry does not fit its size, a scale
// factor that is not positive, or (scale_1) a result under 3 pixels in either direction.
// Nothing throws; no state is kept.
#pragma once

/// Bytes per line (width / 8 rounded up, then up to a multiple of 16) and size; 0.
int img_mono_cal_imginf(int width, int height, int* bpl, long* size);

/// 1 when the pixel is black, else 0.
int img_mono_get_value(const unsigned char* img, int bpl, int row, int col);
/// Sets the pixel for a non-zero value, clears it for 0; 0.
int img_mono_set_value(unsigned char* img, int bpl, int row, int col, int value);
/// Clears (white) or sets (black) every pixel of the area; 0.
int img_mono_paint_siro(unsigned char* img, int bpl, int x1, int y1, int x2, int y2);
int img_mono_paint_kuro(unsigned char* img, int bpl, int x1, int y1, int x2, int y2);

/// Neighbourhood tests of pixel (x, y); `row` points at the pixel's row. Neighbours outside
/// x1 .. x2, y1 .. y2 do not count.
/// The pixel or one of its 8 neighbours is black.
bool ok_kuro_gain(const unsigned char* row, int bpl, int x1, int y1, int x2, int y2, int x, int y);
/// The pixel and its 4 neighbours inside the bounds are black.
bool ok_kuro_lose(const unsigned char* row, int bpl, int x1, int y1, int x2, int y2, int x, int y);
/// At least two of the 4 neighbours are black (the pixel itself is not looked at).
bool ok_kuro_4kin(const unsigned char* row, int bpl, int x1, int y1, int x2, int y2, int x, int y);
/// At least three of the 8 neighbours are black.
bool ok_kuro_8kin(const unsigned char* row, int bpl, int x1, int y1, int x2, int y2, int x, int y);

/// The box of the significant black pixels of the area. 0; -1 when there is none (all four
/// outputs -1) or the box is under 2 pixels wide or high (the box is written all the same).
int img_mono_yuko_ara(const unsigned char* img, int bpl, int x1, int y1, int x2, int y2, int* left,
                      int* top, int* right, int* bottom);

/// Clears the canvas and sets the area's black pixels centred on it: top-left
/// ((width - 1) / 2 - (x2 - x1) / 2, (height - 1) / 2 - (y2 - y1) / 2), clipped to the canvas.
int img_mono_data_copy(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                       int unused1, int unused2, unsigned char* canvas, int cbpl, int cwidth,
                       int cheight, long csize);
/// Copies the area to (dx, dy), setting and clearing each pixel; 0. The destination is not
/// bounds-checked.
int img_mono_data_copy_1(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                         int unused1, int unused2, unsigned char* dst, int dbpl, int unused3,
                         int unused4, long unused5, int dx, int dy);
/// The same, setting only the black pixels (OR).
int img_mono_data_copy_2(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                         int unused1, int unused2, unsigned char* dst, int dbpl, int unused3,
                         int unused4, long unused5, int dx, int dy);
/// The same, copying only the significant black pixels (bounds: the area); every other pixel of
/// the destination area is cleared.
int img_mono_data_copy_11(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                          int unused1, int unused2, unsigned char* dst, int dbpl, int unused3,
                          int unused4, long unused5, int dx, int dy);

/// Scales the area by fx, fy about the canvas centre (bilinear weights, black from 0.45); only
/// the canvas rows 0 .. 2 cy - 1 and columns 0 .. 2 cx - 1 are written. The out rectangle
/// receives the valid area of the whole canvas.
int img_mono_scale(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2, float fx,
                   float fy, unsigned char* canvas, int cbpl, int cwidth, int cheight, long csize,
                   int* ox1, int* oy1, int* ox2, int* oy2);
/// Turns the area by angle degrees about the cleared canvas's centre with bilinear weights.
int img_mono_rotation(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                      double angle, int unused, unsigned char* canvas, int cbpl, int cwidth,
                      int cheight, long csize, int* ox1, int* oy1, int* ox2, int* oy2);
/// The same taking the nearest pixel.
int img_mono_rotation_1(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                        double angle, int unused, unsigned char* canvas, int cbpl, int cwidth,
                        int cheight, long csize, int* ox1, int* oy1, int* ox2, int* oy2);
/// Scales the area into a new cleared buffer (release it with img_mono_scale_1_free) of
/// trunc(W fx) x trunc(H fy) pixels; the rectangle (0, 0, width - 1, height - 1) goes to the last
/// four outputs. -1 (no buffer) when the result is under 3 pixels either way.
int img_mono_scale_1(const unsigned char* src, int bpl, int unused1, int unused2, long unused3,
                     int x1, int y1, int x2, int y2, float fx, float fy, unsigned char** out,
                     int* obpl, int* owidth, int* oheight, long* osize, int* ox1, int* oy1,
                     int* ox2, int* oy2);
/// Frees the buffer and clears the pointer (nothing when null); 0.
int img_mono_scale_1_free(unsigned char** buffer);

/// Dilation (8-neighbour) repeated trunc(times) times, at least once. The first pass writes the
/// area at its offset from the area's top-left; later passes work on the whole canvas. The out
/// rectangle receives the valid area of the canvas.
int img_mono_expand(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2, float times,
                    int unused, unsigned char* canvas, int cbpl, int cwidth, int cheight,
                    long csize, int* ox1, int* oy1, int* ox2, int* oy2);
/// Erosion (4-neighbour) repeated likewise.
int img_mono_contract_aa(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                         float times, int unused, unsigned char* canvas, int cbpl, int cwidth,
                         int cheight, long csize, int* ox1, int* oy1, int* ox2, int* oy2);
/// One erosion: copies size bytes of the source to the destination, then clears there every
/// black pixel of columns 0 .. x2 - x1 and rows 0 .. y2 - y1 that has a white 4-neighbour inside
/// x1 .. x2, y1 .. y2 in the source; 0.
int img_mono_contract(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                      int unused1, int unused2, unsigned char* dst, int dbpl, int unused3,
                      int unused4, long size);

/// Clears the destination, copies the area into it at the same place, sets the out rectangle to
/// the area and paints white the bounding boxes of every 8-connected component but the one with
/// the largest box. Returns the number of components (0 when the labelling fails), or -1 for a
/// destination whose geometry does not fit its size.
int img_mono_maxlabel_onlyone(const unsigned char* src, int bpl, int x1, int y1, int x2, int y2,
                              unsigned char* dst, int dbpl, int dwidth, int dheight, long dsize,
                              int* ox1, int* oy1, int* ox2, int* oy2);
/// The same in place on the image's area.
int img_mono_maxlabel_onlyone_2(int unused1, int unused2, int unused3, int unused4, int unused5,
                                int unused6, unsigned char* img, int bpl, int width, int height,
                                long size, int x1, int y1, int x2, int y2);
