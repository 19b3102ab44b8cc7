// JPEG page data.
//
// Contents
//   QTJPEG_CompressJPEG()   page -> JPEG handle (libjpeg-turbo through lvplat)
//   QTJPEG_ReadJPEG()       JPEG -> description and page
//   QTJPEG_ReadJPEGHeader() the header walk every stream editor here shares
//   QTJPEG_SplitJPEG()      a two-face stream -> two streams
//   QTJPEG_ChangeHeight()   patches the number of lines
//   QTJPEG_SaveImgFile()    JPEG page file with the creator comment
//
// Notes
//   (1) Every segment length read from the data is checked against the data's end: a
//       length shorter than its own two bytes or a segment that must be read past the end
//       gives -50, never a read outside the buffer.
#include "lvcore/JpegFiles.h"

#include "lvcore/Common.h"
#include "lvcore/TraceLog.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/Jpeg.h"
#include "lvplat/OsErrors.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>

using lv::os::genericFailure;
using lv::os::memFullErr;
using lv::os::paramErr;

// Turns page images into JPEG data and back, and edits JPEG streams without decoding them. The
// reader and the stream editors go through walkHeader, which steps from marker to marker up to the
// first scan header and lets a visitor take a marker over. Writing runs from QTJPEG_CompressJPEG,
// which makes the data and sets dataSize in the description, to QTJPEG_SaveImgFile, which puts in
// the creator comment and creates the file. Decoding needs a description filled by the header walk
// first, because the page is sized from it. Calls share gQTThreadSafe, which tells whether encoder
// calls may overlap, and the mutex that serializes them otherwise.
std::atomic<bool> gQTThreadSafe{lv::plat::kJpegThreadSafe};
// Taken by QTJPEG_CompressJPEG around the encoder call when gQTThreadSafe is false; the decoding
// paths do not take it.
std::mutex gCriticalSectionRegist;

namespace {

constexpr std::int32_t kCompressFailed = 9;
constexpr std::int32_t kBadName = -37;

// JPEG stores its 16-bit numbers high byte first. Reads p[0] and p[1], so the caller must have
// checked that both lie inside the data.
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

void putBe16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}

