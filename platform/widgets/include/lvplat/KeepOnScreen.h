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

/// From now on every top-level window the program shows (a window, dialog or tool window of
/// any kind, not a pop-up menu, a tip or a window outside the window manager's care such as
/// the tray icon) is kept on the screen it opens on, as keepOnScreen keeps one. The window base
/// installs it with its first controller; later calls change nothing. Needs the program's
/// QApplication.
void keepWindowsOnScreen();

/// `window` places itself inside its screen by a rule of its own (a menu or a note by the tray
/// icon, from the screen's frames): the program-wide watch leaves it where it puts itself.
void placesItself(QWidget* window);

}  // namespace lv::plat
