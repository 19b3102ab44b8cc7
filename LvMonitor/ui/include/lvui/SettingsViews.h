// The views of the scan-settings window: the six tabs (application, save folder, scanning,
// file option, paper size, compression) and the profile area. The values they show are the
// edited profile's (EditedProfile): a view shows its fields, follows their signals, and
// writes the user's choices into the profile with the rules of its tab (a choice the
// scanner refuses, the options a format allows); the settings window loads the profile and
// saves it. While an extension application imposes a value the view shows it and a choice
// writes it, so only the profile's own value is ever saved. A choice that changes a stored
// value is reported to the window (Apply enabled, a Zarer Aror preset turned into the custom
// profile). Each view keeps its widgets to itself. Main thread only.
#pragma once

#include "lvplat/LvSheetWndController.h"
#include "lvui/EditedProfile.h"
#include "lvui/SettingsHost.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace lv::ui {

/// The folder chooser of the save-folder tab: a folder, or none when cancelled.
using FolderChooser = std::function<std::optional<std::filesystem::path>(
    QWidget* parent, const std::filesystem::path& start)>;

/// Labels of a disabled group are drawn in device white 0.7.
void setLabelEnabled(QLabel* label, bool enabled);

/// Ends a sheet from inside its own button press: it is hidden now and deleted once the
/// press has returned to the event loop.
void releaseSheetLater(std::unique_ptr<lv::plat::LvSheetWndController>& sheet);

/// Shows a message sheet (id 5) with the localized text of `key` (and, on a line of its own,
/// that of `nextLineKey` when given) and one OK button over `over`, unless `sheet` already
/// holds one; `delegate` gets the answer.
void showMessageSheet(std::unique_ptr<lv::plat::LvSheetWndController>& sheet,
                      lv::plat::LvSheetWndControllerDelegate* delegate, const std::string& key,
                      QWidget* over, const char* nextLineKey = nullptr);

/// A custom size's pop-up item: its name, cut to leave room for the size when both are
/// long, followed by the size in its unit.
QString customSizeItem(const std::string& name, double width, double height, signed char unit);

/// The name a scan would give its file now, for the examples under the naming choices: by
/// naming method 1 (the localisation's date pattern, as the scan job uses it), 2 (the date's
/// digits) or 3 (`head` and the counter's first number in `digits` places), with the
/// extension of `format` (1 PDF, else JPEG).
std::string fileNameExample(long method, const std::string& head, long digits, int format);

// ---- Application tab

class AppSettingView
{
public:
    AppSettingView(SettingsHost& window, QWidget* content);

    /// The pop-up index (0 = none).
    int applicationID() const;
    /// The pop-up's choice; the window follows it once the profile is loaded.
    void setApplicationID(int index);
    bool isEnableAppSetBtn() const { return m_isEnableAppSetBtn; }
    void setIsEnableAppSetBtn(bool enable);
    /// Rebuilds the items after the first (none); arrays of different lengths leave only it.
    void setApplicationButtonMenu(const std::vector<std::string>& names,
                                  const std::vector<std::string>& locations);
    void appSettingAction();
    void helpAction();
    bool isChildWindowOpenning() const { return false; }
    void makeChildWindowFront() {}

private:
    void refresh();

    SettingsHost& m_window;
    EditedProfile& m_profile;
    QComboBox* m_btnApplication = nullptr;
    QPushButton* m_btnAppSetting = nullptr;
    bool m_isEnableAppSetBtn = false;
};

// ---- Save-folder tab

class SaveFolderSettingView
{
public:
    SaveFolderSettingView(SettingsHost& window, QWidget* content);

    /// The folder shown: the card files' folder in card mode, else the profile's.
    std::string saveFolder() const;
    /// The first folder written is the profile's; a later different one is a change.
    void setSaveFolder(const std::string& folder);
    const std::string& fileNameEx() const { return m_FileNameEx; }
    void setFileNameEx(const std::string& text);
    bool bEnableBrowser() const { return m_bEnableBrowser; }
    void setBEnableBrowser(bool enable);
    void setBEnableFileNameFormat(bool enable);
    void setBHideFileNameEx(bool hide);
    void updateControlStatusForCardMode(bool cardMode);
    /// The folder chooser, again while the chosen folder is not writable.
    void browserAction();
    bool isChildWindowOpenning() const { return m_bPanelOpen; }
    void makeChildWindowFront() {}
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }
    bool cardMode() const { return m_bCardMode; }

