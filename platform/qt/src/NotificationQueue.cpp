// The main thread's notification queue: coalescing on enqueue, posting from the main loop.
//
// Contents
//   enqueue()              coalesce, then post now or queue for a later turn of the loop
//   enqueueOnMainThread()  hand-over from other threads through the main loop
//   Impl::flush()          posts what was queued before the flush began
//
// Notes
//   (1) The queued lists belong to the main thread: other threads only ever reach them
//       through a task run by the main loop, so they need no lock.
//   (2) A flush posts only what was queued before it began. What its handlers enqueue
//       waits for the next turn, so a handler that keeps re-enqueueing cannot hold the
//       main thread.
#include "lvplat/NotificationQueue.h"

#include "lvplat/MainLoop.h"

#include <cassert>
#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace lv::plat {

namespace {

bool coalesces(const Notification& queued, const Notification& incoming, unsigned mask)
{
    if ((mask & kCoalesceOnNameAndSender) == 0) {
        return false;
    }
    if ((mask & kCoalesceOnName) != 0 && queued.name != incoming.name) {
        return false;
    }
    return (mask & kCoalesceOnSender) == 0 || queued.sender == incoming.sender;
}

struct Queued
{
    Notification notification;
    std::uint64_t seq;
};

}  // namespace

struct NotificationQueue::Impl : std::enable_shared_from_this<Impl>
{
    explicit Impl(NotificationCenter& c) : center(c) {}

    NotificationCenter& center;
    std::deque<Queued> asap;
    std::deque<Queued> idle;
    std::uint64_t nextSeq = 0;
    bool asapScheduled = false;
    bool idleScheduled = false;

    void removeMatching(const Notification& n, unsigned mask)
    {
        const auto hit = [&](const Queued& q) { return coalesces(q.notification, n, mask); };
        std::erase_if(asap, hit);
        std::erase_if(idle, hit);
    }

    void enqueue(Notification n, PostingStyle style, unsigned mask)
    {
        removeMatching(n, mask);
        switch (style) {
            case PostingStyle::Now:
                center.post(n);
                return;
            case PostingStyle::WhenIdle:
                idle.push_back({std::move(n), nextSeq++});
                schedule(PostingStyle::WhenIdle);
                return;
            case PostingStyle::Asap:
            default:  // an out-of-range style is posted as soon as possible, never lost
                asap.push_back({std::move(n), nextSeq++});
                schedule(PostingStyle::Asap);
                return;
        }
    }

    void schedule(PostingStyle style)
    {
        const bool idleStyle = style == PostingStyle::WhenIdle;
        bool& scheduled = idleStyle ? idleScheduled : asapScheduled;
        if (scheduled) {
            return;
        }
        scheduled = true;
        std::weak_ptr<Impl> self = weak_from_this();
        auto task = [self, style] {
            if (auto impl = self.lock()) {
                impl->flush(style);
            }
        };
        if (idleStyle) {
            MainLoop::callAfter(std::chrono::milliseconds(0), std::move(task));
        } else {
            MainLoop::post(std::move(task));
        }
    }

    void flush(PostingStyle style)
    {
        const bool idleStyle = style == PostingStyle::WhenIdle;
        (idleStyle ? idleScheduled : asapScheduled) = false;
        std::deque<Queued>& list = idleStyle ? idle : asap;
        const std::uint64_t limit = nextSeq;
        // Handlers may enqueue or coalesce while we post: take one at a time from the front.
        while (!list.empty() && list.front().seq < limit) {
            Notification n = std::move(list.front().notification);
            list.pop_front();
            center.post(n);
        }
        if (!list.empty()) {
            schedule(style);
        }
    }
};

NotificationQueue::NotificationQueue(NotificationCenter& center)
    : m_impl(std::make_shared<Impl>(center))
{
}

NotificationQueue::~NotificationQueue() = default;

NotificationQueue& NotificationQueue::defaultQueue()
{
    static NotificationQueue queue(NotificationCenter::defaultCenter());
    return queue;
}

void NotificationQueue::enqueue(Notification notification, PostingStyle style,
                                unsigned coalesceMask)
{
    assert(MainLoop::isMainThread());
    m_impl->enqueue(std::move(notification), style, coalesceMask);
}

void NotificationQueue::enqueueOnMainThread(Notification notification, PostingStyle style,
                                            unsigned coalesceMask)
{
    if (MainLoop::isMainThread()) {
        m_impl->enqueue(std::move(notification), style, coalesceMask);
        return;
    }
    std::weak_ptr<Impl> target = m_impl;
    auto task = [target, n = std::move(notification), style, coalesceMask]() mutable {
        if (auto impl = target.lock()) {
            impl->enqueue(std::move(n), style, coalesceMask);
        }
    };
    if (style == PostingStyle::Now) {
        MainLoop::postAndWait(std::move(task));
    } else {
        MainLoop::post(std::move(task));
    }
}

std::size_t NotificationQueue::pendingCount() const
{
    return m_impl->asap.size() + m_impl->idle.size();
}

}  // namespace lv::plat
