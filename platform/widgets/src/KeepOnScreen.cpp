// Keeping windows on their screen.
#include "lvplat/KeepOnScreen.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace lv::plat {

namespace {

constexpr const char* kKept = "lvKeptOnScreen";  // a window with a keeper, or placing itself

class ScreenKeeper final : public QObject
{
public:
    explicit ScreenKeeper(QWidget* window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || m_moving) {
            return false;
        }
        // The window manager frames a window after it is shown, and the frame (a title bar)
        // is known some events later: the window is kept again once its frame has changed,
        // whatever the event; a move of the user's leaves the frame as it was. While the
        // window manager frames a window the window system tells no place of the window's (a
        // busy machine tells the screen's corner until the frame is placed): a window the
        // program placed is kept from where it was placed until the window system tells a
        // move of it on the screen, and only the program's showing and sizing of a window
        // not on the screen yet are kept.
        const QWindow* handle = m_window->windowHandle();
        const bool onScreen = handle != nullptr && handle->isExposed();
        if (event->type() != QEvent::Show && event->type() != QEvent::Resize && !onScreen) {
            return false;
        }
        if (event->type() == QEvent::Move) {
            m_placedAt.reset();
        }
        const QRect frame = m_window->frameGeometry();
        const QRect inside = m_window->geometry();
        const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(),
                               frame.right() - inside.right(), frame.bottom() - inside.bottom());
        if (event->type() == QEvent::Show) {
            m_placedAt = m_window->testAttribute(Qt::WA_Moved)
                             ? std::optional<QPoint>(inside.topLeft())
                             : std::nullopt;
        }
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize ||
            margins != m_margins) {
            m_margins = margins;
            keep();
        }
        return false;
    }

private:
    void keep()
    {
        const QScreen* screen = m_window->screen();
        if (screen == nullptr || !m_window->isWindow()) {
            return;
        }
        const QRect area = screen->availableGeometry();
        const QRect frame = m_window->frameGeometry();
        // the decorations count against the screen too
        const QSize decorations = frame.size() - m_window->geometry().size();
        m_window->setMaximumSize(std::max(1, area.width() - decorations.width()),
                                 std::max(1, area.height() - decorations.height()));
        const QRect inside =
            m_placedAt ? QRect(*m_placedAt, m_window->size()) : m_window->geometry();
        const QMargins margins = frameMarginsFor(m_window);
        const QRect framed = inside.marginsAdded(margins);
        const QPoint corner = placeInside(framed, area);
        if (corner != framed.topLeft()) {
            m_moving = true;
            placeFrameAt(m_window, corner);
            m_moving = false;
            if (m_placedAt) {
                m_placedAt = corner + QPoint(margins.left(), margins.top());
            }
        }
    }

    QWidget* m_window;
    bool m_moving = false;
    QMargins m_margins;  // the frame's, as last kept
    // where the program placed the window, until the window system tells where it is
    std::optional<QPoint> m_placedAt;
};

// Gives every top-level window its keeper as it is first shown.
class ScreenKeepers final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            const Qt::WindowType type = window->windowType();
            // a window the window manager does not manage (the tray icon, embedded in the
            // desktop's tray) is placed by whoever shows it
            if (window->isWindow() && type != Qt::Popup && type != Qt::ToolTip &&
                type != Qt::Desktop &&
                !window->windowFlags().testFlag(Qt::BypassWindowManagerHint)) {
                keepOnScreen(window);  // its own filter, added now, still takes this showing
            }
        }
        return false;
    }
};

}  // namespace

QMargins frameMarginsFor(const QWidget* window)
{
    const auto frameOf = [](const QWidget* w) {
        const QWindow* handle = w != nullptr ? w->windowHandle() : nullptr;
        return handle != nullptr ? handle->frameMargins() : QMargins();
    };
    if (const QMargins own = frameOf(window); !own.isNull()) {
        return own;
    }
    // asked of the window system for the program's windows framed now, in whichever library
    // they were made
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w != window && w->isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
            !w->windowFlags().testFlag(Qt::FramelessWindowHint)) {
            if (const QMargins frame = frameOf(w); !frame.isNull()) {
                return frame;
            }
        }
    }
    return {};
}

void placeFrameAt(QWidget* window, QPoint frameTopLeft)
{
    if (window == nullptr) {
        return;
    }
    if (!window->testAttribute(Qt::WA_WState_Created)) {
        // a window made later asks the window manager for its frame's corner there
        window->move(frameTopLeft);
        return;
    }
    // A window that exists is placed by its own corner: the window manager keeps it there and
    // puts the frame around it. (A move would take the frame the widget last noted, which the
    // window manager's framing of a window where it stands does not bring up to date.)
    const QMargins frame = frameMarginsFor(window);
    const QPoint inside = frameTopLeft + QPoint(frame.left(), frame.top());
    if (!window->testAttribute(Qt::WA_Resized)) {
        window->move(inside);  // no frame noted yet; its size comes as it shows
        return;
    }
    window->setGeometry(QRect(inside, window->size()));
}

QPoint placeInside(const QRect& frame, const QRect& area)
{
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

void keepOnScreen(QWidget* window)
{
    if (window == nullptr || window->property(kKept).toBool()) {
        return;
    }
    window->setProperty(kKept, true);
    window->installEventFilter(new ScreenKeeper(window));
}

void placesItself(QWidget* window)
{
    if (window != nullptr) {
        window->setProperty(kKept, true);  // as if kept already: no keeper is added
    }
}

void keepWindowsOnScreen()
{
    QCoreApplication* app = QCoreApplication::instance();
    static QCoreApplication* watched = nullptr;  // main thread only
    if (app == nullptr || app == watched) {
        return;
    }
    watched = app;
    app->installEventFilter(new ScreenKeepers(app));
}

}  // namespace lv::plat
