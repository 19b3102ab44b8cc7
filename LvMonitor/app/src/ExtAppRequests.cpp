// Requests of other applications: scan for them, or open the settings for them.
#include "lvapp/LvScanController.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/NConfigMethods.h"

#include <system_error>

namespace lv::app {

// Serves the two requests another application can make, a scan or the settings window. Both look
// the bundle up through getExtAppIndex; a scan also goes through checkExAppLocat, which wants the
// application folder and its description file on disk. The monitor status is refreshed and read
// only after these checks, and decides between acting and returning a busy code. A scan leaves its
// mark in m_bExtAppScan and m_siExtAppOrder before doScan starts.
bool LvScanController::getExtAppIndex(const std::string& bundleId, std::string* appPath,
                                      std::string* plistPath, std::int32_t* order)
{
    // straight from the domain, not from the open store
    const std::optional<lv::plist::Dict> domain = NConfigMethods::CopyDomainValues();
    const std::optional<ExtAppListing> listing =
        domain ? findExtAppListing(*domain, bundleId) : std::nullopt;
    // A path missing from the listing matters only to a caller that asked for it; doExtAppSetting
    // passes null for both. On failure the outputs are left untouched.
    if (!listing || (appPath && !listing->appPath) || (plistPath && !listing->plistPath)) {
        return false;
    }
    if (appPath) {
        *appPath = *listing->appPath;
    }
    if (plistPath) {
        *plistPath = *listing->plistPath;
    }
    if (order) {
        *order = listing->order;
    }
    return true;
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
    const std::string description = descriptionPathOf(appPath, plistPath);
    // With the error_code overloads an unreachable path yields false instead of an exception.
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
    // For a scan even the open settings window counts as busy, hence the true passed on.
    if (status != kStatusIdle) {
        return resultForMonitorStatus(status, true);
    }
    m_job.setScanCanceled(false);
    m_job.setScannedPaperCount(0);
    // If the store does not open, the scan still runs, but without the application's mark and
    // order.
    if (NConfigMethods::OpenConfig(hardWareType()) == 0) {
        m_bExtAppScan = true;
        // The order goes on after the counted list: position 2 with a count of 5 gives 7.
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
    // The window is already open, so it is brought forward rather than opened again.
    if (status == kStatusSettings) {
        m_ui.setFrontProcess();
        return kExtAppOk;
    }
    return resultForMonitorStatus(status, false);
}

}  // namespace lv::app
