// Scan finishing on the main thread: the continue-scan decision, closing the result PDF,
// the merge, the checks of the result files, the searchable-PDF start or the crop report,
// the hand-over, and the clean-up of the job's lists, sheet records and temporary folders.
//
// Contents
//   closeOpenPdf() / resultPlaced()  the open result PDF ended, the list naming where it went
//   tellFolderFailures() ...         results their save folder could not take, told or kept
//   emptyFileCheck()                 missing and empty result files dropped
//   errorExit() / cautionAlert()     the two ways finishing stops: an error, or an alert
//   roomNeeded() ...                 room the result files need in the save folder
//   handOverOf() / handOver()        the hand-over record, and the hand-over itself
//   finalCleanUp()                   the job's end: stores closed, lists and sheets released
//   doScanFinish()                   a run ended by itself: continue-scan, merge, hand-over
//   finishStoppedJob()               a job a window (or the searchable run) ends
//   releaseSheetArray() ...          the sheet records and their files
//   saveHeldMultiFeedPage() ...      (The multi-feed review) the held page and the sheets
#include "JobHelpers.h"

#include "lvcore/ResultJournal.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TempFiles.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvplat/Allocator.h"
#include "lvplat/Strings.h"
#include "lvscanjob/LvScanJob.h"

#include <algorithm>
#include <system_error>

