// Area recognition with the Japanese engines.
//
// Contents
//   ConvertIDCDtoDIB(), ConvertDIBtoIDCD()   top-down records <-> bottom-up bitmaps
//   CutDIB(), COcrEngine::GetCutDIB()        an area's bits, widened to whole characters
//   pv_ColorToMono*(), DoBinarizeBitMAP()    strongest channel, Otsu's threshold
//   ClearBlocksLine()                        the outside engine's view: only the characters
//   COcrEngine::RecognizeBlocks()            cut, binarise, read, keep the area's characters
//   KNJR_ExecRecogOneArea()                  the service behind ExecRecogOneArea
//
// Notes
//   (1) Bitmaps keep their rows bottom-up; areas and the engines' boxes count rows from the
//       top. GetCutDIB turns the one into the other.
//   (2) A marked area is read from a widened cut (gap filling): the cut reaches across the
//       characters the marker only partly covers, while the marked area itself keeps its own
//       binarisation, and only characters whose boxes meet the marked area count.
//   (3) The outside engine reads pages below 220 dpi from a doubled picture: its cuts are
//       binarised at twice the size, and every position in them is doubled too.
#include "AreaRecognition.h"

#include "Engine.h"

#include "lvimg/ABitmap.h"
#include "lvimg/lbl.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ocrimage/IdcdRoutines.h"
#include "ocrimage/ResultText.h"

