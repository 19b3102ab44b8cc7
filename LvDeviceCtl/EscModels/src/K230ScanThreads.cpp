// The K230's page threads: the scanning thread reads a page's raw lines from the scanner in
// transfers and splits every line into the two faces' loop buffers; one imaging thread per
// scanned face drops the lines above the page and runs the imaging engine block by block
// into the face's JPEG stream. The page start begins them, the hand-over of the streams
// ends them.
//
// Contents
//   BeginScanningThread()   buffers and the three threads of a page
//   EndScanningThread()     joins them and resets the per-page state
//   ScanningThread()        transfers, per-face line counts from the measured lengths, split
//   NewReadDataTo2Pages()   planes B, R, G at 0, 3W, 6W; the back face's pixels mirrored
//   K230_ImagingThread()    the lead dropped, then blocks until the page length
//   DoGetImageData(), DoClearDeviceDataBuf(), startPageThreads()
//
// Notes
//   (1) Failures reach the scan thread through the base's current error code; a thread that
//       fails cancels all four buffers, so every other wait ends at once.
//   (2) Threads are joined only after every buffer they could wait in has been finished or
//       cancelled, so a join never waits for a thread that waits for nobody.
//   (3) A transfer's line counts never exceed the lines that transfer carried.
#include "EscPageThreads.h"
#include "EscTrace.h"
#include "FirmImageInternal.h"
#include "K230Console.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/SysLogEvents.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>

using namespace lv::esc;

namespace {

constexpr const char* kBeginName = "LvDevCtlK230::BeginScanningThread";
constexpr const char* kScanName = "LvDevCtlK230::ScanningThread";

// Pixels of an output line: the full sensor line at the raw resolution class.
std::uint32_t outputPixels(std::uint16_t xRes)
{
    return xRes <= 150 ? 1296 : xRes <= 225 ? 1944 : xRes <= 300 ? 2592 : 5184;
}

std::uint32_t outputLineBytes(std::uint16_t xRes) { return 3 * outputPixels(xRes); }

}  // namespace

void LvDevCtlK230::setCurrentError(std::uint32_t code) { setDeviceError(code); }

