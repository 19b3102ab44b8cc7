// The page-thread machinery the ESC models share (see EscPageThreads.h).
#include "EscPageThreads.h"

#include "EscTrace.h"

#include "lvcore/SysLogEvents.h"
#include "lvesc/EscErrors.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

namespace lv::esc {

namespace {

// Turns one face's ring of raw lines into its output stream, and packs the log and trace records
// of page set-up and page threads. runImagingBlocks() first discards the lines above the page,
// then calls the engine block by block and publishes the running line count through the job's
// atomic counter. Cancellation ends it with 0, while errors go through job.fail, whose return
// value becomes the result. The record writers fill zeroed byte arrays at fixed offsets.
constexpr std::uint32_t kTraceMaskReset = 0x08000301;
constexpr std::uint32_t kTraceMaskThreadResult = 0x00040503;

// Writes the lowest byte first whatever the machine's byte order, so 0x08000301 is stored as 01 03
// 00 08.
void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

}  // namespace

void pageMemoryEvent(std::int32_t event, std::uint32_t code, std::uint8_t place,
                     std::uint32_t value, std::uint32_t back)
{
    const bool ring = event == kLvEvtImageControllerKind6;
    const std::uint8_t id = ring ? 98 : 94;
    // Bytes 4, 5 and 16 to 19 are not filled below and stay zero.
    std::uint8_t record[20] = {};
    putLe32(record, code);
    record[6] = id;
    record[7] = place;
    putLe32(record + 8, value);
    putLe32(record + 12, back);
    (void)WriteSysLog("K230M", event, kLogSeverityErr, ring ? 3 : 0, id, sizeof record, record,
                      {kLogNameDevice});
}

void pageThreadEvent(std::uint16_t thread, std::uint8_t place)
{
    std::uint8_t record[8] = {};
    putLe32(record, kThreadFailure);
    // The thread number is split by hand into low and high byte, matching the byte order of
    // putLe32().
    record[4] = static_cast<std::uint8_t>(thread);
    record[5] = static_cast<std::uint8_t>(thread >> 8);
    record[6] = 94;
    record[7] = place;
    (void)WriteSysLog("K230M", kLvEvtDeviceFailure, kLogSeverityErr, 5, 94, sizeof record, record,
                      {kLogNameDevice});
}

void ringResetTrace(int face, std::uint32_t size, std::uint32_t result)
{
    std::uint8_t record[16] = {};
    putLe32(record, static_cast<std::uint32_t>(face));
    putLe32(record + 4, size);
    putLe32(record + 8, result);
    traceRecord(0x301, kTraceMaskReset, record, sizeof record);
}

void pageThreadResult(std::uint32_t result)
{
    std::uint8_t record[24] = {};
    putLe32(record, 1);
    // The hash is widened to 64 bits so that it fills bytes 4 to 11 on 32-bit builds too; bytes 12
    // to 15 stay zero.
    const std::uint64_t self = std::hash<std::thread::id>{}(std::this_thread::get_id());
    std::memcpy(record + 4, &self, sizeof self);
    putLe32(record + 16, result);
    traceRecord(0x503, kTraceMaskThreadResult, record, sizeof record);
}

std::uint32_t runImagingBlocks(const ImagingJob& job)
{
    LvDevCtlK230_LoopBuffer& ring = *job.ring;
    const K230_WINDOW_INFO& raw = *job.raw;
    const K230_WINDOW_INFO& pw = *job.page;
    const int face = job.face;
    std::atomic<std::uint32_t>& produced = *job.imageLines;

    // The lines above the page: the wait ends with the lines, the end of the face's data or
    // a cancel.
    std::uint64_t skip = std::uint64_t{raw.ulSkipLine} * job.lineBytes;
    // FreeBuffer() may release less than asked, so the rest is requested again: of 25920 bytes, a
    // first call freeing 20000 leaves 5920. The subtraction is capped at the remainder, because an
    // unsigned value would wrap below zero.
    while (skip > 0) {
        if (*job.cancel) {
            job.cancelAll();
            return 0;
        }
        unsigned long freed = 0;
        bool end = false;
        const std::uint32_t r =
            ring.FreeBuffer(static_cast<unsigned long>(skip), &freed, &end, kWaitForever);
        if (r == kCancelled) {
            return 0;
        }
        if (r != 0) {
            return job.fail(r);
        }
        skip -= std::min<std::uint64_t>(freed, skip);
        // The data ended within the skipped lines; the block loop still runs, so the engine gets
        // to finish the page.
        if (end) {
            break;
        }
    }

    _vortan_image_info source;
    source.byImageComposition = raw.ucImageComposition;
    source.wXResolution = raw.uiXRes;
    source.wYResolution = raw.uiYRes;
    source.dwWidth = raw.ulWidth;
    source.dwULX = raw.ulULX;
    source.dwULY = raw.ulULY;
    source.dwPaperWidth = raw.ulPaperWidth;
    source.dwPaperLength = raw.ulPaperLength;
    source.dwLength = 0;
    source.byBitPerPixel = 8;
    source.dwBytePerLine = job.lineBytes;
    source.dwSkipLine = raw.ulSkipLine;
    source.dwBytePerSkipLine = raw.ulSkipLine * raw.ulBytesPerLine;
    _vortan_image_info block;
    block.byImageComposition = pw.ucImageComposition;
    block.wXResolution = pw.uiXRes;
    block.wYResolution = pw.uiYRes;
    block.dwWidth = pw.ulWidth;
    block.dwULX = pw.ulULX;
    block.dwPaperWidth = pw.ulPaperWidth;
    block.dwPaperLength = pw.ulPaperLength;
    block.dwBytePerLine = pw.ulBytesPerLine;
    block.dwSkipLine = pw.ulSkipLine;
    block.dwBytePerSkipLine = pw.ulSkipLine * pw.ulBytesPerLine;
    block.byBitPerPixel = 8;
    block.dwULY = produced;
    // Copied once the common fields are set; from here `page` describes the whole page, while
    // `block` moves down with each band.
    _vortan_image_info page = block;
    page.dwULY = pw.ulULY;
    page.dwLength = pw.ulLength;
    // a multiple of 16 lines, so every band but the last keeps the builder's 8-line grid
    const std::uint32_t blockLines = raw.uiDMALines / 8 != 0 ? 16u * (raw.uiDMALines / 8u) : 16u;

    // With uiDMALines at 20 a block has 32 lines, so a page of 100 lines is made in blocks of 32,
    // 32, 32 and 4.
    for (;;) {
        if (*job.cancel) {
            return 0;
        }
        std::uint32_t lines = blockLines;
        bool last = false;
        const std::uint32_t done = produced;
        // Equality counts as the end too: a page of 96 lines flags its third block of 32 as last
        // and needs no empty block after it.
        if (done + lines >= page.dwLength) {
            lines = page.dwLength > done ? page.dwLength - done : 0;
            last = true;
        }
        // Passes the wanted line count in; after the last block or an early end it is read back as
        // the count produced, capped at the request.
        block.dwLength = lines;
        const std::int32_t r =
            job.engine->ExecImageProc(face, &ring, &source, job.corrections, job.out, &block,
                                      job.control, &page, nullptr, last);
        if (r == kImageBlockDone) {
            if (last) {
                lines = std::min(lines, block.dwLength);
            }
        } else if (r == kImagePageEnded) {
            lines = std::min(lines, block.dwLength);
            last = true;
        } else if (r == kImageCancelled) {
            return 0;
        } else if (r == kImageNoMemory) {
            return job.fail(kNoMemory);
        } else {
            // Every other engine result is reported as kBadArgument, so the engine's own value is
            // not passed on.
            return job.fail(kBadArgument);
        }
        // Stored only after the engine has returned, so the counter never includes a block still
        // in work.
        produced = done + lines;
        block.dwULY = produced;
        if (last) {
            // Reached on a normal or early page end only; cancelled and failed faces return before
            // it.
            job.engine->RecordEndLength(page.dwLength);
            return 0;
        }
    }
}

}  // namespace lv::esc
