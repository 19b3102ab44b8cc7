// The rotation library's page operations: canvases, fills and placements over the rotation
// back end.
#include "lvipp/IPPWrap.h"

#include "lvipp/RotateKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lv::ipp {

namespace {

// Turns pages by an angle, doing the checks, canvas sizes, backgrounds and placements here and
// leaving the pixels to the rotation back end. The page operations narrow the page to a
// SourcePlane, settle a target, then call rotate, rotateCenter or rotateCenterInPlace. Those that
// return a new page own it until they succeed and dispose of it on failure. DeskewImageWithIPPEx
// and DeskewKeptPartWithIPP share growCanvas, so a kept part gets the bytes the full canvas would
// hold there.
constexpr int kMaxSide = 0x7FFF;  // page rectangles hold 16-bit values

// Bytes per pixel of the depths the back end turns; 0 for the others.
int channelsOf(int depth)
{
    switch (depth) {
        case 8:
        case 40:
            return 1;
        case 24:
            return 3;
        case 32:
            return 4;
        // A 1-bit page lands here too; callers take 0 as a refusal.
        default:
            return 0;
    }
}

bool isGray(int depth) { return depth == 8 || depth == 40; }

// Disposes of whatever *out holds and clears it, so the caller never sees a half-made page. On
// exits before newCanvas has run, *out is still the value passed in, so it must be initialised on
// entry.
std::int32_t fail(LVIMG** out, std::int32_t code)
{
    DisposeLVIMG(*out);
    *out = nullptr;
    return code;
}

// The page as its description gives it; false when the description promises more rows,
// columns or bytes per pixel than the page holds.
bool sourceOf(const LVIMG* page, const ImageDescription* d, SourcePlane* src)
{
    // The two gray depths count as one layout: a page of depth 8 may be described as 40, and the
    // other way round.
    const bool sameLayout = page->depth == d->depth || (isGray(page->depth) && isGray(d->depth));
    // A description smaller than the page is accepted and selects its top left part, because the
    // plane keeps the page's own rowBytes as its line step.
    if (page->data == nullptr || !sameLayout || d->width == 0 || d->height == 0 ||
        d->width > page->width || d->height > page->height) {
        return false;
    }
    *src = SourcePlane{page->data, d->width, d->height, page->rowBytes};
    return true;
}

// A new page of the size and depth; its pixels are written by the turn.
std::int32_t newCanvas(LVIMG** out, int width, int height, int depth)
{
    *out = nullptr;
    // Must come before the casts below: a width of 40000 would wrap to -25536 in a 16-bit field.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return kParamErr;
    }
    // Rect is ordered top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
    return CreateNewLVIMGPtr(out, &bounds, depth);
}

void fillPixels(std::uint8_t* bytes, std::size_t count, std::uint32_t xrgb)
{
    // Splitting the value by shifts fixes the order in memory on any machine: 0x00FFFFFF is stored
    // as 0, 255, 255, 255.
    const std::uint8_t pixel[4] = {
        static_cast<std::uint8_t>(xrgb >> 24), static_cast<std::uint8_t>(xrgb >> 16),
        static_cast<std::uint8_t>(xrgb >> 8), static_cast<std::uint8_t>(xrgb)};
    // Writes whole pixels only; up to three bytes left at the end keep their value.
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        std::memcpy(bytes + i, pixel, 4);
    }
}

// The canvas around the turned page: white when asked for (colour channels 255, the x byte
// of 32-bit pixels 0), otherwise zero bytes. Gray canvases are whitened too, so a deskewed
// gray page has no dark wedges where white was asked for.
struct Background
{
    std::uint8_t bytes[4] = {0, 0, 0, 0};
};

Background backgroundOf(int depth, bool white)
{
    Background b;
    if (white) {
        std::memset(b.bytes, 255, sizeof b.bytes);
        if (depth == 32) {
            b.bytes[0] = 0;
        }
    }
    return b;
}

// Copies no pixels: the plane points into the canvas and is valid only as long as the canvas is.
TargetPlane targetOf(LVIMG* canvas)
{
    return TargetPlane{canvas->data, canvas->width, canvas->height, canvas->rowBytes};
}

}  // namespace

