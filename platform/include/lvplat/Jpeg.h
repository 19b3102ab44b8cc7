// JPEG compression and decompression over libjpeg-turbo. Thread-safe: every call has its
// own codec state, so callers may compress and decode on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace lv::plat {

enum class JpegStatus
{
    Ok,
    BadArgument,  // null pixels, zero size, unknown format
    TooLarge,     // above the caller's byte cap or JPEG's 65,500-pixel sides
    OutOfMemory,
    Corrupt,      // not a JPEG, truncated, bad segment or a decoder warning
    Unsupported,  // e.g. CMYK or 12-bit data
};

enum class JpegPixels
{
    XRGB32,  // x, R, G, B
    RGB24,   // R, G, B packed
    Gray8,
};

/// The compressor may run on several threads at once.
inline constexpr bool kJpegThreadSafe = true;

/// Maps the 0-1024 quality scale of the page writers to libjpeg quality 1-100:
/// q = 1 + (scale x 99 + 512) / 1024, scale capped at 1024. Monotonic; the named levels give
/// 788 -> 77, 512 -> 51, 450 -> 45, 389 -> 39, 287 -> 29, 286 -> 29 (287 and 286 name the
/// same level), 0 -> 1, each a visibly different file size.
int jpegQualityFromScale(std::uint32_t scale);

struct JpegEncodeOptions
{
    int quality = 75;        // libjpeg quality 1-100, used when no tables are given
    std::uint16_t xDpi = 0;  // JFIF density in dots per inch (unit 1)
    std::uint16_t yDpi = 0;
    std::string_view comment;  // a COM segment is always written, behind the JFIF segment
    /// Explicit quantisation tables, 64 entries in zigzag order each (both or neither).
    const std::uint8_t* lumaTable = nullptr;
    const std::uint8_t* chromaTable = nullptr;
    bool fullChroma = false;        // 1:1:1 sampling instead of 2x2 chroma
    std::uint16_t restartMcus = 0;  // restart interval in MCUs, 0 none
    /// Huffman tables fitted to this image (a second pass over its coefficients; the same
    /// pixels in fewer bytes) instead of the typical ones.
    bool optimizeHuffman = false;
};

/// Compresses rows (rowBytes apart) into a complete baseline stream in out (replaced).
/// Gray8 input gives one-component JPEG; colour input three components.
[[nodiscard]] JpegStatus jpegCompress(const std::uint8_t* pixels, JpegPixels format,
                                      std::uint32_t width, std::uint32_t height,
                                      std::size_t rowBytes, const JpegEncodeOptions& options,
                                      std::vector<std::uint8_t>& out);

struct JpegInfo
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;
    int densityUnit = 0;  // JFIF unit, 0 when no JFIF segment
    std::uint16_t xDensity = 0;
    std::uint16_t yDensity = 0;
};

[[nodiscard]] JpegStatus jpegReadInfo(std::span<const std::uint8_t> data, JpegInfo& info);

/// Receives the header and returns the first byte of a buffer for the whole image, setting
/// rowBytes; null aborts the decode with OutOfMemory. The buffer stays the caller's.
using JpegAllocator = std::function<std::uint8_t*(const JpegInfo& info, std::size_t& rowBytes)>;

/// Decodes one- or three-component data into XRGB32 or Gray8 rows (colour to gray and gray
/// to colour are converted). Images whose output would exceed maxBytes give TooLarge before
/// anything is allocated. A truncated or damaged stream gives Corrupt.
[[nodiscard]] JpegStatus jpegDecompress(std::span<const std::uint8_t> data, JpegPixels format,
                                        std::uint64_t maxBytes, const JpegAllocator& allocate);

}  // namespace lv::plat
