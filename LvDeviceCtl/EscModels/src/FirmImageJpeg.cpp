// JPEG stream of the imaging engine: one band per block, the end of a face's data, and the
// event records of the engine.
//
// Contents
//   FirmImage::CreateJpegStream()   one block as the next band of the face's stream
//   FirmImage::TransEndImage()      the face's data ended inside a block
//   FirmImage::ImageEvtLog()        one event record in the system log
//   FirmImage::EndSheet()           closes what the pages of a sheet left open
//
// Method
//   A face's page becomes one baseline JPEG built band by band by the band builder while the
//   sheet is still moving: the first band carries the headers (with the page's height), each
//   later band only its entropy-coded data behind a restart marker, and the last band ends
//   the stream. Every band but the last has the first band's lines, a multiple of 8; the
//   imaging thread's fixed block size and the rounding below keep to that.
//
// Notes
//   (1) The face's work buffer holds the largest band the compressor reports plus the bytes
//       the builder adds around it (the restart-interval segment and the end mark).
//   (2) While the compressor may not run on several threads at once, opening it, measuring
//       and compressing run inside the process-wide critical region, with the front face's
//       compressor serving both faces.
#include "EscTrace.h"
#include "FirmImageInternal.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/SysLogEvents.h"
#include "lvesc/EscErrors.h"
#include "lvesc/FirmImage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

using lv::esc::kCancelled;
using lv::esc::kImageBlockDone;
using lv::esc::kImageFailed;
using lv::esc::kImageNoMemory;
using lv::esc::kImagePageEnded;

namespace {

constexpr std::int32_t kBuilderNoMemory = -1003;
constexpr std::int32_t kOutOfMemoryClassic = -5;
// the restart-interval segment the first band gains, and the end mark of the last
constexpr std::uint32_t kBandBuilderExtraBytes = 6;
constexpr std::uint8_t kLevelWithCallerTables = 8;

std::uint32_t roundDown8(std::uint32_t v) { return v - v % 8; }

// The caller's tables of quality codes above 7: pointers only where they lie inside the
// record, so a wrong length is refused by the builder instead of read past the record.
FIJPGCONV_PARAM bandParameters(const K230_CONTROL_PARA& control,
                               const Vortan_SEND_JPEGQ_DATA* tables)
{
    FIJPGCONV_PARAM p;
    p.level = control.ucCompArg;
    if (control.ucCompArg >= kLevelWithCallerTables && tables != nullptr) {
        const std::uint32_t lum = tables->wLuminanceLength;
        const std::uint32_t chrom = tables->wChrominanceLength;
        constexpr std::uint32_t room = sizeof tables->byTables;
        p.luminanceCount = static_cast<std::int32_t>(lum);
        p.chrominanceCount = static_cast<std::int32_t>(chrom);
        p.luminance = lum <= room ? tables->byTables : nullptr;
        p.chrominance = lum + chrom <= room ? tables->byTables + lum : nullptr;
    }
    return p;
}

void traceAppend(int face, std::uint32_t bytes, const void* identity)
{
    lv::esc::traceBufferRecord(0x302, lv::esc::kTraceMaskAppend, face, 0, bytes, identity);
}

void traceAppended(int face) { lv::esc::traceBufferDone(0x303, lv::esc::kTraceMaskAppended, face); }

}  // namespace

bool FirmImage::ImageEvtLog(int face, std::uint32_t code, int kind, std::int32_t first,
                            std::initializer_list<std::int32_t> more)
{
    std::uint32_t record[6] = {};
    std::size_t n = 0;
    record[n++] = static_cast<std::uint32_t>(first);
    record[n++] = (static_cast<std::uint32_t>(kind) << 24) |
                  ((static_cast<std::uint32_t>(face) & 0xF) << 16) | (code & 0xFFFF);
    for (const std::int32_t v : more) {
        if (v == -1 || n == 6) {
            break;
        }
        record[n++] = static_cast<std::uint32_t>(v);
    }
    std::int32_t event = kLvEvtDeviceFailure;
    if (kind == 2) {
        event = kLvEvtNoMemory;
    } else if (kind == 4 || kind == 5) {
        event = kLvEvtImageControllerKind45;
    } else if (kind == 6) {
        event = kLvEvtImageControllerKind6;
    }
    return WriteSysLog("K230M", event, kLogSeverityErr, 4,
                       static_cast<std::uint8_t>((code >> 8) & 0xFF),
                       static_cast<std::uint32_t>(n * sizeof record[0]), record,
                       {kLogNameDevice}) == kSysLogOk;
}

