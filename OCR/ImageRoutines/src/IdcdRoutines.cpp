// Image routines shared by the recognition libraries.
//
// Contents
//   P2IIMG2IDCDIMAGE()     page record to a wrapper image record (pixel copy)
//   threshold_otsu()       Otsu's threshold in single precision
//   TransGray2Mono(), TransColor2Gray()   black-and-white and gray copies of an area
//   CutBinary(), ShiftBits()              bit-row cuts
//   SearchBoundary()       widening of a marked area across cut characters to the white gap
//
// Notes
//   (1) 1-bit rows keep the leftmost pixel in the most significant bit.
//   (2) The widened box of SearchBoundary is the limit: no area ever grows beyond it.
#include "ocrimage/IdcdRoutines.h"

#include <cstdlib>
#include <cstring>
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

// Black pixels per row (rows = true) or per column of the 1-bit image's rectangle.
std::vector<int> blackCounts(const IDCD_IMAGE& image, const ImgArea& r, bool rows)
{
    const bool black = image.bwBlack != 0;
    std::vector<int> counts(
        static_cast<std::size_t>(rows ? r.bottom - r.top + 1 : r.right - r.left + 1), 0);
    for (int y = r.top; y <= r.bottom; ++y) {
        for (int x = r.left; x <= r.right; ++x) {
            if (bitAt(image, x, y) == black) {
                ++counts[static_cast<std::size_t>(rows ? y - r.top : x - r.left)];
            }
        }
    }
    return counts;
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
    const float total = static_cast<float>(width) * static_cast<float>(height);
    if (total <= 0) {
        return 0;
    }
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
        const int t = threshold_otsu(start, made.width, made.height, source->bpl);
        simple_GrayToMonoImg(start, made.width, made.height, source->bpl, t, made.data, made.bpl);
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
            std::free(gray.data);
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
            binary.data = owned;
        }
    } else {
        return kImgArgument;
    }
    const int t = static_cast<int>(image->dpi * 2 / 200.0);
    // the area in the binary image's coordinates
    const ImgArea a{area.left - widened.left, area.top - widened.top, area.right - widened.left,
                    area.bottom - widened.top};
    const int w = binary.width;
    const int h = binary.height;
    ImgArea found = area;
    if (validArea(a, w, h)) {
        std::vector<int> counts = blackCounts(binary, {a.left, 0, a.right, a.top}, true);
        std::vector<int> up(counts.rbegin(), counts.rend());
        found.top = widened.top + a.top - farSideOfGap(up, t);
        counts = blackCounts(binary, {a.left, a.bottom, a.right, h - 1}, true);
        found.bottom = widened.top + a.bottom + farSideOfGap(counts, t);
        counts = blackCounts(binary, {0, a.top, a.left, a.bottom}, false);
        std::vector<int> leftward(counts.rbegin(), counts.rend());
        found.left = widened.left + a.left - farSideOfGap(leftward, t);
        counts = blackCounts(binary, {a.right, a.top, w - 1, a.bottom}, false);
        found.right = widened.left + a.right + farSideOfGap(counts, t);
    }
    std::free(owned);
    *out = found;
    return 0;
}

}  // namespace lv::ocr
