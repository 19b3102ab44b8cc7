// Injectable time: wall clock, tick counter and sleeping. Tests use lv::test::ManualClock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lv {

/// Thread-safe: one clock is shared by every thread of the process.
class Clock
{
public:
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    /// Calendar time (local time is derived from it by the caller).
    virtual WallTime wallNow() const = 0;
    /// Monotonic time since an arbitrary start (system start in production).
    virtual std::chrono::nanoseconds monotonicNow() const = 0;
    /// Sleeps (or, under a manual clock, moves time forward).
    virtual void sleepFor(std::chrono::nanoseconds d) = 0;
    /// Waits on cv (lock held) until it is notified or d has passed on this clock, whichever
    /// comes first; may also return early without either. Callers re-check their condition
    /// and the time after every return, as with a sleep.
    virtual void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         std::chrono::nanoseconds d);

    /// Sixtieths of a second since system start, as the trace records carry them.
    std::uint32_t tickCount() const;
};

/// The process's clock: the system clock unless a test installed another.
Clock& clock();
/// Installs a clock for the whole process (tests); null restores the system clock.
void setClockForTesting(Clock* c);

/// Broken-down local time with the sub-second microseconds.
struct LocalTime
{
    int year = 0;     // four digits
    int month = 0;    // 1-12
    int weekday = 0;  // 0 = Sunday
    int day = 0;      // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;    // 0-999999
    const char* zone = "";  // abbreviation, static storage
};

LocalTime toLocalTime(Clock::WallTime t);
inline LocalTime localNow() { return toLocalTime(clock().wallNow()); }

}  // namespace lv
