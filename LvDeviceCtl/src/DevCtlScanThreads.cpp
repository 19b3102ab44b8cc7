// Scan thread, transfer thread and the page queue between them.
//
// Contents
//   ScanPrepare()          the preparation sequence under the device lock
//   ScanPapers()           one scan run, reported to the scan controller when it ends
//   scanUnderDeviceLock()  preparation, the sheets, the end of the transfer, the buffer (both
//                          runs)
//   feedSheets()           sheet after sheet: read, record, queue (both runs)
//   startSheet()           the first sheet loaded, or each sheet started in memory
//   fetchPageData()        one page's data into memory (both runs)
//   readPage()             one page's data into temporary files, the next sheet fed
//   XferImage()            takes queued pages one by one through DoImageProcess() (both runs)
//   ScanPapers_Exclusive() the run on 10.2: pages in memory, one waiting at most
//   readPageInMemory()     its page read: the data kept in memory, the next sheet fed
//
// Notes
//   (1) The scan thread holds the device lock for the whole run; every lock is scoped.
//   (2) The queue holds at most PageQueue::kCapacity pages; the scan thread waits for room.
//   (3) Stop requests and processing errors are atomics read between pages; a stop also
//       cancels the run's transfers that wait for the scanner.
//   (4) The 10.2 run records each sheet as the normal run does (the page chain and page
//       saving work on the sheet's record), and a page read in full is processed even when
//       the run then ends in an error. A sheet the scanner reports as a multi-feed ends the
//       run without its page.
#include "DevCtlInternal.h"
#include "PageQueue.h"

#include "lvcore/InterfaceLanguages.h"
#include "lvcore/MonitorNotification.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TempFiles.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvplat/Clock.h"

#include <cstdlib>
#include <system_error>

using namespace lv::devctl;
using detail::fail;

namespace {

void post(MonitorCommandID id) { (void)SendNotificationQueueToMonitor(id, 0); }

// The interface languages whose pages the orientation engine does not judge: without a
// Japanese engine, Japanese too.
constexpr std::uint32_t languageBit(std::int32_t lang) { return 1u << lang; }
constexpr std::uint32_t kNoOrientationLanguages =
    languageBit(lv::core::kLangTraditionalChinese) | languageBit(lv::core::kLangKorean);
constexpr std::uint32_t kNoOrientationWithoutJapaneseEngine =
    kNoOrientationLanguages | languageBit(lv::core::kLangJapanese);
constexpr std::int32_t kLanguageBits = 32;

constexpr std::chrono::milliseconds kDeviceLockRetry{3};
// While the PDF is past kPdfMutexThreshold and its writer does not hold the lock, the scan
// thread gives it this long before the next sheet.
constexpr std::chrono::seconds kLargePdfPause{2};
constexpr std::int32_t kTempFileJpeg = 2;  // a page's data go to a .jpg temporary file

using DataPtr = std::unique_ptr<char, LV_SCAN_IMAGE::FreeData>;  // malloc'ed page data

}  // namespace

std::uint32_t LvDevCtl::ScanPrepare()
{
    static constexpr const char* kFn = "LvDevCtl::ScanPrepare";
    m_ulPageIndex = 0;
    struct Step
    {
        std::uint32_t (LvDevCtl::*op)();
        const char* text;
    };
    static constexpr Step kSteps[] = {
        {&LvDevCtl::DoCheckScanReady, "The DoCheckScanReady() function returns an error"},
        {&LvDevCtl::DoScanModeSetting, "The DoScanModeSetting() fucntion returns an error"},
        {&LvDevCtl::DoSetWindowInfo, "The DoSetWindowInfo() function returns an error"},
        {&LvDevCtl::DoADFCheck, "The DoADFCheck() function returns an error"},
        {&LvDevCtl::DoSendLUTTable, "Sending LUT table to device failed"},
        {&LvDevCtl::DoTryLampOn, "Can not turn on the lamp"},
        {&LvDevCtl::DoCheckQTThreadSafe, "The DoCheckQTThreadSafe() function returns an error"},
    };
    for (const Step& s : kSteps) {
        if (const std::uint32_t r = (this->*s.op)(); r != 0) {
            fail(__LINE__, kFn, r, s.text);
            return r;
        }
    }
    return 0;
}

