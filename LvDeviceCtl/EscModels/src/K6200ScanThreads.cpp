// The K6200's page threads: one scanning thread reads the page's raw lines in transfers,
// finds the sheet's top edge in them, drops what lies above it (keeping a strip of it in
// over-scan mode), corrects the lengths the scanner measured and feeds the front face's
// ring; one imaging thread turns the ring into the page's JPEG stream.
//
// Contents
//   BeginScanningThread()          buffers and threads of a page
//   EndScanningThread()            joins them and resets the per-page state
//   ScanningThread()               transfers, top-edge search, first and direct writes
//   NewReadDataTo2Pages()          planes B, R, G into packed R, G, B pixels
//   CalcAveBaseScanLine()          the reference line of the edge search and its means
//   AutoSkipUpperByAveBase()       lines above the edge, against the reference
//   Vortan_UpdateImage2Info()      the measured lengths without the dropped lines
//   Vortan_ChkMinimumScanImageLength()
//   DoGetImageData(), DoClearDeviceDataBuf()
//
// Method
//   The scanner reads its window from before the sheet's leading edge. The first four lines
//   show the backing and form the reference; the edge is the first line where enough pixel
//   pairs inside the side margins differ from the reference by more than 30 (darker on a
//   light backing, lighter on a dark one). The lines up to the edge and the edge's shadow
//   below it are dropped; the page starts with the next line, behind the kept strip.
//
// Notes
//   (1) The K6200 has one sensor: only the front ring is fed. The back face's stream is
//       closed empty at the page start and it gets no imaging thread, so nothing waits for
//       lines that never come.
//   (2) When no published block carried the end of the page (a card whose limit lay before
//       the lines of the last transfer), an empty closing block is published, so the imaging
//       thread learns that the page's data have ended.
//   (3) A transfer's line count never exceeds the lines that transfer carried: the final,
//       shorter transfer would otherwise hand on the lines of the one before it.
#include "EscPageThreads.h"
#include "EscTrace.h"
#include "K6200Console.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/SysLogEvents.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK6200.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

using namespace lv::esc;

namespace {

constexpr const char* kScanName = "LvDevCtlK6200::ScanningThread";
constexpr const char* kScanTraceName = "VortanFirmScan::Vortan_ScanningThread";
constexpr std::uint8_t kHardwareType = 30;
constexpr std::uint32_t kReferenceLines = 4;  // lines at the top that are never searched
constexpr std::int32_t kNoVerdict = 0xFFF;    // the reference does not show the backing
constexpr std::int32_t kBackingSeen = 0x80;   // it does
constexpr int kEdgeContrast = 30;             // levels a paper pixel differs from the backing
constexpr std::int32_t kMeanThreshold = 128;  // light backing means at least, dark at most
using P = LV_PROP_BLOCK;
// a write found the ring cancelled: the page ends quietly, as after a stop
constexpr std::uint32_t kLeaveQuietly = 0xFFFFFFFF;

// Bytes of a ring line: the full sensor line at the output's resolution class.
std::uint32_t outputLineBytes(std::uint32_t xRes) { return xRes < 301 ? 7776 : 15552; }

void scanTrace(std::uint32_t code, const char* text)
{
    LvTraceFailure(kScanTraceName, 0, static_cast<std::int32_t>(code), text);
}

}  // namespace

void LvDevCtlK6200::NewReadDataTo2Pages(const char* raw, unsigned long lines, char* out) const
{
    traceMark("LvDevCtlK6200::NewReadDataTo2Pages start");
    if (out != nullptr) {
        const _2PagesFunc& f = m_st2PagesFunc;
        const std::uint32_t pixels = f.dwDstBytePerLine_8 * 8;
        for (unsigned long y = 0; y < lines; ++y) {
            const auto* line = reinterpret_cast<const std::uint8_t*>(raw) + y * f.dwSrcBytePerLine;
            auto* px = reinterpret_cast<std::uint8_t*>(out) + y * 3 * pixels;
            for (std::uint32_t i = 0; i < pixels; ++i) {
                px[3 * i] = line[f.dwBL1 + i];
                px[3 * i + 1] = line[f.dwBL2 + i];
                px[3 * i + 2] = line[f.dwBL0 + i];
            }
        }
    }
    traceMark("LvDevCtlK6200::NewReadDataTo2Pages end");
}

