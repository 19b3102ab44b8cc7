// The save-to-folder bundle's principal object.
#include "lvfolder/STFBundle.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

namespace lv::folder {

STFBundle::STFBundle(const LvDestinationHost* host, EngineServices services)
    : m_services(std::move(services)),
      m_zarerAror(kFolderRelayBundleId, [this] { postToHost(kApplicationReturnCode, nullptr); })
{
    if (host != nullptr && host->size >= sizeof(LvDestinationHost)) {
        m_host = *host;
    }
    (void)m_zarerAror.listen();
}

STFBundle::~STFBundle() { lv::plat::NotificationCenter::defaultCenter().removeObserver(this); }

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
    if (mode == 2 && m_zarerAror.report(code)) {
        return;  // the launcher hears of the end once the Zarer Aror has answered
    }
    postToHost(kApplicationReturnCode, &info);
}

}  // namespace lv::folder
