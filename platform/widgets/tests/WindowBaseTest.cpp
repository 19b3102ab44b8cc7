// The window base and the message sheet through their edge cases: centring over a parent or
// the screen, the cover that swallows clicks while a child is up, and the sheet's buttons
// (title ids, an index out of range, default against cancel). Each case starts from a fresh
// window and sheet and is read back as the user would meet it.
#include "WidgetTestBundle.h"

#include "lvplat/Forms.h"
#include "lvplat/LvMonitorWndController.h"
#include "lvplat/LvSheetWndController.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace lv::test {

namespace {

/// A 200 x 100 window with one button filling it; without a frame, so its frame is its size.
std::unique_ptr<QWidget> buttonWindow()
{
    // The window owns its layout and, through the parent argument, the button, so the returned
    // pointer is the one thing the caller has to keep.
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton("Press", window.get());
    button->setObjectName("press");
    // A push button's height is fixed by default, so the layout would leave bare window above and
    // below it; with this policy and the zero margins it covers the whole 200 x 100.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(button);
    window->setFixedSize(200, 100);
    return window;
}

// One table for the whole program, handed out by reference, so it outlives each controller built
// on it. ButtonWindow is its only entry, which is why "NoSuchWindow" can serve as an unknown name.
const lv::plat::FormTable& testForms()
{
    static const lv::plat::FormTable table = {{"ButtonWindow", &buttonWindow}};
    return table;
}

// The fixture is itself the sheet's delegate, so a test passes `this` when it makes a sheet. The
// action does nothing because the tests read the sheet's buttons and never press them.
class WindowBase : public lv::plat::test::WidgetTest, public lv::plat::LvSheetWndControllerDelegate
{
protected:
    void sheetWindowAction(lv::plat::LvSheetWndController*, int, std::uint32_t) override {}
};

// Holds references only: the objects belong to the loop body of the running case and must outlive
// the scene. `presses` is the very counter that the button's clicked handler raises, so observe
// can compare it before and after its own click.
struct Scene
{
    lv::plat::LvMonitorWndController& controller;
    lv::plat::LvSheetWndController& sheet;
    QWidget& parent;
    int& presses;
};

/// What the user meets: where the window is, how many covers lie on it, whether a click on
/// its button went through, and each sheet button's title, key and visibility.
std::string observe(Scene& s)
{
    QWidget* w = s.controller.window();
    std::string out = "at " + std::to_string(w->pos().x()) + "," + std::to_string(w->pos().y());
    // findChildren counts hidden children as well, so "covers 0" means that the cover is gone from
    // the window, not merely out of sight.
    out += " covers " + std::to_string(w->findChildren<QWidget*>("m_viewCover").size());
    const int before = s.presses;
    // The click goes to the native window, not to the button, so Qt picks the receiver by position
    // and a cover lying on top gets it first. (100, 50) is the middle of the 200 x 100 window. The
    // window must already have been shown, or there is no window handle to click on.
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, QPoint(100, 50));
    out += s.presses > before ? " click passes" : " click swallowed";
    for (const char* name : {"m_btnButton1", "m_btnButton2", "m_btnButton3"}) {
        const auto* b = s.sheet.window()->findChild<QPushButton*>(name);
        // A button without a key still gets the space after its title, hence "[OK ]", and a hidden
        // one without a key reads "[No  hidden]" with two spaces. isVisibleTo asks whether the
        // button would show along with its sheet, so the answer does not depend on the sheet being
        // on screen.
        out += " [" + b->text().toStdString() + " " + b->shortcut().toString().toStdString() +
               (b->isDefault() ? " default" : "") +
               (b->isVisibleTo(s.sheet.window()) ? "" : " hidden") + "]";
    }
    return out;
}

