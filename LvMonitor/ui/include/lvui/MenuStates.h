// Which menu items the menu bar and the tray icon's (Dock) menus enable, by the monitor
// status, the connection, the Zarer Aror switch and the device type.
#pragma once

#include <cstdint>
#include <vector>

namespace lv::ui {

enum class MenuId
{
    Bar,       // the application menu
    BarHelp,   // the help menu of the menu bar
    Dock,      // the Dock menu of the connected family (below 30, or the K6200 menu)
    DockHelp,  // that Dock menu's help submenu
};

struct MenuInputs
{
    std::uint32_t status = 0;     // the coordinator's m_MonitorStatus
    bool connected = false;       // a scanner is attached and open
    bool qmOn = false;            // the Zarer Aror is switched on
    std::uint8_t deviceType = 0;  // the K6200's own Dock menu for its types
    bool modal = false;           // a modal window or the Zarer Aror's own alert is up
    bool clickMenuOpen = false;   // the profile click menu is open
};

struct ItemState
{
    MenuId menu;
    int index;  // 0-based position in the menu
    bool enabled;
    bool operator==(const ItemState&) const = default;
};

/// The items that change; items not listed keep their state (statuses 9 and above 11
/// change nothing).
std::vector<ItemState> menuItemStates(const MenuInputs& in);

/// Which of the windows the menus open are built.
struct WindowsBuilt
{
    bool settings = false;
    bool clickMenu = false;
    bool profileManager = false;
    bool consumables = false;
    bool about = false;
    bool preferences = false;
};

/// The states with every item whose window is not built disabled, whatever the rules say
/// (an item that would do nothing is not offered).
std::vector<ItemState> withMissingWindows(std::vector<ItemState> states, const MenuInputs& in,
                                          const WindowsBuilt& built);

}  // namespace lv::ui