namespace lv::ocr {

namespace {

// Turns areas of a page image into text, one stretch of characters per area, each closed by an end
// mark. The page becomes one bottom-up bitmap, from which each area is cut, made black and white,
// read by the loaded engine and filtered into m_result. Order matters: a cut must be 1-bit before
// its bits are overlaid or cleared, and the engine's boxes must be moved to page positions before
// they are compared with the area. DibPtr owns a cut until release() frees it or hands it to the
// outside library. An error stops the reading, yet the remaining areas still get end marks.
constexpr wchar_t kAreaEnd = 0xFFFE;
// Both reaches are scaled by the page's resolution in RecognizeBlocks(): at 300 dpi 125 becomes
// 125 * 300 / 200 = 187 pixels and 20 becomes 30.
constexpr int kMarkerHokanDist = 125;  // gap-filling reach of marker areas at 200 dpi
constexpr int kAreaHokanDist = 20;     // and of other areas

// A negative biHeight marks a top-down bitmap, so the row count is its absolute value.
int heightOf(const BITMAPINFOHEADER& dib)
{
    return dib.biHeight < 0 ? -dib.biHeight : dib.biHeight;
}

// A biClrUsed of 0 means the full palette of the depth, so a 1-bit bitmap has 2 entries and an
// 8-bit one 256. Deeper bitmaps count as having no palette, whatever biClrUsed says.
int paletteEntries(const BITMAPINFOHEADER& dib)
{
    if (dib.biBitCount > 8) {
        return 0;
    }
    return dib.biClrUsed != 0 ? static_cast<int>(dib.biClrUsed) : 1 << dib.biBitCount;
}

// The rows follow the header and the 4-byte palette entries directly, so a wrong entry count would
// shift every pixel: with 2 entries they begin at byte 40 + 8 = 48.
const std::uint8_t* dibRows(const BITMAPINFOHEADER* dib)
{
    return reinterpret_cast<const std::uint8_t*>(dib) + sizeof(BITMAPINFOHEADER) +
           4 * static_cast<std::size_t>(paletteEntries(*dib));
}

// A zero-filled DIB block with the header's fields set and room for its palette and rows.
BITMAPINFOHEADER* newDib(int width, int height, int bits, int entries, std::int32_t ppm)
{
    const std::size_t rows =
        static_cast<std::size_t>(dibStride(width, bits)) * static_cast<std::size_t>(height);
    // Header, palette and rows share one block, so one free releases them all. The zero fill is
    // relied on later: unset palette entries are black and row padding stays 0.
    auto* dib = static_cast<BITMAPINFOHEADER*>(
        std::calloc(1, sizeof(BITMAPINFOHEADER) + 4 * static_cast<std::size_t>(entries) + rows));
    if (dib == nullptr) {
        return nullptr;
    }
    dib->biSize = sizeof(BITMAPINFOHEADER);
    dib->biWidth = width;
    // The positive height declares the rows bottom-up, which the flips in the callers depend on.
    dib->biHeight = height;
    dib->biPlanes = 1;
    dib->biBitCount = static_cast<std::uint16_t>(bits);
    dib->biSizeImage = static_cast<std::uint32_t>(rows);
    dib->biXPelsPerMeter = dib->biYPelsPerMeter = ppm;
    dib->biClrUsed = static_cast<std::uint32_t>(entries);
    return dib;
}

// The leftmost pixel is the top bit of its byte: x = 10 tests mask 0x20 of byte 1.
bool bitAt(const std::uint8_t* row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

void setBit(std::uint8_t* row, int x, bool on)
{
    const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = on ? static_cast<std::uint8_t>(row[x >> 3] | mask)
                     : static_cast<std::uint8_t>(row[x >> 3] & ~mask);
}

// A failed area reading: not a warning (bit 3) and not both low bits.
bool recognitionFailed(int rc) { return rc != 0 && (rc & 8) == 0 && (rc & 3) != 3; }

// The bitmap's 1-bit rows copied top-down, and the reverse.
std::vector<std::uint8_t> topDownBits(const BITMAPINFOHEADER* dib)
{
    const int h = heightOf(*dib);
    const int stride = dibStride(dib->biWidth, 1);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(stride) * h);
    const std::uint8_t* rows = dibRows(dib);
    for (int y = 0; y < h; ++y) {
        std::memcpy(&bits[static_cast<std::size_t>(y) * stride],
                    rows + static_cast<std::size_t>(h - 1 - y) * stride,
                    static_cast<std::size_t>(stride));
    }
    return bits;
}

}  // namespace

// Rounds a row up to whole 4-byte units, as DIB rows require: 33 pixels of 1 bit take 8 bytes, 10
// pixels of 24 bits take 32.
int dibStride(int width, int bits) { return (width * bits + 31) / 32 * 4; }

std::uint8_t* dibRows(BITMAPINFOHEADER* dib)
{
    return const_cast<std::uint8_t*>(dibRows(static_cast<const BITMAPINFOHEADER*>(dib)));
}

// Pixels per metre to dpi, rounded to the nearest. 200 dpi is stored as 7874, and 7874 * 254 +
// 5000 divided by 10000 gives 200 again; without the 5000 it would come back as 199. The 64-bit
// product keeps large values from overflowing.
int dibResolution(const BITMAPINFOHEADER& dib)
{
    return static_cast<int>((static_cast<std::int64_t>(dib.biXPelsPerMeter) * 254 + 5000) / 10000);
}

// Builds a new bitmap from the record, which keeps its own pixels. out is replaced only on
// success; on an error it still holds what it held before.
int ConvertIDCDtoDIB(const IDCD_IMAGE* image, short copy, DibPtr& out, short format)
{
    if (image == nullptr || image->data == nullptr || format != 1) {
        return kAreaUnsupported;
    }
    if (copy != 0) {
        return kAreaEmptyCut;
    }
    const int w = image->width;
    const int h = image->height;
    const int bits = image->depth;
    // The row length must cover the pixels and the stated length must cover all rows, because the
    // copy below reads bpl-spaced rows without further checks. The product is taken in 64 bits so
    // that it cannot wrap and pass.
    if ((bits != 1 && bits != 8 && bits != 24) || w == 0 || h == 0 ||
        image->bpl < (w * bits + 7) / 8 ||
        static_cast<std::uint64_t>(image->bpl) * h > image->length) {
        return kAreaUnsupported;
    }
    const int entries = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    const auto ppm = static_cast<std::int32_t>(image->dpi / 25.4 * 1000.0);
    DibPtr dib(newDib(w, h, bits, entries, ppm));
    if (!dib) {
        return kAreaMemory;
    }
    auto* palette = reinterpret_cast<std::uint8_t*>(dib.get()) + sizeof(BITMAPINFOHEADER);
    // Entry 0 is set to white and entry 1 stays black from the zero fill, so in these bitmaps a
    // set bit is ink.
    if (bits == 1) {
        std::memset(palette, 255, 3);  // white, then black
    } else if (bits == 8) {
        for (int i = 0; i < 256; ++i) {
            std::memset(palette + 4 * i, i, 3);
        }
    }
    const int stride = dibStride(w, bits);
    std::uint8_t* rows = dibRows(dib.get());
    // The two row lengths may differ either way. A 10-pixel 1-bit record may have 2 bytes per row
    // against the bitmap's 4, and the other 2 then stay zero; a longer record row is cut at the
    // stride.
    const std::size_t used = std::min<std::size_t>(image->bpl, static_cast<std::size_t>(stride));
    for (int y = 0; y < h; ++y) {
        std::memcpy(rows + static_cast<std::size_t>(h - 1 - y) * stride,
                    image->data + static_cast<std::size_t>(y) * image->bpl, used);
    }
    // Bitmap rows hold blue first, so records with the other channel order are swapped in place.
    if (bits == 24 && image->rgbOrder == 1) {
        invertRGB(rows, w, h, stride);
    }
    // The palette wants 1 for black, so a record with the opposite meaning is inverted. That also
    // turns the zero padding into ones, which the loop below clears: a width of 10 has 22 spare
    // bits in its 32-bit row.
    if (bits == 1 && image->bwBlack == 0) {
        invertBW(rows, h, stride);
        const int spare = stride * 8 - w;  // keep the padding white
        for (int y = 0; y < h && spare > 0; ++y) {
            for (int x = w; x < stride * 8; ++x) {
                setBit(rows + static_cast<std::size_t>(y) * stride, x, false);
            }
        }
    }
    out = std::move(dib);
    return 0;
}

// With copy 1 and a positive height the record gets its own top-down rows, which the caller frees
// with std::free. Otherwise data points at the bitmap's rows in their stored order, must not be
// freed and lives no longer than the bitmap.
int ConvertDIBtoIDCD(const BITMAPINFOHEADER* dib, short copy, IDCD_IMAGE* out, short format)
{
    if (dib == nullptr || out == nullptr || format != 0) {
        return kAreaUnsupported;
    }
    const int w = dib->biWidth;
    const int h = heightOf(*dib);
    const int stride = dibStride(w, dib->biBitCount);
    *out = IDCD_IMAGE{};
    // Sizes are narrowed to 16 bits, and the row length reaches that limit first: a 24-bit row
    // fits up to 21844 pixels, or 65532 bytes.
    out->width = static_cast<std::uint16_t>(w);
    out->height = static_cast<std::uint16_t>(h);
    out->bpl = static_cast<std::uint16_t>(stride);
    out->dpi = static_cast<std::uint16_t>(dibResolution(*dib));
    out->length = static_cast<std::uint32_t>(stride) * static_cast<std::uint32_t>(h);
    out->depth = static_cast<std::uint8_t>(dib->biBitCount);
    out->rgbOrder = 0;
    out->bwBlack = 1;
    const std::uint8_t* rows = dibRows(dib);
    if (copy != 1 || dib->biHeight <= 0) {
        out->data = const_cast<std::uint8_t*>(rows);  // the record points into the bitmap
        return 0;
    }
    out->data = static_cast<std::uint8_t*>(std::malloc(out->length));
    if (out->data == nullptr) {
        return kAreaCopyMemory;
    }
    for (int y = 0; y < h; ++y) {
        std::memcpy(out->data + static_cast<std::size_t>(y) * stride,
                    rows + static_cast<std::size_t>(h - 1 - y) * stride,
                    static_cast<std::size_t>(stride));
    }
    return 0;
}

// Copies an inclusive box out of the source at the same depth and with the same palette. The box's
// rows count in storage order, so for a bottom-up source row 0 is the bottom of the picture;
// GetCutDIB() converts before it calls.
int CutDIB(const XITLOCR_AREA& box, const BITMAPINFOHEADER* source, DibPtr& out)
{
    const int bits = source->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        return kAreaDepth;
    }
    const int sw = source->biWidth;
    const int sh = heightOf(*source);
    const int left = std::max(0, static_cast<int>(box.left));
    const int top = std::max(0, static_cast<int>(box.top));
    const int right = std::min(sw - 1, static_cast<int>(box.right));
    const int bottom = std::min(sh - 1, static_cast<int>(box.bottom));
    // A box wholly outside the picture ends up with crossed edges after the clipping and is
    // refused, so width and height below are at least 1.
    if (left > right || top > bottom) {
        return kAreaEmptyCut;
    }
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    const int entries = paletteEntries(*source);
    DibPtr dib(newDib(w, h, bits, entries, source->biXPelsPerMeter));
    if (!dib) {
        return kAreaMemory;
    }
    dib->biPlanes = source->biPlanes;
    dib->biCompression = source->biCompression;
    dib->biYPelsPerMeter = source->biYPelsPerMeter;
    dib->biClrImportant = source->biClrImportant;
    std::memcpy(reinterpret_cast<std::uint8_t*>(dib.get()) + sizeof(BITMAPINFOHEADER),
                reinterpret_cast<const std::uint8_t*>(source) + sizeof(BITMAPINFOHEADER),
                4 * static_cast<std::size_t>(entries));
    const int sourceStride = dibStride(sw, bits);
    const int stride = dibStride(w, bits);
    const std::uint8_t* from = dibRows(source);
    std::uint8_t* to = dibRows(dib.get());
    // For 1-bit pixels 10 to 20, firstBit is 10, endBit 21, firstByte 1 and covering 2: the box
    // lies in bytes 1 and 2 of the source row.
    const int firstBit = left * bits;
    const int endBit = (right + 1) * bits;  // one past the last
    const int firstByte = firstBit / 8;
    const int covering = (endBit - 1) / 8 - firstByte + 1;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(covering));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = from + static_cast<std::size_t>(top + y) * sourceStride;
        std::uint8_t* d = to + static_cast<std::size_t>(y) * stride;
        // Pixels of whole bytes need no shifting. Only w pixels are copied, so the padding keeps
        // its zeros.
        if (bits >= 8) {
            std::memcpy(d, s + static_cast<std::size_t>(firstByte),
                        static_cast<std::size_t>(w * bits / 8));
            continue;
        }
        std::memcpy(row.data(), s + firstByte, row.size());
        // The masks clear the neighbouring pixels that share the first and last byte. For pixels
        // 10 to 20 they are 0x3F and, with lastBits 5, 0xF8; the shift is then 2, the offset of
        // pixel 10 in its byte. If the box lies in a single byte, both masks apply to it.
        row.front() &= static_cast<std::uint8_t>(0xFF >> (firstBit % 8));
        const int lastBits = (endBit - 1) % 8 + 1;  // bits of the last byte inside the box
        row.back() &= static_cast<std::uint8_t>(0xFF << (8 - lastBits));
        ShiftBits(row.data(), covering, firstBit % 8);
        // The covering bytes can outnumber the new row: 1-bit pixels 1 to 32 touch 5 source bytes,
        // but the 32-pixel row has 4. Without the limit the copy would run into the next row, or
        // past the block on the last one.
        std::memcpy(d, row.data(), std::min<std::size_t>(row.size(), stride));
    }
    out = std::move(dib);
    return 0;
}