void LvDevCtl::queueEndMarker()
{
    auto marker = std::make_unique<LV_SCAN_IMAGE>();
    marker->endMarker = 1;
    m_queue->push(std::move(marker));
}

void LvDevCtl::clearPageQueue() { m_queue->clear(); }

std::size_t LvDevCtl::pageQueueSize() const { return m_queue->size(); }

void LvDevCtl::queuePage(std::unique_ptr<LV_SCAN_IMAGE> entry) { m_queue->push(std::move(entry)); }

void LvDevCtl::waitForPageQueueRoom() { waitForQueueRoom(); }

std::uint32_t LvDevCtl::startPageTransfer()
{
    try {
        m_threads->transfer = std::thread(&LvDevCtl::XferImage, this);
        return 0;
    } catch (...) {
        return kThreadFailure;
    }
}

void LvDevCtl::joinPageTransfer()
{
    if (m_threads->transfer.joinable()) {
        m_threads->transfer.join();
    }
}

void LvDevCtl::removeEntryFiles(const LV_SCAN_IMAGE& entry)
{
    if (m_pController && m_pController->deleteFileMode()) {
        return;
    }
    std::error_code ec;
    if (!entry.frontFile.empty()) {
        std::filesystem::remove(entry.frontFile, ec);
    }
    if (!entry.backFile.empty()) {
        std::filesystem::remove(entry.backFile, ec);
    }
}

// The scanner's device lock, held for a whole run and given back on every path before the
// run's outcome is reported (the report waits, and another process may want the scanner).
class HeldDeviceLock
{
public:
    explicit HeldDeviceLock(LvUSBDriver& driver) : m_driver(driver) {}
    ~HeldDeviceLock() { (void)m_driver.UnlockDevice(); }
    HeldDeviceLock(const HeldDeviceLock&) = delete;
    HeldDeviceLock& operator=(const HeldDeviceLock&) = delete;

private:
    LvUSBDriver& m_driver;
};

// While a run holds the scanner, a stop cancels the run's transfers that wait for the
// scanner; the cancel ends with the run, before the device lock is given back, so the
// button thread's polls and the next run wait their whole time-outs again.
class LvDevCtl::RunTransfers
{
public:
    explicit RunTransfers(LvDevCtl& ctl) : m_ctl(ctl)
    {
        std::lock_guard lock(m_ctl.m_runCancelMutex);
        m_ctl.m_bRunCancellable = true;
        if (m_ctl.m_bStopRequested) {
            m_ctl.m_pobjLvUSBDriver->CancelTransfers();  // the stop came before the run
        }
    }
    ~RunTransfers()
    {
        std::lock_guard lock(m_ctl.m_runCancelMutex);
        m_ctl.m_bRunCancellable = false;
        if (!m_ctl.m_bReleasing) {  // a release keeps every transfer cancelled until it closes
            m_ctl.m_pobjLvUSBDriver->ResumeTransfers();
        }
    }
    RunTransfers(const RunTransfers&) = delete;
    RunTransfers& operator=(const RunTransfers&) = delete;

private:
    LvDevCtl& m_ctl;
};

struct LvDevCtl::ScanRun
{
    bool firstSheet = true;
    bool noMorePaper = false;
    std::uint32_t pageCount = 0;
    bool transferRunning = false;
};

struct LvDevCtl::PageRead
{
    std::unique_ptr<LV_SCAN_IMAGE> entry;
    bool multiFeed = false;  // the scanner reported the sheet as a multi-feed
    bool carrier = false;    // ... and it is a carrier sheet
    int carrierValue = 1;
    bool stopped = false;  // a stop request came during the read: the run ends normally
    // the next sheet failed to feed or start after this page was read in full: the page is
    // kept and the run ends with this code after it was queued
    std::uint32_t endAfter = 0;
};

