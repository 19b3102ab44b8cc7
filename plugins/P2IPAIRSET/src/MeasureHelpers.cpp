// Measuring helpers of the carrier sheet: smoothing, binarisation, top edge, horizontal line
// and shadow side.
#include "lvp2i/MeasureHelpers.h"

#include "lvimg/lbl.h"
#include "lvp2i/P2iErrors.h"
#include "lvp2i/UniteLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lv::p2i {

namespace {

// Truncates toward zero: 6 mm at 200 dpi is 47.2 dots and becomes 47.
int dots(double dpi, double millimetres) { return static_cast<int>(dpi / 25.4 * millimetres); }

}  // namespace

// Finds the first row in the top 15 mm where some channel jumps by more than 50 between a pixel
// and the one two columns to its right. The return value is 0 in every case, so an offset of 0 can
// mean an edge on row 0, no edge, or an image that was refused or is shorter than the strip.
int calcCarrierSheetOffset(int* offset, const CABitmap* image)
{
    if (offset == nullptr) {
        return 0;
    }
    *offset = 0;
    if (image == nullptr || image->empty() || (image->m_depth != 8 && image->m_depth != 32)) {
        return 0;
    }
    const int rows = static_cast<int>(image->m_xres * 15 / 25.4);
    if (image->m_height < rows) {
        return 0;
    }
    const int bytes = image->m_depth == 32 ? 4 : 1;
    const int first = image->m_depth == 32 ? 1 : 0;  // colour bytes: R, G, B
    for (int y = 0; y < rows; ++y) {
        const unsigned char* row = image->row(y);
        for (int x = 0; x + 2 < image->m_width; ++x) {
            const unsigned char* a = row + x * bytes;
            const unsigned char* b = a + 2 * bytes;
            for (int c = first; c < bytes; ++c) {
                if (std::abs(a[c] - b[c]) > 50) {
                    *offset = y;
                    return 0;
                }
            }
        }
    }
    return 0;
}

// Takes the widest connected object in a band from 6 mm above y to 27 mm below it as the line,
// wipes the other objects from a copy, and averages the first black row over the columns between
// the margins. The caller's bitmap stays unchanged.
int calcBlackHLineOffset(const CABitmap& mono, int y, int* lineY)
{
    if (mono.m_depth != 1 || mono.empty() || lineY == nullptr) {
        return kP2iBadImage;
    }
    readUniteLogMode();
    const int below = dots(mono.m_yres, 6);
    const int m = dots(mono.m_xres, 15);
    // Must stay equal to the number of columns the summing loop visits. With a width of 2480 and
    // 15 mm as 177 dots both give 2127, columns 176 to 2302.
    const int columns = mono.m_width - 2 * m + 1;
    if (columns < 1) {
        return kP2iBadImage;  // no column lies between the two margins
    }
    const ARECT2 band{0, std::max(0, y - below), mono.m_width - 1,
                      std::min(mono.m_height - 1, y + dots(mono.m_yres, 27))};
    CLbl_data labels;
    if (lbl_main2(mono, labels, band) != 0) {
        return kP2iNoMemory;
    }
    int widest = 0;
    // Labels count from 1, which leaves 0 free to mean that no object was found. On equal widths
    // the first one stays.
    for (int i = 1; i <= labels.count; ++i) {
        const KRECT& r = labels.rects[i];
        if (widest == 0 || r.x2 - r.x1 > labels.rects[widest].x2 - labels.rects[widest].x1) {
            widest = i;
        }
    }
    CABitmap plot;
    if (plot.duplicate(mono) != 0) {
        return kP2iNoMemory;
    }
    plot.m_xres = mono.m_xres;
    plot.m_yres = mono.m_yres;
    for (int i = 1; i <= labels.count; ++i) {
        if (i != widest) {
            const KRECT& r = labels.rects[i];
            plot.FillRect(ARECT2{r.x1, r.y1, r.x2, r.y2}, 0);
        }
    }
    DebugImage(plot, "plotImage.bmp");
    const int from = std::max(0, y + below);
    long long sum = 0;
    for (int x = std::max(m - 1, 0); x <= mono.m_width - m - 1; ++x) {
        for (int row = from; row < plot.m_height; ++row) {
            // The leftmost pixel is the high bit, so column 10 is mask 0x20 of byte 1. The break
            // keeps only the topmost black pixel of a column.
            if ((plot.row(row)[x >> 3] & (0x80 >> (x & 7))) != 0) {
                sum += row;
                break;
            }
        }
    }
    *lineY = static_cast<int>(sum / columns);
    char line[64];
    std::snprintf(line, sizeof line, "[RESULT]BlackHLineCenterTopCoorY :%d", *lineY);
    DebugText(line);
    return 0;
}

