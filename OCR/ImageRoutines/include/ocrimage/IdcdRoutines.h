// Image routines the recognition libraries share on IDCD_IMAGE records: record filling,
// gray and black-and-white conversion with Otsu's threshold, bit-row cuts and the boundary
// search that widens a marked area to whole characters.
//
// Codes are positive here (2001 memory, 3001 not 1-bit, 4001 argument, 4006 depth); a
// library that reports them negated turns them at its own boundary.
#pragma once

#include "lvimg/P2IIMG.h"

#include <cstdint>

#include "ocrhub/MarkerRecords.h"

namespace lv::ocr {

inline constexpr int kImgMemory = 2001;
inline constexpr int kImgNotBinary = 3001;
inline constexpr int kImgArgument = 4001;
inline constexpr int kImgDepth = 4006;

/// Inclusive rectangle.
struct ImgArea
{
    int left;
    int top;
    int right;
    int bottom;
};

enum class IdcdFlavour
{
    Control,   // rgbOrder 1 for colour order 0, else 0; a set bit is black
    European,  // rgbOrder = the colour order; black value 0
};

/// Copies the pixels into a new malloc'ed block; on memory failure out->data stays null and
/// nothing else is set.
void P2IIMG2IDCDIMAGE(const _P2IIMG* source, IDCD_IMAGE* out, IdcdFlavour flavour);

/// Otsu's threshold of 8-bit pixels (single precision, the first largest between-class
/// variance); 0 when every variance is 0.
int threshold_otsu(const std::uint8_t* pixels, int width, int height, int bytesPerLine);
/// The same over a histogram of the 256 levels counting pixelCount pixels; 0 for no pixels.
int threshold_otsu_with_resion(const long histogram[256], long pixelCount);
/// Sets the bit of every pixel at or below the threshold (dark pixels become black 1 bits).
void simple_GrayToMonoImg(const std::uint8_t* pixels, int width, int height, int bytesPerLine,
                          int threshold, std::uint8_t* out, int outBytesPerLine);
/// threshold_otsu, then simple_GrayToMonoImg into out (cleared first) for depth 8; any other
/// depth writes nothing. 0.
int my_filterOtsu(const std::uint8_t* pixels, int width, int height, int bytesPerLine, int depth,
                  std::uint8_t* out, int outBytesPerLine);

/// out: a new 1-bit (8-bit) record over the area or the whole image; *out's data malloc'ed.
int TransGray2Mono(const IDCD_IMAGE* source, IDCD_IMAGE* out, const ImgArea* area);
int TransColor2Gray(const IDCD_IMAGE* source, IDCD_IMAGE* out, const ImgArea* area);

void invertBW(std::uint8_t* pixels, int height, int bytesPerLine);
void invertRGB(std::uint8_t* pixels, int width, int height, int bytesPerLine);
/// Shifts the byte string left by 0-7 bits; the last byte takes 0 bits in.
void ShiftBits(std::uint8_t* bytes, int length, int bits);

/// The area's bits in new rows of ((width + 31) / 32) x 4 bytes (malloc); *out null when the
/// area is the whole image.
int CutBinary(const ImgArea& area, const IDCD_IMAGE* source, std::uint8_t** out);

/// Frees the block unless it is null.
void mem_free(void* pointer);

/// The ink of a 24-bit image: a pixel counts when its brightest byte is below `brightness`
/// and the spread of its bytes below `saturation`.
struct HistLimits
{
    int brightness;
    int saturation;
};

/// Adds 1 to the column's and the row's counter (indices from the range's start) for every
/// pixel of the inclusive range that counts: in a 1-bit image a pixel whose bit is the
/// image's black value, in a 24-bit one dark, unsaturated ink (`limits` needed). Ranges are
/// packed points, x in the low and y in the high 16 bits. 0; kImgArgument for a null
/// argument or a range outside the image; kImgDepth for other depths.
int get_hist(unsigned* columnCounts, unsigned* rowCounts, const IDCD_IMAGE* image,
             std::uint32_t rangeStart, std::uint32_t rangeEnd, const HistLimits* limits);

/// In the 1-bit image of the widened box: each edge of `area` (top, bottom, left, right)
/// moves outward past the rows (columns) with more than the threshold of black pixels, then
/// to the end of the white run after them, never beyond the widened box. 0, kImgDepth,
/// kImgMemory; *out the new area (the area itself on failure).
int GetBoundaryPoint(const IDCD_IMAGE* binary, const ImgArea& area, const ImgArea& widened,
                     int xThreshold, int yThreshold, ImgArea* out);

/// Widens `area` within `widened` to the white gaps around the characters it cuts: 0, or a
/// code of the steps; *out is the new area.
int SearchBoundary(const IDCD_IMAGE* image, const ImgArea& area, const ImgArea& widened,
                   ImgArea* out);

/// Nearest-neighbour scaling into `out`, whose width, height and bytes per line are set:
/// output pixel (x, y) is source pixel (x / factor, y / factor), white when that lies
/// outside the source. out->data is a new malloc'ed block. 0; -1 out of memory, or a depth
/// other than 24 and 1 (no pixels made).
int ZoomImage(const IDCD_IMAGE* source, IDCD_IMAGE* out, double factor);
/// A 24- or 1-bit page scaled by 0 < factor <= 2 with ZoomImage: every step-th pixel, step
/// = 1 / factor rounded, resolutions x factor. out->data is malloc'ed. 0, or -1 (bad
/// argument or depth, out of memory; *out untouched).
int ZoomImageForP2IIMG(const _P2IIMG* source, _P2IIMG* out, double factor);

}  // namespace lv::ocr
