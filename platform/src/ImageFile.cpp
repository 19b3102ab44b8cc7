// Reading page images from files: JPEG (libjpeg-turbo), PNG (libpng), BMP and binary PNM.
//
// Notes
//   (1) Every size read from a file is checked against the file's length and the caller's
//       cap before any buffer is touched.
#include "lvplat/ImageFile.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/Jpeg.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <png.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace lv::plat {

namespace {

// Turns a whole image file held in memory into pixel rows in a buffer the caller supplies. The
// format is picked from the leading bytes, a per-format header parser checks the sizes and fills
// in the image description, and only then is the caller's allocator asked for memory. BMP, PNM and
// PNG rows are written by the code here, while JPEG decoding is handed to the wrapper in Jpeg.cpp.
// Output has three row shapes: packed bits with 1 as black, one gray byte per pixel, or four bytes
// per pixel holding 0, R, G, B. The row writers do no bounds checks of their own, so a matching
// header parser must have succeeded on the same bytes first.
constexpr std::uint32_t kMaxSide = 32767;
using Bytes = std::vector<std::uint8_t>;

// Unknown also covers the text variants P1 to P3, and header() answers it with Unsupported.
enum class Format
{
    Unknown,
    Jpeg,
    Png,
    Bmp,
    Pnm,
};

// Reads the file in one go, so the parsers can index freely once they have checked data.size(). An
// empty file loads as Ok with no bytes; formatOf() then finds no signature and the caller gets
// Unsupported.
ImageFileStatus load(const std::filesystem::path& path, Bytes& data)
{
    // opened without waiting: a FIFO or device in the image's place is refused
    int raw = -1;
    std::uint64_t size = 0;
    if (openRegularFile(path, &raw, &size) != 0) {
        return ImageFileStatus::Missing;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> in(::fdopen(raw, "rb"), &std::fclose);
    // If fdopen fails, nothing has taken over the descriptor, so it is closed by hand. After
    // success fclose closes it, and a second close would be wrong.
    if (!in) {
        ::close(raw);
        return ImageFileStatus::Missing;
    }
    try {
        data.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return ImageFileStatus::OutOfMemory;
    } catch (const std::length_error&) {
        return ImageFileStatus::OutOfMemory;
    }
    // A file that shrinks after its size was taken gives a short read. It is reported as Missing,
    // with the partial bytes dropped so that no parser sees them.
    if (std::fread(data.data(), 1, data.size(), in.get()) != data.size()) {
        data.clear();
        return ImageFileStatus::Missing;
    }
    return ImageFileStatus::Ok;
}

// Each test checks the length before indexing, so files of any size can be passed. A result other
// than Unknown also promises at least two bytes, which pnmHeader() relies on when it reads d[1].
Format formatOf(const Bytes& d)
{
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
        return Format::Jpeg;
    }
    if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
        return Format::Png;
    }
    if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') {
        return Format::Bmp;
    }
    if (d.size() >= 2 && d[0] == 'P' && (d[1] == '4' || d[1] == '5' || d[1] == '6')) {
        return Format::Pnm;
    }
    return Format::Unknown;
}

std::uint32_t le32(const std::uint8_t* p)
{
    // Assembling the value byte by byte makes it independent of host byte order and alignment. The
    // top byte is widened to unsigned first, because a value of 128 or more shifted by 24 would
    // not fit in a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t be32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

std::uint8_t luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // The weights add up to 256, so the shift by 8 brings the sum back to 0..255: white gives 255
    // * 256 >> 8 = 255, and pure red gives 19635 >> 8 = 76.
    return static_cast<std::uint8_t>((77u * r + 150u * g + 29u * b) >> 8);
}

// The smallest row the writers need, without padding. A 1-bit image 10 pixels wide takes (10 + 7)
// / 8 = 2 bytes; depths 24 and 32 both take 4 bytes per pixel. The 64-bit result lets the caller
// multiply by the height without wrapping.
std::uint64_t outputRowBytes(const ImageFileInfo& info)
{
    return info.depth == 1 ? (info.width + 7) / 8
                           : static_cast<std::uint64_t>(info.width) * (info.depth == 8 ? 1 : 4);
}

// The leftmost pixel is the highest bit: x = 10 selects row[1] with mask 0x80 >> 2 = 0x20. Other
// bits keep their value, so padding bits at the end of a row stay as the caller's buffer had them.
void setBit(std::uint8_t* row, std::uint32_t x, bool black)
{
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = black ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
}

