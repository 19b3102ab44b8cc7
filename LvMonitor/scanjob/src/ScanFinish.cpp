// Scan finishing on the main thread: the continue-scan decision, closing the result PDF,
// the merge, the checks of the result files, the searchable-PDF start or the crop report,
// the hand-over, and the clean-up of the job's lists, sheet records and temporary folders.
#include "JobHelpers.h"

#include "lvcore/TempFiles.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvscanjob/LvScanJob.h"

#include <system_error>

namespace lv::scanjob {

using lv::app::LvScanController;
using namespace detail;

namespace {

constexpr const char* kJobFolders[] = {"ScanFiles",          "IMFRFiles",
                                       "ResultFiles",        "CardModeResultFiles",
                                       "SearchablePDFFiles", "MarkerOCRFiles"};

std::uint32_t pageIndexOf(LvScanController& sc)
{
    LvDevCtl* d = sc.deviceObject();
    return d != nullptr ? d->pageIndex() : 0;
}

}  // namespace

LvScanJob::LvScanJob(ScanJobWindows& windows) : m_windows(windows) {}

LvScanJob::~LvScanJob()
{
    joinSearchableWorker();
    (void)PDF_End(&m_pdfContext);
    for (LV_PAGE_COMPRESS* held : {&m_faceCompress, &m_backCompress}) {
        if (held->theLVIMG != nullptr) {
            DisposeLVIMG(*held->theLVIMG);
            delete held->theLVIMG;
        }
        DisposeImageDescription(held->hDesc);
    }
}

void LvScanJob::deleteUnlessKept(LvScanController& sc, fs::path* file)
{
    if (!file->empty() && !sc.deleteFileMode()) {
        removeQuietly(*file);
    }
    file->clear();
}

void LvScanJob::closeOpenPdf(LvScanController& sc)
{
    if (sc.jobSettings()->fileFormat == 1 && m_pdfContext != nullptr) {
        (void)PDF_End(&m_pdfContext);
        sc.m_u32ScanFileSize += sc.m_ulPDFSimilarSize.load();
    }
}

void LvScanJob::emptyFileCheck(LvScanController& sc)
{
    for (std::size_t i = 0; i < sc.m_ArrayFilesURL.size();) {
        fs::path file = sc.m_ArrayFilesURL[i];
        std::error_code ec;
        const bool present = fs::exists(file, ec);  // follows links
        if (present && fs::file_size(file, ec) != 0) {
            ++i;
            continue;
        }
        if (present) {
            (void)DeleteFile(&file);
        }
        sc.m_ArrayFilesURL.erase(sc.m_ArrayFilesURL.begin() + static_cast<long>(i));
        if (i < sc.m_aFileURL.size()) {
            sc.m_aFileURL.erase(sc.m_aFileURL.begin() + static_cast<long>(i));
        }
    }
}

void LvScanJob::errorExit(LvScanController& sc, std::uint32_t code)
{
    sc.m_lastLvReturn = code;
    (void)SendNotificationQueueToMonitor(MonitorCommandID::OcurError, 1);
}

void LvScanJob::cautionAlert(LvScanController& sc, const char* messageKey)
{
    sc.m_bAbsoluteErr = true;
    sc.ui().setFrontProcess();
    (void)MsgNotify(localized("OrvLvMon"), localized(messageKey));
    sc.m_bAbsoluteErr = false;
}

bool LvScanJob::cropReport(LvScanController& sc)
{
    LvDevCtl* d = sc.deviceObject();
    const bool fresh = d == nullptr || d->m_bFreshJob.load();
    const bool opened = m_sCropReport != 0 && !fresh && m_windows.openCropWindow();
    if (d != nullptr) {
        d->m_bFreshJob = true;  // once per job
    }
    return opened;
}

bool LvScanJob::enoughSpaceForSearchable(LvScanController& sc)
{
    fs::path folder;
    if (getSaveFolder(sc, &folder) != 0) {
        return true;
    }
    std::uint64_t freeBytes = 0;
    if (GetVolumeInfo(&folder, &freeBytes) != 0) {
        return false;
    }
    return freeBytes >= sc.m_u32ScanFileSize.load();
}

HandOver LvScanJob::handOverOf(LvScanController& sc) const
{
    HandOver job;
    job.files = sc.m_ArrayFilesURL;
    job.cardFiles = sc.m_arrBizTempFile;
    job.bigPage = sc.m_bVendrickHasBigPage.load();
    job.deviceType = sc.m_ucHardWareType.load();
    job.doubleScan = sc.m_bLastDoubleScan.load();
    return job;
}

void LvScanJob::finalCleanUp(LvScanController& sc, bool cropOpened, bool dockRefresh)
{
    NConfigMethods::CloseConfig();
    NExtAppConfigMethods::CloseConfig();
    if (!sc.ui().m_bQMLaunched && !cropOpened) {
        sc.m_ArrayFilesURL.clear();
        sc.m_arrBizTempFile.clear();
        sc.m_aFileURL.clear();
        releaseSheetArray(sc, true);
    }
    releaseThumbNailImg(sc);
    sc.m_bExtAppScan = false;
    sc.m_bScanOrProcessing = false;
    sc.ui().statusEndNotify();
    if (dockRefresh) {
        sc.ui().updateDockMenu();
        sc.ui().updateDockIcon();
    }
    LvFreeEngine();
    if (sc.checkCanDeviceAdd()) {
        PostAddDeviceByController();
    }
}

void LvScanJob::doScanFinish(LvScanController& sc)
{
    LvTraceEnter(__func__);
    lv::app::LvUIControllerPort& ui = sc.ui();
    ui.updateMonitorStatus();
    if (ui.m_MonitorStatus.load() != lv::app::kStatusScanning) {
        return;
    }
    sc.m_bScanCanceled = false;
    const std::uint8_t type = sc.hardWareType();
    const auto settings = sc.jobSettings();
    const long continueScan = type < 30 ? settings->continueScan : settings->continueScanForK6200;
    const std::int32_t button = sc.m_iScanButtonClickedStatusK6200.load();
    const std::int32_t half = sc.m_iScanFinishFlag.load();
    if ((continueScan == 1 &&
         ((type < 30 && sc.m_u32PageCnt.load() != 0) || (type >= 30 && button != 1))) ||
        (type == 30 && (half == 1 || half == 2) && button != 1)) {
        sc.m_bScanCanceled = true;
        ui.setMonitorStatus(lv::app::kStatusError);
        sc.m_ulScannedPaperCount += static_cast<std::int32_t>(pageIndexOf(sc));
        m_windows.openContinueScanWindow(lv::app::kUiErrPagesSaved, 0);
        return;  // the job stays open
    }
    ui.closeScanWindow();
    if (ui.m_bAcrobatCannotLaunch) {
        ui.m_bAcrobatCannotLaunch = false;
        ui.setMonitorStatus(lv::app::kStatusError);
        sc.m_ulScannedPaperCount += static_cast<std::int32_t>(pageIndexOf(sc));
        ui.openErrorWindow(lv::app::kUiErrCannotLaunch, 0, true);
        sc.m_bExtAppScan = false;
        sc.m_bScanOrProcessing = false;
        return;
    }
    long crop = 0;
    (void)NConfigMethods::GetCropReport(&crop);
    m_sCropReport = static_cast<std::int32_t>(crop);
    closeOpenPdf(sc);
    cleanSheetArray(sc);
    if (const std::int32_t r = combineScanResultFiles(sc); r != 0) {
        errorExit(sc, r == kSaveDiskFull ? kErrMergeDiskFull : static_cast<std::uint32_t>(r));
        return;
    }
    const bool card = sc.m_nExtAppIndex.load() != 0 && settings->cardMode;
    const std::uint32_t pages = sc.m_u32PageCnt.load();
    if ((pages != 0 && !card) || (card && !sc.m_arrBizTempFile.empty())) {
        emptyFileCheck(sc);
        if (sc.m_ArrayFilesURL.empty()) {
            cautionAlert(sc, "DiskFull");
            finalCleanUp(sc, false, true);
            return;
        }
    }
    const long searchable = settings->pdfSearchable;
    if (pages == 0 || (card && sc.m_arrBizTempFile.empty())) {
        if (sc.m_nExtAppIndex.load() == 0 || !card) {
            sc.m_bAllWhitePageErr = true;
        }
        if (sc.m_bAllWhitePageErr.load()) {
            errorExit(sc, kErrAllBlank);
            return;
        }
        cautionAlert(sc, "VendrickNoImg");
        finalCleanUp(sc, false, true);
        return;
    }
    lv::core::AppState& state = lv::core::appState();
    if (searchable == 1 && !sc.m_ArrayFilesURL.empty()) {
        state.iPDFPages = static_cast<std::int32_t>(pages);
        sc.m_bDoSearchablePDFEnd = true;
        if (!enoughSpaceForSearchable(sc)) {
            sc.m_bCombineIMFRFileErr = true;
            errorExit(sc, kErrSearchableNoSpace);
            return;
        }
        DoSearchablePDF(sc);
        return;  // the run's end finishes the job
    }
    state.iPDFPages = static_cast<std::int32_t>(pages);
    sc.m_u32PageCnt = 0;
    const bool cropOpened = cropReport(sc);
    if (state.m_bHopdeck.load() == 1 && !sc.m_bExtAppScan.load() && !sc.m_ArrayFilesURL.empty() &&
        sc.m_nExtAppIndex.load() == 0) {
        if (!cropOpened) {
            ui.m_bQMLaunched = m_windows.lauchHopdeck(handOverOf(sc));
        }
    } else if (!cropOpened) {
        if (m_windows.showDoc(handOverOf(sc)) == -34) {
            sc.m_bCombineIMFRFileErr = true;
            errorExit(sc, kErrHandOverDiskFull);
            return;
        }
    }
    finalCleanUp(sc, cropOpened, true);
    LvTraceExit(__func__);
}

void LvScanJob::finishScan(LvScanController& sc, bool discard, bool, bool launch)
{
    LvTraceEnter(__func__);
    lv::app::LvUIControllerPort& ui = sc.ui();
    long crop = 0;
    (void)NConfigMethods::GetCropReport(&crop);
    m_sCropReport = static_cast<std::int32_t>(crop);
    sc.m_bScanCanceled = false;
    const auto settings = sc.jobSettings();
    const bool card = sc.m_nExtAppIndex.load() != 0 && settings->cardMode;
    if (!sc.m_bDoSearchablePDFEnd.load()) {
        if (ui.m_bAcrobatCannotLaunch && !discard && launch) {
            ui.m_bAcrobatCannotLaunch = false;
            ui.setMonitorStatus(lv::app::kStatusError);
            ui.openErrorWindow(lv::app::kUiErrCannotLaunch, 0, true);
            sc.m_bExtAppScan = false;
            sc.m_bScanOrProcessing = false;
            return;
        }
        closeOpenPdf(sc);
        if (!discard && launch) {
            cleanSheetArray(sc);
            if (const std::int32_t r = combineScanResultFiles(sc); r != 0) {
                errorExit(sc,
                          r == kSaveDiskFull ? kErrMergeDiskFull : static_cast<std::uint32_t>(r));
                return;
            }
        } else {
            releaseSheetArray(sc, true);
        }
        if (sc.m_ulScannedPaperCount.load() > 0 && !discard && sc.m_u32PageCnt.load() == 0 &&
            launch) {
            sc.m_bAllWhitePageErr = true;
            errorExit(sc, kErrAllBlank);
            return;
        }
        if (!discard) {
            const std::uint32_t pages = sc.m_u32PageCnt.load();
            if (card && sc.m_ArrayFilesURL.empty() && pages != 0 && launch) {
                cautionAlert(sc, "VendrickNoImg");
            }
            if ((pages != 0 && !card) ||
                (card && !sc.m_arrBizTempFile.empty() && !sc.m_ArrayFilesURL.empty())) {
                emptyFileCheck(sc);
                if (!sc.m_bCombineIMFRFileErr.load() && sc.m_ArrayFilesURL.empty()) {
                    cautionAlert(sc, "DiskFull");
                    finalCleanUp(sc, false, false);
                    return;
                }
            }
        }
    }
    const long searchable = settings->pdfSearchable;
    lv::core::AppState& state = lv::core::appState();
    if (discard) {
        sc.m_u32PageCnt = 0;
        for (fs::path file : sc.m_ArrayFilesURL) {
            (void)DeleteFile(&file);
        }
        releaseSheetArray(sc, true);
        finalCleanUp(sc, false, false);
        return;
    }
    if (searchable == 1 && !sc.m_ArrayFilesURL.empty() && !sc.m_aFileURL.empty()) {
        state.iPDFPages = static_cast<std::int32_t>(sc.m_u32PageCnt.load());
        fs::path folder;
        if (getSaveFolder(sc, &folder) != 0) {
            finalCleanUp(sc, false, false);
            return;
        }
        const bool enough = enoughSpaceForSearchable(sc);
        if (!sc.m_bDoSearchablePDFEnd.load()) {
            sc.m_bDoSearchablePDFEnd = true;
            if (enough) {
                DoSearchablePDF(sc);
                return;
            }
            sc.m_bCombineIMFRFileErr = true;
            errorExit(sc, kErrSearchableNoSpace);
            return;
        }
        if (!enough) {
            sc.m_bCombineIMFRFileErr = true;
            errorExit(sc, kErrUnsearchableNoSpace);
            return;
        }
        moveSearchablePDF2SaveFolder(sc);
        finalCleanUp(sc, false, false);
        return;
    }
    if (state.m_bHopdeck.load() == 1 && !sc.m_bExtAppScan.load() && !sc.m_ArrayFilesURL.empty() &&
        sc.m_nExtAppIndex.load() == 0 && launch) {
        state.iPDFPages = static_cast<std::int32_t>(sc.m_u32PageCnt.load());
        sc.m_u32PageCnt = 0;
        const bool cropOpened = cropReport(sc);
        if (!cropOpened) {
            ui.m_bQMLaunched = m_windows.lauchHopdeck(handOverOf(sc));
        }
        finalCleanUp(sc, cropOpened, false);
        return;
    }
    if (ui.m_bAcrobatNeednotLaunch || !launch) {
        finalCleanUp(sc, false, false);
        return;
    }
    state.iPDFPages = static_cast<std::int32_t>(sc.m_u32PageCnt.load());
    const bool cropOpened = cropReport(sc);
    if (!cropOpened && m_windows.showDoc(handOverOf(sc)) == -34) {
        sc.m_bCombineIMFRFileErr = true;
        errorExit(sc, kErrHandOverDiskFull);
        return;
    }
    sc.m_u32PageCnt = 0;
    finalCleanUp(sc, cropOpened, false);
    LvTraceExit(__func__);
}

void LvScanJob::releaseSheetArray(LvScanController& sc, bool removeFolders)
{
    LV_SHEET_IMG sheet;
    while (sc.m_arrSheetImage.read(0, &sheet)) {
        for (fs::path* slot :
             {&sheet.frontPreviewFile, &sheet.backPreviewFile, &sheet.frontCardFile,
              &sheet.backCardFile, &sheet.frontPageFile, &sheet.backPageFile}) {
            deleteUnlessKept(sc, slot);
        }
        (void)sc.m_arrSheetImage.remove(0);
    }
    if (removeFolders && !sc.deleteFileMode()) {
        for (const char* folder : kJobFolders) {
            (void)DeleteTempFolder(folder);  // failures are of no consequence here
        }
    }
}

void LvScanJob::cleanSheetArray(LvScanController& sc)
{
    LV_SHEET_IMG sheet;
    for (std::size_t i = 0; sc.m_arrSheetImage.read(i, &sheet);) {
        if (!sheet.frontPreviewFile.empty() || sheet.frontSkipped != 0) {
            ++i;
            continue;
        }
        // a sheet that never delivered a front page
        for (fs::path* slot : {&sheet.backPreviewFile, &sheet.frontCardFile, &sheet.backCardFile,
                               &sheet.frontPageFile, &sheet.backPageFile}) {
            deleteUnlessKept(sc, slot);
        }
        (void)sc.m_arrSheetImage.remove(i);
    }
}

void LvScanJob::removeSheetImageWithIndex(LvScanController& sc, std::int32_t index)
{
    LV_SHEET_IMG sheet;
    if (index < 0 || !sc.m_arrSheetImage.read(static_cast<std::size_t>(index), &sheet)) {
        return;
    }
    for (fs::path* slot : {&sheet.frontCardFile, &sheet.backCardFile}) {
        if (slot->empty()) {
            continue;
        }
        std::error_code ec;
        for (auto it = sc.m_arrBizTempFile.begin(); it != sc.m_arrBizTempFile.end(); ++it) {
            if (fs::equivalent(*it, *slot, ec)) {
                sc.m_arrBizTempFile.erase(it);
                break;
            }
        }
        deleteUnlessKept(sc, slot);
    }
    (void)sc.m_arrSheetImage.remove(static_cast<std::size_t>(index));
}

void LvScanJob::countIMFROccurPages(LvScanController& sc, std::int32_t* multiFeed,
                                    std::int32_t* continued, std::int32_t* repeated,
                                    std::int32_t scanRun)
{
    if (sc.m_arrSheetImage.count() == 0) {
        return;
    }
    std::int32_t counts[3] = {};
    LV_SHEET_IMG sheet;
    for (std::size_t i = 0; sc.m_arrSheetImage.read(i, &sheet); ++i) {
        const bool inRun = scanRun == 0 || sheet.scanRun == scanRun;
        if (sheet.status == 2) {
            ++counts[0];
        } else if (sheet.status == 3 && inRun) {
            ++counts[1];
        } else if (sheet.status == 4 && inRun) {
            ++counts[2];
        }
    }
    std::int32_t* outs[3] = {multiFeed, continued, repeated};
    for (int k = 0; k < 3; ++k) {
        if (outs[k] != nullptr) {
            *outs[k] = counts[k];
        }
    }
}

void LvScanJob::setSheetIMGStatusWhenContinueScan(LvScanController& sc)
{
    for (std::size_t i = 0; sc.m_arrSheetImage.update(i, [](LV_SHEET_IMG& s) { s.status = 5; });
         ++i) {
    }
}

void LvScanJob::releaseThumbNailImg(LvScanController& sc)
{
    fs::path file;
    {
        std::lock_guard lock(m_thumbMutex);
        if (m_urlThumbNail.empty()) {
            return;
        }
        file = m_urlThumbNail;
        m_urlThumbNail.clear();
        m_urlThumbNailForErrWnd.clear();
    }
    deleteUnlessKept(sc, &file);
}

}  // namespace lv::scanjob
