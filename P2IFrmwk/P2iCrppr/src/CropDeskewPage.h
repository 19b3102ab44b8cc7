// New page images of the cropping and the free rotation.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

namespace lv::crop::detail {

/// A new page of width x height at depth (40 made as 8); null when it cannot be made or does
/// not fit a page rectangle of 16-bit values. Pixels undefined.
inline LVIMG* newCropPage(std::int64_t width, std::int64_t height, std::int32_t depth)
{
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) {
        return nullptr;
    }
    const Rect bounds{0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
    LVIMG* page = nullptr;
    if (CreateNewLVIMGPtr(&page, &bounds, depth == 40 ? 8 : depth) != 0) {
        return nullptr;
    }
    return page;
}

}  // namespace lv::crop::detail