// ---- BMP: uncompressed 1-, 8-, 24- and 32-bit ----

struct BmpLayout
{
    std::uint32_t pixelOffset = 0;
    std::uint32_t stride = 0;
    bool topDown = false;
    int bits = 0;
    std::vector<std::uint8_t> paletteGray;  // luminance of each palette entry
};

ImageFileStatus bmpHeader(const Bytes& d, ImageFileInfo& info, BmpLayout& layout)
{
    // 54 bytes are the 14-byte file header plus the smallest info header accepted, 40 bytes, so
    // the fixed offsets read below are all in range.
    if (d.size() < 54) {
        return ImageFileStatus::Corrupt;
    }
    const std::uint32_t infoSize = le32(&d[14]);
    if (infoSize < 40 || 14ULL + infoSize > d.size()) {
        return ImageFileStatus::Corrupt;
    }
    const auto width = static_cast<std::int32_t>(le32(&d[18]));
    const auto height = static_cast<std::int32_t>(le32(&d[22]));
    const int bits = le16(&d[28]);
    const std::uint32_t compression = le32(&d[30]);
    if (compression != 0 || (bits != 1 && bits != 8 && bits != 24 && bits != 32)) {
        return ImageFileStatus::Unsupported;
    }
    // A negative height marks rows stored top first. INT32_MIN is refused because negating it
    // below would overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        return ImageFileStatus::Corrupt;
    }
    info.width = static_cast<std::uint32_t>(width);
    info.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    info.depth = bits == 32 ? 32 : bits == 24 ? 24 : bits == 8 ? 8 : 1;
    const std::uint32_t xppm = le32(&d[38]);
    const std::uint32_t yppm = le32(&d[42]);
    // Pixels per metre become dots per inch, rounded: 3780 * 0.0254 + 0.5 = 96.5, kept as 96. Zero
    // means the file gives no density, and 72 is used.
    info.xDpi = xppm != 0 ? static_cast<std::uint32_t>(xppm * 0.0254 + 0.5) : 72;
    info.yDpi = yppm != 0 ? static_cast<std::uint32_t>(yppm * 0.0254 + 0.5) : 72;
    // Must come before the stride is computed: with the width capped at 32767, width * 32 + 31
    // stays far below the 32-bit limit.
    if (info.width > kMaxSide || info.height > kMaxSide) {
        return ImageFileStatus::TooLarge;
    }
    layout.bits = bits;
    layout.topDown = height < 0;
    layout.pixelOffset = le32(&d[10]);
    // File rows are padded to a multiple of 4 bytes. 10 pixels of 24 bits are 240 bits, so (240 +
    // 31) / 32 = 8 words, or 32 bytes.
    layout.stride = ((info.width * static_cast<std::uint32_t>(bits) + 31) / 32) * 4;
    if (static_cast<std::uint64_t>(layout.pixelOffset) +
            static_cast<std::uint64_t>(layout.stride) * info.height >
        d.size()) {
        return ImageFileStatus::Corrupt;
    }
    if (bits <= 8) {
        std::uint32_t colours = le32(&d[46]);
        // A count of 0 stands for the full palette, and an excessive count is cut to it: 256
        // entries for 8 bits, 2 for 1 bit.
        if (colours == 0 || colours > (1u << bits)) {
            colours = 1u << bits;
        }
        const std::uint64_t palette = 14ULL + infoSize;
        // The palette must end before the pixels start. The pixel offset was found to lie within
        // the file above, so this also bounds the palette reads below.
        if (palette + 4ULL * colours > layout.pixelOffset) {
            return ImageFileStatus::Corrupt;
        }
        // The table has an entry for every index a pixel can hold, even when the file lists fewer
        // colours. Indexes past the listed ones read as 0, black, instead of running off the
        // table.
        layout.paletteGray.assign(1u << bits, 0);
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::uint8_t* e = &d[palette + 4 * i];  // B, G, R, reserved
            layout.paletteGray[i] = luminance(e[2], e[1], e[0]);
        }
    }
    return ImageFileStatus::Ok;
}

