// Where a question opens, on an X server of the test's own with a window manager framing the
// windows, at 1280 x 800 at Qt's scale 1.0 and 1.25, with every window kept on its screen as
// in the programs: centred over the window it belongs to (the active one), the first time as
// every later time, whatever size the box takes as it shows; centred on the screen when the
// program shows no window. A message sheet and a dialog of a window open centred over it too.
#include "lvplat/KeepOnScreen.h"
#include "lvplat/LvSheetWndController.h"
#include "lvplat/MainLoop.h"
#include "lvplat/WidgetAlertPort.h"
#include "lvtest/OwnDisplay.h"
#include "lvtest/TimeScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using lv::plat::MainLoop;

std::string g_questionNoDisplay;
const auto kFramed = lv::test::scaled(std::chrono::milliseconds{10000});
constexpr int kSlack = 4;  // points: rounding of the scale and of a frame's halves
// With no framed window of the program to tell the frame it will get, a box is placed by its
// own size: off by up to half its title bar.
constexpr int kUnframedSlack = 14;

// Where the box showed, framed by the window manager, and the window it should be over.
struct Placement
{
    QRect box;
    QRect over;
};

template <int Width, int Height, int ScalePercent>
class QuestionsOn : public ::testing::Test
{
protected:
    // before the program's QApplication is made
    static void SetUpTestSuite()
    {
        g_questionNoDisplay = lv::test::ownDisplay(Width, Height, ScalePercent / 100.0, true);
        if (g_questionNoDisplay.empty() && QApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "lvplat_widgets_x11_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);     // kept for the whole test program
            lv::plat::keepWindowsOnScreen();  // as the window base does in every program
            // A window mapped while the window manager is still starting can be lost to it
            // (never framed nor shown): the first window is shown again until it is framed.
            QWidget probe;
            probe.setGeometry(0, 0, 100, 100);
            for (int attempt = 0; attempt < 5 && !probe.isVisible(); ++attempt) {
                probe.show();
                if (!framed(&probe, lv::test::scaled(std::chrono::milliseconds{2000}))) {
                    probe.hide();
                }
            }
        }
    }
    void SetUp() override
    {
        if (!g_questionNoDisplay.empty()) {
            GTEST_SKIP() << g_questionNoDisplay;
        }
    }

