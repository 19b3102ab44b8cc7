// Page image services.
//
// Contents
//   QDGray2TimeScale() ... QDNeedKatamuki()  wrap a page in a P2i view and call the library
//   QDRotate_f()                             quarter turns through the bitmap library
//   QDRotate(), QDRotateEx()                 free rotation (rotateOnto)
//   lv::core::rotateKeptPart()               the part of QDRotateEx's page a cut keeps
//   QDCreateThumbNailImg(), QDPreviewZoomImg()
//   DeskewImageWithIPP() and friends         forwarders to the rotation library
//
// Method (free rotation)
//   Every canvas pixel is mapped back into the page (inverse rotation about the drawing
//   centre) and sampled bilinearly; outside the page is white. The sampling itself is the
//   kernel in PageRotation.cpp; here the canvas is sized and the centres are placed.
//
// Notes
//   (1) Geometry follows a y-up drawing space: the page is drawn centred on the origin, the
//       space is turned counter-clockwise by the angle and moved to the canvas centre.
//   (2) A 1-bit page is expanded to gray (bit 1 black) before it is turned; the result holds
//       one gray byte per pixel and is labelled 8.
#include "lvcore/PageImageServices.h"

#include "PageRotation.h"

#include "lvcore/ImageServicesEntryPoints.h"
#include "lvcore/Thumbnail.h"
#include "lvcore/TraceLog.h"
#include "lvimg/abmp.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/ProcessInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

std::atomic<std::uint8_t> g_nBestDepthFunction{0};
std::atomic<void*> g_hRotationLibrary{nullptr};

