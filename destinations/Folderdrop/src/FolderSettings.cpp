// The save-to-folder destination's settings file, destination setting file, file set and
// online-disk account.
#include "lvfolder/FolderSettings.h"

#include "lvplat/FileAccess.h"
#include "lvplat/Names.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace lv::folder {

using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

Dict defaults()
{
    return Dict{{"STFPreview", Value(std::int64_t{1})},
                {"STFDeleteFile", Value(std::int64_t{1})},
                {"STFAddPath", Value(std::int64_t{1})},
                {kFileNameHistoryKey, Value(Array{})},
                {kNetworkHistoryKey, Value(Array{})},
                {kNetworkFolderInfoHistoryKey, Value(Array{})},
                {kServerListKey, Value(Array{})},
                {kLocalFolderHistoryKey, Value(Array{})},
                {kLocalFolderInfoHistoryKey, Value(Array{})}};
}

}  // namespace

fs::path settingsPath() { return lv::paths::preferencesDir() / kSettingsFileName; }

STFPlistInfo::STFPlistInfo(HostApplication host) : m_host(std::move(host)) {}

int STFPlistInfo::setPlistPath(const fs::path& path)
{
    if (!path.empty()) {
        m_strPlistPath = path;
    }
    return 0;
}

void STFPlistInfo::readPlistConfig()
{
    if (m_strPlistPath.empty()) {
        return;
    }
    (void)resetPlistConfig();
    Dict file;
    if (lv::plist::readSettingsFile(m_strPlistPath, &file) != 0) {
        return;  // an unreadable file counts as missing
    }
    for (const auto& [key, value] : file) {
        m_dictPlistInfo[key] = value;
    }
}

int STFPlistInfo::resetPlistConfig()
{
    m_dictPlistInfo = defaults();
    return 0;
}

bool STFPlistInfo::savePlistConfig() const
{
    if (m_strPlistPath.empty()) {
        return false;
    }
    (void)lv::plat::createDirectories(m_strPlistPath.parent_path());
    return lv::plist::writeSettingsFile(m_strPlistPath, Value(m_dictPlistInfo)) == 0;
}

std::optional<Value> STFPlistInfo::getConfigForKey(std::string_view key) const
{
    if (lv::plat::sameIgnoringCase(key, kLaunchModeKey) && m_dictSettingPlistInfo) {
        const auto it = m_dictSettingPlistInfo->find(kLaunchModeKey);
        if (it == m_dictSettingPlistInfo->end()) {
            return std::nullopt;
        }
        return it->second;
    }
    const auto it = m_dictPlistInfo.find(key);
    if (it == m_dictPlistInfo.end()) {
        return std::nullopt;
    }
    return it->second;
}

void STFPlistInfo::setPlistConfig(const Value& value, std::string_view key)
{
    m_dictPlistInfo[std::string(key)] = value;
}

void STFPlistInfo::addObject(const std::string& entry, std::string_view key)
{
    Array list;
    if (std::optional<Value> current = getConfigForKey(key); current && current->isArray()) {
        list = *current->asArray();
    }
    const auto found = std::find(list.begin(), list.end(), Value(entry));
    if (list.size() == kMaxHistory) {
        list.erase(found != list.end() ? found : list.end() - 1);
    } else if (found != list.end()) {
        list.erase(found);
    }
    list.insert(list.begin(), Value(entry));
    // a list that came longer from the file keeps its newest ten
    if (list.size() > kMaxHistory) {
        list.resize(kMaxHistory);
    }
    setPlistConfig(Value(std::move(list)), key);
}

std::vector<std::string> STFPlistInfo::listForKey(std::string_view key) const
{
    std::vector<std::string> out;
    if (std::optional<Value> v = getConfigForKey(key); v && v->isArray()) {
        for (const Value& e : *v->asArray()) {
            if (e.asString() != nullptr) {
                out.push_back(*e.asString());
            }
        }
    }
    return out;
}

std::optional<fs::path> STFPlistInfo::folderRelayApplication() const
{
    std::error_code ec;
    if (lv::plat::sameIgnoringCase(m_host.bundleId, kFolderRelayBundleId) &&
        !m_host.bundlePath.empty()) {
        return m_host.bundlePath;
    }
    if (!m_host.bundlePath.empty()) {
        const fs::path beside = m_host.bundlePath.parent_path() / "Relaydesk/FolderRelay.app";
        if (fs::exists(beside, ec)) {
            return beside;
        }
    }
    // where the suite installs it
    const fs::path installed = lv::paths::installRoot() / "Relaydesk/FolderRelay.app";
    if (fs::exists(installed, ec)) {
        return installed;
    }
    return std::nullopt;
}

