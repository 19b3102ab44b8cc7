// The save-to-folder destination's model objects: its settings file with the history lists,
// the destination setting file the manager or the Zarer Aror writes before a run, the file
// set of one run, and the online-disk account kept as two stored-password items. Main
// thread only.
#pragma once

#include "lvplat/PropertyList.h"
#include "lvplat/SecretStore.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::folder {

namespace fs = std::filesystem;

inline constexpr const char* kFolderRelayBundleId = "jp.co.orv.Lumivane.FolderRelay";
inline constexpr const char* kSettingsFileName = "jp.co.orv.Lumivane.Folderdrop.plist";
inline constexpr const char* kDefaultSettingFile = "jp.co.orv.Lumivane.FolderdropSetting.plist";
inline constexpr const char* kLaunchModeKey = "LaunchMode";
inline constexpr const char* kFileNameHistoryKey = "STFFlieNameHistory";  // spelt as stored
inline constexpr const char* kNetworkHistoryKey = "STFNetworkHistory";
inline constexpr const char* kNetworkFolderInfoHistoryKey = "STFNetworkFolderInfoHistory";
inline constexpr const char* kServerListKey = "STFServerList";
inline constexpr const char* kLocalFolderHistoryKey = "STFLocalFolderHistory";
inline constexpr const char* kLocalFolderInfoHistoryKey = "STFLocalFolderInfoHistory";
inline constexpr std::size_t kMaxHistory = 10;

/// The settings file's path in the preferences folder.
fs::path settingsPath();

/// Where the running program is, for finding FolderRelay's description file.
struct HostApplication
{
    std::string bundleId;  // the running application's identifier ("" unknown)
    fs::path bundlePath;   // its `.app` folder ("" unknown)
};

class STFPlistInfo
{
public:
    explicit STFPlistInfo(HostApplication host = {});
    /// Keeps the path; an empty one is ignored. 0.
    int setPlistPath(const fs::path& path);
    /// The defaults, overlaid by every top-level key of the file (a missing or unreadable
    /// file leaves the defaults).
    void readPlistConfig();
    /// The nine keys with their new values. 0.
    int resetPlistConfig();
    /// Writes the settings atomically; false without a path.
    bool savePlistConfig() const;
    /// "LaunchMode" (case ignored) from the destination setting file when one is loaded,
    /// everything else from the settings.
    std::optional<lv::plist::Value> getConfigForKey(std::string_view key) const;
    void setPlistConfig(const lv::plist::Value& value, std::string_view key);
    /// The history rule: the entry goes to the front once (exact comparison, so names that
    /// differ in case are both kept); a list of ten drops the equal entry or else its oldest.
    void addObject(const std::string& entry, std::string_view key);
    /// The strings of a list key (empty when missing).
    std::vector<std::string> listForKey(std::string_view key) const;
    /// 1 when the destination setting file was read and holds "LaunchMode", else 0.
    int readSettingPlistConfig();
    /// {"LaunchMode": the mode read} in place of an unreadable setting file. 1.
    int resetSettingPlistConfig();
    /// Writes the setting file as it was read; false without a path or dictionary.
    bool saveSettingPlistConfig() const;
    int launchMode() const { return m_nLaunchMode; }
    const fs::path& settingPlistPath() const { return m_strSettingPlistPath; }

private:
    std::optional<fs::path> folderRelayApplication() const;

    HostApplication m_host;
    lv::plist::Dict m_dictPlistInfo;
    fs::path m_strPlistPath;
    std::optional<lv::plist::Dict> m_dictSettingPlistInfo;
    fs::path m_strSettingPlistPath;
    int m_nLaunchMode = 0;
};

/// The scanned files of one run and where they go.
class STFFiles
{
public:
    /// Sources := paths; target names := their file names.
    void setOldPaths(const std::vector<std::string>& paths);
    const std::vector<std::string>& getOldPaths() const { return m_arrOldFilesPath; }
    /// Target names: file names with extension, one per source, same order.
    const std::vector<std::string>& getPaths() const { return m_arrFilesPath; }
    void setName(std::size_t index, const std::string& name);
    const std::string& getSaveFolder() const { return m_strSaveFolder; }
    void setSaveFolder(const std::string& folder) { m_strSaveFolder = folder; }
    const std::string& getServerAddress() const { return m_strServerAddress; }
    void setServerAddress(const std::string& a) { m_strServerAddress = a; }
    void setSerializeName(const std::string& head) { m_strSerializeName = head; }
    const std::string& getSerializeName() const { return m_strSerializeName; }
    void setIsSerialize(bool on) { m_bIsSerialize = on; }
    bool getIsSerialize() const { return m_bIsSerialize; }
    void setSerializeNum(int digits) { m_nSerializeNum = digits; }
    int getSerializeNum() const { return m_nSerializeNum; }
    /// Size in bytes (links followed), 0 when it cannot be read.
    static double getFileSize(const std::string& path);

private:
    std::vector<std::string> m_arrFilesPath;
    std::string m_strSaveFolder;
    std::vector<std::string> m_arrOldFilesPath;
    std::string m_strServerAddress;
    std::string m_strSerializeName;
    bool m_bIsSerialize = false;
    int m_nSerializeNum = 3;
};

/// The two stored-password items of the online disk: the service's own item holds the user
/// name, the user's item the password. Text is UTF-8 both ways.
inline constexpr const char* kKeychainService = "Zovi2DirOza";
/// 0, or the store's code of the add that failed (items this call added are removed).
std::int32_t SaveUserNameAndPwd(lv::plat::SecretStore& store, const std::string& user,
                                const std::string& password);
/// 0 with both texts, or the store's code (both emptied).
std::int32_t GetUserNameAndPwd(lv::plat::SecretStore& store, std::string* user,
                               std::string* password);
/// Replaces the pair in place: the old items go only once the new pair is stored, so a
/// failure keeps the old account. 0 or the store's code.
std::int32_t ChangeUserNameAndPwd(lv::plat::SecretStore& store, const std::string& user,
                                  const std::string& password);

class STFUserInfo
{
public:
    /// Reads the pair from the store; both "" when there is none.
    explicit STFUserInfo(lv::plat::SecretStore& store);
    const std::string& getUserID() const { return m_strUserID; }
    const std::string& getPassword() const { return m_strPassword; }
    void setUserID(const std::string& u) { m_strUserID = u; }
    void setPassword(const std::string& p) { m_strPassword = p; }
    /// Stores the pair, replacing an existing one. The alert key of a failure
    /// ("CHANGING_PWD_FAILED", "CAN_NOT_SAVE_IN_KEYCHAIN") or "" on success.
    std::string saveKeyChain();

private:
    lv::plat::SecretStore& m_store;
    std::string m_strUserID;
    std::string m_strPassword;
};

}  // namespace lv::folder