namespace {

// Reduces an 8-bit or 24-bit image to one grey channel, doubles it if asked and needed, and
// thresholds it. Returns 0, or -2 for unusable input or lack of memory. On success out->data is a
// calloc block that the caller must free.
int colorToMono(const _P2IIMG* in, _P2IIMG* out, bool doubleLowResolution)
{
    if (in == nullptr || out == nullptr || in->data == nullptr ||
        (in->depth != 24 && in->depth != 8) || in->width <= 0 || in->height <= 0) {
        return -2;
    }
    const int w = in->width;
    const int h = in->height;
    const int bytes = in->depth / 8;
    // the channel that holds the most light carries the print best
    int channel = 0;
    if (bytes == 3) {
        std::uint64_t sum[3] = {0, 0, 0};
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* p = in->data + static_cast<std::size_t>(y) * in->rowBytes;
            for (int x = 0; x < w; ++x) {
                sum[0] += p[3 * x];
                sum[1] += p[3 * x + 1];
                sum[2] += p[3 * x + 2];
            }
        }
        // On a tie the first channel wins over both others and the third over the second. On pure
        // yellow paper in B, G, R order, green and red tie and red is taken, where the yellow is
        // as bright as white and dark print still stands out. An all-black picture falls through
        // to channel 1.
        if (sum[0] >= sum[1] && sum[0] >= sum[2] && sum[0] != 0) {
            channel = 0;
        } else if (sum[2] > sum[0] && sum[2] >= sum[1] && sum[2] != 0) {
            channel = 2;
        } else {
            channel = 1;
        }
    }
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = in->data + static_cast<std::size_t>(y) * in->rowBytes;
        for (int x = 0; x < w; ++x) {
            // For 8-bit input bytes is 1 and channel 0, so this is a plain copy that drops the row
            // padding.
            gray[static_cast<std::size_t>(y) * w + x] = p[bytes * x + channel];
        }
    }
    // Resolution alone decides: a 200 dpi picture is doubled to 400 dpi, one of 220 or more keeps
    // its size.
    const bool twice = doubleLowResolution && in->xRes < 220;
    int gw = w;
    int gh = h;
    if (twice) {
        // New pixels are put between the old ones, so n pixels become 2n - 1. A row of 10, 20, 40
        // becomes 10, 15, 20, 30, 40, and old pixel x lands at 2x.
        gw = 2 * w - 1;
        gh = 2 * h - 1;
        std::vector<std::uint8_t> big(static_cast<std::size_t>(gw) * gh);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = &big[static_cast<std::size_t>(2 * y) * gw];
            const std::uint8_t* src = &gray[static_cast<std::size_t>(y) * w];
            for (int x = 0; x < w; ++x) {
                row[2 * x] = src[x];
                if (x + 1 < w) {
                    row[2 * x + 1] = static_cast<std::uint8_t>((src[x] + src[x + 1]) / 2);
                }
            }
        }
        // The odd rows are averages of the finished even rows around them, so they must come
        // second. gh is odd, so the last row is even and there is a row below for each odd one.
        for (int y = 1; y < gh; y += 2) {
            const std::uint8_t* above = &big[static_cast<std::size_t>(y - 1) * gw];
            const std::uint8_t* below = &big[static_cast<std::size_t>(y + 1) * gw];
            std::uint8_t* row = &big[static_cast<std::size_t>(y) * gw];
            for (int x = 0; x < gw; ++x) {
                row[x] = static_cast<std::uint8_t>((above[x] + below[x]) / 2);
            }
        }
        gray.swap(big);
    }
    // The same 4-byte rounding as dibStride(), so the rows can go into a bitmap without repacking.
    const int outBpl = ((gw + 7) / 8 + 3) / 4 * 4;
    auto* bits = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(outBpl) * gh, 1));
    if (bits == nullptr) {
        return -2;
    }
    // The threshold is computed after the doubling, from the same pixels it is applied to, the
    // interpolated ones included.
    const int threshold = threshold_otsu(gray.data(), gw, gh, gw);
    simple_GrayToMonoImg(gray.data(), gw, gh, gw, threshold, bits, outBpl);
    const int scale = twice ? 2 : 1;
    *out = _P2IIMG{};
    out->data = bits;
    out->depth = 1;
    out->colorOrder = in->colorOrder;
    out->width = gw;
    out->height = gh;
    out->rowBytes = outBpl;
    out->size = static_cast<std::uint32_t>(outBpl) * static_cast<std::uint32_t>(gh);
    // Resolution and positions grow with the picture, so it keeps its physical size. The end
    // positions are limited because the doubled picture is one pixel short of twice the size:
    // width 100 gives 199, with a last column of 198.
    out->xRes = in->xRes * scale;
    out->yRes = in->yRes * scale;
    out->startX = in->startX * scale;
    out->startY = in->startY * scale;
    out->endX = std::min(gw - 1, in->endX * scale);
    out->endY = std::min(gh - 1, in->endY * scale);
    return 0;
}

}  // namespace

