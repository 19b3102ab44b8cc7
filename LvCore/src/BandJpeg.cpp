// Band JPEG builder.
//
// Method
//   Every band is compressed as a complete JPEG with the same tables, so every band's header
//   has the same length. The first band keeps its header, gains a DRI segment in front of its
//   scan header (one restart interval = the 8 x 8 blocks of a band) and the whole image's
//   height in its frame header; later bands keep only their entropy-coded data behind an RST
//   marker; the last band ends with EOI.
#include "lvcore/BandJpeg.h"

#include "lvplat/Jpeg.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Compresses an image handed over in horizontal bands and returns for each band the bytes to
// append to one JPEG file. fiJpgConvInit makes a context that remembers the band size, the header
// length and how many bands have gone by; ComponentInit makes a compressor that holds the
// quantisation tables. fiJpgConvExec then runs once per band, from top to bottom, and checks its
// flags against those of the previous call, so an image is either one whole band or a first band,
// middle bands and a last one. After the last band the same context can start another image;
// fiJpgConvTerm and ComponentClose release the two objects.
constexpr std::int32_t kBadParameter = -1001;
constexpr std::int32_t kBadContext = -1002;
constexpr std::int32_t kNoMemory = -1003;
constexpr std::int32_t kCompressFailed = -1004;
constexpr char kTag[4] = {'J', 'P', 'G', '!'};
// A new context looks like one whose image has just ended, so the first call has to open an image.
constexpr std::uint32_t kNoImage = kBandLast;

// Entry i is the row-major position of the i-th coefficient in JPEG's zigzag order: entry 2 is 8,
// the start of the second row.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ITU-T T.81 Annex K, tables K.1 and K.2, row-major.
constexpr std::uint8_t kAnnexK[2][64] = {
    {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99},
    {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
     99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}};

// Quantisation tables for levels 1 to 7, stored at index level - 1, luminance first and
// chrominance second, in zigzag order. They are built at compile time.
struct Tables
{
    std::uint8_t t[7][2][64]{};
    constexpr Tables()
    {
        // Each level scales the Annex K tables by num / den, from 2 at level 1 down to 1/25 at
        // level 7, so a higher level quantises more finely.
        constexpr int num[7] = {2, 3, 1, 1, 3, 1, 1};
        constexpr int den[7] = {1, 2, 1, 2, 10, 10, 25};
        for (int l = 0; l < 7; ++l) {
            for (int k = 0; k < 2; ++k) {
                for (int i = 0; i < 64; ++i) {
                    const int v = kAnnexK[k][kZigzag[i]] * num[l] / den[l];
                    // Integer division can reach 0, so 2 is the floor: 16 at level 7 is 16 / 25 =
                    // 0 and becomes 2. The largest product is 121 * 2 = 242, which still fits a
                    // byte; a scale above 2 could overflow it.
                    t[l][k][i] = static_cast<std::uint8_t>(v < 2 ? 2 : v);
                }
            }
        }
    }
};
constexpr Tables Q_TABLE_DATA_444;

// Both tags must be present before any other field of a context is used.
bool intact(const FIJPGCONV_CONTEXT* c)
{
    return c != nullptr && std::memcmp(c->headTag, kTag, 4) == 0 &&
           std::memcmp(c->tailTag, kTag, 4) == 0;
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Positions of the first frame header (its 0xFF) and of the end of the scan header, walking
// the segments from byte 2. False for a stream that does not have both.
bool findHeaderParts(const std::vector<std::uint8_t>& jpeg, std::size_t* frame,
                     std::size_t* scanEnd)
{
    std::size_t pos = 2;
    bool haveFrame = false;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const std::uint8_t marker = jpeg[pos + 1];
        // A segment's length field counts its own two bytes but not the marker, hence the extra 2.
        // This also moves the walk forward when the length is 0.
        const std::size_t end = pos + 2 + be16(&jpeg[pos + 2]);
        if (end > jpeg.size()) {
            return false;
        }
        // Only a baseline frame header (0xC0) counts. A stream with another frame type reaches its
        // scan header without one and is refused.
        if (marker == 0xC0 && !haveFrame) {
            *frame = pos;
            haveFrame = true;
        }
        if (marker == 0xDA) {
            *scanEnd = end;
            return haveFrame;
        }
        pos = end;
    }
    return false;
}

}  // namespace