// 0xC0 to 0xCF are the frame header codes except three that share the range: 0xC4 (Huffman
// tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning). Taking one of those for a frame
// would read its payload as width and height.
bool isFrameHeader(std::uint8_t m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

bool isSkippedByLength(std::uint8_t m) { return m == 0xC4 || m == 0xDB || m == 0xFE || m == 0xD0; }

bool isApp(std::uint8_t m) { return m >= 0xE0 && m <= 0xEF; }

struct Marker
{
    std::uint32_t ffPos = 0;  // position of its 0xFF
    // For a marker with a segment this is the position of its length word.
    std::uint32_t after = 0;  // just behind the marker byte
    std::uint8_t code = 0;
};

// Next marker at or after pos; false when the data ends first.
bool findMarker(const std::uint8_t* data, std::uint32_t length, std::uint64_t pos, Marker* out)
{
    // Positions are 64 bits wide so that adding a segment length to a 32-bit position cannot wrap
    // round and pass the checks against length.
    while (pos < length) {
        while (pos < length && data[pos] != 0xFF) {
            ++pos;
        }
        // A marker may be preceded by several 0xFF fill bytes, and the last one counts as its
        // start. With FF FF DA at 10, ffPos is 11 and after is 13.
        while (pos < length && data[pos] == 0xFF) {
            ++pos;
        }
        // The data ends in 0xFF bytes with no code behind them, so there is no marker to report.
        if (pos >= length) {
            return false;
        }
        if (data[pos] == 0x00) {  // a stuffed byte, not a marker
            ++pos;
            continue;
        }
        out->ffPos = static_cast<std::uint32_t>(pos - 1);
        out->after = static_cast<std::uint32_t>(pos + 1);
        out->code = data[pos];
        return true;
    }
    return false;
}

// Position behind the length-counted segment at pos; -50 for a missing or short length word.
std::int32_t skipByLength(const std::uint8_t* data, std::uint32_t length, std::uint64_t pos,
                          std::uint64_t* next)
{
    // Only the length word itself must lie inside the data. The segment may reach past the end, so
    // *next can exceed length, and a caller that reads the payload has to compare the two itself.
    if (pos + 2 > length) {
        return paramErr;
    }
    const std::uint16_t segment = be16(data + pos);
    // The length counts its own two bytes, so 0 or 1 is malformed; accepting 0 would also leave
    // the position where it was.
    if (segment < 2) {
        return paramErr;
    }
    *next = pos + segment;
    return 0;
}

// What a visitor returns to walkHeader: handle the marker as usual, end the walk successfully, or
// pass over the segment by its length without looking into it. The values are not negative because
// negative results are error codes.
enum Visit
{
    kDefault = 0,
    kStop = 1,
    kSkipSegment = 2,
};

// The header walk. visit(marker, pos behind the marker) may take over a marker; a negative
// result ends the walk with that code. *endPos: where the walk ended (behind the scan
// header when one was reached).
template <typename Visitor>
std::int32_t walkHeader(std::uint8_t* data, std::uint32_t length, ImageDescription* desc,
                        bool halveWidth, std::uint64_t* endPos, Visitor&& visit)
{
    std::uint64_t pos = 0;
    bool jfxx = false;
    std::int32_t result = 0;
    Marker m;
    while (pos < length) {
        // Running out of markers is no error: the walk ends at length with 0, even when no frame
        // header was met. Callers that need a frame therefore test the width in the description.
        if (!findMarker(data, length, pos, &m)) {
            pos = length;
            break;
        }
        // A marker that none of the branches below handles, such as 0xD8, continues from here,
        // right behind its code byte, and findMarker looks for the next 0xFF.
        pos = m.after;
        // The visitor runs before the built-in handling, so it sees a marker even where the walk
        // would pass over it, and it can patch the segment in place.
        const int action = visit(m.code, m.after);
        if (action < 0) {
            *endPos = pos;
            return action;
        }
        if (action == kStop) {
            break;
        }
        std::uint64_t next = pos;
        std::int32_t err = 0;
        // A scan header is passed by its length so that the end position is the first byte of
        // entropy-coded data, which is where QTJPEG_SplitJPEG starts. Frame headers met while jfxx
        // is set are passed over too and leave the description alone.
        if (action == kSkipSegment || (isFrameHeader(m.code) && jfxx) ||
            isSkippedByLength(m.code) || m.code == 0xDA) {
            err = skipByLength(data, length, pos, &next);
        } else if (isFrameHeader(m.code)) {
            // The handlers take a 32-bit position and move it behind what they consumed; the copy
            // keeps m.after unchanged.
            std::uint32_t p = m.after;
            err = QTJPEG_HandleSOFMarker(data, length, &p, desc, halveWidth);
            next = p;
        } else if (isApp(m.code)) {
            std::uint32_t p = m.after;
            result = QTJPEG_HandleAPPOMarker(m.code, data, length, &p, desc, &jfxx);
            next = p;
            err = result;
        } else if (m.code == 0xCC) {  // DAC
            if (pos + 4 > length) {
                err = paramErr;
            } else {
                const std::uint64_t segment = be16(data + pos);
                next = pos +
                       static_cast<std::uint64_t>(be16(data + pos + 2)) *
                           (segment >= 2 ? segment - 2 : 0) +
                       4;
            }
        } else if (m.code == 0xD9) {
            jfxx = false;
        }
        if (err != 0) {
            *endPos = pos;
            return err;
        }
        pos = next;
        // The walk must stop at the scan header, because the bytes behind it are compressed data
        // and not segments.
        if (m.code == 0xDA) {
            break;
        }
    }
    *endPos = pos;
    return result;
}

// Fills the description from a frame header. It leaves version, hRes, vRes and dataSize alone: the
// first three come from the APP0 segment, which normally precedes the frame, and clearing them
// here would lose them.
void fillFromFrame(ImageDescription* desc, std::uint16_t width, std::uint16_t height,
                   std::int16_t depth)
{
    desc->idSize = 86;
    desc->cType = kJpegCodecType;
    desc->spatialQuality = 512;
    desc->width = width;
    desc->height = height;
    desc->frameCount = 1;
    static constexpr char kName[] = "Lumivane_Jpeg";
    // The name is a counted string: its first byte holds the length, here 13, and the text follows
    // without a terminating zero.
    desc->name[0] = static_cast<char>(sizeof kName - 1);
    std::memcpy(desc->name + 1, kName, sizeof kName - 1);
    desc->depth = depth;
    desc->clutID = -1;
}

// Converts to 16.16 fixed point, rounding down: 300 becomes 300 * 65536 = 19660800. From 32768
// upward the product no longer fits 32 signed bits and the largest value is returned.
std::int32_t toFixed(double value)
{
    const double fixed = std::floor(value * 65536.0);
    if (fixed >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();  // saturates instead of wrapping
    }
    return static_cast<std::int32_t>(fixed);
}

// Decodes into a new page of the description's size and depth. The page is made only once
// the decoder has weighed the frame against its data, so a short stream claiming a huge
// frame costs no page.
std::int32_t decodeInto(const std::uint8_t* data, std::uint32_t length,
                        const ImageDescription* desc, LVIMG** outPage)
{
    // Depths 40 and 8 both mean one gray byte per pixel to the decoder, and 32 means XRGB. Any
    // other depth has no pixel format here and is refused.
    const bool gray = desc->depth == 40 || desc->depth == 8;
    // A size of 0 is how a stream without a usable frame header shows up. The limit 0x7FFF is the
    // largest value a Rect coordinate holds; 40000 would turn negative in the cast below.
    if (desc->width == 0 || desc->height == 0 || (!gray && desc->depth != 32) ||
        desc->width > 0x7FFF || desc->height > 0x7FFF) {
        return paramErr;
    }
    const Rect bounds{0, 0, static_cast<std::int16_t>(desc->height),
                      static_cast<std::int16_t>(desc->width)};
    LVIMG* page = nullptr;
    std::int32_t created = paramErr;  // stays so when the data does not match its description
    const auto status = lv::plat::jpegDecompress(
        std::span<const std::uint8_t>(data, length),
        gray ? lv::plat::JpegPixels::Gray8 : lv::plat::JpegPixels::XRGB32, kMaxJpegPageBytes,
        [&](const lv::plat::JpegInfo& info, std::size_t& rowBytes) -> std::uint8_t* {
            // The decoder reports the size it found in the data itself. It has to equal the
            // description, since the page is created from the description and filled by the
            // decoder; null stops the decoding before a page exists.
            if (info.width != desc->width || info.height != desc->height) {
                return nullptr;
            }
            created = CreateNewLVIMGPtr(&page, &bounds, desc->depth);
            if (created != 0) {
                return nullptr;
            }
            // The page chooses its own row stride, and the decoder must step by it and not by
            // width times bytes per pixel.
            rowBytes = static_cast<std::size_t>(page->rowBytes);
            return page->data;
        });
    // The page may already exist when decoding fails halfway, so it is released here and *outPage
    // is left unwritten.
    if (status != lv::plat::JpegStatus::Ok) {
        DisposeLVIMG(page);
        // A lack of memory is reported only when the frame exceeds the page limit or the page
        // could not be created for want of memory. If the callback refused a size mismatch,
        // created is still paramErr and that is the result.
        if (status == lv::plat::JpegStatus::TooLarge ||
            (status == lv::plat::JpegStatus::OutOfMemory && created == memFullErr)) {
            return memFullErr;
        }
        return paramErr;
    }
    *outPage = page;
    return 0;
}

}  // namespace

