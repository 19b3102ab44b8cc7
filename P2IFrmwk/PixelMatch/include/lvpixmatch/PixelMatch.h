// Image matching: whether two scanned page images show the same sheet, allowing a small
// shift, blur and a half turn; and, over a list of saved pages, the marking of pages that
// repeat an earlier one so that they can be dropped.
//
// Results of P2iMatchImage: 1 same sheet, 0 not, -1 unusable input (a 1-bit image, a zero
// resolution, no pixels), -2 out of memory. List level: the number of pages marked, -103 an
// empty list, -104 an unusable image, -105 out of memory, -11000 - |r| another match error,
// a file read error e as e - 12000. Buffers are freed on every path.
//
// Threads: the tone curve and comparison table are process-wide and refilled by every
// match; one match at a time.
#pragma once

#include "lvimg/P2IIMG.h"

#include <cstdint>
#include <filesystem>
#include <vector>

/// The tone curve applied to both gray images and the comparison values (PixelMatch_INIT).
extern std::uint8_t g_cTraCurve[256];
extern std::int32_t g_iComCurve[256];

/// State of a page marked as repeating an earlier one.
inline constexpr std::int32_t kMatchRepeatedPage = 4;

/// One saved page of the list.
struct MatchPage
{
    std::filesystem::path front;
    std::filesystem::path back;  // empty for a one-sided page
    std::uint32_t reserved[4] = {};
    std::int32_t state = 0;  // kMatchRepeatedPage once marked
    std::int32_t group = 0;  // grouping value
};

/// Walks the list from its last page to its first, testing each page whose grouping value
/// differs from the one seen last; the sum of the pages marked, or the first error.
std::int32_t P2IMATCH_Standard(std::vector<MatchPage>* pages);
/// Compares page k (and its back when twoSided) with at most five unmarked pages after it;
/// a match marks every unmarked page from the match back to k + 1. The number marked, or an
/// error.
std::int32_t StandardMatchBy(std::vector<MatchPage>* pages, std::size_t k, bool twoSided);

/// turnMode 0 as scanned, 1 image 2 turned by a half turn, 2 either; cropMode 0 compares
/// both sizes, 1 or 2 only the widths, cutting the taller image to the shorter one keeping
/// its top (1) or bottom (2) rows. curveFlag non-zero lifts the tone curve's white point.
std::int32_t P2iMatchImage(const _P2IIMG* image1, const _P2IIMG* image2, std::int32_t curveFlag,
                           std::int32_t turnMode, std::int32_t cropMode);

/// Reads a JPEG file into a 24-bit view at 100 dpi (rows of B, G, R padded to 4 bytes, in a
/// std::malloc'ed buffer the caller frees; *rowBytes receives the row length). 0, the read's
/// or decoder's code, or -999.
std::int32_t image_read(const std::filesystem::path& file, _P2IIMG* out, std::int32_t* rowBytes);

/// The work routines. Every output image gets a new std::malloc'ed buffer (freed by the
/// caller with std::free); each returns 0 or -2, -1 for unusable input.
void PixelMatch_INIT(std::int32_t curveFlag);
std::int32_t PixelMatch_ImgGray(const _P2IIMG* in, _P2IIMG* out);
std::int32_t PixelMatch_Resolution(const _P2IIMG* in, _P2IIMG* out, std::int32_t factor);
std::int32_t PixelMatch_ImgCrop(const _P2IIMG* in, _P2IIMG* out, std::int32_t height,
                                bool keepBottom);
void PixelMatch_ImgCurve(_P2IIMG* image);
std::int32_t PixelMatch_ImgAve(const _P2IIMG* in, _P2IIMG* out);
std::int32_t PixelMatch_ImgMin(const _P2IIMG* in, _P2IIMG* out);
std::int32_t PixelMatch_Rotation(const _P2IIMG* in, _P2IIMG* out);
/// 1 when every tile of image 1 fits image 2 within the shift allowance, 0 when one does not,
/// -2 out of memory.
std::int32_t PixelMatchMain(const _P2IIMG* min1, const _P2IIMG* ave1, const _P2IIMG* min2,
                            const _P2IIMG* ave2);
/// One tile (x0 .. x1 - 1, y0 .. y1 - 1 of image 1): 1 when some shift fits, else 0.
std::int32_t PixelMatchSubMove(const _P2IIMG* min1, const _P2IIMG* ave2, const _P2IIMG* ave1,
                               const _P2IIMG* min2, std::int32_t x0, std::int32_t y0,
                               std::int32_t x1, std::int32_t y1);
/// The unshifted tile test.
std::int32_t PixelMatchSubCompare(const _P2IIMG* min1, const _P2IIMG* ave2, const _P2IIMG* ave1,
                                  const _P2IIMG* min2, std::int32_t x0, std::int32_t y0,
                                  std::int32_t x1, std::int32_t y1);
