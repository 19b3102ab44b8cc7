// Local binarisation methods of the gray-to-mono binariser: each re-binarises one object box
// of the judged area with a threshold of its own, plus the library's further binarisation and
// histogram facilities that share their conventions.
//
// The judged area is an 8-bit image of its own (GR2MO_IMG, valid area 0, 0 .. W - 1, H - 1);
// boxes are inclusive corners in area coordinates; the output is a 1-bit image of the area's
// size (set bit black, most significant bit first). A method writes only the bits of its box
// and returns 0; one that declines its box returns 0 without writing.
#pragma once

#include <cstdint>
#include <vector>

/// The judged area: 8-bit gray, 0 black .. 255 white.
struct GR2MO_IMG
{
    const unsigned char* data = nullptr;  // first pixel of the area
    std::int32_t bpl = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t size = 0;
    std::int32_t xres = 0;
    std::int32_t yres = 0;
};

/// A 1-bit image of the area's size.
struct GR2MO_BITS
{
    unsigned char* data = nullptr;
    std::int32_t bpl = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t size = 0;
};

/// Gray statistics of a sample or a box.
struct GR2MO_STAT
{
    std::int64_t count = 0;  // pixels counted
    std::int32_t hi = 0;     // highest occupied level
    std::int32_t lo = 0;     // lowest occupied level
    float mean = 0.0f;
    std::int32_t threshold = 0;
};

/// Inclusive box in area coordinates.
struct GR2MO_BOX
{
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
};

/// Work record of one binarisation call.
struct GR2MO_WORK
{
    std::int32_t status = 0;
    std::int32_t u = 0;              // pixels per 1/25 inch: x resolution / 25
    std::int32_t bytesPerPixel = 1;  // of the input: 1 or 3
    std::int32_t level = 0;          // sensitivity -5..5
    std::int32_t densityLow = 15;    // dark areas: at most this % black is left alone
    std::int32_t densityHigh = 40;   // above this % black a dark area is dense
    std::int32_t globalOffset = 8;   // 8 L + 8
    std::int32_t areaOffset = 0;     // 4 L
    std::int32_t edgeLimit = 28;     // img_gray2mono_imgall_bibun

    // Dynamic-threshold parameters; set by the caller of the sdtc methods, which also supplies
    // a line buffer of at least the area's width.
    std::int32_t contrastLimit = 0;
    std::int32_t restLevel = 0;
    std::int32_t stepUp = 0;
    std::int32_t stepDown = 0;
    std::int32_t* lineBuffer = nullptr;
    std::int32_t lineBufferLength = 0;

    GR2MO_IMG area;                   // the judged area
    std::vector<unsigned char> gray;  // its pixels when they belong to the record (24-bit input)
    std::vector<unsigned char> reference;  // copy of the global result, for dark areas
    GR2MO_BITS output;
    GR2MO_STAT global;  // statistics of the global step's sample
};

/// Class 1 objects: Otsu over the (already grown) box plus one, level-adjusted; returns the
/// box's count, hi, lo, mean and threshold through `boxStat` (may be null).
int img_gray2mono_onechar_ootu(const GR2MO_IMG& area, const GR2MO_STAT& global,
                               const GR2MO_BITS& out, const GR2MO_BOX& box, GR2MO_STAT* boxStat,
                               const GR2MO_WORK& work);
/// Class 3 objects: midpoint of the range of the box grown by one pixel, level-adjusted;
/// nothing when the grown box leaves the area. `boxStat` gets count, hi, lo and threshold.
int img_gray2mono_onechar_maxmin(const GR2MO_IMG& area, const GR2MO_STAT& global,
                                 const GR2MO_BITS& out, const GR2MO_BOX& box, GR2MO_STAT* boxStat,
                                 const GR2MO_WORK& work);
/// Class 2 objects: per-pixel window threshold (mean + 0.05 standard deviation moved to an
/// occupied level) starting from `startThreshold`; nothing when the windows would leave the
/// area.
int img_gray2mono_onepixel_nb(const GR2MO_IMG& area, const GR2MO_STAT& global,
                              const GR2MO_BITS& out, const GR2MO_BOX& box, int startThreshold,
                              const GR2MO_WORK& work);

/// Edge difference over the whole area (limit: work.edgeLimit); the output is cleared first.
int img_gray2mono_imgall_bibun(const GR2MO_IMG& area, const GR2MO_BITS& out,
                               const GR2MO_WORK& work);
/// Dynamic threshold with carry over the whole area (only sets bits) or over a box (sets and
/// clears). -1 when the work record has no line buffer as wide as the area.
int img_gray2mono_imgall_sdtc(const GR2MO_IMG& area, const GR2MO_BITS& out, const GR2MO_WORK& work);
int img_gray2mono_onepixel_sdtc(const GR2MO_IMG& area, const GR2MO_BITS& out, const GR2MO_BOX& box,
                                const GR2MO_WORK& work);

/// -sum p ln p over the bins with p = count / total > 0.
float anahist_entropy(const std::int64_t* hist, int bins, std::int64_t total);

/// Writes a buffer of depth 1, 8 or 24 as a bottom-up BMP file with the caller's bytes per
/// line (the buffer itself is not changed). 0, or -1 for another depth, a null argument, a
/// buffer smaller than bpl x height, or a file that cannot be written whole.
int img_mem2file(const unsigned char* pixels, int bpl, int width, int height, std::uint32_t size,
                 int depth, int xdpi, int ydpi, const char* path);
/// Exchanges row i with row height - 1 - i.
void hanten_bmp(unsigned char* pixels, int bpl, int height);
/// 1 when the rectangle (x1, y1, x2, y2) lies inside one of the n listed rectangles, else 0.
int check_fin_rect(const std::uint16_t* const* list, int n, const std::uint16_t* rect);
