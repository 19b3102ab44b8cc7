// Helpers shared by the page judgements: 1-bit work images, border margins and labelling of
// a rectangle of a 1-bit image.
#pragma once

#include "lvimg/P2IIMG.h"
#include "lvimg/lbl.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace lv::img::judge {

/// A zero-filled 1-bit image (set bit = marked) with its own buffer.
struct BitImage
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bpl = 0;
    std::vector<std::uint8_t> bits;

    /// Throws std::bad_alloc like any vector; callers turn it into their memory code.
    BitImage(std::int32_t w, std::int32_t h, std::int32_t rowBytes)
        : width(w),
          height(h),
          bpl(rowBytes),
          bits(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(h) + 1, 0)
    {
    }
    std::uint8_t* row(std::int32_t y) { return bits.data() + static_cast<std::size_t>(y) * bpl; }
    bool get(std::int32_t x, std::int32_t y) const
    {
        return (bits[static_cast<std::size_t>(y) * bpl + (x >> 3)] & (0x80 >> (x & 7))) != 0;
    }
    void set(std::int32_t x, std::int32_t y)
    {
        bits[static_cast<std::size_t>(y) * bpl + (x >> 3)] |=
            static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
    void clear(std::int32_t x, std::int32_t y)
    {
        bits[static_cast<std::size_t>(y) * bpl + (x >> 3)] &=
            static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
    }
    /// A P2i record viewing these bits.
    _P2IIMG view(std::int32_t xRes, std::int32_t yRes)
    {
        _P2IIMG v;
        v.data = bits.data();
        v.depth = 1;
        v.width = width;
        v.height = height;
        v.rowBytes = bpl;
        v.size = static_cast<std::uint32_t>(static_cast<std::size_t>(bpl) * height);
        v.xRes = xRes;
        v.yRes = yRes;
        v.endX = width - 1;
        v.endY = height - 1;
        return v;
    }
};

/// Border margin in pixels: 4 units on a side shorter than 158 units (about 160 mm), else 16
/// units; no margin when the unit is 0 (resolutions below 25 dpi).
inline std::int32_t borderMargin(std::int32_t size, std::int32_t unit)
{
    if (unit <= 0) {
        return 0;
    }
    return size / unit < 158 ? 4 * unit : 16 * unit;
}

/// Labels the set bits (8-connected) inside the rectangle x, y, w, h and calls
/// visit(const KRECT&) for each component until it returns false. 0, or -1002 when the
/// labelling fails. An empty rectangle has no components.
template <class Visit>
int forEachComponent(const std::uint8_t* bits, std::int32_t width, std::int32_t height,
                     std::int32_t bpl, ARECT area, Visit&& visit)
{
    if (area.w <= 0 || area.h <= 0) {
        return 0;
    }
    ABITMAP bmp;
    bmp.data = const_cast<std::uint8_t*>(bits);  // the labeller only reads
    bmp.depth = 1;
    bmp.width = width;
    bmp.height = height;
    bmp.bpl = bpl;
    bmp.size = static_cast<std::uint32_t>(static_cast<std::size_t>(bpl) * height);
    CLbl_data labels;
    if (lbl_main2(&bmp, &area, &labels) != 0) {
        return -1002;
    }
    for (std::int32_t i = 1; i <= labels.count; ++i) {
        if (!visit(labels.rects[i])) {
            break;
        }
    }
    return 0;
}

/// True when the record's pixels can be read as rows of `bytesPerPixel` x width bytes.
inline bool readableRows(const _P2IIMG* img, std::int32_t bytesPerPixel)
{
    return img->data != nullptr && img->width > 0 && img->height > 0 &&
           static_cast<std::int64_t>(img->rowBytes) >=
               static_cast<std::int64_t>(img->width) * bytesPerPixel;
}

}  // namespace lv::img::judge
