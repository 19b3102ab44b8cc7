// Scan finishing on the main thread: the continue-scan decision, closing the result PDF,
// the merge, the checks of the result files, the searchable-PDF start or the crop report,
// the hand-over, and the clean-up of the job's lists, sheet records and temporary folders.
#include "JobHelpers.h"

#include "lvcore/ResultJournal.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TempFiles.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/Allocator.h"
#include "lvplat/Strings.h"
#include "lvscanjob/LvScanJob.h"

#include <algorithm>
#include <system_error>

namespace lv::scanjob {

using lv::app::ScanJobHost;
using namespace detail;

namespace {

constexpr const char* kJobFolders[] = {"ScanFiles",          "IMFRFiles",
                                       "ResultFiles",        "CardModeResultFiles",
                                       "SearchablePDFFiles", "MarkerOCRFiles"};

}  // namespace

LvScanJob::LvScanJob(ScanJobWindows& windows) : m_windows(windows) {}

LvScanJob::~LvScanJob() { joinSearchableWorker(); }

void LvScanJob::deleteUnlessKept(ScanJobHost& sc, fs::path* file)
{
    if (!file->empty() && !sc.deleteFileMode()) {
        removeQuietly(*file);
    }
    file->clear();
}

void LvScanJob::closeOpenPdf(ScanJobHost& sc)
{
    if (sc.jobSettings()->fileFormat == 1 && sc.job().pdfOpen()) {
        // the open PDF is the last result file, started by the last PDF_Start
        const fs::path name =
            sc.job().resultFiles().empty() ? fs::path() : sc.job().resultFiles().back();
        fs::path placed;
        const std::int32_t r = PDF_End(&sc.job().openPdf(), &placed);
        sc.job().addScanFileSize(sc.job().pdfSimilarSize());
        resultPlaced(sc, name, r, placed);
    }
}

void LvScanJob::resultPlaced(ScanJobHost& sc, const fs::path& name, std::int32_t code,
                             const fs::path& placed)
{
    const bool folderFailed = code == kPdfFolderNotWritable || code == kPdfFolderGone;
    if (name.empty() || (placed == name && !folderFailed) || (placed.empty() && !folderFailed)) {
        return;
    }
    std::vector<fs::path> files = sc.job().resultFiles();
    const auto it = std::find(files.begin(), files.end(), name);
    if (it != files.end()) {
        // the list is rewritten rather than erased from, which would drop the file's note
        if (placed.empty()) {
            files.erase(it);
        } else {
            *it = placed;
        }
        sc.job().setResultFiles(std::move(files));
    }
    if (folderFailed) {
        sc.job().addFolderFailure(lv::app::FolderFailure{code, name, placed});
    }
}

void LvScanJob::noteIfElsewhere(lv::app::ScanJob& job, const fs::path& wanted,
                                const fs::path& placed)
{
    if (placed.empty() || placed.parent_path() == wanted.parent_path()) {
        return;
    }
    std::error_code ec;
    const std::int32_t code =
        fs::is_directory(wanted.parent_path(), ec) ? kPdfFolderNotWritable : kPdfFolderGone;
    job.addFolderFailure(lv::app::FolderFailure{code, wanted, placed});
}

bool LvScanJob::tellFolderFailures(ScanJobHost& sc, bool tell)
{
    const std::vector<lv::app::FolderFailure> failures = sc.job().takeFolderFailures();
    if (!tell) {
        return false;
    }
    for (const lv::app::FolderFailure& f : failures) {
        const bool gone = f.code == kPdfFolderGone;
        const char* key =
            gone ? (f.placed.empty() ? "SaveFolderGoneLost" : "SaveFolderGoneKept")
                 : (f.placed.empty() ? "SaveFolderNotWritableHeld" : "SaveFolderNotWritableKept");
        const std::string folder = f.name.parent_path().string();
        cautionAlertText(sc, lv::plat::fillFormat(localized(key), {folder, f.placed.string()}));
    }
    return !failures.empty();
}

void LvScanJob::keepFolderFailuresForNextStart(ScanJobHost& sc)
{
    for (const lv::app::FolderFailure& f : sc.job().takeFolderFailures()) {
        lv::core::keepNoticeForNextStart(
            lv::core::ResultNotice{f.name, f.placed, f.code == kPdfFolderGone});
    }
}

void LvScanJob::emptyFileCheck(ScanJobHost& sc)
{
    for (std::size_t i = 0; i < sc.job().resultFiles().size();) {
        fs::path file = sc.job().resultFiles()[i];
        std::error_code ec;
        const bool present = fs::exists(file, ec);  // follows links
        if (present && fs::file_size(file, ec) != 0) {
            ++i;
            continue;
        }
        if (present) {
            (void)DeleteFile(&file);
        }
        sc.job().eraseResultFile(i);
    }
}

void LvScanJob::errorExit(ScanJobHost& sc, std::uint32_t code)
{
    sc.job().setLastReturn(code);
    (void)SendNotificationQueueToMonitor(MonitorCommandID::OcurError, 1);
}

void LvScanJob::cautionAlert(ScanJobHost& sc, const char* messageKey)
{
    cautionAlertText(sc, localized(messageKey));
}

void LvScanJob::cautionAlertText(ScanJobHost& sc, const std::string& message)
{
    sc.job().setAbsoluteError(true);
    sc.ui().setFrontProcess();
    (void)MsgNotify(localized("OrvLvMon"), message);
    sc.job().setAbsoluteError(false);
}

std::uint64_t LvScanJob::roomNeeded(ScanJobHost& sc) const
{
    // the files as they are on disk, not the job's running estimate of its PDFs (which
    // holds room kept back for keywords and text layers): the figure the user is told and
    // the one checked again once the user has made room
    const std::vector<fs::path>& results = sc.job().resultFiles();
    const std::vector<fs::path>& finals = sc.job().finalFiles();
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i < finals.size() &&
            std::find(sc.job().placedPlain().begin(), sc.job().placedPlain().end(), finals[i]) !=
                sc.job().placedPlain().end() &&
            fileExists(finals[i])) {
            continue;  // in the save folder already
        }
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(results[i], ec);
        bytes += ec ? 0 : static_cast<std::uint64_t>(size);
    }
    return bytes;
}

