// A destination run's report to the Zarer Aror and its answer.
#include "lvdestcommon/ZarerArorReport.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/DistributedNotificationCenter.h"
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

ZarerArorReport::ZarerArorReport(std::string bundleId, std::function<void()> onAnswer)
    : m_bundleId(std::move(bundleId)), m_onAnswer(std::move(onAnswer))
{
}

ZarerArorReport::~ZarerArorReport()
{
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
            m_waiting = false;
            lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
            if (m_onAnswer) {
                m_onAnswer();
            }
        });
}

bool ZarerArorReport::report(int code)
{
    const lv::plist::Dict info{{"bundleID", lv::plist::Value(m_bundleId)},
                               {"Return code", lv::plist::Value(std::int64_t{code})}};
    m_waiting = true;
    if (lv::plat::DistributedNotificationCenter::defaultCenter().post(kApplicationReturnCode, "",
                                                                      &info)) {
        return true;
    }
    log("[close]:no session bus; nobody can answer");
    m_waiting = false;
    return false;
}

}  // namespace lv::dest
