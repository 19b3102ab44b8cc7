// The imaging engine's page pipeline: one call turns the raw lines one block of output
// lines needs into the next piece of the face's output stream.
//
// Contents
//   FirmImage::ExecImageProc()     one block, step by step
//   FirmImage::ExtractValidArea()  the valid part of each raw line, offset and widened
//   extendedBlock(), placeWindow(), linesToConsume()   the block arithmetic
//
// Method
//   A block of output lines is produced with one margin line above it (all blocks but the
//   first) and one below it, which feed the interpolation across block borders. Its source
//   lines are copied out of the face's loop buffer without consuming them, cut to the valid
//   area with the scanner's X offset and magnification, cleared of colour fringes, resampled
//   to the output resolution with the scanner's Y magnifications, and cut to the scan window
//   of the centred paper path. The block then goes to the face's auto buffer as one JPEG
//   band or as raw lines, and only the source lines the next block no longer needs are
//   consumed: a later block's reading always starts at source line trunc(ky (uly - 1)).
//
// Notes
//   (1) Both faces of a sheet end at the same length: the face that ends first fixes it, and
//       the other face's blocks are cut at it or padded up to it with their last line. A
//       block that reaches that length ends its page there, so the longer face's stream
//       closes at the same line instead of running on past it.
//   (2) The length the faces share is read under the lock it is written under.
//   (3) A first block that is also a page's last and must be padded fills the padding behind
//       its own lines (it has no margin line above), and is padded to exactly the shared
//       length.
//   (4) Geometries that would place the window outside the resampled lines, or ask the band
//       builder for something other than packed colour lines, are refused before any pixel
//       moves.
#include "lvesc/FirmImage.h"

#include "EscTrace.h"
#include "FirmImageInternal.h"
#include "RemapKernel.h"

#include "lvesc/EscErrors.h"
#include "lvplat/Errors.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

using lv::esc::kCancelled;
using lv::esc::kImageBlockDone;
using lv::esc::kImageCancelled;
using lv::esc::kImageFailed;
using lv::esc::kImageMissingArgument;
using lv::esc::kImageNoMemory;
using lv::esc::kImagePageEnded;

namespace {

constexpr std::uint8_t kHardwareTypeK6400 = 22;
constexpr std::uint32_t kPaperPathWidth = 10368;  // 1/1200 inch, centred paper path
constexpr std::uint32_t kPaperUnitsPerInch = 1200;
constexpr double kSideMarginMm = 1.68;  // where a side-guided sheet's edge runs
constexpr double kMmPerInch = 25.4;

unsigned pixelBytes(const _vortan_image_info& g)
{
    return g.byImageComposition == kCompositionRgb ? 3 : 1;
}

// ceil of a product the pipeline counts with: truncated, plus 1 when below the product.
std::uint64_t ceilCount(double v)
{
    if (!(v > 0.0)) {
        return 0;
    }
    const auto t = static_cast<std::uint64_t>(v);
    return static_cast<double>(t) < v ? t + 1 : t;
}

std::int64_t truncCount(double v) { return v > 0.0 ? static_cast<std::int64_t>(v) : 0; }

std::int32_t pointerValue(const void* p)
{
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(p));
}

void traceStep(int face, std::uint16_t step, const _vortan_image_info& g)
{
    if (!lv::esc::traceOn(lv::esc::kTraceMaskStep)) {
        return;
    }
    std::uint8_t rec[24] = {};
    std::uint8_t image[48];
    lv::esc::geometryImage(g, image);
    rec[0] = lv::esc::faceKind(face);
    std::memcpy(rec + 2, &step, 2);
    std::memcpy(rec + 4, image, 16);
    lv::esc::traceRecord(0x401, lv::esc::kTraceMaskStep, rec, sizeof rec);
}