// A JpegHandle is a vector made with new. Deleting null does nothing, so a handle that
// QTJPEG_SaveImgFile has already released and cleared may be passed again.
void DisposeJpegHandle(JpegHandle handle) { delete handle; }

// Reads a frame header whose length word is at *position, fills the description and moves
// *position behind the segment. With halveWidth it also writes half the width back into data. On
// an error *position is unchanged.
std::int32_t QTJPEG_HandleSOFMarker(std::uint8_t* data, std::uint32_t length,
                                    std::uint32_t* position, ImageDescription* desc,
                                    bool halveWidth)
{
    if (data == nullptr || position == nullptr || desc == nullptr) {
        return paramErr;
    }
    const std::uint64_t pos = *position;
    // The fields read here take 8 bytes: length (2), precision (1), lines (2), samples per line
    // (2) and component count (1). Both the data and the segment must hold them.
    if (pos + 8 > length || be16(data + pos) < 8) {
        return paramErr;
    }
    const std::uint16_t segment = be16(data + pos);
    const std::uint16_t lines = be16(data + pos + 3);
    std::uint16_t samples = be16(data + pos + 5);
    // An odd width rounds down: 5101 becomes 2550. The new width is written before the component
    // count is checked, so an error further down leaves data altered; QTJPEG_SplitJPEG passes a
    // copy for this walk.
    if (halveWidth) {
        samples = static_cast<std::uint16_t>(samples / 2);
        putBe16(data + pos + 5, samples);
    }
    // With zero lines or samples the description is not filled and the result is still 0. A width
    // of 1 that was halved ends here too.
    if (lines != 0 && samples != 0) {
        const std::uint8_t components = data[pos + 7];
        std::int16_t depth = 0;
        // Three or four components are decoded to 32-bit pixels and a single one to gray, which
        // gets depth 40.
        if (components == 3 || components == 4) {
            depth = 32;
        } else if (components == 1) {
            depth = 40;
        } else {
            LvTraceFailure("QTJPEG_HandleSOFMarker", 0, paramErr,
                           "The number of the components is not correct.");
            return paramErr;
        }
        fillFromFrame(desc, samples, lines, depth);
    }
    *position = static_cast<std::uint32_t>(pos + segment);
    return 0;
}