namespace {

constexpr std::int32_t kParamErr = -50;
constexpr std::int32_t kMemFull = -41;
constexpr std::int32_t kFailure = -4960;
constexpr std::int32_t kBadDepth = -1003;
constexpr double kMaxDeskewDegrees = 5.3;
constexpr std::uint64_t kSmallMachineBytes = 134217728;  // 128 MiB

bool isGray(std::int32_t depth) { return depth == 8 || depth == 40; }

void disposeOut(LVIMG** out)
{
    if (out != nullptr) {
        DisposeLVIMG(*out);
        *out = nullptr;
    }
}

// Gray copy of a 1-bit page: bit 1 black (0), bit 0 white (255).
std::int32_t expandBits(const LVIMG& bits, LVIMG** out)
{
    // The 16-bit casts hold because rotateCommon() and rotateKeptPart() first refuse a canvas over
    // 32767, and the canvas is never smaller than the page.
    const Rect r{0, 0, static_cast<std::int16_t>(bits.height),
                 static_cast<std::int16_t>(bits.width)};
    const std::int32_t err = CreateNewLVIMGPtr(out, &r, 8);
    if (err != 0) {
        return err;
    }
    for (std::int32_t y = 0; y < bits.height; ++y) {
        const std::uint8_t* s = bits.data + static_cast<std::size_t>(y) * bits.rowBytes;
        std::uint8_t* d = (*out)->data + static_cast<std::size_t>(y) * (*out)->rowBytes;
        for (std::int32_t x = 0; x < bits.width; ++x) {
            // Bits run from the high end of each byte: pixel 10 is in byte 10 >> 3 = 1, under the
            // mask 0x80 >> 2 = 0x20.
            d[x] = (s[x >> 3] & (0x80 >> (x & 7))) != 0 ? 0 : 255;
        }
    }
    return 0;
}

// A page the free rotation can turn, as its description gives it; false (with a trace
// record) when it cannot.
bool turnablePage(const LVIMG* page, const ImageDescription* desc)
{
    constexpr const char* kTag = "QDRotate";
    if (page == nullptr || desc == nullptr || page->data == nullptr) {
        LvTraceFailure(kTag, 0, kFailure, "The input page is NULL.");
        return false;
    }
    const std::int32_t depth = desc->depth;
    if (depth != 1 && depth != 32 && !isGray(depth)) {
        LvTraceFailure(kTag, 0, kFailure, "The depth of the page is not supported.");
        return false;
    }
    // Depths 8 and 40 both hold one byte per pixel with the same row rule, so either may stand for
    // the other. Any other mismatch would have the rows read in the wrong layout.
    if (page->depth != depth && !(isGray(depth) && isGray(page->depth))) {
        LvTraceFailure(kTag, 0, kFailure, "The page does not match its description.");
        return false;
    }
    return true;
}

// Canvas of a turn and the drawing centre on it.
struct Canvas
{
    float width = 0;
    float height = 0;
    // cx counts from the left edge of the canvas, cy upward from its bottom edge, as the drawing
    // space is y-up.
    double cx = 0;
    double cy = 0;
};

// The page's own size, or (rect not null) grown to contain *rect, which is moved into the
// grown canvas's frame.
Canvas canvasOf(const LVIMG& page, Rect* rect)
{
    // The halves are whole numbers: a page 101 wide has its centre at 50, the same value that
    // turnOnto() passes as the page's centre, so the two centres match when nothing grows.
    Canvas canvas{static_cast<float>(page.width), static_cast<float>(page.height),
                  static_cast<double>(page.width / 2), static_cast<double>(page.height / 2)};
    if (rect == nullptr) {
        return canvas;
    }
    std::int32_t tx = 0;
    std::int32_t ty = 0;
    std::int32_t top = rect->top, left = rect->left, bottom = rect->bottom, right = rect->right;
    // Growth at the top: for a page 800 high and a rectangle from -100 to 700, d is 100, the
    // canvas becomes 900 high, the rectangle 0 to 800 and ty -50. Then cy is 450 - 50 = 400, half
    // a page above the bottom edge, so the new band lies above the page.
    if (top < 0) {
        const std::int32_t d = -top;
        canvas.height += static_cast<float>(d);
        bottom += d;
        top = 0;
        ty = -(d / 2);
    }
    // On the left the shift is positive: a page 1000 wide with left at -100 gets a canvas of 1100
    // and cx 550 + 50 = 600, the page's centre moved right by the 100 new columns.
    if (left < 0) {
        const std::int32_t d = -left;
        canvas.width += static_cast<float>(d);
        right += d;
        left = 0;
        tx = d / 2;
    }
    // This must follow the top step, which has already moved bottom and grown the height. A page
    // 800 high and a rectangle from 0 to 900 give ty 50 and cy 450 + 50 = 500, which leaves the
    // new band below the page.
    if (static_cast<float>(bottom) > canvas.height) {
        ty = static_cast<std::int32_t>(ty + (bottom - canvas.height) * 0.5f);
        canvas.height = static_cast<float>(bottom);
    }
    // Half the growth is taken off tx to keep the page at the left: width 1000 and right 1200 give
    // tx -100 and cx 600 - 100 = 500.
    if (static_cast<float>(right) > canvas.width) {
        tx = static_cast<std::int32_t>(tx + (right - canvas.width) * -0.5f);
        canvas.width = static_cast<float>(right);
    }
    canvas.cx = std::trunc(canvas.width * 0.5 + tx);
    canvas.cy = std::trunc(canvas.height * 0.5 + ty);
    *rect = Rect{static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
                 static_cast<std::int16_t>(bottom), static_cast<std::int16_t>(right)};
    return canvas;
}

// Turns `page` onto `target`, which holds `window` of the canvas; a 1-bit page is expanded
// to gray first. False when the gray copy cannot be made.
bool turnOnto(const LVIMG& page, std::int32_t depth, LVIMG& target, double angle,
              const Canvas& canvas, const lv::core::CanvasWindow& window)
{
    LVIMG* expanded = nullptr;
    if (depth == 1 && expandBits(page, &expanded) != 0) {
        return false;
    }
    const LVIMG& src = expanded != nullptr ? *expanded : page;
    lv::core::rotateOnto(src, target, angle, canvas.cx, canvas.cy, page.width / 2, page.height / 2,
                         window);
    DisposeLVIMG(expanded);
    return true;
}

// Shared body of QDRotate() and QDRotateEx(). With `grow` the canvas is enlarged to take in *rect,
// and *rect is rewritten in canvas coordinates. That happens before the canvas page is made, so a
// failure after it returns with the rectangle already moved.
std::int32_t rotateCommon(const LVIMG* page, const ImageDescription* desc, LVIMG** out,
                          double angle, Rect* rect, bool grow)
{
    constexpr const char* kTag = "QDRotate";
    if (out == nullptr) {
        LvTraceFailure(kTag, 0, kFailure, "The output pointer is NULL.");
        return kFailure;
    }
    *out = nullptr;
    if (!turnablePage(page, desc)) {
        return kFailure;
    }
    if (grow && rect == nullptr) {
        LvTraceFailure(kTag, 0, kFailure, "The Input value of pOutInRect is NULL.");
        return kFailure;
    }
    const Canvas canvas = canvasOf(*page, grow ? rect : nullptr);
    const Rect bounds{0, 0, static_cast<std::int16_t>(std::trunc(canvas.height)),
                      static_cast<std::int16_t>(std::trunc(canvas.width))};
    const std::int32_t depth = desc->depth;
    const std::int32_t outDepth = depth == 1 ? 8 : depth;
    LVIMG* result = nullptr;
    if (canvas.width > 0x7FFF || canvas.height > 0x7FFF ||
        CreateNewLVIMGPtr(&result, &bounds, outDepth) != 0) {
        LvTraceFailure(kTag, 0, kFailure, "The canvas cannot be made.");
        return kFailure;
    }
    // The window starts at the canvas corner and has its full height, so the result holds the
    // whole canvas; rotateKeptPart() passes an offset instead.
    if (!turnOnto(*page, depth, *result, angle, canvas,
                  lv::core::CanvasWindow{0, 0, result->height})) {
        DisposeLVIMG(result);
        return kFailure;
    }
    *out = result;
    return 0;
}

}  // namespace

