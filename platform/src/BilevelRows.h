// The argument checks every encoder of 1-bit page rows makes: shared by the PNG and TIFF
// writers and the bare Group 4 coder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::plat::detail {

/// The bytes a row of `width` 1-bit pixels takes without padding.
[[nodiscard]] constexpr std::size_t packedRowBytes(std::uint32_t width)
{
    return (static_cast<std::size_t>(width) + 7) / 8;
}

/// Empties *out and checks the page it is to hold: 0, or -50 when out or rows is null, the
/// page has no pixels, or the rows stand closer together than a row's pixels take.
[[nodiscard]] inline std::int32_t checkBilevelPage(const std::uint8_t* rows, std::size_t rowBytes,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::vector<std::uint8_t>* out)
{
    if (out == nullptr) {
        return -50;
    }
    out->clear();
    if (rows == nullptr || width == 0 || height == 0 || rowBytes < packedRowBytes(width)) {
        return -50;
    }
    return 0;
}

}  // namespace lv::plat::detail
