// The scan-settings window: a frameless window with its own title bar, the profile area, a
// six-item tab strip (application, save folder, scanning, file option, paper size,
// compression) and the button bar. It loads the current profile from the settings store
// into the profile it edits (EditedProfile), which its views show, and saves it back on
// Apply or on closing; it lays the views out for an ordinary profile, an extension
// application that imposes some values, or the Zarer Aror mode, and opens an extension
// application's own settings. The coordinator opens and closes it; the window reaches the
// coordinator only through the MonitorPort and the settings-window port. Main thread only:
// the tab strip's hover shine runs on the window's tick.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvplat/LvSheetWndController.h"
#include "lvports/MonitorPort.h"
#include "lvports/UIControllerPort.h"
#include "lvui/CarrierSheetWindows.h"
#include "lvui/LvManagerSettingWndController.h"
#include "lvui/OptionWindows.h"
#include "lvui/SettingsHost.h"
#include "lvui/SettingsViews.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QStackedWidget;

namespace lv::ui {

class LvMainWndController;

/// Tab indexes; setting "TAB ID" stores the index plus 1.
enum SettingsTab : int
{
    kTabApplication = 0,
    kTabSaveFolder = 1,
    kTabScanning = 2,
    kTabFileOption = 3,
    kTabPaperSize = 4,
    kTabCompression = 5,
    kTabCount = 6,
};

/// The tab-strip shine of each tab (0 dark, 1 fully lit), kept between openings.
std::array<float, kTabCount>& tabShineLevels();

/// The tab strip: pictures, a monochrome-filtered shine on hovered tabs, grey icons for
/// disabled tabs.
class MainWndTabTitleView final : public QWidget
{
public:
    explicit MainWndTabTitleView(LvMainWndController& controller, QWidget* parent);

    void setRect(const QRect& item, const QRect& icon, const QRect& title);
    void selectTabItemIndex(int i) { m_nSelectedTabItemIndex = i; }
    int selectedTabItemIndex() const { return m_nSelectedTabItemIndex; }
    void setTabItemEnable(int i, bool enable);
    bool tabItemEnabled(int i) const { return i >= 0 && i < kTabCount && m_enable[i]; }
    /// The first enabled tab, 0 when none is.
    int getSelectTabItemIndex() const;
    /// The tab under a point of the strip (its own coordinates) counts as hovered when it is
    /// enabled and not the selected one.
    void checkIfMouseMovedIn(QPoint local);
    void clearHover() { m_nMovedTabItemIndex = -1; }
    int hoveredTab() const { return m_nMovedTabItemIndex; }
    /// One shine step: the hovered tab rises by 0.1, the others fall by 0.1.
    void drawTabShine();
    /// The item under x (strip coordinates), -1 for none.
    int itemAt(int x) const;
    /// Clicks a tab as the mouse does.
    void clickAt(int x);
    /// The width the six items take, from the strip's left edge.
    int totalWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    LvMainWndController& m_controller;
    QRect m_rectTabItem, m_rectTabItemIcon, m_rectTabItemTitle;
    std::array<QString, kTabCount> m_names;
    std::array<QImage, kTabCount> m_icons;
    std::array<int, kTabCount> m_widths{};
    std::array<bool, kTabCount> m_enable{true, true, true, true, true, true};
    QImage m_imgDivision, m_imgSelected, m_imgUnselected, m_imgUnselectedBack;
    int m_nMovedTabItemIndex = -1;
    int m_nSelectedTabItemIndex = 0;
};

class LvMainWndController final : public lv::plat::LvMonitorWndController,
                                  public lv::plat::LvSheetWndControllerDelegate,
                                  public lv::app::LvSettingsWindowPort,
                                  public SettingsHost
{
public:
    explicit LvMainWndController(lv::coord::MonitorPort& port);
    ~LvMainWndController() override;

    // ---- The coordinator's calls
    /// Opens and shows the window: 0 or an error code (after its alert).
    std::int32_t openWindow();
    void saveAndCloseWindow() override;
    /// Stores position and layout and closes without saving the settings.
    void closeWindow() override;
    void updateForDeviceChange() override;
    bool isChildWindowOpenning() override;
    bool isWindowOpenning() override { return m_bIsWindowOpened != 0; }
    long applicationID() override
    {
        return m_appSetting ? m_profile.value(ProfileField::Application) : 0;
    }

    // ---- Loading and saving the profile
    /// The store's current profile into the edited profile and the views: 0, or
    /// kWndResourceMissing for a profile without one of its values.
    std::int32_t readConfig() override;
    /// The edited profile into the store's memory: 0, or the first store call's failure.
    std::int32_t saveConfig() override;
    /// saveConfig, its failure told to the user ("Configuration saving failed!").
    std::int32_t keepShownSettings() override;
    /// The file name the naming settings give now, under the save folder.
    void updateFileName();
    /// The chosen application's layout (once the profile is loaded): its description's, or
    /// the profile's, and Apply enabled.
    std::int32_t appSettingCallBack();
    std::int32_t updateWindowConfig() override;
    std::int32_t openAppSetting() override;
    void updateAppListPopupButton(int index) override;
    void updateCustPageListPopupButton(int code) override;
    /// A layout mode (SettingsLayout) laid out.
    std::int32_t setLayoutValue(int mode);
    std::int32_t updateExAppLayout();
    long getAppIDFromListPopupButtonIndex(int p);
    void tabSwitch(int index);
    void detailAction();
    /// A view's change: Apply enabled, a shown Zarer Aror preset turned into the custom one.
    void reportChange() override;
    void enableApplyButton(bool enable) override;

    // ---- Buttons and the sheet
    void applyAction();
    void closeAction();
    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t sheetWindowID) override;
    /// "NotificationFromSetting": an extension application's settings window closed.
    void extAppSettingCallBack();
    /// Ends the settings session when the bundle's settings window hides.
    void watchExtAppSettingWindow();
    /// An extension's settings window of this process is open over this one (a settings
    /// program of its own does not count).
    bool extAppSettingWindowUp() const override;
    /// The application ends after a store could not reach the preferences folder.
    void terminateApp() override;
    void refreshDockIcon() override { m_port.refreshDockIcon(); }