std::int32_t QDRotate(const LVIMG* page, const ImageDescription* desc, LVIMG** out, double angle)
{
    return rotateCommon(page, desc, out, angle, nullptr, false);
}

std::int32_t QDRotateEx(const LVIMG* page, const ImageDescription* desc, LVIMG** out, double angle,
                        Rect* rect)
{
    return rotateCommon(page, desc, out, angle, rect, true);
}

// Draws into `kept`, a page that the caller made and still owns, the part of the turned canvas
// that starts at the moved rectangle's corner. How much is drawn follows from the size of `kept`,
// while the rectangle's right and bottom count only for growing the canvas.
std::int32_t lv::core::rotateKeptPart(const LVIMG* page, const ImageDescription* desc, double angle,
                                      Rect* rect, LVIMG* kept)
{
    if (rect == nullptr || kept == nullptr || kept->data == nullptr || !turnablePage(page, desc)) {
        return kFailure;
    }
    const std::int32_t turnedDepth = desc->depth == 1 ? 8 : desc->depth;
    // A 1-bit page counts as 8 because it is turned as its gray copy, so `kept` must be 32-bit
    // exactly when the source page is.
    if ((kept->depth == 32) != (turnedDepth == 32) || kept->width <= 0 || kept->height <= 0) {
        return kFailure;
    }
    // The move is done on a copy and written back at the end, so the caller's rectangle is
    // unchanged whenever this fails.
    Rect moved = *rect;
    const Canvas canvas = canvasOf(*page, &moved);
    const auto canvasWidth = static_cast<std::int32_t>(std::trunc(canvas.width));
    const auto canvasHeight = static_cast<std::int32_t>(std::trunc(canvas.height));
    // canvasOf() has left no negative corner, so checking the far edges is enough: with moved.left
    // 100 and a canvas 1000 wide, a kept page of 900 fits and one of 901 is refused.
    if (canvas.width > 0x7FFF || canvas.height > 0x7FFF || moved.left + kept->width > canvasWidth ||
        moved.top + kept->height > canvasHeight) {
        return kFailure;
    }
    if (!turnOnto(*page, desc->depth, *kept, angle, canvas,
                  lv::core::CanvasWindow{moved.left, moved.top, canvasHeight})) {
        // The gray copy of a 1-bit page is the one step of turnOnto() that can fail, hence a
        // memory code rather than kFailure.
        return kMemFull;
    }
    *rect = moved;
    return 0;
}

