// The save-to-folder window's page view and thumbnail strip over the viewer: the open hand
// while the page can be dragged, the mouse re-checked after a resize, and the strip's clicks
// and Escape key reported to the window ("Mouse down", "Kpx ThumbViewESC" on the bundle's
// local centre). GUI thread only.
#pragma once

#include "lvviewer/STOMainView.h"
#include "lvviewer/STOThumbView.h"

#include <QScrollArea>
#include <QTimer>

namespace lv::folder {

inline constexpr const char* kMouseDownNotification = "Mouse down";
inline constexpr const char* kThumbEscapeNotification = "Kpx ThumbViewESC";
inline constexpr int kResizeTicks = 10;

class STFMainView : public lv::viewer::STOMainView
{
public:
    explicit STFMainView(QWidget* parent = nullptr);
    /// The page is larger than the visible area, so it can be dragged.
    bool isCursorChanged() const { return m_bIsCursorChanged; }
    bool isEntered() const { return m_bIsEntered; }
    /// After the window was resized or shown again: re-checks the mouse every 0.1 s until it
    /// has been inside for ten ticks.
    void setTimerForWindowDidResize();
    bool resizeTimerRunning() const { return m_timerForWindowDidResize.isActive(); }
    /// One tick of that timer (tests call it instead of waiting).
    void myTimerFireMethod();
    /// Whether the mouse lies in the visible area; tests may inject the answer.
    virtual bool checkMouseIsInTheMainView() const;
    void setMouseInsideForTesting(std::optional<bool> inside) { m_mouseForTesting = inside; }
    void resetCursorRects();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void relayout() override;

private:
    void mouseUp();

    bool m_bIsCursorChanged = false;
    bool m_bIsEntered = false;
    QTimer m_timerForWindowDidResize;
    int m_iTimerCount = 0;
    std::optional<bool> m_mouseForTesting;
};

class STFThumbView : public lv::viewer::STOThumbView
{
public:
    explicit STFThumbView(QWidget* parent = nullptr) : STOThumbView(parent) {}

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace lv::folder