void LvDevCtlK6200::CalcAveBaseScanLine(const std::uint8_t* lines, std::uint32_t count,
                                        std::uint32_t bytesPerLine, std::uint8_t* reference,
                                        std::int32_t* means) const
{
    const auto h = std::min<std::int32_t>(static_cast<std::int16_t>(count), kReferenceLines);
    if (bytesPerLine == 0 || h <= 0) {
        return;
    }
    for (std::uint32_t b = 0; b < bytesPerLine; ++b) {
        std::uint32_t sum = 0;
        for (std::int32_t y = 0; y < h; ++y) {
            sum += lines[static_cast<std::size_t>(y) * bytesPerLine + b];
        }
        reference[b] = static_cast<std::uint8_t>(sum / static_cast<std::uint32_t>(h));
    }
    const std::uint32_t pixels = bytesPerLine / 3;
    const std::uint32_t m = m_st2PagesFunc.dwLeftOverscan;
    // pixels equal to both margins would leave nothing to average
    if (pixels > 2 * m && (means[0] < 0 || means[1] < 0 || means[2] < 0)) {
        for (int c = 0; c < 3; ++c) {
            std::uint64_t sum = 0;
            for (std::uint32_t p = m; p < pixels - m; ++p) {
                sum += reference[3 * p + static_cast<std::uint32_t>(c)];
            }
            means[c] = static_cast<std::int32_t>(sum / (pixels - 2 * m));
        }
    }
}

std::uint32_t LvDevCtlK6200::AutoSkipUpperByAveBase(const std::uint8_t* lines,
                                                    std::uint32_t bytesPerLine, std::uint32_t count,
                                                    const std::uint8_t* reference,
                                                    const std::int32_t*, std::int32_t* carry) const
{
    const std::uint32_t pixels = bytesPerLine / 3;
    const std::uint32_t m = m_st2PagesFunc.dwLeftOverscan;
    const std::int32_t background = m_nUpperSkipBackground;
    if (count == 0 || bytesPerLine == 0 || pixels < 2 * m || (background != 1 && background != 2)) {
        return 0;
    }
    const std::int32_t t = static_cast<std::int32_t>(pixels / 10);
    const std::int32_t tc = bytesPerLine == 15552 ? 2 * t : t;
    const auto reset = static_cast<std::int32_t>(t * 10 * 0.5 / 100);
    const auto differs = [&](const std::uint8_t* line, std::uint32_t p) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            const int v = line[3 * p + c];
            const int ref = reference[3 * p + c];
            if (background == 1 ? !(v < ref - kEdgeContrast) : !(v > ref + kEdgeContrast)) {
                return false;
            }
        }
        return true;
    };
    for (std::uint32_t y = 0; y < count; ++y) {
        const std::uint8_t* line = lines + std::size_t{y} * bytesPerLine;
        std::int32_t found = 0;
        for (std::uint32_t p = m + 1; p + m < pixels; ++p) {
            if (differs(line, p - 1) && differs(line, p)) {
                ++found;
            }
            if (found > t || found + *carry > tc) {
                return y;
            }
        }
        *carry = found < reset ? 0 : *carry + found;
    }
    return count;
}