// One page's data in memory, as the scanner handed them over.
struct LvDevCtl::PageData
{
    DataPtr front;
    DataPtr back;
    unsigned long frontLength = 0;
    unsigned long backLength = 0;
};

// Fetches the data of the page being scanned into memory and counts the page; a failed
// fetch is logged with `failure` under `function`'s name and its code returned.
std::uint32_t LvDevCtl::fetchPageData(ScanRun& run, const char* function, const char* failure,
                                      PageData* data)
{
    char* frontRaw = nullptr;
    char* backRaw = nullptr;
    const std::uint32_t error =
        DoGetImageData(&frontRaw, &data->frontLength, &backRaw, &data->backLength);
    data->front.reset(frontRaw);
    data->back.reset(backRaw);
    if (error != 0) {
        fail(__LINE__, function, error, failure);
        return error;
    }
    ++run.pageCount;
    return 0;
}

void LvDevCtl::ScanPapers(LvDevCtl* self)
{
    lv::guardVoid("LvDevCtl::ScanPapers", [self] {
        const std::uint32_t error = self->runScan(false);
        (void)error;
        self->setScanInProgress(false);
    });
}

// One run, normal or in memory (10.2), from the device lock to its report to the controller.
std::uint32_t LvDevCtl::runScan(bool inMemory)
{
    const char* const kFn = inMemory ? "LvDevCtl::ScanPapers_Exclusive" : "LvDevCtl::ScanPapers";
    detail::Scope scope(kFn);
    ScanControllerPort* ctl = m_pController;
    m_bScanInProgress = true;
    if (const std::uint32_t r = lockDeviceWaiting(kDeviceLockRetry, &m_bReleasing); r != 0) {
        fail(__LINE__, kFn, r, "It's not prepared to scan");
        if (ctl) {
            ctl->occurScanError(r);
        }
        return r;
    }
    const std::uint32_t code = scanUnderDeviceLock(kFn, inMemory);
    if (code != 0) {
        if (ctl) {
            ctl->occurScanError(code);
        }
        return code;
    }
    // The run ended with every page read and saved: its end is reported even when the
    // scanner went away just now, or the job would never end. The scanner's removal defers
    // to a run's outcome (see the scan controller), so the job ends exactly once.
    if (ctl) {
        ctl->scanComplete(nullptr, true);
    }
    return 0;
}

// The run from the preparation to the cleared data buffer (`function` names it in the logs);
// the device lock is taken and is given back when this returns.
std::uint32_t LvDevCtl::scanUnderDeviceLock(const char* function, bool inMemory)
{
    HeldDeviceLock held(*m_pobjLvUSBDriver);
    RunTransfers cancellable(*this);
    if (const std::uint32_t r = ScanPrepare(); r != 0) {
        fail(__LINE__, function, r, "It's not prepared to scan");
        return checkError(r, function);
    }
    ScanRun run;
    std::uint32_t error = 0;
    if (inMemory) {
        error = feedSheets(run, true);
        endTransfer(run);  // the page still waiting is processed
        m_queue->clear();  // an end marker a failed transfer thread did not reach
    } else {
        m_queue->clear();
        error = feedSheets(run, false);
        post(MonitorCommandID::ScanPaperOver);
        endTransfer(run);
    }
    if (error != 0) {
        std::uint32_t code = checkError(error, function);
        if (code == kCoverOpen && !run.firstSheet) {
            code = kCoverOpenNotFirst;
            fail(__LINE__, function, code, "Cover open and not first time");
        }
        (void)DoClearDeviceDataBuf(true);
        return code;
    }
    if (const std::uint32_t pe = currentError(); pe != 0) {
        fail(__LINE__, function, pe, "Error returns to monitor");
        (void)DoClearDeviceDataBuf(true);
        return pe;
    }
    if (const std::uint32_t r = DoClearDeviceDataBuf(false); r != 0) {
        const std::uint32_t code = checkError(r, function);
        fail(__LINE__, function, code, "Clearing device data buffer failed");
        return code;
    }
    return 0;
}