// The pixel format comes from `depth` alone; the page's own depth is not read. A depth of 40 is
// written as 40 - 32 = 8. *info holds the page's pixel pointer, so it can be used only while the
// page lives.
std::int32_t readBitmapInfoByDepth(const LVIMG* page, BitmapInfo* info, std::int32_t depth)
{
    if (page == nullptr) {
        LvTraceFailure("JPI/readBitmapInfo()", 0, kParamErr, "theWorld is NULL");
        return kParamErr;
    }
    if (info == nullptr) {
        LvTraceFailure("JPI/readBitmapInfo()", 0, kParamErr, "bi is NULL");
        return kParamErr;
    }
    *info = BitmapInfo{page->width,         page->height,
                       depth == 1 ? 1 : 8,  depth > 32 ? depth - 32 : depth,
                       page->rowBytes,      page->size,
                       depth == 32 ? 6 : 0, 0,
                       page->data,          0};
    return 0;
}

std::int32_t QDRotate_f(const LVIMG* page, ImageDescription* desc, LVIMG** out, double angle)
{
    // On entry *out must be null or a page that may be disposed. It is freed before the other
    // arguments are checked, so it must not be the page to turn.
    if (out != nullptr && *out != nullptr) {
        disposeOut(out);
    }
    if (page == nullptr || desc == nullptr || out == nullptr || page->data == nullptr) {
        return kParamErr;
    }
    // The comparison is exact: any other angle, 0 and 360 included, returns 0 with *out null, so a
    // caller has to look at *out and not just at the result.
    if (angle != 90.0 && angle != 180.0 && angle != 270.0) {
        return 0;
    }
    // The image library's switch, read during this turn: a colour page of 600 dpi and more
    // on a machine of 128 MiB or less gives up a turn that runs past its time. A machine
    // that does not tell its memory leaves the switch as it is.
    if (desc->vRes > 599 && desc->depth == 32) {
        const std::uint64_t memory = lv::plat::physicalMemoryBytes();
        if (memory != 0 && memory <= kSmallMachineBytes) {
            g_bCheckMemory = 1;
        }
    } else {
        g_bCheckMemory = 0;
    }
    ABITMAP source;
    source.data = page->data;
    source.size = page->size;
    source.depth = static_cast<std::uint8_t>(desc->depth == 40 ? 8 : desc->depth);
    source.width = page->width;
    source.height = page->height;
    source.bpl = page->rowBytes;
    ABITMAP turned;
    ABMPHANDLE handle = angle == 90.0    ? abmp_rotate90(&turned, &source)
                        : angle == 180.0 ? abmp_rotate180(&turned, &source)
                                         : abmp_rotate270(&turned, &source);
    if (handle == nullptr) {
        return kMemFull;
    }
    const Rect bounds{0, 0, static_cast<std::int16_t>(turned.height),
                      static_cast<std::int16_t>(turned.width)};
    LVIMG* result = nullptr;
    const std::int32_t depth = desc->depth;
    if (turned.width > 0x7FFF || turned.height > 0x7FFF ||
        CreateNewLVIMGPtr(&result, &bounds, depth) != 0) {
        abmp_dispose(handle);
        return kFailure;
    }
    const std::size_t copy = static_cast<std::size_t>(std::min(result->rowBytes, turned.bpl));
    for (std::int32_t y = 0; y < turned.height; ++y) {
        std::memcpy(result->data + static_cast<std::size_t>(y) * result->rowBytes,
                    turned.data + static_cast<std::size_t>(y) * turned.bpl, copy);
    }
    // The turned pixels are read up to this point, so the handle goes after the copy; the failure
    // exit above disposes it as well.
    abmp_dispose(handle);
    // A quarter turn exchanges the axes: 600 by 300 dpi becomes 300 by 600, while a half turn
    // keeps them. The description changes only past the last failure exit, so after an error it
    // still fits the old page.
    if (angle != 180.0) {
        std::swap(desc->hRes, desc->vRes);
    }
    desc->width = static_cast<std::uint16_t>(result->width);
    desc->height = static_cast<std::uint16_t>(result->height);
    desc->dataSize = result->size;
    *out = result;
    return 0;
}

