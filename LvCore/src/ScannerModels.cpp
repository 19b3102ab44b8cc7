// The model table.
#include "lvcore/ScannerModels.h"

namespace lv::models {

namespace {

using enum DeviceClass;
constexpr Protocol kCmd = Protocol::CommandBlock;
constexpr Protocol kEsc = Protocol::Esc;
constexpr ErrorTextFamily kCB = ErrorTextFamily::CommandBlock;
constexpr ErrorTextFamily kK230 = ErrorTextFamily::K230;
constexpr ErrorTextFamily kLater = ErrorTextFamily::Later;

// clang-format off
constexpr ScannerModel kModels[] = {
//   id       class           type proto  faces carrier res skew    eepromY colour driver  inquiry              creator                            pictures   log       dump      firmware  long  texts  dec   mag  about            hand   end    cont   menu   bus    nolen  cuts   min   sel
    {0x1096,  LvDevCtl8830,   0,   kCmd,  2,  true,   1,  true,   false,  1,  false,  "vx-8830QZT      ",  "Lumivane Manager #vx-8830QZT2M",  "QZTM/",   nullptr,  nullptr,  nullptr, false, kCB,       0,  false, "vx-8830QZT2M",     false, false, false, false, false, false, false, 2,  true},
    {0x10E6,  LvDevCtl8830,   1,   kCmd,  2,  true,   1,  true,   false,  1,  false,  "vx-8830QZT3     ",  "Lumivane Manager #vx-8830QZT3M",  "QZTM/",   nullptr,  nullptr,  nullptr, false, kCB,       0,  false, "vx-8830QZT3M",     false, false, false, false, false, false, false, 2,  true},
    {0x10F2,  LvDevCtl8830,   2,   kCmd,  2,  true,   1,  true,   false,  1,  false,  "vx-8830QZTM     ",  "Lumivane Manager #vx-8830QZTM",   "QZTM/",   nullptr,  nullptr,  nullptr, false, kCB,       0,  false, "vx-8830QZTM",      false, false, false, false, false, false, false, 2, false},
    {0x10FE,  LvDevCtlK250,   10,  kCmd,  2,  true,   1,  false,  false,  1,  false,  "Lumivane K250   ",  "Lumivane Manager #K250M",         "K250M/",  nullptr,  nullptr,  nullptr, false, kCB,       0,  false, "Lumivane K250M",   false, false, false, false, false, false, false, 2, false},
    {0x1155,  LvDevCtlK250,   11,  kCmd,  2,  true,   1,  false,  false,  1,  false,  "Lumivane K260   ",  "Lumivane Manager #K260M",         "K250M/",  nullptr,  nullptr,  nullptr, false, kCB,       0,  false, "Lumivane K260M",   false, false, false, false, false, false, false, 2, false},
    {0x1135,  LvDevCtlK250,   12,  kCmd,  2,  true,   1,  false,  false,  1,  false,  "Lumivane K250M  ",  "Lumivane Manager #K250M",         "K250M/",  nullptr,  nullptr,  nullptr, false, kCB,       0,  false, "Lumivane K250M",   false, false, false, false, false, false, false, 2, false},
    {0x116F,  LvDevCtlK250,   13,  kCmd,  2,  true,   1,  false,  false,  1,  false,  "Lumivane K260M  ",  "Lumivane Manager #K260M",         "K250M/",  nullptr,  nullptr,  nullptr, false, kCB,       0,  false, "Lumivane K260M",   false, false, false, false, false, false, false, 2, false},
    {0x11A2,  LvDevCtlK270,   14,  kCmd,  2,  true,   5,  false,  false,  0,  true,   "Lumivane K6600  ",  "Lumivane Manager #K6600M",        "K270/",   nullptr,  nullptr,  nullptr, true, kCB,     512,  true, "Lumivane K6600M",  false, false, false, false, false, false, false, 2, false},
    {0x1156,  LvDevCtlK230,   20,  kEsc,  2,  false,  1,  false,  false,  1,  false,  "Lumivane K230   ",  "Lumivane Manager #K230M",         "K230M/",  "K230M",  "k230m",  "230MJ_", false, kK230,     0,  false, "Lumivane K230M",   false, false, false, false, false, false, false, 2, false},
    {0x117F,  LvDevCtlK230,   21,  kEsc,  2,  false,  1,  false,  false,  1,  false,  "Lumivane K230M  ",  "Lumivane Manager #K230M",         "K230M/",  "K230M",  "k230m",  "230M_", false, kK230,     0,  false, "Lumivane K230M",   false, false, false, false, false, false, false, 2, false},
    {0x11ED,  LvDevCtlK6400,  22,  kEsc,  2,  false,  1,  false,  true,   1,  true,   "Lumivane K6400  ",  "Lumivane Manager #K6400",         "K6400/",  "K6400",  "k6400",  "6400_", true, kK230,   768,  true, "Lumivane K6400",   false, false, false, false, false, false, false, 2, false},
    {0x1200,  LvDevCtlK6200,  30,  kEsc,  1,  true,   5,  false,  false,  1,  true,   "Lumivane K6200  ",  "Lumivane Manager #K6200",         "K270/",   "K6200",  "k6200",  "6200_", true, kLater, 1024,  true, "Lumivane K6200",   true,  true,  true,  true,  true,  true,  true,  1, false},
};
// clang-format on

// before any scanner was seen and with no stored type of a driver default
constexpr std::uint16_t kFallbackProductId = 0x1200;

}  // namespace

// The span views the constant table itself, so the span and pointers into it stay valid for the
// whole run. Its order is the order of the rows, which firstModelOfClass() depends on.
std::span<const ScannerModel> scannerModels() { return kModels; }

// Walks the table from the top and stops at the first match. Product ids are unique in the table,
// so the order of the rows does not matter here. An id without a row gives null, which callers
// must check before reading a field.
const ScannerModel* modelForProductId(std::uint16_t productId)
{
    for (const ScannerModel& m : kModels) {
        if (m.productId == productId) {
            return &m;
        }
    }
    return nullptr;
}

// Device types are unique too but have gaps: 14 finds the K6600 row, while 15 finds nothing and
// gives null. Type 0 belongs to a real row, so zero cannot be used to mean "no type".
const ScannerModel* modelForDeviceType(std::uint8_t deviceType)
{
    for (const ScannerModel& m : kModels) {
        if (m.deviceType == deviceType) {
            return &m;
        }
    }
    return nullptr;
}

// Both conditions must hold: 0x1156 with LvDevCtlK230 returns its row, while the same id with
// LvDevCtlK6200 returns null, just as an unknown id does.
const ScannerModel* modelOfClass(std::uint16_t productId, DeviceClass deviceClass)
{
    const ScannerModel* m = modelForProductId(productId);
    return m != nullptr && m->deviceClass == deviceClass ? m : nullptr;
}

// An unknown type belongs to no class, so the answer is false whichever class is asked for.
bool deviceTypeOfClass(std::uint8_t deviceType, DeviceClass deviceClass)
{
    const ScannerModel* m = modelForDeviceType(deviceType);
    return m != nullptr && m->deviceClass == deviceClass;
}

// Only type 30 has one face in the table. False covers two-sided models and unknown types alike.
bool oneSided(std::uint8_t deviceType)
{
    const ScannerModel* m = modelForDeviceType(deviceType);
    return m != nullptr && m->faces == 1;
}

// True for types 20, 21, 22 and 30, whose rows carry kEsc. False does not prove the CommandBlock
// protocol, because an unknown type gives it as well.
bool escModel(std::uint8_t deviceType)
{
    const ScannerModel* m = modelForDeviceType(deviceType);
    return m != nullptr && m->protocol == Protocol::Esc;
}

const ScannerModel& modelRow(std::uint8_t deviceType)
{
    // Built once, on the first call, and static because the function returns a reference to it.
    static const ScannerModel none = [] {
        ScannerModel m{};
        // Two inches is the minimum in each table row except that of type 30, which has one.
        m.customSizeMinimumInches = 2;
        return m;
    }();
    const ScannerModel* m = modelForDeviceType(deviceType);
    return m != nullptr ? *m : none;
}

bool scansLongPages(std::uint8_t deviceType)
{
    const ScannerModel* m = modelForDeviceType(deviceType);
    return m != nullptr && m->longPages;
}

// Setting 5 appears in the rows of types 14 and 30; the others hold 1.
bool automaticResolutionByDefault(std::uint8_t deviceType)
{
    const ScannerModel* m = modelForDeviceType(deviceType);
    return m != nullptr && m->defaultResolutionSetting == 5;
}

bool model8830(std::uint8_t deviceType)
{
    return deviceTypeOfClass(deviceType, DeviceClass::LvDevCtl8830);
}

// The null test keeps unknown types out. The plain opposite of model8830() would answer true for
// them.
bool mixedPaperSizes(std::uint8_t deviceType)
{
    const ScannerModel* m = modelForDeviceType(deviceType);
    return m != nullptr && m->deviceClass != DeviceClass::LvDevCtl8830;
}

bool mixedSizesWithMultifeed(std::uint8_t deviceType)
{
    return deviceTypeOfClass(deviceType, DeviceClass::LvDevCtlK270);
}

// The flag is independent of the number of faces: one-sided type 30 has it, while two-sided types
// 20, 21 and 22 do not.
bool carrierSheetA3(std::uint8_t deviceType)
{
    const ScannerModel* m = modelForDeviceType(deviceType);
    return m != nullptr && m->takesCarrierSheet;
}

// Matches types 20 and 21. Type 22 shares their error texts but has its own class, so it is not
// matched.
bool withoutMarkerOcr(std::uint8_t deviceType)
{
    return deviceTypeOfClass(deviceType, DeviceClass::LvDevCtlK230);
}

// Keeps the configured type only if its row is marked as a driver default, which holds for 14, 22
// and 30. So 22 stays 22, while 10 (known but not marked) and 99 (unknown) both become 30, the
// type in the row of kFallbackProductId.
std::uint8_t driverDefaultDeviceType(std::uint8_t configuredType)
{
    const ScannerModel* m = modelForDeviceType(configuredType);
    if (m != nullptr && m->driverDefault) {
        return configuredType;
    }
    const ScannerModel* fallback = modelForProductId(kFallbackProductId);
    return fallback != nullptr ? fallback->deviceType : configuredType;
}

// Where a class has several rows, the topmost one stands for it: LvDevCtlK250 gives type 10, not
// 11, 12 or 13. Reordering the rows of a class changes this result.
const ScannerModel& firstModelOfClass(DeviceClass deviceClass)
{
    for (const ScannerModel& m : kModels) {
        if (m.deviceClass == deviceClass) {
            return m;
        }
    }
    return kModels[0];  // every class has a row
}

// Applies the same test as driverDefaultDeviceType(), so the two agree: type 14 gives 0x11A2, and
// type 10 gives 0x1200, the product id of type 30. Change both together.
std::uint16_t defaultProductIdForDeviceType(std::uint8_t deviceType)
{
    const ScannerModel* m = modelForDeviceType(deviceType);
    return m != nullptr && m->driverDefault ? m->productId : kFallbackProductId;
}

// The switch has no default label, so a compiler that checks enum switches can report a class
// added without a case. The results are string literals, which callers must not free.
const char* deviceClassName(DeviceClass deviceClass)
{
    switch (deviceClass) {
        case LvDevCtl8830:
            return "LvDevCtl8830";
        case LvDevCtlK250:
            return "LvDevCtlK250";
        case LvDevCtlK270:
            return "LvDevCtlK270";
        case LvDevCtlK230:
            return "LvDevCtlK230";
        case LvDevCtlK6400:
            return "LvDevCtlK6400";
        case LvDevCtlK6200:
            return "LvDevCtlK6200";
    }
    // Reached only by a value that has no case above.
    return "";
}

// The fallback serves two cases: an id without a row, and a row whose log name is null, such as
// 0x1096.
const char* escLogName(std::uint16_t productId)
{
    const ScannerModel* m = modelForProductId(productId);
    return m != nullptr && m->logName != nullptr ? m->logName : "K230M";
}

// Falls back in the same two cases as escLogName(), so 0x11A2 gives "k230m" although its row
// exists.
const char* escDumpPrefix(std::uint16_t productId)
{
    const ScannerModel* m = modelForProductId(productId);
    return m != nullptr && m->dumpPrefix != nullptr ? m->dumpPrefix : "k230m";
}

// The fallback here is the prefix of the K6400 row, not of a K230 row as in the two functions
// above. 0x1156 gives "230MJ_", 0x10FE gives "6400_".
const char* escFirmwarePrefix(std::uint16_t productId)
{
    const ScannerModel* m = modelForProductId(productId);
    return m != nullptr && m->firmwarePrefix != nullptr ? m->firmwarePrefix : "6400_";
}

}  // namespace lv::models
