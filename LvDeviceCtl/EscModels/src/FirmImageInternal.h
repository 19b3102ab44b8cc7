// Helpers shared by the imaging engine's source files.
#pragma once

#include "lvesc/EscRecords.h"

#include <cstddef>
#include <cstdint>

namespace lv::esc {

/// Kind of a face in trace records: 2 front, 3 back.
inline std::uint8_t faceKind(int face) { return face == 0 ? 2 : 3; }

/// The geometry record as it lies in memory (48 bytes, padding zeroed) at out.
void geometryImage(const _vortan_image_info& g, std::uint8_t* out);

/// Buffer records 0x302 and 0x304: face kind, 0, a 16-bit word, a byte count, the identity
/// of the buffer, 0.
void traceBufferRecord(std::uint16_t id, std::uint32_t mask, int face, std::uint16_t word,
                       std::uint32_t bytes, const void* identity);
/// Records 0x303 and 0x305: the face kind, zeros.
void traceBufferDone(std::uint16_t id, std::uint32_t mask, int face);

/// Hue, lightness and saturation the limiter's first pass leaves for its second.
struct FringeHls
{
    int h;
    int l;
    int s;
};

/// The limiter's second pass runs (below 300 dpi, on three lines or more) and needs a
/// FringeHls per pixel.
bool needsFringeWork(std::uint16_t xResolution, std::size_t lines);
/// The colour-fringe limiter in place over n lines of w packed R, G, B pixels, `step` bytes
/// apart; `work` holds w x n entries when needsFringeWork, else null. It acts on each column
/// alone, so it may run before or after columns are shifted or repeated.
void limitFringes(std::uint8_t* lines, std::size_t step, std::size_t w, std::size_t n,
                  FringeHls* work);

}  // namespace lv::esc
