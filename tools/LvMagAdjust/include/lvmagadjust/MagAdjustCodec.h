// The user correction of the feed-direction magnification, kept in byte 56 of the scanner's
// 256-byte EEPROM table as a sign-magnitude number of tenths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lv::magadjust {

inline constexpr std::size_t kEepromTableSize = 256;
inline constexpr std::size_t kMagAdjustOffset = 56;

/// Byte 56 as a value in tenths: up to 128 positive (128 reads as +12.8), above it negative.
float decodeMagAdjust(std::uint8_t b);
/// A value as byte 56: |v| x 10 in single precision, truncated, plus 128 when negative.
/// Not-a-number counts as 0 or more.
std::uint8_t encodeMagAdjust(float v);

}  // namespace lv::magadjust
