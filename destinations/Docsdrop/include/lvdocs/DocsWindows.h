// The windows of the online document destination, on the platform's window base: the login
// window and the wait for its answer, the upload progress window, the waiting window of the JPEG
// conversion, the recognition progress window and the settings window. Their texts are keys of the
// destination's strings table. Main thread only.
#pragma once

#include "lvdestocr/OcrController.h"
#include "lvdocs/DocsKeychain.h"
#include "lvdocs/DocsSettings.h"
#include "lvplat/LvMonitorWndController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <string>
#include <vector>

namespace lv::docs {

/// The destination's text of a key ("Bundles/Docsdrop.bundle").
std::string localText(const char* key);
/// The longest user name and password the windows take.
inline constexpr int kMaxAccountChars = 256;

/// The login window (STGDLogInWnd).
class STGDLoginWindowController : public lv::plat::LvMonitorWndController
{
public:
    STGDLoginWindowController();
    /// Runs the window modally: mode 0 a first login, else after a refused one. 1 Log in,
    /// 0 Cancel or the close box.
    int showModelWindowWithCode(int code);
    void setUserName(const std::string& name) { m_strUserName = name; }
    void setPassword(const std::string& password) { m_strPassword = password; }
    const std::string& getUserName() const { return m_strUserName; }
    const std::string& getPassword() const { return m_strPassword; }
    int isSaveKeychain() const;
    void setIsSaveKeychain(int on);
    /// The buttons (the tests press them as the user does).
    void clickLogin();
    void clickCancel();
    void closeWindow() override;
    QDialog* dialog() const { return static_cast<QDialog*>(window()); }

private:
    bool load();
    void showMessage(const std::string& text);
    std::string m_strUserName;
    std::string m_strPassword;
};

/// The wait for the service's answer to a login (STGDLogInWaitWnd), shown as soon as the
/// login starts: Cancel, Esc and the close box end the wait through `onCancel`.
class STGDLoginWaitController : public lv::plat::LvMonitorWndController
{
public:
    explicit STGDLoginWaitController(std::function<void()> onCancel);
    void startProgress();
    /// The answer came: the window goes, nothing is cancelled.
    void stopProgress();
    /// The Cancel button (the tests press it as the user does).
    void clickCancel();
    bool isWaiting() const { return m_bWaiting; }

protected:
    bool windowShouldClose() override;

private:
    std::function<void()> m_onCancel;
    bool m_bWaiting = false;
};

/// The upload progress window (STGDUploadWnd).
class STGDUploadWindowController : public lv::plat::LvMonitorWndController
{
public:
    /// `ownPreferences` keeps "CloseUploadWindow" (may be null).
    explicit STGDUploadWindowController(STGDAppPlistInfo* ownPreferences);
    /// Loads and shows the window; 0 or -50.
    std::int32_t openWindow();
    void setConfing(const std::vector<fs::path>& files);
    void updateFiles();
    void updataFileSize(std::uint64_t sent);
    void updateUploadWindow();
    void setUploadFinish(bool finished) { m_bUploadFinish = finished; }
    bool uploadFinished() const { return m_bUploadFinish; }
    void setCloseWindowFinish(int on);
    int getCloseWindowFinish() const;
    void SavePlist();
    /// Cancel or Close: posts "CancelUpload" or "UploadClose" and closes the window.
    void clickCancel();
    void closeWindow() override;
    /// What the window shows (tests).
    std::string sentText() const;
    std::string fileNumberText() const;
    double allFilesValue() const;
    static std::uint64_t calcOneFileSize(const fs::path& file);

protected:
    bool windowShouldClose() override;

private:
    void postEnd();
    STGDAppPlistInfo* m_ownPreferences;
    std::vector<fs::path> m_arrFiles;
    std::uint64_t m_lUploadedFileSize = 0;
    std::uint64_t m_lAllFileSize = 0;
    int m_nCurrentFile = 0;
    bool m_bUploadFinish = false;
    bool m_bPosted = false;
};

/// The waiting window of the conversion (STGDWaitingWnd).
class STGDWaitingController : public lv::plat::LvMonitorWndController
{
public:
    STGDWaitingController();
    void startProgress();
    void stopProgress();
};

/// The recognition progress window (STGDOCRInfoWnd).
class STGDOCRInfoWndController : public lv::plat::LvMonitorWndController,
                                 public lv::dest::OcrProgressWindow
{
public:
    STGDOCRInfoWndController();
    void setPagesSum(int pages) override { m_iAllPageNum = pages; }
    void setOCRMode(int mode) override { m_iMakePageType = mode; }
    void setPDFStartIndex(int index) override;
    std::int32_t openWindow(const std::vector<fs::path>& files) override;
    void setOCRProcessDesc(const std::string& key) override;
    void closeWindow() override;
    /// The Cancel button (and the close box).
    void cancelWindow();

protected:
    void onTick() override;
    bool windowShouldClose() override;

private:
    std::vector<std::string> m_arrFileName;
    int m_iMakePageType = 0;
    int m_iAllPageNum = 0;
    int m_nPDFStartIndex = 1;
};

/// The settings window (STGDConfigWnd).
class STGDConfigWndController : public lv::plat::LvMonitorWndController
{
public:
    struct Services
    {
        lv::plat::SecretStore* secrets = nullptr;
        const lv::Clock* clock = nullptr;
        bool fromManager = false;  // opened by the manager (runSTGDConfigForCarbon)
        /// Called once when the window has closed (after its notification).
        std::function<void()> onClosed;
        /// Posts the closing notification (name, object label); empty: the local centre.
        std::function<void(const char* name, const std::string& label)> post;
    };
    explicit STGDConfigWndController(Services services);
    /// Reads the settings and shows the window; 0, or -108 when the form cannot be made.
    std::int32_t awakeFromNib();
    std::int32_t setConfig();
    void actOK();
    void actCancel();
    void close();

    // the bound values
    int ocrLanguage() const;
    void setOcrLanguage(int index);
    int ocrMode() const;
    void setOcrMode(int mode);
    bool isDoOCR() const;
    void setIsDoOCR(bool on);
    bool isDelFiles() const;
    void setIsDelFiles(bool on);
    const std::vector<LanguageEntry>& languages() const { return m_arrLanguageID; }
    STGDPlistInfo& settings() { return m_configWndInfo; }
    void setAccountFields(const std::string& user, const std::string& password);

protected:
    bool windowShouldClose() override;

private:
    Services m_services;
    STGDPlistInfo m_configWndInfo;
    std::vector<LanguageEntry> m_arrLanguageID;
    bool m_bClosed = false;
};

}  // namespace lv::docs
