// The page-data side of the simulated ESC scanners: the raw window a scan descriptor names,
// and the bytes of page lines and calibration lines. Kept apart from the command protocol
// (EscDevice.cpp), which only moves these bytes.
#pragma once

#include "lvsim/Device.h"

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

/// Stand-in until the simulator streams sheet images: `lines` raw lines of an evenly lit
/// white sheet (every front and back sample 0xF0, the third byte of a group 0).
void pageLines(const Sheet& sheet, const RawWindow& window, std::uint32_t firstLine,
               std::uint32_t lines, std::vector<std::uint8_t>* out);
/// Stand-in until the simulator plays calibration: every 16-bit sample of both faces at a
/// fixed dark level with the lamp off and a fixed bright level with it on.
void calibrationLines(const RawWindow& window, bool lampOn, std::vector<std::uint8_t>* out);

}  // namespace lv::sim::esc
