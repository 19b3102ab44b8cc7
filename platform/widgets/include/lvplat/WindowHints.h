// What a window asks of the window system beyond the flags Qt offers: to be kept out of the
// desktop's lists of windows (the taskbar and the pager), as a window that floats over the
// desktop for a moment is. Main thread only.
#pragma once

class QWidget;

namespace lv::plat {

/// From now on `window` (a top-level window) is kept out of the taskbar and the pager, each
/// time it is shown. Under an X11 window manager it carries _NET_WM_STATE_SKIP_TASKBAR and
/// _NET_WM_STATE_SKIP_PAGER; on a platform without such lists nothing changes. The watch
/// lives as long as the window.
void keepOutOfWindowLists(QWidget* window);

}  // namespace lv::plat
