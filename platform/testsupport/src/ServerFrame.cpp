// Asks the X server for a window's frame: up the window tree to the window the root holds.
#include "lvtest/ServerFrame.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace lv::test {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

// Climbs from the window to its ancestor directly below the root and reports that one's outer
// rectangle. Gives nullopt when the display cannot be reached, a window vanishes during the climb,
// or the top window is not viewable.
std::optional<ServerFrame> serverFrame(unsigned long window)
{
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c) != 0) {
        return std::nullopt;
    }
    auto top = static_cast<xcb_window_t>(window);
    for (int depth = 0;; ++depth) {
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr), &std::free);
        if (tree == nullptr || depth > 16) {
            return std::nullopt;
        }
        // A parent of none means the given window is itself a root, so there is nothing further to
        // climb.
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
            break;
        }
        top = tree->parent;
    }
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr), &std::free);
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr), &std::free);
    if (attributes == nullptr || geometry == nullptr ||
        attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        return std::nullopt;
    }
    ServerFrame frame;
    frame.x = geometry->x;
    frame.y = geometry->y;
    // X leaves the border out of a window's size: 800 wide with a border of 2 gives 804.
    frame.width = geometry->width + 2 * geometry->border_width;
    frame.height = geometry->height + 2 * geometry->border_width;
    // Stays false when no window manager has put the window inside one of its own, as the climb
    // then ends where it began.
    frame.framed = top != static_cast<xcb_window_t>(window);
    return frame;
}

}  // namespace lv::test
