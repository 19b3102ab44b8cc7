// The EEPROM and PRNU operations the ESC-command device classes share: corrections, page
// counters, the date of first use and the PRNU list, each on the class's own fields.
#pragma once

#include "lvesc/EscCommands.h"
#include "lvesc/EscRecords.h"

#include <cstdint>

namespace lv::esc::detail {

/// How a model reads its corrections.
struct EepromRules
{
    bool userYMagnification = false;  // byte 56 gives both faces' user Y magnification
    bool coldWarmThermistor = false;  // 5 when the reading is 6 or less, else 0; 255 not read
    bool keepThermistor = false;      // u8Thermistor takes byte 9
};

/// The PRNU fields of a device object.
struct PrnuState
{
    std::uint16_t& loaded;
    std::uint8_t* table;        // 256 bytes
    std::uint16_t* slice;       // front, back
    std::uint8_t (*map)[5184];  // [2][5184]
    K230_PARA_FROM_EEPROM& para;
};

[[nodiscard]] std::uint32_t paramsFromEeprom(EscCommands& c, K230_PARA_FROM_EEPROM& p,
                                             const EepromRules& rules);
[[nodiscard]] std::uint32_t readCounts(EscCommands& c, unsigned long* total,
                                       unsigned long* pickRoller, unsigned long* padAssembly);
[[nodiscard]] std::uint32_t clearCounts(EscCommands& c, std::uint8_t kind);
[[nodiscard]] std::uint32_t firstReadDate(EscCommands& c);
[[nodiscard]] std::uint32_t loadPrnu(EscCommands& c, const PrnuState& s);
[[nodiscard]] std::uint32_t savePrnu(EscCommands& c, const PrnuState& s);

}  // namespace lv::esc::detail
