// Manual clock for tests.
#include "lvtest/ManualClock.h"

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

namespace lv::test {

namespace {
constexpr std::int64_t toNs(Clock::WallTime t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

ManualClock::ManualClock() : ManualClock(WallTime(std::chrono::seconds(1'265'198'709))) {}

ManualClock::ManualClock(WallTime start) : m_wallNs(toNs(start)) {}

Clock::WallTime ManualClock::wallNow() const
{
    return WallTime(
        std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(m_wallNs.load())));
}

std::chrono::nanoseconds ManualClock::monotonicNow() const
{
    return std::chrono::nanoseconds(m_monoNs.load());
}

void ManualClock::sleepFor(std::chrono::nanoseconds d)
{
    m_sleptNs += d.count();
    advance(d);
    // Time moves at once, but the other threads of the test still get a turn: a thread that
    // waits a bounded while for another one (a busy scanner, a held lock) must not use up its
    // whole allowance before the other was scheduled at all. A thousandth of the virtual
    // time, at most a millisecond, keeps whole tests fast.
    if (d.count() > 0) {
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(d / 1000, 1ms));
    }
}

void ManualClock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          std::chrono::nanoseconds d)
{
    m_sleptNs += d.count();
    advance(d);
    if (d.count() > 0) {
        cv.wait_for(lock, std::min<std::chrono::nanoseconds>(d / 1000, 1ms));
    }
}

void ManualClock::advance(std::chrono::nanoseconds d)
{
    m_wallNs += d.count();
    m_monoNs += d.count();
}

void ManualClock::setWall(WallTime t) { m_wallNs = toNs(t); }

std::chrono::nanoseconds ManualClock::slept() const
{
    return std::chrono::nanoseconds(m_sleptNs.load());
}

}  // namespace lv::test
