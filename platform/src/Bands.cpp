// Page steps split into bands over several cores.
//
// Notes
//   (1) Each band of a page step gets a thread of its own, started and ended within the step:
//       some threads start and end with every page, each with a fresh stack to fault in and
//       to hand back. In a module that is never unloaded (keepBandHelpers) the bands go to
//       helper threads that stay for the next step instead, started when a band finds none
//       free, at most kMostHelpers of them (the two faces of a sheet each split their steps
//       at once). The helpers run this module's code, so a library that may be unloaded
//       keeps the threads of its own.
//   (2) With helpers the calling thread takes bands as well, from the first on, until none is
//       left, then waits for the bands a helper took. A step so never waits for a helper to
//       come free, and runs whole on the calling thread when no helper can be started. Bands
//       must not wait for each other: they may run one after another on one thread.
#include "lvplat/Bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lv::plat {

namespace {

constexpr int kMostHelpers = 8;

std::atomic<bool> g_keepHelpers{false};

// The bands of one inBands call, each taken once by whichever thread comes first.
class Run
{
public:
    Run(std::int32_t count, std::int32_t bands,
        const std::function<void(std::int32_t, std::int32_t)>& work)
        : m_count(count), m_bands(bands), m_left(bands), m_work(work)
    {
    }

    /// Takes and runs bands until none is left to take.
    void takeBands()
    {
        for (std::int32_t b = m_next.fetch_add(1); b < m_bands; b = m_next.fetch_add(1)) {
            m_work(start(b), start(b + 1));
            const std::lock_guard lock(m_mutex);
            if (--m_left == 0) {
                m_done.notify_all();
            }
        }
    }

    /// Returns once every band has run.
    void awaitAll()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_left == 0; });
    }

private:
    std::int32_t start(std::int32_t b) const
    {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(m_count) * b / m_bands);
    }

    const std::int32_t m_count;
    const std::int32_t m_bands;
    std::atomic<std::int32_t> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::int32_t m_left;
    // valid while a band is left: the caller returns only once every band has run
    const std::function<void(std::int32_t, std::int32_t)>& m_work;
};

// The helper threads, kept for the process's life.
class Helpers
{
public:
    static Helpers& instance()
    {
        static Helpers* const helpers = new Helpers;  // never ended: helpers may be waiting
        return *helpers;
    }

    /// Offers `tickets` takers of the run's bands, starting helpers where none is free.
    void offer(const std::shared_ptr<Run>& run, int tickets)
    {
        const std::lock_guard lock(m_mutex);
        for (int i = 0; i < tickets; ++i) {
            m_tickets.push_back(run);
        }
        const int free = m_waiting;
        for (int i = free; i < tickets && m_started < kMostHelpers; ++i) {
            try {
                std::thread(&Helpers::serve, this).detach();
                ++m_started;
            } catch (const std::system_error&) {
                break;  // the caller takes the bands no helper takes
            }
        }
        m_wake.notify_all();
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_waiting;
            m_wake.wait(lock, [this] { return !m_tickets.empty(); });
            --m_waiting;
            const std::shared_ptr<Run> run = std::move(m_tickets.front());
            m_tickets.pop_front();
            lock.unlock();
            run->takeBands();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Run>> m_tickets;
    int m_waiting = 0;
    int m_started = 0;
};

}  // namespace

std::int32_t pageBands()
{
    static const std::int32_t bands =
        std::clamp(static_cast<std::int32_t>(std::thread::hardware_concurrency()), 1, 4);
    return bands;
}

void keepBandHelpers(bool keep) { g_keepHelpers.store(keep); }

namespace {

// Each band but the first on a thread of its own, the first on the calling thread.
void inOwnThreads(std::int32_t count, std::int32_t bands,
                  const std::function<void(std::int32_t begin, std::int32_t end)>& work)
{
    auto bandStart = [&](std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(count) * b / bands);
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(bands - 1));
    for (std::int32_t b = 1; b < bands; ++b) {
        const std::int32_t begin = bandStart(b);
        const std::int32_t end = bandStart(b + 1);
        try {
            threads.emplace_back(work, begin, end);
        } catch (const std::system_error&) {
            work(begin, end);
        }
    }
    work(0, bandStart(1));
    for (std::thread& t : threads) {
        t.join();
    }
}

}  // namespace

void inBands(std::int32_t count, std::int32_t bands,
             const std::function<void(std::int32_t begin, std::int32_t end)>& work)
{
    if (count <= 0) {
        return;
    }
    bands = std::clamp(bands, 1, count);
    if (bands == 1) {
        work(0, count);
        return;
    }
    if (!g_keepHelpers.load(std::memory_order_relaxed)) {
        inOwnThreads(count, bands, work);
        return;
    }
    std::shared_ptr<Run> run;
    try {
        run = std::make_shared<Run>(count, bands, work);
        Helpers::instance().offer(run, bands - 1);
    } catch (const std::bad_alloc&) {
        if (!run) {
            work(0, count);  // one band on this thread: the same ranges' work, in order
            return;
        }
    }
    run->takeBands();
    run->awaitAll();
}

}  // namespace lv::plat