private:
    void refresh();

    SettingsHost& m_window;
    EditedProfile& m_profile;
    QLineEdit* m_txtSaveFolder = nullptr;
    QLabel* m_txtFileNameEx = nullptr;
    QPushButton* m_btnBrowser = nullptr;
    QPushButton* m_btnFileName = nullptr;
    bool m_bCardMode = false;
    std::string m_strUserTmpFolder;
    std::string m_FileNameEx;
    bool m_bEnableBrowser = true;
    bool m_bHideFileNameEx = false;
    bool m_bEnableFileNameFormat = true;
    bool m_bPanelOpen = false;
    FolderChooser m_chooser;
};

// ---- Scanning tab

class ScanModeView
{
public:
    ScanModeView(SettingsHost& window, QWidget* content);

    /// Pop-up position of the shown image quality (1-4 as is, else 0).
    int resolutions() const;
    /// A quality chosen by its pop-up position; the very high one brings its note once the
    /// profile is loaded.
    void setResolutions(int position);
    /// The extension application's quality, by pop-up position; liftResolutions() shows the
    /// profile's again.
    void imposeResolutions(int position);
    void liftResolutions();
    /// Pop-up position of the shown colour mode (order 1, 2, 4, 3).
    int colorMode() const;
    void setColorMode(int position);
    void imposeColorMode(int position);
    void liftColorMode();
    int buttonDefination() const;
    /// The side chosen by pop-up position; a one-sided scanner keeps its one side unless the
    /// profile is being loaded.
    void setButtonDefination(int position);
    int continueScan() const;
    void setContinueScan(int value);
    bool bEnableChangeImgQuality() const;
    bool bEnableChangeColorMode() const;
    void updateMenuItemStatusForCardMode(bool cardMode);
    void updateScanSideMenu();
    void updateContinueScanButtonStatus(bool k6200);
    bool isChildWindowOpenning() const { return false; }
    void makeChildWindowFront() {}

    /// The shown stored colour mode (1 automatic, 2 colour, 3 black and white, 4 gray).
    int currentColorMode() const;
    int currentResolutions() const;

private:
    void refresh();

    SettingsHost& m_window;
    EditedProfile& m_profile;
    QComboBox* m_btnImgQuality = nullptr;
    QComboBox* m_btnColorMode = nullptr;
    QComboBox* m_btnScanSide = nullptr;
    QCheckBox* m_btnContinueScan = nullptr;
    QCheckBox* m_btnContinueScan4K6200 = nullptr;
    bool m_bCardMode = false;
    QString m_strDuplexScanTitle;
    QString m_strSimplexScanTitle;
};

// ---- File option tab

class FileOptionView : public lv::plat::LvSheetWndControllerDelegate
{
public:
    FileOptionView(SettingsHost& window, QWidget* content);
    ~FileOptionView() override;

