// The option windows of the settings window and what they share: each opens centred over its
// parent and covers it until it closes; a window whose own child is open refuses to close or
// move and brings the child forward when it becomes active; list windows delete an entry
// after a Yes/No sheet; the add-size windows filter what is typed into their number fields,
// switch units without losing the numbers typed and compare limits as integers (the value
// times 1000, truncated). Values that belong to a tab are handed back to the settings window
// as a change (Apply enabled, a Zarer Aror preset turned into the custom profile). Main
// thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvplat/LvSheetWndController.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QComboBox;

namespace lv::ui {

class LvMainWndController;
class LvTextFormatter;

// ---- Checks shared by the windows (free of widgets)

/// The digits a size field takes in its unit: at most 5 characters, with at most 3 digits
/// before the decimal point and 1 after it in millimetres, 2 and 2 in inches. The fields'
/// typing filter and isAcceptedSizeText both follow it.
struct SizeTextDigits
{
    std::uint16_t length;
    std::uint16_t before;
    std::uint16_t after;
};
constexpr SizeTextDigits sizeTextDigits(bool millimetres)
{
    return millimetres ? SizeTextDigits{5, 3, 1} : SizeTextDigits{5, 2, 2};
}

/// A number text a size field takes: digits and at most one decimal point ("." or the
/// locale's) within its unit's sizeTextDigits.
bool isAcceptedSizeText(const QString& text, bool millimetres);

/// The sizes a custom-size window accepts, as lengths in millimetres; in inches the same
/// lengths hold, to two decimals (216 mm is 8.50 in, 360 mm 14.17 in). The texts are keys:
/// the refusal and the range labels of each unit, formats of the decimal separator.
struct SizeLimits
{
    double minimum = 0;  // width and length
    double maxWidth = 0;
    double maxLength = 0;
    const char* refusal = "";
    const char* widthRangeMM = "";
    const char* lengthRangeMM = "";
    const char* widthRangeInch = "";
    const char* lengthRangeInch = "";
};

/// The profiles' custom paper sizes: the minimum follows the device type (1 in on the
/// K6200, else 2 in).
SizeLimits customPaperSizeLimits(std::uint8_t deviceType);
/// The carrier sheet's custom sizes.
SizeLimits carrierCustomSizeLimits();

/// None when width and length (in millimetres, else inches) are within the limits, else the
/// key of the refusal message. Each value is judged by its thousandths, one either side of
/// the limit allowed.
std::optional<std::string> sizeRefusal(const SizeLimits& limits, double width, double length,
                                       bool millimetres);

/// The file-name head check: none when the head may be used with `digits` counter digits,
/// else the key of the refusal message.
std::optional<std::string> fileNameHeadRefusal(const std::string& head, long digits);

/// A list's index after deleting the entry that stood at `position` in the same numbering.
int indexAfterDeleting(int index, int position);

// ---- The common base

class LvOptionWndController : public lv::plat::LvMonitorWndController
{
public:
    LvOptionWndController();
    ~LvOptionWndController() override;

    bool isWindowOpenning() override { return m_bIsWindowOpened != 0; }
    /// Observers removed, open flag cleared, window closed, parent enabled, then the hand-back.
    void closeWindow() override;
    /// The child window is open.
    bool isChildWindowOpenning();
    /// With the child open its window is made active and brought to the front.
    void windowDidBecomeKey();
    /// The refusal beeps so far (the fields' formatters' included).
    int beeps() const;
    LvMainWndController* settings() const { return m_settings; }
    /// The close box, as the window system asks it.
    bool askClose() { return windowShouldClose(); }

protected:
    /// Opens the form over the parent: open, observers, readConfig, centred, shown, flagged
    /// and the parent covered. A failure shows the alert with `failTitle` and is returned.
    std::int32_t openOver(lv::plat::LvMonitorWndController* parent, const char* nib,
                          const char* failTitle);
    virtual void registerObservers() {}
    virtual void removeObservers() {}
    virtual void handBack() {}
    virtual LvOptionWndController* childWindow() const { return nullptr; }
    /// A refused value: the caution alert with the localized message, then the settings
    /// window made active again.
    void refuse(const std::string& key, const std::vector<std::string>& args = {});
    void helpPage(const char* key);
    void beep();

    bool windowShouldClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    lv::plat::LvMonitorWndController* m_parent = nullptr;
    LvMainWndController* m_settings = nullptr;   // the settings window of the chain
    std::vector<LvTextFormatter*> m_formatters;  // owned by their fields' windows
    int m_beeps = 0;
};

// ---- File-name format

class LvFileNameSetWndController final : public LvOptionWndController
{
public:
    std::int32_t openWindow(LvMainWndController* settings, std::int32_t fileType);
    std::int32_t readConfig() override;
    /// 0, or 0xc0001101 when the head was refused.
    std::int32_t saveConfig() override;
    void okAction();
    void switchRadio();
    void updateFileName();
    /// The example's text.
    QString example() const;
    void selectMethod(int tag);
    QLineEdit* headField() const { return m_txtFileName; }
    QComboBox* counter() const { return m_btnCounter; }
    QPushButton* okButton() const { return m_btnOK; }

private:
    void wire();
    int method() const;

