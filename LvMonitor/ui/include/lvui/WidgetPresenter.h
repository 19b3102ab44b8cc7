// The windows with a display: the scan window with its continue-scan panel, the error,
// alert, crop report, wait, pop and searchable-PDF windows, the menus, and the tray icon
// with its page-count badge. On a desktop without a tray the status window stands in for
// the icon: it shows the same picture and state and opens the same menu, so the manager
// stays reachable. Main thread only.
#pragma once

#include "lvports/WindowPresenter.h"
#include "lvui/SettingsViews.h"

#include <QImage>

#include <memory>

namespace lv::plat {
class TrayIcon;
}

namespace lv::ui {

class LvErrorMessageWndController;
class LvMenuController;
class LvMultiFeedWndController;
class LvManipulateWndController;
class LvAboutWndController;
class LvPreferencesWndController;
class LvStatusWindow;
class LvScanWndController;
class LvAlertWindowController;
class LvCropMessageWndController;
class LvWaitForMacOCRWndController;
class LvPopWndController;
class LvSearchablePDFWndController;
class LvMainWndController;
class LvClickMenuWndController;
class LvManagerSettingWndController;

class WidgetPresenter final : public lv::coord::WindowPresenter
{
public:
    explicit WidgetPresenter(lv::plat::TrayIcon& tray);
    ~WidgetPresenter() override;
    WidgetPresenter(const WidgetPresenter&) = delete;
    WidgetPresenter& operator=(const WidgetPresenter&) = delete;

    // What a test reads.
    LvErrorMessageWndController* errorWindow() { return m_errorWindow.get(); }
    LvMenuController* menuController() { return m_menus.get(); }
    /// The stand-in of the tray icon; null while the tray shows the icon.
    LvStatusWindow* statusWindow() { return m_statusWindow.get(); }
    /// The tray icon's picture as last drawn.
    const QImage& dockImage() const { return m_dockImage; }
    /// The multi-feed review of the last multi-feed (null before one).
    LvMultiFeedWndController* multiFeedWindow() { return m_multiFeedWindow.get(); }
    LvManipulateWndController* consumablesWindow() { return m_consumablesWindow.get(); }
    LvAboutWndController* aboutWindow() { return m_aboutWindow.get(); }
    LvPreferencesWndController* preferencesWindow() { return m_preferencesWindow.get(); }
    /// The click menu of the last opening (null before one).
    LvClickMenuWndController* clickMenu() { return m_clickMenu.get(); }
    LvManagerSettingWndController* managerWindow() { return m_managerWindow.get(); }
    /// The scan progress window (with its continue-scan panel).
    LvScanWndController* scanWindow() { return m_scanWindow.get(); }
    LvAlertWindowController* alertWindow() { return m_alertWindow.get(); }
    LvCropMessageWndController* cropWindow() { return m_cropWindow.get(); }
    LvWaitForMacOCRWndController* waitWindow() { return m_waitWindow.get(); }
    LvPopWndController* popWindow() { return m_popWindow.get(); }
    LvSearchablePDFWndController* searchablePDFWindow() { return m_pdfWindow.get(); }
    /// The settings window of the last opening (null before one).
    LvMainWndController* mainWindowController() { return m_mainWindow.get(); }
    /// The save-folder tab's folder chooser (a dialog unless a test scripts it).
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    // lv::coord::WindowPresenter
    void attach(lv::coord::MonitorPort& port) override;
    bool exists(lv::coord::WindowId id) const override;
    bool isOpen(lv::coord::WindowId id) const override;
    std::int32_t open(lv::coord::WindowId id) override;
    void close(lv::coord::WindowId id) override;
    std::int32_t openErrorWindow(const lv::coord::ErrorWindowContent& content) override;
    bool errorWindowCanContinue() const override;
    void continueFromErrorWindow() override;
    std::int32_t openContinueScanWindow(const lv::coord::ErrorWindowContent& content) override;
    void continueFromContinueScanWindow() override;
    void finishFromContinueScanWindow() override;
    std::int32_t openScanWindow(std::uint32_t scanType) override;
    void setScanCancelStatus(bool cancel) override;
    void openSearchablePDFWindow(const std::vector<std::filesystem::path>& inputs,
                                 const std::vector<std::filesystem::path>& finals) override;
    void searchablePDFProgress(int, int, int) override {}  // the window reads it on its tick
    void openWaitWindow(int kind) override;
    void showDockIcon(const std::filesystem::path& picture, std::uint32_t badge) override;
    void updateMenus() override;
    lv::app::LvMenuControllerPort& menus() override;
    lv::app::LvSettingsWindowPort* settingsWindow() override;
    bool isFrontProcess() override;
    void bringToFront() override;
    /// Every shown window forward as bringToFront does; with no window shown, the tray
    /// icon's menu opens at the icon.
    void comeForward() override;
    void closeAllSheets() override;
    std::int32_t launch(const std::filesystem::path& app,
                        const std::vector<std::filesystem::path>* files, bool wait) override;
    void continueFromMultiFeedWindow() override;
    std::int32_t openAboutWindow(const lv::coord::AboutWindowContent& content) override;
    void setAboutDeviceType(std::uint8_t deviceType) override;
    // the scan window and its continue-scan panel
    void setScanFacts(const lv::coord::ScanWindowFacts& facts) override;
    void addScanPreview(lv::coord::ScanPreview preview) override;
    void updateScanStatus(std::uint32_t code) override;
    void showScannerSilence(bool silent) override;
    void updateScanCounts(std::uint32_t pages, std::optional<std::int32_t> sheets) override;
    // the alert window and the searchable-PDF window's progress
    std::int32_t openAlertWindow(const lv::coord::AlertWindowContent& content) override;
    std::int32_t openCropReport(const lv::coord::CropReportContent& content) override;
    void setSearchableProgressReader(
        std::function<lv::coord::SearchableProgressValues()> reader) override;

private:
    bool errorWindowOpen() const;
    /// The tray icon's menu, opened beside the icon (at the pointer when the tray does not
    /// tell where the icon is); nothing without a tray.
    void showMenuAtIcon();
    /// A left click on the tray icon or the status window's icon.
    void activated();
    /// Where the click menu opens from: the tray icon, the status window, else the pointer.
    QPoint trayPoint() const;
    /// The tray icon's place, else the status window's; empty when neither tells.
    QRect trayPlace() const;

