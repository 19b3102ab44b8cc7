// Keeping a window on the screen it opens on: a window that grows (a dialog unfolding its
// options) or would open partly off the screen comes back inside the screen's free area.
// Main thread only.
#pragma once

#include <QMargins>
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
/// the tray icon) is kept on the screen it opens on, as keepOnScreen keeps one, and a dialog
/// that belongs to a window (it has a parent) and is shown without being placed opens centred
/// over that window, as centreOver centres it. The window base
/// installs it with its first controller; later calls change nothing. Needs the program's
/// QApplication.
void keepWindowsOnScreen();

/// The frame the window manager puts around `window` (a top-level window): its own, as the
/// window system tells it now, once it has one; before that, the frame of another window of
/// the program that has one (none when none has). The window manager adds the frame around a
/// window where it stands, so a window placed before it is framed is placed by the frame it
/// will get.
QMargins frameMarginsFor(const QWidget* window);

/// Puts the corner of `window`'s frame (a top-level window) at `frameTopLeft`, whether the
/// window manager has framed it yet or not: the window itself goes where the frame it has, or
/// will get (frameMarginsFor), leaves it. A window not made yet is framed there when it shows.
void placeFrameAt(QWidget* window, QPoint frameTopLeft);

/// From now on `window` (a top-level window: a question, a sheet) opens centred over `owner`'s
/// frame each time it is shown (over its parent's window when `owner` is null and it has a
/// parent, else over its screen's free area), by the frame the window manager puts around it,
/// and stays centred as the program sizes it and as it takes its frame, inside the screen's
/// free area; a move or a size the user gives it is left alone. A later call changes the
/// owner. keepWindowsOnScreen does this for every dialog with a parent that the program shows
/// without placing it.
void centreOver(QWidget* window, QWidget* owner);

/// `window` places itself inside its screen by a rule of its own (a menu or a note by the tray
/// icon, from the screen's frames): the program-wide watch leaves it where it puts itself.
void placesItself(QWidget* window);

}  // namespace lv::plat
