// The coordinator's hand-over of the result files: the Zarer Aror, the profile's or the
// extension application, the viewer opened while the scan runs.
#include "lvapp/LvScanController.h"
#include "lvapp/UIErrors.h"
#include "lvcoord/LvUIController.h"
#include "lvcore/TempFiles.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvscanjob/PageImages.h"

#include <optional>
#include <string>

namespace lv::coord {

namespace {

namespace fs = std::filesystem;
using lv::app::LvScanController;

// Settings of an extension application's description read here.
constexpr unsigned long kExtCardMode = 10;
constexpr unsigned long kExtWait = 24;
constexpr unsigned long kExtSettingFile = 28;
constexpr unsigned long kExtOCRValidity = 37;
// Fields of the application lists.
constexpr unsigned long kListName = 0;
constexpr unsigned long kListLocation = 1;
constexpr unsigned long kExtListBundle = 0;
constexpr unsigned long kExtListPlistLocation = 1;
constexpr unsigned long kExtListLocation = 2;

constexpr std::int32_t kLaunchCountsAsDone = -10818;
constexpr std::int32_t kDiskFull = -34;
constexpr std::int32_t kParamErr = -50;
constexpr std::int32_t kGeneralFailure = static_cast<std::int32_t>(0xf0000001);

std::string localized(const char* key) { return lv::plat::localizedString(key).value_or(""); }

std::string joined(const std::vector<fs::path>& files)
{
    std::string text;
    for (const fs::path& f : files) {
        text += (text.empty() ? "" : " ") + f.string();
    }
    return text;
}

}  // namespace

bool LvUIController::lauchHopdeck(const lv::scanjob::HandOver& job)
{
    record("lauchHopdeck: " + joined(job.files));
    if (!NConfigMethods::IsPreferenceFolderAccessible()) {
        (void)MsgNotifyHasHelp(
            localized("OrvLvMon"),
            lv::plat::fillFormat(localized("FailToGetDataFile"), {lv::app::hexKey(0xc0000003)}),
            localized("AlertFailToGetDataFileURL").c_str());
        lv::core::appState().m_bAppExitError = true;
        LvTerminateAppWithEngine();
        return false;
    }
    // the manager's text-recognition choices of this run, for the destinations that read
    // them from their setting file
    lv::plist::Dict manager;
    if (NConfigMethods::GetManagerSettings(&manager, true) == 0) {
        const lv::plist::Value value(std::move(manager));
        (void)NConfigMethods::SetDomainValue("Manager Settings", &value);
    }
    lv::hopdeck::RunRecord run;
    run.deviceNumber = job.deviceType;
    run.sizeLargerThanBiz = job.bigPage;
    run.doubleScan = job.doubleScan;
    run.resolution = static_cast<std::int32_t>(configValue(kCfgResolutions));
    run.bizTempFiles = job.cardFiles;
    if (!m_bundleInstance.lauch(job.files, run)) {
        return false;  // no bundle: nothing runs
    }
    const lv::hopdeck::HopdeckHost::RunResults r = m_bundleInstance.lastRunResults();
    record("hopdeck " + std::to_string(r.loadNibFile) + " " + std::to_string(r.sendFileURLs) + " " +
           std::to_string(r.runQMBundle));
    m_bQMLaunched = true;
    setMonitorStatus(lv::app::kStatusProcessing);
    return true;
}

std::int32_t LvUIController::launchFailure(std::int32_t)
{
    LvScanController* sc = m_pScanController;
    sc->job().setAbsoluteError(true);
    setFrontProcess();
    (void)MsgNotifyHasHelp(localized("OrvLvMon"), localized("LaunchInvalidApp"),
                           localized("AlertLaunchInvalidAppURL").c_str());
    if (!sc->m_bActiveScan.load()) {
        (void)NConfigMethods::SetConfig(kCfgApplicationID, 0L);
        (void)NConfigMethods::SaveApplicationID();
    }
    (void)DeleteTempFolder("CardModeFiles");
    sc->job().setAbsoluteError(false);
    return kGeneralFailure;
}

std::int32_t LvUIController::showDoc(const lv::scanjob::HandOver& job)
{
    LvScanController* sc = m_pScanController;
    if (!sc) {
        return 0;
    }
    // One existing file is enough
    bool any = false;
    for (auto it = job.files.rbegin(); it != job.files.rend() && !any; ++it) {
        if (it->empty()) {
            return launchFailure(kParamErr);
        }
        std::error_code ec;
        any = fs::exists(*it, ec);
    }
    if (!any) {
        record("showDoc (no file): " + joined(job.files));
        return 0;
    }
    // Which application
    long index = 0;
    long nonViewer = 0;
    if (sc->m_bExtAppScan.load()) {
        index = sc->m_siExtAppOrder.load();
    } else {
        const long id = configValue(kCfgApplicationID);
        index = NConfigMethods::GetAppListPopupButtonIndex(id);
        if (id != 0 && index == 0) {
            return launchFailure(kParamErr);
        }
        nonViewer = sc->m_nExtAppIndex.load() != 0 ? 0 : configValue(kCfgNonViewer);
    }
    // The profile hands the files to no viewer
    if (nonViewer == 1) {
        record("showDoc (no application): " + joined(job.files));
        return 0;
    }
    // Its place, and how it takes the files
    const long predefined = NConfigMethods::GetAppListCount(true);
    const long extensions = NConfigMethods::GetExtensionAppListCount();
    const long users = NConfigMethods::GetAppListCount(false);
    std::optional<std::string> path;
    bool photo = false;
    bool wait = false;
    if (index >= 1 && index <= predefined) {
        (void)NConfigMethods::GetAppListConfig(index, kListLocation, &path, true);
        std::optional<std::string> name;
        (void)NConfigMethods::GetAppListConfig(index, kListName, &name, true);
        photo = name && CheckAppIsPreApp(name->c_str(), "com.apple.iPhoto");
    } else if (index > predefined && index <= predefined + extensions) {
        const long e = index - predefined;
        (void)NConfigMethods::GetExtensionAppListConfig(e, kExtListLocation, &path);
        // This application's own description: the process-wide one may be another
        // application's by now, and its setting file must get this launch's mode.
        std::optional<std::string> plist;
        (void)NConfigMethods::GetExtensionAppListConfig(e, kExtListPlistLocation, &plist);
        LvExtAppConfigController own;
        if (path && plist) {
            (void)own.openConfig(fs::path(*path + *plist));
        }
        long card = 0;
        (void)own.getIntConfig(kExtCardMode, &card);
        if (card == 1 && job.bigPage) {
            sc->job().setAbsoluteError(true);
            setFrontProcess();
            (void)MsgNotify(localized("OrvLvMon"), localized("VendrickHasLargeImg"));
            sc->job().setAbsoluteError(false);
        }
        long waitSetting = 0;
        (void)own.getIntConfig(kExtWait, &waitSetting);
        wait = waitSetting != 0;
        std::optional<std::string> settingFile;
        own.getStringConfig(kExtSettingFile, &settingFile);
        std::optional<std::string> bundle;
        (void)NConfigMethods::GetExtensionAppListConfig(e, kExtListBundle, &bundle);
        long ocr = 0;
        (void)own.getIntConfig(kExtOCRValidity, &ocr);
        if (settingFile && bundle) {
            const lv::plist::Dict content{{"OCRValidity", static_cast<std::int64_t>(ocr)}};
            (void)NConfigMethods::WriteExtAppSettingList(settingFile->c_str(), bundle->c_str(),
                                                         &content);
        }
    } else if (index > predefined + extensions && index <= predefined + extensions + users) {
        (void)NConfigMethods::GetAppListConfig(index - predefined - extensions, kListLocation,
                                               &path, false);
    }
    // No application chosen
    if (!path || path->empty()) {
        record("showDoc (no application): " + joined(job.files));
        return 0;
    }
    // The chosen application must still be there
    std::error_code ec;
    const fs::path app(*path);
    if (!fs::exists(app, ec)) {
        record("showDoc " + app.string() + " (missing): " + joined(job.files));
        return launchFailure(kParamErr);
    }
    // Launch it with the files (page images for a photo application given PDFs)
    std::int32_t rc = 0;
    if (photo && configValue(kCfgFileFormat) == 1) {
        std::vector<fs::path> images;
        const std::int16_t converted = convertPDFToImages(job.files, &images);
        if (converted == kDiskFull) {
            return kDiskFull;
        }
        if (images.empty()) {
            return launchFailure(kParamErr);
        }
        record("showDoc " + app.string() + ": " + joined(images));
        rc = m_presenter.launch(app, &images, false);
    } else {
        record("showDoc " + app.string() + ": " + joined(job.files));
        rc = m_presenter.launch(app, &job.files, wait);
    }
    if (rc != 0 && rc != kLaunchCountsAsDone) {
        return launchFailure(rc);
    }
    // Wait for an application that reports back when it is done
    if (wait) {
        m_bExtAppWaiting = true;
    }
    return 0;
}

std::int16_t LvUIController::convertPDFToImages(const std::vector<std::filesystem::path>& pdfs,
                                                std::vector<std::filesystem::path>* images)
{
    return lv::scanjob::convertPDFToImagesWithBundle(pdfs, images);
}

std::int32_t LvUIController::launchAcrobat()
{
    if (configValue(kCfgNonViewer) == 1) {
        return 0;
    }
    const long index = NConfigMethods::GetAppListPopupButtonIndex(configValue(kCfgApplicationID));
    if (index < 1 || index > NConfigMethods::GetAppListCount(true)) {
        return 0;
    }
    std::optional<std::string> name;
    (void)NConfigMethods::GetAppListConfig(index, kListName, &name, true);
    if (name && (CheckAppIsPreApp(name->c_str(), "com.apple.iPhoto") ||
                 CheckAppIsPreApp(name->c_str(), "com.apple.Preview"))) {
        return 0;
    }
    std::optional<std::string> path;
    (void)NConfigMethods::GetAppListConfig(index, kListLocation, &path, true);
    if (!path || path->empty()) {
        return 0;
    }
    std::error_code ec;
    if (!fs::exists(*path, ec)) {
        return kGeneralFailure;
    }
    if (configValue(kCfgFileFormat) != 1) {
        return 0;
    }
    return m_presenter.launch(*path, nullptr, false) == 0 ? 0 : kGeneralFailure;
}

}  // namespace lv::coord
