// Colour part of the procedural image routines: row sizes, pixel access and colour-space
// conversions of 24-bit images (three bytes a pixel, blue, green, red in memory order).
#pragma once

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
void img_colo_bgr2ycc(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                      int* y, int* c1, int* c2);
void img_colo_ycc2bgr(const int* y, const int* c1, const int* c2, unsigned char* b,
                      unsigned char* g, unsigned char* r);
void img_colo_bgr2brt(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                      int* brightness);