void LvDevCtlK6200::Vortan_UpdateImage2Info(K230_ADF_IMAGE_INFO* info, bool started,
                                            std::uint32_t dropped, std::uint32_t kept,
                                            bool card) const
{
    traceMark("LvDevCtlK6200::Vortan_UpdateImage2Info start");
    const auto less = [dropped](std::uint16_t v) {
        return static_cast<std::uint16_t>(v > dropped ? v - dropped : 0);
    };
    for (int f = 0; f < 2; ++f) {
        std::uint16_t image = less(info->wImageLength[f]);
        std::uint16_t paper = less(info->wPaperLength[f]);
        if (started) {
            image = static_cast<std::uint16_t>(image + kept);
            paper = static_cast<std::uint16_t>(paper + kept);
        }
        if (card) {
            image = paper = std::min(static_cast<std::uint16_t>(paper + 3), image);
        }
        info->wImageLength[f] = image;
        info->wPaperLength[f] = paper;
    }
    traceMark("LvDevCtlK6200::Vortan_UpdateImage2Info end");
}

std::int32_t LvDevCtlK6200::Vortan_ChkMinimumScanImageLength(const K230_ADF_IMAGE_INFO* info,
                                                             std::uint32_t minimum,
                                                             std::uint32_t kept)
{
    traceMark("LvDevCtlK6200::Vortan_ChkMinimumScanImageLength start");
    std::int32_t tooShort = 0;
    if (minimum != 0) {
        const double cap = m_stRawWindowInfo[0].uiYRes * 6.5 / 25.4;
        if (kept > cap) {
            kept = static_cast<std::uint32_t>(cap);
        }
        if (info->wPaperLength[0] < std::uint64_t{kept} + minimum) {
            scanTrace(kPageFailure,
                      "VortanFirmScan::Vortan_ScanningThread (paper lenght is less "
                      "than 20mm)");
            setCurrentError(kPageFailure);
            tooShort = 1;
        }
    }
    traceMark("LvDevCtlK6200::Vortan_ChkMinimumScanImageLength end");
    return tooShort;
}

// ---- the scanning thread ------------------------------------------------------------------

/// What one run of the scanning thread keeps from transfer to transfer.
struct LvDevCtlK6200::ScanRun
{
    std::uint32_t lineBytes = 0;
    std::unique_ptr<std::uint8_t[]> lines;  // one transfer's output lines
    std::uint32_t extraSkip = 0;
    std::uint32_t searchLimit = 0;
    std::uint32_t minimum = 0;
    std::uint32_t kept = 0;
    std::int32_t means[3] = {-1, -1, -1};
    std::int32_t verdict = kNoVerdict;
    bool card = false;
    bool started = false;
    bool endFlag = false;
    bool endPublished = false;
    std::uint32_t dropped = 0;
    K230_ADF_IMAGE_INFO snapshot;
};

std::uint32_t LvDevCtlK6200::ringLineBytes(std::uint16_t xRes) const
{
    return outputLineBytes(xRes);
}

std::uint8_t LvDevCtlK6200::hardwareType() const { return kHardwareType; }