// Keeps the size at any resolution, so positions in the result equal those in the input.
int pv_ColorToMono(const _P2IIMG* in, _P2IIMG* out) { return colorToMono(in, out, false); }

int pv_ColorToMono_ORVEngine(const _P2IIMG* in, _P2IIMG* out) { return colorToMono(in, out, true); }

// Whitens everything in a 1-bit cut outside the rectangle around its character-like components.
// The area is given in the cut's own pixels, with rows from the top. Returns 1 when the cut was
// rewritten, and 0 when it was left as it was because of its depth or a failed labelling.
int ClearBlocksLine(BITMAPINFOHEADER* dib, const XITLOCR_AREA& area)
{
    if (dib == nullptr || dib->biBitCount != 1) {
        return 0;
    }
    const int w = dib->biWidth;
    const int h = heightOf(*dib);
    const int stride = dibStride(w, 1);
    // The labelling works on this copy, and the pixels are restored from it after the cut has been
    // cleared.
    std::vector<std::uint8_t> bits = topDownBits(dib);
    ABITMAP picture;
    picture.data = bits.data();
    picture.size = static_cast<std::uint32_t>(bits.size());
    picture.depth = 1;
    picture.width = w;
    picture.height = h;
    picture.bpl = stride;
    CLbl_data labels;
    if (lbl_main2(&picture, nullptr, &labels) != 0) {
        return 0;
    }
    std::vector<XITLOCR_AREA> meeting;
    double sumWidth = 0;
    double sumHeight = 0;
    // Component numbers start at 1. Those that do not meet the area are left out of both the
    // averages and the rectangle.
    for (int i = 1; i <= labels.count; ++i) {
        const KRECT& r = labels.rects[i];
        const XITLOCR_AREA box{r.x1, r.y1, r.x2, r.y2};
        if (IsCrossArea(area, box)) {
            meeting.push_back(box);
            sumWidth += r.x2 - r.x1 + 1;
            sumHeight += r.y2 - r.y1 + 1;
        }
    }
    // characters: the components that are not far larger than the average one
    int left = w;
    int top = h;
    int right = -1;
    int bottom = -1;
    const double n = static_cast<double>(meeting.size());
    for (const XITLOCR_AREA& b : meeting) {
        // A component must stay below five times the average in both directions. With ten boxes 20
        // wide and one 400 wide the average is 54.5 and the limit about 273, so the wide one,
        // perhaps a ruled line, does not stretch the rectangle. With five components or fewer none
        // can reach the limit.
        if (b.right - b.left + 1 < 5 * sumWidth / n && b.bottom - b.top + 1 < 5 * sumHeight / n) {
            left = std::min<int>(left, b.left);
            top = std::min<int>(top, b.top);
            right = std::max<int>(right, b.right);
            bottom = std::max<int>(bottom, b.bottom);
        }
    }
    std::uint8_t* rows = dibRows(dib);
    std::memset(rows, 0, static_cast<std::size_t>(stride) * h);
    // The whole rectangle is restored, including any part of an oversized component that lies in
    // it. If no component met the area, right and bottom are still -1, the loops do not run and
    // the cut stays white.
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* from = &bits[static_cast<std::size_t>(y) * stride];
        std::uint8_t* to = rows + static_cast<std::size_t>(h - 1 - y) * stride;
        for (int x = left; x <= right; ++x) {
            setBit(to, x, bitAt(from, x));
        }
    }
    return 1;
}

