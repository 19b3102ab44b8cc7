// The save-to-folder page view and thumbnail strip.
#include "lvfolder/STFViews.h"

#include "lvplat/NotificationCenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

namespace lv::folder {

namespace {

void postLocal(const char* name)
{
    lv::plat::NotificationCenter::defaultCenter().post({name, nullptr, nullptr});
}

}  // namespace

STFMainView::STFMainView(QWidget* parent) : STOMainView(parent)
{
    m_timerForWindowDidResize.setInterval(100);
    QObject::connect(&m_timerForWindowDidResize, &QTimer::timeout, [this] { myTimerFireMethod(); });
    setMouseTracking(true);
}

void STFMainView::resetCursorRects()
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

void STFMainView::relayout()
{
    STOMainView::relayout();
    resetCursorRects();
}

void STFMainView::paintEvent(QPaintEvent* event) { STOMainView::paintEvent(event); }

void STFMainView::mouseUp()
{
    if (m_bIsCursorChanged && m_bIsEntered) {
        setCursor(Qt::OpenHandCursor);
    }
}

void STFMainView::mousePressEvent(QMouseEvent* event)
{
    STOMainView::mousePressEvent(event);
    if (m_bIsCursorChanged) {
        setCursor(Qt::ClosedHandCursor);
    }
}

void STFMainView::mouseReleaseEvent(QMouseEvent* event)
{
    STOMainView::mouseReleaseEvent(event);
    mouseUp();
}

void STFMainView::enterEvent(QEnterEvent* event)
{
    STOMainView::enterEvent(event);
    m_bIsEntered = true;
}

void STFMainView::leaveEvent(QEvent* event)
{
    STOMainView::leaveEvent(event);
    m_bIsEntered = false;
}

void STFMainView::wheelEvent(QWheelEvent* event)
{
    STOMainView::wheelEvent(event);
    if (m_bIsCursorChanged && checkMouseIsInTheMainView()) {
        setCursor(Qt::OpenHandCursor);
    }
}

bool STFMainView::checkMouseIsInTheMainView() const
{
    if (m_mouseForTesting) {
        return *m_mouseForTesting;
    }
    return visibleRect().contains(mapFromGlobal(QCursor::pos()));
}

void STFMainView::setTimerForWindowDidResize()
{
    m_timerForWindowDidResize.stop();
    m_iTimerCount = 0;
    m_timerForWindowDidResize.start();
}

void STFMainView::myTimerFireMethod()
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

void STFThumbView::mousePressEvent(QMouseEvent* event)
{
    STOThumbView::mousePressEvent(event);
    postLocal(kMouseDownNotification);
}

void STFThumbView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        postLocal(kThumbEscapeNotification);
        return;
    }
    STOThumbView::keyPressEvent(event);
    postLocal(kMouseDownNotification);
}

}  // namespace lv::folder