void bmpRows(const Bytes& d, const ImageFileInfo& info, const BmpLayout& layout, std::uint8_t* out,
             std::size_t rowBytes)
{
    for (std::uint32_t y = 0; y < info.height; ++y) {
        // Output is top row first, so a bottom-up file is read backwards: with height 100, output
        // row 0 comes from file row 99.
        const std::uint32_t fileRow = layout.topDown ? y : info.height - 1 - y;
        const std::uint8_t* s =
            &d[layout.pixelOffset + static_cast<std::size_t>(fileRow) * layout.stride];
        std::uint8_t* row = out + y * rowBytes;
        for (std::uint32_t x = 0; x < info.width; ++x) {
            switch (layout.bits) {
                case 1:
                    // The bit is looked up in the palette instead of being taken as a colour,
                    // since either index may be the dark one. Luminance below 128 becomes black.
                    setBit(row, x, layout.paletteGray[(s[x >> 3] >> (7 - (x & 7))) & 1] < 128);
                    break;
                case 8:
                    row[x] = layout.paletteGray[s[x]];
                    break;
                default: {
                    // The step is 3 or 4 bytes per pixel. The file's B, G, R order is reversed,
                    // and the fourth byte of a 32-bit pixel is ignored.
                    const std::uint8_t* p = s + static_cast<std::size_t>(x) * (layout.bits / 8);
                    row[4 * x] = 0;
                    row[4 * x + 1] = p[2];
                    row[4 * x + 2] = p[1];
                    row[4 * x + 3] = p[0];
                }
            }
        }
    }
}

// ---- PNM: P4, P5 and P6 with a maximum value up to 255 ----

ImageFileStatus pnmHeader(const Bytes& d, ImageFileInfo& info, std::size_t& pixels)
{
    std::size_t pos = 2;
    std::uint64_t values[3] = {};
    // P4 has only width and height; P5 and P6 add the maximum sample value. For P4 values[2]
    // therefore stays 0, which the range test below allows for.
    const int needed = d[1] == '4' ? 2 : 3;
    for (int i = 0; i < needed; ++i) {
        while (pos < d.size() && (std::isspace(d[pos]) || d[pos] == '#')) {
            if (d[pos] == '#') {
                while (pos < d.size() && d[pos] != '\n') {
                    ++pos;
                }
            } else {
                ++pos;
            }
        }
        if (pos >= d.size() || !std::isdigit(d[pos])) {
            return ImageFileStatus::Corrupt;
        }
        // Digits stop being added once the value passes 327670, so it can reach at most 3276709
        // and never overflows, yet is still above every limit tested below.
        while (pos < d.size() && std::isdigit(d[pos]) && values[i] <= kMaxSide * 10ULL) {
            values[i] = values[i] * 10 + (d[pos++] - '0');
        }
    }
    if (pos >= d.size() || !std::isspace(d[pos])) {
        return ImageFileStatus::Corrupt;
    }
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixel bytes that happen to look like whitespace.
    pixels = pos + 1;
    if (values[0] == 0 || values[1] == 0 || (needed == 3 && (values[2] == 0 || values[2] > 255))) {
        return values[2] > 255 ? ImageFileStatus::Unsupported : ImageFileStatus::Corrupt;
    }
    if (values[0] > kMaxSide || values[1] > kMaxSide) {
        return ImageFileStatus::TooLarge;
    }
    info.width = static_cast<std::uint32_t>(values[0]);
    info.height = static_cast<std::uint32_t>(values[1]);
    info.depth = d[1] == '4' ? 1 : d[1] == '5' ? 8 : 24;
    const std::uint64_t rowBytes =
        info.depth == 1 ? (info.width + 7) / 8 : info.width * (info.depth == 8 ? 1ULL : 3ULL);
    if (pixels + rowBytes * info.height > d.size()) {
        return ImageFileStatus::Corrupt;
    }
    return ImageFileStatus::Ok;
}

void pnmRows(const Bytes& d, const ImageFileInfo& info, std::size_t pixels, std::uint8_t* out,
             std::size_t rowBytes)
{
    const std::size_t fileRow = info.depth == 1   ? (info.width + 7) / 8
                                : info.depth == 8 ? info.width
                                                  : info.width * 3;
    for (std::uint32_t y = 0; y < info.height; ++y) {
        const std::uint8_t* s = &d[pixels + y * fileRow];
        std::uint8_t* row = out + y * rowBytes;
        if (info.depth != 24) {
            std::memcpy(row, s, fileRow);  // P4: 1 is black already; P5: 0 is black
            continue;
        }
        for (std::uint32_t x = 0; x < info.width; ++x) {
            row[4 * x] = 0;
            std::memcpy(row + 4 * x + 1, s + 3 * x, 3);
        }
    }
}

// ---- PNG: chunks read here for depth and density, pixels through libpng ----

