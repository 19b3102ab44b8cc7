// The request record other applications send with the 'lvec'/'lvid' event, and how its
// bytes are read.
#pragma once

#include "lvplat/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lv::app {

inline constexpr std::uint32_t kEventClassLvec = 0x6c766563;  // 'lvec'
inline constexpr std::uint32_t kEventIdLvid = 0x6c766964;     // 'lvid'

inline constexpr std::int32_t kRequestScan = 768;
inline constexpr std::int32_t kRequestSetting = 1024;

/// Result codes of the requests.
enum ExtAppResult : std::int32_t
{
    kExtAppOk = 0,
    kExtAppUnreadable = 0x1000,
    kExtAppBadStatus = 0x1001,
    kExtAppNoProcess = 0x1006,
    kExtAppNoScanner = 0x2000,
    kExtAppNotListed = 0x2001,
    kExtAppSettingsOpen = 0x2002,
    kExtAppSettingsChildOpen = 0x2003,
    kExtAppConsumablesOpen = 0x2004,
    kExtAppAboutOpen = 0x2005,
    kExtAppErrorShown = 0x2006,
    kExtAppScanning = 0x2007,
    kExtAppCropReport = 0x2008,
};

/// 772 bytes: int32 nID (machine order), then three zero-terminated 256-byte strings.
struct ParamsStruct
{
    std::int32_t nID = 0;
    char szBundleID[256] = {};
    char szAppPath[256] = {};
    char szPath[256] = {};
};
static_assert(sizeof(ParamsStruct) == 772);

/// Reads a request record. Exactly 772 bytes whose three strings each end inside their
/// field; anything else (short, oversized, unterminated) gives none.
std::optional<ParamsStruct> readParamsStruct(std::span<const std::uint8_t> bytes);

/// A string field up to its terminator, never past the field.
std::string fieldString(const char (&field)[256]);

/// The entry of the extension-application list that a request's bundle id names.
struct ExtAppListing
{
    std::optional<std::string> appPath;    // "Application Location", when it is a string
    std::optional<std::string> plistPath;  // "Application Plist Location", when it is a string
    std::int32_t order = 0;                // its position in the list, from 1
};

/// The first entry of the main preferences' "Extension App List" (in `domain`) whose
/// "Application Bundle" equals bundleId exactly. None when there is no list (or it is no
/// array), when nothing matches, or when an entry before the match is no dictionary or has no
/// string bundle id: the walk ends there.
std::optional<ExtAppListing> findExtAppListing(const lv::plist::Dict& domain,
                                               std::string_view bundleId);

/// The description file of a listing: its location followed by its description path, with
/// one "/" between them.
std::string descriptionPathOf(const std::string& appPath, const std::string& plistPath);

/// The monitor status as a request's refusal code (0 for idle).
std::int32_t resultForMonitorStatus(std::uint32_t status, bool scanRequest);

}  // namespace lv::app
