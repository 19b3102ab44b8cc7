// The save-to-folder window: the file list with editable names, the page view with its page
// buttons, zoom and thumbnail drawer, the three destination tabs (local folder, LAN server,
// online disk), the history pull-downs and the serial-name window. The engine
// (STFMainControllor) prepares it, asks runOK before copying and closes it. Main thread.
#pragma once

#include "lvfolder/FolderSettings.h"
#include "lvfolder/MailAfterSave.h"
#include "lvfolder/STFViews.h"
#include "lvplat/LvMonitorWndController.h"
#include "lvplat/ServerMount.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>

namespace lv::folder {

class FolderChecks;

/// Picks a folder, starting in `start`; none when the user cancelled.
using FolderChooser = std::function<std::optional<std::string>(const std::string& start)>;

class STFWindowController : public lv::plat::LvMonitorWndController
{
public:
    struct Services
    {
        FolderChecks* checks = nullptr;
        lv::plat::ServerMounter* mounter = nullptr;
        MailAfterSave* mail = nullptr;
        FolderChooser chooser;  // empty: the desktop's folder dialog
        /// Called when the user presses OK or Cancel or closes the window.
        std::function<void()> onOK;
        std::function<void()> onCancel;
    };

    STFWindowController(STFPlistInfo& settings, STFFiles& files, STFUserInfo& user,
                        Services services);
    ~STFWindowController() override;

    void initView();
    void setDataSource();
    void initMainWindow();
    /// The window's checks before a copy, in order; false after an alert.
    bool runOK();
    void runCancel();
    void close();
    int getTabViewIndex() const;
    int getLaunchMode() const;
    bool isSendMail() const;
    bool isSaveKeyChain() const;
    std::string getDotMacFolder() const;
    /// Opened without scanned files (the Zarer Aror's settings button): the window shows and
    /// keeps only where files go, and OK stores that without copying anything.
    bool settingsOnly() const;

    // Actions of the window (public for the tests, which press them as a user would).
    void topPage();
    void bottomPage();
    void previousPage();
    void nextPage();
    void jumpToPage();
    void openThumbViewDrawer();
    void selectRow(int row);
    /// Edits a row's name as the table does (column "FileName").
    void editName(int row, const std::string& text);
    /// Shows a row's file and opens its name for typing (a name the folder refused).
    void beginRenaming(int row);
    void connectServer();
    void loginDotMac();
    void browseLocalFolder();
    void browseLANFolder();
    void browseDotMacFolder();
    void chooseHistory(QToolButton* button, int index);
    void addLANFolderToFavoriteList();
    void removeLANFolderFromFravoriteList();
    /// Opens the serial-name window (not modal for the caller: it returns at once).
    void showCountWindow();
    void runCountWindowOK();
    void runCountWindowCancel();
    void changeDigitCountIndex(int index);

    // Parts of the window, for the tests.
    QTableWidget* fileTable() const { return m_tvFileList; }
    STFMainView* mainView() const { return m_mainView; }
    STFThumbView* thumbView() const { return m_thumbView; }
    QWidget* drawer() const { return m_thumbDrawer; }
    QTabWidget* tabs() const { return m_tvSaveFolderTab; }
    QLineEdit* localFolder() const { return m_txtLocalFolder; }
    QLineEdit* lanFolder() const { return m_txtLANFolder; }
    QLineEdit* serverAddress() const { return m_txtServerAddress; }
    QLineEdit* dotMacUser() const { return m_txtDotMacUser; }
    QLineEdit* dotMacPassword() const { return m_txtDotMacPwd; }
    QLineEdit* dotMacFolder() const { return m_txtDotMacFolder; }
    QLabel* pageIndex() const { return m_txtPageIndex; }
    QLabel* fileSize() const { return m_txtFileSize; }
    QLabel* totalFileSize() const { return m_txtTotalFileSize; }
    QSlider* scaleSlider() const { return m_scaleSlider; }
    QPushButton* pageButton(int which) const;  // 0 top, 1 previous, 2 next, 3 bottom
    QToolButton* fileNameHistory() const { return m_btnFileNameHistory; }
    QToolButton* localFolderHistory() const { return m_btnLocalFolderHistory; }
    QToolButton* networkHistory() const { return m_btnNetworkHistory; }
    QToolButton* serverHistory() const { return m_btnServerListHistory; }
    QPushButton* serializeButton() const { return m_btnSerialize; }
    QDialog* counterWindow() const { return m_wndCounter; }
    QLineEdit* counterHead() const { return m_txtFilesName; }
    QComboBox* counterDigits() const { return m_pubCounter; }
    QLabel* counterExample(int which) const;
    QCheckBox* sendMail() const { return m_btnIsSendMail; }
    QPushButton* okButton() const { return m_btnOK; }
    QPushButton* cancelButton() const { return m_btnCancel; }
    /// The help buttons of the window and of the serial-name window the system keeps.
    QAbstractButton* mainHelpButton() const;
    QAbstractButton* countWndHelpButton() const;
    bool isDotMacConnected() const { return m_bIsDotMacConnected; }

protected:
    bool windowShouldClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Turns the main view, and the thumbnails while their drawer shows, the same way.
    void turnPage(void (lv::viewer::STOMainView::*turn)());
    void buildWindow();
    QWidget* buildLocalTab();
    QWidget* buildNetworkTab();
    QWidget* buildOnlineTab();
    void buildCounterWindow();
    void reloadTable();
    void setSlidePosition();
    void scaleMainView(int sliderValue);
    void updatePageButtons();
    void setHistoryPopUpButton(QToolButton* button, const char* key);
    void reloadServerList();
    bool isPdfMode() const;
    void updateExamples(const std::string& head);
    std::optional<std::string> chooseFolder(const std::string& start);
    const char* keyOf(QToolButton* button) const;

