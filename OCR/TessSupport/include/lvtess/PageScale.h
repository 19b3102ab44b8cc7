// Pages brought to the resolution Tesseract reads best (about 300 ppi) as 8-bit gray, and
// boxes mapped back to the caller's pixels.
#pragma once

#include <cstdint>

struct Pix;

namespace lv::tess {

/// How a picture's pixels are stored.
enum class PixelForm
{
    Bits,  // 1 bit, most significant first; `blackBit` says which value is black
    Gray,  // 8 bits, 0 black
    Rgb,   // 3 bytes R, G, B
    Bgr,   // 3 bytes B, G, R (device-independent bitmaps)
};

struct PictureView
{
    PixelForm form = PixelForm::Gray;
    int width = 0;
    int height = 0;
    long long bytesPerRow = 0;
    const std::uint8_t* pixels = nullptr;  // first row in memory
    bool bottomUp = false;                 // rows stored from the bottom row up
    int blackBit = 1;                      // Bits: the bit value that is black
    const std::uint8_t* levels = nullptr;  // Gray, Bits: 256 (or 2) gray levels by value, or null
};

/// Reduction factor that brings a page of this resolution closest to 300 ppi without going
/// below 200 ppi: 1 below 450 ppi, 2 below 750, 3 below 1050, and so on; 1 for 0 or less.
int reductionFor(int dpi);

/// 8-bit gray copy of the picture reduced by the factor (each pixel the mean of its factor x
/// factor block; the last partial blocks are averaged over what they hold). Null when memory
/// runs out or the picture is empty. The caller destroys it with pixDestroy.
Pix* grayReduced(const PictureView& picture, int factor);

/// The page as Tesseract reads it at the factor: a black-and-white page kept at its size (and
/// without a table of levels) as a 1-bit picture, set bits black, which Tesseract reads as its
/// thresholded page without thresholding it again; any other page as grayReduced(). Null when
/// memory runs out or the picture is empty. The caller destroys it with pixDestroy.
Pix* readablePage(const PictureView& picture, int factor);

}  // namespace lv::tess