// Edges are inclusive, so boxes that share a single row or column of pixels meet: a right edge of
// 10 and a left edge of 10 cross.
bool IsCrossArea(const XITLOCR_AREA& a, const XITLOCR_AREA& b)
{
    return b.left <= a.right && b.top <= a.bottom && b.right >= a.left && b.bottom >= a.top;
}

COcrEngine::COcrEngine(int engine) : m_engine(engine), m_asciiMode(asciiCodeMode()) {}

COcrEngine::~COcrEngine() = default;

// Cuts an area given in page pixels from the top. cutBox receives the box really cut, which can be
// larger than the area when margin is above 0; callers need it to turn positions in the cut into
// page positions.
int COcrEngine::GetCutDIB(const XITLOCR_AREA& area, const BITMAPINFOHEADER* source, int margin,
                          XITLOCR_AREA* cutBox, DibPtr& out)
{
    const int w = source->biWidth;
    const int h = heightOf(*source);
    const int left = std::max(0, static_cast<int>(area.left));
    const int top = std::max(0, static_cast<int>(area.top));
    const int right = std::min(w - 1, static_cast<int>(area.right));
    const int bottom = std::min(h - 1, static_cast<int>(area.bottom));
    if (left > right || top > bottom) {
        return kAreaEmptyCut;
    }
    ImgArea box{left, top, right, bottom};
    // An area that covers the whole page has nowhere to grow, so the page copy and the boundary
    // search are skipped.
    if (margin > 0 && !(left == 0 && top == 0 && right == w - 1 && bottom == h - 1)) {
        // The margin is the outer limit for the search, not the result: the box may grow up to it
        // on each side, but no further than the page.
        const ImgArea widened{std::max(0, left - margin), std::max(0, top - margin),
                              std::min(w - 1, right + margin), std::min(h - 1, bottom + margin)};
        IDCD_IMAGE topDown{};
        int rc = ConvertDIBtoIDCD(source, 1, &topDown, 0);
        if (rc != 0) {
            return rc;
        }
        rc = SearchBoundary(&topDown, box, widened, &box);
        std::free(topDown.data);
        if (rc != 0) {
            return rc;
        }
    }
    *cutBox =
        XITLOCR_AREA{static_cast<std::uint16_t>(box.left), static_cast<std::uint16_t>(box.top),
                     static_cast<std::uint16_t>(box.right), static_cast<std::uint16_t>(box.bottom)};
    // Rows are mirrored for the bottom-up source, and top and bottom swap roles: on a page 100
    // high, rows 10 to 29 from the top are stored rows 70 to 89.
    const XITLOCR_AREA rows{
        static_cast<std::uint16_t>(box.left), static_cast<std::uint16_t>(h - box.bottom - 1),
        static_cast<std::uint16_t>(box.right), static_cast<std::uint16_t>(h - box.top - 1)};
    return CutDIB(rows, source, out);
}

// Replaces the bitmap with a 1-bit one, doubled in size if the outside engine needs it. On failure
// the bitmap is left unchanged, still in colour, and release() relies on that depth to tell who
// frees it.
int COcrEngine::DoBinarizeBitMAP(DibPtr& dib)
{
    if (!dib) {
        lv::plat::console().write(lv::plat::SysLogPriority::Warning,
                                  "DoBinarizeBitMAP 's parameter(pInputImage) is NULL!");
        return 2;
    }
    // Such a cut is not doubled either, even for the outside engine at a low resolution, so
    // callers must judge the scale by the width they get.
    if (dib->biBitCount == 1) {
        return 0;  // black and white already
    }
    const auto failed = [](int code) {
        lv::plat::console().write(lv::plat::SysLogPriority::Warning,
                                  "ConverColorBITMAPINFO2MonoBITMAPINFO Failed! MarkOCR failed");
        return code;
    };
    IDCD_IMAGE topDown{};
    if (ConvertDIBtoIDCD(dib.get(), 1, &topDown, 0) != 0) {
        return failed(kAreaMemory);
    }
    _P2IIMG colour;
    colour.data = topDown.data;
    colour.depth = topDown.depth;
    colour.colorOrder = 1;  // B, G, R
    colour.width = topDown.width;
    colour.height = topDown.height;
    colour.rowBytes = topDown.bpl;
    colour.size = topDown.length;
    colour.xRes = colour.yRes = topDown.dpi;
    // End positions are the last pixel, not one past it.
    colour.endX = colour.width - 1;
    colour.endY = colour.height - 1;
    _P2IIMG mono;
    const int rc = m_engine == kEngineOutside ? pv_ColorToMono_ORVEngine(&colour, &mono)
                                              : pv_ColorToMono(&colour, &mono);
    std::free(topDown.data);
    // Depths other than 8 and 24 are refused by the conversion and end here, 4-bit cuts among
    // them.
    if (rc != 0) {
        return failed(0x10003);
    }
    IDCD_IMAGE bits{};
    bits.width = static_cast<std::uint16_t>(mono.width);
    bits.height = static_cast<std::uint16_t>(mono.height);
    bits.bpl = static_cast<std::uint16_t>(mono.rowBytes);
    bits.data = mono.data;
    bits.dpi = static_cast<std::uint16_t>(mono.xRes);
    bits.length = mono.size;
    bits.depth = 1;
    bits.bwBlack = 1;
    DibPtr binary;
    const int converted = ConvertIDCDtoDIB(&bits, 0, binary, 1);
    // The new bitmap has its own copy of the rows, so the mono buffer is freed whether or not the
    // conversion worked.
    std::free(mono.data);
    if (converted != 0) {
        return failed(kAreaMemory);
    }
    dib = std::move(binary);
    return 0;
}