    QButtonGroup* m_radioFileFormat = nullptr;
    QComboBox* m_btnCounter = nullptr;
    QLineEdit* m_txtFileName = nullptr;
    QLabel* m_txtFileNameExample = nullptr;
    QPushButton* m_btnOK = nullptr;
    std::int32_t m_s32FileType = 1;
    bool m_wired = false;
};

// ---- File format (pages per PDF file)

class LvFileFormatOptionWndController final : public LvOptionWndController
{
public:
    std::int32_t openWindow(LvMainWndController* settings);
    std::int32_t readConfig() override;
    std::int32_t saveConfig() override;
    void okAction();
    void switchRadio();
    /// The stepper: a value outside 1..999 does not reach the field.
    void arrawAction(int value);
    /// One edit of the page field: digits only, 1..999, else a beep and the last count.
    void changePageNum(const QString& text);
    void selectSplit(bool split);
    QLineEdit* pageField() const { return m_txtPageNum; }
    QSpinBox* stepper() const { return m_arrawPageNum; }

private:
    void wire();

    QSpinBox* m_arrawPageNum = nullptr;
    QRadioButton* m_rdOneFile = nullptr;
    QRadioButton* m_rdSplit = nullptr;
    QLineEdit* m_txtPageNum = nullptr;
    std::uint32_t m_uiPageNum = 1;
    bool m_wired = false;
    bool m_bSetting = false;
};

// ---- Read mode (black-and-white density and the image switches)

class LvReadModeOptionWndController final : public LvOptionWndController
{
public:
    std::int32_t openWindow(LvMainWndController* settings, std::uint32_t colorMode);
    std::int32_t readConfig() override;
    std::int32_t saveConfig() override;
    void okAction();
    QSlider* slider() const { return m_sliderBrightness; }
    /// 0 text, 1 blank page, 2 skew, 3 orientation.
    QCheckBox* box(int i) const;

private:
    void wire();

    std::uint8_t m_bExtApp = 0;
    std::uint32_t m_iColorMode = 0;
    QSlider* m_sliderBrightness = nullptr;
    QCheckBox* m_chk[4] = {nullptr, nullptr, nullptr, nullptr};
    QLabel* m_imgLight = nullptr;
    QLabel* m_imgDark = nullptr;
    bool m_defined[4] = {false, false, false, false};
    bool m_wired = false;
};

// ---- Lists with an add window

/// One row of a list window, by the table's column identifiers.
using OptionRow = std::map<std::string, QString>;

class LvAddCustPaperWndController;
class LvAddAppWndController;

/// What the two list windows share: the table, the three buttons, the delete sheet.
class LvOptionListWndController : public LvOptionWndController,
                                  public lv::plat::LvSheetWndControllerDelegate
{
public:
    ~LvOptionListWndController() override;
    void addAction();
    void editAction();
    void removeAction();
    void selectRow(int row);
    int selectedRow() const;
    const std::vector<OptionRow>& rows() const { return m_rows; }
    QPushButton* addButton() const { return m_btnAdd; }
    QPushButton* editButton() const { return m_btnEdit; }
    QPushButton* removeButton() const { return m_btnRemove; }
    lv::plat::LvSheetWndController* sheet() const { return m_sheet.get(); }
    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t sheetWindowID) override;
    int index() const { return m_u8Index; }

protected:
    void wireList(const char* table);
    void fillTable();
    virtual void openAdd(int entry, const OptionRow* row) = 0;
    virtual int limit() const { return 10; }
    /// Deletes the entry (1-based) and writes the store; the store's result.
    virtual std::int32_t deleteEntry(long entry) = 0;
    /// The entry's position in the parent pop-up's numbering.
    virtual int positionOf(int row) const = 0;
    virtual void afterDeleting(int /*position*/) {}
    virtual const char* deleteFailTitle() const = 0;
    virtual void selectionChanged() {}
    virtual std::vector<const char*> deleteKeys() const = 0;
    void registerObservers() override;

    std::vector<OptionRow> m_rows;
    QTableWidget* m_table = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnEdit = nullptr;
    QPushButton* m_btnRemove = nullptr;
    std::unique_ptr<lv::plat::LvSheetWndController> m_sheet;
    int m_u8Index = 1;
    bool m_wired = false;
};

// ---- Custom sizes: what the settings window's and the carrier sheet's size windows share

class LvSizeAddWndController;