std::int32_t FirmImage::openBandStream(int face, const std::uint8_t* image, Rect bounds,
                                       const K230_CONTROL_PARA& control,
                                       const Vortan_SEND_JPEGQ_DATA* tables)
{
    if (m_hJpeg[face] != nullptr) {
        closeBandStream(face);  // a page abandoned before its last band
    }
    const FIJPGCONV_PARAM parameters = bandParameters(control, tables);
    std::int32_t error = 0;
    m_hJpeg[face] = fiJpgConvInit(&parameters, 1, &error);
    if (m_hJpeg[face] == nullptr) {
        ImageEvtLog(face, 0x1230, 5, error);
        return error == kBuilderNoMemory ? kImageNoMemory : kImageFailed;
    }
    if (bounds.bottom <= bounds.top || bounds.right <= bounds.left) {
        return kImageFailed;
    }
    const bool callerTables = control.ucCompArg >= kLevelWithCallerTables;
    const std::uint8_t* lum = callerTables ? parameters.luminance : nullptr;
    const std::uint8_t* chrom = callerTables ? parameters.chrominance : nullptr;
    auto measure = [&](ComponentInstance& compressor) -> std::uint32_t {
        if (compressor == nullptr && ComponentInit(lum, chrom, &compressor) != 0) {
            return 0;
        }
        return GetJpegBufferSize(image, bounds, compressor);
    };
    std::uint32_t size = 0;
    if (gQTThreadSafe.load(std::memory_order_relaxed)) {
        size = measure(m_myComponent[face]);
    } else {
        std::lock_guard<std::mutex> lock(gCriticalSectionRegist);
        size = measure(m_myComponent[0]);
    }
    if (size == 0 || size > UINT32_MAX - kBandBuilderExtraBytes) {
        return kImageFailed;
    }
    const std::uint32_t capacity = size + kBandBuilderExtraBytes;
    if (capacity > m_cbWorkBuf[face]) {
        std::free(m_pWorkBuf[face]);
        m_pWorkBuf[face] = static_cast<std::uint8_t*>(std::malloc(capacity));
        m_cbWorkBuf[face] = m_pWorkBuf[face] != nullptr ? capacity : 0;
        if (m_pWorkBuf[face] == nullptr) {
            ImageEvtLog(face, 0x1220, 2, -2, {static_cast<std::int32_t>(capacity), 0, 0});
            return kImageNoMemory;
        }
    }
    return kImageBlockDone;
}

bool FirmImage::closeBandStream(int face)
{
    std::int32_t status = 0;
    const bool ok = fiJpgConvTerm(m_hJpeg[face], &status) == 1;
    m_hJpeg[face] = nullptr;
    return ok;
}

std::int32_t FirmImage::CreateJpegStream(int face, const std::uint8_t* image,
                                         const K230_CONTROL_PARA* control,
                                         _vortan_image_info* extended, _vortan_image_info* block,
                                         _vortan_image_info* page, bool last,
                                         const Vortan_SEND_JPEGQ_DATA* tables, std::uint32_t* size)
{
    *size = 0;
    std::uint32_t lines = 0;
    std::uint32_t flags = 0;
    if (block->dwULY == 0) {
        if (page->dwLength % 8 != 0 && !keepsLineCounts()) {
            page->dwLength = roundDown8(page->dwLength);
        }
        if (block->dwLength == 0 || block->dwWidth == 0) {
            return kImageFailed;
        }
        // sized for the larger of the block and the band the builder will be handed
        const std::uint32_t measured = std::max<std::uint32_t>(
            block->dwLength, extended->dwLength > 0 ? extended->dwLength - 1 : 0);
        const Rect bounds{
            0, 0, static_cast<std::int16_t>(std::min<std::uint32_t>(measured, INT16_MAX)),
            static_cast<std::int16_t>(std::min<std::uint32_t>(block->dwWidth, INT16_MAX))};
        const std::int32_t opened = openBandStream(face, image, bounds, *control, tables);
        if (opened != kImageBlockDone) {
            return opened;
        }
        if (extended->dwLength == 0) {
            ImageEvtLog(face, 0x1240, 1, 0);
            return kImageFailed;
        }
        lines = extended->dwLength - 1;
        flags = kBandFirst;
        if (last) {
            if (!keepsLineCounts()) {
                lines = roundDown8(lines);
            }
            flags = kBandWhole;
        }
    } else if (last) {
        if (extended->dwLength <= 1) {
            ImageEvtLog(face, 0x1250, 1, static_cast<std::int32_t>(extended->dwLength));
            return kImageFailed;
        }
        lines = extended->dwLength - 2;
        if (!keepsLineCounts()) {
            lines = roundDown8(lines);
        }
        flags = kBandLast;
    } else {
        if (extended->dwLength <= 1) {
            ImageEvtLog(face, 0x1260, 1, static_cast<std::int32_t>(extended->dwLength));
            return kImageFailed;
        }
        lines = extended->dwLength - 2;
        if (m_variant.roundsLines) {
            lines = roundDown8(lines);
        }
        flags = kBandMiddle;
    }
    block->dwLength = lines;
    if (m_pWorkBuf[face] == nullptr || lines > INT16_MAX || extended->dwWidth > INT16_MAX) {
        return kImageFailed;  // no band was opened for this page, or a band JPEG cannot hold it
    }
    const Rect bounds{0, 0, static_cast<std::int16_t>(lines),
                      static_cast<std::int16_t>(extended->dwWidth)};
    std::uint32_t bandSize = 0;
    std::int32_t error = 0;
    auto compress = [&](ComponentInstance compressor) {
        return fiJpgConvExec(m_hJpeg[face], static_cast<std::uint16_t>(page->dwLength),
                             extended->dwWidth, lines, flags, image, bounds, m_pWorkBuf[face],
                             m_cbWorkBuf[face], &bandSize, &error, compressor);
    };
    std::int32_t done = 0;
    if (gQTThreadSafe.load(std::memory_order_relaxed)) {
        done = compress(m_myComponent[face]);
    } else {
        std::lock_guard<std::mutex> lock(gCriticalSectionRegist);
        done = compress(m_myComponent[0]);
    }
    if (done != 1) {
        ImageEvtLog(face, 0x1270, 5, error);
        return error == kBuilderNoMemory || error == kOutOfMemoryClassic ? kImageNoMemory
                                                                         : kImageFailed;
    }
    if ((flags & kBandLast) != 0) {
        closeBandStream(face);
    }
    *size = bandSize;
    return kImageBlockDone;
}

