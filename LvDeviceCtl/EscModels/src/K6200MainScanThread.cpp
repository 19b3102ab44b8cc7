// The K6200's main scan thread: the sheets of one run, taken in one at a time, read, written
// to temporary files and queued for the transfer thread; with continue-scan on, the run waits
// for the next sheet while earlier pages are still being processed.
//
// Contents
//   ScanPapers_K6200()   thread entry
//   scanRun()            device lock, preparation, the sheets, the end of the run
//   readSheets()         sheet after sheet, and the wait for the next one
//   readSheet()          one sheet: take in, read, adjust, release, files, record, queue
//   endRun()             the transfer thread, the data buffer, the lock and the report
//
// Notes
//   (1) The run never goes on without the device lock: a lock that cannot be had ends it
//       with the driver's code.
//   (2) Every way out of a run with a transfer thread queues its end marker (once) and joins
//       it before the run is reported.
//   (3) A button press seen while waiting is posted once; after it, no further sheet is
//       taken in this run.
#include "K6200Console.h"

#include "lvcore/MonitorNotification.h"
#include "lvcore/TempFiles.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK6200.h"
#include "lvplat/Clock.h"
#include "lvusb/LvUSBDriver.h"

#include <cstdlib>
#include <memory>
#include <mutex>

using namespace lv::esc;

namespace {

constexpr const char* kRunName = "LvDevCtl8830::ScanPapers";  // the trace name all runs share
constexpr auto kLockRetry = std::chrono::milliseconds(3);
constexpr auto kFeederPoll = std::chrono::milliseconds(100);
constexpr std::uint32_t kPdfSizeLimit = 0x1FFFFFFF;

void console(int line, std::uint32_t code, const char* text)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), "LvDevCtl", "ScanPapers_K6200",
                    static_cast<std::int32_t>(code), text);
}

struct FreeData
{
    void operator()(char* p) const { std::free(p); }
};
using DataPtr = std::unique_ptr<char, FreeData>;

}  // namespace

/// The state of one run of the main scan thread.
struct LvDevCtlK6200::SheetRun
{
    bool first = true;  // the first pass through the sheet loop
    std::uint16_t pages = 0;
    bool transferRunning = false;
    bool endQueued = false;
    long continueScan = 0;
    long carrierMode = 0;
};

void LvDevCtlK6200::postToMonitor(MonitorCommandID id)
{
    (void)SendNotificationQueueToMonitor(id, 0);
}

void LvDevCtlK6200::ScanPapers_K6200(LvDevCtl* object)
{
    // CreateMainScanThread starts this thread with its own object only
    auto* self = static_cast<LvDevCtlK6200*>(object);
    lv::guardVoid("LvDevCtl::ScanPapers_K6200", [self] { self->scanRun(); });
    self->setScanInProgress(false);
}

void LvDevCtlK6200::scanRun()
{
    LvTraceEnter(kRunName);
    setScanInProgress(true);
    lv::devctl::ScanControllerPort* ctl = m_pController;
    std::uint32_t r = lockDeviceWaiting(kLockRetry);
    if (r != 0) {
        console(__LINE__, r, "It's not prepared to scan");
        clearButtonHold();
        DeleteLastScannedA3SheetImageForK6200();
        if (ctl != nullptr) {
            (void)ctl->occurScanError(r);
        }
        LvTraceExit(kRunName);
        return;
    }
    if ((r = ScanPrepare()) != 0) {
        console(__LINE__, r, "It's not prepared to scan");
        const std::uint32_t code = mapped(r, "Check error");
        clearButtonHold();
        (void)m_pobjLvUSBDriver->UnlockDevice();
        DeleteLastScannedA3SheetImageForK6200();
        if (ctl != nullptr) {
            (void)ctl->occurScanError(code);
        }
        LvTraceExit(kRunName);
        return;
    }
    clearPageQueue();
    SheetRun run;
    const auto settings = ctl != nullptr ? ctl->jobSettings() : nullptr;
    if (settings) {
        run.continueScan = settings->continueScanForK6200;
        run.carrierMode = settings->csProcessMode;
    }
    const std::uint32_t result = readSheets(run);
    endRun(run, result);
    LvTraceExit(kRunName);
}

std::uint32_t LvDevCtlK6200::mapped(std::uint32_t code, const char* text)
{
    const std::uint32_t m = DoCheckReturnError(code);
    if (m != 0) {
        console(__LINE__, m, text);
    }
    return m;
}

void LvDevCtlK6200::clearButtonHold()
{
    m_ullLastButtonTime = 0;
    m_bButtonFlagLatched = false;
}

