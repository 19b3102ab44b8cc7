// The coordinator's hand-over of the result files: the one decision between the crop report,
// the Zarer Aror and an application, the Zarer Aror's run, the profile's or the extension
// application, the viewer opened while the scan runs.
#include "lvapp/FileProblems.h"
#include "lvapp/LvScanController.h"
#include "lvcoord/LvUIController.h"
#include "lvcore/TempFiles.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvports/UIErrors.h"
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
constexpr std::int32_t kParamErr = lv::os::paramErr;
constexpr std::int32_t kGeneralFailure = static_cast<std::int32_t>(0xf0000001);

std::string localized(const char* key) { return lv::plat::localizedString(key).value_or(""); }

// The faces left as fed or kept uncut, as the crop report names them: "sheet 2 (front),
// sheet 5 (back)".
std::string sheetsByFace(const std::vector<LvDevCtl::SheetFace>& faces)
{
    std::string text;
    for (const auto& f : faces) {
        text += (text.empty() ? "" : ", ") + std::string("sheet ") + std::to_string(f.sheet) +
                (f.front ? " (front)" : " (back)");
    }
    return text;
}

// The pages whose text was cut short, as the crop report names them: "page 3, page 7".
std::string pagesCutShort(const std::vector<int>& pages)
{
    std::string text;
    for (const int page : pages) {
        text += (text.empty() ? "" : ", ") + std::string("page ") + std::to_string(page);
    }
    return text;
}

// The pages whose text could not all be read surely, by their faces as the crop report names
// pages left as fed ("sheet 2 (front), sheet 5 (back)"), or by their place where the face is
// not known ("page 3").
std::string pagesByFace(const std::vector<lv::app::JobPage>& pages)
{
    std::string text;
    for (const lv::app::JobPage& p : pages) {
        text += (text.empty() ? "" : ", ") +
                (p.sheet != 0 ? std::string("sheet ") + std::to_string(p.sheet) +
                                    (p.front ? " (front)" : " (back)")
                              : std::string("page ") + std::to_string(p.page));
    }
    return text;
}

std::string joined(const std::vector<fs::path>& files)
{
    std::string text;
    for (const fs::path& f : files) {
        text += (text.empty() ? "" : " ") + f.string();
    }
    return text;
}

}  // namespace

lv::scanjob::HandOverAnswer LvUIController::handOverResults(const lv::scanjob::HandOver& job,
                                                            lv::scanjob::HandOverMoment moment)
{
    using lv::scanjob::HandOverAnswer;
    using lv::scanjob::HandOverMoment;
    LvScanController* sc = m_pScanController;
    if (sc == nullptr) {
        return HandOverAnswer::Nothing;
    }
    const bool zarerAror = sc->zarerArorReceivesResults() && !job.files.empty();
    if (!zarerAror && moment == HandOverMoment::JobEndedAtWindow && m_bAcrobatNeednotLaunch) {
        return HandOverAnswer::Nothing;  // the viewer has the files already
    }
    if (moment != HandOverMoment::CropReportClosed) {
        lv::core::appState().iPDFPages = static_cast<std::int32_t>(job.pages);
        // once per job: asking starts the fresh job afresh
        (void)sc->takeCropReportTurn();
        CropReportContent report;
        // the pages kept uncut, by their faces, in every model's job: the device marked the
        // fresh job's end for some models only, so the others' uncut pages went unreported
        report.uncutFaces = sheetsByFace(sc->takeFacesUncut());
        report.uncut = job.cropReport && !report.uncutFaces.empty();
        // pages whose text did not tell which way up they are are named whatever the crop
        // report's setting: they may be upside down or on their side
        report.leftAsFed = sheetsByFace(sc->takeFacesLeftAsFed());
        // and so are pages whose text recognition was stopped: their text layer lacks words
        report.textCutShort = pagesCutShort(job.textCutShort);
        // and pages whose text could not all be read surely: what could not was left out
        report.textUnsure = pagesByFace(job.textUnsure);
        if ((report.uncut || !report.leftAsFed.empty() || !report.textCutShort.empty() ||
             !report.textUnsure.empty()) &&
            openCropWindow(report)) {
            return HandOverAnswer::CropReport;  // its closing hands the files over
        }
    }
    if (zarerAror) {
        m_bQMLaunched = lauchHopdeck(job);
        return m_bQMLaunched ? HandOverAnswer::ZarerAror : HandOverAnswer::Nothing;
    }
    // after the crop report the job's clean-up has closed the description of the extension
    // application in charge: it is opened again for the hand-over, and closed after it
    bool descriptionOpened = false;
    if (moment == HandOverMoment::CropReportClosed && sc->status().extAppIndex != 0) {
        const lv::app::LvScanController::Status s = sc->status();
        if (s.activeScan) {
            (void)NConfigMethods::SetConfig(kCfgApplicationID, static_cast<long>(s.activeAppId));
        }
        if (!NExtAppConfigMethods::IsOpen()) {
            const long entry =
                NConfigMethods::GetAppListPopupButtonIndex(configValue(kCfgApplicationID)) -
                NConfigMethods::GetAppListCount(true);
            std::optional<std::string> location;
            std::optional<std::string> plist;
            (void)NConfigMethods::GetExtensionAppListConfig(entry, kExtListLocation, &location);
            (void)NConfigMethods::GetExtensionAppListConfig(entry, kExtListPlistLocation, &plist);
            if (!location || !plist || location->empty() || plist->empty()) {
                (void)launchFailure(kParamErr);
                return HandOverAnswer::NotLaunched;
            }
            const std::string description =
                plist->front() == '/' ? *location + *plist : *location + "/" + *plist;
            descriptionOpened = NExtAppConfigMethods::OpenConfig(description) == 0;
        }
    }
    const std::int32_t shown = showDoc(job);
    if (descriptionOpened) {
        NExtAppConfigMethods::CloseConfig();
    }
    return shown == lv::os::dskFulErr ? HandOverAnswer::NoRoom : HandOverAnswer::Application;
}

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
        // no Zarer Aror to run: the user learns what is wrong and where; the files stay
        const fs::path bundle = lv::paths::bundlesDir() / "Hopdeck.bundle";
        const fs::path info = bundle / "Contents/Info.plist";
        const std::string problem = lv::app::plistProblem(info);
        const std::string text = problem.empty()
                                     ? "The Zarer Aror cannot be started: the bundle " +
                                           bundle.string() + " cannot be loaded."
                                     : "The Zarer Aror cannot be started: its description " +
                                           info.string() + " cannot be used: " + problem + ".";
        record("lauchHopdeck failed: " + text);
        lv::plat::console().write(lv::plat::SysLogPriority::Error, text);
        (void)MsgNotify(localized("OrvLvMon"), text);
        return false;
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
    if (!sc->status().activeScan) {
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
    if (sc->status().extAppScan) {
        index = sc->status().extAppOrder;
    } else {
        const long id = configValue(kCfgApplicationID);
        index = NConfigMethods::GetAppListPopupButtonIndex(id);
        if (id != 0 && index == 0) {
            return launchFailure(kParamErr);
        }
        // "Non Viewer" says the profile names no application; a profile that names one
        // hands it the files whatever an older store left in it
        nonViewer = sc->status().extAppIndex != 0 || id != 0 ? 0 : configValue(kCfgNonViewer);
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
        if (converted == lv::os::dskFulErr) {
            return lv::os::dskFulErr;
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
