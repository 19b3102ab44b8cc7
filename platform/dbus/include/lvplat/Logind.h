// System power and login-session messages from logind on the system bus.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace lv::plat {

enum class PowerMessage
{
    CanSystemSleep,      // the system asks whether it may sleep
    SystemWillSleep,     // the system goes to sleep once the handler returns
    SystemWillNotSleep,  // a sleep request was withdrawn
    SystemHasPoweredOn,  // the system woke up
};

/// Watches logind from a thread of its own (the power thread): PrepareForSleep(true)
/// becomes CanSystemSleep then SystemWillSleep, PrepareForSleep(false) SystemHasPoweredOn.
/// A delay inhibitor is held while awake, so the handler runs to its end before the system
/// sleeps; it is released once the handler has answered. The session's "Active" property
/// reaches the session handler on the same thread.
class LogindWatcher
{
public:
    /// Return false from CanSystemSleep to ask for the sleep to wait; logind decides.
    using PowerHandler = std::function<bool(PowerMessage message)>;
    using SessionHandler = std::function<void(bool active)>;

    LogindWatcher();
    ~LogindWatcher();  // stops the thread
    LogindWatcher(const LogindWatcher&) = delete;
    LogindWatcher& operator=(const LogindWatcher&) = delete;

    /// Starts the power thread; false when the system bus or logind cannot be reached
    /// (nothing is then reported). Main thread, once.
    bool start(PowerHandler power, SessionHandler session);
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

/// Takes logind's block inhibitor for idle sleep ("idle") for `who`: the machine does not go
/// to sleep on its own while the returned holder lives. Null when logind cannot be asked.
/// Main thread.
std::shared_ptr<void> inhibitIdleSleep(const std::string& who, const std::string& why);

}  // namespace lv::plat
