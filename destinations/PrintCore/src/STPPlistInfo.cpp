// The print destination's settings files and its message table.
#include "lvprint/STPPlistInfo.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Names.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <system_error>

namespace lv::print {

using lv::plist::Dict;
using lv::plist::Value;

namespace {

// Holds the print destination's settings in two dictionaries, each with its own file, and looks up
// its message texts. readPlistConfig loads the main one from the path set beforehand;
// readSettingPlistConfig finds the second through PrintRelay's description file, and
// resetSettingPlistConfig fills in what that one lacks. getConfigForKey and setPlistConfig pick
// the dictionary by key, and changed values stay in memory until the matching save method runs.
// Texts come from the bundle named here, which the whole process shares.
std::string g_stringsBundle = "Bundles/STPDeluxe.bundle";

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

Dict defaults()
{
    return Dict{{kOutputerNameKey, Value("")}, {kCopiesKey, Value(1)},
                {kMagnificationKey, Value(0)}, {kAutoRotateKey, Value(1)},
                {kCenteringKey, Value(1)},     {kSaveFileKey, Value(1)},
                {kPreViewKey, Value(0)}};
}

// An exact match wins over one that differs in case. The pointer leads into dict, so it is good
// only while that entry exists.
const Value* findNoCase(const Dict& dict, std::string_view key)
{
    if (auto it = dict.find(key); it != dict.end()) {
        return &it->second;
    }
    for (const auto& [k, v] : dict) {
        if (lv::dest::sameIgnoringCase(k, key)) {
            return &v;
        }
    }
    return nullptr;
}

}  // namespace

PrintHost currentHost()
{
    PrintHost host;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return host;
    }
    host.name = exe.stem().string();
    // <name>.app/Contents/MacOS/<executable>
    const fs::path app = exe.parent_path().parent_path().parent_path();
    // For /x/PrintRelay.app/Contents/MacOS/run the three parent steps reach /x/PrintRelay.app, so
    // the name changes from run to PrintRelay. Outside such a layout the name stays run and no
    // bundle path or id is set.
    if (app.extension() == ".app") {
        host.name = app.stem().string();
        host.bundlePath = app;
        Value info;
        if (lv::plist::readFile(app / "Contents/Info.plist", &info) == 0) {
            if (const Value* id = info.find("CFBundleIdentifier"); id && id->asString()) {
                host.bundleId = *id->asString();
            }
        }
    }
    return host;
}

fs::path printSettingsPath(const PrintHost& host, bool launchedFromManager)
{
    // Two files keep runs of PrintRelay or from the manager from overwriting the settings used
    // under other hosts.
    const bool own = host.name == kPrintRelayName || launchedFromManager;
    return lv::paths::preferencesDir() / (own ? kPrintSettingsFile : kZarerArorPrintSettingsFile);
}

// The text is copied, so the caller's buffer may go afterwards. There is no lock: do not call this
// while another thread may be in localText.
void setStringsBundle(const char* relativePath) { g_stringsBundle = relativePath; }

std::string localText(std::string_view key)
{
    return lv::dest::getLocalString(g_stringsBundle.c_str(), key);
}

STPPlistInfo::STPPlistInfo(PrintHost host) : m_host(std::move(host)) {}

int STPPlistInfo::setPlistPath(const fs::path& path)
{
    m_strPlistPath = path;
    return 0;
}

int STPPlistInfo::readPlistConfig()
{
    if (m_strPlistPath.empty()) {
        return kInstanceErr;
    }
    std::error_code ec;
    // A first run has no file yet, so the defaults are taken and written out.
    if (!fs::exists(m_strPlistPath, ec)) {
        return resetPlistConfig();
    }
    Dict file;
    // Dropped before reading, so an unreadable file leaves no dictionary. The call still returns
    // 0, but lookups in it find nothing and savePlistConfig refuses with kInstanceErr, which
    // leaves the file on disk as it was.
    m_dictPlistInfo.reset();
    if (lv::plist::readSettingsFile(m_strPlistPath, &file) == 0) {
        m_dictPlistInfo = std::move(file);
    } else {
        log("[readPlistConfig]:" + m_strPlistPath.string() + " cannot be read");
    }
    return 0;
}