void traceExecStart(const std::string& text, const _vortan_image_info* source)
{
    if (!lv::esc::traceMarksOn()) {
        return;
    }
    std::uint8_t rec[56] = {};
    if (source != nullptr) {
        const std::uint16_t length = 48;
        std::memcpy(rec, &length, 2);
        lv::esc::geometryImage(*source, rec + 2);
    }
    lv::esc::traceMark(text.c_str(), rec, sizeof rec);
}

void traceExecEnd(const std::string& text, bool last)
{
    if (!lv::esc::traceMarksOn()) {
        return;
    }
    std::uint8_t rec[8] = {1, 0, static_cast<std::uint8_t>(last ? 1 : 0)};
    lv::esc::traceMark(text.c_str(), rec, sizeof rec);
}

// The resampling grid's shift when 300-dpi data are scaled down: half a source pixel to
// 150 dpi, 0.7 to 200 dpi, so the output samples sit between the sensor's pixels.
float gridOffset(std::uint16_t sourceRes, std::uint16_t targetRes)
{
    if (sourceRes != 300) {
        return 0.0f;
    }
    return targetRes == 150 ? 0.5f : targetRes == 200 ? 0.7f : 0.0f;
}

// The valid area of a line of working.dwWidth pixels: its width after the X magnification
// and the source pixel its pixel 0 shows (pixel x shows source pixel x + shift, clamped to
// the line, so the edges repeat).
struct ValidArea
{
    std::int64_t width;
    std::int64_t shift;
};

ValidArea validArea(int face, const _vortan_image_info& working,
                    const K230_PARA_FROM_EEPROM& corrections)
{
    const std::int64_t w = working.dwWidth;
    const int magnification = corrections.s8XMagnification[face];
    ValidArea a;
    a.width = static_cast<std::int64_t>(
        ceilCount(static_cast<double>(w) * (1.0 + magnification / 1000.0)));
    // the scanner's offset is in 600-dpi pixels
    const int xOffset = corrections.s8XOffset[face];
    int offset = xOffset;
    if (working.wXResolution <= 150) {
        offset = xOffset >> 2;
    } else if (working.wXResolution <= 225) {
        offset = 225 * xOffset / 600;
    } else if (working.wXResolution <= 300) {
        offset = xOffset >> 1;
    }
    // the widening is spread over both sides: resampling scales about the line's middle
    a.shift = offset - static_cast<std::int64_t>(magnification * static_cast<double>(w) / 2000.0);
    return a;
}

