// Windows kept on their screen under the offscreen platform (one screen).
#include "lvplat/KeepOnScreen.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

void ensureKeepOnScreenApplication()
{
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "lvplat_widgets_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // kept for the whole test program
    }
}

TEST(KeepOnScreen, AFrameIsMovedInsideTheAreaAsLittleAsPossible)
{
    const QRect area(0, 0, 1280, 800);
    const struct
    {
        const char* name;
        QRect frame;
        QPoint corner;
    } cases[] = {
        {"inside stays", QRect(100, 100, 400, 300), QPoint(100, 100)},
        {"below the bottom", QRect(300, 289, 600, 601), QPoint(300, 199)},
        {"past the right", QRect(1000, 50, 400, 300), QPoint(880, 50)},
        {"above and left", QRect(-20, -40, 400, 300), QPoint(0, 0)},
        {"taller than the area", QRect(10, 100, 400, 900), QPoint(10, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.corner, lv::plat::placeInside(c.frame, area));
    }
}

// A window that grows past the bottom of its screen (a dialog showing its options) comes
// back up, and is never made taller than the screen.
TEST(KeepOnScreen, AWindowThatGrowsComesBackOnItsScreen)
{
    ensureKeepOnScreenApplication();
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    lv::plat::keepOnScreen(&window);
    window.show();
    const int left = window.frameGeometry().left();
    const QRect area = window.screen()->availableGeometry();
    window.resize(300, area.height() - 50);
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().y();
    EXPECT_EQ(left, window.frameGeometry().left());  // only moved up
    window.resize(300, area.height() + 200);
    EXPECT_LE(window.height(), area.height());
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    window.move(area.right() - 100, 10);
    window.hide();
    window.show();
    EXPECT_TRUE(area.contains(window.frameGeometry()));
}

// Once the program keeps its windows on the screen, a window shown larger than the screen or
// past its edge comes inside it, with no keeper of its own; a window that places itself and the
// tray icon's window (outside the window manager's care) are left where they are put.
TEST(KeepOnScreen, EveryWindowOfTheProgramIsKeptButThoseThatPlaceThemselves)
{
    ensureKeepOnScreenApplication();
    lv::plat::keepWindowsOnScreen();
    lv::plat::keepWindowsOnScreen();  // a second call changes nothing
    QWidget probe;
    const QRect area = probe.screen()->availableGeometry();
    const QRect outside(area.right() - 50, area.top() + 10, 300, 200);

    QWidget plain;
    plain.setGeometry(area.left() + 10, area.top() + 10, area.width() + 300, 200);
    plain.show();
    EXPECT_TRUE(area.contains(plain.frameGeometry())) << "as wide as the screen at most";
    QWidget moved;
    moved.setGeometry(outside);
    moved.show();
    EXPECT_TRUE(area.contains(moved.frameGeometry()));

    QWidget menu;
    lv::plat::placesItself(&menu);
    menu.setGeometry(outside);
    menu.show();
    EXPECT_EQ(outside.topLeft(), menu.geometry().topLeft());
    QWidget tray(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    tray.setGeometry(outside);
    tray.show();
    EXPECT_EQ(outside.topLeft(), tray.geometry().topLeft());
}

}  // namespace
