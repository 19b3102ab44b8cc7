// The views of the scan-settings window: the six tabs (application, save folder, scanning,
// file option, paper size, compression) and the profile area. Each holds the values of its
// settings beside the controls that show them; the settings window pushes values in and
// reads the fields back when it saves. While an extension application fixes a value, a view
// keeps the profile's value and the imposed one side by side and shows the imposed one, so
// only the profile's value is ever saved. A setter that changes a stored value reports the
// change to the window (Apply enabled, a Zarer Aror preset turned into the custom profile).
// Main thread only.
#pragma once

#include "lvplat/LvSheetWndController.h"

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

class LvCarrierSheetWndController;

class LvMainWndController;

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
    AppSettingView(LvMainWndController& controller, QWidget* content);

    /// The pop-up index (0 = none).
    int applicationID() const { return m_applicationID - 1; }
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

    QComboBox* popup() const { return m_btnApplication; }

private:
    LvMainWndController& m_main;
    QComboBox* m_btnApplication = nullptr;
    QPushButton* m_btnAppSetting = nullptr;
    bool m_isEnableAppSetBtn = false;
    int m_applicationID = 1;
};

// ---- Save-folder tab

class SaveFolderSettingView
{
public:
    SaveFolderSettingView(LvMainWndController& controller, QWidget* content);

    std::string saveFolder() const;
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

    const std::optional<std::string>& profileFolder() const { return m_SaveFolder; }
    bool cardMode() const { return m_bCardMode; }

    // settings 4, 5 and 3, read and written by the settings window
    std::string m_strFnamHed;
    long m_nFcntDigit = 0;
    long m_nTypeFname = 0;

private:
    void refresh();

    LvMainWndController& m_main;
    QLineEdit* m_txtSaveFolder = nullptr;
    QLabel* m_txtFileNameEx = nullptr;
    QPushButton* m_btnBrowser = nullptr;
    QPushButton* m_btnFileName = nullptr;
    bool m_bCardMode = false;
    std::string m_strUserTmpFolder;
    std::optional<std::string> m_SaveFolder;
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
    ScanModeView(LvMainWndController& controller, QWidget* content);

    /// Pop-up position of the effective image quality (1-4 as is, else 0).
    int resolutions() const;
    void setResolutions(int position);
    /// Pop-up position of the effective colour mode (order 1, 2, 4, 3).
    int colorMode() const;
    void setColorMode(int position);
    int buttonDefination() const;
    void setButtonDefination(int position);
    int continueScan() const;
    void setContinueScan(int value);
    void setBEnableChangeImgQuality(bool enable) { m_bEnableChangeImgQuality = enable; }
    bool bEnableChangeImgQuality() const { return m_bEnableChangeImgQuality; }
    void setBEnableChangeColorMode(bool enable);
    bool bEnableChangeColorMode() const { return m_bEnableChangeColorMode; }
    void resetContinueScanValue(int bits) { m_continueScan = bits; }
    void updateMenuItemStatusForCardMode(bool cardMode);
    void updateScanSideMenu();
    void updateContinueScanButtonStatus(bool k6200);
    bool isChildWindowOpenning() const { return false; }
    void makeChildWindowFront() {}

    /// The effective stored colour mode (1 automatic, 2 colour, 3 black and white, 4 gray).
    int currentColorMode() const
    {
        return m_bEnableChangeColorMode ? m_colorMode : m_nExtColorMode;
    }
    int currentResolutions() const
    {
        return m_bEnableChangeImgQuality ? m_resolutions : m_nExtResolutions;
    }

    int m_resolutions = 1;
    int m_colorMode = 1;
    int m_buttonDefination = 1;
    int m_continueScan = 0;
    long m_nMMR2 = 0;
    long m_nDocMode = 0;
    long m_nBlnkSkip = 0;
    long m_nKataMuki = 0;
    long m_nMukihosei = 0;
    int m_nExtResolutions = 0;
    int m_nExtColorMode = 0;

    QComboBox* imgQuality() const { return m_btnImgQuality; }
    QComboBox* colorModePopup() const { return m_btnColorMode; }

private:
    void refresh();

    LvMainWndController& m_main;
    QComboBox* m_btnImgQuality = nullptr;
    QComboBox* m_btnColorMode = nullptr;
    QComboBox* m_btnScanSide = nullptr;
    QCheckBox* m_btnContinueScan = nullptr;
    QCheckBox* m_btnContinueScan4K6200 = nullptr;
    bool m_bEnableChangeImgQuality = true;
    bool m_bEnableChangeColorMode = true;
    bool m_bCardMode = false;
    QString m_strDuplexScanTitle;
    QString m_strSimplexScanTitle;
};

// ---- File option tab

class FileOptionView : public lv::plat::LvSheetWndControllerDelegate
{
public:
    FileOptionView(LvMainWndController& controller, QWidget* content);
    ~FileOptionView() override;