void LvDevCtlK6200::queueRunEnd(SheetRun& run)
{
    if (run.transferRunning && !run.endQueued) {
        queueEndMarker();
        run.endQueued = true;
    }
}

std::uint32_t LvDevCtlK6200::readSheets(SheetRun& run)
{
    for (;;) {
        std::chrono::nanoseconds sheetStart = lv::clock().monotonicNow();
        if (const std::uint32_t e = currentError(); e != 0) {
            console(__LINE__, e, "Error returns to monitor");
            if (!run.first) {
                return e;
            }
        }
        if (run.first) {
            postToMonitor(MonitorCommandID::StatusScanning);
        }
        bool stopped = false;
        if (const std::uint32_t r = readSheet(run, &stopped); r != 0 || stopped) {
            return r;
        }
        // the next sheet
        if (const std::uint32_t e = currentError(); e != 0) {
            console(__LINE__, e, "Error returns to monitor");
            return e;
        }
        if (run.continueScan == 0) {
            queueRunEnd(run);
            return 0;
        }
        bool buttonSeen = false;
        for (;;) {
            if (stopRequested()) {
                queueRunEnd(run);
                return 0;
            }
            if (const std::uint32_t e = currentError(); e != 0) {
                console(__LINE__, e, "Error returns to monitor");
                return e;
            }
            if (pageQueueSize() == 0) {
                queueRunEnd(run);  // every page has been processed and no sheet waits
                return 0;
            }
            K6200_ADF_INFO adf;
            const std::uint32_t r = GetADFInformation(&adf);
            clearButtonHold();
            if (r != 0) {
                console(__LINE__, r, "(K6200) Getting ADF information failed");
                return r;
            }
            if ((adf.byInfo[1] & k6200::kButton) != 0 && !buttonSeen) {
                postToMonitor(MonitorCommandID::ScanButtonAtImageProcessing);
                buttonSeen = true;
            }
            if ((adf.byInfo[0] & k6200::kNoPaperMask) == 0 && !m_bA3Pending && !buttonSeen) {
                (void)DoScanDelay(run.first, &sheetStart);
                run.first = false;
                break;
            }
            lv::clock().sleepFor(kFeederPoll);
        }
    }
}