int STPPlistInfo::savePlistConfig()
{
    if (m_strPlistPath.empty() || !m_dictPlistInfo) {
        return kInstanceErr;
    }
    (void)lv::plat::createDirectories(m_strPlistPath.parent_path());
    return lv::plist::writeSettingsFile(m_strPlistPath, Value(*m_dictPlistInfo)) == 0 ? 0
                                                                                      : kFileOpErr;
}

int STPPlistInfo::resetPlistConfig()
{
    m_dictPlistInfo = defaults();
    if (m_strPlistPath.empty()) {
        m_strPlistPath = printSettingsPath(m_host, false);
    }
    (void)savePlistConfig();  // the defaults stand in memory even when the write fails
    return 0;
}

// Tries the program's own bundle if it is PrintRelay, else a neighbour: /x/Host.app leads to
// /x/Relaydesk/PrintRelay.app. If that does not exist, the application registry is asked; a
// desktop entry found there is turned down, because the result is a path inside a bundle.
std::optional<fs::path> STPPlistInfo::printRelayDescription() const
{
    std::error_code ec;
    fs::path app;
    if (lv::dest::sameIgnoringCase(m_host.bundleId, kPrintRelayBundleId)) {
        app = m_host.bundlePath;
    } else if (!m_host.bundlePath.empty()) {
        app = m_host.bundlePath.parent_path() / "Relaydesk/PrintRelay.app";
    }
    if (app.empty() || !fs::exists(app, ec)) {
        lv::plat::AppInfo found;
        if (lv::plat::AppRegistry().find(0, kPrintRelayBundleId, "", &found) != 0 ||
            found.desktopEntry) {
            return std::nullopt;
        }
        app = found.location;
    }
    return app / "Contents/LumivaneInfo.plist";
}

// False does not mean that nothing was loaded. When only the launch mode or the save-file key is
// missing, the path and dictionary are kept, and resetSettingPlistConfig completes them. Without a
// description the path is not set here.
bool STPPlistInfo::readSettingPlistConfig()
{
    const std::optional<fs::path> description = printRelayDescription();
    if (!description) {
        return false;
    }
    Value info;
    if (lv::plist::readFile(*description, &info) != 0 || !info.isDict()) {
        return false;
    }
    std::string name = kDefaultSettingFile;
    const Value* application = info.find("Application");
    const Value* file = application != nullptr ? application->find("SettingFile") : nullptr;
    if (file != nullptr && file->asString() != nullptr) {
        // The name comes from a file and is joined to the preferences directory, where an absolute
        // path would replace the directory and ".." would climb out of it. A refused name such as
        // ../a.plist leaves the default in place.
        if (lv::plat::isPlainFileName(*file->asString()) &&
            file->asString()->find("..") == std::string::npos) {
            name = *file->asString();
        } else {
            log("[readSettingPlistConfig]:SettingFile refused: " + *file->asString());
        }
    }
    m_strSettingPlistPath = lv::paths::preferencesDir() / name;
    Dict setting;
    if (lv::plist::readSettingsFile(m_strSettingPlistPath, &setting) != 0) {
        return false;
    }
    m_dictSettingPlistInfo = std::move(setting);
    const auto mode = m_dictSettingPlistInfo->find(kLaunchModeKey);
    if (mode == m_dictSettingPlistInfo->end()) {
        return false;
    }
    std::int32_t value = 0;
    (void)mode->second.toInt32(&value);
    // Stored before the last check, so a reset after a missing save-file key writes the same
    // launch mode back.
    m_nLaunchMode = value;
    const auto settings = m_dictSettingPlistInfo->find(kLumivaneSettingsKey);
    return settings != m_dictSettingPlistInfo->end() && settings->second.isDict() &&
           settings->second.find(kSaveFileKey) != nullptr;
}

bool STPPlistInfo::resetSettingPlistConfig()
{
    if (!m_dictSettingPlistInfo) {
        m_dictSettingPlistInfo = Dict{};
    }
    Dict settings;
    // Starts from the existing section, so its other keys survive.
    if (auto it = m_dictSettingPlistInfo->find(kLumivaneSettingsKey);
        it != m_dictSettingPlistInfo->end() && it->second.isDict()) {
        settings = *it->second.asDict();
    }
    if (settings.find(kSaveFileKey) == settings.end()) {
        // The main dictionary's save-file value is taken over if there is one, else 1. This
        // changes memory only; saveSettingPlistConfig writes the file.
        const Value* own = m_dictPlistInfo ? findNoCase(*m_dictPlistInfo, kSaveFileKey) : nullptr;
        settings[kSaveFileKey] = own != nullptr ? *own : Value(1);
    }
    (*m_dictSettingPlistInfo)[kLumivaneSettingsKey] = Value(std::move(settings));
    (*m_dictSettingPlistInfo)[kLaunchModeKey] = Value(m_nLaunchMode);
    return true;
}