    /// Pop-up index of the current format (0 PDF, 1 JPEG).
    int fileFormat() const { return currentFormat() - 1; }
    void setFileFormat(int index);
    int currentFormat() const { return m_bEnableChange ? m_fileFormat : m_nExtFileFormat; }
    void setBEnableChange(bool enable);
    bool bEnableChange() const { return m_bEnableChange; }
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
    int isDoMarkerOCR() const { return m_iIsDoMarkerOCR; }
    void setIsDoMarkerOCR(int value);
    int markerOCRMode() const { return m_iMarkerOCRMode == 0 ? 1 : 0; }
    void setMarkerOCRMode(int value);
    int isDoSearchablePDF() const { return m_iIsDoSearchablePDF; }
    void setIsDoSearchablePDF(int value);
    int searchablePDFMode() const { return m_iSearchablePDFMode == 0 ? 1 : 0; }
    void setSearchablePDFMode(int value);
    int ocrLanguage() const { return getLangPopUpButtonValueFromConfig(m_iLanguageValue); }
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
    lv::plat::LvSheetWndController* sheet() const { return m_SheetWindow.get(); }

    int m_fileFormat = 1;
    int m_nExtFileFormat = 0;
    int m_iIsDoMarkerOCR = 1;
    int m_iMarkerOCRMode = 1;
    int m_iIsDoSearchablePDF = 1;
    int m_iSearchablePDFMode = 1;
    int m_iLanguageValue = 1;
    long m_nPageCntSplit = 0;
    long m_nSplitPageCnt = 0;

private:
    void refresh();
    void showMessage(const std::string& key);
    void reportChange();

    LvMainWndController& m_main;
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
    bool m_bEnableChange = true;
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
    PaperSizeSettingView(LvMainWndController& controller, QWidget* content);
    ~PaperSizeSettingView() override;

    int pageSizeCode() const;
    void setPageSizeCode(int value);
    int mixedPaperSizeScan() const;
    void setMixedPaperSizeScan(int position);
    void resetMixedScanSetting(int value) { m_MixedPaperSizeScan = value; }
    bool bEnableA3() const { return m_bCardMode ? false : m_bEnableA3; }
    void setBEnableA3(bool enable);
    void setBHiddenA3(bool hidden);
    void setBEnableChange(bool enable);
    bool bEnableChange() const { return m_bEnableChange; }
    void setCustomSizeButtonMenu(const std::vector<QString>& titles);
    void updateControlStatusForCardMode(bool cardMode);
    void updateControlStatusForDeviceChange();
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
    /// Another scanner type while the carrier-sheet window is open: its pictures follow.
    void updateA3ForDeviceChange();
    LvCarrierSheetWndController& carrierSheetWindow() { return *m_carrierSheetWndController; }
    QPushButton* carrierSheetButton() const { return m_btnA3; }
    QComboBox* popup() const { return m_btnCustomSize; }
    QComboBox* mixPopup() const { return m_btnScanMixList; }

    /// The business-card code of the interface language.
    static int businessCardCode();
    static int choiceOf(int whole, int deviceType);
    static int withChoice(int whole, int choice, int deviceType);

    int m_PageSizeCode = 1;
    int m_MixedPaperSizeScan = 0;
    long m_nUintProcessMode = 0;
    long m_nUintPageSizeCode = 0;
    long m_nUintCostomPagesCode = 0;

private:
    void refresh();
    void reportChange();

    LvMainWndController& m_main;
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
    std::unique_ptr<LvCarrierSheetWndController> m_carrierSheetWndController;
};

// ---- Compression tab

class CompressionView
{
public:
    CompressionView(LvMainWndController& controller, QWidget* content);

    int qTbl() const { return m_bEnableWithExtApp ? m_QTbl : m_nExtQtbl; }
    void setQTbl(int level);
    bool bEnableChange() const { return m_bEnableWithExtApp ? m_bEnableChange : false; }
    void setBEnableChange(bool enable);
    void enableForExtApp(bool enable);
    /// The labels are drawn enabled.
    bool labelsEnabled() const;

    int m_QTbl = 3;
    int m_nExtQtbl = 0;

private:
    void refresh();

    LvMainWndController& m_main;
    QWidget* m_content;
    QSlider* m_sliderQTbl = nullptr;
    bool m_bEnableChange = true;
    bool m_bEnableWithExtApp = true;
};

// ---- The profile area

class ProfileView
{
public:
    ProfileView(LvMainWndController& controller, QWidget* content);

    /// One item per profile at the top, named and with the icon of its application (as the
    /// click menu and the profile manager show them; none where `icons` has none).
    void setScanSettingButtonMenu(const std::vector<std::string>& names,
                                  const std::vector<QImage>& icons = {});
    void updateProfileList();
    int scanningSettings() const { return m_ScanningSettings - 1; }
    void setScanningSettings(int index);
    bool hopdeckMode() const { return m_HopdeckMode; }
    void setHopdeckMode(bool on);
    void setQMSelectedButton(int k);
    int selectedButton() const { return m_nHopdeckSelectedButtonIndex; }
    /// A Zarer Aror profile button (2 optimal, 3 small, 4 high, 1 custom).
    void hopdeckButtonAction(int k);
    /// The Zarer Aror check box, after its value was set.
    void useHopdeckClickAction();
    /// The profile limit's message is up (its windows are the settings window's).
    bool isChildWindowOpenning() const { return m_bMsgDlg; }
    void makeChildWindowFront() {}
    QComboBox* popup() const { return m_btnScanSetting; }
    QCheckBox* hopdeckBox() const { return m_chkUseHopdeck; }
    QPushButton* hopdeckButton(int k) const;

    int m_ScanningSettings = 1;
    bool m_bMsgDlg = false;  // the message about the profile limit is up

private:
    LvMainWndController& m_main;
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
