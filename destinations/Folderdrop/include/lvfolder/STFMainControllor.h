// The save-to-folder engine: it answers the bundle's local notifications, opens the window,
// and on OK copies the files, deletes the copied scans, records the histories and the
// online-disk account and reports 0; on Cancel it offers to delete the scans (unless the
// Zarer Aror started the run) and reports 1. The code goes out as the local "Get terminate
// code" {"Return code"}, followed by "Terminate bundle". Main thread only.
#pragma once

#include "lvfolder/FolderSettings.h"
#include "lvfolder/MailAfterSave.h"
#include "lvfolder/STFCopyEngine.h"
#include "lvfolder/STFWindowController.h"

#include <memory>

namespace lv::folder {

inline constexpr const char* kSetFilePaths = "Set file paths";
inline constexpr const char* kOpenSettingWindow = "Open setting window";
inline constexpr const char* kTerminateBundle = "Terminate bundle";
inline constexpr const char* kGetTerminateCode = "Get terminate code";

/// What the engine works with; the bundle passes the system's, tests their own.
struct EngineServices
{
    lv::plat::SecretStore* secrets = nullptr;  // null: the system's
    lv::plat::ServerMounter* mounter = nullptr;
    FolderChecks* checks = nullptr;
    MailAfterSave* mail = nullptr;
    FolderChooser chooser;
    HostApplication host;
};

class STFMainControllor
{
public:
    explicit STFMainControllor(EngineServices services);
    ~STFMainControllor();
    STFMainControllor(const STFMainControllor&) = delete;
    STFMainControllor& operator=(const STFMainControllor&) = delete;

    void OK();
    void cancel();
    /// The close box: cancel; false when the user answered Cancel (the window stays).
    bool windowShouldClose();

    STFWindowController& window() { return *m_objWindowControllor; }
    STFFiles& files() { return m_stfFiles; }
    STFPlistInfo& settings() { return m_objPlistInfo; }
    STFCopyEngine& engine() { return m_copy; }

private:
    void setPaths(const std::vector<std::string>& paths);
    void openSettingWindow();
    void terminateBundle();
    void finish(int code);
    void savePlistInfo(bool histories);
    void saveKeyChainWhenAsked();
    void recordFileNameHistory();
    void sendMail();

    EngineServices m_services;
    SystemFolderChecks m_systemChecks;
    ClientMailAfterSave m_clientMail;
    STFPlistInfo m_objPlistInfo;
    STFFiles m_stfFiles;
    STFUserInfo m_stfUserInfo;
    STFCopyEngine m_copy;
    std::unique_ptr<STFWindowController> m_objWindowControllor;
    bool m_bIsQuitWindow = true;
    bool m_observing = false;
};

}  // namespace lv::folder