bool STPPlistInfo::saveSettingPlistConfig()
{
    if (m_strSettingPlistPath.empty() || !m_dictSettingPlistInfo) {
        return false;
    }
    (void)lv::plat::createDirectories(m_strSettingPlistPath.parent_path());
    return lv::plist::writeSettingsFile(m_strSettingPlistPath, Value(*m_dictSettingPlistInfo)) == 0;
}

std::optional<Value> STPPlistInfo::getConfigForKey(std::string_view key) const
{
    const Value* found = nullptr;
    // The save-file key belongs to the second dictionary. If its settings section exists but lacks
    // the key, the answer is empty; only without a section does the search go on to the main
    // dictionary.
    if (lv::dest::sameIgnoringCase(key, kSaveFileKey) && m_dictSettingPlistInfo) {
        if (auto it = m_dictSettingPlistInfo->find(kLumivaneSettingsKey);
            it != m_dictSettingPlistInfo->end() && it->second.isDict()) {
            found = findNoCase(*it->second.asDict(), key);
            return found != nullptr ? std::optional<Value>(*found) : std::nullopt;
        }
    } else if (lv::dest::sameIgnoringCase(key, kLaunchModeKey) && m_dictSettingPlistInfo) {
        found = findNoCase(*m_dictSettingPlistInfo, key);
        return found != nullptr ? std::optional<Value>(*found) : std::nullopt;
    }
    if (!m_dictPlistInfo) {
        return std::nullopt;
    }
    found = findNoCase(*m_dictPlistInfo, key);
    return found != nullptr ? std::optional<Value>(*found) : std::nullopt;
}

void STPPlistInfo::setPlistConfig(const Value& value, std::string_view key)
{
    if (lv::dest::sameIgnoringCase(key, kSaveFileKey) && m_dictSettingPlistInfo) {
        // The value is stored under the exact spelling of kSaveFileKey, which findNoCase tries
        // first, so an entry in another case cannot hide it.
        if (auto it = m_dictSettingPlistInfo->find(kLumivaneSettingsKey);
            it != m_dictSettingPlistInfo->end() && it->second.isDict()) {
            (*it->second.asDict())[kSaveFileKey] = value;
            return;
        }
    }
    if (!m_dictPlistInfo) {
        return;
    }
    // a key stored in another case keeps its spelling
    for (auto& [k, v] : *m_dictPlistInfo) {
        if (lv::dest::sameIgnoringCase(k, key)) {
            v = value;
            return;
        }
    }
    (*m_dictPlistInfo)[std::string(key)] = value;
}

// A missing key gives 0, the same as a stored 0; use getConfigForKey where the difference matters.
std::int32_t STPPlistInfo::intForKey(std::string_view key) const
{
    std::int32_t out = 0;
    if (std::optional<Value> v = getConfigForKey(key)) {
        (void)v->toInt32(&out);
    }
    return out;
}

std::optional<std::string> STPPlistInfo::getLocalizableString(int code)
{
    static constexpr struct
    {
        int code;
        const char* key;
    } kMessages[] = {
        {kParamErr, "ParamErrMsg"},
        {kMemoryErr, "MemoryErrMsg"},
        {kInstanceErr, "InstanceErrMsg"},
        {kNibLoadErr, "NibLoadErrMsg"},
        {kPrintOpErr, "PrintOpErrMsg"},
        {kPrintInfoErr, "PrintInfoErrMsg"},
        {kFileOpErr, "FileOpErrMsg"},
        {kFilePathErr, "FilePathErrMsg"},
        {kOutletErr, "OutLetErrMsg"},
        {2, "PrintCancelMsg"},
        {3, "PrintExitMsg"},
        {4, "OK"},
        {5, "Cancel"},
    };
    for (const auto& m : kMessages) {
        if (m.code == code) {
            const std::string text = localText(m.key);
            // A key without a translation is shown as itself, so code 5 still yields Cancel. A
            // code not in the table gives no value at all.
            return text == lv::dest::kNoValue ? std::string(m.key) : text;
        }
    }
    return std::nullopt;
}

}  // namespace lv::print
