// The carrier-sheet window of the paper-size tab and its custom-size list and add windows.
// The carrier-sheet window edits the carrier-sheet plug-in's own settings (process mode, page
// size and custom size), which the tab copies there from the profile before it opens the
// window and reads back when the window closes with a change; OK writes them, Cancel leaves
// them. The custom-size windows write the plug-in's custom sizes at once (at most five; unit
// 0 millimetres, 1 inches). Main thread only.
#pragma once

#include "lvui/OptionWindows.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace lv::ui {

class PaperSizeSettingView;
class LvA3CustomSizeOptionWndController;
class LvA3AddCustPaperWndController;

/// The carrier-sheet custom-size limits: none when width and length (in the unit, 0
/// millimetres, 1 inches) are allowed, else the key of the refusal message.
std::optional<std::string> carrierCustomSizeRefusal(double width, double length, signed char unit);

/// The page-size menu's fixed entries (string keys) of a process mode (1 unite, 2 separate)
/// under a language number.
std::vector<const char*> carrierSheetSizeKeys(int procMode, int langId);

/// The stored page-size code of a separate-mode menu position (custom entries give 18), and
/// the position a stored code shows at (custom codes excluded).
int carrierSheetCodeOfPosition(int position, int langId);
int carrierSheetPositionOfCode(int code, int langId);

class LvCarrierSheetWndController final : public LvOptionWndController
{
public:
    LvCarrierSheetWndController();
    ~LvCarrierSheetWndController() override;

    /// 0, -50 (the plug-in's settings cannot be read or written) or 0xf0000001.
    std::int32_t openCarrierSheetWindow(std::uint8_t deviceType, PaperSizeSettingView* view,
                                        LvMainWndController* settings);
    /// Always 0.
    std::int32_t readConfig() override;
    /// The store's save result.
    std::int32_t saveConfig() override;
    void okAction();
    void cancelAction();
    void openA3CustomOptionAction();
    /// The custom part of the menu rebuilt and `position` (1-based) selected.
    void updateCustPageListPopupButton(int position);
    void setDeviceType(std::uint8_t deviceType) { m_uiHareWareType = deviceType; }
    std::uint8_t deviceType() const { return m_uiHareWareType; }
    void updateA3Pics();
    void updateForA3ModeChange();

    // the keys the controls follow
    int procMode() const { return m_procMode - 1; }
    void setProcMode(int value);
    int a3PaperSizeCode() const { return m_A3PaperSizeCode - 1; }
    void setA3PaperSizeCode(int value);
    bool bEnableA3Custom() const { return m_bEnableA3Custom; }
    void setBEnableA3Custom(bool enable);

    bool changed() const { return m_bChanged; }
    bool terminal() const { return m_bTerminal; }
    QComboBox* modeBox() const { return m_btnMode; }
    QComboBox* sizeMenu() const { return m_btnImageSize; }
    QPushButton* customButton() const { return m_btnCustom; }
    QLabel* detail() const { return m_txtDetail; }
    QLabel* picture() const { return m_imgPicture; }
    LvA3CustomSizeOptionWndController& customSizeWindow() { return *m_wndA3CustomSizeOption; }

protected:
    LvOptionWndController* childWindow() const override;
    void handBack() override;
    bool windowShouldClose() override;

private:
    void wire();
    void setPageSizeItem(int mode, int position);
    int fixedEntries() const;

    QComboBox* m_btnMode = nullptr;
    QComboBox* m_btnImageSize = nullptr;
    QPushButton* m_btnCustom = nullptr;
    QLabel* m_txtDetail = nullptr;
    QLabel* m_imgPicture = nullptr;
    bool m_bEnableA3Custom = true;
    std::int32_t m_procMode = 1;
    std::int32_t m_A3PaperSizeCode = 1;
    PaperSizeSettingView* m_viewPaperSizeSetting = nullptr;
    std::unique_ptr<LvA3CustomSizeOptionWndController> m_wndA3CustomSizeOption;
    std::int32_t m_pageCodeUnit = 1;
    std::int32_t m_pageCodeSepa = 1;
    std::uint8_t m_uiHareWareType = 0;
    bool m_bChanged = false;
    bool m_bTerminal = false;
    bool m_bStoreOpen = false;
    bool m_wired = false;
};

