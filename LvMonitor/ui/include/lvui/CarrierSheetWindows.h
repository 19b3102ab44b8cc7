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
                                        SettingsHost* settings);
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

class LvA3CustomSizeOptionWndController final : public LvSizeListWndController
{
public:
    LvA3CustomSizeOptionWndController();
    /// 0, -50 without the carrier-sheet window, or the opening's failure.
    std::int32_t openWindow(LvCarrierSheetWndController* carrierSheet, std::uint8_t index);
    LvA3AddCustPaperWndController& addWindow();
    LvCarrierSheetWndController* carrierSheet() const { return m_wndCarrierSheet; }

protected:
    long storedCount() const override;
    StoredSize storedSize(long entry) const override;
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
    void handBack() override;

private:
    LvCarrierSheetWndController* m_wndCarrierSheet = nullptr;
};

/// Unit tags: 0 millimetres, 1 inches. Writes the carrier-sheet plug-in's custom sizes.
class LvA3AddCustPaperWndController final : public LvSizeAddWndController
{
public:
    LvA3AddCustPaperWndController();

protected:
    SizeLimits limits() const override { return carrierCustomSizeLimits(); }
    std::int32_t storeSize(const std::string& name, double width, double length,
                           signed char unit) override;
};

}  // namespace lv::ui
