// Page arrival: each processed face is saved at once, as a page of the open result PDF or as
// a JPEG file, under the configured name, with a one-page copy in "ResultFiles".
//
// Contents
//   scanCompleteWithResult()  one face, or the end of the run
//   preparePage()             a face encoded on its own thread before its hand-over
//   saveImage()               the face into the result file; 0 or a save code
//   getFileName()             a free name by the naming settings
//   getSaveFolder()           the job's save folder
//   checkPDF()                the closed result PDF holds the expected pages
//   pdfPageCount()            pages of a PDF of our own writer
//
// Notes
//   (1) A page counts only once it is saved: every failure takes it back out of the
//       count, so the count always matches the pages in the result files.
//   (2) Only the failing page's own output is removed on failure; a result file that
//       already holds pages stays.
#include "JobHelpers.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/ResultJournal.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/Clock.h"
#include "lvplat/MainLoop.h"
#include "lvplat/OsErrors.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/Strings.h"
#include "lvscanjob/LvScanJob.h"

#include <cstdio>
#include <string>

namespace lv::scanjob {

using lv::app::ScanJobHost;
using namespace detail;

namespace {

constexpr std::int32_t kNoURL = -4960;
constexpr std::uint32_t kCompressFallback[] = {788, 450, 389, 286, 0};

std::uint32_t compressionRate(const lv::settings::JobSettings& settings)
{
    const long q = settings.quality;
    const std::size_t slot = q >= 1 && q <= 5 ? static_cast<std::size_t>(q - 1) : 2;
    const long rate = settings.compressRates[slot].value_or(0);
    return rate < 0 || rate > 1024 ? kCompressFallback[slot] : static_cast<std::uint32_t>(rate);
}

std::string extensionFor(long format) { return format == 1 ? ".pdf" : ".jpg"; }

// Disk full, directory full and a vanished target all read as "disk full" to the device.
std::int32_t writeCode(std::int32_t r)
{
    return r == lv::os::dskFulErr || r == lv::os::dirFulErr || r == lv::os::fnfErr ? kSaveDiskFull
                                                                                   : r;
}

}  // namespace

long pdfPageCount(const fs::path& file)
{
    std::string text;
    if (lv::plat::readWholeFile(file, std::size_t{0x7fffffff}, &text) != 0 ||
        text.rfind("%PDF-", 0) != 0) {
        return -1;
    }
    const std::size_t eof = text.rfind("%%EOF");
    if (eof == std::string::npos || text.find_first_not_of("\r\n", eof + 5) != std::string::npos) {
        return -1;  // never completed
    }
    const std::size_t tree = text.rfind("/Type /Pages");
    if (tree == std::string::npos) {
        return -1;
    }
    const std::size_t end = text.find(">>", tree);
    const std::size_t count = text.find("/Count ", tree);
    if (count == std::string::npos || count > end) {
        return -1;
    }
    long pages = 0;
    for (std::size_t i = count + 7; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        pages = pages * 10 + (text[i] - '0');
        if (pages > 0x7fffff) {
            return -1;
        }
    }
    return pages;
}

std::int32_t getSaveFolder(const lv::settings::JobSettings& settings, fs::path* out)
{
    if (out == nullptr) {
        return lv::os::paramErr;
    }
    out->clear();
    const std::string folder = settings.saveFolder;
    if (folder.empty()) {
        return lv::os::paramErr;
    }
    *out = fs::path(folder) / "";
    return 0;
}

std::int32_t LvScanJob::getFileName(fs::path* out, const fs::path& folder, bool isTempFolder)
{
    if (out == nullptr) {
        return lv::os::paramErr;
    }
    out->clear();
    if (folder.empty()) {
        return 0;
    }
    const auto settings = m_host.jobSettings();
    const std::string base = (folder / "").string();
    const std::string ext = extensionFor(settings->fileFormat);
    const long method = isTempFolder ? 2 : settings->fileNamingMethod;
    if (method == 1 || method == 2) {
        const lv::LocalTime t = lv::localNow();
        std::string stem;
        if (method == 2) {
            char text[64];
            std::snprintf(text, sizeof text, "%d%.2d%.2d%.2d%.2d%.2d", t.year, t.month, t.day,
                          t.hour, t.minute, t.second);
            stem = text;
        } else {
            const std::string pattern = lv::plat::localizedString("LocalFileNamePattern")
                                            .value_or("%d%.2d%.2d%.2d%.2d%.2d");
            stem =
                lv::plat::fillFormat(pattern, {std::to_string(t.year), std::to_string(t.month),
                                               std::to_string(t.day), std::to_string(t.hour),
                                               std::to_string(t.minute), std::to_string(t.second)});
        }
        if (!IsSafeFileNamePart(stem)) {
            return kSaveNoFileName;  // a pattern that would leave the folder
        }
        fs::path candidate = base + stem + ext;
        // a name whose PDF is still being written (under its partial name) is taken too
        for (unsigned counter = 0; lv::plat::PdfWriter::nameTaken(candidate); ++counter) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, "%.3u", counter);
            candidate = base + stem + suffix + ext;
        }
        *out = candidate;
        return 0;
    }
    const std::string& head = settings->fileNameHead;
    const long digits = settings->fileIndexDigits;
    if (FileNameHeadRefusal(head, digits)) {
        // the settings give such heads the default one; a file is never written outside the
        // folder, hidden, or under a name read as an option
        return kSaveNoFileName;
    }
    for (;;) {
        const std::int32_t number = job().nextFileNumber();
        std::string name = base + head;
        if (digits > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.*d", static_cast<int>(digits), number);
            name += text;
        } else if (number > 1) {
            name += std::to_string(number - 1);
        }
        name += ext;
        std::int32_t r = CheckFileExistence(name);
        if (r == lv::os::fnfErr && lv::plat::PdfWriter::nameTaken(name)) {
            r = 0;  // its PDF is being written
        }
        if (r == lv::os::fnfErr) {
            *out = name;
            return 0;
        }
        if (r != 0) {
            return r;
        }
    }
}

