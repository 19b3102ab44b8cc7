// The save-to-folder window's page view and thumbnail strip over the viewer: the open hand
// while the page can be dragged, the mouse re-checked after a resize, and the strip's clicks
// and Escape key reported to the window ("Mouse down", "Kpx ThumbViewESC" on the bundle's
// local centre). GUI thread only.
#pragma once

#include "lvmail/PageViews.h"
#include "lvviewer/STOThumbView.h"

namespace lv::folder {

inline constexpr const char* kMouseDownNotification = "Mouse down";
inline constexpr const char* kThumbEscapeNotification = "Kpx ThumbViewESC";
inline constexpr int kResizeTicks = lv::mail::kResizeTicks;

/// The window's page view: the open hand and the re-check after a resize of the e-mail
/// window's page view.
class STFMainView : public lv::mail::DraggablePageView
{
public:
    explicit STFMainView(QWidget* parent = nullptr) : DraggablePageView(parent) {}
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
