// Black-and-white page images as PNG data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::plat {

/// Encodes 1-bit rows (most significant bit first, bit 1 black, rowBytes apart) as a PNG file
/// image in *out: two palette entries, index 0 white and index 1 black, so the rows are stored
/// as they are, and the resolution in dots per inch. 0, -50 bad argument, -108 out of memory,
/// -4960 the encoder failed. Any thread.
[[nodiscard]] std::int32_t encodeBilevelPng(const std::uint8_t* rows, std::size_t rowBytes,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint32_t xDpi, std::uint32_t yDpi,
                                            std::vector<std::uint8_t>* out);

}  // namespace lv::plat
