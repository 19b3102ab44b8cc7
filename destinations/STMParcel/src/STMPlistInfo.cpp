// The e-mail destination's settings files.
#include "lvmail/STMPlistInfo.h"

#include "lvplat/Names.h"
#include "lvplat/Paths.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace lv::mail {

namespace fs = std::filesystem;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

// The first three names are files in the preferences folder; the last is a path inside the
// MailRelay bundle.
constexpr const char* kOwnFileMailRelay = "jp.co.orv.Lumivane.MailRelay.plist";
constexpr const char* kOwnFileOtherHost = "jp.co.orv.Lumivane.QMMailRelay.plist";
constexpr const char* kHistoryFile = "jp.co.orv.Lumivane.MailRelayCommon.plist";
constexpr const char* kDescriptionFile = "Contents/LumivaneInfo.plist";
// These keys live in MailRelay's setting file when it has a settings dictionary, and otherwise in
// the own file. Reading, writing, checking and resetting all go through this list, so a key added
// here also becomes required by readSettingPlistConfig() and gets the fallback 1.
constexpr const char* kMailKeys[] = {kPreviewKey, kDeleteFileKey, kMaxFileSizeKey};

bool isMailKey(std::string_view key)
{
    return std::any_of(std::begin(kMailKeys), std::end(kMailKeys),
                       [key](const char* k) { return lv::plat::sameIgnoringCase(key, k); });
}

// The error_code form keeps exists() from throwing; a path that can't be examined counts as
// absent.
bool itemExists(const fs::path& p)
{
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

std::optional<Dict> readDict(const fs::path& path)
{
    Value root;
    if (lv::plist::readFile(path, &root) != 0 || !root.isDict()) {
        return std::nullopt;
    }
    return *root.asDict();
}

// A settings file this destination writes back: read as a settings writer must read it.
std::optional<Dict> readSettings(const fs::path& path)
{
    Dict values;
    if (lv::plist::readSettingsFile(path, &values) != 0) {
        return std::nullopt;
    }
    return values;
}

}  // namespace

// Gives the path only; the file need not exist, as readPlistConfig() falls back to defaults.
fs::path ownSettingsPath(bool mailRelayOrManager)
{
    return lv::paths::preferencesDir() /
           (mailRelayOrManager ? kOwnFileMailRelay : kOwnFileOtherHost);
}

fs::path historyPath() { return lv::paths::preferencesDir() / kHistoryFile; }

STMPlistInfo::STMPlistInfo(HostApplication host) : m_host(std::move(host)) {}

bool STMPlistInfo::setPlistPath(const fs::path& path)
{
    if (path.empty()) {
        return false;
    }
    m_strPlistPath = path;
    return true;
}

// When the file is missing or can't be read, the defaults are taken and a save to the same path is
// tried at once. The result then tells whether that save worked, so false can still leave usable
// values in memory.
bool STMPlistInfo::readPlistConfig()
{
    if (m_strPlistPath.empty()) {
        return false;
    }
    if (itemExists(m_strPlistPath)) {
        if (std::optional<Dict> d = readSettings(m_strPlistPath)) {
            m_dictPlistInfo = std::move(d);
            return true;
        }
    }
    return resetPlistConfig();
}

bool STMPlistInfo::savePlistConfig()
{
    if (m_strPlistPath.empty() || !m_dictPlistInfo) {
        return false;
    }
    return lv::plist::writeSettingsFile(m_strPlistPath, Value(*m_dictPlistInfo)) == 0;
}

// The defaults replace the whole dictionary, including keys other than these three. Without a path
// they are still set in memory, but the result is false.
bool STMPlistInfo::resetPlistConfig()
{
    m_dictPlistInfo =
        Dict{{kPreviewKey, Value(1)}, {kDeleteFileKey, Value(1)}, {kMaxFileSizeKey, Value(1)}};
    return m_strPlistPath.empty() ? false : savePlistConfig();
}

