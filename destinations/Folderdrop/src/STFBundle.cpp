// The save-to-folder bundle's principal object.
#include "lvfolder/STFBundle.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

namespace lv::folder {

STFBundle::STFBundle(const LvDestinationHost* host, EngineServices services)
    : m_services(std::move(services))
{
    if (host != nullptr && host->size >= sizeof(LvDestinationHost)) {
        m_host = *host;
    }
    (void)lv::plat::DistributedNotificationCenter::defaultCenter().addObserver(
        this, kHopdeckReturnCode, "", [this](const lv::plat::DistributedNotification& n) {
            // only the Zarer Aror, inside the manager, may end the run
            if (!lv::plat::postedByOwnerOf(n, lv::dest::managerService())) {
                lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                          "[STFDealNotificationFromQM]:not from the manager");
                return;
            }
            dealNotificationFromQM();
        });
}

STFBundle::~STFBundle()
{
    lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
}

int STFBundle::initializeWithFiles(const std::vector<std::string>& files)
{
    lv::plat::NotificationCenter::defaultCenter().addObserver(
        this, kGetTerminateCode, nullptr, [this](const lv::plat::Notification& n) {
            std::int32_t code = 0;
            if (n.userInfo) {
                if (auto it = n.userInfo->find("Return code"); it != n.userInfo->end()) {
                    (void)it->second.toInt32(&code);
                }
            }
            getTerminalCode(code);
        });
    m_arrFilesPath = files;
    return 0;
}

int STFBundle::runSettingWindow()
{
    if (!m_engine) {
        m_engine = std::make_unique<STFMainControllor>(m_services);
    }
    auto info = std::make_shared<lv::plist::Dict>();
    lv::plist::Array paths;
    for (const std::string& p : m_arrFilesPath) {
        paths.emplace_back(p);
    }
    (*info)["Path"] = lv::plist::Value(std::move(paths));
    lv::plat::NotificationCenter::defaultCenter().post({kSetFilePaths, this, info});
    lv::plat::NotificationCenter::defaultCenter().post({kOpenSettingWindow, nullptr, nullptr});
    return 0;
}

int STFBundle::terminateBundle()
{
    lv::plat::NotificationCenter::defaultCenter().post({kTerminateBundle, nullptr, nullptr});
    return 0;
}

void STFBundle::postToHost(const char* name, const lv::plist::Dict* info)
{
    if (m_host.postNotification == nullptr) {
        lv::plat::NotificationCenter::defaultCenter().post(
            {name, this, info ? std::make_shared<const lv::plist::Dict>(*info) : nullptr});
        return;
    }
    std::string xml;
    if (info != nullptr && lv::plist::toXml(lv::plist::Value(*info), &xml) != 0) {
        xml.clear();
    }
    m_host.postNotification(m_host.context, name, info != nullptr ? xml.c_str() : nullptr,
                            xml.size());
}

void STFBundle::getTerminalCode(int code)
{
    if (m_arrFilesPath.empty()) {
        // only the settings were open (the Zarer Aror's settings button): no run to report
        m_lvRetCode = code;
        return;
    }
    STFPlistInfo store(m_services.host);
    store.setPlistPath(settingsPath());
    store.readPlistConfig();
    if (store.readSettingPlistConfig() == 0) {
        (void)store.resetSettingPlistConfig();
    }
    m_lvRetCode = code;
    const lv::plist::Dict info{{"Return code", lv::plist::Value(std::int64_t{code})},
                               {"bundleID", lv::plist::Value(kFolderRelayBundleId)}};
    std::int32_t mode = 0;
    if (auto v = store.getConfigForKey(kLaunchModeKey)) {
        (void)v->toInt32(&mode);
    }
    if (mode == 2) {
        m_waitingForZarerAror = true;
        if (!lv::plat::DistributedNotificationCenter::defaultCenter().post(kApplicationReturnCode,
                                                                           "", &info)) {
            // no session bus: nobody can answer, so the launcher hears it now
            lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                      "[getTerminalCode]:no session bus; reported locally");
            m_waitingForZarerAror = false;
            postToHost(kApplicationReturnCode, &info);
        }
        return;
    }
    postToHost(kApplicationReturnCode, &info);
}

void STFBundle::dealNotificationFromQM()
{
    // The Zarer Aror broadcasts its answer; only the answer to this run's report ends it.
    if (!m_waitingForZarerAror) {
        return;
    }
    m_waitingForZarerAror = false;
    postToHost(kApplicationReturnCode, nullptr);
}

}  // namespace lv::folder