std::uint32_t LvDevCtlK6200::ScanningThread()
{
    traceMark("LvDevCtlK6200::ScanningThread start");
    const K6200_WINDOW_INFO& raw0 = m_stRawWindowInfo[0];
    ScanRun run;
    run.lineBytes = outputLineBytes(m_stWindowInfo.uiXRes);
    run.extraSkip = raw0.dwStandardShadowLine;
    run.searchLimit = raw0.dwOverReadLine;
    run.minimum = raw0.dwScanMinimumLength;
    run.kept = m_byOverScanMode != 0 ? raw0.dwOverScanLine : 0;

    // The page's end, however it came: the strip and the reference line go.
    const auto done = [this](std::uint32_t code) {
        traceMark("LvDevCtlK6200::ScanningThread end");
        m_pOverScanLineBuf.reset();
        m_ulOverScanLineBufSize = m_ulOverScanLineBufLen = 0;
        m_pAveBaseScanLine.reset();
        return code;
    };
    const auto fail = [this, &done](std::uint32_t code) {
        CancelReadImageData();
        setCurrentError(code);
        return done(code);
    };

    const std::uint32_t strip = raw0.dwOverScanLine * run.lineBytes;
    run.lines.reset(new (std::nothrow) std::uint8_t[std::size_t{raw0.uiDMALines} * run.lineBytes]);
    m_pOverScanLineBuf.reset(new (std::nothrow) std::uint8_t[std::max<std::uint32_t>(strip, 1)]());
    m_ulOverScanLineBufSize = strip;
    m_ulOverScanLineBufLen = 0;
    m_pAveBaseScanLine.reset(new (std::nothrow) std::uint8_t[3 * run.lineBytes]());
    if (!run.lines || !m_pOverScanLineBuf || !m_pAveBaseScanLine) {
        return fail(kNoMemory);
    }
    run.card = m_props.PAGES_SIZE_CODE == P::kPageBusinessCard ||
               m_props.PAGES_SIZE_CODE == P::kPageCardAcross;

    const std::uint64_t bpl = raw0.ulBytesPerLine;
    const bool high = raw0.uiXRes > 300;
    m_st2PagesFunc = {high ? 15904u : 8912u,
                      high ? 5184u : 2592u,
                      0,
                      high ? 5360u : 3160u,
                      high ? 10720u : 6320u,
                      0,
                      high ? 648u : 324u,
                      static_cast<std::uint32_t>(raw0.uiXRes * 1.68 / 25.4)};

    bool faceDone = m_props.SCAN_FACE == 2;
    std::uint32_t linesRead = 0;
    const std::uint32_t dma = raw0.uiDMALines;
    // one sensor: its lengths serve both faces
    const auto measured = [this, &run] {
        K230_ADF_IMAGE_INFO& info = m_stADFImageInfo;
        info.wImageLength[1] = info.wImageLength[0];
        info.wPaperLength[1] = info.wPaperLength[0];
        run.snapshot = info;
    };
    const auto step = [&](PageTransfer& t) -> std::uint32_t {
        // the last transfer's lines are the bytes that were left
        const std::uint32_t linesPer =
            t.size == t.before ? static_cast<std::uint32_t>(t.before / bpl) : dma;
        K230_ADF_IMAGE_INFO& info = m_stADFImageInfo;

        // The lines of this transfer that belong to the page.
        std::uint32_t n = 0;
        const std::uint32_t imageEnd = info.wImageLength[0];
        if (!faceDone) {
            if (imageEnd != raw0.ulLength && linesRead < imageEnd && imageEnd <= linesRead + dma) {
                n = imageEnd - linesRead;
                run.endFlag = true;
                faceDone = true;
            } else {
                n = dma;
            }
            if (run.card) {
                if (info.bfEndPaper != 0) {
                    const auto paper =
                        static_cast<std::uint16_t>(info.wImageLength[0] - raw0.dwOverScanLine);
                    info.wPaperLength[0] = info.wPaperLength[1] = paper;
                    run.snapshot.wPaperLength[0] = run.snapshot.wPaperLength[1] = paper;
                    if (paper == 0) {
                        scanTrace(kNoPaper, "VortanFirmScan::Vortan_ScanningThread (No paper)");
                        return kNoPaper;
                    }
                }
                const std::uint32_t limit =
                    std::min<std::uint32_t>(info.wPaperLength[0] + 3u, info.wImageLength[0]);
                if (linesRead >= limit) {
                    n = 0;
                } else if (limit <= linesRead + dma) {
                    n = limit - linesRead;
                    run.endFlag = true;
                }
            }
        }
        if (faceDone) {
            t.remaining = 0;
        } else if (t.remaining == 0) {
            run.endFlag = true;
        }
        const std::uint32_t carried = static_cast<std::uint32_t>(
            (t.received > kTransferTrailer ? t.received - kTransferTrailer : 0) / bpl);
        n = std::min(n, carried);
        NewReadDataTo2Pages(m_pRawReadBuf, n, reinterpret_cast<char*>(run.lines.get()));
        linesRead += linesPer;

        const std::uint32_t r = run.started ? directWrite(run, n) : searchAndStart(run, n);
        if (r == kLeaveQuietly) {
            return kPageStopped;
        }
        if (r != 0) {
            return r;
        }
        if (info.bfEndPaper != 0 || run.endFlag) {
            info = run.snapshot;
            Vortan_UpdateImage2Info(&info, run.started, run.dropped, run.kept, run.card);
            if (Vortan_ChkMinimumScanImageLength(&info, run.minimum, run.kept) > 0) {
                return kPageFailure;
            }
        }
        return 0;
    };
    std::uint32_t r = 0;
    if (!readPage(raw0, measured, step, &r)) {
        return done(r);
    }
    if (m_stADFImageInfo.wImageLength[0] == 0) {
        scanTrace(kNoPaper, "VortanFirmScan::Vortan_ScanningThread (No paper)");
        return fail(kNoPaper);
    }
    if (Vortan_ChkMinimumScanImageLength(&m_stADFImageInfo, run.minimum, run.kept) > 0) {
        return fail(kPageFailure);
    }
    if (!run.endPublished && m_props.SCAN_FACE != 2) {
        char* block = nullptr;
        r = m_SepImageBuf[0].GetBlockPtrToWrite(&block, kWaitForever);
        if (r == 0) {
            r = m_SepImageBuf[0].EndWriteBlock(0, true);
        }
        if (r != 0 && r != kCancelled) {
            return fail(r);
        }
    }
    return done(0);
}

