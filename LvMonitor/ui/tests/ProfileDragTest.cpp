// Reordering the profiles with the mouse, as a user drags a row, on an X server of the test's
// own (Qt's offscreen platform has no drag and drop): a quick drag and a slow one, dropped in
// the middle of a row or on the line between two.
#include "SettingsWindowFixture.h"

#include "lvtest/MouseDrag.h"
#include "lvtest/OwnDisplay.h"
#include "lvui/LvManagerSettingWndController.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lv::test {

namespace {

using lv::ui::LvManagerSettingWndController;

class ProfileDrag : public SettingsWindowFixture
{
protected:
    void SetUp() override
    {
        m_noDisplay = ownDisplay(1280, 800);
        if (!m_noDisplay.empty()) {
            GTEST_SKIP() << m_noDisplay;
        }
        SettingsWindowFixture::SetUp();
    }
    void TearDown() override
    {
        if (m_noDisplay.empty()) {
            m_manager.reset();
            SettingsWindowFixture::TearDown();
        }
    }

    std::string m_noDisplay;
    std::unique_ptr<LvManagerSettingWndController> m_manager;
};

TEST_F(ProfileDrag, AQuickOrSlowDragOfARowReordersTheProfiles)
{
    struct Case
    {
        const char* name;
        int from;
        int onto;      // the row the drag ends on
        double where;  // how far down that row it ends, 0 its top line, 1 its bottom
        int moves;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"quick_into_the_lower_half_of_a_row_below", 1, 3, 0.65, 1, {"Beta", "Gamma", "Alpha"}},
        {"quick_into_the_upper_half_of_a_row_above", 3, 1, 0.35, 2, {"Gamma", "Alpha", "Beta"}},
        {"quick_into_the_lower_half_of_a_row_above", 3, 1, 0.65, 2, {"Alpha", "Gamma", "Beta"}},
        {"slow_onto_the_line_between_two_rows", 1, 3, 0.05, 30, {"Beta", "Alpha", "Gamma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(saveThreeProfiles());
        m_manager = std::make_unique<LvManagerSettingWndController>(&m_port);
        ASSERT_EQ(0, m_manager->openWindow());
        QTableView* table = m_manager->table();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table->window()));
        const QRect from = table->visualRect(table->model()->index(c.from, 0));
        const QRect onto = table->visualRect(table->model()->index(c.onto, 0));
        ASSERT_TRUE(dragWithMouse(
            table->viewport(), from.center(),
            QPoint(onto.center().x(), onto.top() + static_cast<int>(onto.height() * c.where)),
            c.moves));
        std::vector<std::string> shown;
        for (int r = 1; r < m_manager->numberOfRows(); ++r) {
            shown.push_back(m_manager->nameAt(r).toStdString());
        }
        EXPECT_EQ(c.names, shown);
        m_manager->closeWindow();
        m_manager.reset();
    }
}

}  // namespace

}  // namespace lv::test
