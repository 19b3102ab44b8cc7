// Monitor notifications: sending by command id through the installed port, and the names.
#include "lvcore/MonitorNotification.h"

#include "lvplat/Errors.h"

#include <atomic>
#include <iterator>

namespace {

// The first character lands in the highest byte: 'd' is 0x64, so "dvcg" gives 0x64766367.
static_assert(MonitorFourCharCode("dvcg") == 0x64766367);
static_assert(std::size(kMonitorNotifications) == 21);
static_assert(std::size(kMonitorObservedNames) == 20);

std::atomic<lv::core::MonitorPort> g_monitorPort{nullptr};

// Null covers two cases, an id absent from the table and an entry not marked as queued, so the
// sender answers kMonitorNoName to both.
const char* queuedName(MonitorCommandID id)
{
    for (const MonitorNotificationEntry& e : kMonitorNotifications) {
        if (e.id == id) {
            return e.queued ? e.name : nullptr;
        }
    }
    return nullptr;
}

}  // namespace

std::int32_t SendNotificationQueueToMonitor(MonitorCommandID id, std::uint32_t /*unused*/)
{
    return lv::guardCall("SendNotificationQueueToMonitor", kMonitorNoMemory, [&] {
        const char* name = queuedName(id);
        if (name == nullptr) {
            return kMonitorNoName;
        }
        // One load into a local keeps the null test and the call on the same pointer while another
        // thread installs a port. With no port the send still returns 0.
        if (const lv::core::MonitorPort port = g_monitorPort.load()) {
            port(name);
        }
        return std::int32_t{0};
    });
}

MonitorCommandID GetCommandIDFromNotificationName(std::string_view name)
{
    for (const MonitorNotificationEntry& e : kMonitorNotifications) {
        if (name == e.name) {
            return e.id;
        }
    }
    return MonitorCommandID{0};
}

namespace lv::core {

void installMonitorPort(MonitorPort port) { g_monitorPort.store(port); }

}  // namespace lv::core