std::int32_t QDCreateThumbNailImg(const LVIMG* page, const ImageDescription* desc, LVIMG** out)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    _P2IIMG view;
    _P2IIMG thumb{};
    if (page == nullptr || desc == nullptr || out == nullptr ||
        LVIMG2P2IIMG(page, desc, &view) != 0) {
        return kParamErr;
    }
    std::int32_t err = P2iMakeThumbnail(&view, &thumb);
    if (err == 0) {
        err = P2IIMG2LVIMG(&thumb, out);
    }
    // P2IIMG2LVIMG() has copied the pixels into a page of their own, so the library's image can
    // go. The call is also made when a step failed, which is why `thumb` starts zeroed.
    P2iFreeThumbnailImg(&thumb);
    return err;
}

std::int32_t QDPreviewZoomImg(const LVIMG* page, const ImageDescription* desc, LVIMG** out,
                              std::uint32_t* basis)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    _P2IIMG view;
    _P2IIMG preview{};
    if (page == nullptr || desc == nullptr || out == nullptr || basis == nullptr ||
        LVIMG2P2IIMG(page, desc, &view) != 0) {
        return kParamErr;
    }
    std::int32_t err = P2iPreviewZoomImage(&view, &preview, basis);
    if (err == 0) {
        err = P2IIMG2LVIMG(&preview, out);
    }
    P2iFreeThumbnailImg(&preview);
    return err;
}

std::int32_t QDGray2TimeScale(const LVIMG* page, ImageDescription* desc, LVIMG** out,
                              std::int32_t* libraryResult)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    _P2IIMG view;
    // 0x3FFF is 16383, the largest size whose double, 32766, fits a Rect edge; 16384 would give
    // 32768.
    if (page == nullptr || desc == nullptr || out == nullptr || libraryResult == nullptr ||
        LVIMG2P2IIMG(page, desc, &view) != 0 || page->width > 0x3FFF || page->height > 0x3FFF) {
        return kParamErr;
    }
    const Rect bounds{0, 0, static_cast<std::int16_t>(2 * page->height),
                      static_cast<std::int16_t>(2 * page->width)};
    const std::int32_t err = CreateNewLVIMGPtr(out, &bounds, page->depth);
    if (err != 0) {
        return err;
    }
    // The library draws straight into the new page through this view. Its size starts at zero and
    // is left to the library call to fill; the description's dataSize is taken from it below.
    _P2IIMG doubled{};
    doubled.data = (*out)->data;
    doubled.rowBytes = (*out)->rowBytes;
    const std::int32_t factor[4] = {20, 0, 0, 0};
    *libraryResult = P2i_gray_scale(&view, factor, &doubled);
    if (*libraryResult < 0) {
        return kFailure;  // the new page stays in *out for the caller to dispose
    }
    // Size and resolution double together, so the page keeps its physical size: 2480 pixels at 300
    // dpi become 4960 at 600.
    desc->width = static_cast<std::uint16_t>(2 * desc->width);
    desc->height = static_cast<std::uint16_t>(2 * desc->height);
    desc->hRes *= 2;
    desc->vRes *= 2;
    desc->dataSize = doubled.size;
    desc->depth = 8;
    return 0;
}

std::int32_t QDIsWhitePage(const LVIMG* page, const ImageDescription* desc, std::int32_t lines,
                           std::int32_t* result)
{
    _P2IIMG view;
    if (page == nullptr || desc == nullptr || result == nullptr ||
        LVIMG2P2IIMG(page, desc, &view) != 0) {
        return kParamErr;
    }
    // With 100 lines endY becomes 99, because the end is inclusive. Just the view is cut and the
    // page stays whole; 0, or a count of at least the page's height, has all rows judged.
    if (lines != 0 && lines < view.height) {
        view.height = lines;
        view.endY = view.startY + lines - 1;
    }
    std::uint32_t option = 1;
    std::uint8_t record[20] = {};
    return P2iJugWhitePaper3(&view, &option, 0, 0, record, result);
}