namespace lv::scanjob {

using lv::app::ScanJobHost;
using namespace detail;

namespace {

// Takes a scan job from its last page to its end, whether the run ended by itself or a window
// ended it. Both routes work on the state behind job(): the result files, final names, sheet
// records, page count and the searchable-ended flag. The PDF is closed before the merge reads the
// result files, and the lists are cleared only after the hand-over. The searchable run splits the
// path in two: the flag set before it starts makes a later finishStoppedJob() skip the closing and
// merging and go on to placing the files. An error exit leaves the lists in place, as the error
// window may still decide about them.
constexpr const char* kJobFolders[] = {"ScanFiles",          "IMFRFiles",
                                       "ResultFiles",        "CardModeResultFiles",
                                       "SearchablePDFFiles", "MarkerOCRFiles"};

}  // namespace

LvScanJob::LvScanJob(ScanJobWindows& windows, ScanJobHost& host) : m_windows(windows), m_host(host)
{
}

// The worker is joined in the destructor's body, before the members are destroyed, so a worker
// still using this object finds it whole.
LvScanJob::~LvScanJob() { joinSearchableWorker(); }

// The slot is emptied in either case, so a second call on it does nothing. Despite its name,
// deleteFileMode() being true means the file stays on disk.
void LvScanJob::deleteUnlessKept(fs::path* file)
{
    if (!file->empty() && !m_host.deleteFileMode()) {
        removeQuietly(*file);
    }
    file->clear();
}

void LvScanJob::closeOpenPdf()
{
    // The name is held as a copy, because resultPlaced() looks it up in the result list and may
    // then replace that list.
    if (m_host.jobSettings()->fileFormat == 1 && job().pdfOpen()) {
        // the open PDF is the last result file, started by the last PDF_Start
        const fs::path name = job().resultFiles().empty() ? fs::path() : job().resultFiles().back();
        fs::path placed;
        const std::int32_t r = PDF_End(&job().openPdf(), &placed);
        job().addScanFileSize(job().pdfSimilarSize());
        resultPlaced(name, r, placed);
    }
}

void LvScanJob::resultPlaced(const fs::path& name, std::int32_t code, const fs::path& placed)
{
    const bool folderFailed = code == kPdfFolderNotWritable || code == kPdfFolderGone;
    // Nothing is to be recorded when no name is known, when the file went where it was meant to
    // go, or when no place was reported and the folder did not fail. A folder failure code is
    // followed up even if placed equals name.
    if (name.empty() || (placed == name && !folderFailed) || (placed.empty() && !folderFailed)) {
        return;
    }
    std::vector<fs::path> files = job().resultFiles();
    const auto it = std::find(files.begin(), files.end(), name);
    if (it != files.end()) {
        // the list is rewritten rather than erased from, which would drop the file's note
        if (placed.empty()) {
            // Only a folder failure gets here with an empty placed, as the test above returned
            // otherwise. The result is nowhere to be found, so its entry goes; a result placed
            // elsewhere keeps its position in the list.
            files.erase(it);
        } else {
            *it = placed;
        }
        job().setResultFiles(std::move(files));
    }
    // Recorded even if the name was not in the list, so that the user still hears of it.
    if (folderFailed) {
        job().addFolderFailure(lv::app::FolderFailure{code, name, placed});
    }
}

void LvScanJob::noteIfElsewhere(const fs::path& wanted, const fs::path& placed)
{
    // Only the folders are compared: a result that got another file name in the wanted folder is
    // not a failure.
    if (placed.empty() || placed.parent_path() == wanted.parent_path()) {
        return;
    }
    std::error_code ec;
    // The code is worked out from the folder's present state: a folder that is still there must
    // have refused the file, and one that cannot be found, or cannot be examined, counts as gone.
    const std::int32_t code =
        fs::is_directory(wanted.parent_path(), ec) ? kPdfFolderNotWritable : kPdfFolderGone;
    job().addFolderFailure(lv::app::FolderFailure{code, wanted, placed});
}

bool LvScanJob::tellFolderFailures(bool tell)
{
    // The failures are taken before tell is looked at, so a job whose pages are discarded drops
    // them without a message.
    const std::vector<lv::app::FolderFailure> failures = job().takeFolderFailures();
    if (!tell) {
        return false;
    }
    for (const lv::app::FolderFailure& f : failures) {
        const bool gone = f.code == kPdfFolderGone;
        // Two questions pick one of four messages: is the folder gone or only not writable, and
        // did the pages find another place. The folder fills the first gap of the text and the
        // other place the second, which is empty when there is none.
        const char* key =
            gone ? (f.placed.empty() ? "SaveFolderGoneLost" : "SaveFolderGoneKept")
                 : (f.placed.empty() ? "SaveFolderNotWritableHeld" : "SaveFolderNotWritableKept");
        const std::string folder = f.name.parent_path().string();
        cautionAlertText(lv::plat::fillFormat(localized(key), {folder, f.placed.string()}));
    }
    // True lets the callers leave out the DiskFull alert when no result is left, since the cause
    // has just been told.
    return !failures.empty();
}

void LvScanJob::keepFolderFailuresForNextStart()
{
    // The notice knows only gone or not gone, so a code other than kPdfFolderGone is kept as a
    // folder that could not be written.
    for (const lv::app::FolderFailure& f : job().takeFolderFailures()) {
        lv::core::keepNoticeForNextStart(
            lv::core::ResultNotice{f.name, f.placed, f.code == kPdfFolderGone});
    }
}

void LvScanJob::emptyFileCheck()
{
    // The index moves on only past a file that is kept. With a full, a missing and a full file,
    // the second is erased at index 1, and the third is then examined at that same index.
    for (std::size_t i = 0; i < job().resultFiles().size();) {
        fs::path file = job().resultFiles()[i];
        std::error_code ec;
        const bool present = fs::exists(file, ec);  // follows links
        // If the size cannot be read, file_size returns the largest value rather than 0, so such a
        // file is kept.
        if (present && fs::file_size(file, ec) != 0) {
            ++i;
            continue;
        }
        if (present) {
            (void)DeleteFile(&file);
        }
        job().eraseResultFile(i);
    }
}

// This only stores the code and queues the event; it ends nothing by itself. Callers must return
// right after it, without finalCleanUp(), so that the files and lists remain for what the user
// chooses.
void LvScanJob::errorExit(std::uint32_t code)
{
    job().setLastReturn(code);
    (void)SendNotificationQueueToMonitor(MonitorCommandID::OcurError, 1);
}

void LvScanJob::cautionAlert(const char* messageKey) { cautionAlertText(localized(messageKey)); }

void LvScanJob::cautionAlertText(const std::string& message)
{
    // The flag is raised just around the message. Unlike errorExit(), the caller carries on
    // afterwards and does its own clean-up.
    job().setAbsoluteError(true);
    m_host.ui().setFrontProcess();
    (void)MsgNotify(localized("OrvLvMon"), message);
    job().setAbsoluteError(false);
}

std::uint64_t LvScanJob::roomNeeded() const
{
    // the files as they are on disk, not the job's running estimate of its PDFs (which
    // holds room kept back for keywords and text layers): the figure the user is told and
    // the one checked again once the user has made room
    const lv::app::ScanJob& state = job();
    const std::vector<fs::path>& placedPlain = m_host.job().placedPlain();
    const std::vector<fs::path>& results = state.resultFiles();
    const std::vector<fs::path>& finals = state.finalFiles();
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Result i and final name i belong together by position. A result is left out only if its
        // final name is noted as placed and the file is really there: of results of 10, 20 and 30
        // MB with the second already placed, 40 MB are needed.
        if (i < finals.size() &&
            std::find(placedPlain.begin(), placedPlain.end(), finals[i]) != placedPlain.end() &&
            fileExists(finals[i])) {
            continue;  // in the save folder already
        }
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(results[i], ec);
        // On an error file_size returns the largest value, which would ruin the sum, so an
        // unreadable file counts as 0.
        bytes += ec ? 0 : static_cast<std::uint64_t>(size);
    }
    return bytes;
}

