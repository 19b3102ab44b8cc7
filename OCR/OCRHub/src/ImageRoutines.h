// Image routines of the recognition path: resolution reduction, alpha removal and the
// device-independent bitmaps the Japanese engines take.
#pragma once

#include "lvimg/P2IIMG.h"

#include <cstdint>

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

/// Rows of (width x 3 + 3) rounded down to a multiple of 4 bytes.
std::int32_t rows24(std::int32_t width);
/// Rows of (width + 3) rounded down to a multiple of 4 bytes.
std::int32_t rows8(std::int32_t width);

/// 1-bit pixels to 8-bit gray at half (22) or a third (33) of the size; each output pixel
/// maps the black count of its block. out is malloc'ed; 1, or 0 when out of memory.
int GrayImg22Ex(const std::uint8_t* bits, std::uint16_t width, std::uint16_t height,
                std::int32_t rowBytes, std::uint8_t oneIsBlack, std::uint8_t mirror,
                std::uint8_t** out, long* newWidth, long* newHeight);
int GrayImg33Ex(const std::uint8_t* bits, std::uint16_t width, std::uint16_t height,
                std::int32_t rowBytes, std::uint8_t oneIsBlack, std::uint8_t mirror,
                std::uint8_t** out, long* newWidth, long* newHeight);

/// Halves a 24-, 8- or 1-bit image into out (whose buffer the routine allocates with
/// malloc). 1, -1 for other depths, 0 when out of memory.
int P2iResizeMain(const _P2IIMG* source, _P2IIMG* out);
/// Fills out (its geometry and zeroed buffer set) from every step-th pixel of the source:
/// 8- and 24-bit bytes are the mean of their step x step block, each colour byte apart;
/// 1-bit pixels take the block's first pixel. 1, or -1 for a step below 1.
int P2iResizeSub(const _P2IIMG* source, _P2IIMG* out, std::int32_t step);

/// x,R,G,B (colour order 0) or B,G,R,x pixels to 24-bit B,G,R rows; *out malloc'ed.
/// 0 or -1 (memory).
int DelAlphaChanelFromPictData(std::uint8_t** out, const std::uint8_t* pixels,
                               std::int32_t rowBytes, std::int32_t width, std::int32_t height,
                               std::int32_t colorOrder);

/// A DIB (header, palette, rows) of the image, malloc'ed into *dib. get_daisi_to_dib first
/// flips the image's own rows (bottom-up DIB); get_daisi_to_dib2 leaves them top-down. A
/// 32-bit image turns into its 24-bit copy. 0 or -1.
int get_daisi_to_dib(_P2IIMG* image, BITMAPINFOHEADER** dib);
int get_daisi_to_dib2(_P2IIMG* image, BITMAPINFOHEADER** dib);

void upsidedown(std::uint8_t* pixels, std::int32_t rowBytes, std::int32_t height);

}  // namespace lv::ocr