std::int32_t FirmImage::TransEndImage(int face, LvDevCtlK230_LoopBuffer* loop,
                                      const _vortan_image_info* source,
                                      LvDevCtlK230_AutoBuffer* out, _vortan_image_info* block,
                                      _vortan_image_info* extended, _vortan_image_info* page,
                                      const K230_CONTROL_PARA* control,
                                      const K230_PARA_FROM_EEPROM* corrections,
                                      const Vortan_SEND_JPEGQ_DATA* tables,
                                      const std::uint8_t* lines, unsigned long bytesRead)
{
    (void)loop;
    if (lv::esc::traceMarksOn()) {
        std::uint8_t rec[56] = {};
        const std::uint16_t length = 48;
        std::memcpy(rec, &length, 2);
        lv::esc::geometryImage(*source, rec + 2);
        const std::string text =
            markText(face == 0 ? "::TransEndImage(front) start" : "::TransEndImage(back) start");
        lv::esc::traceMark(text.c_str(), rec, sizeof rec);
    }
    const double ky = yScale(face, *source, *extended, *corrections);
    const auto sourceLines = static_cast<double>(bytesRead / source->dwBytePerLine);
    const auto available = static_cast<std::uint64_t>(sourceLines / ky);
    if (available >= extended->dwLength) {
        return kImageBlockDone;
    }
    // Every line the face still has becomes a line of the page, down to the last one the
    // scanner measured: a later block's first line read is its margin line above, and the
    // missing margin line below repeats the last line in the interpolation.
    const std::uint64_t above = block->dwULY != 0 ? 1 : 0;
    if (available > above) {
        block->dwLength = static_cast<std::uint32_t>(available - above);
        extended->dwLength = static_cast<std::uint32_t>(available + 1);
        return kImageBlockDone;
    }
    // no line of its own left: the page ends with the lines already produced
    block->dwLength = 0;
    extended->dwLength = 0;
    page->dwLength = block->dwULY;
    std::uint32_t result = 0;
    const bool jpeg = (control->ucCompType & kCompTypeJpeg) != 0;
    if (jpeg) {
        extended->dwLength = 2;
        std::uint32_t size = 0;
        if (CreateJpegStream(face, lines, control, extended, block, page, true, tables, &size) !=
            kImageBlockDone) {
            return kImageFailed;
        }
        traceAppend(face, size, out);
        result = out->WriteBuffer(reinterpret_cast<const char*>(m_pWorkBuf[face]), size, true);
        traceAppended(face);
    } else {
        static const char kNothing = 0;
        traceAppend(face, 0, out);
        result = out->WriteBuffer(&kNothing, 0, true);
        traceAppended(face);
    }
    if (result == 0 || result == kCancelled) {
        return kImagePageEnded;
    }
    ImageEvtLog(face, jpeg ? 0x1120 : 0x1130, 6, static_cast<std::int32_t>(result));
    return kImageFailed;
}

std::int32_t FirmImage::EndSheet()
{
    {
        std::lock_guard<std::mutex> lock(m_ImgEndLengthCheck_CriticalSectionRegist);
        m_dwEndLength = 0;
    }
    std::int32_t status = 0;
    for (int face = 0; face < 2; ++face) {
        if (m_hJpeg[face] != nullptr) {
            std::int32_t termStatus = 0;
            fiJpgConvTerm(m_hJpeg[face], &termStatus);
            status = termStatus;
            m_hJpeg[face] = nullptr;
        }
        if (m_myComponent[face] != nullptr) {
            ComponentClose(m_myComponent[face]);
            m_myComponent[face] = nullptr;
        }
    }
    return status;
}
