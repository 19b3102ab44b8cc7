// Dust correction of an averaged white shading line: pixels that dust in the light path has
// darkened are replaced by the mean of their neighbours before the shading table is made.
#pragma once

#include <cstdint>

namespace lv::esc {

/// Corrects the white line into `out` (L bytes) and marks every pixel that stands out from
/// its neighbours in the PRNU maps (2 per colour segment; 1 = stored PRNU position, left
/// alone). Two-face lines hold three words per position (front, back, unused), one-face
/// lines one word (front only; `backMap` may be null). Pixels first..last of each of the
/// three segments, `pitch` positions apart, carry image; `dpi` is 300 or 600. The maps hold
/// one byte per 600-dpi sensor position (5184). Returns 0, or 0xf0000001 when the working
/// memory is missing (out and the maps untouched). Any thread; keeps no state.
[[nodiscard]] std::uint32_t CrrctDustShdData(bool oneFace, std::uint32_t first, std::uint32_t last,
                                             const std::uint16_t* white, const std::uint16_t* black,
                                             std::uint16_t* out, std::uint32_t pitch,
                                             std::uint32_t lineBytes, std::uint16_t dpi,
                                             std::uint16_t frontSlice, std::uint8_t* frontMap,
                                             std::uint16_t backSlice, std::uint8_t* backMap);

}  // namespace lv::esc
