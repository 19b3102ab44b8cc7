// A drag with the mouse as the window system delivers it (press, moves and release through
// the window's queue of system events), so that a view's drag and drop runs as for a user.
// Header only: the programs that include it link Qt Widgets and Qt Test, and run on an X
// server (lvtest/XServer.h): Qt's offscreen platform ends every drag at once.
#pragma once

#include "lvtest/TimeScale.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPoint>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <functional>

namespace lv::test {

namespace mousedetail {

// Notes the first plain pointer move (no button held) that reaches `spot` (global points).
class MoveWatch final : public QObject
{
public:
    explicit MoveWatch(QPoint spot) : m_spot(spot) { qApp->installEventFilter(this); }
    ~MoveWatch() override { qApp->removeEventFilter(this); }
    bool seen() const { return m_seen; }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            const QPointF d = move->globalPosition() - QPointF(m_spot);
            m_seen = m_seen || (move->buttons() == Qt::NoButton && std::abs(d.x()) <= 1 &&
                                std::abs(d.y()) <= 1);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPoint m_spot;
    bool m_seen = false;
};

}  // namespace mousedetail

/// Drags with the left button from `from` to `to` (points of `widget`) in `moves` moves of
/// equal length, then releases. A quick drag is a move or two: the window system merges the
/// moves of a quick hand, whose pointer is already at `to` when the program starts the drag
/// (the pointer is put there first). Each move and the release come from whichever loop runs
/// then, the drag's own included. False when the pointer could not be put at `to`.
inline bool dragWithMouse(QWidget* widget, QPoint from, QPoint to, int moves)
{
    QWindow* window = widget->window()->windowHandle();
    const auto at = [&](QPoint p) { return window->mapFromGlobal(widget->mapToGlobal(p)); };
    {
        // the real pointer first, and the program told of it before the press
        mousedetail::MoveWatch there(widget->mapToGlobal(to));
        QCursor::setPos(widget->mapToGlobal(to));
        const auto end = std::chrono::steady_clock::now() + scaled(std::chrono::seconds{10});
        while (!there.seen() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
        }
        if (!there.seen()) {
            return false;
        }
    }
    QTest::mousePress(window, Qt::LeftButton, {}, at(from));
    QEventLoop done;
    int made = 0;
    std::function<void()> next = [&] {
        if (made == moves) {
            QTest::mouseRelease(window, Qt::LeftButton, {}, at(to));
            done.quit();
            return;
        }
        ++made;
        QTimer::singleShot(0, next);  // before the move, which may start the drag's loop
        QTest::mouseMove(window, at(from + (to - from) * made / moves));
    };
    QTimer::singleShot(0, next);
    done.exec();
    return true;
}

}  // namespace lv::test
