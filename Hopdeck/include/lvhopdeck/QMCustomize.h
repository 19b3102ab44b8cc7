// The customize window: the user's order of the Zarer Aror's destinations and which of them
// it shows, stored by OK in jp.co.orv.Lumivane.QMSetting.plist ("Customize": an array of
// {"Application Bundle", "display"} in button order). Its end is announced on the bundle's
// default centre: "Close customize window" (OK, Cancel, Esc), "Delete file folder" and "Not
// delete file folder" (the no-destination question after a default setting). Main thread
// only.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace lv::hopdeck {

inline constexpr const char* kNotifyCloseCustomize = "Close customize window";
inline constexpr const char* kNotifyDeleteFileFolder = "Delete file folder";
inline constexpr const char* kNotifyNotDeleteFileFolder = "Not delete file folder";

/// One destination row.
struct CustomizeRow
{
    std::string bundleId;  // "Application Bundle"
    std::string name;      // "Application Name"
    QImage icon;           // 20 x 20
    int display = 1;       // 1 shown, 0 hidden
};

class QMCustomizeSettingWndController
{
public:
    QMCustomizeSettingWndController();
    ~QMCustomizeSettingWndController();
    QMCustomizeSettingWndController(const QMCustomizeSettingWndController&) = delete;
    QMCustomizeSettingWndController& operator=(const QMCustomizeSettingWndController&) = delete;

    /// Shows the window with the saved customization: 0; -50 the window cannot be made;
    /// 0x10009 no destination can be listed.
    std::uint32_t openWindow(const std::string& fileFolderPath);
    /// Replaces the rows: applyCustomization follows the saved file, else the default list.
    /// 0, or 0x10009 (the rows stay as they were).
    std::uint32_t readConfig(bool applyCustomization);
    /// True when at least one row is shown (OK is enabled then).
    bool isNoneDisplayed() const;

    void OKAction();
    void cancelAction();
    void escAction() { cancelAction(); }
    void helpAction();
    /// The default-setting question; Yes takes the default list, which OK then stores by
    /// removing the file.
    void defaultSettingAction();
    void closeWindow();
    bool isWindowOpenning() const { return m_bIsWindowOpened; }

    /// The "STATUS" check box of a row.
    void setDisplay(int row, bool shown);
    /// Drag and drop of the table: the row taken, whether a drop between rows at proposedRow
    /// (onRow: onto a row) is allowed, and the move itself (row indexes before the move).
    void writeRows(int row);
    bool validateDrop(int proposedRow, bool onRow) const;
    bool acceptDrop(int row);

    const std::vector<CustomizeRow>& rows() const { return m_arrExtAppInfo; }
    QWidget* window() const { return m_wndWindow.get(); }
    QPushButton* okButton() const { return m_btnOK; }
    bool writesPlist() const { return m_bWritePlist; }
    bool deletesPlist() const { return m_bDeletePlist; }

private:
    void reloadTable();
    void updateOK();

    std::unique_ptr<QWidget> m_wndWindow;
    QTableWidget* m_tblExtAppList = nullptr;
    QPushButton* m_btnDefaultSetting = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QLabel* m_txtDetail = nullptr;
    bool m_bIsWindowOpened = false;
    int m_nDraggedRow = -1;
    std::string m_strFileFolderPath;
    bool m_bDeletePlist = false;
    bool m_bWritePlist = false;
    bool m_reloading = false;
    std::vector<CustomizeRow> m_arrExtAppInfo;
};

/// A square picture of the application's icon (the bundle's default icon when it has none).
QImage createImageWithAppURL(const std::string& appPath, QSize size);

}  // namespace lv::hopdeck
