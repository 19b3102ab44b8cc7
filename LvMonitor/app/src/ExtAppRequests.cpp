// Requests of other applications: scan for them, or open the settings for them.
#include "lvapp/LvScanController.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <system_error>

namespace lv::app {

bool LvScanController::getExtAppIndex(const std::string& bundleId, std::string* appPath,
                                      std::string* plistPath, std::int32_t* order)
{
    std::optional<std::string> domainName;
    (void)NConfigMethods::CopyRreferenceID(&domainName);
    if (!domainName || domainName->empty()) {
        return false;
    }
    lv::plist::Value domain;
    if (lv::plist::readFile(lv::paths::preferencesDir() / (*domainName + ".plist"), &domain) != 0) {
        return false;
    }
    const lv::plist::Value* list = domain.find(ConfigKeyText(kCfgExtensionAppList));
    if (!list || !list->isArray()) {
        return false;
    }
    const lv::plist::Array& entries = *list->asArray();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const lv::plist::Value* bundle = entries[i].find("Application Bundle");
        if (!bundle || !bundle->isString()) {
            return false;
        }
        if (*bundle->asString() != bundleId) {
            continue;
        }
        const auto copy = [&entries, i](const char* key, std::string* out) {
            if (!out) {
                return true;
            }
            const lv::plist::Value* v = entries[i].find(key);
            if (!v || !v->isString()) {
                return false;
            }
            *out = *v->asString();
            return true;
        };
        if (!copy("Application Location", appPath) ||
            !copy("Application Plist Location", plistPath)) {
            return false;
        }
        if (order) {
            *order = static_cast<std::int32_t>(i + 1);
        }
        return true;
    }
    return false;
}

bool LvScanController::checkExAppLocat(const ParamsStruct& params, std::int32_t* index)
{
    const std::string bundleId = fieldString(params.szBundleID);
    if (bundleId.empty()) {
        return false;
    }
    std::string appPath;
    std::string plistPath;
    std::int32_t order = 0;
    if (!getExtAppIndex(bundleId, &appPath, &plistPath, &order) || appPath.empty() ||
        plistPath.empty()) {
        return false;
    }
    std::error_code ec;
    const std::string description =
        plistPath.front() == '/' ? appPath + plistPath : appPath + "/" + plistPath;
    if (!std::filesystem::is_directory(appPath, ec) ||
        !std::filesystem::is_regular_file(description, ec)) {
        return false;
    }
    if (index) {
        *index = order;
    }
    return true;
}

std::int32_t LvScanController::doExtAppScan(const ParamsStruct& params)
{
    LvTraceEnter(__func__);
    if (fieldString(params.szBundleID).empty() || fieldString(params.szAppPath).empty() ||
        fieldString(params.szPath).empty()) {
        return kExtAppUnreadable;
    }
    if (!m_IsDeviceConnected.load()) {
        return kExtAppNoScanner;
    }
    std::int32_t position = 0;
    if (!checkExAppLocat(params, &position) || position == 0) {
        return kExtAppNotListed;
    }
    m_ui.updateMonitorStatus();
    const std::uint32_t status = m_ui.monitorStatus();
    if (status != kStatusIdle) {
        return resultForMonitorStatus(status, true);
    }
    m_job.setScanCanceled(false);
    m_job.setScannedPaperCount(0);
    if (NConfigMethods::OpenConfig(hardWareType()) == 0) {
        m_bExtAppScan = true;
        m_siExtAppOrder =
            position + static_cast<std::int32_t>(NConfigMethods::GetAppListCount(true));
        NConfigMethods::CloseConfig();
    }
    doScan(kScanAsSet, false);
    LvTraceExit(__func__);
    return kExtAppOk;
}

std::int32_t LvScanController::doExtAppSetting(const ParamsStruct& params)
{
    const std::string bundleId = fieldString(params.szBundleID);
    if (bundleId.empty()) {
        return kExtAppUnreadable;
    }
    std::int32_t position = 0;
    if (!getExtAppIndex(bundleId, nullptr, nullptr, &position) || position == 0) {
        return kExtAppNotListed;
    }
    m_ui.updateMonitorStatus();
    const std::uint32_t status = m_ui.monitorStatus();
    if (status == kStatusIdle) {
        m_ui.setMonitorStatus(kStatusSettings);
        m_ui.openMainWindow();
        return kExtAppOk;
    }
    if (status == kStatusSettings) {
        m_ui.setFrontProcess();
        return kExtAppOk;
    }
    return resultForMonitorStatus(status, false);
}

}  // namespace lv::app
