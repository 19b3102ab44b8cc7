// Where the windows beside the tray icon (the click menu, the pop window) open. Main thread
// only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <string>

namespace lv::ui {

/// Where a window goes beside the tray icon at `icon` (screen coordinates): on the side away
/// from the screen edge the icon is nearest (below an icon at the top, above one at the
/// bottom, right of one at the left, left of one at the right), centred on the icon along
/// that edge and kept inside the visible area V of the screen F that holds the icon.
QPoint besideIconPlace(const QRect& icon, QSize size, const QRect& frame, const QRect& visible);

/// The Dock's side as the desktop's "com.apple.dock" preferences name it; "bottom" when they
/// do not.
std::string dockSide();

}  // namespace lv::ui