bool LvScanJob::enoughSpaceForSearchable()
{
    fs::path folder;
    if (getSaveFolder(*m_host.jobSettings(), &folder) != 0) {
        // Without a save folder there is no volume to measure, and that is not reported as a lack
        // of room. A volume that cannot be queried, however, counts as full.
        return true;
    }
    std::uint64_t freeBytes = 0;
    if (GetVolumeInfo(&folder, &freeBytes) != 0) {
        return false;
    }
    return freeBytes >= roomNeeded();
}

HandOver handOverOf(const lv::app::ScanJob& job, std::uint8_t deviceType, bool cropReport)
{
    HandOver h;
    h.files = job.resultFiles();
    h.cardFiles = job.cardFiles();
    h.bigPage = job.hasBigPage();
    h.deviceType = deviceType;
    h.doubleScan = job.lastDoubleScan();
    h.pages = job.pageCount();
    h.cropReport = cropReport;
    h.textCutShort = job.textCutShort();
    h.textUnsure = job.textUnsure();
    return h;
}

bool LvScanJob::handOver(HandOverMoment moment, bool* keepFiles)
{
    // The record is built before the page count is reset, so it still carries the pages of this
    // run.
    const HandOver files = handOverOf(job(), m_host.hardWareType(), job().cropReport() != 0);
    // A run that ended by itself loses its page count even if the hand-over then finds no room.
    // For a job ended at a window the count survives a NoRoom answer and is reset only once the
    // files are taken.
    if (moment == HandOverMoment::RunEnded) {
        job().setPageCount(0);
    }
    const HandOverAnswer answer = m_windows.handOverResults(files, moment);
    if (answer == HandOverAnswer::NoRoom) {
        // the alert window asks what becomes of the files, which stay where they are
        job().setCombineFileError(true);
        errorExit(kErrHandOverDiskFull);
        // The error has been raised already, and keepFiles was not written; the caller just
        // returns.
        return false;
    }
    job().setPageCount(0);
    *keepFiles = answer == HandOverAnswer::CropReport;
    return true;
}

void LvScanJob::finalCleanUp(bool cropOpened, bool dockRefresh)
{
    m_host.closeJobSettingsStores();
    // While either of these still works with the results, the lists, the sheet records and the
    // job's temporary folders must stay, as releaseSheetArray(true) deletes the files under them.
    if (!m_host.ui().status().zarerArorRuns && !cropOpened) {
        job().clearFiles();
        job().clearCardFiles();
        releaseSheetArray(true);
    }
    releaseThumbNailImg();
    m_host.jobEnded();
    m_host.ui().statusEndNotify();
    if (dockRefresh) {
        m_host.ui().updateDockMenu();
        m_host.ui().updateDockIcon();
    }
    LvFreeEngine();
    // the idle manager holds what it held before the job, not the job's high-water mark
    lv::plat::returnFreeMemory();
    if (m_host.checkCanDeviceAdd()) {
        PostAddDeviceByController();
    }
}

