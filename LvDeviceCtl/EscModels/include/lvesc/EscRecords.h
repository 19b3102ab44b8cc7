// Records shared by the ESC-command models (K230, K6400, K6200): line geometries, scanner
// corrections, the imaging control record, caller quantisation tables and the remap sizes.
#pragma once

#include <cstdint>

/// Geometry of raw lines, of one block of output lines or of a whole page. Natural
/// alignment gives 48 bytes; the trace records copy it as it lies in memory.
struct _vortan_image_info
{
    std::uint8_t byImageComposition = 0;  // kCompositionGray or kCompositionRgb
    std::uint16_t wXResolution = 0;       // dots per inch
    std::uint16_t wYResolution = 0;
    std::uint32_t dwWidth = 0;        // pixels per line
    std::uint32_t dwLength = 0;       // lines
    std::uint32_t dwULX = 0;          // left edge, in pixels of this record's resolution
    std::uint32_t dwULY = 0;          // top edge, in lines of this record's resolution
    std::uint32_t dwPaperWidth = 0;   // 1/1200 inch
    std::uint32_t dwPaperLength = 0;  // 1/1200 inch
    std::uint8_t byBitPerPixel = 0;   // bits per sample, 8
    std::uint32_t dwBytePerLine = 0;
    std::uint32_t dwSkipLine = 0;         // carried through unchanged
    std::uint32_t dwBytePerSkipLine = 0;  // carried through unchanged
};
static_assert(sizeof(_vortan_image_info) == 48);

inline constexpr std::uint8_t kCompositionGray = 2;  // one byte per pixel
inline constexpr std::uint8_t kCompositionRgb = 5;   // R, G, B

/// The imaging control record of a device object.
struct K230_CONTROL_PARA
{
    bool bReverseColor = false;   // read by the device class when it sends its tables
    std::uint8_t ucCompType = 0;  // bit 7: JPEG stream, else raw lines (the device sets 0x81)
    std::uint8_t ucCompArg = 0;   // JPEG quality code 0-8 (the device sets 7 or 5)
};

inline constexpr std::uint8_t kCompTypeJpeg = 0x80;

/// The scanner's corrections as converted from its EEPROM table at every scan start.
/// Index 0 is the front face, 1 the back face.
struct K230_PARA_FROM_EEPROM
{
    std::int8_t s8XOffset[2] = {};  // 600-dpi pixels
    std::int8_t s8XUserOffset[2] = {};
    std::int8_t s8YOffset[2] = {};
    std::int8_t s8YUserOffset[2] = {};
    std::int8_t s8XMagnification[2] = {};  // per mille
    std::int8_t s8XUserMagnification[2] = {};
    std::int8_t s8YMagnification[2] = {};            // 1/2000
    std::int8_t s8YUserMagnificaiton[2] = {};        // per mille, K6400 only
    std::int8_t s8YThermistorMagnification[2] = {};  // 1/2000
    std::uint8_t u8WhtAdjColor[2][3] = {};
    std::uint8_t u8PrnuVersion = 0;
    std::uint8_t u8Slice[2][2] = {};  // low byte first
    std::uint8_t u8Thermistor = 0;
};

/// Caller quantisation tables for JPEG quality code 8, a packed byte record: the luminance
/// table, then the chrominance table, each of the length its word gives (64 to be accepted).
#pragma pack(push, 1)
struct Vortan_SEND_JPEGQ_DATA
{
    std::uint8_t byReserved0[4] = {};
    std::uint16_t wLuminanceLength = 0;    // host byte order
    std::uint16_t wChrominanceLength = 0;  // host byte order
    std::uint8_t byReserved1[2] = {};
    std::uint8_t byTables[128] = {};
};
#pragma pack(pop)
static_assert(sizeof(Vortan_SEND_JPEGQ_DATA) == 138);

/// Sizes of the remap kernels.
struct IppiSize
{
    int width = 0;
    int height = 0;
};

struct IppiRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
