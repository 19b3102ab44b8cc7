// Helpers shared by the page-processing entries: page bounds for CreateNewLVIMGPtr and row
// access of P2i views.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstddef>
#include <cstdint>

namespace lv::pageproc {

inline constexpr std::int32_t kParamErr = -50;
inline constexpr std::int32_t kGeneralFailure = -4960;

/// Page rectangle of width x height. The 16-bit corners reach 65,535 pixels when the
/// rectangle starts at a negative origin; false beyond that.
inline bool pageBounds(std::int64_t width, std::int64_t height, Rect* bounds)
{
    if (width < 0 || height < 0 || width > 65535 || height > 65535) {
        return false;
    }
    const auto half = [](std::int64_t n) { return static_cast<std::int16_t>(-(n / 2)); };
    bounds->left = half(width);
    bounds->top = half(height);
    bounds->right = static_cast<std::int16_t>(width + bounds->left);
    bounds->bottom = static_cast<std::int16_t>(height + bounds->top);
    return true;
}

inline std::uint8_t* rowOf(const _P2IIMG& img, std::int64_t y)
{
    return img.data + static_cast<std::ptrdiff_t>(y) * img.rowBytes;
}

}  // namespace lv::pageproc
