// Image routines shared by the recognition libraries.
//
// Contents
//   P2IIMG2IDCDIMAGE()     page record to a wrapper image record (pixel copy)
//   threshold_otsu*(), my_filterOtsu()    Otsu's threshold in single precision, and its use
//   TransGray2Mono(), TransColor2Gray()   black-and-white and gray copies of an area
//   CutBinary(), ShiftBits()              bit-row cuts
//   get_hist()             ink counts per column and row of a range
//   GetBoundaryPoint(), SearchBoundary()  widening of a marked area across cut characters to
//                                         the white gap
//   ZoomImage*()           nearest-neighbour scaling of 24- and 1-bit images
//
// Notes
//   (1) 1-bit rows keep the leftmost pixel in the most significant bit.
//   (2) The widened box of SearchBoundary is the limit: no area ever grows beyond it.
#include "ocrimage/IdcdRoutines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace lv::ocr {

namespace {

bool validArea(const ImgArea& a, int width, int height)
{
    return a.left >= 0 && a.top >= 0 && a.left <= a.right && a.top <= a.bottom &&
           a.right <= width - 1 && a.bottom <= height - 1;
}

bool bitAt(const IDCD_IMAGE& image, int x, int y)
{
    const std::uint8_t byte = image.data[static_cast<std::size_t>(y) * image.bpl + (x >> 3)];
    return (byte & (0x80 >> (x & 7))) != 0;
}

// From the area's edge outward: past the rows with more than t black pixels, then to the end
// of the white run that follows. counts[0] is the row at the edge.
int farSideOfGap(const std::vector<int>& counts, int threshold)
{
    std::size_t i = 0;
    while (i < counts.size() && counts[i] > threshold) {
        ++i;
    }
    if (i == counts.size()) {
        return static_cast<int>(counts.size()) - 1;
    }
    while (i + 1 < counts.size() && counts[i + 1] <= threshold) {
        ++i;
    }
    return static_cast<int>(i);
}

template <class Fill>
int newImage(const IDCD_IMAGE* source, IDCD_IMAGE* out, const ImgArea* area, int depth, Fill fill)
{
    const ImgArea whole{0, 0, source->width - 1, source->height - 1};
    const ImgArea a = area != nullptr ? *area : whole;
    if (!validArea(a, source->width, source->height)) {
        return kImgArgument;
    }
    IDCD_IMAGE made = *source;
    made.width = static_cast<std::uint16_t>(a.right - a.left + 1);
    made.height = static_cast<std::uint16_t>(a.bottom - a.top + 1);
    made.bpl = static_cast<std::uint16_t>(depth == 1 ? (made.width + 31) / 8 / 4 * 4
                                                     : (made.width + 3) / 4 * 4);
    made.length = static_cast<std::uint32_t>(made.bpl) * made.height;
    made.depth = static_cast<std::uint8_t>(depth);
    if (depth == 1) {
        made.bwBlack = 1;
    }
    made.data = static_cast<std::uint8_t*>(std::calloc(made.length == 0 ? 1 : made.length, 1));
    if (made.data == nullptr) {
        return kImgMemory;
    }
    fill(a, made);
    *out = made;
    return 0;
}

}  // namespace

void P2IIMG2IDCDIMAGE(const _P2IIMG* source, IDCD_IMAGE* out, IdcdFlavour flavour)
{
    auto* copy = static_cast<std::uint8_t*>(std::malloc(source->size == 0 ? 1 : source->size));
    if (copy == nullptr) {
        out->data = nullptr;
        return;
    }
    std::memcpy(copy, source->data, source->size);
    *out = IDCD_IMAGE{};
    out->width = static_cast<std::uint16_t>(source->width);
    out->height = static_cast<std::uint16_t>(source->height);
    out->bpl = static_cast<std::uint16_t>(source->rowBytes);
    out->data = copy;
    out->dpi = static_cast<std::uint16_t>(source->xRes);
    out->length = source->size;
    out->depth = static_cast<std::uint8_t>(source->depth);
    if (flavour == IdcdFlavour::Control) {
        out->rgbOrder = source->colorOrder == 0 ? 1 : 0;
        out->bwBlack = 1;
    } else {
        out->rgbOrder = static_cast<std::uint8_t>(source->colorOrder);
        out->bwBlack = 0;
    }
}

