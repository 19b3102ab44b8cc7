// The system clock and the process-wide clock slot.
#include "lvplat/Clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace lv {

namespace {

// Serves time through one process-wide slot: clock() returns the clock last stored there, or the
// static system clock while the slot holds null. Tick counts derive from whichever clock's
// monotonicNow(), while toLocalTime() splits a wall time into local calendar fields.
class SystemClock final : public Clock
{
public:
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    std::chrono::nanoseconds monotonicNow() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);  // since system start, sleep included
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
    void sleepFor(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

SystemClock g_systemClock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

void Clock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    std::chrono::nanoseconds d)
{
    // No predicate: this can return early on a spurious wakeup, so callers, holding the lock, must
    // recheck their condition.
    cv.wait_for(lock, d);
}

std::uint32_t Clock::tickCount() const
{
    const auto ns = monotonicNow().count();
    // The divisor truncates to 16,666,666 ns, so one second gives 60 ticks; the cast wraps to 0
    // after about 828 days.
    return static_cast<std::uint32_t>(ns / (1'000'000'000LL / 60));
}

Clock& clock()
{
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_systemClock;
}

// Only the pointer is stored, so the clock must outlive its use here.
void setClockForTesting(Clock* c) { g_clock.store(c, std::memory_order_release); }

LocalTime toLocalTime(Clock::WallTime t)
{
    const auto sinceEpoch = t.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch - secs).count();
    std::time_t tt = static_cast<std::time_t>(secs.count());
    // The casts truncate toward zero, so times before 1970 leave a negative rest: -0.25 s becomes
    // second -1 plus 750,000 microseconds.
    if (micros < 0) {
        micros += 1'000'000;
        --tt;
    }
    std::tm tmv{};
    localtime_r(&tt, &tmv);
    LocalTime lt;
    lt.year = tmv.tm_year + 1900;
    lt.month = tmv.tm_mon + 1;
    lt.weekday = tmv.tm_wday;
    lt.day = tmv.tm_mday;
    lt.hour = tmv.tm_hour;
    lt.minute = tmv.tm_min;
    lt.second = tmv.tm_sec;
    lt.microsecond = static_cast<int>(micros);
    lt.zone = tmv.tm_zone ? tmv.tm_zone : "";
    return lt;
}

}  // namespace lv
