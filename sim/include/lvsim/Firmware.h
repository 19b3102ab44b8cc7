// Firmware files of the ESC-command scanners as the simulated scanners accept them, and the
// synthetic files the build installs in their place.
//
// A file is 65,793 bytes: a 256-byte header the host does not read, the 65,536-byte image,
// and a check byte (the sum modulo 256 of all bytes before it). The simulated loader starts
// an image only when its identification block names the scanner's own product:
//   image bytes 0-3    "TNFW"
//   image bytes 4-19   the 16-character product name the firmware reports
//   image bytes 20-23  the four-character revision it reports
// The rest of the image is filler derived from the identification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lv::sim {

inline constexpr std::size_t kFirmwareHeaderSize = 256;
inline constexpr std::size_t kFirmwareImageSize = 65536;
inline constexpr std::size_t kFirmwareFileSize = kFirmwareHeaderSize + kFirmwareImageSize + 1;

/// The whole file of a firmware that reports `product` (16 characters, padded with blanks
/// when shorter) at `revision` (4 characters), with a correct check byte.
std::vector<std::uint8_t> makeFirmwareFile(const std::string& product, const std::string& revision);

/// Product and revision named by a downloaded image; false when it carries no
/// identification block.
[[nodiscard]] bool firmwareIdentity(std::span<const std::uint8_t> image, std::string* product,
                                    std::string* revision);

/// The file name of a model's firmware: its prefix, the revision and ".nal".
std::string firmwareFileName(const char* prefix, const std::string& revision);

}  // namespace lv::sim