/// One custom size as a store keeps it.
struct StoredSize
{
    std::optional<std::string> name;
    double width = 0;
    double length = 0;
    signed char unit = 0;
};

/// A custom-size list: the store's sizes as rows ("name", "width", "length" and
/// "denommination", the unit's text), the size labels beside the table and the add window.
class LvSizeListWndController : public LvOptionListWndController
{
public:
    ~LvSizeListWndController() override;
    /// 0, or -4960 when a stored size has no name (the rows before it are shown).
    std::int32_t readConfig() override;
    const QString& strMM() const { return m_strMM; }
    const QString& strInch() const { return m_strInch; }
    QLabel* invalidNotice() const { return m_txtCustInvalid; }

protected:
    explicit LvSizeListWndController(std::unique_ptr<LvSizeAddWndController> addWindow);
    /// The just-opened form's table, size labels and unit texts, and its help page.
    void wireSizeList(const char* helpKey);
    virtual long storedCount() const = 0;
    /// The stored size `entry` (1-based).
    virtual StoredSize storedSize(long entry) const = 0;
    void openAdd(int entry, const OptionRow* row) override;
    void selectionChanged() override;
    LvOptionWndController* childWindow() const override;

    std::unique_ptr<LvSizeAddWndController> m_addWnd;
    QLabel* m_txtLength = nullptr;
    QLabel* m_txtWidth = nullptr;
    QLabel* m_txtDenommination = nullptr;
    QLabel* m_txtCustInvalid = nullptr;
    QString m_strInch;
    QString m_strMM;
};

/// What differs between the add windows' forms.
struct SizeFormTraits
{
    const char* form;
    const char* helpKey;
    int millimetreTag;          // the unit radio's tag, and the stored unit, of millimetres
    std::int32_t missingValue;  // saveConfig's result when width or length is empty
};

/// A custom size added or edited: the name, width and length fields, the unit switch and
/// the limits; the store is the subclass's.
class LvSizeAddWndController : public LvOptionWndController
{
public:
    /// Opens over the list: mode 0 adds entry `index`, mode 1 edits it from `row`.
    std::int32_t openWindow(LvSizeListWndController* list, std::int16_t openMode,
                            const OptionRow* row, std::int32_t index);
    std::int32_t readConfig() override;
    /// 0, 0xc0001101 (a value refused), the missing-value code, or the store's code.
    std::int32_t saveConfig() override;
    void okAction();
    /// Unit radio: the millimetre tag or the other (inches).
    void radioAction(int tag);
    int unitTag() const { return m_iRadioIndex; }
    int millimetreTag() const { return m_traits.millimetreTag; }
    QLineEdit* widthField() const { return m_txtWidth; }
    QLineEdit* lengthField() const { return m_txtLength; }
    QLineEdit* nameField() const { return m_txtCustomSizeName; }
    QLabel* widthLabel() const { return m_txtValidWidth; }

protected:
    explicit LvSizeAddWndController(const SizeFormTraits& traits);
    /// The form's own controls, once wired.
    virtual void wireMore() {}
    /// The window is up, its fields filled.
    virtual void opened() {}
    /// The fields were filled by the program.
    virtual void textsShown() {}
    /// What the window accepts (the refusal and the range labels follow it).
    virtual SizeLimits limits() const = 0;
    /// The range labels for the unit shown.
    void showRanges();
    /// Writes the size as entry `m_s32Index` and shows a failure; the store's result.
    virtual std::int32_t storeSize(const std::string& name, double width, double length,
                                   signed char unit) = 0;

    QLineEdit* m_txtLength = nullptr;
    QLineEdit* m_txtWidth = nullptr;
    QLineEdit* m_txtCustomSizeName = nullptr;
    QRadioButton* m_rdInch = nullptr;
    QRadioButton* m_rdMM = nullptr;
    QLabel* m_txtValidHeight = nullptr;
    QLabel* m_txtValidWidth = nullptr;
    std::int32_t m_s32Index = 0;
    bool m_bRestoring = false;

private:
    void wire();
    void setFormatters();
    void beginChangeText();
    void changeControlNum(QLineEdit* field);
    void showNumber(QLineEdit* field, double value);
    bool millimetres() const { return m_iRadioIndex == m_traits.millimetreTag; }

    SizeFormTraits m_traits;
    LvSizeListWndController* m_list = nullptr;
    int m_iRadioIndex = 0;
    std::map<QLineEdit*, QString> m_strNum;
    std::int16_t m_siOpenMode = 0;
    std::optional<OptionRow> m_pcpsDt;
    double m_dLength = 0;
    double m_dWidth = 0;
    int m_nUnit = 0;
    bool m_wired = false;
};

// ---- Custom paper sizes

