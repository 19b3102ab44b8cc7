// Alerts as message boxes.
#include "lvplat/WidgetAlertPort.h"

#include "lvplat/KeepOnScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace lv::plat {

namespace {

// The window a question belongs to: the modal window it comes from, else the active window,
// else a window of the program on the screen; none when the program shows none.
QWidget* ownerWindow(const QWidget* box)
{
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow()}) {
        if (w != nullptr && w != box && w->isVisible()) {
            return w->window();
        }
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w != box && w->isVisible() && !w->isMinimized() &&
            (type == Qt::Window || type == Qt::Dialog) &&
            !w->windowFlags().testFlag(Qt::BypassWindowManagerHint)) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

int WidgetAlertPort::run(const AlertRequest& request)
{
    QMessageBox box;
    const std::vector<std::string> titles =
        request.buttons.empty() ? std::vector<std::string>{"OK"} : request.buttons;
    // the stop icon only for the program's own failures; a plain notice or question is no
    // error
    switch (request.style) {
        case AlertStyle::Stop:
            box.setIcon(QMessageBox::Critical);
            break;
        case AlertStyle::Caution:
            box.setIcon(QMessageBox::Warning);
            break;
        case AlertStyle::Plain:
            box.setIcon(titles.size() > 1 ? QMessageBox::Question : QMessageBox::Information);
            break;
        case AlertStyle::Notice:
            box.setIcon(QMessageBox::Information);
            break;
    }
    box.setWindowTitle(
        QString::fromStdString(request.windowTitle.empty() ? request.title : request.windowTitle));
    box.setText(QString::fromStdString(request.title));
    box.setInformativeText(QString::fromStdString(request.message));
    // wide enough for its title bar to show the whole title
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    std::vector<QAbstractButton*> buttons;
    for (const std::string& title : titles) {
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    }
    const std::size_t defaultAt =
        request.defaultButton >= 1 && request.defaultButton <= static_cast<int>(buttons.size())
            ? static_cast<std::size_t>(request.defaultButton - 1)
            : 0;
    QAbstractButton* defaultButton = buttons[defaultAt];
    box.setDefaultButton(static_cast<QPushButton*>(defaultButton));
    if (request.escapeButton >= 1 && request.escapeButton <= static_cast<int>(buttons.size())) {
        box.setEscapeButton(buttons[static_cast<std::size_t>(request.escapeButton - 1)]);
    }
    if (request.autoCloseSeconds > 0) {
        QTimer::singleShot(request.autoCloseSeconds * 1000, &box,
                           [defaultButton] { defaultButton->click(); });
    }
    centreOver(&box, ownerWindow(&box));
    (void)box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return static_cast<int>(i + 1);
        }
    }
    // closed without a click (the program is ending): nobody answered
    return unansweredButton(request);
}

void WidgetAlertPort::notify(const AlertRequest& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // the box is made on the main thread; nothing of this port is used there
    QMetaObject::invokeMethod(
        app,
        [request] {
            // over a modal window (a print dialog) the notice is that window's, or the
            // modal window would keep it from being closed until it closes itself
            auto* box = new QMessageBox(
                QMessageBox::Information,
                QString::fromStdString(request.windowTitle.empty() ? request.title
                                                                   : request.windowTitle),
                QString::fromStdString(request.title), QMessageBox::Ok,
                QApplication::activeModalWidget());
            box->setInformativeText(QString::fromStdString(request.message));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            centreOver(box, ownerWindow(box));
            box->show();
            bringToFront(box);
        },
        Qt::QueuedConnection);
}

void bringToFront(QWidget* window)
{
    if (window == nullptr) {
        return;
    }
    window->raise();
    window->activateWindow();
}

}  // namespace lv::plat
