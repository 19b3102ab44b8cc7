// Setting ids of the main application's preference domain, their key texts, and the status
// codes of the settings store.
#pragma once

#include "lvplat/Errors.h"

#include <cstdint>

/// Setting ids. 0-34 belong to each profile, 36-63 are global; 35 and 60 have no key.
enum LV_ConfigKind : unsigned long
{
    // The values are written out because the number itself selects behaviour: the NConfigMethods
    // getters and setters choose the dictionary by comparing the id with 36, and ReadConfig copies
    // by id range. Renumbering an entry can move a setting to another level.
    kCfgNonViewer = 0,
    kCfgApplicationID = 1,
    kCfgSaveFolder = 2,
    kCfgFileNamingMethod = 3,
    kCfgFileNameHead = 4,
    kCfgFileIndexDigits = 5,
    kCfgFileIndexStart = 6,
    kCfgResolutions = 7,
    kCfgColorMode = 8,
    kCfgButtonDefination = 9,
    kCfgMMR2 = 10,
    kCfgDocumentMode = 11,
    kCfgSkipBlankPage = 12,
    kCfgKatamukiHosei = 13,
    kCfgMukiHosei = 14,
    kCfgFileFormat = 15,
    kCfgFileSplit = 16,
    kCfgSplitPageNumber = 17,
    kCfgDoMarkerOCR = 18,
    kCfgMarkerMode = 19,
    kCfgPDFSearchable = 20,
    kCfgPDFPageOcr = 21,
    kCfgPDFLagOcr = 22,
    kCfgPageSizeCode = 23,
    kCfgCustomPagesizeCode = 24,
    kCfgMixedPaperSizeScan = 25,
    kCfgMixedPaperSizeScanWithMultifeed = 26,
    kCfgQTbl = 27,
    kCfgContinueScan = 28,
    kCfgContinueScanForK6200 = 29,
    kCfgCSProcessMode = 30,
    kCfgCSPageSizeCode = 31,
    kCfgCSCustomPagesizeCode = 32,
    kCfgSettingName = 33,
    kCfgExtensionAppSettings = 34,
    // First id on the top level; 34 is the last one looked up in a profile, so a new per-profile
    // setting cannot simply be appended after 34 without meeting the keyless 35.
    kCfgSettingIndex = 36,
    kCfgFirstLaunchEvernote2 = 37,
    kCfgFirstLaunchEvernote1 = 38,
    kCfgFirstConnect = 39,
    kCfgTabID = 40,
    kCfgSettingWindowLeft = 41,
    kCfgSettingWindowTop = 42,
    kCfgCompressRate1 = 43,
    kCfgCompressRate2 = 44,
    kCfgCompressRate3 = 45,
    kCfgCompressRate4 = 46,
    kCfgCompressRate5 = 47,
    kCfgStatusWindowLeft = 48,
    kCfgStatusWindowTop = 49,
    kCfgShowContentView = 50,
    kCfgShowScanWindow = 51,
    kCfgPredefineAppList = 52,
    kCfgApplicationList = 53,
    // Sizes in this list use unit 0 for inches and 1 for millimetres, the reverse of UnitConfig,
    // so a unit must be swapped when a size passes between the two stores.
    kCfgCustomPagesizes = 54,
    kCfgExtensionAppList = 55,
    kCfgHopdeckSettings = 56,
    kCfgScanningSettings = 57,
    kCfgCustomAppIndex = 58,
    kCfgExternAppIndex = 59,
    // From here on the ids lie beyond the 0-59 range that the dictionary-to-dictionary ReadConfig
    // copies.
    kCfgQMPreSettings = 61,
    kCfgCropReport = 62,
    kCfgDeviceType = 63,
};

/// Key text of a setting id; null for 35, 60 and ids above 63.
const char* ConfigKeyText(unsigned long id);

namespace lv::settings {

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kParamErr = -50;
inline constexpr std::int32_t kSettingFileFailed = 4097;  // also: a description not readable
inline constexpr std::int32_t kRegisterFailed = 4099;
inline constexpr std::int32_t kAppPathMissing = 4100;
inline constexpr std::int32_t kDescriptionMissing = 4101;
// The cast makes this negative (-1073741823), while 4097 to 4101 are positive, so callers must
// test for nonzero rather than for a sign.
inline constexpr std::int32_t kConfigFailure = static_cast<std::int32_t>(0xc0000001u);
inline constexpr std::int32_t kPreferencesInaccessible = static_cast<std::int32_t>(0xc0000003u);

inline constexpr ErrorInfo kErrors[] = {
    {kOk, "noErr", ""},
    {kParamErr, "paramErr", "missing argument"},
    {kSettingFileFailed, "settingFileFailed", "setting or description file not usable"},
    {kRegisterFailed, "registerFailed", "extension application not registered"},
    {kAppPathMissing, "appPathMissing", "application folder missing"},
    {kDescriptionMissing, "descriptionMissing", "description file missing"},
    {kConfigFailure, "configFailure", "settings store failure"},
    {kPreferencesInaccessible, "preferencesInaccessible", "Preferences folder not usable"},
};
// Evaluated while compiling, and only over the rows above: a constant added without a row is not
// checked.
static_assert(codesAreUnique(kErrors));

}  // namespace lv::settings
