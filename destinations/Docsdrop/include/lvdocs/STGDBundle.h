// The online document destination's principal object (STGDBundle): with opWnd 1 it logs in
// to the service, turns JPEG pages into PDF files on a worker, makes the files searchable
// when the settings ask for it, uploads every file, reports the outcome and ends its
// program; with opWnd 0 it opens its settings window. Main thread only.
#pragma once

#include "lvdest/DestinationBundleApi.h"
#include "lvdestcommon/IdleSleepVeto.h"
#include "lvdestcommon/ZarerArorReport.h"
#include "lvdestocr/OcrController.h"
#include "lvdocs/DocsKeychain.h"
#include "lvdocs/DocsSettings.h"
#include "lvdocs/DocsWindows.h"
#include "lvplat/DocsService.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lv::docs {

inline constexpr const char* kDocsBundleId = "jp.co.orv.Lumivane.ScantoGDoc";
/// Added to a user name without "@".
inline constexpr const char* kServiceMailDomain = "docs.orv.co.jp";
inline constexpr std::uint32_t kInitialFailed = 0xF0000001;

/// Message codes of the run.
inline constexpr std::int32_t kMsgFileNotExist = 256;
inline constexpr std::int32_t kMsgCheckFiles = 260;
inline constexpr std::int32_t kMsgUploadError = 526;
inline constexpr std::int32_t kMsgNetError = 527;
inline constexpr std::int32_t kMsgWebSizeExceed = 528;
inline constexpr std::int32_t kMsgServiceStalled = 529;      // the service stopped answering
inline constexpr std::int32_t kMsgSettingsUnreadable = 530;  // the run keeps the scans
inline constexpr std::int32_t kMsgNoService = 531;           // no service address is set up
inline constexpr std::int32_t kMsgServiceRefused = 532;      // its address cannot be used

/// What a failed log-in tells the user: the message key of the destination's strings and its
/// arguments, given the service's address and the file that sets it. A refused account is
/// not among them (the log-in window opens again).
struct LoginFailureMessage
{
    const char* key;
    std::vector<std::string> args;
};
LoginFailureMessage loginFailureMessage(const lv::plat::DocsError& error,
                                        const std::string& address, const std::string& file);

class STGDBundle : public QObject, public lv::plat::DocsSessionDelegate
{
public:
    struct Services
    {
        LvDestinationHost host{};
        lv::plat::SecretStore* secrets = nullptr;  // null: the system's
        const lv::Clock* clock = nullptr;          // null: the process's
    };
    explicit STGDBundle(Services services);
    ~STGDBundle() override;

    /// opWnd 1: starts the run with the files (0), or shows the failure and answers
    /// kInitialFailed; opWnd 0: opens the settings window (its widget in *windowRef).
    std::uint32_t initial(const std::vector<std::string>& files, int opWnd, void** windowRef);
    /// The settings window as the manager opens it (it posts "NotificationFromSetting").
    std::uint32_t openSettingsForManager(void** windowRef);
    /// The run's code once it ended: 0 after a complete upload, 1 otherwise; -1 before.
    int returnCode() const { return m_returnCode; }

    // parts of the run the tests look at
    STGDLoginWindowController* loginWindow() const { return m_loginWndController.get(); }
    STGDLoginWaitController& loginWait() { return m_loginWait; }
    STGDUploadWindowController* uploadWindow() const { return m_uploadWndController.get(); }
    STGDOCRInfoWndController& ocrWindow() { return m_ocrWindow; }
    STGDWaitingController& waitingWindow() { return m_waitingWindow; }
    STGDConfigWndController* configWindow() const { return m_configWndController.get(); }
    const std::vector<fs::path>& finalFiles() const { return m_arrFinalDocURL; }
    /// The conversion's decision table (isNeedExeOCR) on a record; may set CancelPDFs to 1.
    static bool isNeedExeOCR(DocsdropSettingInfo& info);

private:
    // entry and login
    std::int32_t startRun(const std::vector<std::string>& files);
    std::int32_t setFiles(const std::vector<std::string>& files);
    void startLogin();
    std::int16_t showLoginWindow(int mode);
    std::int32_t login(const std::string& user, const std::string& password);
    void saveKeychain();
    void loginFinished(const std::optional<lv::plat::DocsError>& error) override;
    void cancelLogin();
    // conversion and recognition
    void doThread();
    std::int32_t convertJPG2PDF(std::vector<fs::path>* converted);
    void beginOCR();
    void dealOCREnd(const lv::dest::OcrResult& result);
    void finishSTGD();
    // upload
    void beginUploadFile();
    void uploadingSize(std::uint64_t sent, std::uint64_t total) override;
    void uploadedFile(const std::optional<lv::plat::DocsError>& error) override;
    void cancelUploadNotification();
    void uploadCloseNotification();
    void HandleUploadFinishedPrivate(int mode);
    // end
    void close(int code);
    void delSaveFolderFiles();
    int showErrorMsg(std::int32_t code);
    void removeConverted();
    void terminateProgram();

    Services m_services;
    lv::plat::SecretStore& m_secrets;
    const lv::Clock& m_clock;
    lv::dest::ZarerArorReport m_zarerAror;  // the report and answer in launch mode 2
    std::vector<fs::path> m_arrSTGDFilesURL;
    std::vector<fs::path> m_arrHasConvert2PDFURL;
    std::vector<fs::path> m_arrFinalDocURL;
    std::vector<fs::path> m_arrRecognised;
    std::vector<fs::path> m_arrSrcFiles;
    STGDPlistInfo m_plistInfo;
    STGDAppPlistInfo m_ownPlist;
    STGDOCRInfoWndController m_ocrWindow;
    STGDWaitingController m_waitingWindow;
    STGDLoginWaitController m_loginWait;
    std::unique_ptr<lv::dest::OcrController> m_ocrController;
    std::unique_ptr<lv::plat::DocsSession> m_GDocController;
    std::unique_ptr<STGDLoginWindowController> m_loginWndController;
    std::unique_ptr<STGDUploadWindowController> m_uploadWndController;
    std::unique_ptr<STGDConfigWndController> m_configWndController;
    std::unique_ptr<lv::dest::IdleSleepVeto> m_sleepVeto;
    bool m_bIsCreatTempFodler = false;
    std::string m_LoginUsername;
    std::string m_LoginPassword;
    std::string m_strNewKeychainName;
    std::size_t m_iCurrentFile = 0;
    std::string m_strFileExt;
    std::string m_strMsgArguments;
    std::string m_strUnreadPages;  // the pages recognition left without text, for the message
    bool m_bLoginWindowUsed = false;
    bool m_bClosed = false;
    int m_returnCode = -1;
    std::thread m_worker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace lv::docs