class LvA3CustomSizeOptionWndController final : public LvOptionListWndController
{
public:
    LvA3CustomSizeOptionWndController();
    ~LvA3CustomSizeOptionWndController() override;
    std::int32_t openWindow(LvCarrierSheetWndController* carrierSheet, std::uint8_t index);
    /// 0, or -4960 when a stored size has no name.
    std::int32_t readConfig() override;
    LvA3AddCustPaperWndController& addWindow() { return *m_wndA3AddCustPaper; }
    LvCarrierSheetWndController* carrierSheet() const { return m_wndCarrierSheet; }
    const QString& strMM() const { return m_strMM; }
    const QString& strInch() const { return m_strInch; }

protected:
    void openAdd(int entry, const OptionRow* row) override;
    int limit() const override { return 5; }
    std::int32_t deleteEntry(long entry) override;
    int positionOf(int row) const override;
    const char* deleteFailTitle() const override
    {
        return "Custom Pagesize Record Deleting Failed!";
    }
    std::vector<const char*> deleteKeys() const override
    {
        return {"CustomPageDelStartSign", "CustomPageDelDlg1Msg1", "A3CustomPageDelDlg1Msg2"};
    }
    void selectionChanged() override;
    void handBack() override;
    LvOptionWndController* childWindow() const override;

private:
    LvCarrierSheetWndController* m_wndCarrierSheet = nullptr;
    std::unique_ptr<LvA3AddCustPaperWndController> m_wndA3AddCustPaper;
    QLabel* m_txtLength = nullptr;
    QLabel* m_txtWidth = nullptr;
    QLabel* m_txtDenommination = nullptr;
    QString m_strInch;
    QString m_strMM;
};

class LvA3AddCustPaperWndController final : public LvOptionWndController
{
public:
    std::int32_t openWindow(LvA3CustomSizeOptionWndController* list, std::int16_t openMode,
                            const OptionRow* row, std::int32_t index);
    std::int32_t readConfig() override;
    /// 0, 0xc0001101 (a value refused), -4960 or the store's code.
    std::int32_t saveConfig() override;
    void okAction();
    /// Unit radio: tag 0 millimetres, tag 1 inches.
    void radioAction(int tag);
    int unitTag() const { return m_iRadioIndex; }
    QLineEdit* widthField() const { return m_txtWidth; }
    QLineEdit* lengthField() const { return m_txtLength; }
    QLineEdit* nameField() const { return m_txtCustomSizeName; }

private:
    void wire();
    void setFormatters();
    void beginChangeText();
    void changeControlNum(QLineEdit* field);
    void showNumber(QLineEdit* field, double value);

    LvA3CustomSizeOptionWndController* m_custSizeWnd = nullptr;
    QLineEdit* m_txtLength = nullptr;
    QLineEdit* m_txtWidth = nullptr;
    QLineEdit* m_txtCustomSizeName = nullptr;
    QRadioButton* m_rdInch = nullptr;
    QRadioButton* m_rdMM = nullptr;
    QLabel* m_txtValidHeight = nullptr;
    QLabel* m_txtValidWidth = nullptr;
    int m_iRadioIndex = 0;
    std::map<QLineEdit*, QString> m_strNum;
    std::int32_t m_s32Index = 0;
    std::int16_t m_siOpenMode = 0;
    std::optional<OptionRow> m_pcpsDt;
    double m_dLength = 0;
    double m_dWidth = 0;
    int m_nUnit = 0;
    bool m_wired = false;
    bool m_bRestoring = false;
};

}  // namespace lv::ui