    // ---- The option windows the tabs open
    std::int32_t openFileNameSetWindow();
    std::int32_t openFileFormatOptionWindow();
    std::int32_t openReadModeOptionWindow();
    std::int32_t openCustomSizeWindow();
    std::int32_t openAppListWindow();
    /// The profile pop-up's add item: the save-settings window, or the limit's notice at 20.
    void addProfileAction() override;
    /// The profile pop-up's manage item: the shown values into the store, then the profile
    /// manager over this window.
    void profileManageAction() override;
    /// A Zarer Aror profile button: the shown values kept, then the chosen profile shown
    /// (the button goes back when they cannot be kept).
    void zarerArorProfileChosen(int k) override;
    /// The Zarer Aror box: the shown values kept, the switch set through the port and the
    /// profile of the new mode shown.
    void zarerArorSwitched(bool on) override;
    LvManagerSettingWndController& managerSettingWindow() { return *m_managerSettingWnd; }
    LvSaveSettingWndController& saveSettingWindow() { return *m_saveSettingWnd; }
    LvAppListWndController& appListWindow() { return *m_appListWnd; }
    LvFileNameSetWndController& fileNameSetWindow() { return *m_fileNameSetWnd; }
    LvFileFormatOptionWndController& fileFormatWindow() { return *m_fileFormatWnd; }
    LvReadModeOptionWndController& readModeWindow() { return *m_readModeWnd; }
    LvCustomSizeOptionWndController& customSizeWindow() { return *m_customSizeWnd; }
    LvCarrierSheetWndController& carrierSheetWindow() { return *m_carrierSheetWnd; }
    std::int32_t openCarrierSheetWindow(PaperSizeSettingView& view) override;
    bool carrierSheetWindowOpen() override { return m_carrierSheetWnd->isWindowOpenning(); }
    void carrierSheetWindowFront() override;
    void updateCustomSizeAddWindow() override;
    /// The open option windows brought to the front.
    void makeChildWindowFront();

    /// Shows the plain message sheet (id 5, one OK button) with a localized text.
    void showMessageSheet(const std::string& key) override;

    /// The folder chooser of the save-folder tab (QFileDialog unless replaced).
    void setFolderChooser(FolderChooser chooser);
    std::uint8_t deviceType() const override;
    /// The carrier-sheet plug-in is loaded (its button can be used).
    bool hasCarrierSheetPlugin() const override { return m_port.state().carrierSheetPlugin; }

    // ---- What the views and a test read
    lv::plat::LvMonitorWndController& settingsWindow() override { return *this; }
    EditedProfile& profile() override { return m_profile; }
    int currentAppID() const override { return m_iCurrentAppID; }
    int presetAppCount() const override { return PRE_APP_CNT; }
    int extAppCount() const override { return EX_APP_CNT; }
    /// The compact layout: the middle of the window (the tab pages) hidden.
    bool midViewHidden() const { return m_bMidViewIsHided; }