// Keeps the size of the described page, so corners that turn past its edges are cut off.
// DeskewImageWithIPPEx is the form that grows the canvas.
std::int32_t DeskewImageWithIPP(LVIMG* page, ImageDescription* description, LVIMG** out,
                                double angle, std::int32_t interpolation, bool fillWhite)
{
    if (out == nullptr) {
        return kParamErr;
    }
    SourcePlane src;
    if (page == nullptr || description == nullptr || !sourceOf(page, description, &src)) {
        return fail(out, kParamErr);
    }
    if (const std::int32_t rc = newCanvas(out, src.width, src.height, description->depth);
        rc != 0) {
        return fail(out, rc);
    }
    if (fillWhite && description->depth == 1) {
        return fail(out, kParamErr);  // a 1-bit page has no white to fill with
    }
    if (const int rc = staticInit(); rc != 0) {
        return fail(out, rc);
    }
    const int channels = channelsOf(description->depth);
    const Background fill = backgroundOf(description->depth, fillWhite);
    // The centre is given in pixel positions, which run from 0 to width - 1: for a width of 5 it
    // is 2, the middle pixel, and for 4 it is 1.5.
    if (channels == 0 ||
        rotateCenter(channels, src, targetOf(*out), angle, (src.width - 1) * 0.5,
                     (src.height - 1) * 0.5, interpolation, fill.bytes) != kStsOk) {
        return fail(out, kRotateFailed);
    }
    return 0;
}

std::int32_t DeskewImageInPlaceWithIPP(LVIMG* page, ImageDescription* description, double angle,
                                       std::int32_t interpolation, bool fillWhite, DrawnRow drawn,
                                       void* context)
{
    SourcePlane src;
    if (page == nullptr || description == nullptr || !sourceOf(page, description, &src) ||
        (fillWhite && description->depth == 1)) {
        return kParamErr;
    }
    // the page must be laid out as the canvas DeskewImageWithIPP would make for it
    const std::int32_t depth = description->depth;
    const int channels = channelsOf(depth);
    // Here the depths must be equal, unlike in sourceOf, since the canvas would take the
    // description's depth. The size is compared in 64 bits so that the product cannot overflow.
    if (channels == 0 || !fillWhite || page->depth != depth || src.width != page->width ||
        src.height != page->height || page->rowBytes != LvRowBytes(depth, page->width) ||
        static_cast<std::uint64_t>(page->size) !=
            static_cast<std::uint64_t>(page->rowBytes) * static_cast<std::uint64_t>(page->height)) {
        return kNotInPlace;
    }
    if (const int rc = staticInit(); rc != 0) {
        return kRotateFailed;
    }
    const Background fill = backgroundOf(depth, fillWhite);
    // The page is both source and target; the back end holds drawn rows back until no later row
    // needs the lines they replace.
    const int rc =
        rotateCenterInPlace(channels, targetOf(page), angle, (src.width - 1) * 0.5,
                            (src.height - 1) * 0.5, interpolation, fill.bytes, drawn, context);
    if (rc == kStsOk) {
        return 0;
    }
    // The back end gives kStsNotInPlace before it writes anything: for whole-pixel turns (even an
    // angle of 0), turns that reach too many lines, or when working memory is short.
    return rc == kStsNotInPlace ? kNotInPlace : kRotateFailed;
}

namespace {

// The grown canvas of DeskewImageWithIPPEx and the page's place on it.
struct GrownCanvas
{
    int width = 0;
    int height = 0;
    Placement where;
    Rect rect;  // the crop rectangle in the canvas's frame
};

// Grows the canvas to hold *cropRect as DeskewImageWithIPPEx does; -50 when the rewritten
// rectangle would not fit its 16-bit fields.
std::int32_t growCanvas(const SourcePlane& src, const Rect& cropRect, double angle,
                        GrownCanvas* canvas)
{
    // Worked out in int, because negating or moving 16-bit values can leave their range.
    int top = cropRect.top;
    int left = cropRect.left;
    int bottom = cropRect.bottom;
    int right = cropRect.right;
    int canvasWidth = src.width;
    int canvasHeight = src.height;
    int moveX = 0;
    int moveY = 0;
    // A crop that starts above the page pushes everything down. With a page 100 high and a crop
    // from -10 to 90, moveY is 10, the canvas becomes 110 high and the crop runs from 0 to 100.
    if (top < 0) {
        moveY = -top;
        canvasHeight += moveY;
        bottom += moveY;
        top = 0;
    }
    if (left < 0) {
        moveX = -left;
        canvasWidth += moveX;
        right += moveX;
        left = 0;
    }
    // The canvas also grows for a crop past the right or bottom edge, and never gets smaller than
    // the page.
    canvasWidth = std::max(canvasWidth, right);
    canvasHeight = std::max(canvasHeight, bottom);
    // Only the rectangle is checked here. The canvas can still be too large: a page 32000 wide
    // with left at -1000 needs 33000, which the callers must refuse.
    if (bottom > kMaxSide || right > kMaxSide) {
        return kParamErr;  // the rewritten rectangle would not fit its fields
    }
    canvas->width = canvasWidth;
    canvas->height = canvasHeight;
    canvas->where = Placement{angle, 0, 0};
    // The shift is found for the page alone, about its own centre, and then moved with the page.
    // Using the grown canvas's centre would displace the picture.
    getRotateShift((src.width - 1) * 0.5, (src.height - 1) * 0.5, angle, &canvas->where.xShift,
                   &canvas->where.yShift);
    canvas->where.xShift += moveX;
    canvas->where.yShift += moveY;
    canvas->rect = Rect{static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
                        static_cast<std::int16_t>(bottom), static_cast<std::int16_t>(right)};
    return 0;
}

}  // namespace