void LvScanJob::doScanFinish()
{
    LvTraceEnter(__func__);
    lv::app::LvUIControllerPort& ui = m_host.ui();
    ui.updateMonitorStatus();
    // The status is refreshed first and then tested, so a call that arrives in any other state
    // changes nothing in the job.
    if (ui.monitorStatus() != lv::app::kStatusScanning) {
        return;
    }
    job().setScanCanceled(false);
    const std::uint8_t type = m_host.hardWareType();
    // the hand-fed model continues by its own setting and its scan button
    const bool handFed = lv::models::modelRow(type).handFed;
    const auto settings = m_host.jobSettings();
    const long continueScan = !handFed ? settings->continueScan : settings->continueScanForK6200;
    const std::int32_t button = m_host.k6200Button();
    const std::int32_t half = job().scanFinishFlag();
    // A model that is not hand-fed asks to continue only if its setting is 1 and pages exist; with
    // no pages it goes on to finish. A hand-fed one asks if its setting is 1 or the finish flag is
    // 1 or 2, even without pages, but button value 1 overrules both and finishes the job.
    if ((continueScan == 1 && ((!handFed && job().pageCount() != 0) || (handFed && button != 1))) ||
        (handFed && (half == 1 || half == 2) && button != 1)) {
        job().setScanCanceled(true);
        ui.setMonitorStatus(lv::app::kStatusError);
        job().addScannedPapers(static_cast<std::int32_t>(m_host.devicePageIndex()));
        m_windows.openContinueScanWindow(lv::app::kUiErrPagesSaved, 0);
        return;  // the job stays open
    }
    ui.closeScanWindow();
    if (lv::models::modelRow(type).jobEndCommand) {
        m_host.sentJobEndCommandForK6200();
    }
    if (ui.takeViewerLaunchFailure()) {
        ui.setMonitorStatus(lv::app::kStatusError);
        job().addScannedPapers(static_cast<std::int32_t>(m_host.devicePageIndex()));
        ui.openErrorWindow(lv::app::kUiErrCannotLaunch, 0, true);
        m_host.jobEnded();
        return;
    }
    job().setCropReport(m_host.jobSettings()->cropReport ? 1 : 0);
    // Closing comes first: it is what records a folder failure for the next step, and it settles
    // the names and sizes the merge reads.
    closeOpenPdf();
    // a save folder that could not take the result is named, with where the pages went
    const bool folderFailed = tellFolderFailures();
    // Sheets without a front go before the merge, which in card mode would otherwise put their
    // back faces into a card file.
    cleanSheetArray();
    if (const std::int32_t r = combineScanResultFiles(); r != 0) {
        // Only the merge's own disk-full result is translated; its other results are passed on as
        // the error code.
        errorExit(r == kSaveDiskFull ? kErrMergeDiskFull : static_cast<std::uint32_t>(r));
        return;
    }
    const bool card = m_host.extAppIndex() != 0 && settings->cardMode;
    const std::uint32_t pages = job().pageCount();
    if ((pages != 0 && !card) || (card && !job().cardFiles().empty())) {
        emptyFileCheck();
        if (job().resultFiles().empty()) {
            if (!folderFailed) {
                cautionAlert("DiskFull");
            }
            finalCleanUp(false, true);
            return;
        }
    }
    const long searchable = settings->pdfSearchable;
    if (pages == 0 || (card && job().cardFiles().empty())) {
        // Outside card mode, no pages means an all-blank scan and ends in the error window. In
        // card mode the flag is left as it was, and if it is not set an alert and the normal
        // clean-up follow.
        if (m_host.extAppIndex() == 0 || !card) {
            job().setAllWhitePageError(true);
        }
        if (job().allWhitePageError()) {
            errorExit(kErrAllBlank);
            return;
        }
        cautionAlert("VendrickNoImg");
        finalCleanUp(false, true);
        return;
    }
    if (searchable == 1 && !job().resultFiles().empty()) {
        m_host.setResultPageCount(static_cast<std::int32_t>(pages));
        // Set before the room is checked, so that finishStoppedJob(), whichever way it is reached
        // later, does not close and merge the job again.
        job().setSearchableEnded(true);
        if (!enoughSpaceForSearchable()) {
            job().setCombineFileError(true);
            errorExit(kErrSearchableNoSpace);
            return;
        }
        DoSearchablePDF();
        return;  // the run's end finishes the job
    }
    bool cropOpened = false;
    if (!handOver(HandOverMoment::RunEnded, &cropOpened)) {
        return;
    }
    finalCleanUp(cropOpened, true);
    LvTraceExit(__func__);
}

