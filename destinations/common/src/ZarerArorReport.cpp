// A destination run's report to the Zarer Aror and its answer.
#include "lvdestcommon/ZarerArorReport.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/Launcher.h"
#include "lvplat/SingleInstance.h"
#include "lvplat/SysLog.h"

namespace lv::dest {

namespace {

constexpr const char* kApplicationReturnCode = "Application return code";
constexpr const char* kHopdeckReturnCode = "Hopdeck return code";

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

}  // namespace

bool zarerArorWaitsForThisProcess()
{
    // Only the Zarer Aror's launches name the launching process; the setting file's launch
    // mode outlives the launch that wrote it and says nothing of who started this process.
    return lv::plat::startedByLauncherStillThere();
}

ZarerArorReport::ZarerArorReport(std::string bundleId, std::function<void()> onAnswer)
    : m_bundleId(std::move(bundleId)), m_onAnswer(std::move(onAnswer))
{
}

ZarerArorReport::~ZarerArorReport()
{
    *m_alive = false;
    lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
}

bool ZarerArorReport::listen()
{
    return lv::plat::DistributedNotificationCenter::defaultCenter().addObserver(
        this, kHopdeckReturnCode, "", [this](const lv::plat::DistributedNotification& n) {
            // only the Zarer Aror, inside the manager, may end the run
            if (!lv::plat::postedByOwnerOf(n, managerService())) {
                log("[dealNotificationFromQM]:not from the manager");
                return;
            }
            if (!m_waiting) {
                return;  // an answer to another destination's report
            }
            answered();
        });
}

void ZarerArorReport::answered()
{
    m_waiting = false;
    lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    if (m_onAnswer) {
        m_onAnswer();
    }
}

bool ZarerArorReport::report(int code)
{
    if (!zarerArorWaitsForThisProcess()) {
        log("[close]:the Zarer Aror did not start this program or has gone; the run ends by "
            "itself");
        return false;
    }
    const lv::plist::Dict info{{"bundleID", lv::plist::Value(m_bundleId)},
                               {"Return code", lv::plist::Value(std::int64_t{code})}};
    m_waiting = true;
    if (!lv::plat::DistributedNotificationCenter::defaultCenter().post(kApplicationReturnCode, "",
                                                                       &info)) {
        log("[close]:no session bus; nobody can answer");
        m_waiting = false;
        return false;
    }
    // The answer comes from the manager; once it has left the bus none can come.
    m_manager = std::make_unique<lv::plat::InstanceOwnerWatch>(
        managerService(), [this, alive = std::weak_ptr<bool>(m_alive)] {
            if (const auto a = alive.lock(); a && *a && m_waiting) {
                log("[close]:the manager has left; the run ends without its answer");
                answered();
            }
        });
    return true;
}

}  // namespace lv::dest
