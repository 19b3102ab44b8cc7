// An X server of the test program's own, for the window tests that need real X windows (a drag
// and drop between rows, a screen of a given size and scale): Xvfb on the first free display,
// made the program's display before its QApplication is made.
#pragma once

#include <string>

namespace lv::test {

/// Starts Xvfb with one screen of `width` x `height` (24-bit) and makes it this process's
/// display: DISPLAY names it and Qt's platform becomes xcb, with `scale` as Qt's scale factor
/// (1 leaves Qt's own). With `windowManager`, openbox manages the display (frames, title bars),
/// reading nothing of the user's. The server and the window manager end by themselves when
/// this process ends. Call it before the program's QApplication exists (the caller checks;
/// each test of a program runs in a process of its own under ctest). An empty result means
/// the display is ready; otherwise it says why there is none (Xvfb or openbox missing, one of
/// them not starting). Not thread-safe: it changes the environment.
std::string useOwnXServer(int width, int height, double scale = 1.0, bool windowManager = false);

}  // namespace lv::test