void LvScanJob::finishStoppedJob(const lv::app::FinishOptions& options)
{
    LvTraceEnter(__func__);
    // Status 5 takes the sheets out of the counts that countIMFROccurPages() makes for status 3
    // and 4.
    if (options.keepEverySheet) {
        setSheetIMGStatusWhenContinueScan();
    }
    const bool discard = options.discard;
    const bool launch = options.handOver;
    lv::app::LvUIControllerPort& ui = m_host.ui();
    job().setCropReport(m_host.jobSettings()->cropReport ? 1 : 0);
    job().setScanCanceled(false);
    const auto settings = m_host.jobSettings();
    const bool card = m_host.extAppIndex() != 0 && settings->cardMode;
    // This part belongs to the first pass over a job. Once the searchable stage has been reached,
    // the PDF is closed and the merge is done, so a later call skips it.
    if (!job().searchableEnded()) {
        if (!discard && launch && ui.takeViewerLaunchFailure()) {
            ui.setMonitorStatus(lv::app::kStatusError);
            ui.openErrorWindow(lv::app::kUiErrCannotLaunch, 0, true);
            m_host.jobEnded();
            return;
        }
        // Closed even when the pages are discarded, so that the last file is finished before it is
        // deleted below.
        closeOpenPdf();
        // pages the user discards need no word of where they went
        const bool folderFailed = tellFolderFailures(!discard);
        if (!discard && launch) {
            cleanSheetArray();
            if (const std::int32_t r = combineScanResultFiles(); r != 0) {
                errorExit(r == kSaveDiskFull ? kErrMergeDiskFull : static_cast<std::uint32_t>(r));
                return;
            }
        } else {
            // Nothing is merged here, so the sheet records and temporary folders have no further
            // use.
            releaseSheetArray(true);
        }
        // Paper went through but no page was saved: every page was dropped, which is reported as
        // an all-blank scan.
        if (job().scannedPaperCount() > 0 && !discard && job().pageCount() == 0 && launch) {
            job().setAllWhitePageError(true);
            errorExit(kErrAllBlank);
            return;
        }
        if (!discard) {
            const std::uint32_t pages = job().pageCount();
            if (card && job().resultFiles().empty() && pages != 0 && launch) {
                cautionAlert("VendrickNoImg");
            }
            if ((pages != 0 && !card) ||
                (card && !job().cardFiles().empty() && !job().resultFiles().empty())) {
                emptyFileCheck();
                if (!job().combineFileError() && job().resultFiles().empty() && !folderFailed) {
                    cautionAlert("DiskFull");
                    finalCleanUp(false, false);
                    return;
                }
            }
        }
    }
    const long searchable = settings->pdfSearchable;
    if (discard) {
        job().setPageCount(0);
        // DeleteFile() takes a pointer to the path, so each pass works on a copy and the list
        // itself is not touched.
        for (fs::path file : job().resultFiles()) {
            (void)DeleteFile(&file);
        }
        // Needed when the searchable flag made the block above be skipped; otherwise the records
        // are gone already and the call finds none.
        releaseSheetArray(true);
        finalCleanUp(false, false);
        return;
    }
    if (searchable == 1 && !job().resultFiles().empty() && !job().finalFiles().empty()) {
        m_host.setResultPageCount(static_cast<std::int32_t>(job().pageCount()));
        fs::path folder;
        if (getSaveFolder(*m_host.jobSettings(), &folder) != 0) {
            finalCleanUp(false, false);
            return;
        }
        const bool enough = enoughSpaceForSearchable();
        // This point is reached twice in a searchable job. The first time the flag is still clear
        // and the run is started; the second time the flag is set and the files are moved to the
        // save folder.
        if (!job().searchableEnded()) {
            job().setSearchableEnded(true);
            if (enough) {
                DoSearchablePDF();
                return;
            }
            job().setCombineFileError(true);
            errorExit(kErrSearchableNoSpace);
            return;
        }
        // Still too little room on the later pass: a different code from the one above, as the run
        // is no longer waiting to be started.
        if (!enough) {
            job().setCombineFileError(true);
            errorExit(kErrUnsearchableNoSpace);
            return;
        }
        moveSearchablePDF2SaveFolder();
        if (!launch) {
            finalCleanUp(false, false);
            return;
        }
        // the files found their room: they are handed over as any finished scan's are
    }
    if (!launch) {
        finalCleanUp(false, false);  // the files stay where they are
        return;
    }
    bool cropOpened = false;
    if (!handOver(HandOverMoment::JobEndedAtWindow, &cropOpened)) {
        return;
    }
    finalCleanUp(cropOpened, false);
    LvTraceExit(__func__);
}