struct BandCompressor
{
    bool hasTables = false;
    std::uint8_t luminance[64] = {};
    std::uint8_t chrominance[64] = {};
};

// Returns null on failure with the reason in *error; with a null error pointer nothing is made at
// all. Levels 0 to 7 choose a built-in table, and level 8 needs two caller tables of exactly 64
// entries, which are copied, so the caller's arrays may go away afterwards.
FIJPGCONV_CONTEXT* fiJpgConvInit(const FIJPGCONV_PARAM* param, std::int32_t mode,
                                 std::int32_t* error)
{
    if (error == nullptr) {
        return nullptr;
    }
    *error = 0;
    if (param == nullptr || mode != 1) {
        *error = kBadParameter;
        return nullptr;
    }
    // The zeroed memory also sets the band counter to 0, which the restart marker numbers depend
    // on.
    auto* c = static_cast<FIJPGCONV_CONTEXT*>(std::calloc(1, sizeof(FIJPGCONV_CONTEXT)));
    if (c == nullptr) {
        *error = kNoMemory;
        return nullptr;
    }
    const std::int32_t level = param->level;
    if (level < 0 || level > 8 ||
        (level == 8 && (param->luminanceCount != 64 || param->chrominanceCount != 64 ||
                        param->luminance == nullptr || param->chrominance == nullptr))) {
        std::free(c);
        *error = kBadParameter;
        return nullptr;
    }
    std::memcpy(c->headTag, kTag, 4);
    std::memcpy(c->tailTag, kTag, 4);
    c->level = level;
    if (level == 8) {
        std::memcpy(c->luminance, param->luminance, 64);
        std::memcpy(c->chrominance, param->chrominance, 64);
    } else {
        // Level 0 means the default, level 4: index 3, half the Annex K values.
        const int index = (level == 0 ? 4 : level) - 1;
        std::memcpy(c->luminance, Q_TABLE_DATA_444.t[index][0], 64);
        std::memcpy(c->chrominance, Q_TABLE_DATA_444.t[index][1], 64);
    }
    c->state = static_cast<std::int32_t>(kNoImage);
    return c;
}

// Returns 1 once the context is freed, or 0 with kBadContext for a null or untagged one. The error
// pointer may be null here, unlike in fiJpgConvInit.
std::int32_t fiJpgConvTerm(FIJPGCONV_CONTEXT* context, std::int32_t* error)
{
    if (error != nullptr) {
        *error = 0;
    }
    if (!intact(context)) {
        if (error != nullptr) {
            *error = kBadContext;
        }
        return 0;
    }
    std::free(context);
    return 1;
}

// Both tables must be given for either to be used; with one missing, the compressor falls back to
// a quality setting in fiJpgConvExec. The tables in a context do not get here by themselves: the
// caller has to pass them. *out is written only on success.
std::int32_t ComponentInit(const std::uint8_t* luminance, const std::uint8_t* chrominance,
                           ComponentInstance* out)
{
    if (out == nullptr) {
        return -50;
    }
    auto* c = new (std::nothrow) BandCompressor();
    if (c == nullptr) {
        return -108;
    }
    if (luminance != nullptr && chrominance != nullptr) {
        c->hasTables = true;
        std::memcpy(c->luminance, luminance, 64);
        std::memcpy(c->chrominance, chrominance, 64);
    }
    *out = c;
    return 0;
}

void ComponentClose(ComponentInstance compressor) { delete compressor; }