// Handles an APPn segment whose length word is at *position. JFIF supplies version and resolution,
// JFXX sets *jfxx, and markers other than 0xE0 are passed over by length.
std::int32_t QTJPEG_HandleAPPOMarker(std::uint8_t marker, const std::uint8_t* data,
                                     std::uint32_t length, std::uint32_t* position,
                                     ImageDescription* desc, bool* jfxx)
{
    if (data == nullptr || position == nullptr || desc == nullptr || jfxx == nullptr) {
        return paramErr;
    }
    const std::uint64_t pos = *position;
    std::uint64_t next = 0;
    if (skipByLength(data, length, pos, &next) != 0) {
        return paramErr;
    }
    const std::uint16_t segment = be16(data + pos);
    // A JFIF segment without a thumbnail has length 16, which leaves 14 bytes behind the length
    // word. A shorter APP0 cannot hold all the fields read below and is passed over. The new
    // position is capped one past the data, which is enough to end the walk.
    if (marker != 0xE0 || segment - 2 < 14) {
        *position = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, length + 1ULL));
        return 0;
    }
    if (next > length) {
        return paramErr;  // the identifier and fields lie past the data
    }
    const std::uint8_t* id = data + pos + 2;
    if (std::memcmp(id, "JFIF\0", 5) == 0) {
        const std::uint16_t version = be16(data + pos + 7);
        // The high byte is the major version, so 1.01 is 0x0101 = 257, and anything up to 0xFF has
        // major version 0 and is refused.
        if (version <= 0xFF) {
            LvTraceFailure("QTJPEG_HandleAPPOMarker", 0, paramErr,
                           "The version of JPEG is not correct.");
            return paramErr;
        }
        desc->version = static_cast<std::int16_t>(version);
        const std::uint8_t unit = data[pos + 9];
        const std::uint16_t x = be16(data + pos + 10);
        const std::uint16_t y = be16(data + pos + 12);
        // The resolution is stored as dots per inch in 16.16. Unit 0 gives only a pixel aspect
        // ratio, so 1:1 becomes 72 by 72. Unit 1 is already per inch. Unit 2 is per centimetre:
        // 118 becomes 118 * 2.54 = 299.72.
        switch (unit) {
            case 0:
                desc->hRes = toFixed(72.0 * x);
                desc->vRes = toFixed(72.0 * y);
                break;
            case 1:
                desc->hRes = toFixed(x);
                desc->vRes = toFixed(y);
                break;
            case 2:
                desc->hRes = toFixed(2.54 * x);
                desc->vRes = toFixed(2.54 * y);
                break;
            default:
                desc->hRes = x;
                desc->vRes = y;
                break;
        }
        *position = static_cast<std::uint32_t>(next);
        return 0;
    }
    if (std::memcmp(id, "JFXX\0", 5) == 0) {
        const std::uint8_t code = data[pos + 7];
        if (code != 0x10 && code != 0x11 && code != 0x13) {
            LvTraceFailure("QTJPEG_HandleAPPOMarker", 0, paramErr,
                           "The APP extension of JPEG is not correct.");
            return paramErr;
        }
        *jfxx = true;
        *position = static_cast<std::uint32_t>(pos + 8);
        return 0;
    }
    *position = static_cast<std::uint32_t>(pos + 7);
    return 0;
}

// *position is the data length on entry and the end of the header on return, also after an error.
// The end can lie past the data when the last segment claims more bytes than there are, so a
// caller that goes on from it must compare it with the length.
std::int32_t QTJPEG_ReadJPEGHeader(std::uint8_t* data, std::uint32_t* position,
                                   ImageDescription* desc, bool halveWidth)
{
    if (data == nullptr || position == nullptr || desc == nullptr) {
        return paramErr;
    }
    const std::uint32_t length = *position;
    desc->dataSize = length;
    std::uint64_t end = 0;
    const std::int32_t err = walkHeader(data, length, desc, halveWidth, &end,
                                        [](std::uint8_t, std::uint32_t) { return kDefault; });
    *position = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFULL));
    return err;
}

// Writes lines into the frame headers met before the first scan header and leaves the compressed
// data alone. The result is 0 even when no frame header was found. An error in a later segment
// does not undo a change already made.
std::int32_t QTJPEG_ChangeHeight(std::uint8_t* data, std::uint32_t length, std::uint16_t lines)
{
    if (data == nullptr || length == 0) {
        return paramErr;
    }
    ImageDescription scratch;
    std::uint64_t end = 0;
    return walkHeader(data, length, &scratch, false, &end,
                      [&](std::uint8_t marker, std::uint32_t pos) -> int {
                          if (!isFrameHeader(marker)) {
                              return kDefault;
                          }
                          // The line count sits behind the length word (2) and the precision (1),
                          // at offsets 3 and 4, so five bytes must be present.
                          if (static_cast<std::uint64_t>(pos) + 5 > length) {
                              return paramErr;
                          }
                          putBe16(data + pos + 3, lines);
                          // Passing over the segment keeps the frame handler out, so its check of
                          // the component count cannot fail the patch.
                          return kSkipSegment;
                      });
}