    // A window of the program, framed and active, away from the screen's centre.
    void showOwner(QWidget& owner, QRect geometry)
    {
        owner.setWindowTitle("Owner");
        owner.setGeometry(geometry);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, lv::test::scaledMs(20000)));
        owner.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, lv::test::scaledMs(20000)));
        ASSERT_TRUE(framed(&owner));
    }

    // Whether the window is on the screen (mapped, so placed where it stays) in its frame.
    static bool shownFramed(const QWidget* w)
    {
        return w->isVisible() && w->windowHandle() != nullptr && w->windowHandle()->isExposed() &&
               frameOf(w).top() < w->geometry().top();
    }

    // The window's frame on the screen, as the window system tells it now.
    static QRect frameOf(const QWidget* w)
    {
        return w->windowHandle() != nullptr
                   ? w->geometry().marginsAdded(w->windowHandle()->frameMargins())
                   : w->geometry();
    }

    // Whether the window manager has framed the window (within `limit`).
    static bool framed(QWidget* w, std::chrono::milliseconds limit = kFramed)
    {
        return MainLoop::runUntil([w] { return shownFramed(w); }, limit);
    }

    // Runs a question with a message of `lines` lines and notes where it showed once framed.
    std::optional<Placement> ask(int lines, QWidget* owner)
    {
        std::optional<Placement> seen;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            if (framed(box)) {
                const QRect area = box->screen()->availableGeometry();
                seen = Placement{frameOf(box), owner ? frameOf(owner) : area};
            }
            box->buttons().front()->click();
        });
        lv::plat::AlertRequest request;
        request.title = "Replace the file?";
        std::string message;
        for (int i = 0; i < lines; ++i) {
            message += "A line of the question that makes the box grow as it shows.\n";
        }
        request.message = message;
        request.buttons = {"Replace", "Cancel"};
        (void)lv::plat::WidgetAlertPort().run(request);
        return seen;
    }

    static void expectCentredOver(const std::optional<Placement>& p, const char* what,
                                  int slack = kSlack)
    {
        ASSERT_TRUE(p) << what << ": no framed question seen";
        const QPoint off = p->box.center() - p->over.center();
        const auto where = [&] {
            return std::string(what) + ": box " + std::to_string(p->box.x()) + "," +
                   std::to_string(p->box.y()) + " " + std::to_string(p->box.width()) + "x" +
                   std::to_string(p->box.height()) + " over " + std::to_string(p->over.x()) + "," +
                   std::to_string(p->over.y()) + " " + std::to_string(p->over.width()) + "x" +
                   std::to_string(p->over.height());
        };
        EXPECT_LE(std::abs(off.x()), slack) << where();
        EXPECT_LE(std::abs(off.y()), slack) << where();
    }

    void questionsOverTheirWindow()
    {
        QWidget owner;
        const QRect area = owner.screen()->availableGeometry();
        showOwner(owner,
                  QRect(area.left() + 40, area.top() + 60, area.width() / 2, area.height() / 2));
        expectCentredOver(ask(1, &owner), "first question");
        expectCentredOver(ask(6, &owner), "a taller one");
        owner.move(area.left() + area.width() / 2 - 60, area.top() + area.height() / 3);
        ASSERT_TRUE(MainLoop::runUntil(
            [&] { return frameOf(&owner).left() > area.left() + area.width() / 3; }, kFramed));
        expectCentredOver(ask(1, &owner), "after the window moved");
        owner.hide();
        QApplication::processEvents();
        expectCentredOver(ask(2, nullptr), "no window: the screen", kUnframedSlack);
    }

    // Whether the window, hidden, has left the screen (within the limit), so that a later
    // showing is seen framed anew.
    static bool gone(const QWidget* w)
    {
        return MainLoop::runUntil(
            [w] { return w->windowHandle() == nullptr || !w->windowHandle()->isExposed(); },
            kFramed);
    }

    // A dialog shown over a window, framed: where it showed, and the window's frame.
    Placement shownOver(QWidget* dialog, QWidget* owner, const char* what)
    {
        Placement p;
        EXPECT_TRUE(framed(dialog)) << what << ": not framed";
        QApplication::processEvents();
        p.box = frameOf(dialog);
        p.over = frameOf(owner);
        return p;
    }

    // The sheet (the delete question of the error window and of the multi-feed review) over
    // a window that stays on top, as those windows do, each time it is shown; a dialog of a
    // window that the program shows without placing it (a folder chooser) likewise.
    void dialogsOverTheirWindow()
    {
        QWidget owner;
        owner.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        const QRect area = owner.screen()->availableGeometry();
        showOwner(owner,
                  QRect(area.left() + 300, area.top() + 200, area.width() / 2, area.height() / 2));
        struct Observer : lv::plat::LvSheetWndControllerDelegate
        {
            void sheetWindowAction(lv::plat::LvSheetWndController* sender, int,
                                   std::uint32_t) override
            {
                sender->endSheet();
            }
        } observer;
        lv::plat::LvSheetWndController sheet(&observer);
        (void)sheet.openWindow(0);  // no texts in this bundle-less program: the form alone
        ASSERT_NE(nullptr, sheet.window());
        sheet.setText(std::string("Do you want to delete the pages scanned so far?"),
                      std::string());
        sheet.showWindow(&owner);
        expectCentredOver(shownOver(sheet.window(), &owner, "sheet"), "sheet");
        sheet.endSheet();
        ASSERT_TRUE(gone(sheet.window()));
        owner.move(area.left() + 160, area.top() + 120);
        ASSERT_TRUE(MainLoop::runUntil([&] { return frameOf(&owner).left() < area.left() + 250; },
                                       kFramed));
        sheet.showWindow(&owner);
        expectCentredOver(shownOver(sheet.window(), &owner, "sheet again"),
                          "sheet again, after the window moved");
        sheet.endSheet();

        QDialog dialog(&owner);
        dialog.resize(300, 200);
        dialog.show();
        expectCentredOver(shownOver(&dialog, &owner, "dialog"), "a dialog of the window");
        dialog.hide();
        ASSERT_TRUE(gone(&dialog));
        QFileDialog chooser(&owner);
        chooser.setFileMode(QFileDialog::Directory);
        chooser.show();
        expectCentredOver(shownOver(&chooser, &owner, "chooser"), "a folder chooser");
    }
};

using QuestionsOn1280x800At100 = QuestionsOn<1280, 800, 100>;
using QuestionsOn1280x800At125 = QuestionsOn<1280, 800, 125>;

TEST_F(QuestionsOn1280x800At100, AQuestionOpensCentredOverItsWindow) { questionsOverTheirWindow(); }

TEST_F(QuestionsOn1280x800At125, AQuestionOpensCentredOverItsWindow) { questionsOverTheirWindow(); }

TEST_F(QuestionsOn1280x800At100, ASheetOrADialogOpensCentredOverItsWindow)
{
    dialogsOverTheirWindow();
}

TEST_F(QuestionsOn1280x800At125, ASheetOrADialogOpensCentredOverItsWindow)
{
    dialogsOverTheirWindow();
}

}  // namespace