    AppSettingView& appView() { return *m_appSetting; }
    SaveFolderSettingView& saveFolderView() { return *m_saveFolder; }
    ScanModeView& scanModeView() { return *m_scanMode; }
    FileOptionView& fileOptionView() { return *m_fileOption; }
    PaperSizeSettingView& paperSizeView() { return *m_paperSize; }
    CompressionView& compressionView() { return *m_compression; }
    ProfileView& profileView() { return *m_profileArea; }
    MainWndTabTitleView& tabStrip() { return *m_tabStrip; }
    QPushButton* applyButton() const { return m_btnApply; }
    QPushButton* detailButton() const { return m_btnDetail; }
    QPushButton* closeButton() const { return m_btnClose; }
    QWidget* tabPage(int index) const;
    lv::plat::LvSheetWndController* sheet() const { return m_SheetWindow.get(); }
    /// The extension records exported in this opening ("Extern App Index", file, bundle).
    struct ExtAppSettingRecord
    {
        long index = 0;
        std::string settingFile;
        std::string bundle;
    };
    const std::vector<ExtAppSettingRecord>& extAppSettingRecords() const
    {
        return m_arrExtAppSettingIndex;
    }

protected:
    void onTick() override;
    bool windowShouldClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wakeUp();
    /// The window's own answers to the edited profile: the file name's example follows the
    /// naming values and the format, and the chosen application its layout.
    void followProfile();
    void drawDetailButton(bool full);
    void placeFromSettings();
    void closeStores();
    /// Settings 41, 42 (the window's place) and 50 (its layout), each saved at once.
    void storePlaceAndLayout();
    void endWindow();
    std::vector<LvOptionWndController*> optionWindows() const;
    /// The temporary folder of the exported store; none when it cannot be had.
    std::int32_t exportStoreFor(long entry);

    lv::coord::MonitorPort& m_port;
    // Before the views: they watch it, and go first.
    EditedProfile m_profile;
    bool m_bSettingsApplied = true;
    bool m_bProfileLimitMessage = false;  // the message about the profile limit is up
    bool m_bCarrierSheetLoaded = false;
    bool m_bOldHopdeckMode = false;
    int m_nOldHopdeckMode = 0;
    bool m_bMidViewIsHided = false;
    int m_iCurrentAppID = 0;
    int PRE_APP_CNT = 0;
    int EX_APP_CNT = 0;
    /// The settings window an extension's settings function opened (it may fill this).
    QPointer<QWidget> m_pExtAppSettingWindow;  // the bundle may delete it itself
    std::unique_ptr<AppSettingView> m_appSetting;
    std::unique_ptr<ScanModeView> m_scanMode;
    std::unique_ptr<SaveFolderSettingView> m_saveFolder;
    std::unique_ptr<FileOptionView> m_fileOption;
    std::unique_ptr<PaperSizeSettingView> m_paperSize;
    std::unique_ptr<CompressionView> m_compression;
    std::unique_ptr<ProfileView> m_profileArea;
    MainWndTabTitleView* m_tabStrip = nullptr;
    QStackedWidget* m_viewTab = nullptr;
    QWidget* m_viewMainWndTitle = nullptr;
    QWidget* m_viewMainWndButton = nullptr;
    QWidget* m_viewMainWndTabBack = nullptr;
    QWidget* m_viewMainWndColorBack = nullptr;
    QPushButton* m_btnApply = nullptr;
    QPushButton* m_btnDetail = nullptr;
    QPushButton* m_btnClose = nullptr;
    std::unique_ptr<lv::plat::LvSheetWndController> m_SheetWindow;
    std::unique_ptr<LvFileNameSetWndController> m_fileNameSetWnd;
    std::unique_ptr<LvFileFormatOptionWndController> m_fileFormatWnd;
    std::unique_ptr<LvReadModeOptionWndController> m_readModeWnd;
    std::unique_ptr<LvCustomSizeOptionWndController> m_customSizeWnd;
    std::unique_ptr<LvAppListWndController> m_appListWnd;
    std::unique_ptr<LvSaveSettingWndController> m_saveSettingWnd;
    std::unique_ptr<LvManagerSettingWndController> m_managerSettingWnd;
    std::unique_ptr<LvCarrierSheetWndController> m_carrierSheetWnd;
    std::vector<ExtAppSettingRecord> m_arrExtAppSettingIndex;
    FolderChooser m_chooser;
    QSize m_sizeWindow;
    QPoint m_dragStart;  // the title bar's drag: the click in window coordinates
    bool m_dragging = false;
    bool m_bLastExtLookupFailed = false;
};

}  // namespace lv::ui
