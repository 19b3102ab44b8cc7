// Where the window manager has put a window, as the X server has it: what the user sees,
// whatever the toolkit has heard of it so far (a toolkit can go on telling an old place, or no
// frame, after the window manager has framed and placed a window).
#pragma once

#include <optional>

namespace lv::test {

/// A window's outer frame on the screen, in the screen's pixels (device pixels).
struct ServerFrame
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool framed = false;  // held in a frame of the window manager's

    int centreX2() const { return 2 * x + width; }  // twice the centre: no rounding
    int centreY2() const { return 2 * y + height; }
};

/// The frame around the X window `window` (a top-level window's id) on the display DISPLAY
/// names: the window manager's frame holding it, or the window itself while no frame holds it.
/// nullopt when the window is not on the screen (unmapped) or the server cannot be asked.
std::optional<ServerFrame> serverFrame(unsigned long window);

}  // namespace lv::test
