// Band JPEG builder: raw RGB bands compressed as they arrive and joined into one baseline
// JPEG in which every band is one restart interval.
//
// Results: 1 success, 0 failure with *error set: -1001 bad parameter, band sequence or band
// size; -1002 damaged or missing context; -1003 no memory for the context; -1004 conversion
// or compression failed, or the output buffer is too small. A context belongs to one
// imaging thread.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

struct FIJPGCONV_PARAM
{
    std::int32_t level = 0;                   // 0-8; 0 means 4; 8 uses the caller's tables
    const std::uint8_t* luminance = nullptr;  // 64 entries, zigzag order (level 8 only)
    std::int32_t luminanceCount = 0;
    const std::uint8_t* chrominance = nullptr;
    std::int32_t chrominanceCount = 0;
};

struct FIJPGCONV_CONTEXT
{
    char headTag[4];
    std::int32_t level;
    std::uint8_t luminance[64];
    std::uint8_t chrominance[64];
    std::int32_t bandCounter;
    std::int32_t state;
    std::int32_t scanDataOffset;
    std::int32_t bandHeight;
    std::int32_t width;
    char tailTag[4];
};

/// Band flags of fiJpgConvExec.
inline constexpr std::uint32_t kBandFirst = 1;
inline constexpr std::uint32_t kBandMiddle = 16;
inline constexpr std::uint32_t kBandLast = 256;
inline constexpr std::uint32_t kBandWhole = 273;

/// New context (mode must be 1) holding the level's tables: levels 1-7 are the typical tables
/// times 2, 3/2, 1, 1/2, 3/10, 1/10, 1/25 (each entry at least 2); level 0 is level 4.
/// Or null with *error set; null error: null, nothing done.
FIJPGCONV_CONTEXT* fiJpgConvInit(const FIJPGCONV_PARAM* param, std::int32_t mode,
                                 std::int32_t* error);
/// Frees an intact context (1); a damaged one gives 0 with -1002.
std::int32_t fiJpgConvTerm(FIJPGCONV_CONTEXT* context, std::int32_t* error);

/// The band compressor: typical Huffman tables, the given quantisation tables (null: the
/// compressor's own at quality 512), 1:1:1 sampling. Close with ComponentClose.
struct BandCompressor;
using ComponentInstance = BandCompressor*;
/// 0 with *out set; -108 when no memory (*out untouched). Tables are copied.
[[nodiscard]] std::int32_t ComponentInit(const std::uint8_t* luminance,
                                         const std::uint8_t* chrominance, ComponentInstance* out);
void ComponentClose(ComponentInstance compressor);
/// Largest compressed size of the band in bounds; 0 on any failure.
std::uint32_t GetJpegBufferSize(const std::uint8_t* rgb, Rect bounds, ComponentInstance compressor);

/// Writes the band's piece of the stream at out (outCapacity bytes) and its length in
/// *outLength. rgb holds `lines` rows of `width` packed R, G, B pixels; bounds must describe
/// the same band.
std::int32_t fiJpgConvExec(FIJPGCONV_CONTEXT* context, std::uint16_t imageHeight,
                           std::uint32_t width, std::uint32_t lines, std::uint32_t flags,
                           const std::uint8_t* rgb, Rect bounds, std::uint8_t* out,
                           std::uint32_t outCapacity, std::uint32_t* outLength, std::int32_t* error,
                           ComponentInstance compressor);
