// A destination run's report to the Zarer Aror when the Zarer Aror started it (launch mode
// 2): the distributed "Application return code" with the run's code and the destination's
// bundle id, and the wait for the Zarer Aror's "Hopdeck return code", which only the
// manager's own bus connection may send. A run waits only when the Zarer Aror started this
// process and is still there, whatever its setting file says, and only as long as the manager
// stays on the bus. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace lv::plat {
class InstanceOwnerWatch;
}

namespace lv::dest {

/// Whether the Zarer Aror started this process and is still there to answer its report: the
/// launch named the manager's process, which is still this process's parent. A program
/// started by hand, or by the manager itself, never waits for an answer, even when its
/// setting file still holds the launch mode a Zarer Aror's launch wrote there.
bool zarerArorWaitsForThisProcess();

class ZarerArorReport
{
public:
    /// onAnswer runs once, when the Zarer Aror answers the report this object sent, or when
    /// the manager leaves the session bus while the answer is awaited.
    ZarerArorReport(std::string bundleId, std::function<void()> onAnswer);
    ~ZarerArorReport();
    ZarerArorReport(const ZarerArorReport&) = delete;
    ZarerArorReport& operator=(const ZarerArorReport&) = delete;

    /// Starts observing the answer. False without a session bus.
    bool listen();
    /// Posts the report when the Zarer Aror waits for this process: true when the answer is
    /// now awaited; false when nobody waits for it (the program was not started by a Zarer
    /// Aror that is still there: nothing is posted) or it could not be sent (no session bus).
    /// On false the caller ends the run itself.
    bool report(int code);
    bool waiting() const { return m_waiting; }

private:
    void answered();

    std::string m_bundleId;
    std::function<void()> m_onAnswer;
    bool m_waiting = false;
    std::unique_ptr<lv::plat::InstanceOwnerWatch> m_manager;  // while the answer is awaited
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace lv::dest
