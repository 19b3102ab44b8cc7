// Named notifications delivered synchronously to the observers registered for them.
#pragma once

#include "lvplat/PropertyList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lv::plat {

/// One notification: a name, the object that sent it (never dereferenced; it only tells
/// senders apart) and optional user info.
struct Notification
{
    std::string name;
    const void* sender = nullptr;
    std::shared_ptr<const plist::Dict> userInfo;  // null: no user info
};

/// A notification centre. Thread-safe: observers may be added, removed and posted to from
/// any thread, also from inside a handler.
class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    /// The process's default centre.
    static NotificationCenter& defaultCenter();

    /// Calls handler for every notification named name from sender (null: from any sender).
    /// observer only identifies the registration for removeObserver().
    void addObserver(const void* observer, std::string name, const void* sender, Handler handler);
    /// Removes observer's registrations: all of them for an empty name, otherwise those for
    /// name (and, when sender is not null, only those for that sender). A handler that is
    /// running on another thread is not waited for; observers remove themselves on the
    /// thread their notifications are posted on.
    void removeObserver(const void* observer, std::string_view name = {},
                        const void* sender = nullptr);

    /// Calls every matching handler on the calling thread, in registration order, before it
    /// returns. An observer removed by an earlier handler is not called. An exception from a
    /// handler is reported and the remaining handlers still run.
    void post(const Notification& notification);

private:
    struct Entry;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;  // guarded by m_mutex
};

}  // namespace lv::plat