bool LvScanJob::enoughSpaceForSearchable(ScanJobHost& sc)
{
    fs::path folder;
    if (getSaveFolder(sc, &folder) != 0) {
        return true;
    }
    std::uint64_t freeBytes = 0;
    if (GetVolumeInfo(&folder, &freeBytes) != 0) {
        return false;
    }
    return freeBytes >= roomNeeded(sc);
}

HandOver handOverOf(const ScanJobHost& sc, bool cropReport)
{
    HandOver job;
    job.files = sc.job().resultFiles();
    job.cardFiles = sc.job().cardFiles();
    job.bigPage = sc.job().hasBigPage();
    job.deviceType = sc.hardWareType();
    job.doubleScan = sc.job().lastDoubleScan();
    job.pages = sc.job().pageCount();
    job.cropReport = cropReport;
    return job;
}

bool LvScanJob::handOver(ScanJobHost& sc, HandOverMoment moment, bool* keepFiles)
{
    const HandOver job = handOverOf(sc, sc.job().cropReport() != 0);
    if (moment == HandOverMoment::RunEnded) {
        sc.job().setPageCount(0);
    }
    const HandOverAnswer answer = m_windows.handOverResults(job, moment);
    if (answer == HandOverAnswer::NoRoom) {
        // the alert window asks what becomes of the files, which stay where they are
        sc.job().setCombineFileError(true);
        errorExit(sc, kErrHandOverDiskFull);
        return false;
    }
    sc.job().setPageCount(0);
    *keepFiles = answer == HandOverAnswer::CropReport;
    return true;
}

void LvScanJob::finalCleanUp(ScanJobHost& sc, bool cropOpened, bool dockRefresh)
{
    NConfigMethods::CloseConfig();
    NExtAppConfigMethods::CloseConfig();
    if (!sc.ui().status().zarerArorRuns && !cropOpened) {
        sc.job().clearFiles();
        sc.job().clearCardFiles();
        releaseSheetArray(sc, true);
    }
    releaseThumbNailImg(sc);
    sc.jobEnded();
    sc.ui().statusEndNotify();
    if (dockRefresh) {
        sc.ui().updateDockMenu();
        sc.ui().updateDockIcon();
    }
    LvFreeEngine();
    // the idle manager holds what it held before the job, not the job's high-water mark
    lv::plat::returnFreeMemory();
    if (sc.checkCanDeviceAdd()) {
        PostAddDeviceByController();
    }
}