std::int32_t QDIsWhitePage2(const LVIMG* page, const ImageDescription* desc)
{
    _P2IIMG view;
    if (page == nullptr || desc == nullptr || LVIMG2P2IIMG(page, desc, &view) != 0) {
        return kParamErr;
    }
    std::uint32_t option = 1;
    std::uint8_t record[20] = {1};
    return P2iJugWhitePaper2(&view, &option, 0, 0, record);
}

std::int32_t QDGetColorMode(const LVIMG* colour, const ImageDescription* desc, const LVIMG* gray,
                            const ImageDescription* grayDesc, std::int32_t grayOption,
                            std::int32_t mode, std::int32_t level)
{
    _P2IIMG view;
    if (colour == nullptr || desc == nullptr || desc->depth != 32 ||
        LVIMG2P2IIMG(colour, desc, &view) != 0) {
        // 32 is the answer when nothing can be judged, so bad input, and a negative library result
        // further down, count as colour instead of giving an error code.
        return 32;
    }
    const int reducedMode = mode == 16 ? 16 : 0;
    // These reduced values go to P2iGetBestDepthEx2 alone. The other two functions get the address
    // of the level as given, which is this function's own copy, so a write to it would not reach
    // the caller.
    const int reducedLevel = (level == 1 || level == 2 || level == -1 || level == -2) ? level : 0;
    const bool bestDepth = g_nBestDepthFunction.load() == 1;
    _P2IDOptG option;
    int result = 0;
    if (gray != nullptr) {
        _P2IIMG grayView;
        if (grayDesc == nullptr || !isGray(grayDesc->depth) ||
            LVIMG2P2IIMG(gray, grayDesc, &grayView) != 0) {
            return 32;
        }
        option.word[0] = grayOption == 1 ? 1 : 0;
        result = bestDepth ? P2iGetBestDepthEx(&view, &level, &grayView, option)
                           : P2iGetBestDepthEx2(&view, reducedMode, reducedLevel, 0, 0, &grayView,
                                                option);
    } else if (bestDepth) {
        result = P2iGetBestDepth(&view, &level, 0, 0);
        // A result of 24 is not a depth that CreateNewLVIMGPtr() accepts, so it is folded into 32,
        // the depth of colour pages here.
        if (result == 24) {
            result = 32;
        }
    } else {
        result = P2iGetBestDepthEx2(&view, reducedMode, reducedLevel, 0, 0, nullptr, option);
    }
    return result < 0 ? 32 : result;
}

std::int32_t QDGray2Mono(const LVIMG* page, ImageDescription* desc, LVIMG** out, std::int32_t level,
                         std::int32_t* libraryResult)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    _P2IIMG view;
    if (page == nullptr || desc == nullptr || out == nullptr || libraryResult == nullptr ||
        LVIMG2P2IIMG(page, desc, &view) != 0) {
        return kParamErr;
    }
    IN_PARA_GR2MO param;
    param.mode = 0;  // adaptive
    param.level = level;
    _P2IIMG mono{};
    *libraryResult = P2i_gray2mono(&view, &param, &mono);
    std::int32_t err = 0;
    if (*libraryResult < 0) {
        err = kFailure;
    } else {
        err = P2IIMG2LVIMG(&mono, out);
        if (err == 0) {
            // Depth and dataSize change only after a good copy, so on an error the description
            // still fits the gray page.
            desc->dataSize = (*out)->size;
            desc->depth = 1;
        }
    }
    // Reached on the failure path too, hence the zeroed `mono`; on success the pixels have already
    // been copied out of it.
    P2i_gray2mono_free(nullptr, nullptr, &mono);
    return err;
}

