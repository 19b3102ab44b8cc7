// Reading page images from JPEG, PNG, BMP and binary PNM (P4, P5, P6) files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace lv::plat {

enum class ImageFileStatus
{
    Ok,
    Missing,      // no such file
    Unsupported,  // not one of the formats, or a variant of one that is not read
    Corrupt,      // truncated or inconsistent data
    TooLarge,     // above the caller's byte cap or 32,767 pixels a side
    OutOfMemory,
};

struct ImageFileInfo
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;            // 1 (bilevel), 8 (gray), 24 (colour), 32 (colour with alpha)
    std::uint32_t xDpi = 72;  // 72 when the file records none
    std::uint32_t yDpi = 72;
};

/// Header only. Any thread.
[[nodiscard]] ImageFileStatus readImageFileInfo(const std::filesystem::path& path,
                                                ImageFileInfo& info);

/// Receives the header; returns the first byte of the caller's buffer and sets rowBytes, or
/// null to abort (OutOfMemory).
using ImageRowsAllocator =
    std::function<std::uint8_t*(const ImageFileInfo& info, std::size_t& rowBytes)>;

/// Decodes into rows by depth: 1 -> 1 bit per pixel, most significant first, 1 black;
/// 8 -> gray bytes, 0 black; 24 and 32 -> x, R, G, B (alpha composed onto white).
/// Images whose rows would exceed maxBytes give TooLarge before allocate is called.
[[nodiscard]] ImageFileStatus readImageFile(const std::filesystem::path& path,
                                            std::uint64_t maxBytes,
                                            const ImageRowsAllocator& allocate);

}  // namespace lv::plat
