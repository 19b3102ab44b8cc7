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

constexpr const char* kScanName = "LvDevCtlK230::ScanningThread";

// Pixels of an output line: the full sensor line at the raw resolution class.
std::uint32_t outputPixels(std::uint16_t xRes)
{
    return xRes <= 150 ? 1296 : xRes <= 225 ? 1944 : xRes <= 300 ? 2592 : 5184;
}

std::uint32_t outputLineBytes(std::uint16_t xRes) { return 3 * outputPixels(xRes); }

}  // namespace

std::uint32_t LvDevCtlK230::ringLineBytes(std::uint16_t xRes) const
{
    return outputLineBytes(xRes);
}

std::uint32_t LvDevCtlK230::startPageThreads()
{
    const std::uint32_t r = BeginScanningThread();
    if (r != 0) {
        pageStartFailed(PageStartStep::Threads, r);
    }
    return r;
}

std::uint32_t LvDevCtlK230::ScanningThread()
{
    K230_SCOPE();
    const K230_WINDOW_INFO& raw0 = m_stRawWindowInfo[0];
    const K230_WINDOW_INFO& raw1 = m_stRawWindowInfo[1];
    // Planes at 0, 3W and 6W, where 6W + 3P is the raw line.
    const std::uint32_t pixels = outputPixels(raw0.uiXRes);
    const std::uint32_t pitch = (raw0.ulBytesPerLine - 3 * pixels) / 6;
    m_st2PagesFunc = {raw0.ulBytesPerLine, pixels, 0, 3 * pitch, 6 * pitch, 6 * pixels, pixels / 8};

    const std::uint64_t bpl = raw0.ulBytesPerLine;
    const std::uint8_t faces = m_props.SCAN_FACE;
    bool frontDone = faces == 2;
    bool backDone = faces == 1;
    std::uint32_t linesDone = 0;
    const auto step = [&](PageTransfer& t) -> std::uint32_t {
        char* blocks[2] = {nullptr, nullptr};
        for (int face = 0; face < 2; ++face) {
            if (face == 0 ? frontDone : backDone) {
                continue;
            }
            traceBufferRecord(0x302, kTraceMaskAppend, face, 0,
                              static_cast<std::uint32_t>(m_SepImageBuf[face].BlockSize()),
                              &m_SepImageBuf[face]);
            const std::uint32_t r =
                m_SepImageBuf[face].GetBlockPtrToWrite(&blocks[face], kWaitForever);
            if (r == kCancelled) {
                return kPageStopped;
            }
            if (r != 0) {
                LvTraceFailure(kScanName, 0, static_cast<std::int32_t>(r),
                               face == 0 ? "m_SepImageBuf[0].GetBlockPtrToWrite failed"
                                         : "m_SepImageBuf[1].GetBlockPtrToWrite failed");
                (void)m_FirmImage.ImageEvtLog(face, face == 0 ? 0x110 : 0x120, 6,
                                              static_cast<std::int32_t>(r));
                return r;
            }
        }

        // The lines this transfer carried; a face ends inside the transfer that holds the
        // end the scanner measured for it.
        const std::uint32_t carried = static_cast<std::uint32_t>(
            (t.size > kTransferTrailer ? t.size - kTransferTrailer : 0) / bpl);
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
            t.remaining = 0;
        } else if (t.remaining == 0) {
            frontDone = backDone = true;
        }
        const std::uint32_t lines = std::max(frontLines, backLines);
        NewReadDataTo2Pages(m_pRawReadBuf, lines, blocks[0], blocks[1]);
        linesDone += lines;
        std::uint32_t result = 0;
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
        return result;
    };
    std::uint32_t result = 0;
    return readPage(raw0, {}, step, &result) ? 0 : result;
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