// Looks for a marker up to and including the first scan header. On a hit *position is the marker's
// length word and *segmentLength counts that word too. A marker that is absent gives 0 with
// *position 0; no hit can be at 0, because two marker bytes come first.
std::int32_t QTJPEG_FindJPEGMarker(std::uint8_t marker, const std::uint8_t* data,
                                   std::uint32_t length, std::uint32_t* position,
                                   std::uint32_t* segmentLength)
{
    if (marker == 0 || data == nullptr || length == 0 || position == nullptr ||
        segmentLength == nullptr) {
        return paramErr;
    }
    *position = 0;
    *segmentLength = 0;
    ImageDescription scratch;
    std::uint64_t end = 0;
    // the walk only reads; the cast lets it share the editors' walker
    auto* bytes = const_cast<std::uint8_t*>(data);
    bool found = false;
    const std::int32_t err = walkHeader(
        bytes, length, &scratch, false, &end, [&](std::uint8_t code, std::uint32_t pos) -> int {
            if (code != marker) {
                // Nothing here needs the description, so frame headers are passed over by length
                // and not interpreted.
                return isFrameHeader(code) ? kSkipSegment : kDefault;
            }
            std::uint64_t next = 0;
            // The whole segment must lie inside the data, which lets callers use position plus
            // segmentLength as an end without another check.
            if (skipByLength(data, length, pos, &next) != 0 || next > length) {
                return paramErr;
            }
            *position = pos;
            *segmentLength = be16(data + pos);
            found = true;
            return kStop;
        });
    if (err != 0 && !found) {
        return err;
    }
    return 0;
}

// Encodes the page into a new handle that the caller owns and must release with DisposeJpegHandle.
// *out is null after a failure. desc supplies the resolution and receives dataSize, which is
// written only on success.
std::int32_t QTJPEG_CompressJPEG(const LVIMG* page, ImageDescription* desc, std::uint32_t quality,
                                 std::uint16_t imageType, JpegHandle* out)
{
    constexpr const char* kTag = "QTJPEG_CompressJPEG";
    if (out != nullptr) {
        *out = nullptr;
    }
    if (page == nullptr || page->data == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "theWorld is NULL");
        return paramErr;
    }
    if (desc == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "hDesc is NULL");
        return paramErr;
    }
    if (out == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "Data pointer is NULL");
        return paramErr;
    }
    // The type is only checked for the range 0 to 2; the pixel format follows from the page's
    // depth.
    if (imageType > 2) {
        LvTraceFailure(kTag, 0, paramErr, "parameter u16ImgType is an invalid type.");
        return paramErr;
    }
    lv::plat::JpegPixels format;
    if (page->depth == 32) {
        format = lv::plat::JpegPixels::XRGB32;
    } else if (page->depth == 8 || page->depth == 40) {
        format = lv::plat::JpegPixels::Gray8;
    } else {
        LvTraceFailure(kTag, 0, kCompressFailed, "CompressImage Failed.");
        return kCompressFailed;
    }
    auto* data = new (std::nothrow) std::vector<std::uint8_t>();
    if (data == nullptr) {
        LvTraceFailure(kTag, 0, genericFailure, "Return value of NewHandle() is NULL.");
        return genericFailure;
    }
    lv::plat::JpegEncodeOptions options;
    options.quality = lv::plat::jpegQualityFromScale(quality);
    // The resolution is taken as a whole number here: 300 is passed on as 300, while values below
    // 1 or above 65535 become 0, since the encoder's fields have 16 bits.
    auto dpi = [](std::int32_t res) {
        return static_cast<std::uint16_t>(res > 0 && res <= 0xFFFF ? res : 0);
    };
    options.xDpi = dpi(desc->hRes);
    options.yDpi = dpi(desc->vRes);
    // With null the text follows the type of the connected scanner.
    const char* creator = GetCommentWithHardWareType(nullptr);
    options.comment = creator != nullptr ? creator : "";
    options.optimizeHuffman = true;  // page files and PDF pages: smaller, same pixels
    auto run = [&] {
        return lv::plat::jpegCompress(page->data, format, static_cast<std::uint32_t>(page->width),
                                      static_cast<std::uint32_t>(page->height),
                                      static_cast<std::size_t>(page->rowBytes), options, *data);
    };
    lv::plat::JpegStatus status;
    // Relaxed order is enough because the flag only chooses whether to lock; no other data is
    // published through it.
    if (gQTThreadSafe.load(std::memory_order_relaxed)) {
        status = run();
    } else {
        std::lock_guard<std::mutex> lock(gCriticalSectionRegist);
        status = run();
    }
    // dataSize has 32 bits, so a longer stream counts as a failed compression instead of being
    // recorded with a cut-off size.
    if (status != lv::plat::JpegStatus::Ok || data->size() > 0xFFFFFFFFULL) {
        delete data;
        LvTraceFailure(kTag, 0, kCompressFailed, "CompressImage Failed.");
        return kCompressFailed;
    }
    desc->dataSize = static_cast<std::uint32_t>(data->size());
    *out = data;
    return 0;
}

