// Blank-page judgement of an 8-bit page, tolerant of print showing through from the back.
//
// The page is sampled on a coarse grid; a sample counts as a mark only when it is clearly
// darker than a neighbour a few pixels away. Faint, blurred show-through stays below the
// contrast threshold. A page with more marks than its allowance is not blank.
//
// Codes: 1 blank, 0 not blank; -1001 a null argument or a valid area outside the image,
// -1003 a page that is not 8 bits deep, a negative resolution, or a reduced copy that could
// not be made; -1 the work record could not be made; -1002 out of memory or a labelling
// failure. The input is never written. Nothing throws; no state; any thread.
#pragma once

#include "lvimg/P2IIMG.h"

#include <cstdint>

/// Work record handed to the scans.
struct INHERIT_INF
{
    std::int32_t status = 0;
    std::int32_t unit = 0;  // x resolution / 25: pixels per 1/25 inch
    std::int32_t bytesPerPixel = 1;
    std::int32_t threshold = 0;  // contrast a mark must exceed
    _P2IIMG input;               // copy of the caller's record
    _P2IIMG area;                // the judged area, pixels borrowed from the input
    bool areaBorrowed = true;    // the area's pixels belong to the input
};

struct INHERIT_INF2 : INHERIT_INF
{
    double distanceFactor = 1.0;  // 2.0 doubles the neighbour distance
};

/// Option record of the third entry: the low byte of word 0 doubles the neighbour distance.
struct P2IJDGWP_OPTION
{
    std::uint32_t word[5] = {};
};

/// Tile test of the orientation engine.
int P2iJugWhitePaper(const _P2IIMG* page, int* level);
/// Page test with a level; option[0] != 0 doubles the neighbour distance. The two middle
/// words are not read.
int P2iJugWhitePaper2(const _P2IIMG* page, std::uint32_t* level, int, int, std::uint8_t option[20]);
/// Page test with the allowance scaled to an A4 sheet, stricter zones on small documents, a
/// count of faint marks and a check for large dark blobs. option holds a P2IJDGWP_OPTION
/// (its first byte is the low byte of word 0). *count (unsigned) receives the faint marks
/// added to what it held, or 0 when the total stays below the allowance; it is left alone
/// when the page is found not blank by its marks. Pages of 600 dpi and more are judged on a
/// 4 x 4 reduction. The two middle words are not read.
int P2iJugWhitePaper3(const _P2IIMG* page, std::uint32_t* level, int, int, std::uint8_t option[20],
                      int* count);
/// The third entry's judgement proper, without the reduction.
int P2iJugWhitePaper3_Main(const _P2IIMG* page, std::uint32_t* level, std::uint8_t option[20],
                           int* count);

/// The scans. Arguments: the area's first pixel, bytes per line, width, height, size,
/// resolutions, the area (start and inclusive end, area coordinates), allowance factor n.
int img_gray2mono_imgall_uragami(const std::uint8_t* pixels, int bpl, int width, int height,
                                 std::uint32_t size, int xRes, int yRes, int sx, int sy, int ex,
                                 int ey, int n, INHERIT_INF* work);
int img_gray2mono_imgall_uragami(const std::uint8_t* pixels, int bpl, int width, int height,
                                 std::uint32_t size, int xRes, int yRes, int sx, int sy, int ex,
                                 int ey, int n, INHERIT_INF2* work);
/// Zone scan with the A4-scaled allowance and the faint-mark count.
int img_gray2mono_imgall_uragami(const std::uint8_t* pixels, int bpl, int width, int height,
                                 std::uint32_t size, int xRes, int yRes, int sx, int sy, int ex,
                                 int ey, int n, INHERIT_INF2* work, std::uint32_t* count);
/// As the zone scan, with zones only on small documents, plus the dark-blob check.
int img_gray2mono_imgall_uragami2(const std::uint8_t* pixels, int bpl, int width, int height,
                                  std::uint32_t size, int xRes, int yRes, int sx, int sy, int ex,
                                  int ey, int n, INHERIT_INF2* work, std::uint32_t* count);

/// Minimum-quantisation-error threshold of the valid area, 10..239, into *threshold; 1.
int img_slice_make(const _P2IIMG* image, unsigned char* threshold);
/// Histogram (percent of samples) of every 4th pixel of every 4th row; 1.
int img_hist_make(const _P2IIMG* image, double hist[256]);
/// The threshold of least two-level quantisation error; 1.
int img_hist_bw(const double hist[256], unsigned char* threshold);