void LvScanJob::releaseSheetArray(bool removeFolders)
{
    LV_SHEET_IMG sheet;
    // Each pass removes the first record, so index 0 is read until the store is empty. The record
    // is only copied into sheet, hence the files are deleted before the record that names them is
    // removed.
    while (job().sheets().read(0, &sheet)) {
        for (fs::path* slot :
             {&sheet.frontPreviewFile, &sheet.backPreviewFile, &sheet.frontCardFile,
              &sheet.backCardFile, &sheet.frontPageFile, &sheet.backPageFile}) {
            deleteUnlessKept(slot);
        }
        (void)job().sheets().remove(0);
    }
    // The merge passes false after an error, which leaves the job's folders and the results in
    // them for the error window.
    if (removeFolders && !m_host.deleteFileMode()) {
        for (const char* folder : kJobFolders) {
            (void)DeleteTempFolder(folder);  // failures are of no consequence here
        }
    }
}

void LvScanJob::cleanSheetArray()
{
    LV_SHEET_IMG sheet;
    for (std::size_t i = 0; job().sheets().read(i, &sheet);) {
        // A skipped front counts as delivered, so a sheet with only its back saved is kept. The
        // index stays put after a removal, because the next sheet moves into that place.
        if (!sheet.frontPreviewFile.empty() || sheet.frontSkipped != 0) {
            ++i;
            continue;
        }
        // a sheet that never delivered a front page
        for (fs::path* slot : {&sheet.backPreviewFile, &sheet.frontCardFile, &sheet.backCardFile,
                               &sheet.frontPageFile, &sheet.backPageFile}) {
            deleteUnlessKept(slot);
        }
        (void)job().sheets().remove(i);
    }
}

void LvScanJob::removeSheetImageWithIndex(std::int32_t index)
{
    LV_SHEET_IMG sheet;
    // A negative index is refused before the cast, which would turn -1 into a huge number.
    if (index < 0 || !job().sheets().read(static_cast<std::size_t>(index), &sheet)) {
        return;
    }
    for (fs::path* slot : {&sheet.frontCardFile, &sheet.backCardFile}) {
        if (slot->empty()) {
            continue;
        }
        // The order matters: the card file is forgotten only while it still exists on disk, so
        // deleting it first would leave its entry in the job's list.
        removeBizTempFileWithURL(*slot);
        deleteUnlessKept(slot);
    }
    (void)job().sheets().remove(static_cast<std::size_t>(index));
}

void LvScanJob::removeBizTempFileWithURL(const fs::path& file)
{
    std::error_code ec;
    if (file.empty() || !fs::exists(file, ec)) {
        return;
    }
    (void)job().forgetCardFile(file);
}

