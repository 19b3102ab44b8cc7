// Requests from other applications of the same user, over the session bus: an event of a
// four-character class and id carrying one byte parameter and answered with a 32-bit
// result, and the request to come to the front.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::plat {

inline constexpr const char* kManagerObjectPath = "/jp/co/orv/Lumivane/Manager";
inline constexpr const char* kManagerInterface = "jp.co.orv.Lumivane.Manager";

/// The object the application exports on the session bus. Its methods:
///   Activate()                                   come to the front
///   HandleEvent(u class, u id) -> i              an event without its parameter
///   HandleEvent(u class, u id, ay param) -> i    an event with its parameter
/// Calls from a peer whose user id (asked of the bus) differs from this process's are
/// refused with the error "org.freedesktop.DBus.Error.AccessDenied" and reach no handler.
/// An event without a handler for its class and id is answered with the error
/// "org.freedesktop.DBus.Error.UnknownMethod". Handlers run on the main thread.
class DBusRequestServer
{
public:
    /// The parameter is none when the event carried none.
    using EventHandler =
        std::function<std::int32_t(const std::optional<std::vector<std::uint8_t>>& param)>;
    using ActivateHandler = std::function<void()>;

    DBusRequestServer();
    ~DBusRequestServer();
    DBusRequestServer(const DBusRequestServer&) = delete;
    DBusRequestServer& operator=(const DBusRequestServer&) = delete;

    /// Exports the object on the session bus; false without a bus or when the path is taken.
    bool registerOnSessionBus();
    void setActivateHandler(ActivateHandler handler);
    /// Installs (or, with an empty handler, removes) the handler of one event.
    void setEventHandler(std::uint32_t eventClass, std::uint32_t eventId, EventHandler handler);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

/// Client side, for other programs of the user: sends one event to the application that
/// owns `serviceName` and waits for the answer. Result: true with *result set, or false
/// with *error holding the bus's error name and message.
bool sendDBusEvent(const std::string& serviceName, std::uint32_t eventClass, std::uint32_t eventId,
                   const std::optional<std::vector<std::uint8_t>>& param, std::int32_t* result,
                   std::string* error);

/// Asks the application that owns `serviceName` to come to the front (its Activate method),
/// without waiting for its answer: a desktop does not let one program raise another's
/// window, so the program raises its own. With `pid` > 0 the request goes only to that
/// process: false, and nothing sent, when another process (or none) owns the name. False
/// too without a session bus.
bool requestActivate(const std::string& serviceName, int pid);

}  // namespace lv::plat
