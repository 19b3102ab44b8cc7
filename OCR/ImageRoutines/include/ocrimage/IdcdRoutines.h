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
/// Sets the bit of every pixel at or below the threshold (dark pixels become black 1 bits).
void simple_GrayToMonoImg(const std::uint8_t* pixels, int width, int height, int bytesPerLine,
                          int threshold, std::uint8_t* out, int outBytesPerLine);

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

/// Widens `area` within `widened` to the white gaps around the characters it cuts: 0, or a
/// code of the steps; *out is the new area.
int SearchBoundary(const IDCD_IMAGE* image, const ImgArea& area, const ImgArea& widened,
                   ImgArea* out);

}  // namespace lv::ocr