// On success the caller owns both the description and the page. On failure both outputs are null,
// because they are cleared first and set only once everything has worked.
std::int32_t QTJPEG_ReadJPEG(const std::uint8_t* data, std::uint32_t length,
                             ImageDescription** outDesc, LVIMG** outPage)
{
    constexpr const char* kTag = "QTJPEG_ReadJPEG";
    if (outPage != nullptr) {
        *outPage = nullptr;
    }
    if (outDesc != nullptr) {
        *outDesc = nullptr;
    }
    if (data == nullptr || outPage == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "buf is NULL");
        return paramErr;
    }
    if (outDesc == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "phDesc is NULL");
        return paramErr;
    }
    if (length == 0) {
        LvTraceFailure(kTag, 0, paramErr, "len is 0");
        return paramErr;
    }
    ImageDescription* desc = NewImageDescription();
    if (desc == nullptr) {
        LvTraceFailure(kTag, 0, genericFailure, "Return value of NewHandle() is NULL.");
        return genericFailure;
    }
    // the walk does not write without width halving; it shares the editors' signature
    std::uint32_t position = length;
    std::int32_t err =
        QTJPEG_ReadJPEGHeader(const_cast<std::uint8_t*>(data), &position, desc, false);
    // The header must come first: it gives the description the width, height and depth from which
    // decodeInto creates the page. A header walk that found no frame is turned down there.
    if (err == 0) {
        err = decodeInto(data, length, desc, outPage);
    }
    if (err != 0) {
        DisposeImageDescription(desc);
        return err;
    }
    *outDesc = desc;
    return 0;
}

// Decodes one half made by QTJPEG_SplitJPEG. There is no header walk, so desc must already carry
// the halved width, the height and the depth. It stays the caller's, also on failure.
std::int32_t QTJPEG_ReadSplitedJPEG(const std::uint8_t* data, std::uint32_t length,
                                    ImageDescription* desc, LVIMG** outPage)
{
    if (outPage != nullptr) {
        *outPage = nullptr;
    }
    if (data == nullptr || length == 0 || desc == nullptr || outPage == nullptr) {
        return paramErr;
    }
    desc->dataSize = length;
    return decodeInto(data, length, desc, outPage);
}