std::uint32_t LvDevCtlK6200::searchAndStart(ScanRun& run, std::uint32_t n)
{
    if (n == 0) {
        return 0;
    }
    const K6200_WINDOW_INFO& raw0 = m_stRawWindowInfo[0];
    std::uint8_t* lines = run.lines.get();
    const std::uint32_t lb = run.lineBytes;
    if (run.means[0] < 0) {
        CalcAveBaseScanLine(lines, n, lb, m_pAveBaseScanLine.get(), run.means);
        if (run.means[0] >= 0) {
            const bool dark = m_nUpperSkipBackground == 2;
            const auto matches = [&](std::int32_t mean) {
                return dark ? mean <= kMeanThreshold : mean >= kMeanThreshold;
            };
            run.verdict = matches(run.means[0]) && matches(run.means[1]) && matches(run.means[2])
                              ? kBackingSeen
                              : kNoVerdict;
        }
    }
    std::uint32_t seen = run.dropped + n;
    std::uint32_t drop = n;
    if (seen >= kReferenceLines) {
        const std::uint32_t r = run.dropped < kReferenceLines ? kReferenceLines - run.dropped : 0;
        if (run.verdict == kNoVerdict) {
            scanTrace(kPageFailure, "VortanFirmScan::Vortan_ScanningThread (Many dust)");
            return kPageFailure;
        }
        std::uint32_t d = 0;
        if (run.extraSkip == raw0.dwStandardShadowLine) {
            std::int32_t carry = 0;
            d = r + AutoSkipUpperByAveBase(lines + std::size_t{r} * lb, lb, n - r,
                                           m_pAveBaseScanLine.get(), run.means, &carry);
        }
        const std::uint32_t s = run.extraSkip + d;
        if (s <= n) {
            drop = s;
            run.extraSkip = 0;
            seen = run.dropped + s;
        } else {
            run.extraSkip = s - n;
        }
        if (seen > run.kept + run.searchLimit) {
            scanTrace(kPageFailure,
                      "VortanFirmScan::Vortan_ScanningThread (Top of paper is not "
                      "found)");
            return kPageFailure;
        }
    }
    if (drop > 0) {
        if (m_byOverScanMode != 0) {
            if (!m_pOverScanLineBuf) {
                return kNoMemory;
            }
            keepInStrip(lines, drop * lb);
        }
        run.dropped += drop;
        n -= drop;
        if (n == 0) {
            return 0;
        }
        std::memmove(lines, lines + std::size_t{drop} * lb, std::size_t{n} * lb);
    }
    return firstWrite(run, n);
}

