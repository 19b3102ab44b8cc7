// The scanner's EEPROM table and PRNU table: the corrections read at every page start, the
// page counters, the date of first use and the PRNU list of the shading.
//
// Contents
//   GetParamsFromEEPROM()  offsets, magnifications, thermal correction, white adjustment
//   DoGetCount()/DoClearCount()  the three page counters (properties 33-35)
//   SetFirstReadDate()     today's date, once
//   Load_PRNU()/Save_PRNU()  the PRNU maps from and to the scanner's second table
//
// Notes
//   (1) A change to the main table goes to the scanner's working copy (E2TWrite) and is
//       then stored (E2PWrite).
//   (2) Every operation stops at the first failing command and passes its code on.
#include "EscEeprom.h"
#include "K230Console.h"

#include "lvcore/ScannerModels.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvplat/Clock.h"

#include <cstring>

using namespace lv::esc;

namespace {

// Turns the scanner's two EEPROM tables into corrections, counters and pixel maps, and writes
// changes back. The functions work on an EscCommands object and on state handed to them; the class
// method at the end only picks the rules and passes itself and its parameter block. loadPrnu
// relies on the PRNU version and slice bytes that paramsFromEeprom leaves in that block, so the
// parameters have to be read first. savePrnu brings the block, both tables and the loaded flag
// into step, writing the version byte as 0 first and as 1 last.
constexpr std::size_t kPrnuEntries = 64;
constexpr std::size_t kSensorPixels = 5184;
// Compared over five bytes, terminator included, so firmwareRevision() must give at least five
// readable bytes. A revision of 0000 is not below the limit.
constexpr char kDefaultRev[5] = "0000";

// Sign-magnitude byte: bit 7 sign, bits 0-6 value.
std::int8_t signMagnitude(std::uint8_t b)
{
    // 0x85 gives -5 and 0x80 gives plain 0. The magnitude ends at 127, so the negated value fits
    // the signed byte.
    const int v = b & 0x7F;
    return static_cast<std::int8_t>((b & 0x80) != 0 ? -v : v);
}

// User offset steps (3 bits) to 600-dpi pixels.
std::int8_t userOffset(int steps, bool negative)
{
    // Counts in tenths of a pixel, 11.8 pixels a step, and rounds before the sign is applied:
    // steps 1 to 4 give 12, 24, 35 and 47. Steps 5 to 7 stay at 47.
    const int v = steps <= 4 ? 118 * steps : 472;
    const int result = (v + 5) / 10;
    return static_cast<std::int8_t>(negative ? -result : result);
}

// Magnifications: bits 0-3 plus higher bits halved, sign in bit 4.
int xMagnification(std::uint8_t b)
{
    // Bit 4 is taken by the sign, so bit 5 is halved to weigh 16: 0x25 gives 5 + 16 = 21, and 0x35
    // gives -21.
    const int m = (b & 0x0F) + ((b & 0x20) / 2);
    return (b & 0x10) != 0 ? -m : m;
}

int yMagnification(std::uint8_t b)
{
    // Bits 5 to 7 weigh 16, 32 and 64, so the largest magnitude is 15 + 112 = 127 and still fits a
    // signed byte.
    const int m = (b & 0x0F) + ((b & 0xE0) / 2);
    return (b & 0x10) != 0 ? -m : m;
}

// Ten units make a step, and from 40 on it stays at 4: 9 gives 0, 25 gives 2.
int thermalStep(int x) { return x == 0 ? 0 : x <= 39 ? x / 10 : 4; }

// True for 1, 2 and 3 only; 0 and everything from 4 up, 255 included, count as no list.
bool prnuPresent(std::uint8_t v) { return (v & 3) != 0 && v < 4; }

}  // namespace

