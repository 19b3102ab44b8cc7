// One running instance per user: the application's well-known name on the session bus.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace lv::plat {

enum class InstanceClaim
{
    First,         // this process now owns the name
    OtherRunning,  // another process owns it; it was asked to come forward
    NoSessionBus,  // no session bus: nothing to compare with, the process runs alone
};

/// Tries to own `serviceName` on the session bus without queueing. When another process
/// already owns it, calls that process's Activate method (DBusRequests.h) so that it comes
/// to the front, and reports OtherRunning. Main thread, after the application object
/// exists and before anything else of the application has started.
InstanceClaim claimSingleInstance(const std::string& serviceName);

/// Gives the name back (at shut-down). Main thread.
void releaseSingleInstance(const std::string& serviceName);

/// Follows the process that owns `serviceName` when the watch is made: `ended` runs once, on
/// the main thread, when that process gives the name up or leaves the bus (at once, from the
/// main loop, when nobody owns the name or there is no session bus). Main thread.
class InstanceOwnerWatch
{
public:
    InstanceOwnerWatch(const std::string& serviceName, std::function<void()> ended);
    ~InstanceOwnerWatch();
    InstanceOwnerWatch(const InstanceOwnerWatch&) = delete;
    InstanceOwnerWatch& operator=(const InstanceOwnerWatch&) = delete;

    /// The owner's unique bus name when the watch was made ("" for none).
    const std::string& owner() const { return m_owner; }

    struct Impl;

private:
    std::string m_owner;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lv::plat

namespace lv::plat {

/// From now on SIGINT and SIGTERM no longer end the process at once: a thread of its own
/// waits for them and hands `onSignal` to the main loop. When the main loop does not take it
/// up within a moment (the process is still starting, or its main thread is held), the
/// process ends at once with status 0. Call on the main thread before any other thread
/// starts (the signals are blocked in the threads started later).
void handleTerminationSignals(std::function<void()> onSignal);

}  // namespace lv::plat
