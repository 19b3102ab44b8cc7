// The destinations the Zarer Aror offers after a scan: the main application's extension
// applications (plus the photo application), in the user's order and without the ones the
// user hid, each still installed and declaring Zarer Aror support, as records made from
// each application's description (LumivaneInfo.plist). Also the suite's built-in
// destination table and the lookup of an application by bundle id.
//
// Every call reads the files again; nothing is kept between calls. Failures are logged and
// reported as codes: 0, 0x10009 no destination, 0x1000A every destination hidden, -50 bad
// argument or malformed entry, -43 unreadable preferences, -19 no extension-application
// list, -108 no memory, -2502 application not found. Main thread only.
#pragma once

#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::hopdeck {

inline constexpr const char* kIPhotoBundleId = "com.apple.iPhoto";
inline constexpr const char* kCardirisBundleId = "com.irislink.mac.CardirisLumivane";
/// The user's order and visibility of the destinations, in the preferences folder.
inline constexpr const char* kQMSettingFile = "jp.co.orv.Lumivane.QMSetting.plist";

/// CreateAppList's code (and the customize window's) when the main application's settings
/// cannot be read: nothing is known of the destinations, which is not "no destination".
inline constexpr std::int32_t kListSettingsUnreadable = -43;

/// Destination records in display order; 0, 0x10009, 0x1000A or kListSettingsUnreadable (the
/// array is then left as it was). applyCustomization: follow the user's order and hidden
/// entries.
[[nodiscard]] std::int32_t CreateAppList(lv::plist::Array* records, bool applyCustomization);

/// The working entries in display order, hidden ones included: {"Application Bundle",
/// "Application Location", "Application Plist Location", "display"}. The array is emptied
/// and filled only when the whole build succeeds; else the first failing step's code.
[[nodiscard]] std::int32_t GetExtApp(lv::plist::Array* entries, bool applyCustomization);
/// Merges the main application's list (and the photo application) into the working list.
[[nodiscard]] std::int32_t GetLvMainConfig(lv::plist::Array* working);
/// Drops customization entries the main list does not have; -50 for a malformed entry.
[[nodiscard]] std::int32_t FilterQMSettingApp(lv::plist::Array* customization,
                                              const lv::plist::Array* mainList);
[[nodiscard]] std::int32_t AddiPhotoToExtApp(const char* bundleId, const std::string* plistLocation,
                                             lv::plist::Array* list);
/// 1 when the entry's description can be read and its "Application" / "Hopdeck" is 1.
std::int32_t IsSupportHopdeck(const lv::plist::Dict& entry);
/// Keeps the entries whose application exists (found again by bundle id when it moved).
[[nodiscard]] std::int32_t CheckExtAppExist(lv::plist::Array* list);
/// Removes the entries the user hid ("display" 0).
std::int32_t FilterUndisplayApp(lv::plist::Array* list);
/// Destination records of the entries, or none when no record could be made.
std::optional<lv::plist::Array> getAppDict(const lv::plist::Array& entries);
/// A record for an application known without a description (photo application, card
/// reader): 0, -50, -2502 (not found; the record is filled all the same).
[[nodiscard]] std::int32_t MakeOneAppInfo(const std::string* bundleId, const std::string* location,
                                          const std::string* name, const std::string* description,
                                          lv::plist::Dict* record);
/// 0 when either is missing; 2 when the application found for the bundle id has the higher
/// "CFBundleVersion" (compared field by field as numbers), else 1.
std::int32_t CompareExtAppVersion(const std::string* path, const std::string* bundleId);
/// The first application found for the ids in order (the photo library's id found, on a
/// desktop, through the photo manager that stands in for it); none when not found or when
/// the one found lies in the trash.
std::optional<std::filesystem::path> createGetAppURLWithBundleIDs(
    const std::vector<std::string>& bundleIds);

/// A row of the built-in destination table, resolved.
struct BuiltInDestination
{
    std::optional<std::filesystem::path> app;
    std::optional<std::filesystem::path> bundle;
    std::optional<std::filesystem::path> infoPlist;
};
/// Fills out from the row of label; true when the application is found and, for the suite's
/// own rows, the application and its destination bundle exist. Unknown labels fail.
bool createGetAppAndBundleURLWithName(std::string_view label, BuiltInDestination* out);

/// The main application's preferences, or none.
std::optional<lv::plist::Dict> getLvPlistFile();
/// Deletes the user's order and visibility file when it exists and is no folder (the user
/// asked for the default order).
void RemoveQMSetting();
/// False when the user's order and visibility file reads but holds an entry that names no
/// application, so that no list can be built with it; true otherwise (also without a file).
bool customizationUsable();
/// Moves the user's order and visibility file aside as "NAME.bak" (or the next free numbered
/// name): later runs go without it, and nothing of it is lost.
void SetAsideQMSetting();
/// "Application Location" of the first "Extension App List" entry of the bundle id.
std::optional<std::string> CreateAppLocationWithBundleID(std::string_view bundleId);

/// Bundle ids compare without regard to letter case.
bool sameIgnoringCase(std::string_view a, std::string_view b);
/// A number of a property list as the settings read numbers (booleans as 0 and 1); none for
/// anything else.
std::optional<std::int32_t> numberOf(const lv::plist::Value* value);

}  // namespace lv::hopdeck