namespace lv::esc::detail {

std::uint32_t paramsFromEeprom(EscCommands& c, K230_PARA_FROM_EEPROM& p, const EepromRules& rules)
{
    std::uint8_t t[eeprom::kTableSize] = {};
    unsigned long count = 0;
    std::uint32_t r = c.E2TRead(reinterpret_cast<char*>(t), sizeof t, &count);
    if (r != 0) {
        return r;  // the earlier corrections stay
    }
    p.s8XOffset[0] = signMagnitude(t[eeprom::kFrontXOffset]);
    p.s8XOffset[1] = signMagnitude(t[eeprom::kBackXOffset]);
    p.s8YOffset[0] = signMagnitude(t[eeprom::kFrontYOffset]);
    p.s8YOffset[1] = signMagnitude(t[eeprom::kBackYOffset]);
    for (int face = 0; face < 2; ++face) {
        const std::uint8_t u = t[face == 0 ? eeprom::kFrontUserOffsets : eeprom::kBackUserOffsets];
        p.s8XUserOffset[face] = userOffset(u & 7, (u & 0x08) != 0);
        p.s8YUserOffset[face] = userOffset((u >> 4) & 7, (u & 0x80) != 0);
        p.s8XUserMagnification[face] = 0;
    }
    // The table's sign is the opposite of the one used here, hence the minus, also for the Y
    // values below.
    p.s8XMagnification[0] =
        static_cast<std::int8_t>(-xMagnification(t[eeprom::kFrontXMagnification]));
    p.s8XMagnification[1] =
        static_cast<std::int8_t>(-xMagnification(t[eeprom::kBackXMagnification]));
    p.s8YMagnification[0] = p.s8YMagnification[1] =
        static_cast<std::int8_t>(-yMagnification(t[eeprom::kYMagnification]));
    std::int8_t userY = 0;
    if (rules.userYMagnification) {
        const std::uint8_t b = t[eeprom::kUserYMagnification];
        // Bit 7 is the sign, bits 0 to 4 the value, and bits 5 and 6 are ignored: 0x83 gives s =
        // -3 and userY = 3.
        const int s = (b & 0x80) != 0 ? -(b & 0x1F) : (b & 0x1F);
        userY = static_cast<std::int8_t>(-s);
    }
    p.s8YUserMagnificaiton[0] = p.s8YUserMagnificaiton[1] = userY;
    // This zero stands when the calibration reading is 0, as the thermistor is then not queried at
    // all.
    p.s8YThermistorMagnification[0] = p.s8YThermistorMagnification[1] = 0;
    const std::uint8_t calibration = t[eeprom::kCalibrationThermistor];
    // a K6200 calibrated without a reading (255) has nothing to compare with
    if (calibration != 0 && !(rules.coldWarmThermistor && calibration == 255)) {
        _K230_THERMISTOR_INFO thermistor;
        // A return from here on leaves the block partly new: offsets and magnifications are
        // already replaced, while white adjustment, PRNU version and slices are still the earlier
        // ones.
        if ((r = c.GetThermistor(&thermistor)) != 0) {
            return r;
        }
        const std::uint8_t now = thermistor.byValue[0];
        if (now == 255) {
            return kHardwareFault;  // the sensor is out of range
        }
        // The cold/warm rule looks at the present reading alone. The other compares steps:
        // calibrated at 25 and now at 8 gives -3 * (0 - 2) = 6, and the result stays within
        // -12..12.
        const auto thermal =
            rules.coldWarmThermistor
                ? static_cast<std::int8_t>(now <= 6 ? 5 : 0)
                : static_cast<std::int8_t>(-3 * (thermalStep(now) - thermalStep(calibration)));
        p.s8YThermistorMagnification[0] = p.s8YThermistorMagnification[1] = thermal;
    }
    if (rules.keepThermistor) {
        p.u8Thermistor = calibration;
    }
    std::memcpy(p.u8WhtAdjColor[0], t + eeprom::kFrontWhiteAdjust, 3);
    std::memcpy(p.u8WhtAdjColor[1], t + eeprom::kBackWhiteAdjust, 3);
    p.u8PrnuVersion = t[eeprom::kPrnuVersion];
    std::memcpy(p.u8Slice[0], t + eeprom::kFrontPrnuSlice, 2);
    std::memcpy(p.u8Slice[1], t + eeprom::kBackPrnuSlice, 2);
    return 0;
}

std::uint32_t readCounts(EscCommands& c, unsigned long* total, unsigned long* pickRoller,
                         unsigned long* padAssembly)
{
    if (total == nullptr || pickRoller == nullptr || padAssembly == nullptr) {
        return kBadArgument;
    }
    std::uint8_t t[eeprom::kTableSize] = {};
    unsigned long count = 0;
    if (const std::uint32_t r = c.E2TRead(reinterpret_cast<char*>(t), sizeof t, &count); r != 0) {
        return r;
    }
    // Four bytes in a row, low byte first. The top one is widened before its shift, since 128 or
    // more shifted by 24 does not fit an int. The other two counters have 24 bits, gathered from
    // separate offsets.
    const std::uint8_t* n = t + eeprom::kTotalCount;
    *total = n[0] | (n[1] << 8) | (n[2] << 16) | (static_cast<unsigned long>(n[3]) << 24);
    *pickRoller = t[eeprom::kPickCountLow] | (t[eeprom::kPickCountMiddle] << 8) |
                  (t[eeprom::kPickCountHigh] << 16);
    *padAssembly = t[eeprom::kPadCountLow] | (t[eeprom::kPadCountMiddle] << 8) |
                   (t[eeprom::kPadCountHigh] << 16);
    return 0;
}

std::uint32_t clearCounts(EscCommands& c, std::uint8_t kind)
{
    if (kind != 1 && kind != 2) {
        return kBadArgument;
    }
    static constexpr char kZeros[2] = {};
    struct Write
    {
        std::size_t offset;
        unsigned long length;
    };
    // the total page count is never cleared
    const Write pick[2] = {{eeprom::kPickCountLow, 2}, {eeprom::kPickCountHigh, 1}};
    const Write pad[2] = {{eeprom::kPadCountLow, 1}, {eeprom::kPadCountMiddle, 2}};
    // Kind 1 clears the pick roller count, kind 2 the pad count. Each takes two writes for its
    // three bytes.
    for (const Write& w : kind == 1 ? pick : pad) {
        // A failure at the second write leaves the count partly cleared in the working copy, but
        // E2PWrite is not reached.
        if (const std::uint32_t r = c.E2TWrite(w.offset, w.length, kZeros); r != 0) {
            return r;
        }
    }
    return c.E2PWrite();
}

std::uint32_t firstReadDate(EscCommands& c)
{
    std::uint8_t t[eeprom::kTableSize] = {};
    unsigned long count = 0;
    std::uint32_t r = c.E2TRead(reinterpret_cast<char*>(t), sizeof t, &count);
    if (r != 0) {
        return r;
    }
    const std::uint8_t* date = t + eeprom::kFirstUseDate;
    // One nonzero byte is enough to count as a stored date.
    if (date[0] != 0 || date[1] != 0 || date[2] != 0) {
        return 0;  // a stored date is never changed
    }
    const lv::LocalTime today = lv::localNow();
    // The year keeps its last two digits, so 2031 is stored as 31.
    const char bytes[3] = {static_cast<char>(today.year % 100), static_cast<char>(today.month),
                           static_cast<char>(today.day)};
    if ((r = c.E2TWrite(eeprom::kFirstUseDate, 3, bytes)) != 0) {
        return r;
    }
    return c.E2PWrite();
}

std::uint32_t loadPrnu(EscCommands& c, const PrnuState& s)
{
    std::uint16_t& loaded = s.loaded;
    std::uint8_t* prnuTable = s.table;
    std::uint16_t* slice = s.slice;
    std::uint8_t(*map)[kSensorPixels] = s.map;
    K230_PARA_FROM_EEPROM& para = s.para;
    constexpr std::size_t kMapBytes = 2 * kSensorPixels;
    // Stays 0 until the whole list is in, so each early return reports no loaded list.
    loaded = 0;
    const auto clear = [&] {
        slice[0] = slice[1] = 0;
        std::memset(map, 0, kMapBytes);
    };
    // A missing list is no error: slices and map become zero and the code is 0.
    if (std::memcmp(c.firmwareRevision(), kDefaultRev, 5) < 0 || !prnuPresent(para.u8PrnuVersion)) {
        clear();
        return 0;
    }
    unsigned long count = 0;
    if (const std::uint32_t r = c.SecondE2TRead(prnuTable, 256, &count); r != 0) {
        return r;
    }
    for (int face = 0; face < 2; ++face) {
        const std::uint8_t* b = para.u8Slice[face];
        // Low byte first: the bytes 10 02 give 2 * 256 + 16 = 528.
        slice[face] = static_cast<std::uint16_t>(b[1] * 256 + b[0]);
    }
    std::memset(map, 0, kMapBytes);
    for (std::size_t k = 0; k < kPrnuEntries; ++k) {
        // An entry is four bytes, the front index and then the back index, so 64 entries fill the
        // 256 bytes.
        const std::uint8_t* e = prnuTable + 4 * k;
        for (int face = 0; face < 2; ++face) {
            const unsigned index = e[2 * face] | (e[2 * face + 1] << 8);
            // Free entries read as 65535, from the 0xFF fill in savePrnu. The test skips them and
            // keeps the write inside the map.
            if (index < kSensorPixels) {
                map[face][index] = 1;
            }
        }
    }
    loaded = 1;
    return 0;
}

std::uint32_t savePrnu(EscCommands& c, const PrnuState& s)
{
    std::uint16_t& loaded = s.loaded;
    std::uint8_t* prnuTable = s.table;
    std::uint16_t* slice = s.slice;
    std::uint8_t(*map)[kSensorPixels] = s.map;
    K230_PARA_FROM_EEPROM& para = s.para;
    constexpr std::size_t kMapBytes = 2 * kSensorPixels;
    if (std::memcmp(c.firmwareRevision(), kDefaultRev, 5) < 0) {
        loaded = 1;
        slice[0] = slice[1] = 0;
        std::memset(map, 0, kMapBytes);
        return 0;
    }
    loaded = 0;
    // From here to the last table write the version is 0, so after a save that breaks off loadPrnu
    // finds no list rather than a mixed one.
    para.u8PrnuVersion = 0;
    const char none = 0;
    std::uint32_t r = c.E2TWrite(eeprom::kPrnuVersion, 1, &none);
    if (r != 0) {
        return r;
    }
    std::uint8_t table[256];
    std::memset(table, 0xFF, sizeof table);
    for (int face = 0; face < 2; ++face) {
        std::size_t next = 0;
        for (std::size_t i = 0; i < kSensorPixels; ++i) {
            if (map[face][i] != 1) {
                continue;
            }
            // The back index of entry 63 ends at byte 4 * 63 + 2 + 1 = 255, the last of the table;
            // a 65th pixel would land behind it.
            if (next < kPrnuEntries) {
                // Each face fills its own half of the entries: back pixel 528, found third, goes
                // to bytes 10 and 11 as 10 02.
                table[4 * next + 2 * face] = static_cast<std::uint8_t>(i);
                table[4 * next + 2 * face + 1] = static_cast<std::uint8_t>(i >> 8);
            }
            ++next;  // further pixels are counted, not stored
        }
    }
    const char* bytes = reinterpret_cast<const char*>(table);
    if ((r = c.SecondE2TWrite(0, 255, bytes)) != 0 ||
        (r = c.SecondE2TWrite(255, 1, bytes + 255)) != 0) {
        return r;
    }
    // The local copy follows only after both writes succeeded, so it does not run ahead of the
    // scanner's table.
    std::memcpy(prnuTable, table, sizeof table);
    char slices[4];
    for (int face = 0; face < 2; ++face) {
        para.u8Slice[face][0] = static_cast<std::uint8_t>(slice[face]);
        para.u8Slice[face][1] = static_cast<std::uint8_t>(slice[face] >> 8);
        slices[2 * face] = static_cast<char>(para.u8Slice[face][0]);
        slices[2 * face + 1] = static_cast<char>(para.u8Slice[face][1]);
    }
    // One write carries both faces, which relies on the back slice lying directly behind the front
    // slice in the table.
    if ((r = c.E2TWrite(eeprom::kFrontPrnuSlice, 4, slices)) != 0) {
        return r;
    }
    const char one = 1;
    // The version turns to 1 only after list and slices are written; E2PWrite then stores the main
    // table's changes together.
    if ((r = c.E2TWrite(eeprom::kPrnuVersion, 1, &one)) != 0 || (r = c.E2PWrite()) != 0) {
        return r;
    }
    loaded = 1;
    para.u8PrnuVersion = 1;
    return 0;
}

}  // namespace lv::esc::detail

std::uint32_t LvDevCtlK230::GetParamsFromEEPROM()
{
    K230_SCOPE();
    const lv::models::ScannerModel* model = lv::models::modelForDeviceType(hardwareType());
    // With no model found for the device type, the user Y magnification is left at 0.
    const bool userY = model != nullptr && model->eepromUserYMagnification;
    return detail::paramsFromEeprom(*this, m_stParaFromEEPROM, {userY, false, false});
}