// Feeds and reads sheet after sheet until the stack is empty, a stop, or an error (its code).
// The run in memory (10.2) starts each sheet on its own and reads it whole before the next is
// fed, and reads the next page only once the transfer thread has taken the one before.
std::uint32_t LvDevCtl::feedSheets(ScanRun& run, bool inMemory)
{
    const char* const kFn = inMemory ? "LvDevCtl::ScanPapers_Exclusive" : "LvDevCtl::ScanPapers";
    ScanControllerPort* ctl = m_pController;
    const auto transferFailed = [this] { return m_ulProcessingError.load() != 0; };
    // at most one page waits in memory; files may queue up to the queue's capacity
    const std::size_t room = inMemory ? 1 : PageQueue::kCapacity;
    for (;;) {
        std::chrono::nanoseconds cycleStart = lv::clock().monotonicNow();
        if (!inMemory && currentError() != 0) {
            fail(__LINE__, kFn, currentError(), "Error return to monitor");
        }
        if (const std::uint32_t error = startSheet(run, inMemory); error != 0) {
            return error;
        }
        if (inMemory && run.noMorePaper) {
            return 0;  // the end marker follows
        }

        PageRead page;
        std::uint32_t error = inMemory ? readPageInMemory(run, &page) : readPage(run, &page);
        if (error != 0) {
            return error;
        }
        if (page.stopped) {
            return 0;
        }
        recordSheet(page, run.pageCount);
        if (!m_queue->firstArrival()) {
            post(MonitorCommandID::StatusImageHandling);
        }
        m_queue->waitForRoom(transferFailed, room);
        m_queue->push(std::move(page.entry));
        if (ctl && ctl->PDFSimilarSize() >= kPdfMutexThreshold && !ctl->PDFMakeThreadLock()) {
            lv::clock().sleepFor(kLargePdfPause);
        }
        if (run.pageCount == 1 && !run.transferRunning) {
            if ((error = startTransferThread(run)) != 0) {
                return error;
            }
        }
        if (page.endAfter != 0) {
            return page.endAfter;
        }
        const bool mixed =
            m_props.MIXEDPAPERSIZE_SUPPORT == LV_PROP_BLOCK::kMixedWithMultiFeedCheck;
        if (page.multiFeed && !page.carrier && mixed) {
            fail(__LINE__, kFn, kMultiFeed, "Multi feed and mixed paper size ");
            return kMultiFeed;
        }
        if (currentError() != 0) {
            error = currentError();
            fail(__LINE__, kFn, error, "Error return to monitor");
            return error;
        }
        if (!inMemory && run.noMorePaper) {
            return 0;  // the end marker follows
        }
        if ((error = DoScanDelay(run.pageCount == 1, &cycleStart)) != 0) {
            return error;
        }
        if (inMemory) {
            m_queue->waitForRoom(transferFailed, 1);  // the transfer thread took the page
        }
    }
}

// The scanner made ready for the next sheet: the first one loaded (and started, unless each
// sheet is started on its own, as in memory). 0, or the code that ends the run.
std::uint32_t LvDevCtl::startSheet(ScanRun& run, bool inMemory)
{
    const char* const kFn = inMemory ? "LvDevCtl::ScanPapers_Exclusive" : "LvDevCtl::ScanPapers";
    std::uint32_t error = 0;
    if (run.firstSheet) {
        post(MonitorCommandID::StatusScanning);
        if ((error = DoLoadPaper(&run.firstSheet, &run.noMorePaper)) != 0) {
            fail(__LINE__, kFn, error, inMemory ? "Can not load paper" : "Can not loading paper");
            return error;
        }
        if (!inMemory && (error = DoStartScan()) != 0) {
            fail(__LINE__, kFn, error, "Can not start to scan");
            return error;
        }
    } else if (!inMemory) {
        return currentError();  // the next sheet was started with the page before
    }
    if (inMemory && !run.noMorePaper && (error = DoStartScan()) != 0) {
        fail(__LINE__, kFn, error, "Can not start scan");
        return error;
    }
    return 0;
}

