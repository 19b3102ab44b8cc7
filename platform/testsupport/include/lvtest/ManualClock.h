// A clock whose time moves only when told, or when someone sleeps on it.
#pragma once

#include "lvplat/Clock.h"

#include <atomic>
#include <chrono>

namespace lv::test {

/// Thread-safe. sleepFor() advances the time at once (yielding a thousandth of it, at most
/// 1 ms, so other threads get a turn), so no test waits out real time.
class ManualClock final : public Clock
{
public:
    ManualClock();
    explicit ManualClock(WallTime start);

    WallTime wallNow() const override;
    std::chrono::nanoseconds monotonicNow() const override;
    void sleepFor(std::chrono::nanoseconds d) override;
    /// Like sleepFor: the whole of d passes at once, then the waiter gets a short real turn
    /// in which a notification still wakes it.
    void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 std::chrono::nanoseconds d) override;

    void advance(std::chrono::nanoseconds d);
    void setWall(WallTime t);
    /// Total time slept through sleepFor.
    std::chrono::nanoseconds slept() const;

private:
    std::atomic<std::int64_t> m_wallNs;
    std::atomic<std::int64_t> m_monoNs{0};
    std::atomic<std::int64_t> m_sleptNs{0};
};

/// Installs a clock for the scope of a test.
class ScopedClock
{
public:
    explicit ScopedClock(Clock& c) { setClockForTesting(&c); }
    ~ScopedClock() { setClockForTesting(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace lv::test