ImageFileStatus pngHeader(const Bytes& d, ImageFileInfo& info)
{
    // 33 bytes are the 8-byte signature and a complete IHDR chunk: 4 of length, 4 of type, 13 of
    // data and 4 of checksum.
    if (d.size() < 33 || std::memcmp(&d[12], "IHDR", 4) != 0) {
        return ImageFileStatus::Corrupt;
    }
    const std::uint32_t w = be32(&d[16]);
    const std::uint32_t h = be32(&d[20]);
    const int bitDepth = d[24];
    const int colourType = d[25];
    if (w == 0 || h == 0) {
        return ImageFileStatus::Corrupt;
    }
    if (w > kMaxSide || h > kMaxSide) {
        return ImageFileStatus::TooLarge;
    }
    info.width = w;
    info.height = h;
    // Gray deeper than 1 bit is reported as 8, since pngRows() delivers 8-bit samples. Otherwise
    // bit 4 of the colour type marks an alpha channel and gives 32; palette and plain RGB images
    // give 24.
    if (colourType == 0) {
        info.depth = bitDepth == 1 ? 1 : 8;
    } else {
        info.depth = (colourType & 4) != 0 ? 32 : 24;
    }
    std::size_t pos = 8;
    while (pos + 12 <= d.size()) {
        const std::uint32_t length = be32(&d[pos]);
        // The loop condition guarantees that pos + 12 does not exceed the size, so this
        // subtraction cannot wrap. A chunk claiming more than the remaining bytes ends the search,
        // leaving the density found so far.
        if (length > d.size() - pos - 12) {
            break;
        }
        // The density is used only when its unit byte is 1, pixels per metre; 2835 gives 72.009 +
        // 0.5, kept as 72. The length test keeps that byte, the ninth of the data, inside the
        // chunk.
        if (std::memcmp(&d[pos + 4], "pHYs", 4) == 0 && length >= 9 && d[pos + 16] == 1) {
            info.xDpi = static_cast<std::uint32_t>(be32(&d[pos + 8]) * 0.0254 + 0.5);
            info.yDpi = static_cast<std::uint32_t>(be32(&d[pos + 12]) * 0.0254 + 0.5);
        }
        // pHYs has to precede the image data, so there is no point in walking further.
        if (std::memcmp(&d[pos + 4], "IDAT", 4) == 0) {
            break;
        }
        pos += 12 + length;
    }
    return ImageFileStatus::Ok;
}

// Decodes the complete image into a temporary buffer and converts it afterwards, so a corrupt file
// leaves the caller's rows unwritten.
ImageFileStatus pngRows(const Bytes& d, const ImageFileInfo& info, std::uint8_t* out,
                        std::size_t rowBytes)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, d.data(), d.size()) == 0) {
        return ImageFileStatus::Corrupt;
    }
    const bool gray = info.depth <= 8;
    // The format must be set before PNG_IMAGE_SIZE and PNG_IMAGE_ROW_STRIDE are used, as both
    // derive from it. Neither format has alpha, so libpng blends transparent pixels onto the white
    // background passed below.
    image.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    const png_color white{255, 255, 255};
    std::vector<std::uint8_t> decoded;
    try {
        decoded.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return ImageFileStatus::OutOfMemory;
    }
    if (png_image_finish_read(&image, &white, decoded.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return ImageFileStatus::Corrupt;
    }
    const std::size_t stride = PNG_IMAGE_ROW_STRIDE(image);
    for (std::uint32_t y = 0; y < info.height; ++y) {
        const std::uint8_t* s = &decoded[y * stride];
        std::uint8_t* row = out + y * rowBytes;
        for (std::uint32_t x = 0; x < info.width; ++x) {
            if (info.depth == 1) {
                setBit(row, x, s[x] < 128);
            } else if (info.depth == 8) {
                row[x] = s[x];
            } else {
                row[4 * x] = 0;
                std::memcpy(row + 4 * x + 1, s + 3 * x, 3);
            }
        }
    }
    return ImageFileStatus::Ok;
}

ImageFileStatus fromJpeg(JpegStatus status)
{
    switch (status) {
        case JpegStatus::Ok:
            return ImageFileStatus::Ok;
        case JpegStatus::TooLarge:
            return ImageFileStatus::TooLarge;
        case JpegStatus::OutOfMemory:
            return ImageFileStatus::OutOfMemory;
        case JpegStatus::Unsupported:
            return ImageFileStatus::Unsupported;
        // Remaining failures, BadArgument among them, count as a damaged file.
        default:
            return ImageFileStatus::Corrupt;
    }
}