// Returns an output size for one band, or 0 for bad arguments or a size beyond 32 bits. Sides are
// rounded up to whole 8-pixel blocks: 10 x 10 pixels count as 16 x 16, giving 16 * 16 * 6 + 2048 =
// 3584 bytes.
std::uint32_t GetJpegBufferSize(const std::uint8_t* rgb, Rect bounds, ComponentInstance compressor)
{
    const std::int64_t w = bounds.right - bounds.left;
    const std::int64_t h = bounds.bottom - bounds.top;
    if (rgb == nullptr || compressor == nullptr || w <= 0 || h <= 0) {
        return 0;
    }
    // the worst case of baseline 4:4:4 data, plus room for the header segments
    const std::uint64_t size =
        static_cast<std::uint64_t>((w + 7) & ~7) * static_cast<std::uint64_t>((h + 7) & ~7) * 6 +
        2048;
    return size > 0xFFFFFFFFULL ? 0 : static_cast<std::uint32_t>(size);
}

// Returns 1 with the piece's length in *outLength, or 0 with a code in *error. The band order is
// checked first, then the band is compressed as a JPEG of its own and cut down to the part that
// belongs at this place in the file.
std::int32_t fiJpgConvExec(FIJPGCONV_CONTEXT* context, std::uint16_t imageHeight,
                           std::uint32_t width, std::uint32_t lines, std::uint32_t flags,
                           const std::uint8_t* rgb, Rect bounds, std::uint8_t* out,
                           std::uint32_t outCapacity, std::uint32_t* outLength, std::int32_t* error,
                           ComponentInstance compressor)
{
    if (error == nullptr) {
        return 0;
    }
    auto failWith = [&](std::int32_t code) {
        *error = code;
        return 0;
    };
    // A band without lines is accepted only as the last one, where it closes an image whose rows
    // have all been delivered.
    if (rgb == nullptr || out == nullptr || outLength == nullptr || width == 0 ||
        (lines == 0 && flags != kBandLast)) {
        return failWith(kBadParameter);
    }
    *outLength = 0;
    *error = 0;
    if (!intact(context)) {
        return failWith(kBadContext);
    }
    const auto state = static_cast<std::uint32_t>(context->state);
    if (state == kBandLast || state == kBandWhole) {
        // A first band must be a multiple of 8 lines high, because more rows follow and a partly
        // filled block row would put padding inside the image. A whole image may have any height.
        const bool first = flags == kBandFirst && lines % 8 == 0;
        if (!first && flags != kBandWhole) {
            return failWith(kBadParameter);
        }
        context->bandHeight = static_cast<std::int32_t>(lines);
        context->width = static_cast<std::int32_t>(width);
    } else if (state == kBandFirst || state == kBandMiddle) {
        // Middle bands repeat the first band's height, since the restart interval written in the
        // header holds for the entire file. Only the last band may be shorter.
        const bool middle =
            flags == kBandMiddle && lines == static_cast<std::uint32_t>(context->bandHeight);
        const bool last =
            flags == kBandLast && lines <= static_cast<std::uint32_t>(context->bandHeight);
        if ((!middle && !last) || width != static_cast<std::uint32_t>(context->width)) {
            return failWith(kBadParameter);
        }
    } else {
        return failWith(kBadParameter);
    }
    context->state = static_cast<std::int32_t>(flags);

    // There is nothing to compress, so the piece is just the EOI marker that ends the file.
    if (flags == kBandLast && lines == 0) {
        if (outCapacity < 2) {
            return failWith(kCompressFailed);
        }
        out[0] = 0xFF;
        out[1] = 0xD9;
        *outLength = 2;
        context->bandCounter = 0;
        return 1;
    }
    if (static_cast<std::uint32_t>(bounds.right - bounds.left) != width ||
        static_cast<std::uint32_t>(bounds.bottom - bounds.top) != lines || compressor == nullptr) {
        return failWith(kCompressFailed);
    }
    lv::plat::JpegEncodeOptions options;
    // Without chroma subsampling a coded unit is one 8 x 8 block per component. The interval
    // computed below and the multiple-of-8 rule both rely on this.
    options.fullChroma = true;
    if (compressor->hasTables) {
        options.lumaTable = compressor->luminance;
        options.chromaTable = compressor->chrominance;
    } else {
        options.quality = lv::plat::jpegQualityFromScale(512);
    }
    std::vector<std::uint8_t> band;
    if (lv::plat::jpegCompress(rgb, lv::plat::JpegPixels::RGB24, width, lines,
                               static_cast<std::size_t>(width) * 3, options,
                               band) != lv::plat::JpegStatus::Ok) {
        return failWith(kCompressFailed);
    }
    std::size_t frame = 0;
    std::size_t scanEnd = 0;
    // Two bytes must follow the scan header, because the copies below drop the band's own EOI from
    // its end.
    if (!findHeaderParts(band, &frame, &scanEnd) || band.size() < scanEnd + 2) {
        return failWith(kCompressFailed);
    }
    const std::size_t n = band.size();
    const bool last = (flags & kBandLast) != 0;
    std::size_t piece = 0;
    if ((flags & kBandFirst) != 0) {
        // The piece grows by the 6-byte DRI segment and loses the 2-byte EOI, hence n + 4; a whole
        // image gets an EOI back.
        if (n + 4 + (last ? 2 : 0) > outCapacity) {
            return failWith(kCompressFailed);
        }
        context->scanDataOffset = static_cast<std::int32_t>(scanEnd);
        // The height follows the marker (2 bytes), the length (2) and the precision (1), high byte
        // first. The compressor wrote only the band's height there; 300 rows become 0x01 0x2C.
        band[frame + 5] = static_cast<std::uint8_t>(imageHeight >> 8);
        band[frame + 6] = static_cast<std::uint8_t>(imageHeight);
        // the scan header starts where the last segment before it ends
        std::size_t sos = 2;
        // findHeaderParts has already met a scan header on this same walk, so the loop ends inside
        // the buffer.
        while (band[sos + 1] != 0xDA) {
            sos += 2 + be16(&band[sos + 2]);
        }
        // Blocks in a band, with partial ones rounded up: 16 lines of 100 pixels give 2 * 13 = 26.
        const std::uint32_t interval = ((lines + 7) / 8) * ((width + 7) / 8);
        std::memcpy(out, band.data(), sos);
        const std::uint8_t dri[6] = {0xFF,
                                     0xDD,
                                     0x00,
                                     0x04,
                                     static_cast<std::uint8_t>(interval >> 8),
                                     static_cast<std::uint8_t>(interval)};
        std::memcpy(out + sos, dri, 6);
        std::memcpy(out + sos + 6, band.data() + sos, n - 2 - sos);
        piece = n + 4;
    } else {
        // Later bands lose their header and are decoded with the first band's, so a different
        // length means the data cannot be joined.
        if (scanEnd != static_cast<std::size_t>(context->scanDataOffset)) {
            return failWith(kCompressFailed);  // bands must share one header length
        }
        if (n - scanEnd + (last ? 2 : 0) > outCapacity) {
            return failWith(kCompressFailed);
        }
        out[0] = 0xFF;
        // Restart markers cycle from 0xD0 to 0xD7. The counter is 1 at the second band, which
        // therefore gets 0xD0; the tenth band gets 0xD0 again.
        out[1] = static_cast<std::uint8_t>(0xD0 + (context->bandCounter - 1) % 8);
        std::memcpy(out + 2, band.data() + scanEnd, n - 2 - scanEnd);
        piece = n - scanEnd;
    }
    ++context->bandCounter;
    if (last) {
        out[piece] = 0xFF;
        out[piece + 1] = 0xD9;
        piece += 2;
        // The next image's restart markers have to begin at 0xD0 again.
        context->bandCounter = 0;
    }
    *outLength = static_cast<std::uint32_t>(piece);
    return 1;
}
