// The e-mail window's page view and thumbnail strip.
#include "lvmail/PageViews.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QKeyEvent>
#include <QScrollBar>

namespace lv::mail {

DraggablePageView::DraggablePageView(QWidget* parent) : STOMainView(parent)
{
    // One tick every 100 ms; the timer is idle until setTimerForWindowDidResize() starts it.
    m_timerForWindowDidResize.setInterval(100);
    QObject::connect(&m_timerForWindowDidResize, &QTimer::timeout, [this] { myTimerFireMethod(); });
    setMouseTracking(true);
}

// The open hand shows that the page can be dragged: it is larger than the visible area, or a
// scroll bar has some way to go. Without a scroll area the normal cursor returns.
void DraggablePageView::resetCursorRects()
{
    const QAbstractScrollArea* area = scrollArea();
    bool larger = false;
    if (area != nullptr) {
        const QSize visible = contentSize();
        larger = width() > visible.width() || height() > visible.height() ||
                 area->horizontalScrollBar()->maximum() > 0 ||
                 area->verticalScrollBar()->maximum() > 0;
    }
    m_bIsCursorChanged = larger;
    if (m_bIsCursorChanged) {
        setCursor(Qt::OpenHandCursor);
    } else {
        unsetCursor();
    }
}

// The base class lays out first, because the cursor choice depends on the new size and scroll
// ranges.
void DraggablePageView::relayout()
{
    STOMainView::relayout();
    resetCursorRects();
}

void DraggablePageView::mouseUp()
{
    if (m_bIsCursorChanged && m_bIsEntered) {
        setCursor(Qt::OpenHandCursor);
    }
}

void DraggablePageView::mousePressEvent(QMouseEvent* event)
{
    STOMainView::mousePressEvent(event);
    if (m_bIsCursorChanged) {
        setCursor(Qt::ClosedHandCursor);
    }
}

void DraggablePageView::mouseReleaseEvent(QMouseEvent* event)
{
    STOMainView::mouseReleaseEvent(event);
    mouseUp();
}

void DraggablePageView::enterEvent(QEnterEvent* event)
{
    STOMainView::enterEvent(event);
    m_bIsEntered = true;
}

void DraggablePageView::leaveEvent(QEvent* event)
{
    STOMainView::leaveEvent(event);
    m_bIsEntered = false;
}

void DraggablePageView::wheelEvent(QWheelEvent* event)
{
    STOMainView::wheelEvent(event);
    if (m_bIsCursorChanged && checkMouseIsInTheMainView()) {
        setCursor(Qt::OpenHandCursor);
    }
}

// A value set by a test replaces the real pointer position.
bool DraggablePageView::checkMouseIsInTheMainView() const
{
    if (m_mouseForTesting) {
        return *m_mouseForTesting;
    }
    return visibleRect().contains(mapFromGlobal(QCursor::pos()));
}

// Starts the count afresh, so a series of resize events leads to one full run after the last of
// them.
void DraggablePageView::setTimerForWindowDidResize()
{
    m_timerForWindowDidResize.stop();
    m_iTimerCount = 0;
    m_timerForWindowDidResize.start();
}

// A resize can move the page under a resting pointer without an enter event, so the position is
// polled. Ticks with the pointer inside count towards kResizeTicks; the tick after the last
// counted one stops the timer.
void DraggablePageView::myTimerFireMethod()
{
    if (m_iTimerCount >= kResizeTicks) {
        m_timerForWindowDidResize.stop();
        return;
    }
    if (checkMouseIsInTheMainView()) {
        m_bIsEntered = true;
        mouseUp();
        ++m_iTimerCount;
    } else {
        m_bIsEntered = false;  // keeps running while the mouse stays outside
    }
}

// The callback runs after the base class, so it finds the page already changed.
void STMThumbView::mousePressEvent(QMouseEvent* event)
{
    STOThumbView::mousePressEvent(event);
    if (m_turned) {
        m_turned();
    }
}

void STMThumbView::keyPressEvent(QKeyEvent* event)
{
    // Ignoring the key passes it on to the parent widgets, so Escape can reach the window instead
    // of ending in the strip.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    STOThumbView::keyPressEvent(event);
    if (m_turned) {
        m_turned();
    }
}

}  // namespace lv::mail
