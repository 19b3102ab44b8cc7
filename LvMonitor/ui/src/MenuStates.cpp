// Enabling rules of the menu bar and the Dock menus.
#include "lvui/MenuStates.h"

#include "lvcore/ScannerModels.h"

#include <initializer_list>

namespace lv::ui {

namespace {

// Computes menu item states as a plain list of menu, item number and on/off, without touching a
// menu. menuItemStates() builds the list from the status, the connection and the open windows, and
// withMissingWindows() then appends "off" entries for windows that are not built. An item can
// therefore occur twice, and the list has to be applied in order for the later entry to win.
void set(std::vector<ItemState>* out, MenuId menu, std::initializer_list<int> items, bool on)
{
    for (int i : items) {
        out->push_back({menu, i, on});
    }
}

}  // namespace

std::vector<ItemState> menuItemStates(const MenuInputs& in)
{
    std::vector<ItemState> out;
    // Models with their own Dock menu number its items differently, so each rule for that menu
    // exists in two forms.
    const bool k6200 = lv::models::modelRow(in.deviceType).ownDockMenu;
    if (in.status == 0) {
        if (k6200) {
            set(&out, MenuId::Dock, {2}, true);
            set(&out, MenuId::Dock, {0}, in.connected);
            set(&out, MenuId::Dock, {3, 4}, !in.qmOn);
        } else {
            set(&out, MenuId::Dock, {3}, true);
            set(&out, MenuId::Dock, {0, 1, 7}, in.connected);
            set(&out, MenuId::Dock, {4, 5}, !in.qmOn);
        }
        set(&out, MenuId::DockHelp, {0, 1, 2, 4, 5, 6}, true);
        set(&out, MenuId::Bar, {0, 2, 9}, true);
        set(&out, MenuId::Bar, {3}, !in.qmOn);
        set(&out, MenuId::BarHelp, {0, 1, 2, 4}, true);
        return out;
    }
    // These values yield an empty list, which names no item at all. Values 1 to 8, 10 and 11 go on
    // to the busy rules.
    if (in.status == 9 || in.status > 11) {
        return out;
    }
    if (k6200) {
        set(&out, MenuId::Dock, {0, 2, 3, 4}, false);
    } else {
        set(&out, MenuId::Dock, {0, 1, 3, 4, 5, 7}, false);
    }
    set(&out, MenuId::Bar, {0, 3, 9}, false);
    // With the click menu open, item 2 gets no entry here, neither on nor off.
    if (!in.clickMenuOpen) {
        set(&out, MenuId::Bar, {2}, false);
    }
    // A modal window also blocks the help menus. Otherwise help stays usable while busy, except
    // items 4 and 5 of the Dock's help menu.
    if (in.modal) {
        set(&out, MenuId::DockHelp, {0, 1, 2, 4, 5, 6}, false);
        set(&out, MenuId::BarHelp, {0, 1, 2, 4}, false);
    } else {
        set(&out, MenuId::DockHelp, {0, 1, 2, 6}, true);
        set(&out, MenuId::DockHelp, {4, 5}, false);
        set(&out, MenuId::BarHelp, {0, 1, 2, 4}, true);
    }
    return out;
}

std::vector<ItemState> withMissingWindows(std::vector<ItemState> states, const MenuInputs& in,
                                          const WindowsBuilt& built)
{
    const bool k6200 = lv::models::modelRow(in.deviceType).ownDockMenu;
    // Adds entries only for a missing window. A built one never switches an item on, so the
    // earlier rule stands.
    const auto off = [&states](MenuId menu, std::initializer_list<int> items, bool missing) {
        if (missing) {
            set(&states, menu, items, false);
        }
    };
    off(MenuId::Dock, {k6200 ? 3 : 4}, !built.settings);
    off(MenuId::Dock, {k6200 ? 4 : 5}, !built.clickMenu);
    if (!k6200) {
        off(MenuId::Dock, {7}, !built.consumables);
    }
    off(MenuId::DockHelp, {4}, !built.about);
    off(MenuId::DockHelp, {5}, !built.preferences);
    off(MenuId::Bar, {0}, !built.about);
    off(MenuId::Bar, {2}, !built.preferences);
    off(MenuId::Bar, {3}, !built.settings);
    off(MenuId::Bar, {4}, !built.profileManager);
    off(MenuId::Bar, {6}, !built.consumables);
    return states;
}

}  // namespace lv::ui