int threshold_otsu(const std::uint8_t* pixels, int width, int height, int bytesPerLine)
{
    long histogram[256] = {};
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * bytesPerLine;
        for (int x = 0; x < width; ++x) {
            ++histogram[row[x]];
        }
    }
    return threshold_otsu_with_resion(histogram, static_cast<long>(width) * height);
}

int threshold_otsu_with_resion(const long histogram[256], long pixelCount)
{
    if (histogram == nullptr || pixelCount <= 0) {
        return 0;
    }
    const float total = static_cast<float>(pixelCount);
    float meanTotal = 0;
    for (int i = 0; i < 256; ++i) {
        meanTotal += static_cast<float>(i) * (static_cast<float>(histogram[i]) / total);
    }
    float omega = 0;
    float mu = 0;
    float best = 0;
    int threshold = 0;
    for (int k = 0; k < 256; ++k) {
        const float p = static_cast<float>(histogram[k]) / total;
        omega += p;
        mu += static_cast<float>(k) * p;
        const float denominator = omega * (1.0f - omega);
        const float sigma = denominator < 1e-5f
                                ? 0.0f
                                : (meanTotal * omega - mu) * (meanTotal * omega - mu) / denominator;
        if (sigma > best) {
            best = sigma;
            threshold = k;
        }
    }
    return threshold;
}

void simple_GrayToMonoImg(const std::uint8_t* pixels, int width, int height, int bytesPerLine,
                          int threshold, std::uint8_t* out, int outBytesPerLine)
{
    std::memset(out, 0, static_cast<std::size_t>(outBytesPerLine) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * bytesPerLine;
        std::uint8_t* bits = out + static_cast<std::size_t>(y) * outBytesPerLine;
        for (int x = 0; x < width; ++x) {
            if (row[x] <= threshold) {
                bits[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
            }
        }
    }
}

int my_filterOtsu(const std::uint8_t* pixels, int width, int height, int bytesPerLine, int depth,
                  std::uint8_t* out, int outBytesPerLine)
{
    if (depth == 8) {
        const int t = threshold_otsu(pixels, width, height, bytesPerLine);
        simple_GrayToMonoImg(pixels, width, height, bytesPerLine, t, out, outBytesPerLine);
    }
    return 0;
}

int TransGray2Mono(const IDCD_IMAGE* source, IDCD_IMAGE* out, const ImgArea* area)
{
    if (source == nullptr || out == nullptr || source->data == nullptr) {
        return kImgArgument;
    }
    if (source->depth != 8) {
        return kImgDepth;
    }
    return newImage(source, out, area, 1, [&](const ImgArea& a, IDCD_IMAGE& made) {
        const std::uint8_t* start =
            source->data + static_cast<std::size_t>(a.top) * source->bpl + a.left;
        (void)my_filterOtsu(start, made.width, made.height, source->bpl, 8, made.data, made.bpl);
    });
}

int TransColor2Gray(const IDCD_IMAGE* source, IDCD_IMAGE* out, const ImgArea* area)
{
    if (source == nullptr || out == nullptr || source->data == nullptr) {
        return kImgArgument;
    }
    if (source->depth != 24) {
        return kImgDepth;
    }
    return newImage(source, out, area, 8, [&](const ImgArea& a, IDCD_IMAGE& made) {
        for (int y = 0; y < made.height; ++y) {
            const std::uint8_t* row =
                source->data + static_cast<std::size_t>(a.top + y) * source->bpl + 3 * a.left;
            std::uint8_t* gray = made.data + static_cast<std::size_t>(y) * made.bpl;
            for (int x = 0; x < made.width; ++x) {
                gray[x] = row[3 * x + 1];
            }
        }
    });
}

void invertBW(std::uint8_t* pixels, int height, int bytesPerLine)
{
    const std::size_t n = static_cast<std::size_t>(height) * bytesPerLine;
    for (std::size_t i = 0; i < n; ++i) {
        pixels[i] = static_cast<std::uint8_t>(~pixels[i]);
    }
}

void invertRGB(std::uint8_t* pixels, int width, int height, int bytesPerLine)
{
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = pixels + static_cast<std::size_t>(y) * bytesPerLine;
        for (int x = 0; x < width; ++x, p += 3) {
            const std::uint8_t first = p[0];
            p[0] = p[2];
            p[2] = first;
        }
    }
}

