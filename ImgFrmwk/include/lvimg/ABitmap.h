// Plain records of the image library: the bitmap record, rectangles, colour-map entries and
// the owner token of pixel memory made by the library.
#pragma once

#include <cstdint>

/// Owner token of a pixel block made by abmp_alloc and the other abmp_ producers. It stands
/// in for a relocatable memory handle: one malloc'ed block, zero-filled, locked for its whole
/// life. Release it with abmp_dispose (the unlock-and-dispose step of the callers).
struct ABmpBlock;
using ABMPHANDLE = ABmpBlock*;

/// Frees the block of a handle; a null handle is ignored. Any thread, one call per handle.
void abmp_dispose(ABMPHANDLE handle);
/// First byte of the block (never null for a live handle); null for a null handle.
unsigned char* abmp_handle_data(ABMPHANDLE handle);

/// Plain bitmap record of the plain-function entry points. Owns nothing: the pixels belong to
/// whoever holds the handle returned with it (or to the bitmap it was filled from).
struct ABITMAP
{
    unsigned char* data = nullptr;  // first byte of row 0 (the top row)
    std::uint32_t size = 0;         // bytes per line x height
    std::uint8_t depth = 0;         // 1, 4, 8, 16, 24 or 32
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bpl = 0;  // bytes per line
};

/// Origin and size.
struct ARECT
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

/// Corners, both inclusive.
struct ARECT2
{
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
};

/// The class form of ARECT2: same fields, accepted wherever an ARECT2 is.
struct CARect2 : ARECT2
{
    CARect2() = default;
    CARect2(std::int32_t ax1, std::int32_t ay1, std::int32_t ax2, std::int32_t ay2)
        : ARECT2{ax1, ay1, ax2, ay2}
    {
    }
    CARect2(const ARECT2& r) : ARECT2(r) {}  // NOLINT: implicit on purpose
};

/// One colour-map entry of 4- and 8-bit bitmaps; the fourth byte is not read.
struct AColorEntry
{
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t reserved;
};