    STFPlistInfo& m_objPlistInfo;
    STFFiles& m_stfFiles;
    STFUserInfo& m_stfUserInfo;
    Services m_services;

    QWidget* m_filesArea = nullptr;  // file list, page view and drawer
    QTableWidget* m_tvFileList = nullptr;
    STFMainView* m_mainView = nullptr;
    STFThumbView* m_thumbView = nullptr;
    QWidget* m_thumbDrawer = nullptr;
    QPushButton* m_btnTopPage = nullptr;
    QPushButton* m_btnPreviousPage = nullptr;
    QPushButton* m_btnNextPage = nullptr;
    QPushButton* m_btnBottomPage = nullptr;
    QLabel* m_txtPageIndex = nullptr;
    QSlider* m_scaleSlider = nullptr;
    QLabel* m_txtFileSize = nullptr;
    QLabel* m_txtTotalFileSize = nullptr;
    QTabWidget* m_tvSaveFolderTab = nullptr;
    QLineEdit* m_txtLocalFolder = nullptr;
    QToolButton* m_btnLocalFolderHistory = nullptr;
    QLineEdit* m_txtServerAddress = nullptr;
    QPushButton* m_btnServerConnect = nullptr;
    QToolButton* m_btnServerListHistory = nullptr;
    QTableWidget* m_tvServerList = nullptr;
    QLineEdit* m_txtLANFolder = nullptr;
    QToolButton* m_btnNetworkHistory = nullptr;
    QLineEdit* m_txtDotMacUser = nullptr;
    QLineEdit* m_txtDotMacPwd = nullptr;
    QPushButton* m_btnLogin = nullptr;
    QLineEdit* m_txtDotMacFolder = nullptr;
    QCheckBox* m_btnIsSaveKeyChain = nullptr;
    QCheckBox* m_btnIsSendMail = nullptr;
    QToolButton* m_btnFileNameHistory = nullptr;
    QPushButton* m_btnSerialize = nullptr;
    QDialog* m_wndCounter = nullptr;
    QLineEdit* m_txtFilesName = nullptr;
    QComboBox* m_pubCounter = nullptr;
    QLabel* m_txtFileNameExample1 = nullptr;
    QLabel* m_txtFileNameExample2 = nullptr;
    QPushButton* m_btnCountWndOK = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    // help buttons: the round ones, and the plain ones of 10.2; initMainWindow drops one of each
    QPushButton* m_btnMainHelp = nullptr;
    QToolButton* m_btnMainHelpFor102 = nullptr;
    QPushButton* m_btnCountWndHelp = nullptr;
    QToolButton* m_btnCountWndHelpFor102 = nullptr;

    std::optional<std::string> m_strChangedFileName;
    bool m_bIsDotMacConnected = false;
    bool m_bIsFirstOpen = true;
    int m_nCurrentFileIndex = 0;
    bool m_bFilling = false;  // the table is being filled by the program
};

}  // namespace lv::folder
