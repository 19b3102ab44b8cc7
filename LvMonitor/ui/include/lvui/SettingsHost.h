// What a part of the scan-settings window asks of the window itself: the tab views, the
// option windows, the carrier-sheet window and the profile manager reach it through this host
// and never through the window's own class, so each of them can be built and read on its
// own. The values they show are the edited profile's (EditedProfile), which they read and
// write themselves; the host is for what only the window can do: its Apply button, its
// messages and child windows, and switching what it shows. The settings window
// (LvMainWndController) is the one host. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"

#include <cstdint>
#include <string>

namespace lv::ui {

class EditedProfile;
class PaperSizeSettingView;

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

    // ---- The window: its widget (the parent of sheets and child windows), the scanner its
    // ---- settings are for, and the profile it edits
    virtual lv::plat::LvMonitorWndController& settingsWindow() = 0;
    virtual std::uint8_t deviceType() const = 0;
    virtual EditedProfile& profile() = 0;
    /// The carrier-sheet plug-in is loaded (its button can be used).
    virtual bool hasCarrierSheetPlugin() const = 0;

    // ---- Apply
    /// A change of the user's: Apply enabled, a shown Zarer Aror preset turned into the
    /// custom one.
    virtual void reportChange() = 0;
    virtual void enableApplyButton(bool enable) = 0;

    // ---- Messages and child windows
    /// The window's own message sheet (one OK button) with the localized text of `key`.
    virtual void showMessageSheet(const std::string& key) = 0;
    virtual bool isChildWindowOpenning() = 0;
    /// The extension application's own settings: 0 or the failure it was told with.
    virtual std::int32_t openAppSetting() = 0;
    virtual bool extAppSettingWindowUp() const = 0;
    /// Opens the carrier-sheet window over the paper-size tab: 0, -50 (the plug-in's
    /// settings cannot be read or written) or 0xf0000001.
    virtual std::int32_t openCarrierSheetWindow(PaperSizeSettingView& view) = 0;
    virtual bool carrierSheetWindowOpen() = 0;
    /// The carrier-sheet window, its list and the list's add window come forward.
    virtual void carrierSheetWindowFront() = 0;
    /// An open custom-size add window shows the current scanner's limits.
    virtual void updateCustomSizeAddWindow() = 0;
    virtual void refreshDockIcon() = 0;
    /// The application ends after a store could not reach the preferences folder.
    virtual void terminateApp() = 0;

    // ---- The profile area
    /// The profile chosen in the pop-up is shown (the one left kept first).
    virtual std::int32_t updateWindowConfig() = 0;
    /// The pop-up's add item: the save-settings window, or the limit's notice at 20.
    virtual void addProfileAction() = 0;
    /// The pop-up's manage item: the shown values into the store, then the profile manager.
    virtual void profileManageAction() = 0;
    /// A Zarer Aror profile button was pressed (2 optimal, 3 small, 4 high, 1 custom).
    virtual void zarerArorProfileChosen(int k) = 0;
    /// The Zarer Aror check box was switched to `on`.
    virtual void zarerArorSwitched(bool on) = 0;

    // ---- What the option windows hand back
    /// The shown values into the store's memory, a failure told to the user.
    virtual std::int32_t keepShownSettings() = 0;
    /// The store's current profile shown again.
    virtual std::int32_t readConfig() = 0;
    /// The application list changed: the pop-up rebuilt with the entry at `index` chosen.
    virtual void updateAppListPopupButton(int index) = 0;
    /// The custom sizes changed: the paper sizes rebuilt with `code` chosen.
    virtual void updateCustPageListPopupButton(int code) = 0;
    /// The application pop-up's current entry (0 = none).
    virtual int currentAppID() const = 0;
    /// The built-in and the extension applications listed ahead of the user's own.
    virtual int presetAppCount() const = 0;
    virtual int extAppCount() const = 0;
};

}  // namespace lv::ui
