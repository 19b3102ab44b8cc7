// Notifications between the applications of one user, carried as broadcast signals on the
// session bus: a name, an object string and an optional user-info dictionary.
#pragma once

#include "lvplat/PropertyList.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lv::plat {

inline constexpr const char* kDistributedNotificationPath = "/jp/co/orv/Lumivane/Notifications";
inline constexpr const char* kDistributedNotificationInterface =
    "jp.co.orv.Lumivane.DistributedNotifications";
/// The signal: Post(s name, s object, ay userInfo); userInfo is an XML property list holding
/// a dictionary, or empty for none.
inline constexpr const char* kDistributedNotificationSignal = "Post";
/// Limits of what is sent and of what is accepted from other processes.
inline constexpr std::size_t kMaxDistributedNameBytes = 1024;
inline constexpr std::size_t kMaxDistributedUserInfoBytes = 64 * 1024;

struct DistributedNotification
{
    std::string name;
    std::string object;                           // "" when the poster gave none
    std::shared_ptr<const plist::Dict> userInfo;  // null: no user info
    /// Process id of the poster's bus connection, as the bus daemon vouches for it; 0 when
    /// the daemon could not say.
    int senderPid = 0;
    std::string sender;  // the poster's unique bus name
};

/// Whether the notification came from the connection that owns the bus name `service` now
/// (a program's single-instance name). False when nobody owns it or there is no session bus.
/// Main thread.
bool postedByOwnerOf(const DistributedNotification& notification, const std::string& service);

/// The process's centre for notifications that cross processes. Observers are called on the
/// main thread (lvplat/MainLoop.h), in registration order, for every notification of their
/// name (and object, when they asked for one) that reaches the session bus, whichever
/// process of the same user posted it, this one included. A signal from a process of
/// another user, with another signature, an over-long name or user info that is not a
/// dictionary of at most kMaxDistributedUserInfoBytes is dropped (and logged once per cause)
/// before any observer sees it. Add, remove and post on the main thread only.
class DistributedNotificationCenter
{
public:
    using Handler = std::function<void(const DistributedNotification&)>;

    static DistributedNotificationCenter& defaultCenter();

    /// Calls handler for each notification named name (object "" matches any object).
    /// False when there is no session bus; nothing is registered then.
    bool addObserver(const void* observer, std::string name, std::string object, Handler handler);
    /// Removes observer's registrations: all of them for an empty name, else those for name.
    void removeObserver(const void* observer, std::string_view name = {});

    /// Broadcasts the notification; posting never waits for the observers. False without a
    /// session bus, for an empty or over-long name, or for user info that cannot be written
    /// or is larger than kMaxDistributedUserInfoBytes.
    bool post(const std::string& name, const std::string& object, const plist::Dict* userInfo);

    struct Impl;

private:
    DistributedNotificationCenter();
    ~DistributedNotificationCenter();
    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

    std::unique_ptr<Impl> m_impl;
};

}  // namespace lv::plat
