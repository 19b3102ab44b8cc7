// The main application's settings store: scan settings, profiles, the Zarer Aror profile and
// presets, the application lists, custom page sizes, the extension-application list and the
// destination setting files, over the preference domain named by the main bundle identifier.
//
// The store is one process-wide dictionary that belongs to the main thread and has no lock:
// while a scan keeps it open, other threads only read it with the getters and the main
// thread neither reopens, closes nor writes it. Every open re-reads the domain.
//
// Results: 0 success; lv::settings::kConfigFailure (0xc0000001) any failure;
// kPreferencesInaccessible (0xc0000003) when the preferences folder cannot be read and
// written (the fatal alert has been shown and the application asked to end); -50 a missing
// argument; the extension-application operations add 4097, 4099, 4100 and 4101
// (lvcore/ConfigKeys.h). Strings are UTF-8; an empty optional stands for "none".
#pragma once

#include "lvmonitor/ConfigKeys.h"
#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class NConfigMethods
{
public:
    NConfigMethods() = delete;

    // ---- Store: open, read, save, validate ----

    /// Builds the store for a device type: defaults, then the saved settings when they read
    /// and validate, else defaults again (the first start saves the device type and the
    /// destination profiles). 0, kConfigFailure or kPreferencesInaccessible.
    [[nodiscard]] static std::int32_t OpenConfig(unsigned char deviceType);
    /// Drops the store without saving.
    static void CloseConfig();
    static bool IsOpen();
    /// Key text of a setting id; none for 35, 60 and ids outside 0-63.
    static std::optional<std::string> GetKeyString(short id);

    /// Ids below 36 act on the active profile (or the Zarer Aror profile while it is on),
    /// the others on the top level. Setters return kConfigFailure with the store closed or
    /// for an id without a key; getters leave the value unchanged while closed and give 0
    /// (none) when the key is missing. A "File name head" that would take the result files out
    /// of the save folder (a separator, a control character, "." or "..") is refused with
    /// kConfigFailure and not stored.
    static std::int32_t SetConfig(unsigned long id, long value);
    static std::int32_t SetConfig(unsigned long id, std::string_view value);
    static std::int32_t GetConfig(unsigned long id, long* value);
    static std::int32_t GetConfig(unsigned long id, std::optional<std::string>* value);
    /// The same on a given dictionary; the getters clear the value first; nothing happens
    /// without a dictionary (kParamErr).
    static std::int32_t SetConfig(unsigned long id, long value, lv::plist::Dict* dict);
    static std::int32_t SetConfig(unsigned long id, std::string_view value, lv::plist::Dict* dict);
    static std::int32_t GetConfig(unsigned long id, long* value, const lv::plist::Dict* dict);
    static std::int32_t GetConfig(unsigned long id, std::optional<std::string>* value,
                                  const lv::plist::Dict* dict);

    [[nodiscard]] static std::int32_t SaveConfig();
    [[nodiscard]] static std::int32_t SaveConfig(unsigned long id);
    [[nodiscard]] static std::int32_t SaveApplicationID();
    [[nodiscard]] static std::int32_t SaveStatusWndConfig();
    [[nodiscard]] static std::int32_t ReadConfig();
    /// Copies the keys 0-59 (not 35) present in one dictionary into the other.
    static std::int32_t ReadConfig(const lv::plist::Dict* from, lv::plist::Dict* to);
    [[nodiscard]] static std::int32_t ResetConfig(unsigned char deviceType);
    [[nodiscard]] static std::int32_t ResetConfig(unsigned char deviceType, lv::plist::Dict* dict);
    [[nodiscard]] static std::int32_t VerifyValidateConfig();
    [[nodiscard]] static std::int32_t VerifyValidateConfig(lv::plist::Dict* dict);
    [[nodiscard]] static std::int32_t VerifyValidateConfigList();
    /// Tests: the refused file-name heads already told are told again.
    static void ForgetToldFileNameHeadsForTesting();
    [[nodiscard]] static std::int32_t ResetResolutions(unsigned char deviceType);

    /// "Device Type" of the domain, or the default device type when absent or unknown.
    static std::int32_t GetDeviceType(unsigned char* type);
    static std::int32_t SetDeviceType(unsigned char type);
    /// The main bundle identifier, which names the domain.
    static std::int32_t CopyRreferenceID(std::optional<std::string>* id);
    /// The domain as the store sees it: the saved values with the changes not yet saved.
    /// None when neither can be read.
    static std::optional<lv::plist::Dict> CopyDomainValues();
    /// Sets (value) or removes (null) one top-level key of the domain and saves it at once,
    /// for the parts of the application that keep their own keys there. 0 or
    /// kConfigFailure.
    [[nodiscard]] static std::int32_t SetDomainValue(std::string_view key,
                                                     const lv::plist::Value* value);
    /// True when the preferences folder is readable and writable (created when missing).
    static bool IsPreferenceFolderAccessible();
    static std::int32_t GetCropReport(long* value);
    static std::int32_t SetCropReport(long value);
    /// Writes the whole store as an XML property list; -50 without a store or a path.
    static std::int32_t WriteGPropertyListToFile(const std::filesystem::path& url);

    // ---- Profiles and Zarer Aror presets ----

    /// Saved profiles + 1 (1 with the store closed).
    static long GetConfigSettingCount();
    static std::int32_t GetConfigSettingIndex(long* index);
    static std::int32_t SetConfigSettingIndex(long index);
    static std::int32_t GetConfigAtIndex(long k, unsigned long id, long* value);
    static std::int32_t GetConfigAtIndex(long k, unsigned long id,
                                         std::optional<std::string>* value);
    static std::int32_t SetConfigAtIndex(long k, unsigned long id, long value);
    static std::int32_t SetConfigAtIndex(long k, unsigned long id, std::string_view value);
    static std::int32_t InsertConfigSettingAtIndex(long k, const lv::plist::Dict* profile);
    static std::int32_t AddConfigSettingAtIndex(long k, std::string_view name);
    static std::int32_t DeleteConfigSettingAtIndex(long k);
    static std::int32_t MoveConfigSettingAtIndex(long k, long m);
    static std::int32_t ReplaceConfigSettingAtIndex(long k, long m);
    /// 0 for the default name, k for the first saved profile of that name, 20 for none.
    static std::int32_t GetConfigRepeatSettingIndex(std::string_view name, long* index);
    static std::int32_t GetHopdeckMode(unsigned char* on, long* index);
    static std::int32_t SetHopdeckMode(unsigned char on, long index);
    static std::int32_t SetPredefQMListConfig(unsigned char deviceType);
    static std::int32_t GetQMPredefSettingListValue(unsigned long modeIndex, unsigned long id,
                                                    long* value);
    static std::int32_t GetQMPredefSettingListStringValue(unsigned long modeIndex, unsigned long id,
                                                          std::optional<std::string>* value);
    static std::int32_t SetQMPredefToQMCustom(unsigned long modeIndex);
    static std::int32_t SaveQMConfig(unsigned long id, const lv::plist::Dict* dict);

    // ---- Application lists (true: the predefined viewers, false: the user's) ----

    static std::optional<std::string> GetAppListKeyString(short field);
    static long GetAppListCount(bool predefined);
    static std::int32_t GetAppListConfig(long n, unsigned long field,
                                         std::optional<std::string>* value, bool predefined);
    static std::int32_t GetAppListConfig(long n, unsigned long field, long* value, bool predefined);
    static std::int32_t SetAppListConfig(long n, std::string_view name, std::string_view location,
                                         bool predefined);
    static std::int32_t DeleteAppListItem(long n, bool predefined);
    static std::int32_t SetPredefAppListConfig(long n, long id, std::string_view name,
                                               std::string_view location);
    /// Rebuilds the predefined list; *defaultId = the default viewer's id or 0.
    static std::int32_t GetPredefApps(short& defaultId);
    /// Location of the application at a pop-up position (none beyond the lists).
    static std::int32_t GetAppLocationByID(long position, std::optional<std::string>* location);
    static long GetAppListPopupButtonIndex(long id);
    [[nodiscard]] static std::int32_t VerifyValidateAppList(bool predefined);

    // ---- Custom page sizes (unit 0 inches, 1 millimetres) ----

    static std::optional<std::string> GetCustomPageKeyString(short field);
    static long GetCustomPagesCount();
    static std::int32_t GetCustomPageConfig(long n, std::optional<std::string>* name, double* width,
                                            double* height, signed char* unit);
    static std::int32_t SetCustomPageConfig(long n, std::optional<std::string_view> name,
                                            double width, double height, signed char unit);
    static std::int32_t DeleteCustomPage(long n);
    static long GetCustomPageSizeIndexByID(long id);
    static long GetCustomPageSizeIDByIndex(long n);
    [[nodiscard]] static std::int32_t VerifyValidateCustomPages();

    // ---- Extension applications and destination setting files ----

    static std::optional<std::string> GetExAppListKeyString(short field);
    static long GetExtensionAppListCount();
    static std::int32_t GetExtensionAppListConfig(long n, unsigned long field, long* value);
    static std::int32_t GetExtensionAppListConfig(long n, unsigned long field,
                                                  std::optional<std::string>* value);
    static std::int32_t DeleteExAppListItem(long n);
    /// Registers (bundle id, description path inside the application, application path) at
    /// list index i, in the store and at once in the domain. 0, 4099, 4100, 4101.
    static std::int32_t SetExtensionAppList(const char* bundleId, const char* plistPath,
                                            const char* appPath, int index);
    /// The same, finding the application by bundle id when no path is given.
    static std::int32_t AddExternAppByID(const char* bundleId, const char* plistPath,
                                         const char* appPath, int index);
    /// 0 unusable, 1 at its expected path, 2 found elsewhere; *url the application.
    static int CreateExtAppURL(const char* bundleId, const char* appPath, const char* plistPath,
                               std::filesystem::path* url);
    static std::string CreateExAppListPlistPath();
    [[nodiscard]] static std::int32_t VerifyValidateExAppList();
    /// Writes the destination setting file `fileName` (a plain file name inside the
    /// preferences folder) for the destination; `description` holds its description values.
    static std::int32_t WriteExtAppSettingList(const char* fileName, const char* bundleId,
                                               const lv::plist::Dict* description);
    /// Reads the destination's own settings back into the active profile (memory only).
    static std::int32_t ReadExtAppSettingList(const char* fileName, const char* bundleId);
    /// Fills "Manager Settings"; `zararAror` selects the Zarer Aror's view.
    static std::int32_t GetManagerSettings(lv::plist::Dict* dict, bool zararAror);
};