    lv::plat::TrayIcon& m_tray;
    lv::coord::MonitorPort* m_port = nullptr;
    std::unique_ptr<LvMenuController> m_menus;
    std::unique_ptr<LvErrorMessageWndController> m_errorWindow;
    std::unique_ptr<LvStatusWindow> m_statusWindow;
    std::unique_ptr<LvMultiFeedWndController> m_multiFeedWindow;     // a fresh one per review
    std::unique_ptr<LvMultiFeedWndController> m_oldMultiFeedWindow;  // the one before it
    std::unique_ptr<LvManipulateWndController> m_consumablesWindow;
    std::unique_ptr<LvAboutWndController> m_aboutWindow;
    std::unique_ptr<LvPreferencesWndController> m_preferencesWindow;
    std::unique_ptr<LvScanWndController> m_scanWindow;
    std::unique_ptr<LvAlertWindowController> m_alertWindow;
    std::unique_ptr<LvCropMessageWndController> m_cropWindow;
    std::unique_ptr<LvWaitForMacOCRWndController> m_waitWindow;
    std::unique_ptr<LvPopWndController> m_popWindow;
    std::unique_ptr<LvSearchablePDFWndController> m_pdfWindow;
    std::unique_ptr<LvMainWndController> m_mainWindow;         // a fresh one per opening
    std::unique_ptr<LvMainWndController> m_oldMainWindow;      // the one before it
    std::unique_ptr<LvClickMenuWndController> m_clickMenu;     // a new one per opening
    std::unique_ptr<LvClickMenuWndController> m_oldClickMenu;  // the one before it
    std::unique_ptr<LvManagerSettingWndController> m_managerWindow;
    FolderChooser m_folderChooser;
    std::function<lv::coord::SearchableProgressValues()> m_searchableProgress;
    QImage m_dockImage;
    bool m_trayActivation = false;
};

}  // namespace lv::ui