bool LvScanJob::checkPDF(bool lastPageFailed)
{
    std::uint32_t expected = job().pageCount();
    if (lastPageFailed && expected > 0) {
        --expected;
    }
    if (job().resultFiles().empty()) {
        return false;
    }
    const fs::path last = job().resultFiles().back();
    const std::uint32_t n = m_host.jobSettings()->pagesPerFile();
    const std::uint32_t r = expected % n;
    const long pages = pdfPageCount(last);
    const bool complete = pages >= 0 && static_cast<std::uint32_t>(pages) == (r != 0 ? r : n);
    if (!complete) {
        removeQuietly(last);
        job().eraseResultFile(job().resultFiles().size() - 1);
    }
    return complete;
}

void LvScanJob::preparePage(LV_PAGE_COMPRESS* page)
{
    if (page == nullptr || page->prepared == nullptr) {
        return;
    }
    const auto settings = m_host.jobSettings();
    PreparePageEncoding(*page, compressionRate(*settings), settings->fileFormat == 1,
                        page->prepared);
}

std::int32_t LvScanJob::saveImage(LV_PAGE_COMPRESS* page)
{
    LvTraceEnter(__func__);
    PageSave save;
    save.count = job().countPage();
    std::int32_t r = readPageSettings(page, &save);
    if (r == 0) {
        r = choosePageFolders(&save);
    }
    if (r == 0) {
        r = startResultFile(&save);
    }
    if (r == 0) {
        r = save.pdf ? addPdfPage(page, &save) : writeJpegPage(page, &save);
    }
    if (r != 0) {
        job().uncountPage();  // a page that is not saved is never left counted
        return r;
    }
    recordSavedFace(page, &save);
    if (save.pdf && !save.split && save.count > kMaxPdfPages - 1) {
        job().addScannedPapers(1);
        return kSavePageLimit;  // this page is saved; the run stops here
    }
    LvTraceExit(__func__);
    return 0;
}