// Splits a stream in which restart intervals alternate between two faces lying side by side. Even
// intervals go to the first stream and odd ones to the second, without decoding. *data0 must come
// from malloc, because it is resized here; on success the caller owns *data0, *data1 and the
// description, which fits either half.
std::int32_t QTJPEG_SplitJPEG(std::uint8_t** data0, std::uint8_t** data1, std::uint32_t* length0,
                              std::uint32_t* length1, ImageDescription** outDesc)
{
    constexpr const char* kTag = "QTJPEG_SplitJPEG";
    if (outDesc != nullptr) {
        *outDesc = nullptr;
    }
    if (data0 == nullptr || *data0 == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "buf0 is NULL");
        return paramErr;
    }
    if (length0 == nullptr || *length0 == 0) {
        LvTraceFailure(kTag, 0, paramErr, "len1 is 0");
        return paramErr;
    }
    if (data1 == nullptr || length1 == nullptr || outDesc == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "buf1 is null");
        return paramErr;
    }
    *data1 = nullptr;
    ImageDescription* desc = NewImageDescription();
    if (desc == nullptr) {
        return genericFailure;
    }
    std::uint8_t* a = *data0;
    const std::uint32_t length = *length0;
    // the width is halved in a copy first, so a failed split leaves the caller's data as it was
    auto* b = static_cast<std::uint8_t*>(std::malloc(length));
    if (b == nullptr) {
        DisposeImageDescription(desc);
        return genericFailure;
    }
    std::memcpy(b, a, length);
    std::uint32_t p = length;
    std::int32_t err = QTJPEG_ReadJPEGHeader(b, &p, desc, true);
    if (err == 0 && (p > length || desc->width == 0)) {
        err = paramErr;  // no frame header, or the scan header runs past the data
    }
    // Both streams keep the header, so their write positions start right behind the scan header,
    // where reading starts too.
    std::uint64_t w0 = p;
    std::uint64_t w1 = p;
    Marker m;
    std::uint64_t read = p;
    std::uint64_t k = 0;
    while (err == 0) {
        if (!findMarker(a, length, read, &m)) {
            err = paramErr;  // truncated: no end of image
            break;
        }
        // The bytes between the read position and the next marker are one restart interval. With a
        // 600-byte header and intervals of 100, 80, 90 and 70 bytes, a receives 100 and 90, and b
        // receives 80 and 70.
        const std::size_t interval = m.ffPos - read;
        const bool first = (k % 2) == 0;
        std::uint64_t& w = first ? w0 : w1;
        std::uint8_t* target = first ? a : b;
        if (w + interval + 2 > length) {
            err = paramErr;
            break;
        }
        // The first stream is packed inside the buffer being read, so source and target can
        // overlap and memmove is needed. Its write position does not overtake the read position,
        // as a round writes no more than it has read.
        std::memmove(target + w, a + read, interval);
        w += interval;
        target[w] = 0xFF;
        // Restart markers must count 0 to 7 in turn within a stream, so they are renumbered: k = 0
        // and 1 give 0xD0 in either stream, 2 and 3 give 0xD1, and 16 starts again at 0xD0.
        target[w + 1] = static_cast<std::uint8_t>(0xD0 + (k / 2) % 8);
        w += 2;
        ++k;
        read = m.after;
        // Any marker other than a restart marker ends the scan. Its interval has already been
        // copied, and m stays on it for the tail below.
        if (m.code < 0xD0 || m.code > 0xD7) {
            break;
        }
    }
    if (err == 0 && k < 2) {
        err = paramErr;  // the second face has no data
    }
    if (err == 0) {
        // The tail runs from the closing marker to the end of the data. It goes over the two bytes
        // of the last restart marker, hence the -2. In the example above the streams end at 794
        // and 754 bytes with a two-byte tail.
        const std::size_t tail = length - m.ffPos;
        if (w0 - 2 + tail > length || w1 - 2 + tail > length) {
            err = paramErr;
        } else {
            // both streams end like the original, replacing their last restart marker
            std::memmove(a + w0 - 2, a + m.ffPos, tail);
            std::memcpy(b + w1 - 2, a + m.ffPos, tail);
            w0 = w0 - 2 + tail;
            w1 = w1 - 2 + tail;
            std::memcpy(a, b, p);  // the first stream takes the halved header too
        }
    }
    if (err != 0) {
        std::free(b);
        DisposeImageDescription(desc);
        LvTraceFailure(kTag, 0, err, "The split of the JPEG data failed.");
        return err;
    }
    // A failed realloc leaves the old block valid, so the longer block is kept and the split still
    // succeeds. After a successful one the old pointer must not be used again.
    if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(a, w0)); shrunk != nullptr) {
        *data0 = shrunk;
    }
    if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(b, w1)); shrunk != nullptr) {
        b = shrunk;
    }
    *length0 = static_cast<std::uint32_t>(w0);
    *data1 = b;
    *length1 = static_cast<std::uint32_t>(w1);
    *outDesc = desc;
    return 0;
}

namespace {

// Where the creator comment goes: the old comment segment [begin, end), or an empty range
// behind SOI and the APPn segments when the data has none.
std::int32_t commentRange(const std::uint8_t* data, std::uint32_t length, std::uint32_t* begin,
                          std::uint32_t* end)
{
    // Also guarantees the two SOI bytes that the search behind them starts from.
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return paramErr;  // never write in front of SOI
    }
    std::uint32_t pos = 0;
    std::uint32_t segment = 0;
    const std::int32_t err = QTJPEG_FindJPEGMarker(0xFE, data, length, &pos, &segment);
    if (err != 0) {
        return err;
    }
    // The position found is behind the two marker bytes. For SOI and an 18-byte APP0, a comment of
    // length 20 is found at 22, which gives the range 20 to 42.
    if (pos != 0) {
        *begin = pos - 2;  // from the marker's 0xFF
        *end = pos + segment;
        return 0;
    }
    // The comment goes behind the APPn segments because JFIF wants its APP0 directly after SOI.
    // With SOI and one APP0 of length 16, the place is 2 + 2 + 16 = 20.
    std::uint64_t at = 2;
    while (at + 4 <= length && data[at] == 0xFF && isApp(data[at + 1])) {
        std::uint64_t next = 0;
        if (skipByLength(data, length, at + 2, &next) != 0 || next > length) {
            return paramErr;
        }
        at = next;
    }
    *begin = *end = static_cast<std::uint32_t>(at);
    return 0;
}

