// Shared pieces of the K230's AGC and shading: the calibration line geometry, the resolution
// classes, the wire form of the AGC block, the start and end marks and the failure records.
#pragma once

#include "lvesc/EscRecords.h"

#include <array>
#include <cstdint>
#include <string>

namespace lv::esc::detail {

/// A calibration line: three segments `pitch` positions apart, the first `pixels` of each
/// carrying image, `lineBytes` bytes (6 per position).
struct CalibGeometry
{
    std::uint32_t pitch = 0;
    std::uint32_t pixels = 0;
    std::uint32_t lineBytes = 0;
};

/// By the raw window's horizontal resolution and the USB power state.
CalibGeometry calibGeometry(std::uint16_t xRes, bool usbPower);
/// 0 up to 150 dpi, 1 up to 225, 2 up to 300, 3 above.
int resolutionClass(std::uint16_t xRes);
/// The 28 bytes of ESC C6h.
std::array<std::uint8_t, kAgcDataSize> agcWire(const _AGCDATA& a);

/// "LvDevCtlK230::<function> start" and " end" trace marks around an operation.
class CalibMarks
{
public:
    explicit CalibMarks(const char* function);
    ~CalibMarks();
    CalibMarks(const CalibMarks&) = delete;
    CalibMarks& operator=(const CalibMarks&) = delete;

private:
    std::string m_name;
};

enum class Verdict
{
    Dark,
    InBand,
    Bright,
};

struct FaceSearch
{
    int lo = 0;
    int hi = 0;
    int value = 0;
    int divisor = 2;
    bool seenInBand = false;
    bool limitHit = false;
    bool active = true;
    Verdict verdict = Verdict::Dark;
};

/// One step of the interval search of a gain (moving up while not too bright) or an offset
/// (moving down while not too dark) within minimum..maximum.
void updateGainSearch(FaceSearch& f, int minimum, int maximum);
void updateOffsetSearch(FaceSearch& f, int minimum, int maximum);

/// Event 20300 for a block of `size` bytes that could not be had.
void noMemoryEvent(std::uint8_t eventId, std::uint32_t size);
/// The level-3 trace line of a failure.
void failureLog(const char* function, std::uint32_t code, const char* text);

}  // namespace lv::esc::detail