    /// Pop-up index of the shown format (0 PDF, 1 JPEG).
    int fileFormat() const { return currentFormat() - 1; }
    /// The format chosen by pop-up index, with the options it allows.
    void setFileFormat(int index);
    /// The extension application's format, by pop-up index; liftFileFormat() shows the
    /// profile's again.
    void imposeFileFormat(int index);
    void liftFileFormat();
    int currentFormat() const;
    bool bEnableChange() const;
    void setBEnableJpeg(bool enable);
    bool bEnableJpeg() const { return m_bEnableJpeg; }
    void setBEnableChangeOption(bool enable);
    bool bEnableChangeOption() const { return m_bEnableChangeOption; }
    void setBHideTxtNote(bool hide);
    void setBEnableTxtNote(bool enable);
    void setBEnableSearchablePDF(bool enable);
    bool bEnableSearchablePDF() const { return m_bEnableSearchablePDF; }
    bool bEnableMarkerOCR();
    void setBEnableMarkerOCR(bool enable);
    void setBEnableMarkerOCRSetting(bool enable);
    void setBEnableChooseLanguage(bool enable);
    bool bHideMarkerOCR() const { return m_bHideMarkerOCR; }
    /// Marker OCR can be chosen only for PDF files of colour or automatic scans on a scanner
    /// that has it; elsewhere it is switched off.
    void updateMarkerOCREnabled();
    int isDoMarkerOCR() const;
    void setIsDoMarkerOCR(int value);
    int markerOCRMode() const;
    void setMarkerOCRMode(int value);
    int isDoSearchablePDF() const;
    void setIsDoSearchablePDF(int value);
    int searchablePDFMode() const;
    void setSearchablePDFMode(int value);
    int ocrLanguage() const;
    void setOcrLanguage(int position);
    int getLangPopUpButtonValueFromConfig(int id) const;
    int getLangIDAtIndex(int i) const;
    /// The language table from the localized keys; 0, or -1 when an id is missing.
    int creatItemArray();
    int languageCount() const { return static_cast<int>(m_arrLanguageID.size()); }
    void updateForDeviceChange();
    bool isChildWindowOpenning() const { return m_SheetWindow != nullptr; }
    void makeChildWindowFront() {}
    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t sheetWindowID) override;

private:
    /// What a format brings, once it is written: the options it allows, the marker switch
    /// and, when the profile's format changed, the report.
    void fileFormatWritten(int index, long old);
    /// A colour mode allows JPEG only for colour and gray, and compression but for black
    /// and white.
    void colorModeWritten();
    void refresh();
    void showMessage(const std::string& key);
    void reportChange();

    SettingsHost& m_window;
    EditedProfile& m_profile;
    QWidget* m_content;
    QComboBox* m_btnFileFormat = nullptr;
    QComboBox* m_btnTextLanguage = nullptr;
    QComboBox* m_btnSearchMode = nullptr;
    QComboBox* m_btnMarkerMode = nullptr;
    QCheckBox* m_btnSearchablePDF = nullptr;
    QCheckBox* m_btnMarkerOCR = nullptr;
    QPushButton* m_btnOption = nullptr;
    QLabel* m_txtNote = nullptr;
    QLabel* m_txtMarkerMode = nullptr;
    QLabel* m_txtSearchMode = nullptr;
    QLabel* m_txtSelectLang = nullptr;
    QLabel* m_txtFileFormat = nullptr;
    bool m_bEnableJpeg = false;
    bool m_bEnableChangeOption = true;
    bool m_bHideTxtNote = false;
    bool m_bEnableTxtNote = true;
    bool m_bEnableMarkerOCR = true;
    bool m_bEnableSearchablePDF = true;
    bool m_bEnableChooseLanguage = false;
    bool m_bEnableMarkerOCRSetting = true;
    bool m_bHideMarkerOCR = false;
    bool m_bUpdateForDeviceChange = false;
    std::vector<std::pair<int, std::string>> m_arrLanguageID;  // id, icon picture
    std::unique_ptr<lv::plat::LvSheetWndController> m_SheetWindow;
};

// ---- Paper-size tab

class PaperSizeSettingView : public lv::plat::LvSheetWndControllerDelegate
{
public:
    PaperSizeSettingView(SettingsHost& window, QWidget* content);
    ~PaperSizeSettingView() override;

    int pageSizeCode() const;
    void setPageSizeCode(int value);
    int mixedPaperSizeScan() const;
    void setMixedPaperSizeScan(int position);
    bool bEnableA3() const { return m_bCardMode ? false : m_bEnableA3; }
    void setBEnableA3(bool enable);
    void setBHiddenA3(bool hidden);
    void setBEnableChange(bool enable);
    bool bEnableChange() const { return m_bEnableChange; }
    void setCustomSizeButtonMenu(const std::vector<QString>& titles);
    /// The standard and custom sizes in the pop-up, `code` chosen (a code the card mode
    /// lacks falls back to its first size); a choice that differs is a change once loaded.
    void updateCustPageListPopupButton(int code);
    void updateControlStatusForCardMode(bool cardMode);
    void updateControlStatusForDeviceChange();
    /// The automatic choice's title: in the Japanese menus a selection on the scanners that
    /// pick a standard size, a detection on the others; the other menus keep their title.
    void updateAutoSizeText();
    void updatePaperSizeMenuForCardMode();
    void updateScanMixListMenu(bool withMultifeed);
    bool isChildWindowOpenning() const;
    void makeChildWindowFront();
    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t sheetWindowID) override;
    bool cardMode() const { return m_bCardMode; }
    /// The carrier-sheet button: the profile's three carrier-sheet values into the plug-in's
    /// settings, then the carrier-sheet window.
    void a3Action();
    /// The carrier-sheet window closed: the application ends when `terminal`; a change is
    /// reported and the three values are read back from the plug-in's settings.
    void carrierSheetWndCallback(bool changed, bool terminal);

    /// The business-card code of the interface language.
    static int businessCardCode();
    static int choiceOf(int whole, int deviceType);
    static int withChoice(int whole, int choice, int deviceType);

