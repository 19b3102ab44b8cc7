// Menu item states by monitor status, connection, Zarer Aror switch and model family.
#include "lvui/MenuStates.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>

namespace {

using namespace lv::ui;

// The state each item ends with (none: untouched).
std::optional<bool> stateOf(const std::vector<ItemState>& states, MenuId menu, int index)
{
    // The loop runs through the whole list instead of leaving at the first match, so a later entry
    // for the same item overrides an earlier one. An item without an entry stays nullopt, which
    // the tests keep apart from false.
    std::optional<bool> found;
    for (const ItemState& s : states) {
        if (s.menu == menu && s.index == index) {
            found = s.enabled;
        }
    }
    return found;
}

// An `enabled` of nullopt expects the rules to leave the item alone, which is a stricter check
// than expecting it to be disabled.
struct Expect
{
    MenuId menu;
    int index;
    std::optional<bool> enabled;
};

TEST(MenuStates, IdleStatesFollowConnectionAndZarerArorSwitch)
{
    const struct
    {
        const char* name;
        // Filled by position: monitor status, scanner connected, Zarer Aror on, model number,
        // modal, click menu. Several neighbours are bool, so swapping two of them in the struct
        // would still compile and would change what each case means.
        MenuInputs in;
        std::vector<Expect> expect;
    } cases[] = {
        {"no scanner, Zarer Aror off",
         {0, false, false, 1, false, false},
         {{MenuId::Dock, 0, false},
          {MenuId::Dock, 1, false},
          {MenuId::Dock, 7, false},
          {MenuId::Dock, 3, true},
          {MenuId::Dock, 4, true},
          {MenuId::Dock, 5, true},
          {MenuId::Bar, 3, true},
          {MenuId::Dock, 2, std::nullopt},
          {MenuId::Dock, 6, std::nullopt}}},
        {"scanner, Zarer Aror on",
         {0, true, true, 1, false, false},
         {{MenuId::Dock, 0, true},
          {MenuId::Dock, 1, true},
          {MenuId::Dock, 7, true},
          {MenuId::Dock, 4, false},
          {MenuId::Dock, 5, false},
          {MenuId::Bar, 3, false},
          {MenuId::Bar, 0, true},
          {MenuId::Bar, 9, true},
          {MenuId::DockHelp, 5, true}}},
        {"K6200, no scanner, Zarer Aror on",
         {0, false, true, 30, false, false},
         {{MenuId::Dock, 0, false},
          {MenuId::Dock, 2, true},
          {MenuId::Dock, 3, false},
          {MenuId::Dock, 4, false},
          {MenuId::Dock, 1, std::nullopt},
          {MenuId::Dock, 7, std::nullopt}}},
        {"K6200, scanner, Zarer Aror off",
         {0, true, false, 31, false, false},
         {{MenuId::Dock, 0, true}, {MenuId::Dock, 3, true}, {MenuId::Dock, 4, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ItemState> states = menuItemStates(c.in);
        for (const Expect& e : c.expect) {
            // Both sides are optionals, so false against nullopt fails: an item that is disabled
            // is not the same as one left untouched.
            EXPECT_EQ(e.enabled, stateOf(states, e.menu, e.index))
                << static_cast<int>(e.menu) << " item " << e.index;
        }
    }
}

TEST(MenuStates, BusyDisablesScanningAndKeepsHelpUnlessModal)
{
    // Status 0 is idle and 9 is left out because it changes nothing; both have their own tests.
    for (std::uint32_t status : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 11u}) {
        SCOPED_TRACE(status);
        const auto states = menuItemStates({status, true, false, 1, false, false});
        // The scanner is connected and Zarer Aror is off, inputs that leave Dock items 0 and 3
        // enabled at status 0. What disables them here is the status alone.
        for (int i : {0, 1, 3, 4, 5, 7}) {
            EXPECT_EQ(false, stateOf(states, MenuId::Dock, i)) << i;
        }
        for (int i : {0, 2, 3, 9}) {
            EXPECT_EQ(false, stateOf(states, MenuId::Bar, i)) << i;
        }
        for (int i : {0, 1, 2, 6}) {
            EXPECT_EQ(true, stateOf(states, MenuId::DockHelp, i)) << i;
        }
        // Item 4 is where the two help menus part: disabled in the Dock's, enabled in the menu
        // bar's. One shared table for both would break this.
        EXPECT_EQ(false, stateOf(states, MenuId::DockHelp, 4));
        EXPECT_EQ(true, stateOf(states, MenuId::BarHelp, 4));
    }
    // Status 6 again, now with the modal input set. Items 0, 1, 2 and 6 of the Dock help, enabled
    // in the loop above, must now be disabled too.
    const auto modal = menuItemStates({6, true, false, 1, true, false});
    for (int i : {0, 1, 2, 4, 5, 6}) {
        EXPECT_EQ(false, stateOf(modal, MenuId::DockHelp, i)) << i;
    }
    EXPECT_EQ(false, stateOf(modal, MenuId::BarHelp, 0));
    // the click menu keeps menu-bar item 2
    EXPECT_EQ(std::nullopt,
              stateOf(menuItemStates({1, true, false, 1, false, true}), MenuId::Bar, 2));
    // Model 30 has its own Dock layout: item 2 is disabled while busy, and item 1, which model 1
    // disables, gets no entry.
    const auto k6200 = menuItemStates({6, true, false, 30, false, false});
    for (int i : {0, 2, 3, 4}) {
        EXPECT_EQ(false, stateOf(k6200, MenuId::Dock, i)) << i;
    }
    EXPECT_EQ(std::nullopt, stateOf(k6200, MenuId::Dock, 1));
}

// Status 9 lies inside the busy range and 12 just above it. An empty list means that no item is
// touched, not that all are disabled.
TEST(MenuStates, StatusNineAndAboveElevenChangeNothing)
{
    EXPECT_TRUE(menuItemStates({9, true, false, 1, false, false}).empty());
    EXPECT_TRUE(menuItemStates({12, true, false, 1, false, false}).empty());
}

// An item whose window is not built is disabled whatever the status allows; the others keep
// the rules' states, and the K6200 menu's own positions are used.
TEST(MenuStates, ItemsOfWindowsNotBuiltAreDisabled)
{
    const MenuInputs idle8830{0, true, false, 1, false, false};
    const MenuInputs idleK6200{0, true, false, 30, false, false};
    // Sets one flag and relies on the others starting as false; the disabled items in the table
    // below depend on that.
    WindowsBuilt onlyAbout;
    onlyAbout.about = true;
    // The inputs are passed a second time because the positions to disable depend on the model:
    // Dock items 4, 5 and 7 here, 3 and 4 on the K6200.
    const auto s = withMissingWindows(menuItemStates(idle8830), idle8830, onlyAbout);
    for (const Expect& e : std::vector<Expect>{{MenuId::Dock, 4, false},
                                               {MenuId::Dock, 5, false},
                                               {MenuId::Dock, 7, false},
                                               {MenuId::Dock, 0, true},
                                               {MenuId::Dock, 3, true},
                                               {MenuId::DockHelp, 4, true},
                                               {MenuId::DockHelp, 5, false},
                                               {MenuId::Bar, 0, true},
                                               {MenuId::Bar, 2, false},
                                               {MenuId::Bar, 3, false},
                                               {MenuId::Bar, 4, false},
                                               {MenuId::Bar, 6, false},
                                               {MenuId::Bar, 9, true}}) {
        EXPECT_EQ(e.enabled, stateOf(s, e.menu, e.index))
            << static_cast<int>(e.menu) << " " << e.index;
    }
    // The first test shows Dock items 3 and 4 enabled for a connected K6200 with the switch off,
    // so here the missing windows disable them. Item 2 stays enabled with no window built at all.
    const auto k = withMissingWindows(menuItemStates(idleK6200), idleK6200, WindowsBuilt{});
    EXPECT_EQ(false, stateOf(k, MenuId::Dock, 3));
    EXPECT_EQ(false, stateOf(k, MenuId::Dock, 4));
    EXPECT_EQ(true, stateOf(k, MenuId::Dock, 2));
    // with every window built the rules stand as they are
    const WindowsBuilt all{true, true, true, true, true, true};
    // The lists are compared whole, order and repeated entries included, so with nothing missing
    // the function may not even append an entry that changes no state.
    EXPECT_EQ(menuItemStates(idle8830),
              withMissingWindows(menuItemStates(idle8830), idle8830, all));
}

}  // namespace
