// What the scan-settings window offers the parts it holds: the tab views, the option windows,
// the carrier-sheet window and the profile manager reach the window through this host and
// never through the window's own class, so each of them can be built and read on its own.
// The settings window (LvMainWndController) is the one host. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"

#include <cstdint>

namespace lv::ui {

class AppSettingView;
class SaveFolderSettingView;
class ScanModeView;
class FileOptionView;
class PaperSizeSettingView;
class ProfileView;

/// Layout modes.
enum SettingsLayout : int
{
    kLayoutProfile = 0,
    kLayoutExtensionApp = 1,
    kLayoutZarerAror = 2,
};

class SettingsHost
{
public:
    virtual ~SettingsHost() = default;

    // ---- The window itself: its widget, coming forward, being covered by a child
    virtual lv::plat::LvMonitorWndController& settingsWindow() = 0;
    virtual std::uint8_t deviceType() const = 0;

    // ---- Reading the profile into the views
    /// The views have been filled; a view's change from now on is the user's.
    virtual bool readConfigEnded() const = 0;
    virtual void setReadConfigEnded(bool ended) = 0;
    /// The views are being filled (or refreshed): a value set now is no choice of the user's.
    virtual bool readingConfig() const = 0;
    virtual void setReadingConfig(bool reading) = 0;
    virtual std::int32_t readConfig() = 0;
    /// The shown values into the store's memory, a failure told to the user.
    virtual std::int32_t keepShownSettings() = 0;
    virtual std::int32_t updateWindowConfig() = 0;
    /// A layout mode (SettingsLayout) laid out.
    virtual std::int32_t setLayoutValue(int mode) = 0;

    // ---- The views' and option windows' changes
    /// Apply enabled, a shown Zarer Aror preset turned into the custom one.
    virtual void reportChange() = 0;
    virtual void enableApplyButton(bool enable) = 0;
    virtual void updateFileName() = 0;
    virtual void updateMarkerOCREnabled() = 0;
    virtual void imageQualityCallBack() = 0;
    virtual void colorModeCallBack() = 0;
    virtual std::int32_t appSettingCallBack() = 0;
    virtual void updateAppListPopupButton(int index) = 0;
    virtual void updateCustPageListPopupButton(int code) = 0;
    virtual void refreshDockIcon() = 0;
    /// The application ends after a store could not reach the preferences folder.
    virtual void terminateApp() = 0;

    // ---- The current application and the application list
    /// The application pop-up's current entry (0 = none).
    virtual int currentAppID() const = 0;
    /// The built-in and the extension applications listed ahead of the user's own.
    virtual int presetAppCount() const = 0;
    virtual int extAppCount() const = 0;
    virtual std::int32_t openAppSetting() = 0;
    virtual bool extAppSettingWindowUp() const = 0;

    // ---- The profile area
    /// The Zarer Aror switch and its profile, through the coordinator's port.
    virtual void setZarerAror(bool on, std::int32_t profile) = 0;
    virtual void addProfileAction() = 0;
    virtual void profileManageAction() = 0;

    // ---- Child windows
    virtual bool isChildWindowOpenning() = 0;
    /// The carrier-sheet plug-in is loaded (its button can be used).
    virtual bool hasCarrierSheetPlugin() const = 0;
    /// Opens the carrier-sheet window over the paper-size tab: 0, -50 (the plug-in's
    /// settings cannot be read or written) or 0xf0000001.
    virtual std::int32_t openCarrierSheetWindow(PaperSizeSettingView& view) = 0;
    virtual bool carrierSheetWindowOpen() = 0;
    /// The carrier-sheet window, its list and the list's add window come forward.
    virtual void carrierSheetWindowFront() = 0;
    /// An open custom-size add window shows the current scanner's limits.
    virtual void updateCustomSizeAddWindow() = 0;

    // ---- The views
    virtual AppSettingView& appView() = 0;
    virtual SaveFolderSettingView& saveFolderView() = 0;
    virtual ScanModeView& scanModeView() = 0;
    virtual FileOptionView& fileOptionView() = 0;
    virtual PaperSizeSettingView& paperSizeView() = 0;
    virtual ProfileView& profileView() = 0;
};

}  // namespace lv::ui
