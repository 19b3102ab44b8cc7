// Keeping windows on their screen.
#include "lvplat/KeepOnScreen.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace lv::plat {

namespace {

class ScreenKeeper final : public QObject
{
public:
    explicit ScreenKeeper(QWidget* window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && !m_moving &&
            (event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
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
        const QPoint corner = placeInside(m_window->frameGeometry(), area);
        if (corner != m_window->frameGeometry().topLeft()) {
            m_moving = true;
            m_window->move(corner);
            m_moving = false;
        }
    }

    QWidget* m_window;
    bool m_moving = false;
};

}  // namespace

QPoint placeInside(const QRect& frame, const QRect& area)
{
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

void keepOnScreen(QWidget* window)
{
    if (window == nullptr) {
        return;
    }
    window->installEventFilter(new ScreenKeeper(window));
}

}  // namespace lv::plat
