// Scan thread, transfer thread and the page queue between them.
//
// Contents
//   ScanPrepare()   the preparation sequence under the device lock
//   ScanPapers()    one scan run: feed, read, write temporary files, record, queue
//   XferImage()     takes queued pages one by one through DoImageProcess()
//
// Notes
//   (1) The scan thread holds the device lock for the whole run.
//   (2) The queue holds at most kMaxQueuedPages pages; the scan thread waits for room.
//   (3) Stop requests and processing errors are atomics read between pages.
#include "DevCtlInternal.h"

#include "lvcore/TempFiles.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvplat/Clock.h"

#include <cstdlib>
#include <system_error>

using namespace lv::devctl;
using detail::fail;

namespace {

constexpr std::size_t kMaxQueuedPages = 100;

void post(MonitorCommandID id) { (void)SendNotificationQueueToMonitor(id, 0); }

struct FreeData
{
    void operator()(char* p) const { std::free(p); }
};
using DataPtr = std::unique_ptr<char, FreeData>;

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

void LvDevCtl::queueEntry(std::unique_ptr<LV_SCAN_IMAGE> entry)
{
    const bool isPage = entry->endMarker == 0;
    (void)WaitForImageProcessArray(&m_pImageThreadMutex, 0, -1);
    m_pageEntries.push_back(std::move(entry));
    const std::size_t n = m_pageEntries.size();
    m_pImageThreadMutex.unlock();
    // the end marker is no page: it may follow a full queue of them
    const std::size_t pages = isPage ? n : n - 1;
    std::size_t seen = m_maxQueued.load();
    while (pages > seen && !m_maxQueued.compare_exchange_weak(seen, pages)) {
    }
}

void LvDevCtl::queueEndMarker()
{
    auto marker = std::make_unique<LV_SCAN_IMAGE>();
    marker->endMarker = 1;
    queueEntry(std::move(marker));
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

void LvDevCtl::ScanPapers(LvDevCtl* self)
{
    lv::guardVoid("LvDevCtl::ScanPapers", [self] {
        const std::uint32_t error = self->runScan();
        (void)error;
        self->m_bScanInProgress = false;
    });
}

std::uint32_t LvDevCtl::runScan()
{
    static constexpr const char* kFn = "LvDevCtl::ScanPapers";
    detail::Scope scope(kFn);
    ScanControllerPort* ctl = m_pController;
    m_bScanInProgress = true;
    if (const std::uint32_t r = lockDeviceWaiting(std::chrono::milliseconds(3), &m_bReleasing);
        r != 0) {
        fail(__LINE__, kFn, r, "It's not prepared to scan");
        if (ctl) {
            ctl->occurScanError(r);
        }
        return r;
    }
    if (const std::uint32_t r = ScanPrepare(); r != 0) {
        fail(__LINE__, kFn, r, "It's not prepared to scan");
        const std::uint32_t code = checkError(r, kFn);
        (void)m_pobjLvUSBDriver->UnlockDevice();
        if (ctl) {
            ctl->occurScanError(code);
        }
        return code;
    }
    {
        std::lock_guard lock(m_pImageThreadMutex);
        m_pageEntries.clear();
    }
    bool firstSheet = true;
    bool noMorePaper = false;
    std::uint32_t pageCount = 0;
    bool transferRunning = false;
    std::uint32_t error = 0;

    auto endTransfer = [&] {
        if (transferRunning) {
            queueEndMarker();
            m_threads->transfer.join();
            transferRunning = false;
        }
    };

    for (;;) {
        std::chrono::nanoseconds cycleStart = lv::clock().monotonicNow();
        if (m_ulProcessingError != 0) {
            fail(__LINE__, kFn, m_ulProcessingError, "Error return to monitor");
        }
        if (firstSheet) {
            post(MonitorCommandID::StatusScanning);
            if ((error = DoLoadPaper(&firstSheet, &noMorePaper)) != 0) {
                fail(__LINE__, kFn, error, "Can not loading paper");
                break;
            }
            if ((error = DoStartScan()) != 0) {
                fail(__LINE__, kFn, error, "Can not start to scan");
                break;
            }
        } else if (m_ulProcessingError != 0) {
            error = m_ulProcessingError;
            break;
        }

        // Read one page under the device-data mutex.
        (void)WaitForImageProcessArray(&m_deviceDataMutex, 0, -1);
        char* frontRaw = nullptr;
        char* backRaw = nullptr;
        unsigned long frontLength = 0;
        unsigned long backLength = 0;
        error = DoGetImageData(&frontRaw, &frontLength, &backRaw, &backLength);
        DataPtr front(frontRaw);
        DataPtr back(backRaw);
        if (error != 0) {
            fail(__LINE__, kFn, error, "TheGetting image data failed");
            m_deviceDataMutex.unlock();
            break;
        }
        ++pageCount;
        if (m_bStopRequested) {
            front.reset();
            back.reset();
            if (transferRunning) {
                queueEndMarker();
            }
            m_deviceDataMutex.unlock();
            break;  // a normal end
        }
        LV_IMAGEDATA_INFO info;
        if ((error = DoAdjustmentAfterPageScan(pageCount == 1, &info)) != 0) {
            fail(__LINE__, kFn, error, "The DoAdjustmentAfterPageScan() function returns an error");
            m_deviceDataMutex.unlock();
            break;
        }
        bool multiFeed = false;
        const std::uint32_t load = DoLoadPaper(&firstSheet, &noMorePaper);
        if (load == kMultiFeed) {
            multiFeed = true;
        } else if (load != 0) {
            error = load;
            fail(__LINE__, kFn, error, "Can not load paper");
            m_deviceDataMutex.unlock();
            break;
        }
        const bool mixed = m_props.MIXEDPAPERSIZE_SUPPORT == 2;
        bool carrier = false;
        int carrierValue = 1;
        if (multiFeed && mixed) {
            (void)DoJudgeCarrierSheetForUSSensor(front.get(), static_cast<long>(frontLength),
                                                 &carrier, &carrierValue);
        }
        const bool realMultiFeed = multiFeed && !carrier;
        if (!noMorePaper && !(realMultiFeed && mixed)) {
            if ((error = DoStartScan()) != 0) {
                fail(__LINE__, kFn, error, "Can not start to scan");
                m_deviceDataMutex.unlock();
                break;
            }
        }

        // The page's data become temporary files.
        auto entry = std::make_unique<LV_SCAN_IMAGE>();
        auto writeFace = [&](DataPtr& data, unsigned long length, std::filesystem::path* url) {
            const std::int32_t w = WriteScanTempFile(data.get(), static_cast<std::uint32_t>(length),
                                                     url, "ScanFiles", ".stemp", 2);
            data.reset();
            if (w != 0 || url->empty()) {
                fail(__LINE__, kFn, static_cast<std::uint32_t>(w),
                     "The WriteScanTempFile() function returns an error");
                return w == static_cast<std::int32_t>(kDiskFull) ? kDiskFull : kTempFileFailed;
            }
            return 0u;
        };
        entry->frontLength = static_cast<std::uint32_t>(frontLength);
        error = writeFace(front, frontLength, &entry->frontFile);
        if (error == 0 && back && backLength > 0) {
            entry->backLength = static_cast<std::uint32_t>(backLength);
            error = writeFace(back, backLength, &entry->backFile);
        }
        if (error != 0) {
            removeEntryFiles(*entry);
            m_deviceDataMutex.unlock();
            break;
        }
        m_deviceDataMutex.unlock();
        entry->info = info;

        if (ctl) {
            LV_SHEET_IMG sheet;
            sheet.status = ctl->IMFRScanCount() == 0 ? 1 : 3;
            sheet.scanRun = ctl->IMFRScanCount();
            sheet.hardwareType = ctl->hardWareType();
            if (multiFeed) {
                sheet.carrierSheet = carrier ? 1 : 0;
                if (!carrier) {
                    sheet.status = 2;
                } else {
                    sheet.separateCarrierPages = m_ucCarrierKind == 1 ? 1 : 0;
                    sheet.carrierSheetValue = carrierValue;
                }
            }
            ctl->sheetArray().put(sheet,
                                  static_cast<std::size_t>(ctl->IMFRStartIndex()) + pageCount);
        }

        {
            std::unique_lock lock(m_pImageThreadMutex);
            const bool first = !m_bPageArrayCreated;
            m_bPageArrayCreated = true;
            lock.unlock();
            if (!first) {
                post(MonitorCommandID::StatusImageHandling);
            }
            // Room is made by the transfer thread; after its error it drains the queue.
            for (;;) {
                lock.lock();
                const std::size_t n = m_pageEntries.size();
                lock.unlock();
                if (n < kMaxQueuedPages || m_ulProcessingError != 0) {
                    break;
                }
                sleepStep(std::chrono::milliseconds(100));
            }
        }
        queueEntry(std::move(entry));
        if (ctl && ctl->PDFSimilarSize() > 0x1FFFFFFF && !ctl->PDFMakeThreadLock()) {
            lv::clock().sleepFor(std::chrono::seconds(2));
        }

        if (pageCount == 1 && !transferRunning) {
            try {
                m_threads->transfer = std::thread(&LvDevCtl::XferImage, this);
                transferRunning = true;
            } catch (...) {
                error = kThreadFailure;
                fail(__LINE__, kFn, error, "The pthread_create() function returns an error");
                break;
            }
        }
        if (realMultiFeed && mixed) {
            error = kMultiFeed;
            fail(__LINE__, kFn, error, "Multi feed and mixed paper size ");
            break;
        }
        if (m_ulProcessingError != 0) {
            error = m_ulProcessingError;
            fail(__LINE__, kFn, error, "Error return to monitor");
            break;
        }
        if (noMorePaper) {
            break;  // the end marker follows below
        }
        if ((error = DoScanDelay(pageCount == 1, &cycleStart)) != 0) {
            break;
        }
    }

    post(MonitorCommandID::ScanPaperOver);
    if (error != 0) {
        endTransfer();
        std::uint32_t code = checkError(error, kFn);
        if (code == kCoverOpen && !firstSheet) {
            code = kCoverOpenNotFirst;
            fail(__LINE__, kFn, code, "Cover open and not first time");
        }
        (void)DoClearDeviceDataBuf(true);
        (void)m_pobjLvUSBDriver->UnlockDevice();
        if (ctl) {
            ctl->occurScanError(code);
        }
        return code;
    }
    endTransfer();
    if (const std::uint32_t pe = m_ulProcessingError; pe != 0) {
        fail(__LINE__, kFn, pe, "Error returns to monitor");
        (void)DoClearDeviceDataBuf(true);
        (void)m_pobjLvUSBDriver->UnlockDevice();
        if (ctl) {
            ctl->occurScanError(pe);
        }
        return pe;
    }
    if (const std::uint32_t r = DoClearDeviceDataBuf(false); r != 0) {
        const std::uint32_t code = checkError(r, kFn);
        fail(__LINE__, kFn, code, "Clearing device data buffer failed");
        (void)m_pobjLvUSBDriver->UnlockDevice();
        if (ctl) {
            ctl->occurScanError(code);
        }
        return code;
    }
    (void)m_pobjLvUSBDriver->UnlockDevice();
    if (ctl && ctl->isDeviceConnected()) {
        ctl->scanComplete(nullptr, true);
    }
    return 0;
}

void LvDevCtl::discardQueueAfterError()
{
    (void)WaitForImageProcessArray(&m_pImageThreadMutex, 0, -1);
    while (!m_pageEntries.empty()) {
        std::unique_ptr<LV_SCAN_IMAGE> e = std::move(m_pageEntries.front());
        m_pageEntries.pop_front();
        if (e->endMarker) {
            break;
        }
        removeEntryFiles(*e);
    }
    m_pImageThreadMutex.unlock();
}

void LvDevCtl::XferImage(LvDevCtl* self)
{
    static constexpr const char* kFn = "LvDevCtl::XferImage";
    lv::guardVoid(kFn, [self] {
        ScanControllerPort* ctl = self->m_pController;
        bool first = true;
        for (;;) {
            LV_SCAN_IMAGE* entry = nullptr;
            bool stopForError = false;
            {
                std::lock_guard lock(self->m_pImageThreadMutex);
                if (!self->m_pageEntries.empty()) {
                    if (self->m_ulProcessingError != 0) {
                        stopForError = true;
                    } else {
                        entry = self->m_pageEntries.front().get();
                    }
                }
            }
            if (stopForError) {
                self->discardQueueAfterError();
                return;
            }
            if (!entry) {
                sleepStep(std::chrono::milliseconds(3));
                continue;
            }
            auto removeFront = [self] {
                std::lock_guard lock(self->m_pImageThreadMutex);
                self->m_pageEntries.pop_front();
            };
            if (entry->endMarker) {
                (void)self->DoFinishImageProcessing();
                removeFront();
                return;
            }
            LV_IMAGE_PARAMS params;
            const bool keepFiles = ctl && ctl->deleteFileMode();
            auto readFace = [&](const std::filesystem::path& file, char** data,
                                std::uint32_t* length) {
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
            readFace(entry->frontFile, &params.pFrontData, &params.ulFrontLength);
            readFace(entry->backFile, &params.pBackData, &params.ulBackLength);
            const LV_PROP_BLOCK& p = self->m_props;
            params.bDuplex = p.SCAN_FACE == 3;
            params.usResX = p.SCAN_RES_X;
            params.usResY = p.SCAN_RES_Y;
            params.ulPaperLength = entry->info.ulPaperLength;
            params.ucColorMode = p.COLOR_MODE;
            params.ucMonoLevel = p.MONO_LEVEL;
            params.bBlankSkip = p.BLANK_SKIP == 1;
            params.bOrientation = p.INCLINATION_ADJUST != 0;
            params.bDeskew = p.DIRECTION_ADJUST != 0;
            params.ucCompressLevel = p.COMPRESS_LEVEL;
            if (ctl && params.bOrientation) {
                const std::int32_t lang = ctl->langId();
                const bool japaneseEngine = (ctl->engineMask() & 0x5u) != 0;
                const std::uint32_t blocked = japaneseEngine ? 0x880000u : 0x880800u;
                if (lang >= 0 && lang <= 23 && ((blocked >> lang) & 1u)) {
                    params.bOrientation = false;
                }
            }
            (void)self->DoPrepareOptionImageProcessParams(entry, &params.pOption);
            const std::uint32_t r = self->DoImageProcess(&params, first);
            std::free(params.pOption);
            std::free(params.pFrontData);  // the chain took what it used
            std::free(params.pBackData);
            if (r != 0) {
                fail(__LINE__, kFn, r, "The DoImageProcess() function returns an error");
                self->m_ulProcessingError = r;
                if (r != kPageLimit && ctl) {
                    ctl->removeSheetImageWithIndex(ctl->IMFRStartIndex() +
                                                   static_cast<std::int32_t>(self->m_ulPageIndex));
                }
            }
            removeFront();
            first = false;
        }
    });
}