// Mail keys are looked up in the nested settings dictionary of MailRelay's file, and the launch
// mode at that file's top level. Once the dictionary concerned is there, a missing key gives
// nullopt without trying the own file. The own file answers for other keys, and for these when
// that dictionary is absent.
std::optional<Value> STMPlistInfo::getConfigForKey(std::string_view key) const
{
    if (isMailKey(key) && m_dictSettingPlistInfo) {
        const auto settings = m_dictSettingPlistInfo->find(kLumivaneSettingsKey);
        if (settings != m_dictSettingPlistInfo->end() && settings->second.isDict()) {
            const Value* v = settings->second.find(key);
            return v ? std::optional<Value>(*v) : std::nullopt;
        }
    } else if (lv::plat::sameIgnoringCase(key, kLaunchModeKey) && m_dictSettingPlistInfo) {
        const auto v = m_dictSettingPlistInfo->find(key);
        return v != m_dictSettingPlistInfo->end() ? std::optional<Value>(v->second) : std::nullopt;
    }
    if (!m_dictPlistInfo) {
        return std::nullopt;
    }
    const auto v = m_dictPlistInfo->find(key);
    return v != m_dictPlistInfo->end() ? std::optional<Value>(v->second) : std::nullopt;
}

// Changes memory only; savePlistConfig() or saveSettingPlistConfig() writes it out. A mail key is
// dropped when MailRelay's file was neither loaded nor reset, and goes to the own dictionary when
// that file has no settings dictionary.
void STMPlistInfo::setPlistConfig(const Value& value, std::string_view key)
{
    if (isMailKey(key)) {
        if (!m_dictSettingPlistInfo) {
            return;
        }
        const auto settings = m_dictSettingPlistInfo->find(kLumivaneSettingsKey);
        if (settings != m_dictSettingPlistInfo->end() && settings->second.isDict()) {
            settings->second.asDict()->insert_or_assign(std::string(key), value);
            return;
        }
    }
    if (m_dictPlistInfo) {
        m_dictPlistInfo->insert_or_assign(std::string(key), value);
    }
}

// Keeps a list with the newest entry first and no second copy of the added text: adding B to A, B,
// C gives B, A, C. A stored value that isn't an array is replaced by a new list.
void STMPlistInfo::addObject(const std::string& s, std::string_view key)
{
    Array list;
    if (std::optional<Value> current = getConfigForKey(key); current && current->isArray()) {
        list = *current->asArray();
    }
    const auto found = std::find(list.begin(), list.end(), Value(s));
    // A full list has to lose one entry before the insert: the old copy of the same text if there
    // is one, otherwise the last and so oldest entry. With room left, only an old copy is removed.
    if (list.size() == kMaxHistory) {
        list.erase(found != list.end() ? found : list.end() - 1);
    } else if (found != list.end()) {
        list.erase(found);
    }
    list.insert(list.begin(), Value(s));
    setPlistConfig(Value(std::move(list)), key);
}

// Tries the host itself, then a copy beside it, then the registry. For a host at /Apps/X.app the
// second place is /Apps/Relaydesk/MailRelay.app. Desktop entries and applications in the trash
// don't count as found.
std::optional<fs::path> STMPlistInfo::mailRelayApplication() const
{
    if (lv::plat::sameIgnoringCase(m_host.bundleId, kMailRelayBundleId) &&
        !m_host.bundlePath.empty()) {
        return m_host.bundlePath;  // running inside MailRelay
    }
    if (!m_host.bundlePath.empty()) {
        const fs::path beside = m_host.bundlePath.parent_path() / "Relaydesk/MailRelay.app";
        if (itemExists(beside)) {
            return beside;
        }
    }
    // Declared as a local of its own because the reference below may bind to it and must stay
    // valid through the lookup.
    const lv::plat::AppRegistry defaults;
    const lv::plat::AppRegistry& registry = m_host.registry ? *m_host.registry : defaults;
    lv::plat::AppInfo app;
    if (registry.find(0, kMailRelayBundleId, "", &app) != 0 || app.desktopEntry ||
        lv::plat::isInTrash(app.location)) {
        return std::nullopt;
    }
    return app.location;
}

