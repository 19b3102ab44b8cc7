// A destination's setting file: written out before a launch, copied back after it.
#include "lvhopdeck/SettingFileWriter.h"

#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/Routines.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <system_error>

namespace lv::hopdeck {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

constexpr const char* kHopdeckSettings = "Hopdeck Settings";
constexpr const char* kExtensionAppSettings = "Extension App Settings";
constexpr const char* kManagerSettings = "Manager Settings";
constexpr const char* kLumivaneSettings = "Lumivane Settings";
constexpr const char* kLaunchMode = "LaunchMode";

struct Target
{
    fs::path file;
    std::string bundleId;
};

fs::path expandTilde(const fs::path& given)
{
    const std::string text = given.string();
    constexpr std::string_view kPreferences = "~/Library/Preferences/";
    if (text.rfind(kPreferences, 0) == 0) {
        return lv::paths::preferencesDir() / text.substr(kPreferences.size());
    }
    if (text.rfind("~/", 0) == 0) {
        return lv::paths::home() / text.substr(2);
    }
    return given;
}

// The given path and id when both are there, else both from the built-in table.
std::optional<Target> resolve(const std::optional<std::string>& label,
                              const std::optional<fs::path>& path,
                              const std::optional<std::string>& bundleId)
{
    if (path && bundleId) {
        return Target{expandTilde(*path), *bundleId};
    }
    fs::path file;
    std::optional<std::string> id;
    if (!label || !getExAppInfo(*label, &file, &id) || !id) {
        return std::nullopt;
    }
    return Target{file, *id};
}

const Dict* dictAt(const Dict& d, std::string_view key)
{
    const auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asDict();
}

// A dictionary under key, made (in place of anything else) when there is none.
Dict& ensureDict(Dict& d, const char* key)
{
    Value& v = d[key];
    if (!v.isDict()) {
        v = Value(Dict{});
    }
    return *v.asDict();
}

bool isFile(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool write(const fs::path& file, Dict content)
{
    (void)lv::plat::createDirectories(file.parent_path());
    return lv::plist::writeSettingsFile(file, Value(std::move(content))) == 0;
}

}  // namespace

bool writeConfigToSettingFile(const std::optional<std::string>& label,
                              const std::optional<fs::path>& settingFilePath,
                              const std::optional<std::string>& appBundleId)
{
    const std::optional<Target> target = resolve(label, settingFilePath, appBundleId);
    if (!target) {
        return false;
    }
    // Preferences that cannot be read are not taken for empty ones: the destination would
    // run with none of its settings, and the copy-back after it would store those over the
    // user's. The setting file then stays as it is.
    Dict preferences;
    if (copyMainPreferences(&preferences) != 0) {
        return false;
    }
    Dict own;
    if (const Dict* hopdeck = dictAt(preferences, kHopdeckSettings)) {
        if (const Dict* ext = dictAt(*hopdeck, kExtensionAppSettings)) {
            if (const Dict* entry = dictAt(*ext, target->bundleId)) {
                own = *entry;
            }
        }
    }
    return write(target->file, Dict{{kLumivaneSettings, std::move(own)}, {kLaunchMode, 2}});
}

bool writeManagerOCRToSettingFile(const std::optional<std::string>& label,
                                  const std::optional<fs::path>& settingFilePath,
                                  const std::optional<std::string>& appBundleId)
{
    if (!label) {
        return false;
    }
    if (!CheckOCRValid(*label)) {
        return true;
    }
    const std::optional<Target> target = resolve(label, settingFilePath, appBundleId);
    if (!target) {
        return false;
    }
    Dict preferences;
    if (copyMainPreferences(&preferences) != 0) {
        return false;
    }
    Dict setting{{kLaunchMode, 2}};
    if (isFile(target->file) && lv::plist::readSettingsFile(target->file, &setting) != 0) {
        return false;
    }
    if (const auto it = preferences.find(kManagerSettings); it != preferences.end()) {
        setting.insert_or_assign(kManagerSettings, it->second);
    }
    return write(target->file, std::move(setting));
}

bool writeConfigToQMSetting(const std::optional<std::string>& label,
                            const std::optional<fs::path>& settingFilePath,
                            const std::optional<std::string>& appBundleId)
{
    const std::optional<Target> target = resolve(label, settingFilePath, appBundleId);
    if (!target || target->file.empty()) {
        return false;
    }
    Dict setting;
    if (lv::plist::readSettingsFile(target->file, &setting) != 0) {
        return false;
    }
    // The whole "Hopdeck Settings" is stored back, so it is never made from preferences that
    // could not be read: the user's Zarer Aror profile would be replaced by this one entry.
    Dict preferences;
    if (copyMainPreferences(&preferences) != 0) {
        return false;
    }
    Value hopdeck =
        preferences.count(kHopdeckSettings) != 0 ? preferences[kHopdeckSettings] : Value(Dict{});
    if (!hopdeck.isDict()) {
        hopdeck = Value(Dict{});
    }
    Dict& ext = ensureDict(*hopdeck.asDict(), kExtensionAppSettings);
    if (const auto own = setting.find(kLumivaneSettings); own != setting.end()) {
        ext.insert_or_assign(target->bundleId, own->second);
    }
    // Through the main application's settings store, so that no change it holds can later
    // be saved over this one.
    return setMainPreference(kHopdeckSettings, &hopdeck);
}

}  // namespace lv::hopdeck