// Fills info without touching pixels. The BMP layout and PNM pixel offset found on the way are
// discarded here, and readImageFile() parses again to get them.
ImageFileStatus header(const Bytes& d, Format format, ImageFileInfo& info)
{
    switch (format) {
        case Format::Jpeg: {
            JpegInfo j;
            const ImageFileStatus s = fromJpeg(jpegReadInfo(d, j));
            if (s != ImageFileStatus::Ok) {
                return s;
            }
            // jpegReadInfo() passes no allocator, so decodeRaw() returns before its own component
            // test; four-component files have to be turned away here.
            if (j.components != 1 && j.components != 3) {
                return ImageFileStatus::Unsupported;
            }
            info.width = j.width;
            info.height = j.height;
            info.depth = j.components == 1 ? 8 : 24;
            if (j.densityUnit == 1 || j.densityUnit == 2) {
                // Unit 2 is dots per centimetre, so 100 becomes 254 per inch. Without a usable
                // unit, info keeps the density it came with.
                const double f = j.densityUnit == 2 ? 2.54 : 1.0;
                info.xDpi = static_cast<std::uint32_t>(j.xDensity * f);
                info.yDpi = static_cast<std::uint32_t>(j.yDensity * f);
            }
            if (info.width > kMaxSide || info.height > kMaxSide) {
                return ImageFileStatus::TooLarge;
            }
            return ImageFileStatus::Ok;
        }
        case Format::Png:
            return pngHeader(d, info);
        case Format::Bmp: {
            BmpLayout layout;
            return bmpHeader(d, info, layout);
        }
        case Format::Pnm: {
            std::size_t pixels = 0;
            return pnmHeader(d, info, pixels);
        }
        case Format::Unknown:
            break;
    }
    return ImageFileStatus::Unsupported;
}

}  // namespace

// Loads the whole file even though only the header is parsed. On failure info may be partly
// filled: a BMP refused as TooLarge already has its width and height set.
ImageFileStatus readImageFileInfo(const std::filesystem::path& path, ImageFileInfo& info)
{
    info = ImageFileInfo{};
    Bytes data;
    const ImageFileStatus s = load(path, data);
    if (s != ImageFileStatus::Ok) {
        return s;
    }
    return header(data, formatOf(data), info);
}

ImageFileStatus readImageFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                              const ImageRowsAllocator& allocate)
{
    Bytes data;
    ImageFileStatus s = load(path, data);
    if (s != ImageFileStatus::Ok) {
        return s;
    }
    const Format format = formatOf(data);
    ImageFileInfo info;
    s = header(data, format, info);
    if (s != ImageFileStatus::Ok) {
        return s;
    }
    // Runs before the allocator, so the caller is never asked for more than maxBytes in unpadded
    // rows. A result exactly equal to the cap is accepted.
    if (outputRowBytes(info) * info.height > maxBytes) {
        return ImageFileStatus::TooLarge;
    }
    if (format == Format::Jpeg) {
        const JpegPixels pixels = info.depth == 8 ? JpegPixels::Gray8 : JpegPixels::XRGB32;
        return fromJpeg(jpegDecompress(
            data, pixels, maxBytes,
            [&](const JpegInfo&, std::size_t& rowBytes) { return allocate(info, rowBytes); }));
    }
    std::size_t rowBytes = 0;
    std::uint8_t* out = allocate(info, rowBytes);
    if (out == nullptr) {
        return ImageFileStatus::OutOfMemory;
    }
    // Rows wider than needed are fine, since the writers step by the caller's rowBytes and leave
    // the padding alone.
    if (rowBytes < outputRowBytes(info)) {
        return ImageFileStatus::OutOfMemory;  // the caller's rows cannot hold the image
    }
    switch (format) {
        case Format::Png:
            return pngRows(data, info, out, rowBytes);
        case Format::Bmp: {
            BmpLayout layout;
            // Parses the same unchanged bytes again, this time keeping the layout for bmpRows();
            // info receives the same values the allocator was given.
            s = bmpHeader(data, info, layout);
            if (s == ImageFileStatus::Ok) {
                bmpRows(data, info, layout, out, rowBytes);
            }
            return s;
        }
        case Format::Pnm: {
            std::size_t pixels = 0;
            s = pnmHeader(data, info, pixels);
            if (s == ImageFileStatus::Ok) {
                pnmRows(data, info, pixels, out, rowBytes);
            }
            return s;
        }
        default:
            return ImageFileStatus::Unsupported;
    }
}

}  // namespace lv::plat