// Turns one engine code into at most one character of m_result. Spaces and line ends are added
// wherever their box lies, since they separate the characters that are kept; printable characters
// count only if their box meets the area. Codes that fit no case are dropped silently.
void COcrEngine::SetCandidate(const XITLOCR_AREA& area, const XITLOCR_AREA& box, std::uint16_t code)
{
    const bool inside = IsCrossArea(area, box);
    switch (code) {
        case 10:
        case 32:
            m_result.push_back(static_cast<wchar_t>(code));
            return;
        // The double-byte blank becomes the ideographic space U+3000 directly, before the box is
        // looked at.
        case 0x8140:
            m_result.push_back(0x3000);
            return;
        case 11:
        case 12:
            if (m_keepControlCodes) {
                m_result.push_back(static_cast<wchar_t>(code));
            }
            return;
        // The engine's own 0xFFFE is stored as 0xFFFF, because 0xFFFE in m_result ends an area and
        // would split the text in the wrong place.
        case 0xFFFE:
            if (m_keepControlCodes) {
                m_result.push_back(0xFFFF);
            }
            return;
        case 0xFFFD:
        case 0xFFFF:
            // An unreadable character leaves a replacement in the text only when that is switched
            // on and its box meets the area.
            if (m_replaceUnknown && inside) {
                m_result.push_back(m_replacement);
            }
            return;
        default:
            break;
    }
    if (!inside) {
        return;
    }
    std::string bytes;
    // Codes 33 to 159 are taken as character values unchanged. Those from 160 to 223 are single
    // bytes of the code page and must be decoded: in Shift-JIS 0xB1 becomes U+FF71.
    if (code >= 33 && code <= 223) {
        if (code < 160) {
            m_result.push_back(static_cast<wchar_t>(code));
            return;
        }
        bytes += static_cast<char>(code);  // a half-width kana
    } else {
        // Two-byte codes must lie in the range of the current language, so a language not listed
        // here yields none of them.
        const bool valid = (m_language == 1041 && code >= 0x8140 && code <= 0xFCFC) ||
                           (m_language == 1028 && code >= 0xA140 && code <= 0xF9FE) ||
                           (m_language == 1042 && code >= 0xA1A1 && code <= 0xFDFE) ||
                           (m_language == 2052 && code >= 0xA1A1 && code <= 0xF7FE);
        if (!valid) {
            return;
        }
        // The high byte goes first, as in the text encoding: for 1041, code 0x82A0 becomes bytes
        // 82 A0 and decodes to U+3042.
        bytes += static_cast<char>(code >> 8);
        bytes += static_cast<char>(code & 0xFF);
    }
    std::u16string text;
    const int language = m_language == 2052   ? 2
                         : m_language == 1028 ? 3
                         : m_language == 1042 ? 4
                                              : 1;
    // A code that cannot be decoded, or that gives more than one UTF-16 unit, adds nothing, which
    // keeps it at one character per code.
    if (lv::plat::decodeCodePage(japaneseSideCodePage(language), bytes, &text) &&
        text.size() == 1) {
        m_result.push_back(static_cast<wchar_t>(text[0]));
    }
}

// Adds the characters in the engine's order, taking only the first candidate of each. The area and
// the layout's boxes must already share one origin and scale. Missing regions or characters are
// skipped.
void COcrEngine::SetRecogResult(const XITLOCR_AREA& area, const XITLOCR_LAYOUT_STRUCTURE* layout)
{
    for (int r = 0; r < layout->regionCount && layout->regions != nullptr; ++r) {
        const tagDomainColor* region = layout->regions[r];
        if (region == nullptr || region->chars == nullptr) {
            continue;
        }
        for (int c = 0; c < region->charCount; ++c) {
            const tagCharColor* ch = region->chars[c];
            if (ch != nullptr) {
                SetCandidate(area, XITLOCR_AREA{ch->left, ch->top, ch->right, ch->bottom},
                             ch->candidates[0].code);
            }
        }
    }
}

// Ends the life of a cut. A black-and-white cut of the outside engine is given up to its library,
// so it must not be used or freed here afterwards; any other is freed by its own pointer. An error
// from the library goes into code only if that is still 0, so an earlier error is not lost.
void COcrEngine::release(DibPtr& cut, int* code)
{
    JapaneseSide& j = hub().japanese;
    if (m_engine == kEngineOutside && cut && cut->biBitCount == 1 && j.freeBinarize != nullptr) {
        // the outside library releases the black-and-white cuts it was given
        const int rc = j.freeBinarize(cut.release());
        if (rc != 0 && code != nullptr && *code == 0) {
            *code = rc;
        }
        return;
    }
    cut.reset();
}

