// Black-and-white page images as TIFF data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lv::plat {

/// Encodes 1-bit rows (most significant bit first, bit 1 black, rowBytes apart) as a TIFF
/// file image in *out: one strip, CCITT Group 4, white as zero, the resolution in dots per
/// inch. 0, -50 bad argument, -108 out of memory, -4960 the encoder failed. Any thread.
[[nodiscard]] std::int32_t encodeBilevelTiff(const std::uint8_t* rows, std::size_t rowBytes,
                                             std::uint32_t width, std::uint32_t height,
                                             std::uint32_t xDpi, std::uint32_t yDpi,
                                             std::vector<std::uint8_t>* out);

/// Encodes 1-bit rows (as for encodeBilevelTiff) as bare CCITT Group 4 data, the way a PDF
/// /CCITTFaxDecode stream with /K -1 holds it: rows not byte-aligned, most significant bit
/// first, ending with the end-of-block code. `scratch` holds the rows without padding. 0,
/// -50 bad argument, -108 out of memory, -4960 the encoder failed. Any thread.
[[nodiscard]] std::int32_t encodeG4(const std::uint8_t* rows, std::size_t rowBytes,
                                    std::uint32_t width, std::uint32_t height,
                                    std::vector<std::uint8_t>& scratch,
                                    std::vector<std::uint8_t>* out);

/// Decodes bare CCITT Group 4 data into width x height 1-bit rows, (width + 7) / 8 bytes
/// apart, bit 1 black (*out replaced). byteAligned: each row's code starts on a byte. 0;
/// -50 bad argument; -108 out of memory; -4960 the data is damaged or ends early. Any thread.
[[nodiscard]] std::int32_t decodeG4(std::span<const std::uint8_t> data, std::uint32_t width,
                                    std::uint32_t height, bool byteAligned,
                                    std::vector<std::uint8_t>* out);

}  // namespace lv::plat