/// Whether a value denotes an extension application (an id, or a pop-up position below 50).
bool IsExtensionApp(int value);

/// Registers every installed destination application; the result of the last registration.
std::int32_t AddExtAppList();

/// Adds the profile of one extension application once; 1 when the bundle id is null or not
/// listed, 0 otherwise (whether or not a profile was added).
int addExtensionAppProfile(const char* bundleId);

/// A number of the open profile; `fallback` when it has none.
inline long configValue(unsigned long id, long fallback = 0)
{
    long value = fallback;
    if (NConfigMethods::GetConfig(id, &value) != 0) {
        return fallback;
    }
    return value;
}

/// Opens the settings store for a scanner's type when it is closed, and closes it again when
/// this object goes; a store that was already open stays as it is.
class StoreOpener
{
public:
    explicit StoreOpener(std::uint8_t deviceType)
    {
        if (!NConfigMethods::IsOpen()) {
            m_opened = NConfigMethods::OpenConfig(deviceType) == 0;
        }
    }
    ~StoreOpener()
    {
        if (m_opened) {
            NConfigMethods::CloseConfig();
        }
    }
    StoreOpener(const StoreOpener&) = delete;
    StoreOpener& operator=(const StoreOpener&) = delete;

private:
    bool m_opened = false;
};