// Reads the areas one after another and leaves the text in m_result, which is cleared first. The
// first error stops the loop and is returned, with the text of the earlier areas kept. The image
// stays the caller's and is not changed.
int COcrEngine::RecognizeBlocks(BITMAPINFOHEADER* image, bool gapFill, std::uint8_t lineOrientation,
                                std::uint16_t kind, const MarkerOCR_RESULT_DATA* areas)
{
    m_result.clear();
    JapaneseSide& j = hub().japanese;
    if (image == nullptr || areas == nullptr || j.execRecogOneArea == nullptr ||
        j.freeRecogResult == nullptr) {
        return kAreaParameter;
    }
    int margin = 0;
    if (gapFill) {
        margin = (kind == 1 ? kMarkerHokanDist : kAreaHokanDist) * dibResolution(*image) / 200;
    }
    // A missing area list or a negative count is treated as no areas, which gives an empty text
    // and success.
    const int count = areas->area != nullptr ? std::max(0, areas->ColorAreaNum) : 0;
    const int width = image->biWidth;
    const int height = heightOf(*image);
    int code = 0;
    int handled = 0;
    for (; handled < count && code == 0; ++handled) {
        const MARKEROCR_C_AREA& marked = areas->area[handled];
        const XITLOCR_AREA exact{marked.st_x, marked.st_y, marked.ed_x, marked.ed_y};
        // Such an area cannot have been widened, so it needs no second binarisation below.
        const bool whole = exact.left == 0 && exact.top == 0 && exact.right >= width - 1 &&
                           exact.bottom >= height - 1;
        XITLOCR_AREA cutBox{};
        DibPtr cut;
        // After a failure here the cut is either empty or still in colour, so its own pointer
        // frees it and release() is not needed.
        if ((code = GetCutDIB(exact, image, margin, &cutBox, cut)) != 0 ||
            (code = DoBinarizeBitMAP(cut)) != 0) {
            break;
        }
        // the outside engine may have doubled the cut
        const int factor = cut->biWidth > cutBox.right - cutBox.left + 1 ? 2 : 1;
        std::uint8_t direction = lineOrientation;
        // Without the overlay below, the whole cut counts as characters.
        XITLOCR_AREA characters{0, 0, static_cast<std::uint16_t>(cut->biWidth - 1),
                                static_cast<std::uint16_t>(heightOf(*cut) - 1)};
        if (kind == 1 && margin > 0 && !whole) {
            // the marked area keeps its own binarisation inside the widened cut
            XITLOCR_AREA exactBox{};
            DibPtr exactCut;
            // The exact area gets a threshold from its own pixels. In the widened cut the plain
            // paper around the marker takes part in the threshold and can change how the print
            // under the marker comes out.
            if ((code = GetCutDIB(exact, image, 0, &exactBox, exactCut)) != 0 ||
                (code = DoBinarizeBitMAP(exactCut)) != 0) {
                // The widened cut is already black and white here, so it has to go through
                // release(), while the failed exact cut frees itself. The error at hand is the one
                // to report, so the library's code is ignored.
                release(cut, nullptr);
                break;
            }
            // Where the exact area starts inside the cut, in the cut's pixels: left edges of 120
            // and 100 with factor 2 give 40.
            const int dx = (exactBox.left - cutBox.left) * factor;
            const int dy = (exactBox.top - cutBox.top) * factor;
            const int ew = exactCut->biWidth;
            const int eh = heightOf(*exactCut);
            const int cw = cut->biWidth;
            const int ch = heightOf(*cut);
            const int exactStride = dibStride(ew, 1);
            const int cutStride = dibStride(cw, 1);
            const std::uint8_t* from = dibRows(exactCut.get());
            std::uint8_t* to = dibRows(cut.get());
            for (int y = 0; y < eh && dy + y < ch; ++y) {
                // Both bitmaps are bottom-up, so each row number is mirrored with its own height.
                const std::uint8_t* s = from + static_cast<std::size_t>(eh - 1 - y) * exactStride;
                std::uint8_t* d = to + static_cast<std::size_t>(ch - 1 - (dy + y)) * cutStride;
                for (int x = 0; x < ew && dx + x < cw; ++x) {
                    // White pixels are written too, so the exact binarisation fully replaces the
                    // widened one here.
                    setBit(d, dx + x, bitAt(s, x));
                }
            }
            characters =
                XITLOCR_AREA{static_cast<std::uint16_t>(dx), static_cast<std::uint16_t>(dy),
                             static_cast<std::uint16_t>(std::min(cw - 1, dx + ew - 1)),
                             static_cast<std::uint16_t>(std::min(ch - 1, dy + eh - 1))};
            // Orientation 2 leaves the choice to the shape: an area 30 wide and 200 high gives 1,
            // one as wide as high gives 0. Areas that skip this block pass the 2 on to the engine.
            if (lineOrientation == 2) {
                // the marked area's shape tells the writing direction; the widened cut's shape
                // does not (it grows up to the gap filling's reach above and below a line)
                direction = exactBox.bottom - exactBox.top > exactBox.right - exactBox.left ? 1 : 0;
            }
            release(exactCut, nullptr);
        }
        // This has to follow the overlay, so that the components are found in the final pixels.
        // The result can be ignored, because on failure the cut is unchanged and still readable.
        if (m_engine == kEngineOutside) {
            (void)ClearBlocksLine(cut.get(), characters);
        }
        XITLOCR_PARAM param{};
        param.direction = direction;
        if (m_engine == kEngineOutside) {
            if (m_language == 1041) {
                param.option = 129;
                param.mask = m_asciiMode == 2 ? 0x1147F : 0x1FFFF;
            } else {
                param.mask = m_language == 1042 ? 0x1FFFFu : 0x8001FFFFu;
            }
        }
        // The engine gets the whole cut as its single area; the narrowing to the marked area
        // happens afterwards in SetRecogResult().
        XITLOCR_AREA all{0, 0, static_cast<std::uint16_t>(cut->biWidth - 1),
                         static_cast<std::uint16_t>(heightOf(*cut) - 1)};
        XITLOCR_LAYOUT_STRUCTURE* layout = nullptr;
        const int rc = j.execRecogOneArea(cut.get(), &layout, &all, 1, param);
        // Codes that are no failure go on as usual. A layout can come back with a failure too, so
        // it is freed on both paths.
        if (recognitionFailed(rc)) {
            if (layout != nullptr) {
                (void)j.freeRecogResult(layout);
            }
            release(cut, nullptr);
            code = rc;
            break;
        }
        if (layout != nullptr) {
            if (layout->regionCount > 0) {
                // boxes of the cut -> boxes of the page (at the cut's scale)
                const auto ox = static_cast<std::uint16_t>(cutBox.left * factor);
                const auto oy = static_cast<std::uint16_t>(cutBox.top * factor);
                for (int r = 0; r < layout->regionCount && layout->regions != nullptr; ++r) {
                    tagDomainColor* region = layout->regions[r];
                    if (region == nullptr) {
                        continue;
                    }
                    region->left = static_cast<std::uint16_t>(region->left + ox);
                    region->right = static_cast<std::uint16_t>(region->right + ox);
                    region->top = static_cast<std::uint16_t>(region->top + oy);
                    region->bottom = static_cast<std::uint16_t>(region->bottom + oy);
                    for (int c = 0; c < region->charCount && region->chars != nullptr; ++c) {
                        tagCharColor* chr = region->chars[c];
                        if (chr != nullptr) {
                            chr->left = static_cast<std::uint16_t>(chr->left + ox);
                            chr->right = static_cast<std::uint16_t>(chr->right + ox);
                            chr->top = static_cast<std::uint16_t>(chr->top + oy);
                            chr->bottom = static_cast<std::uint16_t>(chr->bottom + oy);
                        }
                    }
                }
                // The area is brought to the same doubled scale as the shifted boxes; otherwise
                // the two could not be compared.
                const XITLOCR_AREA scaled{static_cast<std::uint16_t>(exact.left * factor),
                                          static_cast<std::uint16_t>(exact.top * factor),
                                          static_cast<std::uint16_t>(exact.right * factor),
                                          static_cast<std::uint16_t>(exact.bottom * factor)};
                SetRecogResult(scaled, layout);
            }
            (void)j.freeRecogResult(layout);
        }
        // The mark is added even when the engine found nothing, so an empty area still holds its
        // place in the text.
        m_result.push_back(kAreaEnd);
        release(cut, &code);
    }
    if (code != 0) {
        // one end mark per area, so that the texts still match their areas
        for (int k = handled; k < count; ++k) {
            m_result.push_back(kAreaEnd);
        }
        return code;
    }
    // Formatting is done once over all areas, and only when all of them were read.
    if (m_formatResult) {
        FormatResultStringMain(m_result);
    }
    return 0;
}

