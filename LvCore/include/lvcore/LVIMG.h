// The page image record every scanned face travels in, its image description, and the
// conversions between page images, P2i views and gray copies.
#pragma once

#include "lvcore/P2IImage.h"

#include <cstdint>

/// QuickDraw rectangle and point (16-bit each).
struct Rect
{
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;
};

struct Point
{
    std::int16_t v = 0;
    std::int16_t h = 0;
};

/// Page image record. Rows start on 16-byte boundaries (see LvRowBytes); the bytes of a row
/// beyond its last pixel carry no meaning. Depth 1: MSB first, 1 black; 8 and 40: gray 0 black
/// to 255 white; 32: x, R, G, B. The record owns its pixels (malloc'ed): free it with
/// DisposeLVIMG. P2i views share the pixels and must not outlive the record.
struct LVIMG
{
    std::uint8_t* data = nullptr;
    std::int32_t depth = 0;  // 1, 8, 32, or 40 (8-bit gray)
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowBytes = 0;  // always a multiple of 16
    std::uint32_t size = 0;     // rowBytes x height
};

inline constexpr std::uint32_t kJpegCodecType = 0x6a706567;  // 'jpeg'

/// Image description paired with every page. hRes and vRes hold whole dots per inch as
/// plain integers (a description fresh from JPEG data holds the JFIF density in 16.16 until
/// the caller writes the scan's dpi). dataSize: pixel bytes, or compressed bytes after
/// compression. Made by NewImageDescription, freed by DisposeImageDescription.
struct ImageDescription
{
    std::int32_t idSize = 86;
    std::uint32_t cType = 0;  // codec: kJpegCodecType for descriptions made from JPEG data
    std::int16_t version = 0;
    std::int32_t spatialQuality = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int32_t hRes = 0;
    std::int32_t vRes = 0;
    std::uint32_t dataSize = 0;
    std::int16_t frameCount = 0;
    char name[32] = {};      // length byte, then the characters
    std::int16_t depth = 0;  // 1, 8, 32 or 40
    std::int16_t clutID = 0;
};

/// Drawing description of a page (filled by readBitmapInfoByDepth and readBitmapInfo).
struct BitmapInfo
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerComponent = 0;
    std::int32_t bitsPerPixel = 0;
    std::int32_t rowBytes = 0;
    std::uint32_t size = 0;
    std::int32_t alphaKind = 0;  // 6: no alpha, first byte skipped (32-bit pages); else 0
    std::int32_t reserved1 = 0;
    std::uint8_t* data = nullptr;
    std::int32_t reserved2 = 0;
};

/// A zeroed description; null when out of memory.
ImageDescription* NewImageDescription();
/// Null is ignored.
void DisposeImageDescription(ImageDescription* desc);

/// Largest pixel buffer a page may have; larger pages are refused with -108.
inline constexpr std::uint64_t kMaxLVIMGBytes = 0x7FFFFFFF;

/// Bytes per row of the row rule, 0 for an unknown depth or a negative width.
std::int32_t LvRowBytes(std::int32_t depth, std::int32_t width);

/// New page for bounds (width right - left, height bottom - top) at depth 1, 8, 32 or 40;
/// pixels undefined. 0, -50 for a null argument, another depth or a negative size (output
/// untouched), -108 when allocation fails or the page exceeds kMaxLVIMGBytes (*out null).
[[nodiscard]] std::int32_t CreateNewLVIMGPtr(LVIMG** out, const Rect* bounds, std::int32_t depth);
/// Frees pixels and record; null is ignored. Callers clear their own pointer.
void DisposeLVIMG(LVIMG* page);

/// New 8-bit page, gray = (77 R + 150 G + 29 B) >> 8 of a 32-bit page; desc may be null,
/// else its dataSize and depth (8) follow the copy. -50 for a null or non-32-bit source.
[[nodiscard]] std::int32_t GetGrayScaleCopy(const LVIMG* colour, LVIMG** out,
                                            ImageDescription* desc);