void LvDevCtlK6200::keepInStrip(const std::uint8_t* bytes, std::uint32_t count)
{
    std::uint8_t* strip = m_pOverScanLineBuf.get();
    const std::uint32_t size = m_ulOverScanLineBufSize;
    if (size == 0) {
        return;
    }
    if (count >= size) {
        std::memcpy(strip, bytes + (count - size), size);
        m_ulOverScanLineBufLen = size;
        return;
    }
    const std::uint32_t free = size - m_ulOverScanLineBufLen;
    if (count > free) {
        const std::uint32_t out = count - free;
        std::memmove(strip, strip + out, m_ulOverScanLineBufLen - out);
        m_ulOverScanLineBufLen -= out;
    }
    std::memcpy(strip + m_ulOverScanLineBufLen, bytes, count);
    m_ulOverScanLineBufLen += count;
}

std::uint32_t LvDevCtlK6200::publishBlock(const std::uint8_t* data, std::uint32_t bytes,
                                          std::uint32_t skip, bool last)
{
    char* block = nullptr;
    const std::uint32_t r = m_SepImageBuf[0].GetBlockPtrToWrite(&block, kWaitForever);
    if (r == kCancelled) {
        return kLeaveQuietly;
    }
    if (r != 0) {
        if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
            WriteLog(3, kScanName, 0, static_cast<std::int32_t>(r),
                     "m_SepImageBuf[0].GetBlockPtrToWrite failed");
        }
        return r;
    }
    std::memcpy(block, data, bytes);
    const std::uint32_t done = skip > 0
                                   ? m_SepImageBuf[0].EndWriteBlockAndSkipByte(bytes, skip, last)
                                   : m_SepImageBuf[0].EndWriteBlock(bytes, last);
    return done == kCancelled ? kLeaveQuietly : done;
}

std::uint32_t LvDevCtlK6200::firstWrite(ScanRun& run, std::uint32_t n)
{
    const std::uint32_t lb = run.lineBytes;
    const std::uint32_t stripLength = m_ulOverScanLineBufLen;
    run.kept = std::min(stripLength, run.kept * lb) / lb;
    const std::uint32_t b = lb * m_stRawWindowInfo[1].uiDMALines;
    const std::uint64_t total = std::uint64_t{stripLength} + std::uint64_t{n} * lb;
    const std::uint64_t w = (total + b - 1) / b * b;
    std::unique_ptr<std::uint8_t[]> page(new (std::nothrow) std::uint8_t[w]);
    if (!page) {
        return kNoMemory;
    }
    std::uint32_t lead = static_cast<std::uint32_t>(w - total);
    std::memset(page.get(), 0, lead);
    std::memcpy(page.get() + lead, m_pOverScanLineBuf.get(), stripLength);
    std::memcpy(page.get() + lead + stripLength, run.lines.get(), std::size_t{n} * lb);
    for (std::uint64_t at = 0; at < w; at += b) {
        const bool last = run.endFlag && at + b == w;
        const std::uint32_t r = publishBlock(page.get() + at, b, lead, last);
        if (r != 0) {
            return r;
        }
        lead = 0;
        run.endPublished = run.endPublished || last;
    }
    run.started = true;
    return 0;
}

std::uint32_t LvDevCtlK6200::directWrite(ScanRun& run, std::uint32_t n)
{
    if (n == 0) {
        return 0;
    }
    K230_ADF_IMAGE_INFO& info = m_stADFImageInfo;
    info = run.snapshot;
    Vortan_UpdateImage2Info(&info, true, run.dropped, run.kept, run.card);
    if ((info.bfEndPaper != 0 || run.endFlag) &&
        Vortan_ChkMinimumScanImageLength(&info, run.minimum, run.kept) > 0) {
        return kPageFailure;
    }
    const std::uint32_t r = publishBlock(run.lines.get(), n * run.lineBytes, 0, run.endFlag);
    if (r == 0) {
        run.endPublished = run.endPublished || run.endFlag;
    }
    return r;
}

// ---- hand-over ----------------------------------------------------------------------------
