// Black-and-white page images as TIFF data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::plat {

/// Encodes 1-bit rows (most significant bit first, bit 1 black, rowBytes apart) as a TIFF
/// file image in *out: one strip, CCITT Group 4, white as zero, the resolution in dots per
/// inch. 0, -50 bad argument, -108 out of memory, -4960 the encoder failed. Any thread.
[[nodiscard]] std::int32_t encodeBilevelTiff(const std::uint8_t* rows, std::size_t rowBytes,
                                             std::uint32_t width, std::uint32_t height,
                                             std::uint32_t xDpi, std::uint32_t yDpi,
                                             std::vector<std::uint8_t>* out);

}  // namespace lv::plat