/// GetGrayScaleCopy's page without its pixels, for rows filled with GrayRowOfColour: the same
/// size, and desc (may be null) changed alike.
[[nodiscard]] std::int32_t NewGrayPageFor(const LVIMG* colour, LVIMG** out, ImageDescription* desc);
/// One row of GetGrayScaleCopy: `width` 32-bit pixels into as many gray bytes.
void GrayRowOfColour(const std::uint8_t* colour, std::uint8_t* gray, std::int32_t width);
/// Fills a view sharing the page's pixels; resolution from desc (whole dpi). -50 for nulls.
[[nodiscard]] std::int32_t LVIMG2P2IIMG(const LVIMG* page, const ImageDescription* desc,
                                        _P2IIMG* out);
/// New page of the view's valid area; each row receives at most the narrower of the two row
/// widths. Returns the creation code, -50 for nulls or a valid area outside the buffer.
[[nodiscard]] std::int32_t P2IIMG2LVIMG(const _P2IIMG* in, LVIMG** out);
/// Copies the rectangle (topLeft, bottomRight) of a 32-bit page into a new page; a zero width
/// or height means the page's. desc's width and height follow. -50 for a null out
/// or page, or a rectangle outside the page. The fifth argument is not read.
[[nodiscard]] std::int32_t AutoSize(const LVIMG* page, ImageDescription* desc, Point topLeft,
                                    Point bottomRight, std::int32_t unused, LVIMG** out);
/// The same cut made in the page itself: the rectangle's rows move to the start of its buffer
/// and the page takes the rectangle's size (rows stay 16-byte aligned), so no second page is
/// made. The same pixels as AutoSize and the same codes; on a refusal the page is unchanged.
[[nodiscard]] std::int32_t AutoSizeInPlace(LVIMG* page, ImageDescription* desc, Point topLeft,
                                           Point bottomRight);
/// AutoSizeInPlace that also makes, in the same pass over the moved rows, the gray copy
/// GetGrayScaleCopy would make of the cut page: into *gray (may be null: the plain cut), with
/// grayDesc (may be null) set to desc after the cut (when desc is given) and changed as
/// GetGrayScaleCopy changes a description. When the gray page cannot be made the cut is still
/// made and *gray stays null; the codes are AutoSizeInPlace's.
[[nodiscard]] std::int32_t AutoSizeInPlaceWithGray(LVIMG* page, ImageDescription* desc,
                                                   Point topLeft, Point bottomRight, LVIMG** gray,
                                                   ImageDescription* grayDesc);
/// Writes the page as an uncompressed BMP file (the image test mode's result images).
/// The library's result (0, -1 on failure); -50 for a null argument.
[[nodiscard]] std::int32_t WriteLVIMGToBMP(const LVIMG* page, const char* path);

/// Colour world from a scanner profile to the default RGB space (sRGB).
struct CMWorld;
using CMWorldRef = CMWorld*;
/// Builds the colour world from the ICC profile at profilePath (perceptual intent).
/// 0, -50 for a null out or path, -43 for a missing file, -4960 when the profile is unusable.
[[nodiscard]] std::int32_t CreateCWfromDevClrProfile(CMWorldRef* out, const char* profilePath);
/// Null is ignored.
void DisposeCW(CMWorldRef world);
/// Colour-matches a 32-bit or gray page in place. -50 for a null page or world, -4960 for
/// another depth.
[[nodiscard]] std::int32_t MatchImageCW(LVIMG* page, CMWorldRef world);

/// MatchImageCW of a 32-bit page a band of rows at a time, top to bottom, each row once, for a
/// pass over the page that runs anyway (the sharpening's): the pixels come out as
/// MatchImageCW makes them, without a pass of its own. The world and the page outlive it.
class CWRowMatch
{
public:
    /// usable() is false for a null world or page or a page that is not 32-bit.
    CWRowMatch(CMWorldRef world, const LVIMG* page);
    ~CWRowMatch();
    CWRowMatch(const CWRowMatch&) = delete;
    CWRowMatch& operator=(const CWRowMatch&) = delete;
    bool usable() const { return m_rows != nullptr; }
    /// Matches count rows from `rows` on (the page's own rows, in order).
    void match(std::uint8_t* rows, std::int32_t count);
    /// match() for a callback's signature; self is the CWRowMatch.
    static void matchRows(std::uint8_t* rows, std::int32_t count, void* self);

private:
    struct Rows;
    Rows* m_rows = nullptr;
    std::int32_t m_rowBytes = 0;
};