bool LvDevCtlK230::startPageThread(int, std::thread* handle, void (*entry)(LvDevCtlK230*))
{
    try {
        *handle = std::thread(entry, this);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::uint32_t LvDevCtlK230::startPageThreads()
{
    const std::uint32_t r = BeginScanningThread();
    if (r != 0) {
        pageStartFailed(PageStartStep::Threads, r);
    }
    return r;
}

std::uint32_t LvDevCtlK230::BeginScanningThread()
{
    K230_SCOPE();
    const std::uint8_t faces = m_props.SCAN_FACE;
    const K230_WINDOW_INFO& raw0 = m_stRawWindowInfo[0];
    const auto dropRawBuffer = [this] {
        m_pRawReadBuf = nullptr;
        m_hRawReadBuf.reset();
        m_rawReadSize = 0;
    };
    dropRawBuffer();
    const std::size_t rawSize =
        std::size_t{raw0.uiDMALines} * raw0.ulBytesPerLine + kTransferTrailer;
    m_hRawReadBuf.reset(new (std::nothrow) char[rawSize]);
    if (!m_hRawReadBuf) {
        LvTraceFailure(kBeginName, 0, static_cast<std::int32_t>(kNoMemory),
                       "mem not enough (NewHandle failed)");
        pageMemoryEvent(kLvEvtNoMemory, kNoMemory, 16, static_cast<std::uint32_t>(rawSize), 0);
        return kNoMemory;
    }
    m_pRawReadBuf = m_hRawReadBuf.get();
    m_rawReadSize = rawSize;

    // The rings carry full sensor lines of the requested resolution class.
    const std::uint32_t lineBytes = outputLineBytes(m_stWindowInfo.uiXRes);
    std::uint32_t frontRing = 0;
    for (int face = 0; face < 2; ++face) {
        if ((face == 0 && faces == 2) || (face == 1 && faces == 1)) {
            continue;
        }
        const std::uint16_t lines = m_stRawWindowInfo[face].uiDMALines;
        const std::uint32_t ring = lineBytes * lines * kRingBlocks;
        const std::uint32_t r = m_SepImageBuf[face].ResetBuffer(lineBytes, lines, kRingBlocks);
        ringResetTrace(face, ring, r);
        if (r != 0) {
            LvTraceFailure(kBeginName, 0, static_cast<std::int32_t>(kNoMemory),
                           face == 0 ? "mem not enough (m_SepImageBuf[0].ResetBuffer failed)"
                                     : "mem not enough (m_SepImageBuf[1].ResetBuffer failed)");
            pageMemoryEvent(kLvEvtImageControllerKind6, kNoMemory, face == 0 ? 16 : 17,
                            face == 0 ? 0 : frontRing, static_cast<std::uint32_t>(face));
            dropRawBuffer();
            return kNoMemory;
        }
        if (face == 0) {
            frontRing = ring;
        }
        if (m_ImgAutoBuf[face].ResetBuffer() != 0) {
            LvTraceFailure(kBeginName, 0, static_cast<std::int32_t>(kNoMemory),
                           face == 0 ? "mem not enough (m_ImgAutoBuf[0].ResetBuffer failed)"
                                     : "mem not enough (m_ImgAutoBuf[1].ResetBuffer failed)");
            pageMemoryEvent(kLvEvtImageControllerKind6, kNoMemory, face == 0 ? 32 : 33, 0,
                            static_cast<std::uint32_t>(face));
            dropRawBuffer();
            return kNoMemory;
        }
    }
    m_FirmImage.SetScanModes(m_byOverScanMode != 0, m_byAutoLengthDetect != 0, hardwareType());

    if (!startPageThread(1, &m_hScanningThread, &LvDevCtlK230::ScanningThreadFunc)) {
        LvTraceFailure(kBeginName, 0, static_cast<std::int32_t>(kThreadFailure),
                       "Scanning thread creation failed(pthread_create failed)");
        pageThreadEvent(1, 112);
        dropRawBuffer();
        return kThreadFailure;
    }
    // A thread that does not start leaves the others nobody to wait for: the buffers are
    // cancelled before the join, so a scanning thread waiting for a free block ends too.
    const auto stopStarted = [this] {
        m_bCancelScanning = true;
        CancelReadImageData();
        for (std::thread* t : {&m_hScanningThread, &m_hImagingThreadFront}) {
            if (t->joinable()) {
                t->join();
            }
        }
    };
    if (faces != 2 &&
        !startPageThread(2, &m_hImagingThreadFront, &LvDevCtlK230::ImagingThreadFuncFront)) {
        stopStarted();
        LvTraceFailure(kBeginName, 0, static_cast<std::int32_t>(kThreadFailure),
                       "Front image thread creation failed(pthread_create failed)");
        pageThreadEvent(2, 128);
        dropRawBuffer();
        return kThreadFailure;
    }
    if (faces != 1 &&
        !startPageThread(3, &m_hImagingThreadBack, &LvDevCtlK230::ImagingThreadFuncBack)) {
        stopStarted();
        LvTraceFailure(kBeginName, 0, static_cast<std::int32_t>(kThreadFailure),
                       "Back image thread creation failed(pthread_create failed)");
        pageThreadEvent(3, 144);
        dropRawBuffer();
        return kThreadFailure;
    }
    return 0;
}

std::int32_t LvDevCtlK230::EndScanningThread()
{
    K230_SCOPE();
    m_bCancelScanning = true;
    // Threads still running wait in a buffer nobody will serve any more.
    const bool running = m_hScanningThread.joinable() || m_hImagingThreadFront.joinable() ||
                         m_hImagingThreadBack.joinable();
    if (running) {
        CancelReadImageData();
    }
    for (std::thread* t : {&m_hScanningThread, &m_hImagingThreadFront, &m_hImagingThreadBack}) {
        if (t->joinable()) {
            t->join();
        }
    }
    for (LvDevCtlK230_AutoBuffer& out : m_ImgAutoBuf) {
        (void)out.ResetBuffer();
    }
    const std::int32_t r = m_FirmImage.EndSheet();
    m_bCancelScanning = false;
    return r;
}

void LvDevCtlK230::CancelReadImageData()
{
    for (int face = 0; face < 2; ++face) {
        m_SepImageBuf[face].Cancel();
        m_ImgAutoBuf[face].Cancel();
    }
}

void LvDevCtlK230::ScanningThreadFunc(LvDevCtlK230* self)
{
    traceMark("LvDevCtlK230::ScanningThreadFunc start");
    pageThreadResult(self->ScanningThread());
    traceMark("LvDevCtlK230::ScanningThreadFunc end");
}

void LvDevCtlK230::ImagingThreadFuncFront(LvDevCtlK230* self)
{
    traceMark("LvDevCtlK230::ImagingThreadFuncFront start");
    pageThreadResult(self->K230_ImagingThread(0));
    traceMark("LvDevCtlK230::ImagingThreadFuncFront end");
}

void LvDevCtlK230::ImagingThreadFuncBack(LvDevCtlK230* self)
{
    traceMark("LvDevCtlK230::ImagingThreadFuncBack start");
    pageThreadResult(self->K230_ImagingThread(1));
    traceMark("LvDevCtlK230::ImagingThreadFuncBack end");
}

std::uint32_t LvDevCtlK230::ScanningThread()
{
    K230_SCOPE();
    const K230_WINDOW_INFO& raw0 = m_stRawWindowInfo[0];
    const K230_WINDOW_INFO& raw1 = m_stRawWindowInfo[1];
    std::uint32_t result = LampControl(true);
    if (result == 0) {
        result = SetWindow(&raw0, kWndDescScan, 0);
    }
    const std::uint64_t bpl = raw0.ulBytesPerLine;
    const std::uint64_t lineBytes = std::uint64_t{raw0.ulLength} * bpl;
    const std::uint64_t transferLines = std::uint64_t{raw0.uiDMALines} * bpl;
    const std::uint64_t transfers =
        transferLines == 0
            ? 1
            : std::max<std::uint64_t>(1, (lineBytes + transferLines - 1) / transferLines);
    std::uint64_t remaining = lineBytes + kTransferTrailer * transfers;
    std::uint64_t transfer = transferLines + kTransferTrailer;

    if (result == 0) {
        // Planes at 0, 3W and 6W, where 6W + 3P is the raw line.
        const std::uint32_t pixels = outputPixels(raw0.uiXRes);
        const std::uint32_t pitch = (raw0.ulBytesPerLine - 3 * pixels) / 6;
        m_st2PagesFunc = {raw0.ulBytesPerLine, pixels,     0,         3 * pitch,
                          6 * pitch,           6 * pixels, pixels / 8};
        result = StartGetImageDataOfPage();
    }
    if (result != 0) {
        CancelReadImageData();
        setCurrentError(result);
        return result;
    }

    const std::uint8_t faces = m_props.SCAN_FACE;
    bool frontDone = faces == 2;
    bool backDone = faces == 1;
    std::uint32_t linesDone = 0;
    bool early = false;
    while (remaining > 0) {
        if (m_bCancelScanning) {
            early = true;
            break;
        }
        transfer = std::min(transfer, remaining);
        unsigned long received = 0;
        if ((result = GetImageDataCmd()) != 0 ||
            (result = GetImageData(m_pRawReadBuf, static_cast<unsigned long>(transfer),
                                   &received)) != 0 ||
            (result = GetImageLenInfo(&m_stADFImageInfo)) != 0) {
            early = true;
            break;
        }
        if (m_stADFImageInfo.bfADFCoverOpen != 0) {
            K230_DEVICE_STATUS status;
            result = GetHardwareStatus(&status);
            if (result == 0) {
                result = GetProperError(status.ucErrorCode);
            }
            early = true;
            break;
        }
        remaining -= std::min<std::uint64_t>(received, remaining);

        char* blocks[2] = {nullptr, nullptr};
        bool stop = false;
        for (int face = 0; face < 2 && !stop; ++face) {
            if (face == 0 ? frontDone : backDone) {
                continue;
            }
            traceBufferRecord(0x302, kTraceMaskAppend, face, 0,
                              static_cast<std::uint32_t>(m_SepImageBuf[face].BlockSize()),
                              &m_SepImageBuf[face]);
            const std::uint32_t r =
                m_SepImageBuf[face].GetBlockPtrToWrite(&blocks[face], kWaitForever);
            if (r == kCancelled) {
                result = 0;
                stop = true;
            } else if (r != 0) {
                LvTraceFailure(kScanName, 0, static_cast<std::int32_t>(r),
                               face == 0 ? "m_SepImageBuf[0].GetBlockPtrToWrite failed"
                                         : "m_SepImageBuf[1].GetBlockPtrToWrite failed");
                (void)m_FirmImage.ImageEvtLog(face, face == 0 ? 0x110 : 0x120, 6,
                                              static_cast<std::int32_t>(r));
                result = r;
                stop = true;
            }
        }
        if (stop) {
            early = true;
            break;
        }

        // The lines this transfer carried; a face ends inside the transfer that holds the
        // end the scanner measured for it.
        const std::uint32_t carried = static_cast<std::uint32_t>(
            (transfer > kTransferTrailer ? transfer - kTransferTrailer : 0) / bpl);
        const auto faceLines = [&](int face, bool* done) -> std::uint32_t {
            if (*done) {
                return 0;
            }
            const std::uint32_t measured = m_stADFImageInfo.wImageLength[face];
            const K230_WINDOW_INFO& raw = face == 0 ? raw0 : raw1;
            if (measured != raw.ulLength && linesDone < measured &&
                measured <= linesDone + raw.uiDMALines) {
                *done = true;
                return std::min(measured - linesDone, carried);
            }
            return std::min<std::uint32_t>(raw0.uiDMALines, carried);
        };
        const std::uint32_t frontLines = faceLines(0, &frontDone);
        const std::uint32_t backLines = faceLines(1, &backDone);
        if (frontDone && backDone) {
            remaining = 0;
        } else if (remaining == 0) {
            frontDone = backDone = true;
        }
        const std::uint32_t lines = std::max(frontLines, backLines);
        NewReadDataTo2Pages(m_pRawReadBuf, lines, blocks[0], blocks[1]);
        linesDone += lines;
        for (int face = 0; face < 2; ++face) {
            if (blocks[face] == nullptr) {
                continue;
            }
            const std::uint32_t n = face == 0 ? frontLines : backLines;
            const std::uint32_t r = m_SepImageBuf[face].EndWriteBlock(
                n * m_SepImageBuf[face].BytesPerLine(), face == 0 ? frontDone : backDone);
            traceBufferDone(0x303, kTraceMaskAppended, face);
            if (r != 0 && r != kCancelled && result == 0) {
                result = r;
            }
        }
        if (result != 0) {
            early = true;
            break;
        }
    }
    if (!early) {
        return 0;
    }
    const std::uint32_t cancel = CancelScan();
    if (result == 0) {
        result = cancel;
    }
    CancelReadImageData();
    if (result != 0) {
        setCurrentError(result);
    }
    return result;
}

void LvDevCtlK230::NewReadDataTo2Pages(const char* raw, unsigned long lines, char* front,
                                       char* back) const
{
    if (front == nullptr && back == nullptr) {
        return;
    }
    const _2PagesFunc& f = m_st2PagesFunc;
    const std::uint32_t p = f.dwDstBytePerLine;
    for (unsigned long y = 0; y < lines; ++y) {
        const auto* line = reinterpret_cast<const std::uint8_t*>(raw) + y * f.dwSrcBytePerLine;
        const std::uint8_t* b = line + f.dwBL0;
        const std::uint8_t* r = line + f.dwBL1;
        const std::uint8_t* g = line + f.dwBL2;
        if (front != nullptr) {
            auto* out = reinterpret_cast<std::uint8_t*>(front) + y * 3 * p;
            for (std::uint32_t k = 0; k < p; ++k) {
                out[3 * k] = r[3 * k];
                out[3 * k + 1] = g[3 * k];
                out[3 * k + 2] = b[3 * k];
            }
        }
        if (back != nullptr) {
            // the back sensor sees the sheet's back from right to left
            auto* out = reinterpret_cast<std::uint8_t*>(back) + y * 3 * p;
            for (std::uint32_t k = 0; k < p; ++k) {
                std::uint8_t* px = out + 3 * (p - 1 - k);
                px[0] = r[3 * k + 1];
                px[1] = g[3 * k + 1];
                px[2] = b[3 * k + 1];
            }
        }
    }
}

std::uint32_t LvDevCtlK230::K230_ImagingThread(int face)
{
    K230_SCOPE();
    const std::uint8_t faces = m_props.SCAN_FACE;
    if (m_bCancelScanning) {
        CancelReadImageData();
        return 0;
    }
    if ((faces == 2 && face == 0) || (faces == 1 && face == 1)) {
        return 0;
    }
    ImagingJob job;
    job.engine = &m_FirmImage;
    job.face = face;
    job.ring = &m_SepImageBuf[face];
    job.out = &m_ImgAutoBuf[face];
    job.raw = &m_stRawWindowInfo[face];
    job.page = &m_stWindowInfo;
    job.lineBytes = outputLineBytes(m_stRawWindowInfo[face].uiXRes);
    job.corrections = &m_stParaFromEEPROM;
    job.control = &m_stControlPara;
    job.imageLines = &m_ulImageLines[face];
    job.cancel = &m_bCancelScanning;
    job.cancelAll = [this] { CancelReadImageData(); };
    job.fail = [this](std::uint32_t code) {
        CancelReadImageData();
        setCurrentError(code);
        return code;
    };
    return runImagingBlocks(job);
}

std::uint32_t LvDevCtlK230::DoGetImageData(char** front, unsigned long* frontLength, char** back,
                                           unsigned long* backLength)
{
    K230_SCOPE();
    char* streams[2] = {nullptr, nullptr};
    unsigned long sizes[2] = {0, 0};
    const std::uint8_t faces = m_props.SCAN_FACE;
    std::uint32_t r = 0;
    if (faces != 2 && (r = m_ImgAutoBuf[0].OutputPtr(&streams[0], &sizes[0])) != 0) {
        K230_CONSOLE(r, "The m_ImgAutoBuf[0].OutputPtr() function returns an error");
    }
    if (r == 0 && faces != 1 && (r = m_ImgAutoBuf[1].OutputPtr(&streams[1], &sizes[1])) != 0) {
        K230_CONSOLE(r, "The m_ImgAutoBuf[1].OutputPtr() function returns an error");
    }
    (void)EndScanningThread();
    if (r == 0) {
        for (int face = 0; face < 2; ++face) {
            if (streams[face] != nullptr) {
                (void)QTJPEG_ChangeHeight(reinterpret_cast<std::uint8_t*>(streams[face]),
                                          static_cast<std::uint32_t>(sizes[face]),
                                          static_cast<std::uint16_t>(m_ulImageLines[face]));
            }
        }
    }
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
        K230_CONSOLE(current, "Return current error");
        return current;
    }
    return r == kCancelled ? 0 : r;
}

std::uint32_t LvDevCtlK230::DoClearDeviceDataBuf(bool)
{
    K230_SCOPE();
    CancelReadImageData();
    return static_cast<std::uint32_t>(EndScanningThread());
}
