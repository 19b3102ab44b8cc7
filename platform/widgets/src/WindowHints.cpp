// Keeping a window out of the desktop's window lists: the two _NET_WM_STATE hints of an X11
// window manager, set on the window before it is mapped and asked of the manager after.
#include "lvplat/WindowHints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

namespace lv::plat {

namespace {

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(
        c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

struct States
{
    xcb_atom_t state = XCB_ATOM_NONE;
    std::array<xcb_atom_t, 2> skip{};  // the taskbar's, the pager's
};

States statesOf(xcb_connection_t* c)
{
    return States{
        atomNamed(c, "_NET_WM_STATE"),
        {atomNamed(c, "_NET_WM_STATE_SKIP_TASKBAR"), atomNamed(c, "_NET_WM_STATE_SKIP_PAGER")}};
}

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// A window not yet mapped carries its states itself; the manager reads them when it maps it.
// The states already there (Qt's own) stay.
void addToProperty(xcb_connection_t* c, xcb_window_t window, const States& s)
{
    std::vector<xcb_atom_t> atoms;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, s.state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms.assign(held, held + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    for (const xcb_atom_t a : s.skip) {
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end()) {
            atoms.push_back(a);
        }
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, s.state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

// A mapped window asks the manager, which owns the property from then on. A manager that
// had already read the property finds nothing new; one that dropped it when the window was
// last withdrawn takes the states again.
void askManager(xcb_connection_t* c, xcb_window_t window, const States& s)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen == nullptr) {
        return;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = s.state;
    event.data.data32[0] = 1;  // add
    event.data.data32[1] = s.skip[0];
    event.data.data32[2] = s.skip[1];
    event.data.data32[3] = 1;  // asked by an application
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Watches the widget for the window that shows it (a widget may get a new one when its flags
// change) and that window for the moment before it is mapped.
class WindowListsKeeper final : public QObject
{
public:
    explicit WindowListsKeeper(QWidget* widget) : QObject(widget), m_widget(widget) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show) {
            return false;
        }
        if (watched == m_widget) {
            watchWindow();
        } else if (watched == m_window) {
            // the window exists and is not mapped yet: the states go with the map
            apply(true);
        }
        return false;
    }

    void watchWindow()
    {
        QWindow* window = m_widget->windowHandle();
        if (window != nullptr && window != m_window) {
            m_window = window;
            window->installEventFilter(this);
        }
    }

    // Before the map: the property, and the request once the map has gone out.
    void apply(bool beforeMap)
    {
        xcb_connection_t* c = x11Connection();
        if (c == nullptr || m_window == nullptr || m_window->handle() == nullptr) {
            return;
        }
        const auto window = static_cast<xcb_window_t>(m_window->winId());
        const States s = statesOf(c);
        if (s.state == XCB_ATOM_NONE) {
            return;
        }
        if (beforeMap) {
            addToProperty(c, window, s);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_window != nullptr && m_window->isVisible()) {
                        apply(false);
                    }
                },
                Qt::QueuedConnection);
        } else {
            askManager(c, window, s);
        }
        xcb_flush(c);
    }

private:
    QWidget* m_widget;
    QPointer<QWindow> m_window;  // the native window's owner; the widget may replace it
};

}  // namespace

void keepOutOfWindowLists(QWidget* window)
{
    if (window == nullptr) {
        return;
    }
    auto* keeper = new WindowListsKeeper(window);
    window->installEventFilter(keeper);
    keeper->watchWindow();
    if (window->isVisible()) {
        keeper->apply(false);
    }
}

}  // namespace lv::plat