TEST_F(WindowBase, EdgeCasesOfPlacingCoveringAndTheSheetButtons)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(nullptr, screen);
    // The expected place is worked out from the real screen, since its size differs between
    // machines. A free area of 800 x 600 at 0,0 would give "at 300,250".
    const QRect area = screen->availableGeometry();
    const std::string centred = "at " + std::to_string(area.x() + (area.width() - 200) / 2) + "," +
                                std::to_string(area.y() + (area.height() - 100) / 2);
    // every sheet starts with the buttons OK, Cancel, Yes, all visible, none default
    const std::string sheetStart = " [OK ] [Cancel ] [Yes ]";

    struct Case
    {
        const char* name;
        std::function<void(Scene&)> act;
        std::string seen;
    };
    // The first case centres the 200 x 100 window over the parent: 100 + (600 - 200) / 2 = 300 and
    // 100 + (400 - 100) / 2 = 250. Cases that do not reposition stay at 0,0, where the loop puts
    // the window.
    const Case cases[] = {
        {"over a 600 x 400 parent at 100,100",
         [](Scene& s) { s.controller.repositionWindow(&s.parent); },
         "at 300,250 covers 0 click passes" + sheetStart},
        {"without a parent: centred on the screen",
         [](Scene& s) { s.controller.repositionWindow(nullptr); },
         centred + " covers 0 click passes" + sheetStart},
        {"covered twice: one cover, clicks swallowed",
         [](Scene& s) {
             s.controller.setEnable(false);
             s.controller.setEnable(false);
         },
         "at 0,0 covers 1 click swallowed" + sheetStart},
        {"covered then uncovered, twice",
         [](Scene& s) {
             // One enabling call has to take the cover away, and the second has to be harmless
             // with no cover left.
             s.controller.setEnable(false);
             s.controller.setEnable(true);
             s.controller.setEnable(true);
         },
         "at 0,0 covers 0 click passes" + sheetStart},
        {"title id 9 gives OK; index 3 and -1 change nothing",
         [](Scene& s) {
             // The flags after the title id are visible, default and cancel. Button 1 was Cancel
             // and turns to OK, so the fallback title shows. The two calls with a bad index ask
             // for a hidden default "No", which would be seen in the result if either reached a
             // button.
             s.sheet.setButton(1, 9, true, false, false);
             s.sheet.setButton(3, lv::plat::kSheetNo, false, true, false);
             s.sheet.setButton(-1, lv::plat::kSheetNo, false, true, false);
         },
         "at 0,0 covers 0 click passes [OK ] [OK ] [Yes ]"},
        {"default and cancel: Return only; cancel alone: Esc; hidden",
         [](Scene& s) {
             // A button that is both default and cancel gets the key of the default alone; Esc
             // goes to a button that is cancel without being default.
             s.sheet.setButton(0, lv::plat::kSheetApply, true, true, true);
             s.sheet.setButton(1, lv::plat::kSheetNotApply, true, false, true);
             s.sheet.setButton(2, lv::plat::kSheetNo, false, false, false);
         },
         "at 0,0 covers 0 click passes [Apply Return default] [Don't Apply Esc] [No  hidden]"},
        {"a default moved to another button leaves the first plain",
         [](Scene& s) {
             // Clearing the default flag must take the Return key away too, otherwise buttons 0
             // and 2 would both answer to Return.
             s.sheet.setButton(0, lv::plat::kSheetOk, true, true, false);
             s.sheet.setButton(0, lv::plat::kSheetOk, true, false, false);
             s.sheet.setButton(2, lv::plat::kSheetYes, true, true, false);
         },
         "at 0,0 covers 0 click passes [OK ] [Cancel ] [Yes Return default]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.setGeometry(100, 100, 600, 400);
        lv::plat::LvMonitorWndController controller(testForms());
        ASSERT_EQ(0, controller.open("ButtonWindow"));
        controller.window()->move(0, 0);
        controller.window()->show();
        // The click in observe needs a window that is really up, so the case waits for it to be
        // exposed before going on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        int presses = 0;
        QObject::connect(controller.window()->findChild<QPushButton*>("press"),
                         &QPushButton::clicked, [&presses] { ++presses; });
        lv::plat::LvSheetWndController sheet(this);
        ASSERT_EQ(0, sheet.openWindow(4));
        // Brings the buttons to the state that sheetStart spells out, so each case shows only what
        // its own act changed.
        sheet.setButton(0, lv::plat::kSheetOk, true, false, false);
        sheet.setButton(1, lv::plat::kSheetCancel, true, false, false);
        sheet.setButton(2, lv::plat::kSheetYes, true, false, false);
        Scene scene{controller, sheet, parent, presses};
        c.act(scene);
        EXPECT_EQ(c.seen, observe(scene));
    }
}

TEST_F(WindowBase, OpenKeepsTheNameOfAFormThatLoadedAndLoadsItOnce)
{
    lv::plat::LvMonitorWndController controller(testForms());
    // A null, an empty and an unknown name are all refused with the same code, and none of them
    // leaves a window or a name behind.
    EXPECT_EQ(lv::plat::kWndParamErr, controller.open(nullptr));
    EXPECT_EQ(lv::plat::kWndParamErr, controller.open(""));
    EXPECT_EQ(lv::plat::kWndParamErr, controller.open("NoSuchWindow"));
    EXPECT_EQ(nullptr, controller.window());
    EXPECT_EQ("", controller.windowName());

    ASSERT_EQ(0, controller.open("ButtonWindow"));
    QWidget* first = controller.window();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("ButtonWindow", controller.windowName());
    EXPECT_FALSE(first->isVisible()) << "the subclass shows the window";
    EXPECT_FALSE(controller.isWindowOpenning());
    // Opening the same form again succeeds but keeps the existing window; the pointer comparison
    // would catch a second load.
    ASSERT_EQ(0, controller.open("ButtonWindow"));
    EXPECT_EQ(first, controller.window());
}

class TickingWindow : public lv::plat::LvMonitorWndController
{
public:
    using LvMonitorWndController::LvMonitorWndController;
    int ticks = 0;

protected:
    void onTick() override { ++ticks; }
};