private:
    void refresh();
    void reportChange();

    SettingsHost& m_window;
    EditedProfile& m_profile;
    QComboBox* m_btnCustomSize = nullptr;
    QComboBox* m_btnScanMixList = nullptr;
    QLabel* m_txtAction = nullptr;
    QPushButton* m_btnA3 = nullptr;
    QPushButton* m_btnCustomOption = nullptr;
    bool m_bEnableChange = true;
    bool m_bEnableA3 = true;
    bool m_bHiddenA3 = true;
    bool m_bHideForNOMultiFeed = false;
    bool m_bCardMode = false;
    QString m_strMultiFeedName;
    QString m_strCheckLengthName;
    QString m_strNotCheckLengthName;
    std::unique_ptr<lv::plat::LvSheetWndController> m_SheetWindow;
};

// ---- Compression tab

class CompressionView
{
public:
    CompressionView(SettingsHost& window, QWidget* content);

    int qTbl() const;
    void setQTbl(int level);
    /// The extension application's level; liftQTbl() shows the profile's again.
    void imposeQTbl(int level);
    void liftQTbl();
    bool bEnableChange() const;
    /// Black-and-white scans take no compression level.
    void setBEnableChange(bool enable);
    /// The labels are drawn enabled.
    bool labelsEnabled() const;

private:
    void refresh();
    /// The "-" and "+" buttons: the level one step lower or higher, within the slider's ends.
    void stepQTbl(int step);

    SettingsHost& m_window;
    EditedProfile& m_profile;
    QWidget* m_content;
    QSlider* m_sliderQTbl = nullptr;
    QPushButton* m_btnCompressRed = nullptr;
    QPushButton* m_btnCompressBlue = nullptr;
    bool m_bEnableChange = true;
};

// ---- The profile area

class ProfileView
{
public:
    ProfileView(SettingsHost& window, QWidget* content);

    /// One item per profile at the top, named and with the icon of its application (as the
    /// click menu and the profile manager show them; none where `icons` has none).
    void setScanSettingButtonMenu(const std::vector<std::string>& names,
                                  const std::vector<QImage>& icons = {});
    /// The pop-up shows the chosen profile again.
    void updateProfileList();
    int scanningSettings() const;
    /// The pop-up's item: a profile (shown once the profile is loaded), add or manage.
    void setScanningSettings(int index);
    bool hopdeckMode() const { return m_HopdeckMode; }
    void setHopdeckMode(bool on);
    void setQMSelectedButton(int k);
    int selectedButton() const { return m_nHopdeckSelectedButtonIndex; }
    bool isChildWindowOpenning() const { return false; }
    void makeChildWindowFront() {}

private:
    QPushButton* hopdeckButton(int k) const;

    SettingsHost& m_window;
    EditedProfile& m_profile;
    QComboBox* m_btnScanSetting = nullptr;
    QCheckBox* m_chkUseHopdeck = nullptr;
    QPushButton* m_btnOptimalQuality = nullptr;
    QPushButton* m_btnSmallSize = nullptr;
    QPushButton* m_btnHighQuality = nullptr;
    QPushButton* m_btnCustomize = nullptr;
    QWidget* m_viewHopdeckButtons = nullptr;
    bool m_HopdeckMode = false;
    int m_nHopdeckSelectedButtonIndex = 0;
};

}  // namespace lv::ui