void LvScanJob::doScanFinish(ScanJobHost& sc)
{
    LvTraceEnter(__func__);
    lv::app::LvUIControllerPort& ui = sc.ui();
    ui.updateMonitorStatus();
    if (ui.monitorStatus() != lv::app::kStatusScanning) {
        return;
    }
    sc.job().setScanCanceled(false);
    const std::uint8_t type = sc.hardWareType();
    // the hand-fed model continues by its own setting and its scan button
    const bool handFed = lv::models::modelRow(type).handFed;
    const auto settings = sc.jobSettings();
    const long continueScan = !handFed ? settings->continueScan : settings->continueScanForK6200;
    const std::int32_t button = sc.k6200Button();
    const std::int32_t half = sc.job().scanFinishFlag();
    if ((continueScan == 1 &&
         ((!handFed && sc.job().pageCount() != 0) || (handFed && button != 1))) ||
        (handFed && (half == 1 || half == 2) && button != 1)) {
        sc.job().setScanCanceled(true);
        ui.setMonitorStatus(lv::app::kStatusError);
        sc.job().addScannedPapers(static_cast<std::int32_t>(sc.devicePageIndex()));
        m_windows.openContinueScanWindow(lv::app::kUiErrPagesSaved, 0);
        return;  // the job stays open
    }
    ui.closeScanWindow();
    if (lv::models::modelRow(type).jobEndCommand) {
        sc.sentJobEndCommandForK6200();
    }
    if (ui.takeViewerLaunchFailure()) {
        ui.setMonitorStatus(lv::app::kStatusError);
        sc.job().addScannedPapers(static_cast<std::int32_t>(sc.devicePageIndex()));
        ui.openErrorWindow(lv::app::kUiErrCannotLaunch, 0, true);
        sc.jobEnded();
        return;
    }
    long crop = 0;
    (void)NConfigMethods::GetCropReport(&crop);
    sc.job().setCropReport(static_cast<std::int32_t>(crop));
    closeOpenPdf(sc);
    // a save folder that could not take the result is named, with where the pages went
    const bool folderFailed = tellFolderFailures(sc);
    cleanSheetArray(sc);
    if (const std::int32_t r = combineScanResultFiles(sc); r != 0) {
        errorExit(sc, r == kSaveDiskFull ? kErrMergeDiskFull : static_cast<std::uint32_t>(r));
        return;
    }
    const bool card = sc.extAppIndex() != 0 && settings->cardMode;
    const std::uint32_t pages = sc.job().pageCount();
    if ((pages != 0 && !card) || (card && !sc.job().cardFiles().empty())) {
        emptyFileCheck(sc);
        if (sc.job().resultFiles().empty()) {
            if (!folderFailed) {
                cautionAlert(sc, "DiskFull");
            }
            finalCleanUp(sc, false, true);
            return;
        }
    }
    const long searchable = settings->pdfSearchable;
    if (pages == 0 || (card && sc.job().cardFiles().empty())) {
        if (sc.extAppIndex() == 0 || !card) {
            sc.job().setAllWhitePageError(true);
        }
        if (sc.job().allWhitePageError()) {
            errorExit(sc, kErrAllBlank);
            return;
        }
        cautionAlert(sc, "VendrickNoImg");
        finalCleanUp(sc, false, true);
        return;
    }
    lv::core::AppState& state = lv::core::appState();
    if (searchable == 1 && !sc.job().resultFiles().empty()) {
        state.iPDFPages = static_cast<std::int32_t>(pages);
        sc.job().setSearchableEnded(true);
        if (!enoughSpaceForSearchable(sc)) {
            sc.job().setCombineFileError(true);
            errorExit(sc, kErrSearchableNoSpace);
            return;
        }
        DoSearchablePDF(sc);
        return;  // the run's end finishes the job
    }
    bool cropOpened = false;
    if (!handOver(sc, HandOverMoment::RunEnded, &cropOpened)) {
        return;
    }
    finalCleanUp(sc, cropOpened, true);
    LvTraceExit(__func__);
}