int STFPlistInfo::readSettingPlistConfig()
{
    const std::optional<fs::path> app = folderRelayApplication();
    if (!app) {
        return 0;
    }
    std::string name = kDefaultSettingFile;
    Value info;
    if (lv::plist::readFile(*app / "Contents/LumivaneInfo.plist", &info) == 0) {
        const Value* file =
            info.find("Application") ? info.find("Application")->find("SettingFile") : nullptr;
        // only a plain file name: the description cannot point the file elsewhere
        if (file != nullptr && file->asString() != nullptr &&
            lv::plat::isPlainFileName(*file->asString())) {
            name = *file->asString();
        }
    }
    m_strSettingPlistPath = lv::paths::preferencesDir() / name;
    m_dictSettingPlistInfo.reset();
    Dict setting;
    if (lv::plist::readSettingsFile(m_strSettingPlistPath, &setting) != 0) {
        return 0;
    }
    m_dictSettingPlistInfo = std::move(setting);
    const auto it = m_dictSettingPlistInfo->find(kLaunchModeKey);
    std::int32_t mode = 0;
    if (it == m_dictSettingPlistInfo->end() || !it->second.toInt32(&mode)) {
        return 0;
    }
    m_nLaunchMode = mode;
    return 1;
}

int STFPlistInfo::resetSettingPlistConfig()
{
    m_dictSettingPlistInfo = Dict{{kLaunchModeKey, Value(std::int64_t{m_nLaunchMode})}};
    return 1;
}

bool STFPlistInfo::saveSettingPlistConfig() const
{
    if (m_strSettingPlistPath.empty() || !m_dictSettingPlistInfo) {
        return false;
    }
    return lv::plist::writeSettingsFile(m_strSettingPlistPath, Value(*m_dictSettingPlistInfo)) == 0;
}

void STFFiles::setOldPaths(const std::vector<std::string>& paths)
{
    m_arrOldFilesPath = paths;
    for (const std::string& p : paths) {
        m_arrFilesPath.push_back(fs::path(p).filename().string());
    }
}

void STFFiles::setName(std::size_t index, const std::string& name)
{
    if (index < m_arrFilesPath.size()) {
        m_arrFilesPath[index] = name;
    }
}

double STFFiles::getFileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0.0 : static_cast<double>(size);
}

std::int32_t SaveUserNameAndPwd(lv::plat::SecretStore& store, const std::string& user,
                                const std::string& password)
{
    const std::int32_t first = store.add(kKeychainService, kKeychainService, user);
    if (first != 0) {
        return first;
    }
    const std::int32_t second = store.add(kKeychainService, user, password);
    if (second != 0) {
        (void)store.remove(kKeychainService, kKeychainService);  // only what this call added
    }
    return second;
}

std::int32_t GetUserNameAndPwd(lv::plat::SecretStore& store, std::string* user,
                               std::string* password)
{
    if (user == nullptr || password == nullptr) {
        return -1;
    }
    password->clear();
    const std::int32_t found = store.find(kKeychainService, kKeychainService, user);
    if (found != 0) {
        return found;
    }
    const std::int32_t secret = store.find(kKeychainService, *user, password);
    if (secret != 0) {
        user->clear();
    }
    return secret;
}

std::int32_t ChangeUserNameAndPwd(lv::plat::SecretStore& store, const std::string& user,
                                  const std::string& password)
{
    std::string oldUser;
    std::string oldPassword;
    const std::int32_t old = GetUserNameAndPwd(store, &oldUser, &oldPassword);
    if (old != 0 && old != lv::plat::kSecretItemNotFound) {
        return old;
    }
    // the new pair is written over the old one, never after deleting it
    std::int32_t code = store.replace(kKeychainService, user, password);
    if (code == 0) {
        code = store.replace(kKeychainService, kKeychainService, user);
    }
    if (code == 0 && old == 0 && oldUser != user) {
        (void)store.remove(kKeychainService, oldUser);
    }
    return code;
}

STFUserInfo::STFUserInfo(lv::plat::SecretStore& store) : m_store(store)
{
    if (GetUserNameAndPwd(m_store, &m_strUserID, &m_strPassword) != 0) {
        m_strUserID.clear();
        m_strPassword.clear();
    }
}

std::string STFUserInfo::saveKeyChain()
{
    const std::int32_t saved = SaveUserNameAndPwd(m_store, m_strUserID, m_strPassword);
    if (saved == lv::plat::kSecretDuplicateItem) {
        if (ChangeUserNameAndPwd(m_store, m_strUserID, m_strPassword) != 0) {
            return "CHANGING_PWD_FAILED";
        }
        return {};
    }
    return saved == 0 ? std::string() : std::string("CAN_NOT_SAVE_IN_KEYCHAIN");
}

}  // namespace lv::folder
