// The window-controller base: loading a form once, bringing it forward, centring it, and
// covering its controls while a child window or sheet is up.
#include "lvui/LvMonitorWndController.h"

#include "lvplat/WidgetAlertPort.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace lv::ui {

LvMonitorWndController::LvMonitorWndController() = default;

// Runs before the members are destroyed, so the form stops sending events here while both still
// exist.
LvMonitorWndController::~LvMonitorWndController()
{
    if (m_wndWindow) {
        m_wndWindow->removeEventFilter(this);
    }
}

// Loads the form on the first successful call; later calls keep that form even if another name is
// given, so a controller serves one form. A null or empty name or a failed load gives kParamErr.
std::int32_t LvMonitorWndController::open(const char* nibName)
{
    if (nibName == nullptr || *nibName == 0) {
        return kParamErr;
    }
    if (!m_wndWindow) {
        std::unique_ptr<QWidget> form = loadForm(nibName);
        if (!form) {
            return kParamErr;
        }
        m_wndWindow = std::move(form);
        m_wndWindow->installEventFilter(this);
    }
    makeWindowFront();
    m_strWindowName = nibName;
    m_wndWindow->setFocus(Qt::OtherFocusReason);  // no control starts focused
    return 0;
}

void LvMonitorWndController::makeWindowFront() { lv::plat::bringToFront(m_wndWindow.get()); }

void LvMonitorWndController::repositionWindow(QWidget* parent)
{
    if (!m_wndWindow) {
        return;
    }
    const QSize size = m_wndWindow->size();
    QRect area;
    if (parent != nullptr) {
        area = parent->geometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    // An area 1920 wide and a form 400 wide give x = (1920 - 400) / 2 = 760.
    m_wndWindow->move(area.x() + (area.width() - size.width()) / 2,
                      area.y() + (area.height() - size.height()) / 2);
}

void LvMonitorWndController::setEnable(bool enable)
{
    if (!m_wndWindow) {
        return;
    }
    // The calls do not nest: m_viewCover allows one cover at a time, so one setEnable(true) undoes
    // several setEnable(false).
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
    if (watched == m_wndWindow.get() && event->type() == QEvent::Close) {
        // Returning true swallows the event, so the widget stays open. A derived class can thus do
        // its own hiding in windowShouldClose() and refuse the ordinary close.
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lv::ui