// Reads one page under the device-data mutex, feeds the next sheet and writes the page's
// data to temporary files. 0, or the code that ends the run.
std::uint32_t LvDevCtl::readPage(ScanRun& run, PageRead* page)
{
    static constexpr const char* kFn = "LvDevCtl::ScanPapers";
    std::lock_guard dataLock(m_deviceDataMutex);
    PageData data;
    std::uint32_t error = fetchPageData(run, kFn, "TheGetting image data failed", &data);
    if (error != 0) {
        return error;
    }
    if (m_bStopRequested) {
        if (run.transferRunning) {
            queueEndMarker();
        }
        page->stopped = true;
        return 0;
    }
    LV_IMAGEDATA_INFO info;
    if ((error = DoAdjustmentAfterPageScan(run.pageCount == 1, &info)) != 0) {
        fail(__LINE__, kFn, error, "The DoAdjustmentAfterPageScan() function returns an error");
        return error;
    }
    // This page is whole from here on: a failure to feed or start the next sheet ends the
    // run after the page was queued, so the page is saved and only that sheet is lost.
    std::uint32_t load = DoLoadPaper(&run.firstSheet, &run.noMorePaper);
    if (load == kMultiFeed) {
        page->multiFeed = true;
    } else if (load != 0) {
        fail(__LINE__, kFn, load, "Can not load paper");
        page->endAfter = load;
    }
    const bool mixed = m_props.MIXEDPAPERSIZE_SUPPORT == LV_PROP_BLOCK::kMixedWithMultiFeedCheck;
    if (page->multiFeed && mixed) {
        (void)DoJudgeCarrierSheetForUSSensor(data.front.get(), static_cast<long>(data.frontLength),
                                             &page->carrier, &page->carrierValue);
    }
    const bool realMultiFeed = page->multiFeed && !page->carrier;
    if (page->multiFeed && !realMultiFeed && page->endAfter == 0 && !run.noMorePaper) {
        // a model that reports the flag before its next feed held the next sheet back; the
        // flag stood for a carrier sheet, so that sheet is fed now
        load = DoLoadPaper(&run.firstSheet, &run.noMorePaper);
        if (load != 0 && load != kMultiFeed) {
            fail(__LINE__, kFn, load, "Can not load paper");
            page->endAfter = load;
        }
    }
    if (page->endAfter == 0 && !run.noMorePaper && !(realMultiFeed && mixed)) {
        if ((error = DoStartScan()) != 0) {
            fail(__LINE__, kFn, error, "Can not start to scan");
            page->endAfter = error;
        }
    }

    // The page's data become temporary files.
    auto entry = std::make_unique<LV_SCAN_IMAGE>();
    auto writeFace = [&](DataPtr& face, unsigned long length, std::filesystem::path* url) {
        const std::int32_t w = WriteScanTempFile(face.get(), static_cast<std::uint32_t>(length),
                                                 url, "ScanFiles", ".stemp", kTempFileJpeg);
        face.reset();
        if (w != 0 || url->empty()) {
            fail(__LINE__, kFn, static_cast<std::uint32_t>(w),
                 "The WriteScanTempFile() function returns an error");
            return w == static_cast<std::int32_t>(kDiskFull) ? kDiskFull : kTempFileFailed;
        }
        return 0u;
    };
    entry->frontLength = static_cast<std::uint32_t>(data.frontLength);
    error = writeFace(data.front, data.frontLength, &entry->frontFile);
    if (error == 0 && data.back && data.backLength > 0) {
        entry->backLength = static_cast<std::uint32_t>(data.backLength);
        error = writeFace(data.back, data.backLength, &entry->backFile);
    }
    if (error != 0) {
        removeEntryFiles(*entry);
        return error;
    }
    entry->info = info;
    page->entry = std::move(entry);
    return 0;
}

