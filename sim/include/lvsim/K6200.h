// What the simulated K6200 adds to the ESC-command scanners: its factory calibration store,
// its thermistor readings over time, the busy bit of its status and scripted feeder bits, and
// what a test can read back about the calibration commands it received.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace lv::sim {

/// What one item of the factory calibration store holds.
enum class FactoryContent
{
    Valid,    // plausible factory values
    Zero,     // every byte 0: never written
    AllOnes,  // every byte FFh: erased
};

/// Power-on state of the K6200 beyond the common ESC state (DeviceConfig::esc).
struct K6200Config
{
    /// The factory store by resolution (0: 300 dpi, 1: 600 dpi) and kind - 1 (the AGC block,
    /// the black table and the two white tables).
    FactoryContent factory[2][4] = {{FactoryContent::Valid, FactoryContent::Valid,
                                     FactoryContent::Valid, FactoryContent::Valid},
                                    {FactoryContent::Valid, FactoryContent::Valid,
                                     FactoryContent::Valid, FactoryContent::Valid}};
    /// Successive thermistor readings (ESC B5h): each read takes the next, the last one stays.
    /// Empty: DeviceConfig::esc.thermistor throughout.
    std::vector<std::array<std::uint8_t, 2>> thermistor;
    /// Status reads (ESC 03h) that report bit 6 (the scanner is busy with a sheet).
    unsigned busyStatusReads = 0;
    /// The stack is taken out of the feeder once the busy bit has cleared.
    bool stackTakenAfterBusy = false;
    /// Bits ORed into answer bytes 0 and 1 of successive feeder reads (ESC 33h).
    std::vector<std::array<std::uint8_t, 2>> feederBits;

    // The paper path as the one sensor sees it. Sheets run along the left side of the path,
    // their edge kLeftEdgeMm from the sensor's first pixel; the scan window starts
    // `leadingEdge600` 600-dpi lines before a sheet's leading edge reaches the sensor. The
    // leading edge casts a shadow over the sheet's first kShadow600 lines. On the light
    // backing paper shows darker than the backing (k6200PaperLevel). With over-scan on (as
    // the host always asks) the scanner still reads kOverScanMm of the backing after the
    // sheet's trailing edge before it ends the image; without it the image ends with the
    // sheet.
    /// A light backing (the paper shows darker) or a dark one.
    bool darkBacking = false;
    std::uint32_t leadingEdge600 = 120;
    /// The user ends the job with the scanner's button this long after the stack's last sheet
    /// has left the paper path (none: no such press).
    std::optional<std::chrono::milliseconds> finishPressAfter;
};

inline constexpr std::uint8_t kLightBackingLevel = 250;
inline constexpr std::uint8_t kDarkBackingLevel = 20;
inline constexpr std::uint8_t kEdgeShadowLevel = 60;
inline constexpr std::uint32_t kShadow600 = 12;
inline constexpr double kLeftEdgeMm = 1.68;
inline constexpr double kOverScanMm = 6.5;
/// A sample of the sheet as the sensor reads it: on the light backing, which reflects more
/// than any paper, the sheet's levels are scaled to at most kPaperWhiteOnLightBacking.
inline constexpr std::uint8_t kPaperWhiteOnLightBacking = 235;
constexpr std::uint8_t k6200PaperLevel(std::uint8_t level, bool darkBacking)
{
    return darkBacking ? level : static_cast<std::uint8_t>(level * kPaperWhiteOnLightBacking / 255);
}

/// The factory store's AGC block as the simulated scanner sends it (both offsets and gains
/// big-endian, reserved fields zero).
inline constexpr std::int16_t kFactoryOffset = 3;
inline constexpr std::uint16_t kFactoryGain = 40;

/// One 16-bit word of a valid factory table (kind 2 black, 3 and 4 white) at a position.
std::uint16_t factoryWord(int kind, std::uint32_t position);

/// What the K6200 received of its own commands.
struct K6200Snapshot
{
    std::vector<std::uint8_t> brackets;       // ESC C2h values in order
    unsigned jobEnds = 0;                     // ESC 65h
    std::vector<std::uint8_t> factoryWrites;  // ESC 56h values
    unsigned factoryReads[2][4] = {};         // ESC 66h by resolution and kind - 1
    unsigned calibrationReads = 0;            // ESC D2h
    unsigned sheetsFed = 0;                   // ESC D4h 1 accepted
    unsigned sheetsReleased = 0;              // ESC D4h 0 accepted
    unsigned pagesStarted = 0;                // ESC D6h accepted
    unsigned blocksRead = 0;                  // image blocks sent after ESC D3h
    unsigned cancels = 0;                     // ESC 55h
    bool sheetInPath = false;
};

}  // namespace lv::sim