void LvScanJob::finishStoppedJob(ScanJobHost& sc, const lv::app::FinishOptions& options)
{
    LvTraceEnter(__func__);
    if (options.keepEverySheet) {
        setSheetIMGStatusWhenContinueScan(sc);
    }
    const bool discard = options.discard;
    const bool launch = options.handOver;
    lv::app::LvUIControllerPort& ui = sc.ui();
    long crop = 0;
    (void)NConfigMethods::GetCropReport(&crop);
    sc.job().setCropReport(static_cast<std::int32_t>(crop));
    sc.job().setScanCanceled(false);
    const auto settings = sc.jobSettings();
    const bool card = sc.extAppIndex() != 0 && settings->cardMode;
    if (!sc.job().searchableEnded()) {
        if (!discard && launch && ui.takeViewerLaunchFailure()) {
            ui.setMonitorStatus(lv::app::kStatusError);
            ui.openErrorWindow(lv::app::kUiErrCannotLaunch, 0, true);
            sc.jobEnded();
            return;
        }
        closeOpenPdf(sc);
        // pages the user discards need no word of where they went
        const bool folderFailed = tellFolderFailures(sc, !discard);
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
        if (sc.job().scannedPaperCount() > 0 && !discard && sc.job().pageCount() == 0 && launch) {
            sc.job().setAllWhitePageError(true);
            errorExit(sc, kErrAllBlank);
            return;
        }
        if (!discard) {
            const std::uint32_t pages = sc.job().pageCount();
            if (card && sc.job().resultFiles().empty() && pages != 0 && launch) {
                cautionAlert(sc, "VendrickNoImg");
            }
            if ((pages != 0 && !card) ||
                (card && !sc.job().cardFiles().empty() && !sc.job().resultFiles().empty())) {
                emptyFileCheck(sc);
                if (!sc.job().combineFileError() && sc.job().resultFiles().empty() &&
                    !folderFailed) {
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
        sc.job().setPageCount(0);
        for (fs::path file : sc.job().resultFiles()) {
            (void)DeleteFile(&file);
        }
        releaseSheetArray(sc, true);
        finalCleanUp(sc, false, false);
        return;
    }
    if (searchable == 1 && !sc.job().resultFiles().empty() && !sc.job().finalFiles().empty()) {
        state.iPDFPages = static_cast<std::int32_t>(sc.job().pageCount());
        fs::path folder;
        if (getSaveFolder(sc, &folder) != 0) {
            finalCleanUp(sc, false, false);
            return;
        }
        const bool enough = enoughSpaceForSearchable(sc);
        if (!sc.job().searchableEnded()) {
            sc.job().setSearchableEnded(true);
            if (enough) {
                DoSearchablePDF(sc);
                return;
            }
            sc.job().setCombineFileError(true);
            errorExit(sc, kErrSearchableNoSpace);
            return;
        }
        if (!enough) {
            sc.job().setCombineFileError(true);
            errorExit(sc, kErrUnsearchableNoSpace);
            return;
        }
        moveSearchablePDF2SaveFolder(sc);
        if (!launch) {
            finalCleanUp(sc, false, false);
            return;
        }
        // the files found their room: they are handed over as any finished scan's are
    }
    if (!launch) {
        finalCleanUp(sc, false, false);  // the files stay where they are
        return;
    }
    bool cropOpened = false;
    if (!handOver(sc, HandOverMoment::JobEndedAtWindow, &cropOpened)) {
        return;
    }
    finalCleanUp(sc, cropOpened, false);
    LvTraceExit(__func__);
}

void LvScanJob::releaseSheetArray(ScanJobHost& sc, bool removeFolders)
{
    LV_SHEET_IMG sheet;
    while (sc.job().sheets().read(0, &sheet)) {
        for (fs::path* slot :
             {&sheet.frontPreviewFile, &sheet.backPreviewFile, &sheet.frontCardFile,
              &sheet.backCardFile, &sheet.frontPageFile, &sheet.backPageFile}) {
            deleteUnlessKept(sc, slot);
        }
        (void)sc.job().sheets().remove(0);
    }
    if (removeFolders && !sc.deleteFileMode()) {
        for (const char* folder : kJobFolders) {
            (void)DeleteTempFolder(folder);  // failures are of no consequence here
        }
    }
}

void LvScanJob::cleanSheetArray(ScanJobHost& sc)
{
    LV_SHEET_IMG sheet;
    for (std::size_t i = 0; sc.job().sheets().read(i, &sheet);) {
        if (!sheet.frontPreviewFile.empty() || sheet.frontSkipped != 0) {
            ++i;
            continue;
        }
        // a sheet that never delivered a front page
        for (fs::path* slot : {&sheet.backPreviewFile, &sheet.frontCardFile, &sheet.backCardFile,
                               &sheet.frontPageFile, &sheet.backPageFile}) {
            deleteUnlessKept(sc, slot);
        }
        (void)sc.job().sheets().remove(i);
    }
}

void LvScanJob::removeSheetImageWithIndex(ScanJobHost& sc, std::int32_t index)
{
    LV_SHEET_IMG sheet;
    if (index < 0 || !sc.job().sheets().read(static_cast<std::size_t>(index), &sheet)) {
        return;
    }
    for (fs::path* slot : {&sheet.frontCardFile, &sheet.backCardFile}) {
        if (slot->empty()) {
            continue;
        }
        removeBizTempFileWithURL(sc, *slot);
        deleteUnlessKept(sc, slot);
    }
    (void)sc.job().sheets().remove(static_cast<std::size_t>(index));
}

void LvScanJob::removeBizTempFileWithURL(ScanJobHost& sc, const fs::path& file)
{
    std::error_code ec;
    if (file.empty() || !fs::exists(file, ec)) {
        return;
    }
    (void)sc.job().forgetCardFile(file);
}

void LvScanJob::countIMFROccurPages(ScanJobHost& sc, std::int32_t* multiFeed,
                                    std::int32_t* continued, std::int32_t* repeated,
                                    std::int32_t scanRun)
{
    if (sc.job().sheets().count() == 0) {
        return;
    }
    std::int32_t counts[3] = {};
    LV_SHEET_IMG sheet;
    for (std::size_t i = 0; sc.job().sheets().read(i, &sheet); ++i) {
        const bool inRun = scanRun == 0 || sheet.scanRun == scanRun;
        if (sheet.status == LV_SHEET_IMG::kMultiFeed) {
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

void LvScanJob::setSheetIMGStatusWhenContinueScan(ScanJobHost& sc)
{
    for (std::size_t i = 0; sc.job().sheets().update(i, [](LV_SHEET_IMG& s) { s.status = 5; });
         ++i) {
    }
}

void LvScanJob::releaseThumbNailImg(ScanJobHost& sc)
{
    fs::path file = sc.job().takeThumbNail();
    if (file.empty()) {
        return;
    }
    deleteUnlessKept(sc, &file);
}

// ---- The multi-feed review ----

namespace {

void freeHeld(LV_PAGE_COMPRESS* held)
{
    if (held->theLVIMG != nullptr) {
        DisposeLVIMG(*held->theLVIMG);
        delete held->theLVIMG;
    }
    DisposeImageDescription(held->hDesc);
    *held = LV_PAGE_COMPRESS{};
}

}  // namespace

std::int32_t LvScanJob::saveHeldMultiFeedPage(ScanJobHost& sc)
{
    for (LV_PAGE_COMPRESS* held :
         {&sc.job().heldMultiFeedPage(true), &sc.job().heldMultiFeedPage(false)}) {
        if (held->theLVIMG == nullptr || *held->theLVIMG == nullptr) {
            continue;
        }
        if (const std::int32_t r = saveImage(sc, held); r != 0) {
            return r;
        }
        freeHeld(held);
    }
    return 0;
}

void LvScanJob::discardHeldMultiFeedPage(ScanJobHost& sc)
{
    freeHeld(&sc.job().heldMultiFeedPage(false));
    freeHeld(&sc.job().heldMultiFeedPage(true));
}

void LvScanJob::deleteSheetWithFiles(ScanJobHost& sc, std::size_t index)
{
    LV_SHEET_IMG sheet;
    if (!sc.job().sheets().read(index, &sheet)) {
        return;
    }
    for (fs::path* slot : {&sheet.frontPageFile, &sheet.backPageFile, &sheet.frontCardFile,
                           &sheet.backCardFile, &sheet.frontPreviewFile, &sheet.backPreviewFile}) {
        deleteUnlessKept(sc, slot);
    }
    (void)sc.job().sheets().remove(index);
}

void LvScanJob::chooseThumbNailFromSheets(ScanJobHost& sc)
{
    sc.job().setLastThumbNail({});
    LV_SHEET_IMG sheet;
    for (std::size_t i = sc.job().sheets().count(); i > 0; --i) {
        if (!sc.job().sheets().read(i - 1, &sheet)) {
            continue;
        }
        const fs::path& front =
            sheet.frontPageFile.empty() ? sheet.frontPreviewFile : sheet.frontPageFile;
        const fs::path& back =
            sheet.backPageFile.empty() ? sheet.backPreviewFile : sheet.backPageFile;
        if (!front.empty() || !back.empty()) {
            sc.job().setLastThumbNail(front.empty() ? back : front);
            return;
        }
    }
}

}  // namespace lv::scanjob
