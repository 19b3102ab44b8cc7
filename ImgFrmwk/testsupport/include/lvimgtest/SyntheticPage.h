// Synthetic page images for tests and benchmarks of the image and page-processing code:
// text-like blocks (lines of glyph-like marks in words), ruled lines, a known skew, vertical
// text and uneven lighting. Seeded and deterministic: the same spec gives the same page on
// every machine (own random generator, no floating point in the layout beyond the skew).
#pragma once

#include <cstdint>
#include <vector>

namespace lv::imgtest {

struct PageSpec
{
    int width = 2480;  // A4 at 300 dpi
    int height = 3508;
    int dpi = 300;
    std::uint32_t seed = 1;
    /// Text lines run through (x, y + trunc(x tan skew)): positive descends to the right. For
    /// vertical text the page is laid out turned and the skew applies to that layout.
    double skewDegrees = 0.0;
    /// Text lines run top to bottom (the horizontal layout turned a quarter clockwise).
    bool vertical = false;
    int glyphSize = 0;      // glyph height in pixels; 0: a tenth of an inch
    int lineSpacing = 0;    // from one line's top to the next; 0: twice the glyph size
    int margin = 0;         // blank border; 0: half an inch
    int ruleEvery = 0;      // every n-th text line is a ruled line instead; 0: none
    int ruleThickness = 0;  // 0: a hundredth of an inch, at least 2 pixels
    int paper = 235;        // gray pages: paper and ink levels under even light
    int ink = 30;
    /// Gray pages: light falls off toward the right edge, where paper and ink are this much
    /// darker (linearly from 0 at the left edge).
    int lightFalloff = 0;
    int noise = 3;  // gray pages: +- this much deterministic noise
};

/// One byte a pixel: 1 where the page carries ink, 0 on paper.
struct InkMask
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink;
    bool at(int x, int y) const
    {
        return ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] != 0;
    }
};

/// 8-bit gray page (0 black .. 255 white) and the ink it was drawn from.
struct GrayPage
{
    int width = 0;
    int height = 0;
    int bpl = 0;  // a multiple of 16
    int dpi = 0;
    std::vector<std::uint8_t> pixels;
    InkMask mask;
};

/// 1-bit page: set bit black, most significant bit first, rows a multiple of 16 bytes.
struct MonoPage
{
    int width = 0;
    int height = 0;
    int bpl = 0;
    int dpi = 0;
    std::vector<std::uint8_t> bits;
};

InkMask makeInkMask(const PageSpec& spec);
GrayPage makeGrayPage(const PageSpec& spec);
MonoPage makeMonoPage(const PageSpec& spec);
/// The 1-bit page of a mask (ink black).
MonoPage toMono(const InkMask& mask, int dpi);

}  // namespace lv::imgtest
