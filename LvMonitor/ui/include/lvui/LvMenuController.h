// The menus: the application and help menus of the menu bar and the Dock menus of the two
// scanner families, shown from the tray icon. Menu commands go to the application through
// its port; the items are enabled by the monitor status, and an item whose window the
// presenter lacks stays disabled. Main thread only.
//
// Positions (the enabling rules address items by them):
//   Dock menu (device types below 30): 0 one-sided scan, 1 two-sided scan, 3 Zarer Aror
//     switch, 4 scan settings, 5 profile choice, 7 consumables, 9 help submenu, 10 the
//     application menu.
//   K6200 Dock menu: 0 scan, 2 Zarer Aror switch, 3 scan settings, 4 profile choice, 6 help
//     submenu, 7 the application menu.
//   Dock help submenus: 0 help, 1 troubleshooting, 2 FAQ, 4 about, 5 preferences, 6 online
//     update.
//   Application menu: 0 about, 2 preferences, 3 scan settings, 4 profile manager,
//     6 consumables, 7 online update, 9 quit.
//   Help menu of the menu bar: 0 help, 1 troubleshooting, 2 FAQ, 4 online update.
//   Unlisted positions are separators.
#pragma once

#include "lvports/MonitorPort.h"
#include "lvports/UIControllerPort.h"

#include <QMenu>

#include <cstdint>
#include <memory>

namespace lv::app {

/// A Dock menu: the tray icon's menu.
class DockMenu : public QMenu
{
public:
    using QMenu::QMenu;
};

}  // namespace lv::app

namespace lv::ui {

class LvMenuController final : public QObject, public lv::app::LvMenuControllerPort
{
public:
    explicit LvMenuController(lv::coord::MonitorPort& port);
    ~LvMenuController() override;

    // Menu actions.
    void simplexScanAction();
    void duplexScanAction();
    void openMainWindowSetting();
    void openProfileManagerSettingAction();
    void selectProfileAction();
    void useQMAction();
    void openMainpAction();
    void preferencesAction();
    void aboutAction();
    void helpAction();
    void helpTroubleAction();
    void clickFAQAction();
    void freshline();
    void quitAction();

    /// Before a menu opens.
    void menuNeedsUpdate();
    lv::app::DockMenu* getDockMenu(std::uint8_t deviceType) override;
    /// The item states by the monitor status (the enabling tables).
    void updateDockMenu();
    void updateFAQMenuItem() override {}

    // What a test reads.
    QMenu* menuBar() const { return m_menuBar; }
    lv::app::DockMenu* dockMenu() const { return m_menuDock; }
    QMenu* menuBarHelp() const { return m_menuBarHelp; }
    QMenu* dockHelpMenu() const { return m_menuDockHelp; }

private:
    QMenu* buildHelpMenu(QMenu* parent, bool dock);
    void openHelp(const char* key);

    lv::coord::MonitorPort& m_port;
    QMenu* m_menuBar = nullptr;
    lv::app::DockMenu* m_menuDock = nullptr;
    lv::app::DockMenu* m_menuDockK6200 = nullptr;
    QMenu* m_menuDockHelpK6200 = nullptr;
    QMenu* m_menuBarHelp = nullptr;
    QMenu* m_menuDockHelp = nullptr;
    std::unique_ptr<lv::app::DockMenu> m_dock;
    std::unique_ptr<lv::app::DockMenu> m_dockK6200;
    std::unique_ptr<QMenu> m_bar;
    std::unique_ptr<QMenu> m_barHelp;
};

}  // namespace lv::ui