void ShiftBits(std::uint8_t* bytes, int length, int bits)
{
    if (bits <= 0 || bits > 7) {
        return;
    }
    for (int i = 0; i < length; ++i) {
        const int next = i + 1 < length ? bytes[i + 1] : 0;
        bytes[i] = static_cast<std::uint8_t>((bytes[i] << bits) | (next >> (8 - bits)));
    }
}

int CutBinary(const ImgArea& area, const IDCD_IMAGE* source, std::uint8_t** out)
{
    *out = nullptr;
    if (source->depth != 1) {
        return kImgNotBinary;
    }
    if (area.left == 0 && area.top == 0 && area.right == source->width - 1 &&
        area.bottom == source->height - 1) {
        return 0;
    }
    if (!validArea(area, source->width, source->height)) {
        return kImgArgument;
    }
    const int width = area.right - area.left + 1;
    const int height = area.bottom - area.top + 1;
    const int outBpl = (width + 31) / 32 * 4;
    auto* cut =
        static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(outBpl) * height, 1));
    if (cut == nullptr) {
        return kImgMemory;
    }
    const int firstByte = area.left >> 3;
    const int lastByte = area.right >> 3;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(lastByte - firstByte + 1) + 1, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src =
            source->data + static_cast<std::size_t>(area.top + y) * source->bpl + firstByte;
        std::memcpy(row.data(), src, row.size() - 1);
        row.back() = 0;
        row.front() &= static_cast<std::uint8_t>(0xFF >> (area.left & 7));
        row[row.size() - 2] &= static_cast<std::uint8_t>(0xFF << (7 - (area.right & 7)));
        ShiftBits(row.data(), static_cast<int>(row.size()), area.left & 7);
        std::memcpy(cut + static_cast<std::size_t>(y) * outBpl, row.data(),
                    static_cast<std::size_t>((width + 7) / 8));
    }
    *out = cut;
    return 0;
}

void mem_free(void* pointer)
{
    if (pointer != nullptr) {
        std::free(pointer);
    }
}

int get_hist(unsigned* columnCounts, unsigned* rowCounts, const IDCD_IMAGE* image,
             std::uint32_t rangeStart, std::uint32_t rangeEnd, const HistLimits* limits)
{
    if (columnCounts == nullptr || rowCounts == nullptr || image == nullptr ||
        image->data == nullptr) {
        return kImgArgument;
    }
    if (image->depth != 1 && image->depth != 24) {
        return kImgDepth;
    }
    if (image->depth == 24 && limits == nullptr) {
        return kImgArgument;
    }
    const ImgArea r{static_cast<int>(rangeStart & 0xFFFF), static_cast<int>(rangeStart >> 16),
                    static_cast<int>(rangeEnd & 0xFFFF), static_cast<int>(rangeEnd >> 16)};
    // a range beyond the pixels would be read past the rows
    if (!validArea(r, image->width, image->height)) {
        return kImgArgument;
    }
    const bool black = image->bwBlack != 0;
    for (int y = r.top; y <= r.bottom; ++y) {
        const std::uint8_t* row = image->data + static_cast<std::size_t>(y) * image->bpl;
        for (int x = r.left; x <= r.right; ++x) {
            bool counted = false;
            if (image->depth == 1) {
                counted = bitAt(*image, x, y) == black;
            } else {
                const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
                const int brightest = std::max({p[0], p[1], p[2]});
                const int darkest = std::min({p[0], p[1], p[2]});
                // dark, unsaturated ink; a marker's bright colour is not counted
                counted =
                    brightest < limits->brightness && brightest - darkest < limits->saturation;
            }
            if (counted) {
                ++columnCounts[x - r.left];
                ++rowCounts[y - r.top];
            }
        }
    }
    return 0;
}