class LvCustomSizeOptionWndController final : public LvSizeListWndController
{
public:
    LvCustomSizeOptionWndController();
    std::int32_t openWindow(LvMainWndController* settings, std::uint8_t index);
    LvAddCustPaperWndController& addWindow();

protected:
    long storedCount() const override;
    StoredSize storedSize(long entry) const override;
    std::int32_t deleteEntry(long entry) override;
    int positionOf(int row) const override { return row + 12; }
    void afterDeleting(int position) override;
    const char* deleteFailTitle() const override
    {
        return "Custom Pagesize Record Deleting Failed!";
    }
    std::vector<const char*> deleteKeys() const override
    {
        return {"CustomPageDelStartSign", "CustomPageDelDlg1Msg1", "CustomPageDelDlg1Msg2"};
    }
    void handBack() override;
};

/// Unit tags: 1 millimetres, 0 inches.
class LvAddCustPaperWndController final : public LvSizeAddWndController
{
public:
    LvAddCustPaperWndController();
    /// Another scanner type is connected: its limits and range labels.
    void updateControlStatusForDeviceChange(std::uint8_t deviceType);

protected:
    void wireMore() override;
    void opened() override;
    void textsShown() override;
    SizeLimits limits() const override;
    std::int32_t storeSize(const std::string& name, double width, double length,
                           signed char unit) override;

private:
    void changeControlName();

    QString m_strCustomSizeName;
    std::uint8_t m_deviceType = 0;
};

// ---- Save the shown settings as a named profile

class LvSaveSettingWndController final : public LvOptionWndController,
                                         public lv::plat::LvSheetWndControllerDelegate
{
public:
    ~LvSaveSettingWndController() override;
    std::int32_t openWindow(LvMainWndController* settings, std::int16_t configListItemIndex);
    /// 0 (saved, or the replace question shown), 4353 (invalid name) or 0xf0000001.
    std::int32_t saveConfig() override;
    void closeWindow() override;
    void okAction();
    static bool isValidName(const QString& name);
    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t sheetWindowID) override;
    QLineEdit* nameField() const { return m_txtProfileName; }
    lv::plat::LvSheetWndController* sheet() const { return m_sheetWindowController.get(); }

private:
    /// The shown values into the now current profile, and the window read again.
    void takeOver(long index);

    QLineEdit* m_txtProfileName = nullptr;
    std::int16_t m_configItemIndex = 0;
    bool m_bAnyWindowValueChanged = false;
    std::unique_ptr<lv::plat::LvSheetWndController> m_sheetWindowController;
    bool m_wired = false;
};

// ---- The user's applications

/// Chooses an application for the add-application window: its path, or none when cancelled.
using ApplicationChooser = std::function<std::optional<std::string>(QWidget* parent)>;

/// An application's icon at `side` points: its own (the generic one when it names none);
/// none when nothing is installed there.
QImage applicationIcon(const std::string& location, int side);

class LvAppListWndController final : public LvOptionListWndController
{
public:
    LvAppListWndController();
    ~LvAppListWndController() override;
    std::int32_t openWindow(LvMainWndController* settings, std::uint8_t index);
    std::int32_t readConfig() override;
    LvAddAppWndController& addWindow() { return *m_addAppWindowController; }
    /// The row's icon as the name cell draws it (null when none).
    QImage rowIcon(int row) const;

protected:
    void openAdd(int entry, const OptionRow* row) override;
    std::int32_t deleteEntry(long entry) override;
    int positionOf(int row) const override;
    const char* deleteFailTitle() const override { return "Application Record Deleting Failed!"; }
    std::vector<const char*> deleteKeys() const override
    {
        return {"ApplicationDelStartSign", "ApplicationDelDlg1Msg1", "ApplicationDelDlg1Msg2"};
    }
    void handBack() override;
    LvOptionWndController* childWindow() const override;

private:
    std::unique_ptr<LvAddAppWndController> m_addAppWindowController;
};

class LvAddAppWndController final : public LvOptionWndController
{
public:
    std::int32_t openWindow(LvAppListWndController* list, std::int16_t index);
    std::int32_t readConfig() override;
    /// 0, 0xc0001101 (refused) or 0xf0000001.
    std::int32_t saveConfig() override;
    void okAction();
    /// The chooser; a chosen path goes into the location field, the name stays.
    void browserAction();
    void setChooser(ApplicationChooser chooser) { m_chooser = std::move(chooser); }
    QLineEdit* nameField() const { return m_txtAppName; }
    QLineEdit* locationField() const { return m_txtAppLocal; }

private:
    void wire();

    QLineEdit* m_txtAppName = nullptr;
    QLineEdit* m_txtAppLocal = nullptr;
    LvAppListWndController* m_appListWindow = nullptr;
    std::int16_t m_appListItemIndex = -1;
    ApplicationChooser m_chooser;
    bool m_wired = false;
};

}  // namespace lv::ui
