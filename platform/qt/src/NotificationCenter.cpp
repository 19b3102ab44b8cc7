// Notification centre: registrations in order, synchronous delivery on the posting thread.
#include "lvplat/NotificationCenter.h"

#include "lvplat/Errors.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace lv::plat {

struct NotificationCenter::Entry
{
    const void* observer;
    std::string name;
    const void* sender;  // null: any sender
    Handler handler;
    // Set on removal, so a post that copied the list before the removal skips it.
    std::atomic<bool> removed{false};

    bool matches(const Notification& n) const
    {
        return name == n.name && (sender == nullptr || sender == n.sender);
    }
};

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(const void* observer, std::string name, const void* sender,
                                     Handler handler)
{
    auto entry = std::make_shared<Entry>();
    entry->observer = observer;
    entry->name = std::move(name);
    entry->sender = sender;
    entry->handler = std::move(handler);
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name,
                                        const void* sender)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const std::shared_ptr<Entry>& e) {
        const bool hit = e->observer == observer && (name.empty() || e->name == name) &&
                         (sender == nullptr || e->sender == sender);
        if (hit) {
            e->removed.store(true);
        }
        return hit;
    });
}

void NotificationCenter::post(const Notification& notification)
{
    // Handlers run outside the lock: they may post, add or remove observers themselves.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries) {
            if (e->matches(notification)) {
                targets.push_back(e);
            }
        }
    }
    for (const auto& e : targets) {
        if (!e->removed.load()) {
            lv::guardVoid("NotificationCenter handler", [&] { e->handler(notification); });
        }
    }
}

}  // namespace lv::plat
