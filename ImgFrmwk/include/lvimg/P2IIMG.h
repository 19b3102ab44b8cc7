// The image record through which the image library and page processing see a page.
#pragma once

#include <cstdint>

/// P2i image record. A record filled from a page (LVIMG2P2IIMG) shares its pixels; one filled
/// by an image-library function owns a buffer freed by that function's release routine.
struct _P2IIMG
{
    std::uint8_t* data = nullptr;
    std::int32_t depth = 0;       // 1, 8 or 32 (four bytes per pixel)
    std::int32_t colorOrder = 0;  // depth 32: 0 x,R,G,B; else B,G,R,x
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowBytes = 0;
    std::uint32_t size = 0;  // height x rowBytes
    std::int32_t xRes = 0;   // dots per inch
    std::int32_t yRes = 0;
    std::int32_t startX = 0;  // valid area, end inclusive
    std::int32_t startY = 0;
    std::int32_t endX = 0;
    std::int32_t endY = 0;
};
