// The profile manager and the profile click menu offscreen, on a temporary home with the
// settings store's real files (screens faked): reordering by a synthesized drop, renaming
// (onto a taken name too), deleting, the apply question; the menu's place by the Dock's
// side, its scrolling, and a choice that saves only the current profile's index.
#include "SettingsWindowFixture.h"
#include "UiTestBundle.h"

#include "lvmonitor/ConfigKeys.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvui/LvClickMenuWndController.h"
#include "lvui/LvManagerSettingWndController.h"
#include "lvui/TrayPlaces.h"

#include <QApplication>
#include <QComboBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lv::test {

namespace {

using lv::ui::LvClickMenuWndController;
using lv::ui::LvMainWndController;
using lv::ui::LvManagerSettingWndController;
using lv::ui::test::saveArtefact;

/// Three saved profiles after the default one; the second ("Beta") is current.
class ProfileWindows : public SettingsWindowFixture
{
protected:
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(
                             NConfigMethods::GetConfigSettingCount(), name));
        }
        ASSERT_EQ(0, NConfigMethods::SetConfigSettingIndex(2));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
    }

    void TearDown() override
    {
        if (m_manager && m_manager->isWindowOpenning()) {
            m_manager->closeWindow();
        }
        m_manager.reset();
        if (m_menu && m_menu->isWindowOpenning()) {
            m_menu->closeWindow();
        }
        m_menu.reset();
        SettingsWindowFixture::TearDown();
    }

    /// The saved profiles' names as stored.
    std::vector<std::string> storedNames() const
    {
        std::vector<std::string> out;
        const lv::plist::Dict d = domain();
        const auto it = d.find("Scanning Settings");
        if (it == d.end() || it->second.asArray() == nullptr) {
            return out;
        }
        for (const lv::plist::Value& v : *it->second.asArray()) {
            const lv::plist::Dict* p = v.asDict();
            if (p == nullptr) {
                continue;
            }
            const auto name = p->find("Setting Name");
            if (name != p->end() && name->second.asString() != nullptr) {
                out.push_back(*name->second.asString());
            }
        }
        return out;
    }

    std::vector<std::string> shownNames() const
    {
        std::vector<std::string> out;
        for (int r = 1; r < m_manager->numberOfRows(); ++r) {
            out.push_back(m_manager->nameAt(r).toStdString());
        }
        return out;
    }

    LvManagerSettingWndController& openManager()
    {
        m_manager = std::make_unique<LvManagerSettingWndController>(&m_port);
        EXPECT_EQ(0, m_manager->openWindow());
        QApplication::processEvents();
        return *m_manager;
    }

    /// Drags `from` and drops it above row `to` through the table model; false when refused.
    bool dragAndDrop(int from, int to)
    {
        QAbstractItemModel* model = m_manager->model();
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(from, 0)}));
        if (!data) {
            return false;
        }
        if (!model->canDropMimeData(data.get(), Qt::MoveAction, to, 0, QModelIndex())) {
            return false;
        }
        return model->dropMimeData(data.get(), Qt::MoveAction, to, 0, QModelIndex());
    }

    /// The apply question answered: 0 Apply, 1 Cancel, 2 Not Apply.
    void closeAndAnswer(int button)
    {
        EXPECT_FALSE(m_manager->closeWndAction());
        ASSERT_NE(nullptr, m_manager->sheet());
        m_manager->sheetWindowAction(m_manager->sheet(), button, 0);
        QApplication::processEvents();
    }

    std::unique_ptr<LvManagerSettingWndController> m_manager;
    std::unique_ptr<LvClickMenuWndController> m_menu;
};

