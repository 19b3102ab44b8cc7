// The page-data side of the simulated ESC scanners: the raw window a scan descriptor names,
// and the bytes of page lines and calibration lines. Kept apart from the command protocol
// (EscDevice.cpp), which only moves these bytes.
#pragma once

#include "lvsim/Device.h"
#include "lvsim/Image.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lv::sim::esc {

/// A window as the scanner reads it from a 72-byte descriptor.
struct RawWindow
{
    bool scan = false;       // kind 0 (8 bits per sample); else a calibration window
    std::uint32_t xRes = 0;  // 150, 225, 300 or 600
    std::uint32_t yRes = 0;
    std::uint32_t pitch = 0;   // W: 3-byte groups of each of the first two planes
    std::uint32_t pixels = 0;  // P (N for calibration windows)
    std::uint32_t length = 0;  // lines
    std::uint32_t dmaLines = 0;
    bool table = false;         // calibration: a shading-table window (pitch: the table's W)
    std::uint32_t scanRes = 0;  // calibration: the raw resolution the window serves

    /// Scan windows: bytes of one raw line (6W + 3P).
    std::uint32_t bytesPerLine() const { return 6 * pitch + 3 * pixels; }
    /// Calibration windows: bytes of one 16-bit line ((2W + N) x 6).
    std::uint32_t calibrationLineBytes() const { return (2 * pitch + pixels) * 6; }
};

/// Pixels of the sensor line at a raw horizontal resolution; 0 for a resolution the scanner
/// does not have.
std::uint32_t sensorPixels(std::uint32_t xRes);
/// The pitch W the scanner uses for its scan (calibration = false) or calibration windows.
std::uint32_t linePitch(std::uint32_t xRes, bool usbPower, bool calibration);

/// The window of a descriptor, or nullopt (with *why) when the scanner refuses it: wrong
/// length or header, a resolution or pitch it does not have, bytes that must be zero.
std::optional<RawWindow> parseWindow(std::span<const std::uint8_t> descriptor, bool usbPower,
                                     std::string* why);

/// Over-scan: where the paper sensor sits across the path (from its left edge as the front
/// sensor sees it), and how much of the backing the scanner reads before the sheet's leading
/// edge and after its trailing edge pass it.
inline constexpr double kPaperSensorMm = 118.4;
inline constexpr double kOverScanLeadMm = 6.4;
inline constexpr double kOverScanTrailMm = 6.3;

/// A sheet as the two sensors see it through a scan window: each face at the window's
/// resolution across the whole sensor line, the sheet centred in the paper path on the dark
/// backing. The front sensor sits `lead` lines behind the back sensor, so the sheet's
/// leading edge reaches it that many raw lines later. Without over-scan a face's lines start
/// and end with the sheet; with it they start kOverScanLeadMm before the paper reaches the
/// paper sensor and end kOverScanTrailMm after it has left it, so the backing shows above
/// and below the sheet too (and a corner of a turned sheet that runs ahead of the sensor by
/// more than that is not seen).
struct PageImage
{
    RawWindow window;
    Image front;  // as the sheet's front is seen from above
    Image back;   // as the sheet's back is seen when the sheet is turned over sideways
    std::uint32_t lead = 0;
    std::uint32_t sheetLines = 0;  // the paper's length at the sensor in raw lines

    /// Raw line after the last one that shows the face (limited to the window).
    std::uint32_t frontEnd() const;
    std::uint32_t backEnd() const;
};

/// Draws both faces for a scan window; `frontLead600` is the sensors' distance in 600-dpi
/// lines; `overScan`: the scanner's over-scan mode is on.
PageImage renderPage(const Sheet& sheet, const RawWindow& window, std::uint32_t frontLead600,
                     bool overScan);

/// `lines` raw lines from `firstLine` on: in each of the three planes (B at 0, R at 3W, G at
/// 6W) pixel k is a 3-byte group of the front's sample, the back's sample and 0. The back
/// sensor reads the sheet's back from its right edge to its left, so its samples run right
/// to left. Lines outside a face show the backing.
void pageLines(const PageImage& page, std::uint32_t firstLine, std::uint32_t lines,
               std::vector<std::uint8_t>* out);

/// Offset and gain of both faces as the last AGC block set them.
struct AgcValues
{
    int offset[2] = {0, 0};
    int gain[2] = {32, 32};
};

/// The AGC block's values, or nullopt (with *why) when the scanner refuses it: big-endian
/// words, offsets -128..127, gains 0..63, reserved fields 0.
std::optional<AgcValues> parseAgc(std::span<const std::uint8_t> block, std::string* why);

/// One 16-bit sample of the analogue model: face, image pixel of a line at `xRes` (300 or
/// 600), colour plane.
std::uint16_t analogSample(const EscConfig& config, const AgcValues& agc, bool lampOn, int face,
                           std::uint32_t xRes, std::uint32_t plane, std::uint32_t pixel);

/// Calibration lines of the window from the analogue model (16-bit little-endian samples,
/// three per position: front, back, 0).
void calibrationLines(const RawWindow& window, const EscConfig& config, const AgcValues& agc,
                      bool lampOn, std::vector<std::uint8_t>* out);

/// The shading tables as the scanner applies them.
struct ShadingTables
{
    std::vector<std::uint8_t> black;  // 14 bytes
    std::vector<std::uint8_t> white;  // 8 bytes
    std::vector<std::uint8_t> table;  // the table of the last C4h
    RawWindow window;                 // the table window they came with
};

/// The 8-bit level of a white sheet per image pixel and plane of one face after shading.
std::vector<std::uint8_t> shadedWhite(const ShadingTables& t, const EscConfig& config,
                                      const AgcValues& agc, int face);

}  // namespace lv::sim::esc
