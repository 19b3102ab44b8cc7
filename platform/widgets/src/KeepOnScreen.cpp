// Keeping windows on their screen.
#include "lvplat/KeepOnScreen.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace lv::plat {

namespace {

constexpr const char* kKept = "lvKeptOnScreen";    // a window with a keeper, or placing itself
constexpr const char* kCentred = "lvCentredOver";  // the centring of a window, by name

// The frame the window system tells around the window now; none while it tells a frame smaller
// than the window (a side of it negative).
QMargins toldFrame(const QWidget* w)
{
    const QWindow* handle = w != nullptr ? w->windowHandle() : nullptr;
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0) {
        return {};
    }
    return frame;
}

// The frame around the window once it is on the screen; none before. While a window manager
// frames a window the window system can tell frames that are not its frame (the decorations all
// on the right and at the bottom, or a frame smaller than the window), and a window placed by
// one of them would open off by its title bar.
QMargins shownFrame(const QWidget* w)
{
    const QWindow* handle = w != nullptr ? w->windowHandle() : nullptr;
    return handle != nullptr && handle->isExposed() ? toldFrame(w) : QMargins();
}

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

// Keeps a window centred over its owner (or its screen) as it opens: as it is shown, and again
// once it has its final size and once the window manager has framed it. A window that sizes
// itself as it shows would otherwise open off centre, or wherever the window manager puts a
// window of its own choosing (a corner of the screen). Before its frame is there, the window is
// placed so that a frame like its owner's comes out centred: the window manager keeps a window
// where it was put and adds its frame around it. A move or a size the user gives it is left
// alone until it is shown again.
class OverItsWindow final : public QObject
{
public:
    OverItsWindow(QWidget* window, QWidget* owner) : QObject(window), m_window(window)
    {
        setObjectName(kCentred);
        setOwner(owner);
        window->installEventFilter(this);
    }

    void setOwner(QWidget* owner)
    {
        m_owner = owner;
        m_ownerGiven = owner != nullptr;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || m_moving) {
            return false;
        }
        // a size the window system brings is the user's (the window's edge dragged): the
        // window stays where the user sees it
        const bool programSized = event->type() == QEvent::Resize && !event->spontaneous();
        const QMargins margins = shownFrame(m_window);
        if (event->type() == QEvent::Show || programSized || margins != m_margins) {
            m_margins = margins;
            place();
        }
        return false;
    }

private:
    // the owner given, else the window the window belongs to (its parent's), else none
    QWidget* owner() const
    {
        if (m_ownerGiven) {
            return m_owner;
        }
        QWidget* parent = m_window->parentWidget();
        return parent != nullptr ? parent->window() : nullptr;
    }

    void place()
    {
        const QWidget* over = owner();
        const QScreen* screen = over != nullptr ? over->screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return;
        }
        const QRect area = screen->availableGeometry();
        const QRect target = over != nullptr && over->isVisible()
                                 ? over->geometry().marginsAdded(frameMarginsFor(over))
                                 : area;
        const QMargins frame = frameMarginsFor(m_window);
        const QRect inside = m_window->geometry();
        const QSize size = inside.size().grownBy(frame);
        const QRect wanted(target.center() - QPoint(size.width() / 2, size.height() / 2), size);
        const QPoint corner = placeInside(wanted, area);
        if (corner != inside.topLeft() - QPoint(frame.left(), frame.top())) {
            m_moving = true;
            placeFrameAt(m_window, corner);
            m_moving = false;
        }
    }

    QWidget* m_window;
    QPointer<QWidget> m_owner;
    bool m_ownerGiven = false;  // false: the parent's window, looked up at each placing
    bool m_moving = false;
    QMargins m_margins;
};

// Gives every top-level window its keeper as it is first shown; a dialog of a window that the
// program shows without placing it opens centred over that window.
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
                // Qt centres a dialog over its window as it shows only when nothing moved it
                // before, and the keeper's first keeping moves it (to the screen's corner, where
                // a window not placed yet stands): the dialog is centred here instead, by the
                // frame the window manager gives it.
                if ((type == Qt::Dialog || type == Qt::Sheet) &&
                    window->parentWidget() != nullptr && !window->testAttribute(Qt::WA_Moved) &&
                    window->findChild<OverItsWindow*>(kCentred, Qt::FindDirectChildrenOnly) ==
                        nullptr) {
                    new OverItsWindow(window, nullptr);  // owned by the window
                }
                // its own filter, added now, still takes this showing (before the centring's)
                keepOnScreen(window);
            }
        }
        return false;
    }
};

}  // namespace

QMargins frameMarginsFor(const QWidget* window)
{
    if (const QMargins own = shownFrame(window); !own.isNull()) {
        return own;
    }
    // asked of the window system for the program's windows framed now, in whichever library
    // they were made
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w != window && w->isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
            !w->windowFlags().testFlag(Qt::FramelessWindowHint)) {
            if (const QMargins frame = shownFrame(w); !frame.isNull()) {
                return frame;
            }
        }
    }
    // none shown: the frame told of the window before it shows (a window system that frames
    // windows itself tells it at once)
    return toldFrame(window);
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

void centreOver(QWidget* window, QWidget* owner)
{
    if (window == nullptr) {
        return;
    }
    if (auto* centring = window->findChild<OverItsWindow*>(kCentred, Qt::FindDirectChildrenOnly)) {
        centring->setOwner(owner);
        return;
    }
    new OverItsWindow(window, owner);  // owned by the window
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