std::int32_t LvScanJob::readPageSettings(LV_PAGE_COMPRESS* page, PageSave* save)
{
    save->sheetIndex = job().currentSheetIndex();
    if (page == nullptr || page->theLVIMG == nullptr || *page->theLVIMG == nullptr ||
        !job().sheets().read(save->sheetIndex, &save->sheet)) {
        return kSaveInternal;
    }
    save->settings = m_host.jobSettings();
    const lv::settings::JobSettings& settings = *save->settings;
    save->card = settings.cardMode;
    save->marker = !save->card && settings.markerOcr;
    save->rate = compressionRate(settings);
    save->pdf = settings.fileFormat == 1;
    save->split = settings.fileSplit;
    save->perFile = 1;
    if (save->pdf) {
        save->perFile = settings.pagesPerFile();
        if (!save->split && save->count > kMaxPdfPages) {
            return kSavePageLimit;
        }
    }
    save->searchable = save->pdf && settings.pdfSearchable == 1;
    return 0;
}

std::int32_t LvScanJob::choosePageFolders(PageSave* save)
{
    if (const std::int32_t r = tempFolder("ResultFiles", &save->resultFolder); r != 0) {
        return r;
    }
    if (save->searchable) {
        if (const std::int32_t r = tempFolder("SearchablePDFFiles", &save->searchableFolder);
            r != 0) {
            return r;
        }
    }
    if (save->card) {
        if (const std::int32_t r = tempFolder("CardModeResultFiles", &save->saveFolder); r != 0) {
            return r;
        }
    } else if (const std::int32_t r = getSaveFolder(*save->settings, &save->saveFolder); r != 0) {
        return r;
    }
    if (save->resultFolder.empty() || save->saveFolder.empty() ||
        (save->searchable && save->searchableFolder.empty())) {
        return kSaveNoTempURL;
    }
    if (const std::int32_t r = getFileName(&save->copyName, save->resultFolder, true); r != 0) {
        return r == kNoURL ? kSaveNoTempURL : r;
    }
    return 0;
}

std::int32_t LvScanJob::startResultFile(PageSave* save)
{
    if (!(save->count % save->perFile == 1 || save->perFile == 1)) {
        return 0;  // the page goes into the open result file
    }
    fs::path finalName;
    std::int32_t r = 0;
    if (save->searchable) {
        r = getFileName(&save->resultName, save->searchableFolder, true);
        if (r == 0) {
            r = getFileName(&finalName, save->saveFolder, false);
        }
    } else {
        r = getFileName(&save->resultName, save->saveFolder, false);
    }
    if (r != 0) {
        return r;
    }
    if (!save->pdf) {
        return save->resultName.empty() ? kSaveNoFileName : 0;
    }
    if (save->count > 1 && job().openPdf() != nullptr) {
        const fs::path ended =
            job().resultFiles().empty() ? fs::path() : job().resultFiles().back();
        fs::path placed;
        const std::int32_t end = PDF_End(&job().openPdf(), &placed);
        job().addScanFileSize(job().pdfSimilarSize());
        resultPlaced(ended, end, placed);
        if (end != 0 || !checkPDF(true)) {
            return kSaveDiskFull;
        }
    }
    if (save->resultName.empty()) {
        return kSaveNoFileName;
    }
    if (const std::int32_t s = PDF_Start(&save->resultName, &job().openPdf()); s != 0) {
        return writeCode(s);
    }
    save->startedFile = true;
    job().startPdfTotals(
        save->marker && ((lv::core::emulatedSystemVersion() >> 4) & 0xF) > 4 ? 0x200000 : 0);
    job().addResultFile(save->resultName);
    if (!finalName.empty()) {
        job().addFinalFile(finalName);
        // the temporary PDF belongs in the save folder: a start after an abrupt end puts it
        // there
        lv::core::noteResultPending(save->resultName, finalName);
    }
    return 0;
}

