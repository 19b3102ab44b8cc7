// The Zarer Aror's side of the return-code exchange.
#include "lvdesttest/FakeHopdeck.h"

#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/Launcher.h"
#include "lvplat/SingleInstance.h"

#include <cstdlib>
#include <unistd.h>

namespace lv::desttest {

FakeHopdeck::FakeHopdeck(bool answerAutomatically, std::string managerService,
                         bool startedThisProcess)
    : m_answerAutomatically(answerAutomatically), m_managerService(std::move(managerService))
{
    if (startedThisProcess) {
        // The value is copied into a string because the setenv below may invalidate the pointer
        // getenv returned. An unset variable leaves the optional empty, which the destructor tells
        // apart from a variable set to "".
        if (const char* before = std::getenv(lv::plat::kLauncherPidVariable)) {
            m_launcherBefore = before;
        }
        setenv(lv::plat::kLauncherPidVariable, std::to_string(::getppid()).c_str(), 1);
        m_namedLauncher = true;
    }
    // Without the manager's name no observer is added, so listening() stays false and no report
    // arrives. The object still counts as constructed, so its destructor puts the launcher
    // variable back.
    if (!m_managerService.empty() &&
        lv::plat::claimSingleInstance(m_managerService) != lv::plat::InstanceClaim::First) {
        return;
    }
    auto& center = lv::plat::DistributedNotificationCenter::defaultCenter();
    // The observer is registered under this object's address, the key the destructor uses to
    // remove it. The callback captures the same pointer, so the registration must not outlive the
    // object.
    m_listening = center.addObserver(
        this, "Application return code", "", [this](const lv::plat::DistributedNotification& n) {
            // the runs of this test process only: test programs share one session bus, and
            // another program's run reports to it as well
            if (n.senderPid != ::getpid()) {
                return;
            }
            ReturnReport report;
            report.object = n.object;
            // A notification without user info is still recorded, with no code and an empty bundle
            // id, so a test can see that a malformed report came in.
            if (n.userInfo) {
                if (auto it = n.userInfo->find("Return code"); it != n.userInfo->end()) {
                    std::int32_t code = 0;
                    // The code is stored only after a successful conversion, so a value that is
                    // not a number stays "none" instead of looking like a return code of 0.
                    if (it->second.toInt32(&code)) {
                        report.code = code;
                    }
                }
                if (auto it = n.userInfo->find("bundleID");
                    it != n.userInfo->end() && it->second.asString() != nullptr) {
                    report.bundleId = *it->second.asString();
                }
            }
            // The report is stored before the answer goes out, so whatever the answer sets off
            // already finds it in reports().
            m_reports.push_back(std::move(report));
            if (m_answerAutomatically) {
                (void)answer();
            }
        });
}

FakeHopdeck::~FakeHopdeck()
{
    if (m_namedLauncher) {
        if (m_launcherBefore) {
            setenv(lv::plat::kLauncherPidVariable, m_launcherBefore->c_str(), 1);
        } else {
            unsetenv(lv::plat::kLauncherPidVariable);
        }
    }
    if (!m_managerService.empty()) {
        lv::plat::releaseSingleInstance(m_managerService);
    }
    lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
}

bool FakeHopdeck::answer()
{
    const bool sent = lv::plat::DistributedNotificationCenter::defaultCenter().post(
        "Hopdeck return code", "", nullptr);
    // A post that failed is not counted, so answersSent() can be lower than the number of reports
    // even when answering automatically.
    if (sent) {
        ++m_answers;
    }
    return sent;
}

}  // namespace lv::desttest