// The sheet's record in the scan controller's array, at its place in the job.
void LvDevCtl::recordSheet(const PageRead& page, std::uint32_t pageCount)
{
    ScanControllerPort* ctl = m_pController;
    if (!ctl) {
        return;
    }
    LV_SHEET_IMG sheet;
    sheet.status =
        ctl->IMFRScanCount() == 0 ? LV_SHEET_IMG::kFirstRun : LV_SHEET_IMG::kContinuedRun;
    sheet.scanRun = ctl->IMFRScanCount();
    sheet.hardwareType = ctl->hardWareType();
    if (page.multiFeed) {
        sheet.carrierSheet = page.carrier ? 1 : 0;
        if (!page.carrier) {
            sheet.status = LV_SHEET_IMG::kMultiFeed;
        } else {
            sheet.separateCarrierPages = m_ucCarrierKind == 1 ? 1 : 0;
            sheet.carrierSheetValue = page.carrierValue;
        }
    }
    ctl->sheetArray().put(sheet, static_cast<std::size_t>(ctl->IMFRStartIndex()) + pageCount);
}

// Room is made by the transfer thread; after its own error it drains the queue. A device
// error leaves it processing the queued pages, which makes room as well.
void LvDevCtl::waitForQueueRoom()
{
    m_queue->waitForRoom([this] { return m_ulProcessingError.load() != 0; });
}

std::uint32_t LvDevCtl::startTransferThread(ScanRun& run)
{
    try {
        m_threads->transfer = std::thread(&LvDevCtl::XferImage, this);
        run.transferRunning = true;
        return 0;
    } catch (...) {
        fail(__LINE__, "LvDevCtl::ScanPapers", kThreadFailure,
             "The pthread_create() function returns an error");
        return kThreadFailure;
    }
}

void LvDevCtl::endTransfer(ScanRun& run)
{
    if (run.transferRunning) {
        queueEndMarker();
        m_threads->transfer.join();
        run.transferRunning = false;
    }
}

void LvDevCtl::XferImage(LvDevCtl* self)
{
    static constexpr const char* kFn = "LvDevCtl::XferImage";
    lv::guardVoid(kFn, [self] {
        bool first = true;
        for (;;) {
            LV_SCAN_IMAGE& entry = self->m_queue->waitForFront();
            // only its own failure drops the queue: the pages read before a device error are
            // whole and are saved (in memory the scan thread reads one page more at most)
            if (self->m_ulProcessingError != 0) {
                self->m_queue->discardThroughEndMarker(
                    [self](const LV_SCAN_IMAGE& e) { self->removeEntryFiles(e); });
                return;
            }
            if (entry.endMarker) {
                (void)self->DoFinishImageProcessing();
                self->m_queue->popFront();
                return;
            }
            self->processQueuedPage(entry, first);
            self->m_queue->popFront();
            first = false;
        }
    });
}