// symlink_status does not follow links, so a link whose target is missing also counts as a taken
// name.
bool nameTaken(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

// Writes the first length bytes with the creator comment in place of the old one. On success the
// handle stays with the caller and *url holds the name really used. Once the url and the handle
// have been accepted, a failure releases the handle and sets it to null.
std::int32_t QTJPEG_SaveImgFile(JpegHandle* data, std::uint32_t length, std::uint16_t imageType,
                                std::filesystem::path* url)
{
    constexpr const char* kTag = "QTJPEG_SaveImgFile";
    LvTraceEnter(kTag);
    if (url == nullptr || url->empty()) {
        LvTraceFailure(kTag, 0, paramErr, "url is NULL");
        return paramErr;
    }
    if (data == nullptr || *data == nullptr) {
        LvTraceFailure(kTag, 0, paramErr, "Data handle is NULL");
        return paramErr;
    }
    auto fail = [&](std::int32_t code, const char* text) {
        LvTraceFailure(kTag, 0, code, text);
        DisposeJpegHandle(*data);
        *data = nullptr;
        return code;
    };
    if (imageType > 2) {
        return fail(paramErr, "parameter u16ImgType is an invalid type.");
    }
    const std::vector<std::uint8_t>& bytes = **data;
    if (length > bytes.size()) {
        return fail(paramErr, "The data is shorter than its length.");
    }
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    if (commentRange(bytes.data(), length, &begin, &end) != 0) {
        return fail(paramErr, "QTJPEG_FindJPEGMarker Failed.");
    }
    const char* creator = GetCommentWithHardWareType(nullptr);
    if (creator == nullptr) {
        return fail(paramErr, "No creator text.");
    }
    const std::size_t textLength = std::strlen(creator);
    // The segment's 16-bit length counts itself, which leaves 65533 bytes for the text.
    if (textLength > 0xFFFF - 2) {
        return fail(paramErr, "The creator text is too long.");
    }

    std::filesystem::path target = *url;
    // A taken name gets a number in place of its extension: scan.jpg leads to scan000.jpg, then
    // scan001.jpg, up to scan254.jpg. When those are taken as well, the call fails with kBadName.
    if (nameTaken(target)) {
        std::filesystem::path stem = target;
        stem.replace_extension();
        bool found = false;
        for (int n = 0; n <= 254 && !found; ++n) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%.3d.jpg", n);
            target = stem;
            target += suffix;
            found = !nameTaken(target);
        }
        if (!found) {
            return fail(kBadName, "Invalid name.");
        }
    }
    std::vector<std::uint8_t> file;
    try {
        file.reserve(length - (end - begin) + textLength + 4);
        file.insert(file.end(), bytes.begin(), bytes.begin() + begin);
        // The comment segment is the marker, the length with its own two bytes, and the text
        // without a terminating zero. A text of 300 bytes gives 302, stored as 01 2E.
        const std::uint8_t head[4] = {0xFF, 0xFE, static_cast<std::uint8_t>((textLength + 2) >> 8),
                                      static_cast<std::uint8_t>(textLength + 2)};
        file.insert(file.end(), head, head + 4);
        file.insert(file.end(), creator, creator + textLength);
        // Continues behind the old comment, which is dropped this way; with an empty range begin
        // equals end and nothing is lost. Bytes of the handle beyond length are not written.
        file.insert(file.end(), bytes.begin() + end, bytes.begin() + length);
    } catch (const std::bad_alloc&) {
        return fail(memFullErr, "No memory for the file.");
    }
    // the file appears under its name whole and synced, or not at all; a name taken meanwhile
    // is never overwritten
    const std::int32_t err = lv::plat::createFileAtomically(target, file);
    if (err != 0) {
        return fail(err, "FSWriteFork Failed.");
    }
    *url = target;
    LvTraceExit(kTag);
    return 0;
}

// Compresses the page and saves it. *url may come back with a numbered name, and desc receives the
// size of the compressed data, not of the file, whose comment may differ in length.
std::int32_t WriteLVIMGToJPEG(const LVIMG* page, ImageDescription* desc, std::uint32_t quality,
                              std::uint16_t imageType, std::filesystem::path* url)
{
    if (page == nullptr || desc == nullptr || url == nullptr) {
        return paramErr;
    }
    JpegHandle data = nullptr;
    std::int32_t err = QTJPEG_CompressJPEG(page, desc, quality, imageType, &data);
    if (err != 0) {
        return err;
    }
    // The length comes from dataSize, which the compression has just set, so the two calls cannot
    // change places.
    err = QTJPEG_SaveImgFile(&data, desc->dataSize, imageType, url);
    // Runs after success and failure alike: the handle is still held after a success or an early
    // refusal of the url, and null after the other failures.
    DisposeJpegHandle(data);
    return err;
}