namespace {

std::uint32_t packPoint(int x, int y)
{
    return static_cast<std::uint32_t>(x & 0xFFFF) | (static_cast<std::uint32_t>(y & 0xFFFF) << 16);
}

// Black pixels per row (rows) or per column of the rectangle, through get_hist.
int stripCounts(const IDCD_IMAGE& image, const ImgArea& r, bool rows, std::vector<int>* out)
{
    const auto columns = static_cast<std::size_t>(r.right) - r.left + 1;
    const auto lines = static_cast<std::size_t>(r.bottom) - r.top + 1;
    std::unique_ptr<unsigned[]> columnCounts(new (std::nothrow) unsigned[columns]());
    std::unique_ptr<unsigned[]> rowCounts(new (std::nothrow) unsigned[lines]());
    if (!columnCounts || !rowCounts) {
        return kImgMemory;
    }
    if (const int rc = get_hist(columnCounts.get(), rowCounts.get(), &image,
                                packPoint(r.left, r.top), packPoint(r.right, r.bottom), nullptr);
        rc != 0) {
        return rc;
    }
    const unsigned* counts = rows ? rowCounts.get() : columnCounts.get();
    out->assign(counts, counts + (rows ? lines : columns));
    return 0;
}

}  // namespace

int GetBoundaryPoint(const IDCD_IMAGE* binary, const ImgArea& area, const ImgArea& widened,
                     int xThreshold, int yThreshold, ImgArea* out)
{
    *out = area;
    if (binary == nullptr || binary->data == nullptr || binary->depth != 1) {
        return kImgDepth;
    }
    // the area in the binary image's coordinates (its origin is the widened box's corner)
    const ImgArea a{area.left - widened.left, area.top - widened.top, area.right - widened.left,
                    area.bottom - widened.top};
    const int w = binary->width;
    const int h = binary->height;
    if (!validArea(a, w, h)) {
        return 0;
    }
    std::vector<int> counts;
    ImgArea found = area;
    // each strip starts at the area's edge and runs outward to the widened box's edge
    if (const int rc = stripCounts(*binary, {a.left, 0, a.right, a.top}, true, &counts); rc != 0) {
        return rc;
    }
    std::reverse(counts.begin(), counts.end());
    found.top = widened.top + a.top - farSideOfGap(counts, yThreshold);
    if (const int rc = stripCounts(*binary, {a.left, a.bottom, a.right, h - 1}, true, &counts);
        rc != 0) {
        return rc;
    }
    found.bottom = widened.top + a.bottom + farSideOfGap(counts, yThreshold);
    if (const int rc = stripCounts(*binary, {0, a.top, a.left, a.bottom}, false, &counts);
        rc != 0) {
        return rc;
    }
    std::reverse(counts.begin(), counts.end());
    found.left = widened.left + a.left - farSideOfGap(counts, xThreshold);
    if (const int rc = stripCounts(*binary, {a.right, a.top, w - 1, a.bottom}, false, &counts);
        rc != 0) {
        return rc;
    }
    found.right = widened.left + a.right + farSideOfGap(counts, xThreshold);
    *out = found;
    return 0;
}

int SearchBoundary(const IDCD_IMAGE* image, const ImgArea& area, const ImgArea& widened,
                   ImgArea* out)
{
    *out = area;
    if (image == nullptr || image->data == nullptr) {
        return kImgArgument;
    }
    // 1-bit image of the widened box
    IDCD_IMAGE binary{};
    std::uint8_t* owned = nullptr;
    if (image->depth == 8 || image->depth == 24) {
        IDCD_IMAGE gray{};
        if (image->depth == 24) {
            const int rc = TransColor2Gray(image, &gray, &widened);
            if (rc != 0) {
                return rc;
            }
            const int mono = TransGray2Mono(&gray, &binary, nullptr);
            mem_free(gray.data);
            if (mono != 0) {
                return mono;
            }
        } else if (const int rc = TransGray2Mono(image, &binary, &widened); rc != 0) {
            return rc;
        }
        owned = binary.data;
    } else if (image->depth == 1) {
        const int rc = CutBinary(widened, image, &owned);
        if (rc != 0) {
            return rc;
        }
        binary = *image;
        if (owned != nullptr) {
            binary.width = static_cast<std::uint16_t>(widened.right - widened.left + 1);
            binary.height = static_cast<std::uint16_t>(widened.bottom - widened.top + 1);
            binary.bpl = static_cast<std::uint16_t>((binary.width + 31) / 32 * 4);
            binary.length = static_cast<std::uint32_t>(binary.bpl) * binary.height;
            binary.data = owned;
        }
    } else {
        return kImgArgument;
    }
    const int t = static_cast<int>(image->dpi * 2 / 200.0);
    const int rc = GetBoundaryPoint(&binary, area, widened, t, t, out);
    mem_free(owned);
    return rc;
}