// Gives 1 for side 1 in mode 1 and for both sides in mode 2, otherwise 2. The simplex page code
// runs its shadow erasing only for 2.
int getShadowPos(int unitingMode, int side, int* position)
{
    if (position == nullptr) {
        return kP2iBadImage;
    }
    *position = (unitingMode == 1 && side == 1) || unitingMode == 2 ? 1 : 2;
    return 0;
}

// Smooths along the row only and crops to the frame, which holds top, bottom, left and right, all
// inclusive; a null frame means the whole image. The new pixels belong to the caller, who releases
// them with freeSmoothImage. On failure smoothed is not touched.
int getSmoothImage(const _P2IIMG* source, _P2IIMG* smoothed, const int* frame)
{
    if (source == nullptr || smoothed == nullptr || source->data == nullptr ||
        (source->depth != 8 && source->depth != 32) || source->width <= 0 || source->height <= 0) {
        return kP2iBadImage;
    }
    const int top = frame != nullptr ? frame[0] : 0;
    const int bottom = frame != nullptr ? frame[1] : source->height - 1;
    const int left = frame != nullptr ? frame[2] : 0;
    const int right = frame != nullptr ? frame[3] : source->width - 1;
    if (top < 0 || left < 0 || bottom < top || right < left || bottom >= source->height ||
        right >= source->width) {
        return kP2iBadImage;  // a frame off the page reads nothing outside it
    }
    const int bytes = source->depth == 32 ? 4 : 1;
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bytes + 3) & ~std::size_t{3};
    auto* pixels =
        static_cast<std::uint8_t*>(std::malloc(rowBytes * static_cast<std::size_t>(height)));
    if (pixels == nullptr) {
        return kP2iNoMemory;
    }
    std::memset(pixels, 0, rowBytes * static_cast<std::size_t>(height));
    const int first = bytes == 4 ? 1 : 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source->data +
                                 static_cast<std::size_t>(top + y) * source->rowBytes +
                                 static_cast<std::size_t>(left) * bytes;
        std::uint8_t* out = pixels + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = in + x * bytes;
            std::uint8_t* q = out + x * bytes;
            if (bytes == 4) {
                q[0] = p[0];
            }
            // The mean is read from the source, so a smoothed pixel does not feed its neighbour.
            // Values 10, 20, 60 give 30 in the middle, while a first column of 10 beside 20 gives
            // 15. Columns outside the frame are not used, even where the page has them.
            for (int c = first; c < bytes; ++c) {
                if (width == 1) {
                    q[c] = p[c];
                } else if (x == 0) {
                    q[c] = static_cast<std::uint8_t>((p[c] + p[c + bytes]) >> 1);
                } else if (x == width - 1) {
                    q[c] = static_cast<std::uint8_t>((p[c - bytes] + p[c]) >> 1);
                } else {
                    q[c] = static_cast<std::uint8_t>((p[c - bytes] + p[c] + p[c + bytes]) / 3);
                }
            }
        }
    }
    *smoothed = _P2IIMG{};
    smoothed->data = pixels;
    // source must be a different record from smoothed, which has just been reset while the
    // source's fields are still being read.
    smoothed->depth = source->depth;
    smoothed->colorOrder = source->colorOrder;
    smoothed->width = width;
    smoothed->height = height;
    smoothed->rowBytes = static_cast<std::int32_t>(rowBytes);
    smoothed->size = static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(height));
    smoothed->xRes = source->xRes;
    smoothed->yRes = source->yRes;
    smoothed->endX = width - 1;
    smoothed->endY = height - 1;
    return 0;
}

// Clearing the pointer makes a second call do nothing, since free accepts null.
void freeSmoothImage(_P2IIMG* smoothed)
{
    if (smoothed != nullptr) {
        std::free(smoothed->data);
        smoothed->data = nullptr;
    }
}

// Sets a bit for each pixel whose luminance is at or below the threshold. The weights add up to
// 256, so a gray of 100 stays 100 after the shift and is black at threshold 100. Byte 0 of a pixel
// is skipped. The destination must hold height times destinationRowBytes, as all of it is cleared
// first.
void simple_RGBToMonoImg2(const unsigned char* source, int width, int height, int sourceRowBytes,
                          unsigned int threshold, unsigned char* destination,
                          int destinationRowBytes)
{
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) {
        return;
    }
    std::memset(destination, 0,
                static_cast<std::size_t>(height) * static_cast<std::size_t>(destinationRowBytes));
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = source + static_cast<std::size_t>(y) * sourceRowBytes;
        unsigned char* out = destination + static_cast<std::size_t>(y) * destinationRowBytes;
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = in + 4 * x;
            const unsigned int lum = (77u * p[1] + 150u * p[2] + 29u * p[3]) >> 8;
            if (lum <= threshold) {
                out[x >> 3] = static_cast<unsigned char>(out[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }
}

}  // namespace lv::p2i
