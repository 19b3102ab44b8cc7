// The page view and thumbnail strip of the e-mail window, over the viewer. The page view
// shows the open hand while the page can be dragged and re-checks the mouse after its window
// was resized or shown again (the save-to-folder window's page view is one too); the strip
// keeps the window's page controls in step after each click or key. GUI thread only.
#pragma once

#include "lvviewer/STOMainView.h"
#include "lvviewer/STOThumbView.h"

#include <QTimer>

#include <functional>
#include <optional>

namespace lv::mail {

inline constexpr int kResizeTicks = 10;

class DraggablePageView : public lv::viewer::STOMainView
{
public:
    explicit DraggablePageView(QWidget* parent = nullptr);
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

/// The e-mail window's strip: after a click or any key but Escape has turned its page, the
/// window is told (table row, page field, buttons). Escape goes on to the window, whose
/// Escape is its close box.
class STMThumbView : public lv::viewer::STOThumbView
{
public:
    explicit STMThumbView(QWidget* parent = nullptr) : STOThumbView(parent) {}
    void setPageTurned(std::function<void()> turned) { m_turned = std::move(turned); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_turned;
};

}  // namespace lv::mail