// One queued page through the page chain; its temporary files are read and removed.
void LvDevCtl::processQueuedPage(LV_SCAN_IMAGE& entry, bool first)
{
    static constexpr const char* kFn = "LvDevCtl::XferImage";
    ScanControllerPort* ctl = m_pController;
    LV_IMAGE_PARAMS params;
    const bool keepFiles = ctl && ctl->deleteFileMode();
    auto readFace = [&](const std::filesystem::path& file, char** data, std::uint32_t* length) {
        if (file.empty()) {
            return;
        }
        void* buffer = nullptr;
        std::uint32_t size = 0;
        if (ReadScanTempFile(file, &buffer, &size) != 0) {
            fail(__LINE__, kFn, kGeneralFailure, "The ReadScanTempFile returns an error");
        } else {
            *data = static_cast<char*>(buffer);
            *length = size;
        }
        if (!keepFiles) {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
    };
    if (entry.frontData) {  // kept in memory: the chain takes the data over
        params.pFrontData = entry.frontData.release();
        params.ulFrontLength = entry.frontLength;
        params.pBackData = entry.backData.release();
        params.ulBackLength = params.pBackData != nullptr ? entry.backLength : 0;
    } else {
        readFace(entry.frontFile, &params.pFrontData, &params.ulFrontLength);
        readFace(entry.backFile, &params.pBackData, &params.ulBackLength);
    }
    const LV_PROP_BLOCK& p = m_props;
    params.bDuplex = p.SCAN_FACE == LV_PROP_BLOCK::kBothFaces;
    params.usResX = p.SCAN_RES_X;
    params.usResY = p.SCAN_RES_Y;
    params.ulPaperLength = entry.info.ulPaperLength;
    params.ucColorMode = p.COLOR_MODE;
    params.ucMonoLevel = p.MONO_LEVEL;
    params.bBlankSkip = p.BLANK_SKIP == 1;
    params.bOrientation = p.INCLINATION_ADJUST != 0;
    params.bDeskew = p.DIRECTION_ADJUST != 0;
    params.ucCompressLevel = p.COMPRESS_LEVEL;
    if (ctl && params.bOrientation) {
        const std::int32_t lang = ctl->langId();
        const bool japaneseEngine = (ctl->engineMask() & lv::core::kJapaneseEngines) != 0;
        const std::uint32_t blocked =
            japaneseEngine ? kNoOrientationLanguages : kNoOrientationWithoutJapaneseEngine;
        if (lang >= 0 && lang < kLanguageBits && (blocked & languageBit(lang)) != 0) {
            params.bOrientation = false;
        }
    }
    (void)DoPrepareOptionImageProcessParams(&entry, &params.pOption);
    const std::uint32_t r = DoImageProcess(&params, first);
    std::free(params.pOption);
    std::free(params.pFrontData);  // the chain took what it used
    std::free(params.pBackData);
    if (r != 0) {
        fail(__LINE__, kFn, r, "The DoImageProcess() function returns an error");
        m_ulProcessingError = r;
        if (r != kPageLimit && ctl) {
            ctl->removeSheetImageWithIndex(ctl->IMFRStartIndex() +
                                           static_cast<std::int32_t>(m_ulPageIndex));
        }
    }
}

// ---- the run on 10.2 ----------------------------------------------------------------------

bool LvDevCtl::onSystem102() { return (lv::core::emulatedSystemVersion() & 0xF0) == 0x20; }

void LvDevCtl::ScanPapers_Exclusive(LvDevCtl* self)
{
    lv::guardVoid("LvDevCtl::ScanPapers_Exclusive", [self] {
        const std::uint32_t error = self->runScan(true);
        (void)error;
        self->setScanInProgress(false);
    });
}

// One page's data kept in memory, and the next sheet fed (the run on 10.2, which reads
// without the device-data mutex). 0, or the code that ends the run.
std::uint32_t LvDevCtl::readPageInMemory(ScanRun& run, PageRead* page)
{
    static constexpr const char* kFn = "LvDevCtl::ScanPapers_Exclusive";
    PageData data;
    std::uint32_t error = fetchPageData(run, kFn, "Getting image data failed", &data);
    if (error != 0) {
        return error;
    }
    if (m_bStopRequested) {
        page->stopped = true;  // the page being read is dropped
        return 0;
    }
    auto entry = std::make_unique<LV_SCAN_IMAGE>();
    if ((error = DoAdjustmentAfterPageScan(run.pageCount == 1, &entry->info)) != 0) {
        fail(__LINE__, kFn, error, "The DoAdjustmentAfterPageScan() function returns an error");
        return error;
    }
    if (const std::uint32_t load = DoLoadPaper(&run.firstSheet, &run.noMorePaper); load != 0) {
        fail(__LINE__, kFn, load, "Can not load paper");
        if (load == kMultiFeed) {
            return load;
        }
        page->endAfter = load;  // this page is whole: it is kept, the next sheet is lost
    }
    entry->frontLength = static_cast<std::uint32_t>(data.frontLength);
    entry->frontData = std::move(data.front);
    if (data.back && data.backLength > 0) {
        entry->backLength = static_cast<std::uint32_t>(data.backLength);
        entry->backData = std::move(data.back);
    }
    page->entry = std::move(entry);
    return 0;
}