std::int32_t DeskewImageWithIPPEx(LVIMG* page, ImageDescription* description, LVIMG** out,
                                  double angle, std::int32_t interpolation, bool fillWhite,
                                  Rect* cropRect)
{
    if (out == nullptr) {
        return kParamErr;
    }
    SourcePlane src;
    if (page == nullptr || description == nullptr || cropRect == nullptr ||
        !sourceOf(page, description, &src)) {
        return fail(out, kParamErr);
    }
    GrownCanvas canvas;
    // growCanvas only reads *cropRect; the new rectangle is stored after the turn succeeds, so a
    // failed call leaves the caller's values as they were.
    if (const std::int32_t rc = growCanvas(src, *cropRect, angle, &canvas); rc != 0) {
        return fail(out, rc);
    }
    if (const std::int32_t rc = newCanvas(out, canvas.width, canvas.height, description->depth);
        rc != 0) {
        return fail(out, rc);
    }
    if (fillWhite && description->depth == 1) {
        return fail(out, kParamErr);
    }
    if (const int rc = staticInit(); rc != 0) {
        return fail(out, rc);
    }
    const int channels = channelsOf(description->depth);
    const Background fill = backgroundOf(description->depth, fillWhite);
    if (channels == 0 ||
        rotate(channels, src, targetOf(*out), canvas.where, interpolation, fill.bytes) != kStsOk) {
        return fail(out, kRotateFailed);
    }
    *cropRect = canvas.rect;
    return 0;
}

// Draws just the crop rectangle's part of the grown canvas into a page the caller already has,
// which saves making the full canvas. That page stays the caller's on failure too.
std::int32_t DeskewKeptPartWithIPP(LVIMG* page, ImageDescription* description, LVIMG* kept,
                                   double angle, std::int32_t interpolation, bool fillWhite,
                                   Rect* cropRect)
{
    SourcePlane src;
    if (page == nullptr || description == nullptr || cropRect == nullptr || kept == nullptr ||
        kept->data == nullptr || !sourceOf(page, description, &src)) {
        return kParamErr;
    }
    GrownCanvas canvas;
    if (const std::int32_t rc = growCanvas(src, *cropRect, angle, &canvas); rc != 0) {
        return rc;
    }
    // the canvas is never made, but one DeskewImageWithIPPEx could not make is refused alike
    const int channels = channelsOf(description->depth);
    const int width = canvas.rect.right - canvas.rect.left;
    const int height = canvas.rect.bottom - canvas.rect.top;
    // The kept page must match the crop exactly in width and height, while its depth need only
    // have the same bytes per pixel, so 8 and 40 are interchangeable. Its line step and total size
    // are checked because the back end writes through them without knowing the size.
    if (canvas.width > kMaxSide || canvas.height > kMaxSide || kept->width != width ||
        kept->height != height || channelsOf(kept->depth) != channels ||
        kept->rowBytes < static_cast<std::int64_t>(width) * channels ||
        static_cast<std::int64_t>(kept->rowBytes) * height >
            static_cast<std::int64_t>(kept->size)) {
        return kParamErr;
    }
    if (fillWhite && description->depth == 1) {
        return kParamErr;
    }
    if (const int rc = staticInit(); rc != 0) {
        return rc;
    }
    const Background fill = backgroundOf(description->depth, fillWhite);
    // The placement stays that of the whole canvas; the origin tells the back end which canvas
    // pixel is the kept page's (0, 0).
    if (channels == 0 || rotate(channels, src, targetOf(kept), canvas.where, interpolation,
                                fill.bytes, Origin{canvas.rect.left, canvas.rect.top}) != kStsOk) {
        return kRotateFailed;
    }
    *cropRect = canvas.rect;
    return 0;
}