// Converts the caller's image, has the areas read and stores the text in result->RecogResult as
// 32-bit values ended by 0. That block comes from malloc and belongs to the caller, but the next
// call with the same result frees it.
int KNJR_ExecRecogOneArea(_P2IIMG* image, bool gapFill, std::uint8_t lineOrientation, short kind,
                          MarkerOCR_RESULT_DATA* result)
{
    COcrEngine engine(hub().g_iEngineID);
    if (image == nullptr || result == nullptr) {
        return kAreaParameter;
    }
    // Orientations from 3 up, except 30, become 2 for marker areas, which lets the area's shape
    // decide; other kinds refuse them.
    if (lineOrientation >= 3 && lineOrientation != 30) {
        if (kind != 1) {
            return kAreaParameter;
        }
        lineOrientation = 2;
    }
    IDCD_IMAGE copy{};
    P2IIMG2IDCDIMAGE(image, &copy, IdcdFlavour::Control);
    if (copy.data == nullptr) {
        return kAreaEngineMemory;
    }
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels(copy.data, &std::free);
    // The old text is dropped only once the image has been copied, so the earlier errors leave it
    // in place. From here on an error leaves a null pointer, not a stale text. The pointer must
    // therefore be null or a malloc block on entry.
    std::free(result->RecogResult);
    result->RecogResult = nullptr;
    DibPtr bitmap;
    if (const int rc = ConvertIDCDtoDIB(&copy, 0, bitmap, 1); rc != 0) {
        return rc;
    }
    if (kind != 1 && kind != 4) {
        return kAreaUnsupported;
    }
    // Kind 4 is read only with orientation 0 or 1. With 2 or 30 nothing is read, and the call
    // succeeds with an empty text.
    if (kind == 1 || lineOrientation < 2) {
        const int rc = engine.RecognizeBlocks(bitmap.get(), gapFill, lineOrientation,
                                              kind == 1 ? 1 : 4, result);
        // A code that does not count as a failure still delivers the text gathered so far with its
        // end marks, and the call returns 0.
        if (recognitionFailed(rc)) {
            return kAreaRecognitionFailed;
        }
    }
    const std::wstring& text = engine.result();
    // The extra element holds the closing 0, so even an empty text gives a valid block.
    auto* out = static_cast<std::uint32_t*>(std::malloc((text.size() + 1) * sizeof(std::uint32_t)));
    if (out == nullptr) {
        return kAreaCopyMemory;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[i] = static_cast<std::uint32_t>(text[i]);
    }
    out[text.size()] = 0;
    result->RecogResult = out;
    return 0;
}

}  // namespace lv::ocr
