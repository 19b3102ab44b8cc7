// The page threads of the ESC models: the page's buffers and threads, the transfer loop the
// scanning threads share, the imaging threads, their stop and the hand-over of the streams.
//
// Notes
//   (1) Failures reach the scan thread through the base's current error code; a thread that
//       fails cancels all four buffers, so every other wait ends at once.
//   (2) Threads are joined only after every buffer they could wait in has been finished or
//       cancelled, so a join never waits for a thread that waits for nobody.
#include "EscConsole.h"
#include "EscPageThreads.h"
#include "EscTrace.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/SysLogEvents.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlEsc.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>

using namespace lv::esc;

void LvDevCtlEsc::setCurrentError(std::uint32_t code) { setDeviceError(code); }

// The new thread is move-assigned into *handle, so the handle must hold no joinable thread at that
// moment, or std::thread ends the program. A system that refuses the thread shows up as false, not
// as an exception, and leaves the clean-up to BeginScanningThread.
bool LvDevCtlEsc::startPageThread(int, std::thread* handle, void (*entry)(LvDevCtlEsc*))
{
    try {
        *handle = std::thread(entry, this);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::uint32_t LvDevCtlEsc::BeginScanningThread()
{
    ESC_SCOPE();
    const std::string beginName = detail::escName(sourceName(), "BeginScanningThread");
    const std::uint8_t faces = m_props.SCAN_FACE;
    const K230_WINDOW_INFO& raw0 = rawWindow(0);
    const auto dropRawBuffer = [this] {
        m_pRawReadBuf = nullptr;
        m_hRawReadBuf.reset();
    };
    dropRawBuffer();
    // Room for the largest transfer readPage asks for with this window: one block of DMA lines
    // plus the trailer. The front's raw window gives the size even when the back alone is scanned.
    const std::size_t rawSize =
        std::size_t{raw0.uiDMALines} * raw0.ulBytesPerLine + kTransferTrailer;
    m_hRawReadBuf.reset(new (std::nothrow) char[rawSize]);
    if (!m_hRawReadBuf) {
        LvTraceFailure(beginName.c_str(), 0, static_cast<std::int32_t>(kNoMemory),
                       "mem not enough (NewHandle failed)");
        pageMemoryEvent(kLvEvtNoMemory, kNoMemory, 16, static_cast<std::uint32_t>(rawSize), 0);
        return kNoMemory;
    }
    m_pRawReadBuf = m_hRawReadBuf.get();

    // The rings carry full sensor lines of the requested resolution class.
    const std::uint32_t lineBytes = ringLineBytes(pageWindow().uiXRes);
    std::uint32_t frontRing = 0;
    for (int face = 0; face < 2; ++face) {
        // SCAN_FACE 1 means the front alone and 2 the back alone; with other values both faces get
        // a ring and an output buffer.
        if ((face == 0 && faces == 2) || (face == 1 && faces == 1)) {
            continue;
        }
        const std::uint16_t lines = rawWindow(face).uiDMALines;
        const std::uint32_t ring = lineBytes * lines * kRingBlocks;
        const std::uint32_t r = m_SepImageBuf[face].ResetBuffer(lineBytes, lines, kRingBlocks);
        ringResetTrace(face, ring, r);
        if (r != 0) {
            LvTraceFailure(beginName.c_str(), 0, static_cast<std::int32_t>(kNoMemory),
                           face == 0 ? "mem not enough (m_SepImageBuf[0].ResetBuffer failed)"
                                     : "mem not enough (m_SepImageBuf[1].ResetBuffer failed)");
            // When the back's ring fails, the event also carries the bytes the front's ring has
            // already taken; that figure stays 0 if the front was skipped.
            pageMemoryEvent(kLvEvtImageControllerKind6, kNoMemory, face == 0 ? 16 : 17,
                            face == 0 ? 0 : frontRing, static_cast<std::uint32_t>(face));
            dropRawBuffer();
            return kNoMemory;
        }
        if (face == 0) {
            frontRing = ring;
        }
        if (m_ImgAutoBuf[face].ResetBuffer() != 0) {
            LvTraceFailure(beginName.c_str(), 0, static_cast<std::int32_t>(kNoMemory),
                           face == 0 ? "mem not enough (m_ImgAutoBuf[0].ResetBuffer failed)"
                                     : "mem not enough (m_ImgAutoBuf[1].ResetBuffer failed)");
            pageMemoryEvent(kLvEvtImageControllerKind6, kNoMemory, face == 0 ? 32 : 33, 0,
                            static_cast<std::uint32_t>(face));
            dropRawBuffer();
            return kNoMemory;
        }
    }
    if (!hasBackSensor() && faces != 1) {
        // no sensor reads the back: its stream ends at once, empty
        (void)m_ImgAutoBuf[1].WriteBuffer("", 0, true);
    }
    // Set before the first thread starts, because the imaging threads work on this same engine
    // through their job.
    firmImage().SetScanModes(m_byOverScanMode != 0, m_byAutoLengthDetect != 0, hardwareType());

    // No other thread runs yet, so a failure here needs no cancel and no join, just the raw buffer
    // released.
    if (!startPageThread(1, &m_hScanningThread, &LvDevCtlEsc::ScanningThreadFunc)) {
        LvTraceFailure(beginName.c_str(), 0, static_cast<std::int32_t>(kThreadFailure),
                       "Scanning thread creation failed(pthread_create failed)");
        pageThreadEvent(1, 112);
        dropRawBuffer();
        return kThreadFailure;
    }
    // A thread that does not start leaves the others nobody to wait for: the buffers are
    // cancelled before the join, so a scanning thread waiting for a free block ends too.
    const auto stopStarted = [this] {
        // The flag ends readPage's loop between two transfers, the cancelled buffers end the
        // waits. It stays set after a failed start; calibrateAndSetWindow clears it for the next
        // page.
        m_bCancelScanning = true;
        CancelReadImageData();
        // The back's imaging thread is missing here on purpose: it is started last, so when its
        // start fails there is nothing of it to join.
        for (std::thread* t : {&m_hScanningThread, &m_hImagingThreadFront}) {
            if (t->joinable()) {
                t->join();
            }
        }
    };
    if (faces != 2 &&
        !startPageThread(2, &m_hImagingThreadFront, &LvDevCtlEsc::ImagingThreadFuncFront)) {
        // Must come before dropRawBuffer, since the scanning thread reads its transfers into that
        // memory until it is joined.
        stopStarted();
        LvTraceFailure(beginName.c_str(), 0, static_cast<std::int32_t>(kThreadFailure),
                       "Front image thread creation failed(pthread_create failed)");
        pageThreadEvent(2, 128);
        dropRawBuffer();
        return kThreadFailure;
    }
    if (hasBackSensor() && faces != 1 &&
        !startPageThread(3, &m_hImagingThreadBack, &LvDevCtlEsc::ImagingThreadFuncBack)) {
        stopStarted();
        LvTraceFailure(beginName.c_str(), 0, static_cast<std::int32_t>(kThreadFailure),
                       "Back image thread creation failed(pthread_create failed)");
        pageThreadEvent(3, 144);
        dropRawBuffer();
        return kThreadFailure;
    }
    return 0;
}

// Ends a page whether it finished, failed or was cancelled: stop flag, cancelled buffers, joins,
// emptied output buffers, then the end of the engine's sheet, whose result is returned. With no
// thread started it still resets the outputs and ends the sheet.
std::int32_t LvDevCtlEsc::EndScanningThread()
{
    ESC_SCOPE();
    m_bCancelScanning = true;
    // Threads still running wait in a buffer nobody will serve any more.
    const bool running = m_hScanningThread.joinable() || m_hImagingThreadFront.joinable() ||
                         m_hImagingThreadBack.joinable();
    // A thread that has returned stays joinable until it is joined, so the buffers are cancelled
    // after a normally finished page too. DoGetImageData therefore takes its streams before it
    // calls this.
    if (running) {
        CancelReadImageData();
    }
    for (std::thread* t : {&m_hScanningThread, &m_hImagingThreadFront, &m_hImagingThreadBack}) {
        if (t->joinable()) {
            t->join();
        }
    }
    // Emptied after the joins, because an imaging thread could still be writing to them before.
    for (LvDevCtlK230_AutoBuffer& out : m_ImgAutoBuf) {
        (void)out.ResetBuffer();
    }
    const std::int32_t r = firmImage().EndSheet();
    // Cleared last: lowered before the joins, a thread that had not yet looked at the flag would
    // miss the stop.
    m_bCancelScanning = false;
    return r;
}

// Ends the waits in both rings and both output buffers, whichever faces are scanned. It neither
// sets the stop flag nor joins, so the page threads can call it themselves when they fail.
void LvDevCtlEsc::CancelReadImageData()
{
    for (int face = 0; face < 2; ++face) {
        m_SepImageBuf[face].Cancel();
        m_ImgAutoBuf[face].Cancel();
    }
}

namespace {

// The start and end marks of a page thread's entry, named after the model's class.
template <typename Body>
void pageThread(const char* cls, const char* entry, Body body)
{
    const std::string name = detail::escName(cls, entry);
    traceMark((name + " start").c_str());
    pageThreadResult(body());
    traceMark((name + " end").c_str());
}

}  // namespace

void LvDevCtlEsc::ScanningThreadFunc(LvDevCtlEsc* self)
{
    pageThread(self->sourceName(), "ScanningThreadFunc", [self] { return self->ScanningThread(); });
}

void LvDevCtlEsc::ImagingThreadFuncFront(LvDevCtlEsc* self)
{
    pageThread(self->sourceName(), "ImagingThreadFuncFront",
               [self] { return self->K230_ImagingThread(0); });
}

void LvDevCtlEsc::ImagingThreadFuncBack(LvDevCtlEsc* self)
{
    pageThread(self->sourceName(), "ImagingThreadFuncBack",
               [self] { return self->K230_ImagingThread(1); });
}

// Reads one page transfer by transfer and passes each to step. True means the byte count ran down
// to 0; false means the page ended early, with *code 0 for a plain stop and the error otherwise.
// An error is also stored as the current error, where DoGetImageData finds it. measured may be
// empty, step may not.
bool LvDevCtlEsc::readPage(const K230_WINDOW_INFO& raw, const std::function<void()>& measured,
                           const std::function<std::uint32_t(PageTransfer&)>& step,
                           std::uint32_t* code)
{
    std::uint32_t result = LampControl(true);
    if (result == 0) {
        result = SetWindow(&raw, kWndDescScan, 0);
    }
    if (result == 0) {
        result = StartGetImageDataOfPage();
    }
    if (result != 0) {
        CancelReadImageData();
        setCurrentError(result);
        *code = result;
        return false;
    }
    // Every transfer carries up to the window's DMA lines and an 8-byte trailer.
    const std::uint64_t bpl = raw.ulBytesPerLine;
    const std::uint64_t pageBytes = std::uint64_t{raw.ulLength} * bpl;
    const std::uint64_t transferLines = std::uint64_t{raw.uiDMALines} * bpl;
    // Rounded up, as a short last block has its own trailer. With 1000 lines of 100 bytes and 64
    // DMA lines, 100000 / 6400 gives 16 transfers and 100128 bytes in all: 15 of 6408 and a last
    // one of 4008, which is 40 lines plus 8. Zero DMA lines would divide by zero, hence the fixed
    // 1.
    const std::uint64_t transfers =
        transferLines == 0
            ? 1
            : std::max<std::uint64_t>(1, (pageBytes + transferLines - 1) / transferLines);
    std::uint64_t remaining = pageBytes + kTransferTrailer * transfers;
    std::uint64_t transfer = transferLines + kTransferTrailer;

    bool early = false;
    while (remaining > 0) {
        if (m_bCancelScanning) {
            early = true;
            break;
        }
        transfer = std::min(transfer, remaining);
        PageTransfer t;
        t.size = transfer;
        t.before = remaining;
        // The order matters: command, data, then the feeder's length record, so the cover check
        // and step below see the state that belongs to this transfer. The first failure skips the
        // rest and leaves its code in result.
        if ((result = GetImageDataCmd()) != 0 ||
            (result = GetImageData(m_pRawReadBuf, static_cast<unsigned long>(transfer),
                                   &t.received)) != 0 ||
            (result = GetImageLenInfo(&m_stADFImageInfo)) != 0) {
            early = true;
            break;
        }
        if (measured) {
            measured();
        }
        // The bit tells that the cover is open but not which error to report; that comes from the
        // hardware status. If the status request itself fails, its code is reported instead.
        if (m_stADFImageInfo.bfADFCoverOpen != 0) {
            K230_DEVICE_STATUS status;
            result = GetHardwareStatus(&status);
            if (result == 0) {
                result = escProperError(status.ucErrorCode);
            }
            early = true;
            break;
        }
        // Capped at remaining, since the count is unsigned and would wrap to a huge value if more
        // arrived than was expected.
        remaining -= std::min<std::uint64_t>(t.received, remaining);
        t.remaining = remaining;
        result = step(t);
        // step may hand back another count. Setting it to 0 ends the page as complete, whereas
        // kPageStopped takes the early path below and makes the method return false.
        remaining = t.remaining;
        if (result != 0) {
            if (result == kPageStopped) {
                result = 0;
            }
            early = true;
            break;
        }
    }
    if (!early) {
        *code = 0;
        return true;
    }
    // A stop through the flag or kPageStopped arrives with result 0, and then a failing CancelScan
    // becomes the page's error. An earlier error is kept, because it is the cause.
    const std::uint32_t cancel = CancelScan();
    if (result == 0) {
        result = cancel;
    }
    CancelReadImageData();
    if (result != 0) {
        setCurrentError(result);
    }
    *code = result;
    return false;
}

// Runs one face's imaging: it gathers pointers to this object's buffers, windows and flags in a
// job and leaves the work to runImagingBlocks. The pointers refer to members, so the thread has to
// be joined before the object goes.
std::uint32_t LvDevCtlEsc::K230_ImagingThread(int face)
{
    ESC_SCOPE();
    const std::uint8_t faces = m_props.SCAN_FACE;
    if (m_bCancelScanning) {
        CancelReadImageData();
        return 0;
    }
    if ((faces == 2 && face == 0) || (faces == 1 && face == 1)) {
        return 0;
    }
    ImagingJob job;
    job.engine = &firmImage();
    job.face = face;
    job.ring = &m_SepImageBuf[face];
    job.out = &m_ImgAutoBuf[face];
    job.raw = &rawWindow(face);
    job.page = &pageWindow();
    job.lineBytes = ringLineBytes(rawWindow(face).uiXRes);
    job.corrections = &m_stParaFromEEPROM;
    job.control = &m_stControlPara;
    job.imageLines = &m_ulImageLines[face];
    job.cancel = &m_bCancelScanning;
    job.cancelAll = [this] { CancelReadImageData(); };
    // Hands the code back so that the caller can return it directly. The other threads may wake
    // before the error is stored, which is why DoGetImageData reads it after the joins.
    job.fail = [this](std::uint32_t code) {
        CancelReadImageData();
        setCurrentError(code);
        return code;
    };
    return runImagingBlocks(job);
}

// Takes the finished streams, ends the page's threads and passes the streams on. The caller owns
// what it receives and releases it with free; a stream whose out pointer is null is freed here.
std::uint32_t LvDevCtlEsc::DoGetImageData(char** front, unsigned long* frontLength, char** back,
                                          unsigned long* backLength)
{
    ESC_SCOPE();
    char* streams[2] = {nullptr, nullptr};
    unsigned long sizes[2] = {0, 0};
    const std::uint8_t faces = m_props.SCAN_FACE;
    std::uint32_t r = 0;
    if (faces != 2 && (r = m_ImgAutoBuf[0].OutputPtr(&streams[0], &sizes[0])) != 0) {
        ESC_CONSOLE(r, "The m_ImgAutoBuf[0].OutputPtr() function returns an error");
    }
    if (r == 0 && faces != 1 && (r = m_ImgAutoBuf[1].OutputPtr(&streams[1], &sizes[1])) != 0) {
        ESC_CONSOLE(r, "The m_ImgAutoBuf[1].OutputPtr() function returns an error");
    }
    (void)EndScanningThread();
    if (!hasBackSensor()) {
        // the back's stream is the empty one closed at the page start: no page
        std::free(streams[1]);
        streams[1] = nullptr;
        sizes[1] = 0;
    }
    // The line counts are filled in through the imaging jobs, so they are final after the joins
    // above. A JPEG height is a 16-bit field, hence the cast.
    if (r == 0) {
        for (int face = 0; face < 2; ++face) {
            if (streams[face] != nullptr) {
                (void)QTJPEG_ChangeHeight(reinterpret_cast<std::uint8_t*>(streams[face]),
                                          static_cast<std::uint32_t>(sizes[face]),
                                          static_cast<std::uint16_t>(m_ulImageLines[face]));
            }
        }
    }
    // Read after EndScanningThread has joined the threads, so an error stored by a thread after
    // its cancel is not missed.
    const std::uint32_t current = currentError();
    if (current != 0 || r != 0) {
        // a failed or cancelled page hands over nothing
        for (char*& s : streams) {
            std::free(s);
            s = nullptr;
        }
        sizes[0] = sizes[1] = 0;
    }
    if (front != nullptr) {
        *front = streams[0];
    } else {
        std::free(streams[0]);
    }
    if (frontLength != nullptr) {
        *frontLength = sizes[0];
    }
    if (back != nullptr) {
        *back = streams[1];
    } else {
        std::free(streams[1]);
    }
    if (backLength != nullptr) {
        *backLength = sizes[1];
    }
    if (current != 0) {
        ESC_CONSOLE(current, "Return current error");
        return current;
    }
    // A cancel with no current error counts as success, so a caller can get 0 together with null
    // streams and zero lengths.
    return r == kCancelled ? 0 : r;
}

std::uint32_t LvDevCtlEsc::DoClearDeviceDataBuf(bool)
{
    ESC_SCOPE();
    // EndScanningThread cancels the buffers if a thread is joinable; here they are cancelled in
    // any case.
    CancelReadImageData();
    return static_cast<std::uint32_t>(EndScanningThread());
}
