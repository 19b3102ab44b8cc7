// Keeping a window on the screen it opens on: a window that grows (a dialog unfolding its
// options) or would open partly off the screen comes back inside the screen's free area.
// Main thread only.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace lv::plat {

/// The top-left corner that puts `frame` inside `area`, moving it as little as possible; a
/// frame larger than the area keeps its top-left corner on the area.
QPoint placeInside(const QRect& frame, const QRect& area);

/// From now on, whenever `window` (a top-level window) is shown or resized, its frame is
/// moved back inside the free area of the screen it is on, and the window is kept no larger
/// than that area. The watch lives as long as the window.
void keepOnScreen(QWidget* window);

}  // namespace lv::plat
