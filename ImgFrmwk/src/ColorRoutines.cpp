// Colour image routines: row sizes, pixel access and the YCC conversions.
#include "lvimg/ColorRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

inline unsigned char clamp255(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

inline unsigned char* pixel(unsigned char* img, int bpl, int row, int col)
{
    return img + static_cast<std::ptrdiff_t>(row) * bpl + 3 * static_cast<std::ptrdiff_t>(col);
}

}  // namespace

int img_colo_cal_imginf(int width, int height, int* bpl, long* size)
{
    *bpl = (3 * width + 3) & ~3;
    *size = static_cast<long>(*bpl) * height;
    return 0;
}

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

void img_colo_bgr2ycc(const unsigned char* b, const unsigned char* g, const unsigned char* r,
                      int* y, int* c1, int* c2)
{
    *y = static_cast<int>(0.299 * *r + 0.587 * *g + 0.114 * *b);
    *c1 = static_cast<int>(0.701 * *r - 0.587 * *g - 0.114 * *b);
    *c2 = static_cast<int>(-0.299 * *r - 0.587 * *g + 0.886 * *b);
}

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
