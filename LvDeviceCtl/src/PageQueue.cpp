// The bounded page queue between the scan and transfer threads.
#include "PageQueue.h"

#include "lvplat/Clock.h"

#include <utility>

void LvDevCtl::PageQueue::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::size_t LvDevCtl::PageQueue::size()
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

bool LvDevCtl::PageQueue::firstArrival()
{
    std::lock_guard lock(m_mutex);
    return !std::exchange(m_arrived, true);
}

void LvDevCtl::PageQueue::waitForRoom(const std::function<bool()>& stop, std::size_t capacity)
{
    std::unique_lock lock(m_mutex);
    while (m_entries.size() >= capacity && !stop()) {
        lv::clock().waitFor(m_changed, lock, kRoomStep);
    }
}

void LvDevCtl::PageQueue::push(std::unique_ptr<LV_SCAN_IMAGE> entry)
{
    const bool isPage = entry->endMarker == 0;
    std::size_t n = 0;
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
        n = m_entries.size();
    }
    m_changed.notify_all();
    // the end marker is no page: it may follow a full queue of them
    const std::size_t pages = isPage ? n : n - 1;
    std::size_t seen = m_maxQueued.load();
    while (pages > seen && !m_maxQueued.compare_exchange_weak(seen, pages)) {
    }
}

LV_SCAN_IMAGE& LvDevCtl::PageQueue::waitForFront()
{
    std::unique_lock lock(m_mutex);
    while (m_entries.empty()) {
        lv::clock().waitFor(m_changed, lock, kPageStep);
    }
    return *m_entries.front();
}

void LvDevCtl::PageQueue::popFront()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_entries.empty()) {
            m_entries.pop_front();
        }
    }
    m_changed.notify_all();
}

void LvDevCtl::PageQueue::discardThroughEndMarker(
    const std::function<void(const LV_SCAN_IMAGE&)>& drop)
{
    {
        std::lock_guard lock(m_mutex);
        while (!m_entries.empty()) {
            std::unique_ptr<LV_SCAN_IMAGE> e = std::move(m_entries.front());
            m_entries.pop_front();
            if (e->endMarker) {
                break;
            }
            drop(*e);
        }
    }
    m_changed.notify_all();
}
