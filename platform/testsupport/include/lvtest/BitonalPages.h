// Black-and-white test pages: 1-bit rows, most significant bit first, bit 1 black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::test {

/// A typed page: lines of glyph-like marks of varied widths in margins, rowBytes apart
/// (at least (width + 7) / 8; the padding holds stray bits that no reader may show).
std::vector<std::uint8_t> typedBitonalRows(std::uint32_t width, std::uint32_t height,
                                           std::size_t rowBytes);

/// A page dithered from a gray gradient by a 4 x 4 ordered dither, rowBytes apart.
std::vector<std::uint8_t> ditheredBitonalRows(std::uint32_t width, std::uint32_t height,
                                              std::size_t rowBytes);

/// The rows without their padding, (width + 7) / 8 bytes apart, bits past the width clear.
std::vector<std::uint8_t> packedRows(const std::vector<std::uint8_t>& rows, std::uint32_t width,
                                     std::uint32_t height, std::size_t rowBytes);

}  // namespace lv::test
