// Free rotation with background painting.
//
// Contents
//   Rotate()            optional canvas, turn about the centre, optional cut back
//   space_paint_main()  margins blended from the top row's to the bottom row's background
//   space_paint_cal()   background level of one row's histogram
//
// Notes
//   (1) The turn itself is the page services' bilinear rotation onto white, the same
//       geometry as drawing the page into a context turned about its centre.
//   (2) Only colour pages have their margins painted; the canvas of a gray or 1-bit page
//       stays white, where the turn would have put white anyway.
#include "lvcrop/FreeRotate.h"

#include "CropDeskewPage.h"

#include "lvcore/PageImageServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr std::int32_t kParamErr = -50;
constexpr std::int32_t kGeneralFailure = -4960;

// Lets PagePtr free a page through DisposeLVIMG, so each early return in Rotate() drops the pages
// it still holds. A page handed to the caller must leave through release().
struct PageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
using PagePtr = std::unique_ptr<LVIMG, PageDeleter>;

PagePtr newPage(std::int64_t width, std::int64_t height, std::int32_t depth)
{
    return PagePtr(lv::crop::detail::newCropPage(width, height, depth));
}

// The result borrows the pixels of page and must not outlive it. Depth 40 is passed on as 8, since
// such a page is handled with one byte per pixel here.
ABITMAP bitmapOf(const LVIMG& page)
{
    ABITMAP b;
    b.data = page.data;
    b.size = page.size;
    b.depth = static_cast<std::uint8_t>(page.depth == 40 ? 8 : page.depth);
    b.width = page.width;
    b.height = page.height;
    b.bpl = page.rowBytes;
    return b;
}

/// Copies the overlap of src placed at (byte offset dx, row dy) into dst.
void place(const LVIMG& src, LVIMG& dst, std::int64_t dxBytes, std::int64_t dy,
           std::int64_t srcRowBytesUsed)
{
    // Works for both directions of Rotate(): positive offsets set a page into a larger canvas,
    // negative ones cut a window out of a larger page. Rows that land outside dst are skipped.
    for (std::int64_t r = 0; r < src.height; ++r) {
        const std::int64_t tr = r + dy;
        if (tr < 0 || tr >= dst.height) {
            continue;
        }
        // from and to are byte positions in the source row. With dxBytes = -30, 100 used source
        // bytes and a 40-byte target row, from is 30 and to is min(100, 70) = 70, so 40 bytes land
        // at target byte 0.
        const std::int64_t from = std::max<std::int64_t>(0, -dxBytes);
        const std::int64_t to = std::min<std::int64_t>(srcRowBytesUsed, dst.rowBytes - dxBytes);
        if (to <= from) {
            continue;
        }
        std::memcpy(dst.data + tr * dst.rowBytes + dxBytes + from,
                    src.data + r * src.rowBytes + from, static_cast<std::size_t>(to - from));
    }
}

}  // namespace

// Averages the levels above roughly the darkest quarter of the n pixels until more than half of n
// has been counted, which keeps dark content from pulling the result down. The level that crosses
// the quarter counts in full: with n = 100, 30 pixels at 10 and 70 at 200, counting starts at 10
// and gives (300 + 14000) / 100 = 143.
std::int32_t space_paint_cal(const std::int32_t histogram[256], std::int32_t n)
{
    std::int64_t total = 0;
    std::int64_t cnt = 0;
    std::int64_t sum = 0;
    bool counting = false;
    for (int level = 0; level < 256; ++level) {
        total += histogram[level];
        if (!counting && total > n / 4) {
            counting = true;
        }
        if (counting) {
            cnt += histogram[level];
            sum += static_cast<std::int64_t>(histogram[level]) * level;
            if (cnt > n / 2) {
                break;
            }
        }
    }
    // Nothing was counted, as with an empty histogram; the division below would fail.
    if (cnt == 0) {
        return 0;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(255, sum / cnt));
}

// Fills the whole of dst, not just the margins, so the page has to be placed on it afterwards.
// Both bitmaps must have 4-byte pixels with the colours in bytes 1 to 3, and src needs at least
// one row.
std::int32_t space_paint_main(const ABITMAP* src, ABITMAP* dst)
{
    auto rowColour = [&](int row, int colour[3]) {
        std::int32_t hist[3][256] = {};
        const unsigned char* p = src->data + static_cast<std::size_t>(row) * src->bpl;
        for (int x = 0; x < src->width; ++x) {
            for (int c = 0; c < 3; ++c) {
                ++hist[c][p[x * 4 + 1 + c]];
            }
        }
        for (int c = 0; c < 3; ++c) {
            colour[c] = space_paint_cal(hist[c], src->width);
        }
    };
    int top[3];
    int bottom[3];
    rowColour(0, top);
    rowColour(src->height - 1, bottom);
    const std::int64_t h = dst->height;
    for (std::int64_t r = 0; r < h; ++r) {
        unsigned char rgb[3];
        for (int c = 0; c < 3; ++c) {
            // Row 0 gets the top colour exactly and the last row stops just short of the bottom
            // one. With h = 100, top 200 and bottom 100, row 50 gets 150 and row 99 gets 101.
            rgb[c] = static_cast<unsigned char>((top[c] * (h - r) + bottom[c] * r) / h);
        }
        unsigned char* p = dst->data + r * dst->bpl;
        for (int x = 0; x < dst->width; ++x) {
            p[x * 4] = 255;
            p[x * 4 + 1] = rgb[0];
            p[x * 4 + 2] = rgb[1];
            p[x * 4 + 3] = rgb[2];
        }
    }
    return 0;
}

