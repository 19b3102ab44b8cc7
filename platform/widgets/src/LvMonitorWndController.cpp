// The window-controller base: loading a form once, bringing it forward, centring it,
// covering its controls while a child window or sheet is up, its tick and its place.
#include "lvplat/LvMonitorWndController.h"

#include "lvplat/Forms.h"
#include "lvplat/KeepOnScreen.h"
#include "lvplat/WidgetAlertPort.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace lv::plat {

LvMonitorWndController::LvMonitorWndController(const FormTable& forms) : LvMonitorWndController()
{
    m_forms = &forms;
}

LvMonitorWndController::LvMonitorWndController()
{
    QObject::connect(&m_tickTimer, &QTimer::timeout, this, [this] { onTick(); });
    keepWindowsOnScreen();  // every window of the program fits the screen it opens on
}

LvMonitorWndController::~LvMonitorWndController()
{
    if (m_wndWindow) {
        m_wndWindow->removeEventFilter(this);
    }
}

std::int32_t LvMonitorWndController::open(const char* nibName)
{
    if (nibName == nullptr || *nibName == 0) {
        return kWndParamErr;
    }
    if (!m_wndWindow) {
        std::unique_ptr<QWidget> form = m_forms != nullptr ? m_forms->load(nibName) : nullptr;
        if (!form) {
            return kWndParamErr;
        }
        m_wndWindow = std::move(form);
        m_wndWindow->installEventFilter(this);
    }
    makeWindowFront();
    m_strWindowName = nibName;
    m_wndWindow->setFocus(Qt::OtherFocusReason);  // no control starts focused
    return 0;
}

void LvMonitorWndController::makeWindowFront() { bringToFront(m_wndWindow.get()); }

void LvMonitorWndController::repositionWindow(QWidget* parent)
{
    if (!m_wndWindow) {
        return;
    }
    // frames: the window's outer frame is centred over the parent's outer frame; a window not
    // framed yet is placed by the frame the window manager will put around it
    const QMargins frame = frameMarginsFor(m_wndWindow.get());
    QSize size = m_wndWindow->geometry().size();
    if (!m_wndWindow->isVisible() && !m_wndWindow->testAttribute(Qt::WA_Resized)) {
        // A window never shown nor sized yet shows at the size its layout asks for, not at the
        // size it was made with: centred with that one, it would show off centre.
        const QSize wanted = m_wndWindow->sizeHint();
        if (wanted.isValid()) {
            size =
                wanted.expandedTo(m_wndWindow->minimumSize()).boundedTo(m_wndWindow->maximumSize());
        }
    }
    size = size.grownBy(frame);
    QRect area;
    if (parent != nullptr) {
        const QWidget* over = parent->window();
        area = over->geometry().marginsAdded(frameMarginsFor(over));
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    placeWindow(QPoint(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 2));
}

void LvMonitorWndController::startTick(std::chrono::milliseconds interval)
{
    m_tickTimer.start(interval);
}

void LvMonitorWndController::stopTick() { m_tickTimer.stop(); }

void LvMonitorWndController::placeWindow(QPoint topLeft)
{
    m_ptPlace = topLeft;
    if (!m_wndWindow) {
        return;
    }
    placeFrameAt(m_wndWindow.get(), topLeft);
}

void LvMonitorWndController::setDraggable(bool draggable) { m_bDraggable = draggable; }

void LvMonitorWndController::setEnable(bool enable)
{
    if (!m_wndWindow) {
        return;
    }
    if (!enable && !m_viewCover) {
        // a plain child on top of the others takes every click meant for them
        auto* cover = new QWidget(m_wndWindow.get());
        cover->setObjectName("m_viewCover");
        cover->setGeometry(0, 0, m_wndWindow->width(), m_wndWindow->height());
        cover->setAttribute(Qt::WA_NoSystemBackground);
        cover->show();
        cover->raise();
        m_viewCover = cover;
    } else if (enable && m_viewCover) {
        delete m_viewCover.data();
        m_viewCover = nullptr;
    }
}

QPushButton* LvMonitorWndController::defaultButton() const
{
    if (!m_wndWindow) {
        return nullptr;
    }
    for (QPushButton* b : m_wndWindow->findChildren<QPushButton*>()) {
        if (b->isDefault() && b->isVisibleTo(m_wndWindow.get()) && b->isEnabled() &&
            b->window() == m_wndWindow.get()) {
            return b;
        }
    }
    return nullptr;
}

bool LvMonitorWndController::escapeAction()
{
    if (m_wndWindow) {
        m_wndWindow->close();  // through windowShouldClose, as the close box
    }
    return true;
}

void LvMonitorWndController::focusFirstField()
{
    QWidget* focus = m_wndWindow->focusWidget();
    if (focus != nullptr && focus != m_wndWindow.get()) {
        return;  // the window chose its own
    }
    for (QWidget* w = m_wndWindow->nextInFocusChain(); w != nullptr && w != m_wndWindow.get();
         w = w->nextInFocusChain()) {
        auto* field = qobject_cast<QLineEdit*>(w);
        if (field != nullptr && !field->isReadOnly() && field->isEnabled() &&
            field->isVisibleTo(m_wndWindow.get()) && (field->focusPolicy() & Qt::TabFocus) != 0) {
            field->setFocus(Qt::TabFocusReason);
            field->selectAll();
            return;
        }
    }
}

bool LvMonitorWndController::eventFilter(QObject* watched, QEvent* event)
{
    if (m_bDialogKeys && m_wndWindow && watched == m_wndWindow.get()) {
        if (event->type() == QEvent::Show) {
            focusFirstField();
        } else if (event->type() == QEvent::KeyPress && m_viewCover) {
            // a covered dialog would still take Esc for itself and hide under what covers it
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            // keys no control of the window took; a dialog of its own handles Return itself
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                qobject_cast<QDialog*>(m_wndWindow.get()) == nullptr) {
                if (QPushButton* b = defaultButton()) {
                    b->click();
                    return true;
                }
            } else if (plain && key->key() == Qt::Key_Escape && escapeAction()) {
                return true;
            }
        }
    }
    // a window not on the screen yet is still being framed and placed by the window manager:
    // where the window system tells it is then no place of its own nor a move of the user's
    if (watched == m_wndWindow.get() && event->type() == QEvent::Move && !m_bDraggable &&
        m_wndWindow->windowHandle() != nullptr && m_wndWindow->windowHandle()->isExposed()) {
        // the frame's corner, as the window system tells the frame now
        const QMargins frame = frameMarginsFor(m_wndWindow.get());
        const QPoint corner = m_wndWindow->geometry().topLeft() - QPoint(frame.left(), frame.top());
        if (!m_ptPlace) {
            m_ptPlace = corner;  // placed by the window manager: that is its place
        } else if (corner != *m_ptPlace) {
            // moved by the user: back once the window manager has finished the move
            QTimer::singleShot(0, this, [this] {
                if (m_wndWindow && !m_bDraggable && m_ptPlace) {
                    placeFrameAt(m_wndWindow.get(), *m_ptPlace);
                }
            });
        }
    }
    if (watched == m_wndWindow.get() && event->type() == QEvent::Close) {
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lv::plat