TEST_F(WindowBase, TheRepeatingTickRunsTheWindowsTickUntilStopped)
{
    TickingWindow controller(testForms());
    ASSERT_EQ(0, controller.open("ButtonWindow"));
    // tick() runs onTick at once, without a timer or the event loop, so the count is exactly 2
    // here.
    controller.tick();
    controller.tick();
    EXPECT_EQ(2, controller.ticks);

    controller.startTick(std::chrono::milliseconds(200));
    EXPECT_TRUE(controller.isTicking());
    EXPECT_EQ(std::chrono::milliseconds(200), controller.tickInterval());
    // Starting again while ticking replaces the interval. The event loop has not run in between,
    // so no tick of the 200 ms timer is in the count.
    controller.startTick(std::chrono::milliseconds(1));
    EXPECT_EQ(std::chrono::milliseconds(1), controller.tickInterval());
    // Turns the event loop until the condition holds or its time runs out. From a count of 2, more
    // than 4 takes at least three ticks from the timer.
    QTRY_VERIFY(controller.ticks > 4);
    controller.stopTick();
    EXPECT_FALSE(controller.isTicking());
    const int stopped = controller.ticks;
    // Long enough for many ticks at 1 ms, so a timer still running would change the count.
    QTest::qWait(20);
    EXPECT_EQ(stopped, controller.ticks);
}

TEST_F(WindowBase, AWindowThatCannotBeDraggedGoesBackToItsPlace)
{
    for (const bool draggable : {false, true}) {
        SCOPED_TRACE(draggable ? "draggable" : "cannot be dragged");
        lv::plat::LvMonitorWndController controller(testForms());
        ASSERT_EQ(0, controller.open("ButtonWindow"));
        controller.setDraggable(draggable);
        controller.placeWindow(QPoint(120, 80));
        controller.window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        EXPECT_EQ(QPoint(120, 80), controller.window()->pos());

        controller.window()->move(300, 260);  // as a drag by the title bar ends
        // Two turns, so that a move back which is only queued while the first one handles the move
        // gets its chance to run as well.
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(draggable ? QPoint(300, 260) : QPoint(120, 80), controller.window()->pos());

        // Must hold for both kinds of window: a window that cannot be dragged has to take this as
        // its new place and not return to 120,80.
        controller.placeWindow(QPoint(40, 30));  // the program may still move it
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(QPoint(40, 30), controller.window()->pos());
    }
}

// The sheet's shown buttons keep their order and sit in the middle of the button row: a
// lone OK under a note is centred, three buttons fill the row as the form places them, and
// a sheet opened again with fewer buttons does not keep the places of the last showing.
TEST_F(WindowBase, TheSheetsShownButtonsSitInTheMiddleOfTheirRow)
{
    QWidget parent;
    parent.resize(500, 300);
    parent.show();
    lv::plat::LvSheetWndController sheet(this);
    ASSERT_EQ(0, sheet.openWindow(3));
    const char* names[] = {"m_btnButton1", "m_btnButton2", "m_btnButton3"};
    // Uniting with the null rectangle gives the other one, so the first button starts the row. The
    // row and the places in `form` are measured before any setButton or showWindow, while the
    // buttons still sit where the form put them.
    QRect row;
    for (const char* name : names) {
        row = row.united(sheet.window()->findChild<QPushButton*>(name)->geometry());
    }
    const QRect form[] = {sheet.window()->findChild<QPushButton*>(names[0])->geometry(),
                          sheet.window()->findChild<QPushButton*>(names[1])->geometry(),
                          sheet.window()->findChild<QPushButton*>(names[2])->geometry()};
    // The order counts, because one sheet goes through all the cases: "all three again" follows
    // showings with fewer buttons and fails if their shifted places stay.
    const struct
    {
        const char* name;
        std::array<bool, 3> shown;
    } cases[] = {{"all three", {true, true, true}},
                 {"the OK alone", {true, false, false}},
                 {"the first and the last", {true, false, true}},
                 {"the last alone", {false, false, true}},
                 {"all three again", {true, true, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) {
            sheet.setButton(i, lv::plat::kSheetOk, c.shown[static_cast<std::size_t>(i)], i == 0,
                            false);
        }
        sheet.showWindow(&parent);
        QRect group;
        // Starts at -1 so that a first button at x 0 also passes. right() is the last pixel inside
        // a button, so a greater x means that neighbours may touch but not overlap.
        int lastRight = -1;
        for (int i = 0; i < 3; ++i) {
            const QPushButton* b = sheet.window()->findChild<QPushButton*>(names[i]);
            if (!c.shown[static_cast<std::size_t>(i)]) {
                continue;
            }
            EXPECT_GT(b->x(), lastRight) << names[i];
            EXPECT_EQ(row.y(), b->y()) << names[i];
            lastRight = b->geometry().right();
            group = group.united(b->geometry());
        }
        // Centres are whole pixels, so halving an odd width may put the group one pixel off; more
        // than that counts as not centred.
        EXPECT_LE(std::abs(group.center().x() - row.center().x()), 1)
            << group.x() << "-" << group.right() << " in " << row.x() << "-" << row.right();
        if (c.shown == std::array<bool, 3>{true, true, true}) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(form[i], sheet.window()->findChild<QPushButton*>(names[i])->geometry());
            }
        }
        // Ends this showing before the next case sets the buttons and shows the same sheet again.
        sheet.endSheet();
    }
}

}  // namespace

}  // namespace lv::test
