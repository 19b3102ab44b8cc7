// The bounded queue of scanned pages between a device object's scan thread and its transfer
// thread.
//
// Threads: the scan thread pushes and waits for room, the transfer thread waits for the
// oldest entry and pops it once processed. Every wait is a condition wait whose time steps
// run on the process's clock, so a manual clock moves through them at once.
#pragma once

#include "lvdevctl/LvDevCtl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class LvDevCtl::PageQueue
{
public:
    /// Pages held at most; the scan thread waits for room beyond it.
    static constexpr std::size_t kCapacity = 100;
    /// How often each side re-checks its condition while nothing wakes it.
    static constexpr std::chrono::milliseconds kRoomStep{100};
    static constexpr std::chrono::milliseconds kPageStep{3};

    /// Empties the queue for a new run.
    void clear();
    /// True the first time a page arrives in this object's life.
    bool firstArrival();
    /// Scan thread: returns once the queue holds fewer than `capacity` entries or stop() is
    /// true.
    void waitForRoom(const std::function<bool()>& stop, std::size_t capacity = kCapacity);
    /// Scan thread: appends a page or the end marker and wakes the transfer thread.
    void push(std::unique_ptr<LV_SCAN_IMAGE> entry);
    /// Transfer thread: the oldest entry, once there is one. It stays queued, and takes its
    /// share of the room, until popFront().
    LV_SCAN_IMAGE& waitForFront();
    /// Transfer thread: removes the oldest entry and wakes the scan thread.
    void popFront();
    /// Transfer thread after a failure: removes the entries up to and with the end marker,
    /// handing each page to drop().
    void discardThroughEndMarker(const std::function<void(const LV_SCAN_IMAGE&)>& drop);
    /// Entries queued now, the one being processed included.
    std::size_t size();
    /// The most pages the queue held at once in this object's life.
    std::size_t maxQueued() const { return m_maxQueued.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;                     // pushes and pops
    std::deque<std::unique_ptr<LV_SCAN_IMAGE>> m_entries;  // guarded by m_mutex
    bool m_arrived = false;                                // guarded by m_mutex
    std::atomic<std::size_t> m_maxQueued{0};
};