std::uint32_t LvDevCtlK6200::readSheet(SheetRun& run, bool* stopped)
{
    lv::devctl::ScanControllerPort* ctl = m_pController;
    std::uint32_t r = PaperControl(true);
    if (r != 0) {
        console(__LINE__, r, "PaperControl failed");
        return r;
    }
    (void)WaitForImageProcessArray(&deviceDataMutex(), 0, -1);
    std::unique_lock<std::mutex> data(deviceDataMutex(), std::adopt_lock);
    if ((r = DoStartScan()) != 0) {
        console(__LINE__, r, "Can not start to scan");
        return r;
    }
    char* frontRaw = nullptr;
    char* backRaw = nullptr;
    unsigned long frontLength = 0;
    unsigned long backLength = 0;
    r = DoGetImageData(&frontRaw, &frontLength, &backRaw, &backLength);
    DataPtr front(frontRaw);
    DataPtr back(backRaw);
    const auto release = [this] {
        if (const std::uint32_t p = PaperControl(false); p != 0) {
            console(__LINE__, p, "PaperControl failed");
            return p;
        }
        return 0u;
    };
    if (r != 0) {
        console(__LINE__, r, "Getting image data failed");
        (void)release();
        if (r == k6200::kScannerCode48) {
            postToMonitor(MonitorCommandID::ScanButtonAtPaperOut);
        }
        return r;
    }
    ++run.pages;
    if (stopRequested()) {
        const std::uint32_t p = release();
        DeleteLastScannedA3SheetImageForK6200();
        queueRunEnd(run);
        *stopped = true;
        return p;
    }
    LV_IMAGEDATA_INFO info;
    if ((r = DoAdjustmentAfterPageScan(run.pages == 1, &info)) != 0) {
        console(__LINE__, r, "The DoAdjustmentAfterPageScan() function returns an error");
        (void)release();
        return r;
    }
    if ((r = release()) != 0) {
        return r;
    }

    // A long sheet may be the folded carrier sheet holding one half of an A3 page.
    bool carrier = false;
    int carrierValue = 1;
    if (IsA3CarrierSheetSize(info.ulPaperLength) && front) {
        (void)DoJudgeCarrierSheetForUSSensor(front.get(), static_cast<long>(frontLength), &carrier,
                                             &carrierValue);
    }
    // changed under the A3 lock, together with the controller's state
    const bool a3Pending = UpdateA3Pending(carrier, static_cast<std::int32_t>(run.carrierMode));

    auto entry = std::make_unique<LV_SCAN_IMAGE>();
    const auto writeFace = [&](DataPtr& face, unsigned long length, std::filesystem::path* url) {
        std::int32_t w = -1;
        if (face && length > 0) {
            w = WriteScanTempFile(face.get(), static_cast<std::uint32_t>(length), url, "ScanFiles",
                                  ".stemp", 2);
        }
        face.reset();
        if (w != 0 || url->empty()) {
            console(__LINE__, static_cast<std::uint32_t>(w),
                    "The WriteScanTempFile() function returns an error");
            return w == static_cast<std::int32_t>(lv::devctl::kDiskFull)
                       ? lv::devctl::kDiskFull
                       : lv::devctl::kTempFileFailed;
        }
        return 0u;
    };
    entry->frontLength = static_cast<std::uint32_t>(frontLength);
    r = writeFace(front, frontLength, &entry->frontFile);
    if (r == 0 && back && backLength > 0) {
        entry->backLength = static_cast<std::uint32_t>(backLength);
        r = writeFace(back, backLength, &entry->backFile);
    }
    if (r != 0) {
        std::error_code ec;
        std::filesystem::remove(entry->frontFile, ec);
        return r;
    }
    data.unlock();
    entry->info = info;

    if (ctl != nullptr) {
        LV_SHEET_IMG sheet;
        sheet.status = ctl->IMFRScanCount() == 0 ? 1 : 3;
        sheet.scanRun = ctl->IMFRScanCount();
        sheet.carrierSheet = carrier ? 1 : 0;
        sheet.hardwareType = ctl->hardWareType();
        sheet.separateCarrierPages = carrier && carrierSheetKind() == 1 ? 1 : 0;
        sheet.carrierSheetValue = carrier ? carrierValue : 1;
        sheet.a3Pending = a3Pending ? 1 : 0;
        ctl->sheetArray().put(sheet, static_cast<std::size_t>(ctl->IMFRStartIndex()) + run.pages);
    }
    if (!run.transferRunning) {
        queuePage(std::move(entry));
    } else {
        postToMonitor(MonitorCommandID::StatusImageHandling);
        waitForPageQueueRoom();
        queuePage(std::move(entry));
    }
    if (ctl != nullptr && ctl->PDFSimilarSize() > kPdfSizeLimit && !ctl->PDFMakeThreadLock()) {
        lv::clock().sleepFor(std::chrono::seconds(2));
    }
    if (!run.transferRunning) {
        if ((r = startPageTransfer()) != 0) {
            console(__LINE__, r, "The pthread_create() function returns an error");
            return kThreadFailure;
        }
        run.transferRunning = true;
    }
    return 0;
}

void LvDevCtlK6200::endRun(SheetRun& run, std::uint32_t result)
{
    lv::devctl::ScanControllerPort* ctl = m_pController;
    postToMonitor(MonitorCommandID::ScanPaperOver);
    if (result == 0) {
        if (run.transferRunning) {
            queueRunEnd(run);  // already queued on every way here; never twice
            joinPageTransfer();
            run.transferRunning = false;
        }
        if (const std::uint32_t e = currentError(); e != 0) {
            // the transfer thread's code goes to the controller as it is
            console(__LINE__, e, "Checking error");
            finishFailedRun(e);
            return;
        }
        const std::uint32_t r = DoClearDeviceDataBuf(false);
        if (r != 0) {
            const std::uint32_t code = mapped(r, "Checking error");
            clearButtonHold();
            (void)m_pobjLvUSBDriver->UnlockDevice();
            if (ctl != nullptr) {
                (void)ctl->occurScanError(code);
            }
            return;
        }
        clearButtonHold();
        (void)m_pobjLvUSBDriver->UnlockDevice();
        // reported even when the scanner went away just now: see LvDevCtl::runScan
        if (ctl != nullptr) {
            ctl->scanComplete(nullptr, true);
        }
        return;
    }
    if (run.transferRunning) {
        queueRunEnd(run);
        joinPageTransfer();
        run.transferRunning = false;
    }
    std::uint32_t code = mapped(result, "Check error");
    if (code == kCoverOpen) {
        code = lv::devctl::kCoverOpenNotFirst;
        console(__LINE__, code, "Cover open and not first time");
    }
    finishFailedRun(code);
}

void LvDevCtlK6200::finishFailedRun(std::uint32_t code)
{
    (void)DoClearDeviceDataBuf(true);
    clearButtonHold();
    (void)m_pobjLvUSBDriver->UnlockDevice();
    DeleteLastScannedA3SheetImageForK6200();
    if (m_pController != nullptr) {
        (void)m_pController->occurScanError(code);
    }
}