std::int32_t RotateImageWithIPP(LVIMG* page, ImageDescription* description, LVIMG** out,
                                double angle, std::int32_t interpolation)
{
    if (out == nullptr) {
        return kParamErr;
    }
    SourcePlane src;
    if (page == nullptr || description == nullptr || !sourceOf(page, description, &src)) {
        return fail(out, kParamErr);
    }
    if (const int rc = staticInit(); rc != 0) {
        return fail(out, rc);
    }
    // Fractions are dropped, so 90.7 counts as 90. An angle that is not finite becomes 0, which is
    // refused below like any other angle that is not a quarter or half turn.
    const double whole = std::isfinite(angle) ? std::trunc(angle) : 0.0;
    const bool counterClockwise = whole == 270.0 || whole == -90.0;
    const bool clockwise = whole == 90.0 || whole == -270.0;
    const bool half = whole == 180.0 || whole == -180.0;
    if (!counterClockwise && !clockwise && !half) {
        return fail(out, kNotQuarterTurn);
    }
    const int w = src.width;
    const int h = src.height;
    // A quarter turn swaps the sides: a page 200 wide and 100 high needs a canvas 100 wide and 200
    // high.
    const std::int32_t rc =
        half ? newCanvas(out, w, h, description->depth) : newCanvas(out, h, w, description->depth);
    if (rc != 0) {
        return fail(out, rc);
    }
    const int channels = channelsOf(description->depth);
    if (channels == 0) {
        return fail(out, kRotateFailed);
    }
    int status = kStsOk;
    if (half) {
        // Passes exactly 180, not the caller's angle, so that a dropped fraction cannot tilt the
        // result; pixel (x, y) comes from (w - 1 - x, h - 1 - y).
        status = rotateCenter(channels, src, targetOf(*out), 180.0, (w - 1) * 0.5, (h - 1) * 0.5,
                              interpolation);
    } else if (counterClockwise) {
        // The shift of w - 1 makes target row 0 read the source's last column from top to bottom,
        // and row r the column w - 1 - r.
        status = rotate(channels, src, targetOf(*out), Placement{90.0, 0, w - 1.0}, interpolation);
    } else {
        // Here row 0 reads the first column from bottom to top, starting at line h - 1.
        status = rotate(channels, src, targetOf(*out), Placement{-90.0, h - 1.0, 0}, interpolation);
    }
    return status == kStsOk ? 0 : fail(out, kRotateFailed);
}

// Turns source about its centre onto a new canvas of destination's size, centre on centre. The
// earlier destination->data is neither read nor freed here, and each failure gives kUniteFailed
// with both records unchanged.
std::int32_t UniteImageIplRotateImage(ABITMAP* destination, const ABITMAP* source, double angle,
                                      LVIMG** out)
{
    if (destination == nullptr || source == nullptr || out == nullptr ||
        source->depth != destination->depth) {
        return kUniteFailed;
    }
    const int channels = channelsOf(source->depth);
    const int dw = destination->width;
    const int dh = destination->height;
    LVIMG* canvas = nullptr;
    if (newCanvas(&canvas, dw, dh, destination->depth) != 0) {
        return kUniteFailed;
    }
    // rotate gets no background below, so this fill is what remains around the turned source and
    // what its smoothed edges blend with: white for 32-bit pixels, zero bytes for the rest.
    if (canvas->depth == 32) {
        fillPixels(canvas->data, canvas->size, 0x00FFFFFF);
    } else {
        std::memset(canvas->data, 0, canvas->size);
    }
    // the turn is laid out with the destination's own bytes per line, which must fit
    const std::int64_t bpl = destination->bpl;
    // Compared in 64 bits: each line must hold dw pixels, and dh such lines must fit in the
    // canvas's own memory.
    if (channels == 0 || bpl < static_cast<std::int64_t>(dw) * channels ||
        bpl * dh > static_cast<std::int64_t>(canvas->size)) {
        DisposeLVIMG(canvas);
        return kUniteFailed;
    }
    // Angles above 180 are first brought to their negative equal, then the sign is turned round
    // for the back end: 270 becomes -90 and then 90, while 90 becomes -90.
    const double turn = -(angle > 180.0 ? angle - 360.0 : angle);
    Placement where{turn, 0, 0};
    // The first step turns the source about its own centre, the next two move that centre onto the
    // destination's: a source 100 wide on a destination 140 wide moves right by 20.
    getRotateShift(source->width * 0.5, source->height * 0.5, turn, &where.xShift, &where.yShift);
    where.xShift += dw * 0.5 - source->width * 0.5;
    where.yShift += dh * 0.5 - source->height * 0.5;
    const SourcePlane src{source->data, source->width, source->height, source->bpl};
    const TargetPlane dst{canvas->data, dw, dh, static_cast<int>(bpl)};
    if (staticInit() != kStsOk ||
        rotate(channels, src, dst, where, kInterLinear | kSmoothEdge) != kStsOk) {
        DisposeLVIMG(canvas);
        return kUniteFailed;
    }
    // set only now, so a failure never leaves the record pointing at freed pixels
    destination->data = canvas->data;
    *out = canvas;
    return 0;
}

std::int16_t LvSetRect(Rect* rect, std::int16_t left, std::int16_t top, std::int16_t right,
                       std::int16_t bottom)
{
    if (rect != nullptr) {
        *rect = Rect{top, left, bottom, right};
    }
    // Returned even when rect is null and nothing was stored.
    return bottom;
}

}  // namespace lv::ipp