TEST_F(ProfileWindows, ADropReordersTheStoredProfilesAndTheCurrentProfileFollows)
{
    struct Case
    {
        int from, to;
        std::vector<std::string> names;
        long index;  // "Setting Index" after Apply (Beta stays current)
    };
    const Case cases[] = {
        {3, 1, {"Gamma", "Alpha", "Beta"}, 3},
        {2, 1, {"Beta", "Alpha", "Gamma"}, 1},
        {1, 4, {"Beta", "Gamma", "Alpha"}, 1},
        {2, 4, {"Alpha", "Gamma", "Beta"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " above " + std::to_string(c.to));
        ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
        ASSERT_EQ(0, NConfigMethods::SetConfigSettingIndex(2));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
        const std::vector<std::string> before = storedNames();
        openManager();
        EXPECT_EQ(2, m_manager->savedIndex());
        ASSERT_TRUE(dragAndDrop(c.from, c.to));
        EXPECT_EQ(c.names, shownNames());
        EXPECT_EQ(before, storedNames());  // nothing stored before Apply
        closeAndAnswer(0);
        EXPECT_FALSE(m_manager->isWindowOpenning());
        EXPECT_EQ(c.names, storedNames());
        EXPECT_EQ(c.index, saved(kCfgSettingIndex));
        ASSERT_NO_FATAL_FAILURE(saveThreeProfiles());  // the order back for the next case
    }
    EXPECT_EQ(static_cast<std::size_t>(std::size(cases)),
              std::count(m_port.closed.begin(), m_port.closed.end(),
                         lv::coord::WindowId::ProfileManager));
}

TEST_F(ProfileWindows, TheDefaultProfileAndTheDraggedRowsOwnPlacesRefuseADrop)
{
    openManager();
    QAbstractItemModel* model = m_manager->model();
    // the default profile is never dragged
    EXPECT_EQ(nullptr, model->mimeData({model->index(0, 0)}));
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(2, 0)}));
    ASSERT_NE(nullptr, data);
    for (int to : {0, 2, 3}) {  // above the default profile, its own row, the row below
        EXPECT_FALSE(model->canDropMimeData(data.get(), Qt::MoveAction, to, 0, QModelIndex()))
            << to;
        EXPECT_FALSE(model->dropMimeData(data.get(), Qt::MoveAction, to, 0, QModelIndex())) << to;
    }
    // onto a row
    EXPECT_FALSE(model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, model->index(1, 0)));
    EXPECT_TRUE(model->canDropMimeData(data.get(), Qt::MoveAction, 1, 0, QModelIndex()));
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Gamma"}), shownNames());
    EXPECT_FALSE(m_manager->changed());
    // and it is neither renamed nor deleted
    EXPECT_FALSE(model->flags(model->index(0, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(model->flags(model->index(1, 0)).testFlag(Qt::ItemIsEditable));
    m_manager->selectRow(0);
    EXPECT_FALSE(m_manager->operationButton()->isVisibleTo(m_manager->window()));
    EXPECT_TRUE(m_manager->disabledOperationButton()->isVisibleTo(m_manager->window()));
    m_manager->removeProfile();
    EXPECT_EQ(4, m_manager->numberOfRows());
    // unchanged, the window closes without a question
    EXPECT_FALSE(m_manager->closeWndAction());
    EXPECT_EQ(nullptr, m_manager->sheet());
    EXPECT_FALSE(m_manager->isWindowOpenning());
}

TEST_F(ProfileWindows, RenamingKeepsTheNameTrimmedAndDropsInvalidNames)
{
    struct Case
    {
        QString typed;
        const char* shown;  // row 1 afterwards
        bool changed;
    };
    const Case cases[] = {
        {"  Delta \n", "Delta", true},
        {" Alpha ", "Alpha", false},  // the same name
        {"   ", "Alpha", false},
        {QString(33, QLatin1Char('x')), "Alpha", false},
        {QString(32, QLatin1Char('y')), "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        openManager();
        m_manager->model()->setData(m_manager->model()->index(1, 0), c.typed, Qt::EditRole);
        EXPECT_EQ(nullptr, m_manager->sheet());
        EXPECT_EQ(c.shown, m_manager->nameAt(1).toStdString());
        EXPECT_EQ(c.changed, m_manager->changed());
        if (c.changed) {
            closeAndAnswer(2);  // Not Apply: nothing stored
        } else {
            m_manager->closeWindow();
        }
        EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Gamma"}), storedNames());
    }
}

TEST_F(ProfileWindows, RenamingOntoATakenNameReplacesOnYesAndKeepsOnNo)
{
    LvManagerSettingWndController& m = openManager();
    // row 1 ("Alpha") renamed "Gamma": the question, then No
    m.selectRow(1);
    m.renameProfile();
    QApplication::processEvents();
    saveArtefact(m.window(), "profile-manager-renaming.png");
    m.model()->setData(m.model()->index(1, 0), QString(" Gamma "), Qt::EditRole);
    ASSERT_NE(nullptr, m.sheet());
    EXPECT_FALSE(m.shouldEdit(2));  // no editing while the question is open
    saveArtefact(m.window(), "profile-manager-replace-question.png");
    // Yes drops the profile that holds the name: Return (No) and Esc keep it
    EXPECT_TRUE(m.sheet()->window()->findChild<QPushButton*>("m_btnButton2")->isDefault());
    EXPECT_FALSE(m.sheet()->window()->findChild<QPushButton*>("m_btnButton1")->isDefault());
    QTest::keyClick(m.sheet()->window(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Gamma"}), shownNames());
    EXPECT_FALSE(m.changed());
    EXPECT_TRUE(m.shouldEdit(2));
    m.model()->setData(m.model()->index(1, 0), QString("Gamma"), Qt::EditRole);
    ASSERT_NE(nullptr, m.sheet());
    QTest::keyClick(m.sheet()->window(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Gamma"}), shownNames());
    EXPECT_FALSE(m.changed());
    // again, Yes: the edited profile takes the place of the one that held the name
    m.model()->setData(m.model()->index(1, 0), QString("Gamma"), Qt::EditRole);
    ASSERT_NE(nullptr, m.sheet());
    m.sheetWindowAction(m.sheet(), 0, 0);
    QApplication::processEvents();
    EXPECT_EQ((std::vector<std::string>{"Beta", "Gamma"}), shownNames());
    EXPECT_TRUE(m.changed());
    EXPECT_EQ(1, m.savedIndex());  // "Beta" stays current
    closeAndAnswer(0);
    EXPECT_EQ((std::vector<std::string>{"Beta", "Gamma"}), storedNames());
    EXPECT_EQ(1, saved(kCfgSettingIndex));
}

TEST(ProfileManagerRules, TheCurrentProfileFollowsAReplacingRename)
{
    struct Case
    {
        int current, r, d, rows;
        int expected;
    };
    // rows: 0 default, 1 A, 2 B, 3 C; r takes d's name
    const Case cases[] = {
        {2, 1, 3, 4, 1},  // B, after A went: 1
        {3, 1, 3, 4, 2},  // C lost its name: the renamed A, now at 2
        {1, 1, 3, 4, 2},  // A itself, at C's place
        {1, 3, 1, 4, 1},  // A lost its name: C took row 1
        {2, 3, 1, 4, 2},  // B stays
        {0, 2, 0, 4, 0},  // the default profile took B's settings
        {3, 2, 0, 4, 2},  // C moves up as B goes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected,
                  LvManagerSettingWndController::indexAfterReplacing(c.current, c.r, c.d, c.rows))
            << c.current << " " << c.r << "->" << c.d;
    }
}

TEST_F(ProfileWindows, DeletingFollowsTheCurrentProfileAndNotApplyLeavesTheFile)
{
    struct Case
    {
        int row;
        int savedIndex;  // the current profile (2, "Beta") afterwards
    };
    for (const Case c : {Case{1, 1}, Case{2, 0}, Case{3, 2}}) {
        SCOPED_TRACE(c.row);
        const lv::plist::Dict before = domain();
        openManager();
        m_manager->selectRow(c.row);
        EXPECT_TRUE(m_manager->operationButton()->isVisibleTo(m_manager->window()));
        m_manager->removeProfile();
        EXPECT_EQ(3, m_manager->numberOfRows());
        EXPECT_EQ(c.savedIndex, m_manager->savedIndex());
        closeAndAnswer(1);  // Cancel: the window stays
        EXPECT_TRUE(m_manager->isWindowOpenning());
        closeAndAnswer(2);  // Not Apply
        EXPECT_FALSE(m_manager->isWindowOpenning());
        EXPECT_EQ(before, domain());
    }
}

TEST_F(ProfileWindows, TheManageItemOpensTheManagerOverTheSettingsWindowAndHandsTheChangeBack)
{
    LvMainWndController& w = open();
    QComboBox* popup = w.window()->findChild<QComboBox*>("m_btnScanSetting");
    ASSERT_NE(nullptr, popup);
    const int shownProfile = popup->currentIndex();
    popup->activated(popup->count() - 1);  // "Manage profiles..."
    QApplication::processEvents();
    LvManagerSettingWndController& m = w.managerSettingWindow();
    ASSERT_TRUE(m.isWindowOpenning());
    EXPECT_TRUE(w.isCovered());
    EXPECT_TRUE(w.isChildWindowOpenning());
    EXPECT_EQ(shownProfile, popup->currentIndex());
    saveArtefact(m.window(), "profile-manager.png");
    m.model()->setData(m.model()->index(3, 0), QString("Omega"), Qt::EditRole);
    const std::vector<std::string> stored = storedNames();
    EXPECT_FALSE(m.closeWndAction());  // no question over the settings window
    EXPECT_EQ(nullptr, m.sheet());
    EXPECT_FALSE(m.isWindowOpenning());
    EXPECT_FALSE(w.isCovered());
    EXPECT_TRUE(w.applyButton()->isEnabled());
    EXPECT_EQ("Omega", popup->itemText(3).toStdString());
    EXPECT_EQ(stored, storedNames());  // kept in memory until the settings window saves
}

// ---- The click menu

TEST(ClickMenuRules, TheMenuSits130PointsFromTheDockSide)
{
    const QRect frame(0, 0, 1280, 800);
    const QRect visible(0, 0, 1280, 760);  // a 40-point Dock at the bottom
    const QSize size(200, 110);
    const int row = 22;
    struct Case
    {
        const char* side;
        QPoint pointer;
        QPoint place;
    };
    const Case cases[] = {
        {"left", QPoint(40, 500), QPoint(130, 390)},
        {"left", QPoint(40, 60), QPoint(130, 0)},  // kept inside the visible area
        {"right", QPoint(1250, 500), QPoint(1280 - 200 - 130, 390)},
        // its bottom 130 points and a row above the screen's bottom, under the pointer
        {"bottom", QPoint(600, 790), QPoint(600, 800 - 130 - 22 - 110)},
        {"Bottom", QPoint(1250, 790), QPoint(1280 - 200, 538)},
        {"BOTTOM", QPoint(-20, 790), QPoint(0, 538)},
        {"top", QPoint(600, 10), QPoint(950, 0)},  // any other side counts as the right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.side) + " " + std::to_string(c.pointer.x()));
        EXPECT_EQ(c.place, lv::ui::clickMenuPlace(c.side, c.pointer, size, row, frame, visible));
    }
    // whole rows only: at the bottom the Dock's gap is left free as well
    EXPECT_EQ(20, lv::ui::clickMenuVisibleRows("bottom", 20, row, 0, frame, visible));
    EXPECT_EQ((760 - 90) / 22, lv::ui::clickMenuVisibleRows("bottom", 40, row, 0, frame, visible));
    EXPECT_EQ(760 / 22, lv::ui::clickMenuVisibleRows("left", 40, row, 0, frame, visible));
    EXPECT_EQ((760 - 4) / 22, lv::ui::clickMenuVisibleRows("right", 40, row, 4, frame, visible));
}

// Beside the tray icon: on the side away from the screen edge the icon sits at, centred on
// it, kept inside the visible area.
TEST(ClickMenuRules, BesideTheTrayIconAwayFromItsScreenEdge)
{
    const QRect frame(0, 0, 1280, 800);
    const QRect visible(0, 32, 1280, 768);  // a 32-point panel at the top
    const QSize size(200, 110);
    struct Case
    {
        const char* name;
        QRect icon;
        QPoint place;
    };
    const Case cases[] = {
        {"top_right", QRect(1240, 8, 16, 16), QPoint(1280 - 200, 32)},
        {"top_middle", QRect(632, 8, 16, 16), QPoint(539, 32)},
        {"bottom_left", QRect(8, 776, 16, 16), QPoint(0, 776 - 4 - 110)},
        {"left_middle", QRect(4, 392, 16, 16), QPoint(24, 344)},
        {"right_middle", QRect(1260, 392, 16, 16), QPoint(1260 - 4 - 200, 344)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.place, lv::ui::besideIconPlace(c.icon, size, frame, visible));
    }
}

class ClickMenu : public ProfileWindows
{
protected:
    LvClickMenuWndController& openMenu(const QRect& screen, const char* dock)
    {
        writeDock(dock);
        m_menu = std::make_unique<LvClickMenuWndController>(m_port,
                                                            [screen] { return screen.center(); });
        m_menu->setScreenLookup([screen](QPoint, QRect* f, QRect* v) {
            *f = screen;
            *v = screen;
        });
        m_menu->setCursorSource([this] { return m_cursor; });
        EXPECT_EQ(0, m_menu->openWindow());
        QApplication::processEvents();
        return *m_menu;
    }

    /// The Dock's side in its preferences domain; none: no domain.
    static void writeDock(const char* side)
    {
        const std::filesystem::path file = lv::paths::preferencesDir() / "com.apple.dock.plist";
        if (side == nullptr) {
            std::filesystem::remove(file);
            return;
        }
        writePlist(file,
                   lv::plist::Value(lv::plist::Dict{{"orientation", lv::plist::Value(side)}}));
    }

    QPoint m_cursor;
};

TEST_F(ClickMenu, OpensByTheDockSideAndReturnSavesOnlyTheSettingIndex)
{
    const QRect screen(0, 0, 1024, 768);
    struct Case
    {
        const char* dock;  // null: no Dock preference (the bottom)
        int expected;      // the edge's distance
    };
    for (const Case c : {Case{"left", 130}, Case{"right", 130}, Case{nullptr, 130 + 22}}) {
        SCOPED_TRACE(c.dock != nullptr ? c.dock : "missing");
        LvClickMenuWndController& m = openMenu(screen, c.dock);
        const QRect g = m.window()->frameGeometry();
        EXPECT_EQ(4 * 22, g.height());
        if (c.dock == nullptr) {
            EXPECT_EQ(c.expected, screen.bottom() + 1 - (g.bottom() + 1));
        } else if (std::string(c.dock) == "left") {
            EXPECT_EQ(c.expected, g.left());
        } else {
            EXPECT_EQ(c.expected, screen.right() - g.right());
        }
        EXPECT_FALSE(m.isDraggable());
        EXPECT_EQ(2, m.view()->selectedIndex());
        m.cancelAction();
        EXPECT_FALSE(m.isWindowOpenning());
    }
    // a tray icon that tells where it is wins over the Dock's side: the menu hangs below the
    // icon of a panel at the top
    {
        writeDock("bottom");
        m_menu = std::make_unique<LvClickMenuWndController>(m_port,
                                                            [screen] { return screen.center(); });
        m_menu->setScreenLookup([screen](QPoint, QRect* f, QRect* v) {
            *f = screen;
            *v = screen;
        });
        const QRect icon(980, 4, 24, 24);
        m_menu->setIconPlace([icon] { return icon; });
        ASSERT_EQ(0, m_menu->openWindow());
        const QRect g = m_menu->window()->frameGeometry();
        EXPECT_EQ(icon.bottom() + 1 + 4, g.top());
        EXPECT_EQ(screen.right(), g.right()) << "kept on the screen beside the icon";
        m_menu->cancelAction();
    }
    const lv::plist::Dict before = domain();
    LvClickMenuWndController& m = openMenu(screen, "bottom");
    QTest::keyClick(m.window(), Qt::Key_Down);
    EXPECT_EQ(3, m.view()->movedIndex());
    EXPECT_EQ(2, m.view()->selectedIndex());  // the check mark stays until a choice
    saveArtefact(m.window(), "click-menu.png");
    QTest::keyClick(m.window(), Qt::Key_Return);
    EXPECT_FALSE(m.isWindowOpenning());
    lv::plist::Dict after = domain();
    EXPECT_EQ(3, saved(kCfgSettingIndex));
    after.insert_or_assign("Setting Index", before.at("Setting Index"));
    EXPECT_EQ(before, after);  // nothing else changed
    EXPECT_EQ(
        5, std::count(m_port.closed.begin(), m_port.closed.end(), lv::coord::WindowId::ClickMenu));
    // Enter and a click choose as well; a click below the list takes the last row
    openMenu(screen, "bottom");
    QTest::keyClick(m_menu->window(), Qt::Key_Up);
    QTest::keyClick(m_menu->window(), Qt::Key_Enter);
    EXPECT_EQ(2, saved(kCfgSettingIndex));
    openMenu(screen, "bottom");
    m_menu->choose(9);
    EXPECT_EQ(3, saved(kCfgSettingIndex));
}

TEST_F(ClickMenu, ALongListScrollsARowPerTickInItsBandsByTheWheelAndTheArrows)
{
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    while (NConfigMethods::GetConfigSettingCount() < 20) {
        ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(
                         NConfigMethods::GetConfigSettingCount(),
                         "Profile " + std::to_string(NConfigMethods::GetConfigSettingCount())));
    }
    ASSERT_EQ(0, NConfigMethods::SetConfigSettingIndex(0));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    // a 400-point screen with the Dock at the bottom: (400 - 130) / 22 = 12 whole rows
    const QRect screen(0, 0, 800, 400);
    LvClickMenuWndController& m = openMenu(screen, "bottom");
    lv::ui::LvClickMenuView& v = *m.view();
    ASSERT_EQ(12, m.scrollNumber());
    EXPECT_EQ(12 * 22, m.window()->height());
    EXPECT_FALSE(m.isTicking());
    // the pointer in the bottom band: the timer starts, each tick scrolls one row
    const QPoint origin = m.window()->geometry().topLeft();
    m_cursor = origin + QPoint(50, m.window()->height() - 5);
    m.mouseMoved(m_cursor - origin);
    ASSERT_TRUE(m.isTicking());
    EXPECT_EQ(lv::ui::kClickMenuScrollTick, m.tickInterval());
    EXPECT_EQ(11, v.movedIndex());
    m.tick();
    EXPECT_EQ(1, v.showIndex());
    EXPECT_EQ(12, v.movedIndex());
    for (int i = 0; i < 10; ++i) {
        m.tick();
    }
    EXPECT_EQ(8, v.showIndex());  // the last row is shown: no further
    EXPECT_EQ(19, v.movedIndex());
    saveArtefact(m.window(), "click-menu-scrolled.png");
    // the top band back, one row
    m_cursor = origin + QPoint(50, 5);
    m.tick();
    EXPECT_EQ(7, v.showIndex());
    EXPECT_EQ(7, v.movedIndex());
    // the middle: nothing scrolls
    m_cursor = origin + QPoint(50, 100);
    m.tick();
    EXPECT_EQ(7, v.showIndex());
    // the wheel: towards the start moves the highlight up with it
    v.wheel(1);
    EXPECT_EQ(6, v.showIndex());
    EXPECT_EQ(6, v.movedIndex());
    // the arrows scroll once the highlight leaves the shown rows
    QTest::keyClick(m.window(), Qt::Key_Up);
    EXPECT_EQ(5, v.showIndex());
    EXPECT_EQ(5, v.movedIndex());
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(m.window(), Qt::Key_Down);
    }
    EXPECT_EQ(17, v.movedIndex());
    EXPECT_EQ(6, v.showIndex());
    QTest::keyClick(m.window(), Qt::Key_Escape);
    EXPECT_FALSE(m.isWindowOpenning());
    EXPECT_FALSE(m.isTicking());
    EXPECT_EQ(0, saved(kCfgSettingIndex));
}

}  // namespace

}  // namespace lv::test
