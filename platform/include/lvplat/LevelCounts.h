// Counting the levels of 8-bit samples (the histogram of a gray page).
//
// A scanned page is mostly paper of one level, in long runs; stretches of 16, 32 or 64 equal
// bytes are counted at once (32 where the processor has 256-bit vectors, AVX2, 64 where it
// has 512-bit ones, AVX-512BW), others byte by byte in four counts side by side. The counts
// are the same either way (tests switch the forms through lvplat/Vectors.h). Any thread;
// nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lv::plat {

/// Adds to counts[v] the number of samples of level v in the plane: height rows of width
/// bytes, each rowBytes from the one before. Nothing for null pixels or an empty plane.
void addLevelCounts(const std::uint8_t* pixels, std::int64_t width, std::int64_t height,
                    std::ptrdiff_t rowBytes, std::uint64_t counts[256]);

}  // namespace lv::plat
