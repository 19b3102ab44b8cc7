// The main thread's notification queue: deferred, coalescing posting on a centre.
#pragma once

#include "lvplat/NotificationCenter.h"

#include <cstddef>
#include <memory>

namespace lv::plat {

/// When a queued notification is posted.
enum class PostingStyle : unsigned
{
    WhenIdle = 1,  // once the main loop has handled the events that were waiting
    Asap = 2,      // at the next turn of the main loop
    Now = 3,       // at once, inside the enqueue call
};

/// Coalescing mask bits: a notification enqueued while a matching one still waits takes
/// its place (the earlier one is dropped), so it is posted once.
inline constexpr unsigned kCoalesceNone = 0;
inline constexpr unsigned kCoalesceOnName = 1;
inline constexpr unsigned kCoalesceOnSender = 2;
inline constexpr unsigned kCoalesceOnNameAndSender = kCoalesceOnName | kCoalesceOnSender;

/// A queue owned by the main thread; its notifications are posted on its centre, on the
/// main thread, in the order they were enqueued (after coalescing).
class NotificationQueue
{
public:
    explicit NotificationQueue(NotificationCenter& center);
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    /// The main thread's default queue, posting on NotificationCenter::defaultCenter().
    static NotificationQueue& defaultQueue();

    /// Enqueues on this queue. Main thread only.
    void enqueue(Notification notification, PostingStyle style, unsigned coalesceMask);

    /// Any thread. On the main thread the same as enqueue(); on another thread the
    /// notification is handed to the main thread, which enqueues it. The caller never waits,
    /// except with PostingStyle::Now, where it returns once the notification was posted.
    void enqueueOnMainThread(Notification notification, PostingStyle style,
                             unsigned coalesceMask = kCoalesceOnNameAndSender);

    /// Notifications waiting to be posted. Main thread only.
    std::size_t pendingCount() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;  // shared with the tasks handed to the main thread
};

}  // namespace lv::plat
