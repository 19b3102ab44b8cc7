// The window-controller base: loading a form once, bringing it forward, centring it,
// covering its controls while a child window or sheet is up, its tick and its place.
#include "lvplat/LvMonitorWndController.h"

#include "lvplat/Forms.h"
#include "lvplat/WidgetAlertPort.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace lv::plat {

LvMonitorWndController::LvMonitorWndController(const FormTable& forms) : m_forms(forms)
{
    QObject::connect(&m_tickTimer, &QTimer::timeout, this, [this] { onTick(); });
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
        std::unique_ptr<QWidget> form = m_forms.load(nibName);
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
    // frames: the window's outer frame is centred over the parent's outer frame
    const QSize size = m_wndWindow->frameGeometry().size();
    QRect area;
    if (parent != nullptr) {
        area = parent->frameGeometry();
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
    if (m_wndWindow) {
        m_wndWindow->move(topLeft);
    }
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

bool LvMonitorWndController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_wndWindow.get() && event->type() == QEvent::Move && !m_bDraggable) {
        if (!m_ptPlace) {
            m_ptPlace = m_wndWindow->pos();  // placed by the window manager: that is its place
        } else if (m_wndWindow->pos() != *m_ptPlace) {
            // moved by the user: back once the window manager has finished the move
            QTimer::singleShot(0, this, [this] {
                if (m_wndWindow && !m_bDraggable && m_ptPlace) {
                    m_wndWindow->move(*m_ptPlace);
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