int ZoomImage(const IDCD_IMAGE* source, IDCD_IMAGE* out, double factor)
{
    if (source == nullptr || out == nullptr || source->data == nullptr || !(factor > 0)) {
        return -1;
    }
    out->data = nullptr;
    // an 8-bit or other image has no scaling here: nothing is made
    if (source->depth != 24 && source->depth != 1) {
        return -1;
    }
    // rows too short for their pixels would be read or written past their end
    if (static_cast<long>(source->bpl) * 8 < static_cast<long>(source->width) * source->depth ||
        static_cast<long>(out->bpl) * 8 < static_cast<long>(out->width) * source->depth) {
        return -1;
    }
    const std::size_t length = static_cast<std::size_t>(out->bpl) * out->height;
    out->data = static_cast<std::uint8_t*>(std::calloc(length == 0 ? 1 : length, 1));
    if (out->data == nullptr) {
        return -1;
    }
    out->length = static_cast<std::uint32_t>(length);
    out->depth = source->depth;
    const auto sourceOf = [factor](int v) { return static_cast<int>(v / factor); };
    for (int y = 0; y < out->height; ++y) {
        std::uint8_t* row = out->data + static_cast<std::size_t>(y) * out->bpl;
        const int sy = sourceOf(y);
        const std::uint8_t* from = sy < source->height
                                       ? source->data + static_cast<std::size_t>(sy) * source->bpl
                                       : nullptr;
        if (source->depth == 24) {
            for (int x = 0; x < out->width; ++x) {
                const int sx = sourceOf(x);
                std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
                if (from == nullptr || sx >= source->width) {
                    p[0] = p[1] = p[2] = 255;
                } else {
                    std::memcpy(p, from + static_cast<std::size_t>(sx) * 3, 3);
                }
            }
            continue;
        }
        // 1 bit: a pixel whose source lies outside is white, in the image's own convention
        const bool whiteIsSet = source->bwBlack == 0;
        for (int x = 0; x < out->width; ++x) {
            const int sx = sourceOf(x);
            const bool inside = from != nullptr && sx < source->width;
            const bool set = inside ? bitAt(*source, sx, sy) : whiteIsSet;
            if (set) {
                row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
            }
        }
    }
    return 0;
}

int ZoomImageForP2IIMG(const _P2IIMG* source, _P2IIMG* out, double factor)
{
    if (source == nullptr || out == nullptr || source->data == nullptr || !(factor > 0) ||
        factor > 2 || (source->depth != 24 && source->depth != 1)) {
        return -1;
    }
    // the wrappers' records hold 16-bit sizes
    if (source->width > 0xFFFF || source->height > 0xFFFF || source->rowBytes > 0xFFFF) {
        return -1;
    }
    const int step = static_cast<int>(std::min(1 / factor + 0.5, 65536.0));
    const int width = (source->width + step - 1) / step;
    const int rowBytes = (width * source->depth + 31) / 32 * 4;
    if (rowBytes > 0xFFFF) {
        return -1;
    }
    IDCD_IMAGE from{};
    from.width = static_cast<std::uint16_t>(source->width);
    from.height = static_cast<std::uint16_t>(source->height);
    from.bpl = static_cast<std::uint16_t>(source->rowBytes);
    from.data = source->data;
    from.length = source->size;
    from.depth = static_cast<std::uint8_t>(source->depth);
    from.bwBlack = 1;  // a page's set bit is black
    IDCD_IMAGE to{};
    to.width = static_cast<std::uint16_t>(width);
    to.height = static_cast<std::uint16_t>((source->height + step - 1) / step);
    to.bpl = static_cast<std::uint16_t>(rowBytes);
    to.depth = from.depth;
    to.bwBlack = 1;
    if (const int rc = ZoomImage(&from, &to, factor); rc != 0) {
        return rc;
    }
    *out = _P2IIMG{};
    out->data = to.data;
    out->depth = source->depth;
    out->colorOrder = source->colorOrder;
    out->width = to.width;
    out->height = to.height;
    out->rowBytes = to.bpl;
    out->size = to.length;
    out->xRes = out->yRes = static_cast<std::int32_t>(source->xRes * factor);
    out->endX = to.width - 1;
    out->endY = to.height - 1;
    return 0;
}

}  // namespace lv::ocr