// Follows the chain from the MailRelay bundle to its description file, to the setting file's name,
// to the settings. True means the launch mode, the settings dictionary and each mail key are
// present. On false the dictionary may still be loaded in part, which resetSettingPlistConfig()
// relies on to keep what was there.
bool STMPlistInfo::readSettingPlistConfig()
{
    const std::optional<fs::path> app = mailRelayApplication();
    if (!app) {
        return false;
    }
    const std::optional<Dict> description = readDict(*app / kDescriptionFile);
    if (!description) {
        return false;
    }
    const auto application = description->find("Application");
    if (application == description->end() || !application->second.isDict()) {
        return false;
    }
    // The default name applies only when SettingFile is absent; an entry that isn't text is
    // refused below.
    std::string name = kDefaultSettingFile;
    if (const Value* settingFile = application->second.find("SettingFile")) {
        const std::string* text = settingFile->asString();
        // the name comes from another program's file: a plain name in the preferences folder,
        // and never one with ".." in it
        if (text == nullptr || !lv::plat::isPlainFileName(*text) ||
            text->find("..") != std::string::npos) {
            return false;  // refused: nothing outside the preferences folder is read or written
        }
        name = *text;
    }
    // Set only after the name has passed. After a refusal on a new object the path stays empty, so
    // saveSettingPlistConfig() writes nothing.
    m_strSettingPlistPath = lv::paths::preferencesDir() / name;
    m_dictSettingPlistInfo = readSettings(m_strSettingPlistPath);
    if (!m_dictSettingPlistInfo) {
        return false;
    }
    const auto mode = m_dictSettingPlistInfo->find(kLaunchModeKey);
    if (mode == m_dictSettingPlistInfo->end()) {
        return false;
    }
    std::int32_t launchMode = 0;
    // A launch mode that can't be read as a number leaves m_nLaunchMode as it was, and reading
    // goes on.
    if (mode->second.toInt32(&launchMode)) {
        m_nLaunchMode = launchMode;
    }
    const auto settings = m_dictSettingPlistInfo->find(kLumivaneSettingsKey);
    if (settings == m_dictSettingPlistInfo->end() || !settings->second.isDict()) {
        return false;
    }
    return std::all_of(std::begin(kMailKeys), std::end(kMailKeys),
                       [&](const char* k) { return settings->second.find(k) != nullptr; });
}

bool STMPlistInfo::saveSettingPlistConfig()
{
    if (m_strSettingPlistPath.empty() || !m_dictSettingPlistInfo) {
        return false;
    }
    return lv::plist::writeSettingsFile(m_strSettingPlistPath, Value(*m_dictSettingPlistInfo)) == 0;
}

// Completes the dictionary instead of starting over. If the file held two of the three mail keys,
// both keep their values and only the third is added. Nothing is written to disk here.
bool STMPlistInfo::resetSettingPlistConfig()
{
    if (!m_dictSettingPlistInfo) {
        m_dictSettingPlistInfo = Dict{};
    }
    // Edited as a copy and put back below, so a settings entry that is missing or not a dictionary
    // is simply replaced by a proper one.
    Dict settings;
    if (const auto found = m_dictSettingPlistInfo->find(kLumivaneSettingsKey);
        found != m_dictSettingPlistInfo->end() && found->second.isDict()) {
        settings = *found->second.asDict();
    }
    for (const char* key : kMailKeys) {
        if (settings.find(key) != settings.end()) {
            continue;
        }
        // The own file's value is preferred, so a choice stored there carries over; 1 is used only
        // when it has none.
        Value fallback(1);
        if (m_dictPlistInfo) {
            if (const auto own = m_dictPlistInfo->find(key); own != m_dictPlistInfo->end()) {
                fallback = own->second;
            }
        }
        settings.insert_or_assign(key, fallback);
    }
    m_dictSettingPlistInfo->insert_or_assign(kLumivaneSettingsKey, Value(std::move(settings)));
    // Uses the mode that readSettingPlistConfig() last took from a file, so a valid stored mode
    // survives the reset.
    m_dictSettingPlistInfo->insert_or_assign(kLaunchModeKey, Value(m_nLaunchMode));
    return true;
}

}  // namespace lv::mail
