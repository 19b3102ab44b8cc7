// An orientation entry for the two-sided chain tests: the two faces' requests meet. The
// first waits (ten seconds at most) for the other, which only comes while it waits when the
// faces may ask at the same time. The front (asked on the thread named) is found a quarter
// turn one way, the back the other.
#pragma once

#include "lvcore/LVIMG.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace lv::devctltest {

struct OrientationMeeting
{
    std::mutex mutex;
    std::condition_variable arrivedAll;
    int arrived = 0;
    bool met = false;
    std::thread::id frontThread;

    static OrientationMeeting& instance()
    {
        static OrientationMeeting meeting;
        return meeting;
    }
    /// Starts a new meeting with the front asking on this thread.
    static void begin()
    {
        OrientationMeeting& m = instance();
        const std::lock_guard lock(m.mutex);
        m.arrived = 0;
        m.met = false;
        m.frontThread = std::this_thread::get_id();
    }
    static bool wasMet()
    {
        OrientationMeeting& m = instance();
        const std::lock_guard lock(m.mutex);
        return m.met;
    }
    /// The entry: 2 (a quarter turn to 270 degrees) for the front, 4 (90 degrees) for the back.
    static std::int16_t entry(LVIMG*, ImageDescription*, std::int32_t, std::int32_t* code)
    {
        OrientationMeeting& m = instance();
        std::unique_lock lock(m.mutex);
        if (++m.arrived == 2) {
            m.arrivedAll.notify_all();
        } else {
            m.met = m.arrivedAll.wait_for(lock, std::chrono::seconds(10),
                                          [&m] { return m.arrived == 2; });
        }
        *code = std::this_thread::get_id() == m.frontThread ? 2 : 4;
        return 0;
    }
};

}  // namespace lv::devctltest
