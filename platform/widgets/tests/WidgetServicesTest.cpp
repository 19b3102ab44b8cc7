// Message-box alerts under the offscreen platform.
#include "lvplat/WidgetAlertPort.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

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

// Presses the message box's button with this title once the box is up.
void pressLater(const QString& title)
{
    QTimer::singleShot(0, [title] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                for (QAbstractButton* b : box->buttons()) {
                    if (b->text() == title) {
                        b->click();
                    }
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
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                box->done(0);
            }
        }
    });
    EXPECT_EQ(2, port.run(request));
}

}  // namespace
