// Reordering the destinations in the customize window with the mouse, as a user drags a row,
// on an X server of the test's own (Qt's offscreen platform has no drag and drop): a quick
// drag and a slow one, dropped in a row or on the line between two.
#include "WindowHarness.h"

#include "lvhopdeck/QMCustomize.h"
#include "lvtest/MouseDrag.h"
#include "lvtest/OwnDisplay.h"

#include <QTableWidget>
#include <QTest>

namespace {

using lv::hopdeck::QMCustomizeSettingWndController;

std::string g_noDisplay;

class CustomizeDrag : public lv::test::WindowHarness
{
protected:
    // before the harness makes the program's QApplication
    static void SetUpTestSuite() { g_noDisplay = lv::test::ownDisplay(1280, 800); }
    void SetUp() override
    {
        if (!g_noDisplay.empty()) {
            GTEST_SKIP() << g_noDisplay;
        }
    }

    std::vector<std::string> order(const QMCustomizeSettingWndController& c) const
    {
        std::vector<std::string> ids;
        for (const auto& r : c.rows()) {
            ids.push_back(r.bundleId.substr(r.bundleId.size() - 1));  // "1" for dest1
        }
        return ids;
    }
};

TEST_F(CustomizeDrag, AQuickOrSlowDragOfARowReordersTheDestinations)
{
    struct Case
    {
        const char* name;
        int from;
        int onto;      // the row the drag ends in
        double where;  // how far down that row it ends, 0 its top line, 1 its bottom
        int moves;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"quick_into_the_upper_half_of_a_row_below", 0, 2, 0.35, 1, {"2", "1", "3", "4"}},
        {"quick_into_the_lower_half_of_a_row_below", 0, 2, 0.65, 3, {"2", "3", "1", "4"}},
        {"quick_into_a_row_above", 3, 1, 0.4, 2, {"1", "4", "2", "3"}},
        {"slow_onto_the_line_between_two_rows", 0, 3, 0.02, 30, {"2", "3", "1", "4"}},
    };
    listDestinations(4);
    ASSERT_EQ(0u, startRun());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().showCustomizeWnd();
        QMCustomizeSettingWndController* customize = window().customizeController();
        ASSERT_NE(nullptr, customize);
        ASSERT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), order(*customize));
        auto* table = customize->window()->findChild<QTableWidget*>();
        ASSERT_NE(nullptr, table);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(customize->window()));
        const QRect from = table->visualRect(table->model()->index(c.from, 0));
        const QRect onto = table->visualRect(table->model()->index(c.onto, 0));
        ASSERT_TRUE(lv::test::dragWithMouse(
            table->viewport(), from.center(),
            QPoint(onto.center().x(), onto.top() + static_cast<int>(onto.height() * c.where)),
            c.moves));
        EXPECT_EQ(c.order, order(*customize));
        customize->cancelAction();
    }
}

}  // namespace