std::int32_t LvScanJob::addPdfPage(LV_PAGE_COMPRESS* page, PageSave* save)
{
    if (job().openPdf() == nullptr) {
        return kSaveNoFileName;  // no result file is open for this page
    }
    PdfPageReserve reserve;
    reserve.markerKeywords = save->marker;
    PdfFileTotals totals = job().pdfTotals();
    if (save->searchable) {
        reserve.searchable = true;
        if (save->settings->pdfPageOcr == 1) {
            reserve.firstPageOnly = true;
            totals.similarSize += 0x19000;  // room for the first page's text layer
        }
    }
    reserve.onSystemDisk = checkFileIsInSystemDisk(save->saveFolder);
    PdfAddImageOptions options;
    options.quality = save->rate;
    options.volume = save->saveFolder;
    options.pageFile = save->copyName;
    options.reserve = reserve;
    options.scanFileSize = job().scanFileSize();
    options.pageCount = save->count;
    options.deviceData = m_host.deviceDataLock();
    const std::int32_t r = PDF_AddImage(job().openPdf(), page, options, &totals);
    job().setPdfTotals(totals);
    if (r != 0 && save->startedFile) {
        // the file holds no page yet: nothing of earlier pages is lost
        (void)PDF_End(&job().openPdf());
        removeQuietly(job().resultFiles().back());
        job().popResultFile();
        if (save->searchable && !job().finalFiles().empty()) {
            job().popFinalFile();
        }
    }
    return r;
}

std::int32_t LvScanJob::writeJpegPage(LV_PAGE_COMPRESS* page, PageSave* save)
{
    JpegHandle jpeg = TakePreparedJpeg(page, save->rate);
    const std::int32_t c = jpeg != nullptr
                               ? 0
                               : QTJPEG_CompressJPEG(*page->theLVIMG, page->hDesc, save->rate,
                                                     page->uiImageType, &jpeg);
    if (c != 0) {
        DisposeJpegHandle(jpeg);
        return c;
    }
    const std::uint32_t length = page->hDesc->dataSize;
    if (std::uint64_t{length} + job().scanFileSize() > kMaxJobJpegBytes) {
        DisposeJpegHandle(jpeg);
        return kSaveJobTooLarge;
    }
    JpegHandle copy = new std::vector<std::uint8_t>(*jpeg);
    std::int32_t r = QTJPEG_SaveImgFile(&jpeg, length, page->uiImageType, &save->resultName);
    DisposeJpegHandle(jpeg);
    if (r != 0) {
        DisposeJpegHandle(copy);
        return writeCode(r);
    }
    r = QTJPEG_SaveImgFile(&copy, length, page->uiImageType, &save->copyName);
    DisposeJpegHandle(copy);
    if (r != 0) {
        removeQuietly(save->resultName);  // this page's own file: the page is not saved
        return writeCode(r);
    }
    job().addScanFileSize(length);
    job().addResultFile(save->resultName);
    return 0;
}

void LvScanJob::recordSavedFace(const LV_PAGE_COMPRESS* page, PageSave* save)
{
    const bool front = page->bFront != 0;
    LV_SHEET_IMG& sheet = save->sheet;
    (void)job().sheets().update(save->sheetIndex, [&](LV_SHEET_IMG& s) {
        (front ? s.frontPageFile : s.backPageFile) = save->copyName;
        ++s.savedFiles;
        sheet = s;
    });
    // the scan's end names a page by its face
    job().notePageFace(save->copyName, static_cast<std::uint32_t>(save->sheetIndex + 1), front);
    const bool carrierKind0 =
        m_host.carrierSheetFound() && sheet.carrierSheet && sheet.separateCarrierPages == 0;
    if (job().lastDoubleScan() && (!front || carrierKind0)) {
        thumbNailFromSheet(sheet, false);
    } else {
        thumbNailFromSheet(sheet, true);
    }
    m_host.faceSaved(save->sheetIndex, front);
}

