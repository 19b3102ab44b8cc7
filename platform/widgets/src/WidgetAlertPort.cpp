// Alerts as message boxes.
#include "lvplat/WidgetAlertPort.h"

#include "lvplat/KeepOnScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMargins>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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

// Keeps a message box centred over its window (or its screen) until the user moves it: as it
// is shown, and again once it has its final size and once the window manager has framed it.
// A box that sizes itself as it shows would otherwise open off centre, or wherever the window
// manager puts a window of its own choosing (a corner of the screen). Before its frame is
// there, the box is placed so that a frame like its window's comes out centred: the window
// manager keeps a window where it was put and adds its frame around it.
class OverItsWindow final : public QObject
{
public:
    OverItsWindow(QWidget* box, QWidget* owner) : QObject(box), m_box(box), m_owner(owner)
    {
        box->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_box || m_moving) {
            return false;
        }
        const QWindow* window = m_box->windowHandle();
        const QMargins margins = window != nullptr ? window->frameMargins() : QMargins();
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize ||
            margins != m_margins) {
            m_margins = margins;
            place();
        }
        return false;
    }

private:
    void place()
    {
        const QScreen* screen = m_owner ? m_owner->screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return;
        }
        const QRect area = screen->availableGeometry();
        const QRect over = m_owner && m_owner->isVisible()
                               ? m_owner->geometry().marginsAdded(frameMarginsFor(m_owner))
                               : area;
        const QMargins frame = frameMarginsFor(m_box);
        const QRect inside = m_box->geometry();
        const QSize size = inside.size().grownBy(frame);
        const QRect wanted(over.center() - QPoint(size.width() / 2, size.height() / 2), size);
        const QPoint corner = placeInside(wanted, area);
        if (corner != inside.topLeft() - QPoint(frame.left(), frame.top())) {
            m_moving = true;
            placeFrameAt(m_box, corner);
            m_moving = false;
        }
    }

    QWidget* m_box;
    QPointer<QWidget> m_owner;
    bool m_moving = false;
    QMargins m_margins;
};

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
    new OverItsWindow(&box, ownerWindow(&box));  // owned by the box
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
            new OverItsWindow(box, ownerWindow(box));  // owned by the box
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
