// The Zarer Aror's end of a destination run, for tests: it receives the distributed
// "Application return code" a destination posts and answers with "Hopdeck return code", as
// the manager's Zarer Aror does. It hears only the runs of its own process (the destination
// in the test program), not those of other test programs on the same session bus. Main
// thread; the test runs the main loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv::desttest {

struct ReturnReport
{
    std::optional<std::int32_t> code;  // "Return code"; none when missing or not a number
    std::string bundleId;              // "bundleID"
    std::string object;                // the notification's object ("" for none)
};

class FakeHopdeck
{
public:
    /// answerAutomatically: post "Hopdeck return code" as soon as a report arrives.
    /// managerService: the manager's bus name (its bundle identifier), taken by this process
    /// as the manager holds it, so the destination knows the answer for the Zarer Aror's.
    /// startedThisProcess: while it lives, the destination in the test program counts as
    /// started by the Zarer Aror, which a launch tells it by naming the launching process
    /// (here the test program's parent, which stays while the test runs); false leaves it
    /// started by hand.
    explicit FakeHopdeck(bool answerAutomatically = true, std::string managerService = {},
                         bool startedThisProcess = true);
    ~FakeHopdeck();
    FakeHopdeck(const FakeHopdeck&) = delete;
    FakeHopdeck& operator=(const FakeHopdeck&) = delete;

    /// False when there is no session bus (or the manager's name could not be taken).
    bool listening() const { return m_listening; }
    const std::vector<ReturnReport>& reports() const { return m_reports; }
    /// Posts "Hopdeck return code" (no object, no user info).
    bool answer();
    int answersSent() const { return m_answers; }

private:
    bool m_answerAutomatically;
    std::string m_managerService;
    bool m_listening = false;
    std::vector<ReturnReport> m_reports;
    int m_answers = 0;
    std::optional<std::string> m_launcherBefore;  // the variable as it was, restored at the end
    bool m_namedLauncher = false;
};

}  // namespace lv::desttest