template <typename T>
bool growTo(std::vector<T>& v, std::size_t n)
{
    try {
        if (v.size() < n) {
            v.resize(n);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// The block with one margin line above (later blocks) and one below.
_vortan_image_info extendedBlock(const _vortan_image_info& block)
{
    _vortan_image_info ext = block;
    if (block.dwULY != 0) {
        ext.dwULY = block.dwULY - 1;
        ext.dwLength = block.dwLength + 2;
    } else {
        ext.dwLength = block.dwLength + 1;
    }
    return ext;
}

// Everything a call reads must describe buffers it can stay inside.
bool argumentsUsable(int face, const LvDevCtlK230_LoopBuffer* loop,
                     const LvDevCtlK230_AutoBuffer* out, const K230_CONTROL_PARA* control,
                     const _vortan_image_info* page, const _vortan_image_info& source,
                     const _vortan_image_info& block)
{
    if ((face != 0 && face != 1) || loop == nullptr || out == nullptr || control == nullptr ||
        page == nullptr) {
        return false;
    }
    if (source.wXResolution == 0 || source.wYResolution == 0 || block.wXResolution == 0 ||
        block.wYResolution == 0 || source.dwWidth == 0 || block.dwWidth == 0) {
        return false;
    }
    const std::uint64_t pb = pixelBytes(block);
    if (source.dwWidth * pb > source.dwBytePerLine || block.dwWidth * pb > block.dwBytePerLine) {
        return false;
    }
    const bool jpeg = (control->ucCompType & kCompTypeJpeg) != 0;
    // the band builder takes packed R, G, B lines
    return !jpeg || (block.byImageComposition == kCompositionRgb &&
                     block.dwBytePerLine == block.dwWidth * 3);
}

}  // namespace

namespace lv::esc {

void geometryImage(const _vortan_image_info& g, std::uint8_t* out)
{
    std::memset(out, 0, 48);
    auto put = [out](std::size_t offset, const auto& v) {
        std::memcpy(out + offset, &v, sizeof v);
    };
    put(offsetof(_vortan_image_info, byImageComposition), g.byImageComposition);
    put(offsetof(_vortan_image_info, wXResolution), g.wXResolution);
    put(offsetof(_vortan_image_info, wYResolution), g.wYResolution);
    put(offsetof(_vortan_image_info, dwWidth), g.dwWidth);
    put(offsetof(_vortan_image_info, dwLength), g.dwLength);
    put(offsetof(_vortan_image_info, dwULX), g.dwULX);
    put(offsetof(_vortan_image_info, dwULY), g.dwULY);
    put(offsetof(_vortan_image_info, dwPaperWidth), g.dwPaperWidth);
    put(offsetof(_vortan_image_info, dwPaperLength), g.dwPaperLength);
    put(offsetof(_vortan_image_info, byBitPerPixel), g.byBitPerPixel);
    put(offsetof(_vortan_image_info, dwBytePerLine), g.dwBytePerLine);
    put(offsetof(_vortan_image_info, dwSkipLine), g.dwSkipLine);
    put(offsetof(_vortan_image_info, dwBytePerSkipLine), g.dwBytePerSkipLine);
}

void traceBufferRecord(std::uint16_t id, std::uint32_t mask, int face, std::uint16_t word,
                       std::uint32_t bytes, const void* identity)
{
    std::uint8_t rec[16] = {};
    rec[0] = faceKind(face);
    const auto ident = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(identity));
    std::memcpy(rec + 2, &word, 2);
    std::memcpy(rec + 4, &bytes, 4);
    std::memcpy(rec + 8, &ident, 4);
    traceRecord(id, mask, rec, sizeof rec);
}

void traceBufferDone(std::uint16_t id, std::uint32_t mask, int face)
{
    std::uint8_t rec[8] = {};
    const std::uint16_t kind = faceKind(face);
    std::memcpy(rec, &kind, 2);
    traceRecord(id, mask, rec, sizeof rec);
}

}  // namespace lv::esc

struct FirmImage::FaceScratch
{
    std::vector<std::uint8_t> source;  // the block's source lines
    std::vector<std::uint8_t> output;  // the block's output lines, padding included
    std::vector<float> xRow;           // x position of each output column
    std::vector<float> yRows;          // y position of each output line
    lv::esc::RemapColumns columns;     // split from splitRow with the values in split
    std::vector<float> splitRow;
    std::array<std::int64_t, 5> split{};
    std::vector<lv::esc::FringeHls> fringeWork;
};

FirmImage::FirmImage() : FirmImage(Variant{"FirmImage", false, false, false, true}) {}

FirmImage::FirmImage(const Variant& variant)
    : m_scratch{std::make_unique<FaceScratch>(), std::make_unique<FaceScratch>()},
      m_variant(variant)
{
}

std::string FirmImage::markText(const char* rest) const
{
    return std::string(m_variant.name) + rest;
}

FirmImage::~FirmImage()
{
    (void)EndSheet();
    for (int face = 0; face < 2; ++face) {
        std::free(m_pWorkBuf[face]);
        m_pWorkBuf[face] = nullptr;
        m_cbWorkBuf[face] = 0;
    }
}

void FirmImage::SetScanModes(bool overScan, bool autoLengthDetect, std::uint8_t hardwareType)
{
    m_byOverScanMode = overScan ? 1 : 0;
    m_byAutoLengthDetect = autoLengthDetect ? 1 : 0;
    m_ucHardWareType = hardwareType;
}

void FirmImage::RecordEndLength(std::uint32_t pageLength)
{
    std::lock_guard<std::mutex> lock(m_ImgEndLengthCheck_CriticalSectionRegist);
    if (m_dwEndLength == 0) {
        m_dwEndLength = pageLength;
    }
}

std::uint32_t FirmImage::EndLength() const
{
    std::lock_guard<std::mutex> lock(m_ImgEndLengthCheck_CriticalSectionRegist);
    return m_dwEndLength;
}

double FirmImage::yScale(int face, const _vortan_image_info& source,
                         const _vortan_image_info& target,
                         const K230_PARA_FROM_EEPROM& corrections) const
{
    double ky = static_cast<double>(source.wYResolution) / target.wYResolution *
                (1.0 + corrections.s8YMagnification[face] / 2000.0);
    if (m_variant.alwaysUserYMagnification || m_ucHardWareType == kHardwareTypeK6400) {
        ky *= 1.0 + corrections.s8YUserMagnificaiton[face] / 1000.0;
    }
    return ky * (1.0 + corrections.s8YThermistorMagnification[face] / 2000.0);
}

FirmImageBuffer FirmImage::ExtractValidArea(int face, const std::uint8_t* lines,
                                            _vortan_image_info working,
                                            const K230_PARA_FROM_EEPROM* corrections,
                                            _vortan_image_info* result)
{
    const std::size_t pb = pixelBytes(working);
    const std::int64_t w = working.dwWidth;
    const std::size_t n = working.dwLength;
    const ValidArea area = validArea(face, working, *corrections);
    *result = working;
    result->dwWidth = static_cast<std::uint32_t>(area.width);
    result->dwBytePerLine = static_cast<std::uint32_t>(area.width * static_cast<std::int64_t>(pb));
    const std::size_t outStep = static_cast<std::size_t>(area.width) * pb;
    const std::size_t size = outStep * n;
    FirmImageBuffer out(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (!out) {
        ImageEvtLog(face, 0x1310, 2, -1, {static_cast<std::int32_t>(size), 0, 0});
        return nullptr;
    }
    for (std::size_t y = 0; y < n; ++y) {
        const std::uint8_t* in = lines + y * working.dwBytePerLine;
        std::uint8_t* line = out.get() + y * outStep;
        for (std::int64_t x = 0; x < area.width; ++x) {
            const std::int64_t from = std::clamp<std::int64_t>(x + area.shift, 0, w - 1);
            std::memcpy(line + x * static_cast<std::int64_t>(pb),
                        in + from * static_cast<std::int64_t>(pb), pb);
        }
    }
    return out;
}

std::int32_t FirmImage::ExecImageProc(int face, LvDevCtlK230_LoopBuffer* loop,
                                      _vortan_image_info* source,
                                      const K230_PARA_FROM_EEPROM* corrections,
                                      LvDevCtlK230_AutoBuffer* out, _vortan_image_info* block,
                                      const K230_CONTROL_PARA* control, _vortan_image_info* page,
                                      const Vortan_SEND_JPEGQ_DATA* tables, bool last)
{
    // memory for a block is the only thing that can throw here
    return lv::guardCall(markText("::ExecImageProc"), kImageNoMemory, [&] {
        return execBlock(face, loop, source, corrections, out, block, control, page, tables, last);
    });
}

std::int32_t FirmImage::execBlock(int face, LvDevCtlK230_LoopBuffer* loop,
                                  _vortan_image_info* source,
                                  const K230_PARA_FROM_EEPROM* corrections,
                                  LvDevCtlK230_AutoBuffer* out, _vortan_image_info* block,
                                  const K230_CONTROL_PARA* control, _vortan_image_info* page,
                                  const Vortan_SEND_JPEGQ_DATA* tables, bool last)
{
    traceExecStart(
        markText(face == 0 ? "::ExecImageProc(front) start" : "::ExecImageProc(back) start"),
        source);
    if (source == nullptr || corrections == nullptr || block == nullptr ||
        !argumentsUsable(face, loop, out, control, page, *source, *block)) {
        ImageEvtLog(face, 0x201, 1, 1,
                    {pointerValue(source), pointerValue(corrections), pointerValue(block)});
        return kImageMissingArgument;
    }
    const bool jpeg = (control->ucCompType & kCompTypeJpeg) != 0;
    const bool first = block->dwULY == 0;
    const std::size_t pb = pixelBytes(*block);
    const std::size_t sourceStep = source->dwBytePerLine;
    _vortan_image_info ext = extendedBlock(*block);

    const double kx = (1.0 + corrections->s8XMagnification[face] / 1000.0) * source->wXResolution /
                      block->wXResolution;
    const double ky = yScale(face, *source, *block, *corrections);

    FaceScratch& scratch = *m_scratch[face];

    // The source lines the block needs, copied without consuming them.
    const std::uint64_t wantedLines = ceilCount(ky * ext.dwLength) + 1;
    const std::uint64_t wantedBytes = wantedLines * sourceStep;
    if (wantedBytes > SIZE_MAX / 2 || !growTo(scratch.source, wantedBytes)) {
        ImageEvtLog(face, 0x240, 2, static_cast<std::int32_t>(wantedBytes),
                    {static_cast<std::int32_t>(wantedBytes), 0, 0});
        return kImageNoMemory;
    }
    std::uint8_t* lines = scratch.source.data();
    lv::esc::traceBufferRecord(0x304, lv::esc::kTraceMaskRead, face, 0,
                               static_cast<std::uint32_t>(wantedBytes), loop);
    unsigned long got = 0;
    bool end = false;
    const std::uint32_t read =
        loop->ReadBuffer(reinterpret_cast<char*>(lines), wantedBytes, &got, &end, kWaitForever);
    lv::esc::traceBufferDone(0x305, lv::esc::kTraceMaskReadDone, face);
    if (read == kCancelled) {
        return kImageCancelled;
    }
    if (read != 0) {
        ImageEvtLog(face, 0x260, 6, static_cast<std::int32_t>(read));
        return kImageFailed;
    }
    if (!end && got < wantedBytes) {
        ImageEvtLog(face, 0x266, 3, 0, {static_cast<std::int32_t>(got)});
        return kImageFailed;
    }
    std::uint64_t sourceLines = wantedLines;
    if (end) {
        const bool pageEndsHere = last;
        last = true;
        const std::int32_t ended = TransEndImage(face, loop, source, out, block, &ext, page,
                                                 control, corrections, tables, lines, got);
        if (ended == kImagePageEnded) {
            return kImagePageEnded;
        }
        if (ended < 0) {
            ImageEvtLog(face, 0x268, 4, ended);
            return kImageFailed;
        }
        sourceLines = got / sourceStep;
        // the face's data end beyond this block: the lines after it make a last block of
        // their own instead of being dropped with the block's margin
        const std::int64_t ownLines =
            truncCount(static_cast<double>(sourceLines) / ky) - (first ? 0 : 1);
        if (!pageEndsHere && ownLines > static_cast<std::int64_t>(block->dwLength)) {
            last = false;
        }
    }

    // Valid area: the X offset and magnification only decide which source pixel each pixel
    // of the area shows; the remap below reads through that, so no copy of the area is made.
    _vortan_image_info working = *source;
    working.byImageComposition = block->byImageComposition;
    working.dwLength = static_cast<std::uint32_t>(sourceLines);
    working.dwBytePerLine = source->dwBytePerLine;
    traceStep(face, 5, working);
    const ValidArea area = validArea(face, working, *corrections);
    _vortan_image_info valid = working;
    valid.dwWidth = static_cast<std::uint32_t>(area.width);
    valid.dwBytePerLine = static_cast<std::uint32_t>(area.width * static_cast<std::int64_t>(pb));

    // Colour fringes: the limiter works column by column, so it runs on the source lines
    // before their columns are shifted and repeated, with the same result.
    if (block->byImageComposition == kCompositionRgb) {
        traceStep(face, 6, valid);
        lv::esc::FringeHls* work = nullptr;
        if (lv::esc::needsFringeWork(valid.wXResolution, working.dwLength)) {
            const std::size_t entries =
                static_cast<std::size_t>(working.dwWidth) * working.dwLength;
            if (!growTo(scratch.fringeWork, entries)) {
                ImageEvtLog(
                    face, 0x2D20, 2, static_cast<std::int32_t>(entries * 3),
                    {static_cast<std::int32_t>(entries * sizeof(lv::esc::FringeHls)), 0, 0});
                return kImageNoMemory;
            }
            work = scratch.fringeWork.data();
        }
        lv::esc::limitFringes(lines, sourceStep, working.dwWidth, working.dwLength, work);
    }

    // Resampled geometry, and the lines both faces end at.
    _vortan_image_info resampled = valid;
    resampled.wXResolution = block->wXResolution;
    resampled.wYResolution = block->wYResolution;
    resampled.dwWidth = static_cast<std::uint32_t>(truncCount(valid.dwWidth / kx));
    resampled.dwBytePerLine = static_cast<std::uint32_t>(resampled.dwWidth * pb);
    resampled.dwLength = ext.dwLength;
    // the size the resampling maps are reported with: a float for every pixel of the
    // block's resampled lines, margins included, as the block stood before the page end
    // below may shorten it
    const auto mapBytes = static_cast<std::int32_t>(std::min<std::uint64_t>(
        std::uint64_t{ext.dwLength} * resampled.dwWidth * sizeof(float), INT32_MAX));
    const std::uint32_t endLength = EndLength();
    std::uint32_t pad = 0;
    if (endLength != 0) {
        std::uint32_t n = first ? ext.dwLength - 1 : ext.dwLength - 2;
        if (jpeg && n % 8 != 0 && !keepsLineCounts()) {
            n -= n % 8;
        }
        const std::uint32_t t = ext.dwULY + n + 1;
        const std::uint32_t reach = first ? n : t;  // the page's lines once this block is out
        if (last && endLength > reach) {
            pad = endLength - reach;
        } else if (endLength < t && endLength > ext.dwULY && n > endLength - ext.dwULY - 1) {
            ext.dwLength = endLength - ext.dwULY + 1;
            last = true;  // the page ends here for this face as well
        }
    }

    // The scan window of the centred paper path: only its columns of the block's own lines
    // are resampled, straight into the output lines (the margin lines only feed the taps).
    std::uint32_t windowLeft =
        ((kPaperPathWidth - valid.dwPaperWidth) >> 1) * block->wXResolution / kPaperUnitsPerInch +
        block->dwULX;
    if (m_variant.sideMargin) {
        // sheets run along one side of the path; over-scan keeps the margin in the page
        const std::uint32_t margin =
            m_byOverScanMode != 0
                ? 0
                : static_cast<std::uint32_t>(block->wXResolution * kSideMarginMm / kMmPerInch);
        windowLeft = margin + block->dwULX;
        // a window as wide as the sensor line has no room left for the margin: it starts
        // where it still fits
        const std::uint32_t columns = static_cast<std::uint32_t>(block->dwBytePerLine / pb);
        if (resampled.dwWidth >= columns && windowLeft > resampled.dwWidth - columns) {
            windowLeft = resampled.dwWidth - columns;
        }
    }
    const std::size_t blockStep = block->dwBytePerLine;
    if (static_cast<std::uint64_t>(windowLeft) * pb + blockStep > resampled.dwBytePerLine ||
        resampled.dwWidth == 0) {
        ImageEvtLog(face, 0x201, 1, 1,
                    {pointerValue(source), pointerValue(corrections), pointerValue(block)});
        return kImageMissingArgument;
    }
    traceStep(face, 7, valid);
    traceStep(face, 8, ext);
    const std::uint32_t firstLine = first ? 0 : 1;
    const std::uint32_t ownLines = ext.dwLength - 1 - firstLine;
    if (ownLines == 0) {
        pad = 0;  // nothing to repeat
    }
    const std::size_t outputColumns = blockStep / pb;
    if (!growTo(scratch.output, (static_cast<std::size_t>(ownLines) + pad) * blockStep)) {
        pad = 0;  // no room for the padding: the block goes out with its own lines
        if (!growTo(scratch.output, static_cast<std::size_t>(ownLines) * blockStep)) {
            ImageEvtLog(0, 0x1510, 2, -1, {static_cast<std::int32_t>(ownLines * blockStep), 0, 0});
            return kImageNoMemory;
        }
    }
    if (m_mapFailureForTesting == 1 || !growTo(scratch.xRow, outputColumns)) {
        ImageEvtLog(face, 0x270, 2, 0, {mapBytes, 0, 0});
        return kImageNoMemory;
    }
    if (m_mapFailureForTesting == 2 || !growTo(scratch.yRows, ownLines + 1)) {
        ImageEvtLog(face, 0x272, 2, 0, {mapBytes, 0, 0});
        return kImageNoMemory;
    }
    const float fkx = static_cast<float>(kx);
    const float base = static_cast<float>(truncCount(ky * ext.dwULY));
    const float fky = static_cast<float>(ky);
    const float lastSourceLine = static_cast<float>(working.dwLength - 1);
    if (m_variant.shiftedGrid) {
        const float ox = gridOffset(source->wXResolution, block->wXResolution);
        const float oy = source->wYResolution == 300 &&
                                 (block->wYResolution == 150 || block->wYResolution == 200)
                             ? gridOffset(source->wYResolution, block->wYResolution)
                             : ox;
        const float lastColumn = static_cast<float>(valid.dwWidth - 1);
        for (std::size_t x = 0; x < outputColumns; ++x) {
            scratch.xRow[x] =
                std::clamp(fkx * static_cast<float>(windowLeft + x) + ox, 0.0f, lastColumn);
        }
        for (std::uint32_t i = 0; i < ownLines; ++i) {
            const std::uint32_t y = firstLine + i;
            scratch.yRows[i] = std::clamp(fky * static_cast<float>(ext.dwULY + y) - base + oy, 0.0f,
                                          lastSourceLine);
        }
    } else {
        for (std::size_t x = 0; x < outputColumns; ++x) {
            scratch.xRow[x] = static_cast<float>(windowLeft + x) * fkx;
        }
        for (std::uint32_t i = 0; i < ownLines; ++i) {
            const std::uint32_t y = firstLine + i;
            scratch.yRows[i] =
                std::min(fky * static_cast<float>(ext.dwULY + y) - base, lastSourceLine);
        }
    }
    std::uint8_t* placed = scratch.output.data();
    // the columns stay the same from block to block of a page; split them once
    const std::array<std::int64_t, 5> split = {static_cast<std::int64_t>(outputColumns),
                                               valid.dwWidth, area.shift, working.dwWidth,
                                               static_cast<std::int64_t>(pb)};
    if (split != scratch.split || std::memcmp(scratch.xRow.data(), scratch.splitRow.data(),
                                              outputColumns * sizeof(float)) != 0) {
        lv::esc::splitColumns(scratch.xRow.data(), static_cast<int>(outputColumns),
                              static_cast<int>(valid.dwWidth), static_cast<int>(area.shift),
                              static_cast<int>(working.dwWidth), static_cast<int>(pb),
                              &scratch.columns);
        scratch.split = split;
        scratch.splitRow.assign(scratch.xRow.begin(), scratch.xRow.begin() + outputColumns);
    }
    lv::esc::remapRows(lines, static_cast<std::ptrdiff_t>(sourceStep),
                       static_cast<int>(working.dwLength), scratch.columns, static_cast<int>(pb),
                       scratch.yRows.data(), static_cast<int>(ownLines), placed,
                       static_cast<std::ptrdiff_t>(blockStep));
    for (std::uint32_t i = 0; i < pad; ++i) {
        std::memcpy(placed + (ownLines + i) * blockStep, placed + (ownLines - 1) * blockStep,
                    blockStep);
    }

    // Page end and the source lines the next block no longer needs.
    std::int64_t consumeLines = 0;
    if (last) {
        const std::uint32_t produced = first ? ext.dwLength - 1 : block->dwULY + ext.dwLength - 2;
        if (page->dwLength > produced) {
            std::uint32_t length = pad + produced;
            if (jpeg && length % 8 != 0 && !keepsLineCounts()) {
                length -= length % 8;
            }
            page->dwLength = length;
        }
        consumeLines =
            std::min<std::int64_t>(ext.dwLength, static_cast<std::int64_t>(sourceLines) - 2);
    } else if (first) {
        consumeLines = truncCount(ky * (static_cast<double>(ext.dwLength) - 2));
    } else {
        consumeLines = truncCount(ky * (static_cast<double>(block->dwULY) + ext.dwLength - 3)) -
                       truncCount(ky * (static_cast<double>(block->dwULY) - 1));
    }
    const std::uint64_t consumeBytes =
        static_cast<std::uint64_t>(std::max<std::int64_t>(consumeLines, 0)) * sourceStep;
    ext.dwLength += pad;

    // Output.
    std::uint32_t outputLines = ownLines + pad;
    std::uint32_t written = 0;
    if (jpeg) {
        std::uint32_t size = 0;
        const std::int32_t band =
            CreateJpegStream(face, placed, control, &ext, block, page, last, tables, &size);
        if (band != kImageBlockDone) {
            return band;
        }
        outputLines = block->dwLength;
        lv::esc::traceBufferRecord(0x302, lv::esc::kTraceMaskAppend, face, 0, size, out);
        written = out->WriteBuffer(reinterpret_cast<const char*>(m_pWorkBuf[face]), size, last);
        lv::esc::traceBufferDone(0x303, lv::esc::kTraceMaskAppended, face);
    } else {
        block->dwLength = outputLines;
        const auto bytes = static_cast<std::uint32_t>(outputLines * blockStep);
        lv::esc::traceBufferRecord(0x302, lv::esc::kTraceMaskAppend, face, 0, bytes, out);
        written = out->WriteBuffer(reinterpret_cast<const char*>(placed), bytes, last);
        lv::esc::traceBufferDone(0x303, lv::esc::kTraceMaskAppended, face);
    }
    if (written == kCancelled) {
        return kImageCancelled;
    }
    if (written != 0) {
        ImageEvtLog(face, jpeg ? 0x280 : 0x290, 6, static_cast<std::int32_t>(written));
        return kImageFailed;
    }

    lv::esc::traceBufferRecord(0x304, lv::esc::kTraceMaskRead, face, 3,
                               static_cast<std::uint32_t>(outputLines * blockStep), out);
    const std::uint32_t consumed = loop->FinishReadBuf(consumeBytes);
    lv::esc::traceBufferDone(0x305, lv::esc::kTraceMaskReadDone, face);
    if (consumed == kCancelled) {
        return kImageCancelled;
    }
    if (consumed != 0) {
        ImageEvtLog(face, 0x2A0, 6, static_cast<std::int32_t>(consumed));
        return kImageFailed;
    }
    traceExecEnd(markText(face == 0 ? "::ExecImageProc(front) end" : "::ExecImageProc(back) end"),
                 last);
    return last ? kImagePageEnded : kImageBlockDone;
}
