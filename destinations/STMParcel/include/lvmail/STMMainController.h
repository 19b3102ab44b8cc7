// The e-mail destination's attach window and its send path: the file list whose names become
// the attachment names (renaming by row, from the name history, or as numbered series), the
// page preview with its thumbnail drawer, the total size, the two check boxes; OK checks the
// names, asks about the size, copies the files into a stamp folder of their own under
// ~/.Lumivane and hands the copies to the mail client. Closing without sending offers to
// delete the scanned files. A run without the window (STMPreview 0) uses the same controller
// with no window. Main thread only.
#pragma once

#include "lvdestcommon/ZarerArorReport.h"
#include "lvmail/PageViews.h"
#include "lvmail/STMParcel.h"
#include "lvmail/STMPlistInfo.h"
#include "lvmail/STMWindows.h"
#include "lvplat/LvMonitorWndController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lv::mail {

/// Results of the name check.
inline constexpr std::uint32_t kNameOk = 0;
inline constexpr std::uint32_t kNameTooLong = 0xF0010002u;
inline constexpr std::uint32_t kNameEmpty = 0xF0010003u;
inline constexpr std::uint32_t kNameForbidden = 0xF0010004u;

/// Results of sendMail beyond those of the hand-over.
inline constexpr std::int32_t kCopyFailed = 273;

/// The folder of the attachment copies.
std::filesystem::path copiesFolder();
/// Whether a name in that folder is one of our stamp folders ("2009-03-14 09:26:53", with
/// " 2", " 3"... for a later send in the same second).
bool isStampFolderName(const std::string& name);

struct FileItem
{
    int fileNo = 0;        // 1-based position in the run
    std::string fileName;  // the attachment name, with its extension
};

class STMMainController : public lv::plat::LvMonitorWndController
{
public:
    /// Reads the run's files and settings; withWindow builds the attach window (shown by
    /// awakeFromNib).
    STMMainController(const ParcelHost& host, bool withWindow);
    ~STMMainController() override;

    /// Fills and shows the window; removes old copy folders.
    void awakeFromNib();
    /// Ends the run: posts the code to the Zarer Aror (LaunchMode 2) or ends the program.
    void closeSTMWindow(int code);
    /// Close box and Escape: ends the run, asking about the scanned files unless the Zarer
    /// Aror started it. Always false (the window is closed by closeSTMWindow).
    bool windowShouldClose() override;
    void cancel();
    /// A click in the thumbnails selects that page's row (JPEG files: one page each).
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Renaming
    std::uint32_t checkFileNameIsAvailable(const std::string& name, int serialLength) const;
    /// A finished edit of a row's name (column 1).
    void setObjectValue(int row, const std::string& text);
    /// Commits an edit in progress; `_ierr` is cleared when there was none.
    void checkEditState();
    void chooseHistory(int index);  // -1: "CLEAN_MENU"
    void saveHistoryMenu();

    // The serial-name window
    void counterWndAction();
    void counterOkAction();
    void counterCancelAction();
    void counterWindowWillClose();
    void counterChangeAction();
    void counterTextDidChange();
    std::string textFormat(int number) const;

    // Preview
    void updatePreview(int row);
    void toggleLeftDrawerAction();
    void topAction();
    void bottomAction();
    void nextAction();
    void previousAction();
    void jumpAction(int page);

    // Sending
    void okMainWndAction();
    std::uint32_t processMailAtchment();
    std::int32_t sendMail();
    int showAttachMentMessage();
    int checkFileNameMessage();
    int checkFilesMessage();
    std::vector<std::string> getSourceFile(const std::vector<std::string>& files,
                                           std::int32_t* code);
    void deleteTempFiles2DaysBefore();
    void showDeleteFileMessage();
    void showDeleteFileMessageInLaunching();
    static int checkFilesExist(const std::vector<std::string>& files);
    static int deleteFiles(const std::vector<std::string>& files);
    void setPlistInfo();

    const std::vector<FileItem>& files() const { return m_arrayFileTabViewList; }
    float totalFileSize() const { return m_totalFileSize; }
    const std::string& totalSizeText() const { return m_strTotalSize; }
    int ierr() const { return m_ierr; }
    bool isSerialize() const { return m_bIsSerialize; }
    bool isClosed() const { return m_closed; }
    /// The code closeSTMWindow ended the run with; -1 before.
    int closedWith() const { return m_closedWith; }
    /// The copy folder of the last send.
    const std::filesystem::path& lastCopyFolder() const { return m_lastCopyFolder; }
    STMPlistInfo& settings() { return m_previewWndInfo; }