void LvScanJob::thumbNailFromSheet(const LV_SHEET_IMG& sheet, bool front)
{
    if (front) {
        // a carrier sheet whose halves were not united keeps the earlier thumbnail
        const bool notUnited = sheet.carrierSheet != 0 && sheet.separateCarrierPages != 0;
        if (fileExists(sheet.frontPreviewFile) &&
            !(notUnited && !lv::models::oneSided(m_host.hardWareType()))) {
            job().setThumbNail(sheet.frontPreviewFile, sheet.frontSkipped != 0);
        }
        job().setThumbNailBlank(sheet.frontSkipped != 0);
    } else {
        if (fileExists(sheet.backPreviewFile)) {
            job().setThumbNail(sheet.backPreviewFile, sheet.backSkipped != 0);
        }
        job().setThumbNailBlank(sheet.backSkipped != 0);
    }
}

std::int32_t LvScanJob::scanCompleteWithResult(LV_PAGE_COMPRESS* page, bool isLastPage)
{
    if (m_host.ui().monitorStatus() != lv::app::kStatusScanning) {
        return 0;  // an error window took over: arriving pages are dropped
    }
    if (!isLastPage) {
        if (page == nullptr) {
            return 0;
        }
        const bool front = page->bFront != 0;
        if (page->siIMFRStatus == 2) {
            // held for the multi-feed review, which saves and frees it later
            LV_PAGE_COMPRESS& held = job().heldMultiFeedPage(front);
            if (held.theLVIMG != nullptr) {
                DisposeLVIMG(*held.theLVIMG);
                delete held.theLVIMG;
            }
            DisposeImageDescription(held.hDesc);
            held = LV_PAGE_COMPRESS{};
            held.uiImageType = page->uiImageType;
            held.siIMFRStatus = 2;
            held.bFront = front ? 1 : 0;
            if (page->theLVIMG != nullptr) {
                held.theLVIMG = new LVIMG*(*page->theLVIMG);
                *page->theLVIMG = nullptr;  // taken over from the device
            }
            if (page->hDesc != nullptr) {
                held.hDesc = NewImageDescription();
                if (held.hDesc != nullptr) {
                    *held.hDesc = *page->hDesc;
                }
            }
            return 0;
        }
        if (page->theLVIMG != nullptr && *page->theLVIMG != nullptr) {
            if (const std::int32_t r = saveImage(page); r != 0) {
                return r;
            }
            if (front && job().nowScanType() == lv::app::kScanDuplex) {
                (void)SendNotificationQueueToMonitor(MonitorCommandID::UpdateScanStatus, 1);
            }
            return 0;
        }
        LV_SHEET_IMG sheet;
        if (job().sheets().read(job().currentSheetIndex(), &sheet)) {
            thumbNailFromSheet(sheet, front);
        }
        return 0;
    }
    if (lv::models::modelRow(m_host.hardWareType()).handFed &&
        (job().scanFinishFlag() == 1 || job().scanFinishFlag() == 2)) {
        const std::int32_t previous = job().runSheetStart() + job().latestScanCount() - 1;
        LV_SHEET_IMG sheet;
        if (previous >= 0 && job().sheets().read(static_cast<std::size_t>(previous), &sheet)) {
            job().setLastThumbNail(sheet.frontPreviewFile);
        }
        job().setThumbNailBlank(false);
    }
    (void)SendNotificationQueueToMonitor(
        job().scanCanceled() ? MonitorCommandID::ScanCancel : MonitorCommandID::ScanFinish, 1);
    lv::app::LvUIControllerPort* ui = &m_host.ui();
    (void)lv::plat::MainLoop::post([ui] { ui->updateDockMenu(); });
    return 0;
}

void LvScanJob::scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage)
{
    job().setLastSaveResult(scanCompleteWithResult(page, isLastPage));
}

}  // namespace lv::scanjob
