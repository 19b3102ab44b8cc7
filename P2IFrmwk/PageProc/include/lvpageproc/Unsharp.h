// Unsharp masking of scanned pages, in place.
//
// The normal mask compares each sample with a sparse 5 x 5 mean and pushes it away from the
// mean by a strength table; the plain mask uses the 3 x 3 mean. The block family works 16
// bytes at a time and applies twice the plain correction. 8-bit gray or 32-bit x, R, G, B.
// Every routine runs on its caller's thread, one page at a time; nothing throws.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

namespace lv::pageproc {
/// The normal mask's row forms, all giving the same bytes: plain, 256-bit vectors (AVX2) and
/// the processor's widest (512-bit, AVX-512BW, where it has them).
enum class UnsharpRows
{
    Plain,
    Vector256,
    Widest,
};
/// Tests: the widest row form the normal mask may use (the processor may offer less).
void setUnsharpRowsForTesting(UnsharpRows rows);
}  // namespace lv::pageproc

/// Parameters of LvSvcDoUSM2: strength in percent (nReserved is not read).
struct UnsharpParams
{
    std::int32_t nReserved = 0;
    std::int32_t nStrength = 150;
};

/// The slice of the page's processing settings that travels with the call (not read).
struct UsmSettingsBlock
{
    std::uint8_t bytes[72] = {};
};

/// Geometry of DoUSM.
struct UsmImageDesc
{
    std::int32_t depth = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowBytes = 0;
};

/// Pixels of a graphics world as the block family sees them.
struct UsmGWorld
{
    std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowBytes = 0;
};

/// Work done on the page's rows in the mask's own pass: called once for every row, top to
/// bottom, before the mask reads that row (count rows from `rows` on, the page's rowBytes
/// apart), so that the mask sees the rows as the work left them, as if it had run over the
/// whole page first.
struct UnsharpRowWork
{
    void (*run)(std::uint8_t* rows, std::int32_t count, void* context) = nullptr;
    void* context = nullptr;
};

/// The page's rows in their final state, handed on from the mask's own pass while they are
/// still in cache: called top to bottom, every row once (count rows from `rows` on, the page's
/// rowBytes apart, `first` the index of the first), once the mask has written them, or once
/// it has passed those it leaves as they are (the work before the mask done on them). The
/// callee only reads them.
struct UnsharpFinishedRows
{
    void (*run)(const std::uint8_t* rows, std::int32_t first, std::int32_t count,
                void* context) = nullptr;
    void* context = nullptr;
};

/// Normal mask of the page; params null means 150 %. 0, or -50 for a null page or desc or
/// when the working memory cannot be had (the page is then unchanged, and neither `before`
/// nor `finished` run).
[[nodiscard]] std::int32_t LvSvcDoUSM2(LVIMG* page, const ImageDescription* desc,
                                       std::uint32_t option, UsmSettingsBlock settings,
                                       const UnsharpParams* params, UnsharpRowWork before = {},
                                       UnsharpFinishedRows finished = {});
/// Normal mask of out's pixels (geometry from out, depth 8 or 32 from in; other depths and
/// rows too short for the depth leave the image unchanged, after `before` ran over its rows,
/// and are handed to `finished` as they are). 1 done, 0 out of memory (nothing changed).
int DoUSM_NORMAL(_P2IIMG* out, const _P2IIMG* in, std::uint32_t, const UnsharpParams* params,
                 UnsharpRowWork before = {}, UnsharpFinishedRows finished = {});
/// DoUSM_NORMAL at 150 %.
int DoUSM2(_P2IIMG* out, const _P2IIMG* in);
/// Plain mask: kind 3 for an 8-bit (or 40) page, any other kind for a 32-bit page. 0; -50 for
/// a null page or a kind that does not match the page's depth; -1 out of memory.
[[nodiscard]] std::int32_t MAC_DoUSM(LVIMG* page, std::uint8_t kind);
/// Plain mask of the pixels. 0, -50 for a depth other than 8 or 32 or rows too short for it,
/// -1 out of memory.
[[nodiscard]] std::int32_t DoUSM(std::uint8_t* pixels, UsmImageDesc desc, const void* params);

/// Block form: 0 without work when the world is narrower than 8 or lower than 3 pixels or
/// its rows are not a multiple of 16 bytes; -50 for a null world; else DoUSM_avi386's result.
[[nodiscard]] std::int32_t MAC_DoUSM_avi386(const UsmGWorld* world);
/// 0, or -620 when the line buffers cannot be allocated. Each sample becomes
/// v + 2 (v - s) limited to 0..255 when |v - s| > 4 (s the 3 x 3 mean), for pixels
/// 2 .. width - 3 of rows 1 .. height - 2.
[[nodiscard]] std::int32_t DoUSM_avi386(std::uint8_t* pixels, std::int32_t width,
                                        std::int32_t height, std::int32_t blocks,
                                        std::int32_t rowBytes);
/// One row (row y of pixels, rowBytes apart, y - 1 and y + 1 readable) of 16-bit results
/// for all rowBytes bytes; bytes of the first and last pixel column keep v.
void GetUSMImg_avi386(const std::uint8_t* row, std::int32_t rowBytes, std::int16_t* out);
/// Packs blocks x 16 values into bytes, limited to 0..255.
void RetrieveBuffer_avi386(const std::int16_t* in, std::int32_t blocks, std::uint8_t* out);

/// Row descriptor of the scalar row routines.
struct UsmRowDesc
{
    std::int32_t depth = 8;  // 8 or 32
    std::int32_t width = 0;
    std::int32_t rowBytes = 0;
};

/// 3 x 3 mean of pixel x of the row (rows above and below readable): 1 or 3 values (R, G, B).
void GetSmoothPix(const std::uint8_t* row, const UsmRowDesc& desc, std::int32_t x,
                  std::int16_t* out);
void GetPixelValue(const std::uint8_t* row, const UsmRowDesc& desc, std::int32_t x,
                   std::int16_t* out);
void SetPixelValue(std::uint8_t* row, const UsmRowDesc& desc, std::int32_t x,
                   const std::int16_t* in);
/// Means of pixels 1 .. width - 2 (values per pixel: 1 or 3, pixel-major).
void GetSmoothImg(const std::uint8_t* row, const UsmRowDesc& desc, std::int16_t* smooth);
/// e = 2 (v - s) when |v - s| >= 5, else 0, for pixels 1 .. width - 2.
void SubtractImg(const std::uint8_t* row, const UsmRowDesc& desc, const std::int16_t* smooth,
                 std::int16_t* diff);
/// v + e limited to 0..255 for pixels 1 .. width - 2, written into out (a row copy).
void AddImg(const std::uint8_t* row, const UsmRowDesc& desc, const std::int16_t* diff,
            std::uint8_t* out);
/// The sharpened row (out holds rowBytes bytes); false when its buffers cannot be had.
bool GetUSMImg(const std::uint8_t* row, const UsmRowDesc& desc, std::uint8_t* out);
/// DoUSM2 when *flag is not 0; then copies rowBytes x height bytes into the world's pixels
/// when gw is given. 1.
int GetSharpnessImage(_P2IIMG in, _P2IIMG out, UsmGWorld* gw, const int* flag);