// With keepSize the page is first set on a larger canvas, turned, and the middle cut out at the
// size in turnedDesc; without it the turned page is handed over as it comes and turnedDesc is not
// read. The caller owns the page left in turned. angle is in degrees.
std::int32_t Rotate(LVIMG** page, ImageDescription** pageDesc, LVIMG** turned,
                    ImageDescription** turnedDesc, double angle, bool keepSize)
{
    if (page == nullptr || *page == nullptr || pageDesc == nullptr || *pageDesc == nullptr ||
        turned == nullptr || (keepSize && (turnedDesc == nullptr || *turnedDesc == nullptr))) {
        return kParamErr;
    }
    const std::int32_t depth = (*pageDesc)->depth;
    if (depth != 1 && depth != 8 && depth != 32 && depth != 40) {
        return kGeneralFailure;
    }
    BitmapInfo info;
    if (const std::int32_t r = readBitmapInfoByDepth(*page, &info, depth); r != 0) {
        return r;
    }
    const std::int64_t bitsPerPixel = depth == 40 ? 8 : depth;
    if (keepSize) {
        const double theta = angle * 0.017453292519943295;
        const double c = std::fabs(std::cos(theta));
        const double s = std::fabs(std::sin(theta));
        const double w = (*turnedDesc)->width;
        const double h = (*turnedDesc)->height;
        // The canvas is the bounding box of the output rectangle turned by the angle, so the
        // output's corners fall on painted background instead of the white of the turn. At 30
        // degrees, 1000 x 2000 needs 866 + 1000 = 1866 by 500 + 1732 = 2232.
        const auto cw = static_cast<std::int64_t>(c * w + s * h);
        const auto ch = static_cast<std::int64_t>(s * w + c * h);
        PagePtr canvas = newPage(cw, ch, depth);
        if (canvas == nullptr) {
            return kGeneralFailure;
        }
        if (depth == 32) {
            const ABITMAP src = bitmapOf(**page);
            ABITMAP dst = bitmapOf(*canvas);
            (void)space_paint_main(&src, &dst);
        } else {
            // white: 255 for gray, clear bits for 1-bit pages
            std::memset(canvas->data, depth == 1 ? 0 : 255, canvas->size);
        }
        const std::int64_t dy = (ch - (*page)->height) / 2;
        // place() moves whole bytes, so on a 1-bit page the left margin is rounded to 8 pixels: 13
        // pixels become 1 byte.
        const std::int64_t dxBytes = (cw - (*page)->width) / 2 * bitsPerPixel / 8;
        // a canvas narrower than the page (a smaller turnedDesc) keeps the overlap only
        place(**page, *canvas, dxBytes, dy, ((*page)->width * bitsPerPixel + 7) / 8);
        // The old page can go once its pixels are on the canvas. From here the caller's page is
        // the canvas, even if the turn below fails, and pageDesc has to follow because QDRotate()
        // gets both.
        DisposeLVIMG(*page);
        *page = canvas.release();
        (*pageDesc)->width = static_cast<std::uint16_t>(cw);
        (*pageDesc)->height = static_cast<std::uint16_t>(ch);
        (*pageDesc)->dataSize = (*page)->size;
    }
    LVIMG* rotated = nullptr;
    if (QDRotate(*page, *pageDesc, &rotated, angle) != 0 || rotated == nullptr) {
        DisposeLVIMG(rotated);
        return kGeneralFailure;
    }
    PagePtr whole(rotated);
    if (!keepSize) {
        *turned = whole.release();
        return 0;
    }
    const std::int64_t w = (*turnedDesc)->width;
    const std::int64_t h = (*turnedDesc)->height;
    // The cut takes its depth from the turned page rather than from pageDesc, so that place()
    // copies between rows of the same pixel format.
    const std::int32_t outDepth = whole->depth;
    PagePtr cut = newPage(w, h, outDepth);
    if (cut == nullptr) {
        return kGeneralFailure;
    }
    const std::int64_t outBits = outDepth == 40 ? 8 : outDepth;
    const std::int64_t top = (whole->height - h) >> 1;
    // The window is centred, matching a turn about the centre. For a turned page 2400 wide, an
    // output of 1000 and depth 32, 700 pixels or 2800 bytes are skipped on the left; the negated
    // offsets make place() cut instead of inset.
    const std::int64_t leftBytes = ((whole->width - w) >> 1) * outBits / 8;
    place(*whole, *cut, -leftBytes, -top, (whole->width * outBits + 7) / 8);
    *turned = cut.release();
    return 0;
}
