// Message-box alerts under the offscreen platform.
#include "lvplat/WidgetAlertPort.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "lvplat_widgets_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // kept for the whole test program
    }
}

// The message box on screen, if there is one.
QMessageBox* visibleBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Presses the message box's button with this title once the box is up.
void pressLater(const QString& title)
{
    QTimer::singleShot(0, [title] {
        if (QMessageBox* box = visibleBox()) {
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == title) {
                    b->click();
                }
            }
        }
    });
}

TEST(WidgetAlertPort, AnswersTheOneBasedIndexOfTheButtonPressed)
{
    ensureApplication();
    lv::plat::WidgetAlertPort port;
    lv::plat::AlertRequest request;
    request.style = lv::plat::AlertStyle::Caution;
    request.title = "Title";
    request.message = "Message";
    request.buttons = {"OK", "Help", "Cancel"};
    pressLater("Cancel");
    EXPECT_EQ(3, port.run(request));
    pressLater("Help");
    EXPECT_EQ(2, port.run(request));

    request.escapeButton = 3;
    pressLater("OK");
    EXPECT_EQ(1, port.run(request));
}

// Looks at the message box once it is up, then lets `answer` end it.
void inspectLater(std::function<void(QMessageBox&)> inspect)
{
    QTimer::singleShot(0, [inspect] {
        if (QMessageBox* box = visibleBox()) {
            inspect(*box);
        }
    });
}

// The stop icon belongs to the program's own failures; a plain question or notice shows no
// error. The box is wide enough for its title, and Return and Esc press the buttons named.
TEST(WidgetAlertPort, IconByStyleWholeTitleAndTheKeysOfItsButtons)
{
    ensureApplication();
    struct Case
    {
        const char* name;
        lv::plat::AlertStyle style;
        std::vector<std::string> buttons;
        int escapeButton;
        int defaultButton;
        QMessageBox::Icon icon;
        Qt::Key key;
        int answer;
    };
    using lv::plat::AlertStyle;
    const Case cases[] = {
        {"failure", AlertStyle::Stop, {"OK"}, 0, 0, QMessageBox::Critical, Qt::Key_Return, 1},
        {"caution",
         AlertStyle::Caution,
         {"OK", "Help"},
         0,
         0,
         QMessageBox::Warning,
         Qt::Key_Return,
         1},
        {"question",
         AlertStyle::Plain,
         {"No", "Yes", "Cancel"},
         3,
         0,
         QMessageBox::Question,
         Qt::Key_Escape,
         3},
        {"question_return",
         AlertStyle::Plain,
         {"No", "Yes", "Cancel"},
         3,
         0,
         QMessageBox::Question,
         Qt::Key_Return,
         1},
        {"notice", AlertStyle::Plain, {"OK"}, 0, 0, QMessageBox::Information, Qt::Key_Escape, 1},
        // a statement with a Help button asks nothing
        {"notice_with_help",
         AlertStyle::Notice,
         {"OK", "Help"},
         0,
         0,
         QMessageBox::Information,
         Qt::Key_Return,
         1},
        // a delete question keeps its order, Return takes the keeping button it names
        {"keeping_default",
         AlertStyle::Plain,
         {"Yes", "No", "Cancel"},
         3,
         2,
         QMessageBox::Question,
         Qt::Key_Return,
         2},
        {"keeping_default_esc",
         AlertStyle::Plain,
         {"Yes", "No", "Cancel"},
         3,
         2,
         QMessageBox::Question,
         Qt::Key_Escape,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::plat::WidgetAlertPort port;
        lv::plat::AlertRequest request;
        request.style = c.style;
        request.title = "Lumivane Manager with a title longer than its message";
        request.message = "Short.";
        request.buttons = c.buttons;
        request.escapeButton = c.escapeButton;
        request.defaultButton = c.defaultButton;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int width = 0;
        int titleWidth = 0;
        inspectLater([&](QMessageBox& box) {
            icon = box.icon();
            width = box.width();
            titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle());
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            QApplication::sendEvent(box.focusWidget() ? box.focusWidget() : &box, &press);
        });
        EXPECT_EQ(c.answer, port.run(request));
        EXPECT_EQ(c.icon, icon);
        EXPECT_GT(width, titleWidth) << "the title fits the box";
    }
}

// The title bar carries the request's window title when it has one, else its title.
TEST(WidgetAlertPort, TheTitleBarCarriesTheWindowTitleElseTheTitle)
{
    ensureApplication();
    for (const std::string windowTitle : {"Print - Message", ""}) {
        lv::plat::WidgetAlertPort port;
        lv::plat::AlertRequest request;
        request.title = "Print";
        request.windowTitle = windowTitle;
        request.message = "Short.";
        QString bar;
        QString text;
        inspectLater([&](QMessageBox& box) {
            bar = box.windowTitle();
            text = box.text();
            box.buttons().front()->click();
        });
        EXPECT_EQ(1, port.run(request));
        EXPECT_EQ(windowTitle.empty() ? "Print" : windowTitle, bar.toStdString());
        EXPECT_EQ("Print", text.toStdString());
    }
}

// A question closed without a click (the program ending under it) is not answered with its
// default button.
TEST(WidgetAlertPort, ABoxClosedWithoutAClickKeepsThingsAsTheyAre)
{
    ensureApplication();
    lv::plat::WidgetAlertPort port;
    lv::plat::AlertRequest request;
    request.title = "Title";
    request.message = "Delete the scanned files?";
    request.buttons = {"Yes", "No", "Cancel"};
    QTimer::singleShot(0, [] {
        if (QMessageBox* box = visibleBox()) {
            box->done(0);
        }
    });
    EXPECT_EQ(2, port.run(request));
}

// A notice sent from another thread shows once the main loop turns, asks nothing and holds
// no other window: the sender does not wait for it.
TEST(WidgetAlertPort, ANoticeFromAnyThreadShowsWithoutHoldingAnything)
{
    ensureApplication();
    lv::plat::WidgetAlertPort port;
    lv::plat::AlertRequest notice;
    notice.title = "The help page cannot be shown";
    notice.message = "No web browser or other program could show it.";
    notice.windowTitle = "Lumivane Manager";
    std::thread sender([&] { port.notify(notice); });
    sender.join();
    QApplication::processEvents();
    QMessageBox* box = visibleBox();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Lumivane Manager", box->windowTitle());
    EXPECT_EQ(QString::fromStdString(notice.title), box->text());
    EXPECT_EQ(QString::fromStdString(notice.message), box->informativeText());
    EXPECT_EQ(Qt::NonModal, box->windowModality());
    EXPECT_EQ(1, box->buttons().size());
    box->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_EQ(nullptr, visibleBox());

    // over a modal dialog the notice can still be closed: it is the dialog's
    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    port.notify(notice);
    QApplication::processEvents();
    box = visibleBox();
    ASSERT_NE(nullptr, box);
    // Qt lets a modal window's own windows take input, and only those
    EXPECT_EQ(&modal, box->parentWidget()) << "the modal dialog would hold the notice";
    box->buttons().front()->click();
    modal.hide();
}

}  // namespace
