// Byte 56 of the EEPROM table and the magnification value in tenths.
//
// Notes
//   (1) The value is multiplied in single precision before truncation, so 0.7 gives 7.
#include "lvmagadjust/MagAdjustCodec.h"

#include <algorithm>
#include <cmath>

namespace lv::magadjust {

float decodeMagAdjust(std::uint8_t b)
{
    return b <= 128 ? static_cast<float>(b) / 10.0f : -static_cast<float>(b - 128) / 10.0f;
}

std::uint8_t encodeMagAdjust(float v)
{
    if (std::isnan(v) || v >= 0.0f) {
        const float tenths = v >= 0.0f ? v * 10.0f : 0.0f;
        return static_cast<std::uint8_t>(static_cast<int>(std::min(tenths, 255.0f)));
    }
    const float tenths = (-v) * 10.0f;
    return static_cast<std::uint8_t>(static_cast<int>(std::min(tenths, 255.0f)) + 128);
}

}  // namespace lv::magadjust