    // Parts of the window, for the tests (null without a window).
    STMFileListTableView* fileTable() const { return m_filesTableView; }
    QToolButton* historyButton() const { return m_historyPopMenu; }
    QPushButton* counterButton() const { return m_counterBtn; }
    QWidget* counterWindow() const { return m_counterWnd; }
    QLineEdit* counterHead() const { return m_counterFileName; }
    QComboBox* counterDigits() const { return m_popBtn; }
    QLabel* counterExample(int which) const { return which == 0 ? m_exampleBegin : m_exampleEnd; }
    QCheckBox* noPreviewBox() const { return m_previewMainWnd; }
    QCheckBox* keepFilesBox() const { return m_savefileMainWnd; }
    QLabel* fileSizeLabel() const { return m_fileSize; }
    QLineEdit* pageNumber() const { return m_pageNum; }
    QPushButton* pageButton(int which) const;  // 0 first, 1 previous, 2 next, 3 last
    QWidget* drawer() const { return m_leftDrawer; }
    DraggablePageView* preview() const { return m_preView; }
    STMThumbView* thumbView() const { return m_thumbView; }
    QPushButton* okButton() const { return m_okButton; }
    /// The help buttons of the window and of the serial-name window the system keeps.
    QAbstractButton* mainHelpButton() const;
    QAbstractButton* counterHelpButton() const;

private:
    void buildWindow();
    void buildCounterWindow();
    void setupFileList();
    void getPlistInfo();
    void reloadTable();
    void setupPreview();
    void updateButtonState();
    void updateTableView(int page);
    void setupPageNumOutlet();
    void setHistoryPopUpButton();
    void updateExampleInfo();
    bool isJpegMode() const;
    int launchMode() const;
    int configInt(const char* key, int fallback) const;
    /// The deletion question; `withCancel` offers Cancel (which leaves the window up).
    void askToDeleteScans(bool withCancel);
    void nameAlert(std::uint32_t check, bool serial);
    /// The message for a failed send (none for an unsupported client).
    void showSendResult(std::int32_t rc);

    ParcelHost m_host;
    std::vector<std::string> m_sources;  // the run's scanned files
    std::vector<FileItem> m_arrayFileTabViewList;
    STMPlistInfo m_previewWndInfo;
    STMPlistInfo m_historyInfo;
    lv::dest::ZarerArorReport m_zarerAror;  // the report and answer in launch mode 2
    float m_totalFileSize = 0;
    std::string m_strTotalSize;
    std::string m_fileType;
    int m_ierr = 0;
    int m_nCurrentFileIndex = 0;
    bool m_bFirstDrawerOpened = false;
    bool m_bIsSerialize = false;
    std::vector<std::string> m_arraySerializeList;
    bool m_filling = false;
    bool m_closed = false;
    int m_closedWith = -1;
    std::filesystem::path m_lastCopyFolder;

    STMFileListTableView* m_filesTableView = nullptr;
    QToolButton* m_historyPopMenu = nullptr;
    QPushButton* m_counterBtn = nullptr;
    QLabel* m_fileSize = nullptr;
    QCheckBox* m_previewMainWnd = nullptr;
    QCheckBox* m_savefileMainWnd = nullptr;
    QScrollArea* m_scrollView = nullptr;
    DraggablePageView* m_preView = nullptr;
    STMThumbView* m_thumbView = nullptr;
    QWidget* m_leftDrawer = nullptr;
    QLineEdit* m_pageNum = nullptr;
    QSlider* m_previewScale = nullptr;
    QPushButton* m_btnTopPage = nullptr;
    QPushButton* m_btnPreviousPage = nullptr;
    QPushButton* m_btnNextPage = nullptr;
    QPushButton* m_btnBottomPage = nullptr;
    QPushButton* m_okButton = nullptr;
    // help buttons: the round ones, and the plain ones of 10.2; awakeFromNib drops one of each
    QPushButton* m_btnMainHelp = nullptr;
    QToolButton* m_btnMainHelpFor102 = nullptr;
    QPushButton* m_btnCounterHelp = nullptr;
    QToolButton* m_btnCounterHelpFor102 = nullptr;
    STMSerializeWindow* m_counterWnd = nullptr;
    QLineEdit* m_counterFileName = nullptr;
    QComboBox* m_popBtn = nullptr;
    QLabel* m_exampleBegin = nullptr;
    QLabel* m_exampleEnd = nullptr;
    QPushButton* m_btnCounterOk = nullptr;
};

}  // namespace lv::mail
