// A small program of another process for the front-application tests: it appends its
// arguments (one launch a line, separated by tabs) to $HOME/front-window-argv.txt, shows one
// window on $DISPLAY when there is one (title "Front Window", class "FrontWindow", its process
// named as a desktop program names it), and runs until its standard input closes or 60 s pass.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

void setString(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, const std::string& value)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, name, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
}

// The window, mapped; null when there is no display.
xcb_connection_t* showWindow()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return nullptr;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return nullptr;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 40, 40, 320, 200, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    setString(c, w, XCB_ATOM_WM_NAME, "Front Window");
    const char wmClass[] = "front-window\0FrontWindow";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        setString(c, w, XCB_ATOM_WM_CLIENT_MACHINE, host);
    }
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atomNamed(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    xcb_map_window(c, w);
    xcb_flush(c);
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const char* home = std::getenv("HOME")) {
        std::ofstream out(std::string(home) + "/front-window-argv.txt", std::ios::app);
        for (int i = 1; i < argc; ++i) {
            out << (i > 1 ? "\t" : "") << argv[i];
        }
        out << "\n";
    }
    xcb_connection_t* c = showWindow();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds{60};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            break;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
                         {c != nullptr ? xcb_get_file_descriptor(c) : -1, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left)) < 0) {
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                break;  // the test let go of it
            }
        }
        if (c != nullptr) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                std::free(event);
            }
            if (xcb_connection_has_error(c) != 0) {
                break;
            }
        }
    }
    if (c != nullptr) {
        xcb_disconnect(c);
    }
    return 0;
}