void LvScanJob::countIMFROccurPages(std::int32_t* multiFeed, std::int32_t* continued,
                                    std::int32_t* repeated, std::int32_t scanRun)
{
    // With no sheets the results are not written at all, so callers must set them beforehand.
    if (job().sheets().count() == 0) {
        return;
    }
    std::int32_t counts[3] = {};
    LV_SHEET_IMG sheet;
    for (std::size_t i = 0; job().sheets().read(i, &sheet); ++i) {
        // Run 0 stands for all runs. Multi-feed sheets are counted whatever their run: asked for
        // run 2, a multi-feed sheet of run 1 still counts, while a status 3 sheet of run 1 does
        // not.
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

void LvScanJob::setSheetIMGStatusWhenContinueScan()
{
    // The loop has no body: update() does the work and ends it by returning false past the last
    // sheet.
    for (std::size_t i = 0; job().sheets().update(i, [](LV_SHEET_IMG& s) { s.status = 5; }); ++i) {
    }
}

void LvScanJob::releaseThumbNailImg()
{
    fs::path file = job().takeThumbNail();
    if (file.empty()) {
        return;
    }
    deleteUnlessKept(&file);
}

// ---- The multi-feed review ----

namespace {

void freeHeld(LV_PAGE_COMPRESS* held)
{
    // The image and the separately allocated holder that points to it are both released. The
    // record is then reset, so freeing it again does not touch them a second time.
    if (held->theLVIMG != nullptr) {
        DisposeLVIMG(*held->theLVIMG);
        delete held->theLVIMG;
    }
    DisposeImageDescription(held->hDesc);
    *held = LV_PAGE_COMPRESS{};
}

}  // namespace

std::int32_t LvScanJob::saveHeldMultiFeedPage()
{
    for (LV_PAGE_COMPRESS* held :
         {&job().heldMultiFeedPage(true), &job().heldMultiFeedPage(false)}) {
        if (held->theLVIMG == nullptr || *held->theLVIMG == nullptr) {
            continue;
        }
        // A page is freed only after it was saved. On an error that page, and the other one if its
        // turn had not come, stay held for another try or for discardHeldMultiFeedPage().
        if (const std::int32_t r = saveImage(held); r != 0) {
            return r;
        }
        freeHeld(held);
    }
    return 0;
}

void LvScanJob::discardHeldMultiFeedPage()
{
    freeHeld(&job().heldMultiFeedPage(false));
    freeHeld(&job().heldMultiFeedPage(true));
}

void LvScanJob::deleteSheetWithFiles(std::size_t index)
{
    LV_SHEET_IMG sheet;
    if (!job().sheets().read(index, &sheet)) {
        return;
    }
    for (fs::path* slot : {&sheet.frontPageFile, &sheet.backPageFile, &sheet.frontCardFile,
                           &sheet.backCardFile, &sheet.frontPreviewFile, &sheet.backPreviewFile}) {
        deleteUnlessKept(slot);
    }
    (void)job().sheets().remove(index);
}

void LvScanJob::chooseThumbNailFromSheets()
{
    // Cleared first, so if no sheet has a usable file the thumbnail ends up empty rather than
    // naming an old one.
    job().setLastThumbNail({});
    LV_SHEET_IMG sheet;
    // Runs from the newest sheet back; i stays one above the index, since an unsigned index could
    // not go below 0 to end the loop.
    for (std::size_t i = job().sheets().count(); i > 0; --i) {
        if (!job().sheets().read(i - 1, &sheet)) {
            continue;
        }
        // The page file is preferred to the preview, and the front to the back. If the last of
        // three sheets has just a back preview, that is chosen and the earlier two are not looked
        // at.
        const fs::path& front =
            sheet.frontPageFile.empty() ? sheet.frontPreviewFile : sheet.frontPageFile;
        const fs::path& back =
            sheet.backPageFile.empty() ? sheet.backPreviewFile : sheet.backPageFile;
        if (!front.empty() || !back.empty()) {
            job().setLastThumbNail(front.empty() ? back : front);
            return;
        }
    }
}

}  // namespace lv::scanjob
