// A destination run's report to the Zarer Aror when the Zarer Aror started it (launch mode
// 2): the distributed "Application return code" with the run's code and the destination's
// bundle id, and the wait for the Zarer Aror's "Hopdeck return code", which only the
// manager's own bus connection may send. Main thread.
#pragma once

#include <functional>
#include <string>

namespace lv::dest {

class ZarerArorReport
{
public:
    /// onAnswer runs once, when the Zarer Aror answers the report this object sent.
    ZarerArorReport(std::string bundleId, std::function<void()> onAnswer);
    ~ZarerArorReport();
    ZarerArorReport(const ZarerArorReport&) = delete;
    ZarerArorReport& operator=(const ZarerArorReport&) = delete;

    /// Starts observing the answer. False without a session bus.
    bool listen();
    /// Posts the report; true when the answer is now awaited, false when it could not be
    /// sent (no session bus: nobody can answer, the caller ends the run itself).
    bool report(int code);
    bool waiting() const { return m_waiting; }

private:
    std::string m_bundleId;
    std::function<void()> m_onAnswer;
    bool m_waiting = false;
};

}  // namespace lv::dest