// Measures the skew with the function that suits the page's depth and says whether to correct it.
// The return value has to be looked at first: once the arguments pass, *needDeskew is true before
// the measurement and stays true when an error code comes back.
std::int32_t QDNeedKatamuki(const LVIMG* page, const ImageDescription* desc, double* angle,
                            bool* needDeskew)
{
    _P2IIMG view;
    if (page == nullptr || desc == nullptr || angle == nullptr || needDeskew == nullptr ||
        LVIMG2P2IIMG(page, desc, &view) != 0) {
        return kParamErr;
    }
    *needDeskew = true;
    int result = 0;
    if (page->depth == 1) {
        ABITMAP bitmap;
        pv_copystruct_P2I2abmp(&view, &bitmap, 0);
        result = abmp_skew(&bitmap, view.xRes, angle, 1, nullptr, 10);
    } else if (isGray(page->depth)) {
        result = color_skew_degree(&view, angle, nullptr);
    } else {
        return kBadDepth;
    }
    if (result == 0) {
        // The limit itself still counts as correctable: 5.3 degrees leaves the flag true, 5.4
        // clears it. *angle keeps the measured value either way.
        if (*angle < -kMaxDeskewDegrees || *angle > kMaxDeskewDegrees) {
            *needDeskew = false;
        }
        return 0;
    }
    // Code 3 counts as success with nothing to deskew; *angle is then whatever the library left in
    // it.
    if (result == 3) {
        *needDeskew = false;
        return 0;
    }
    return result;
}

namespace {

// Finds the export by name on each call and calls it through Fn. The compiler cannot compare Fn
// with the library's function, so each wrapper's alias has to agree with the export in its
// parameters and return type.
template <typename Fn, typename... Args>
std::int32_t forward(const char* name, Args... args)
{
    void* library = g_hRotationLibrary.load();
    auto fn = lv::plat::findFunction<Fn>(library, name);
    if (fn == nullptr) {
        LvTraceFailure(name, 0, kFailure, "The export is missing.");
        return kFailure;
    }
    // The result is cut to its low 16 bits and sign-extended: 0x0000FFCE becomes -50.
    return static_cast<std::int16_t>(fn(args...));
}

}  // namespace

std::int32_t DeskewImageWithIPP(LVIMG* page, ImageDescription* desc, LVIMG** out, double angle,
                                std::int32_t mode, bool flag)
{
    using Fn = std::int32_t (*)(LVIMG*, ImageDescription*, LVIMG**, double, std::int32_t, bool);
    // When the export is missing, kFailure comes back with *out untouched, so a caller that tests
    // *out has to clear it beforehand.
    return forward<Fn>("DeskewImageWithIPP", page, desc, out, angle, mode, flag);
}

std::int32_t DeskewImageInPlaceWithIPP(LVIMG* page, ImageDescription* desc, double angle,
                                       std::int32_t mode, bool flag, DeskewDrawnRow drawn,
                                       void* context)
{
    using Fn = std::int32_t (*)(LVIMG*, ImageDescription*, double, std::int32_t, bool,
                                DeskewDrawnRow, void*);
    return forward<Fn>("DeskewImageInPlaceWithIPP", page, desc, angle, mode, flag, drawn, context);
}

std::int32_t DeskewImageWithIPPEx(LVIMG* page, ImageDescription* desc, LVIMG** out, double angle,
                                  std::int32_t mode, bool flag, Rect* rect)
{
    using Fn =
        std::int32_t (*)(LVIMG*, ImageDescription*, LVIMG**, double, std::int32_t, bool, Rect*);
    return forward<Fn>("DeskewImageWithIPPEx", page, desc, out, angle, mode, flag, rect);
}

std::int32_t DeskewKeptPartWithIPP(LVIMG* page, ImageDescription* desc, LVIMG* kept, double angle,
                                   std::int32_t mode, bool flag, Rect* rect)
{
    using Fn =
        std::int32_t (*)(LVIMG*, ImageDescription*, LVIMG*, double, std::int32_t, bool, Rect*);
    // `kept` is a plain page pointer, not an output slot: the caller makes the page first, as for
    // rotateKeptPart().
    return forward<Fn>("DeskewKeptPartWithIPP", page, desc, kept, angle, mode, flag, rect);
}

std::int32_t RotateImageWithIPP(LVIMG* page, ImageDescription* desc, LVIMG** out, double angle,
                                std::int32_t mode)
{
    using Fn = std::int32_t (*)(LVIMG*, ImageDescription*, LVIMG**, double, std::int32_t);
    return forward<Fn>("RotateImageWithIPP", page, desc, out, angle, mode);
}
