// Image dumps of the crop log: BMP files of the page, the reduced copy and annotated copies
// with lines, corners and edge points.
//
// Notes
//   (1) BMP rows run bottom-up, padded to 4 bytes; 1-bit palette white, black; 24 and 32-bit
//       pixels are written as B, G, R.
//   (2) Annotated copies are 24-bit with rows of exactly 3 x width bytes.
#include "CropLogInternal.h"

#include "lvcrop/CropLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <vector>

namespace {

// BMP fields are little-endian, so the bytes are stored by shifting, low byte first, whatever the
// byte order of the host.
void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The top byte is widened to unsigned before the shift, because shifting a promoted int by 24
// could run into the sign bit.
std::uint32_t get32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Truncates: 300 dpi gives 300000 / 25.4 = 11811.02, stored as 11811. BmpRead adds a small offset
// to get back to 300.
std::uint32_t pixelsPerMetre(std::int32_t dpi)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(dpi * 1000 / 25.4));
}

// A 24-bit working copy with rows of exactly 3 x width bytes.
struct RgbCopy
{
    // Header whose data pointer borrows the buffer below; it is usable only while this RgbCopy
    // lives.
    _P2IIMG img;
    std::unique_ptr<std::uint8_t[]> pixels;
};

// Returns false only when the buffer cannot be allocated. Size and resolution come from the
// source; depth, row length and data are replaced. The source pixels are never written, so callers
// can draw on the copy freely.
bool makeRgbCopy(const _P2IIMG* src, RgbCopy* copy)
{
    const std::size_t row = 3 * static_cast<std::size_t>(std::max(src->width, 0));
    const std::size_t size = row * static_cast<std::size_t>(std::max(src->height, 0));
    // The trailing () zeroes the buffer, so a source without data, or of a depth the loop below
    // does not handle (1-bit, for instance), yields a black canvas to draw on.
    copy->pixels.reset(new (std::nothrow) std::uint8_t[size]());
    if (!copy->pixels) {
        return false;
    }
    copy->img = *src;
    copy->img.depth = 24;
    copy->img.rowBytes = static_cast<std::int32_t>(row);
    copy->img.size = static_cast<std::uint32_t>(size);
    copy->img.data = copy->pixels.get();
    if (src->data == nullptr) {
        return true;
    }
    for (int y = 0; y < src->height; ++y) {
        const std::uint8_t* s = src->data + static_cast<std::size_t>(y) * src->rowBytes;
        std::uint8_t* d = copy->img.data + y * row;
        for (int x = 0; x < src->width; ++x, d += 3) {
            if (src->depth == 32) {
                // Byte 0 of a 32-bit pixel is not colour; R, G, B follow at bytes 1 to 3, the
                // order the copy keeps.
                std::copy_n(s + 4 * x + 1, 3, d);
            } else if (src->depth == 8) {
                d[0] = d[1] = d[2] = s[x];
            } else if (src->depth == 24) {
                std::copy_n(s + 3 * x, 3, d);
            }
        }
    }
    return true;
}

// Expects a 24-bit image with R, G, B bytes. Positions outside the image are dropped silently, so
// callers may pass unclipped coordinates.
void paint(_P2IIMG* img, int x, int row, const std::uint8_t rgb[3])
{
    if (x < 0 || x >= img->width || row < 0 || row >= img->height) {
        return;
    }
    std::copy_n(rgb, 3, img->data + static_cast<std::size_t>(row) * img->rowBytes + 3 * x);
}

// The four pixels around (x, row) that lie inside rows 1 .. h-2 and columns 1 .. w-2.
void cross(_P2IIMG* img, int x, int row, const std::uint8_t rgb[3])
{
    // The centre is not in the table, so the marked pixel keeps its own colour. A mark at column
    // 0, row 5 of a larger image shows only its right neighbour (1, 5), since the other three fall
    // on or beyond the border.
    const int d[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const auto& o : d) {
        const int px = x + o[0];
        const int pr = row + o[1];
        if (px >= 1 && px <= img->width - 2 && pr >= 1 && pr <= img->height - 2) {
            paint(img, px, pr, rgb);
        }
    }
}

constexpr std::uint8_t kRed[3] = {255, 0, 0};

// Plain concatenation: no separator is inserted, so the log path has to end with one.
std::string logFile(const char* name) { return g_szLogPath + name; }

}  // namespace

// Returns 1 when the file was written, 0 otherwise. The target is truncated before depth and data
// are checked, so a refused image still replaces an older file of that name.
int BmpWrite(const _P2IIMG* img, const char* path)
{
    if (img == nullptr || path == nullptr) {
        return 0;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return 0;
    }
    const std::uint32_t w = static_cast<std::uint32_t>(std::max(img->width, 0));
    const std::uint32_t h = static_cast<std::uint32_t>(std::max(img->height, 0));
    std::uint32_t rowSize = 0;
    std::uint32_t paletteEntries = 0;
    switch (img->depth) {
        case 1:
            // Rows are rounded up to 4 bytes. For a width of 10 this gives 4 bytes at 1 bit, 12 at
            // 8 bits and 32 at 24 bits, where the pixels need 2, 10 and 30.
            rowSize = ((w + 31) >> 5) * 4;
            paletteEntries = 2;
            break;
        case 8:
            rowSize = (w + 3) & ~3u;
            paletteEntries = 256;
            break;
        case 24:
        case 32:
            rowSize = (3 * w + 3) & ~3u;
            break;
        default:
            return 0;  // the file stays empty
    }
    if (img->data == nullptr && h > 0) {
        return 0;
    }
    const std::uint32_t paletteBytes = paletteEntries * 4;
    const std::uint32_t imageSize = rowSize * h;
    // Fields not set below stay zero, among them the compression field at offset 30, which BmpRead
    // requires to be zero.
    std::uint8_t header[54] = {'B', 'M'};
    // An 8-bit image of 10 x 2 has 1024 palette bytes and 24 pixel bytes: file size 1102, pixels
    // starting at 1078.
    put32(header + 2, 54 + paletteBytes + imageSize);
    put32(header + 10, 54 + paletteBytes);
    put32(header + 14, 40);
    put32(header + 18, w);
    // A positive height declares bottom-up rows and must match the direction of the write loop
    // below.
    put32(header + 22, h);
    put16(header + 26, 1);
    put16(header + 28, img->depth == 32 ? 24 : static_cast<std::uint32_t>(img->depth));
    put32(header + 34, imageSize);
    put32(header + 38, pixelsPerMetre(img->xRes));
    put32(header + 42, pixelsPerMetre(img->yRes));
    put32(header + 46, paletteEntries);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    // Starts zeroed, which already supplies black for entry 1 of the two-colour palette and the
    // reserved fourth byte of each entry.
    std::vector<std::uint8_t> palette(paletteBytes);
    if (paletteEntries == 2) {
        std::fill_n(palette.begin(), 3, std::uint8_t{255});  // 0 white, 1 black
    } else {
        for (std::uint32_t i = 0; i < paletteEntries; ++i) {
            std::fill_n(palette.begin() + 4 * i, 3, static_cast<std::uint8_t>(i));
        }
    }
    out.write(reinterpret_cast<const char*>(palette.data()), paletteBytes);
    std::vector<std::uint8_t> row;
    try {
        row.resize(rowSize);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Counts down from h - 1 to 0; the test comes before the decrement, so the unsigned counter
    // ends correctly and h = 0 writes no rows.
    for (std::uint32_t y = h; y-- > 0;) {
        const std::uint8_t* s = img->data + static_cast<std::size_t>(y) * img->rowBytes;
        // Clears the padding too, which the copies below do not reach.
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        if (img->depth == 1) {
            std::copy_n(s, std::min<std::uint32_t>((w + 7) / 8, rowSize), row.begin());
        } else if (img->depth == 8) {
            std::copy_n(s, w, row.begin());
        } else {
            const int step = img->depth == 32 ? 4 : 3;
            const int first = img->depth == 32 ? 1 : 0;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = s + x * step + first;
                row[3 * x] = p[2];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[0];
            }
        }
        out.write(reinterpret_cast<const char*>(row.data()), rowSize);
    }
    // A failed write leaves the stream in its error state, so this one test covers the writes
    // above.
    return out ? 1 : 0;
}

// Reads uncompressed 1, 8 and 24-bit files laid out as BmpWrite makes them. On failure *img is
// untouched. On success it is overwritten without releasing any earlier buffer, and the caller
// owns the new data, allocated with new[].
int BmpRead(_P2IIMG* img, const char* path)
{
    if (img == nullptr || path == nullptr) {
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    std::uint8_t header[54];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 'B' ||
        header[1] != 'M' || get32(header + 14) != 40 || get32(header + 30) != 0) {
        return 0;
    }
    const auto w = static_cast<std::int32_t>(get32(header + 18));
    const auto h = static_cast<std::int32_t>(get32(header + 22));
    const int depth = header[28] | (header[29] << 8);
    // top-down files (negative height) and absurd sizes are refused
    if (w <= 0 || h <= 0 || w > 0x10000 || h > 0x10000 ||
        (depth != 1 && depth != 8 && depth != 24)) {
        return 0;
    }
    // Rows in memory are unpadded while file rows are padded: 24-bit at width 10 takes 30 bytes
    // here and 32 in the file.
    const std::int32_t bpl = depth == 1 ? (w + 7) / 8 : (depth == 8 ? w : 3 * w);
    const std::size_t fileRow = depth == 1 ? ((static_cast<std::size_t>(w) + 31) >> 5) * 4
                                : depth == 8
                                    ? (static_cast<std::size_t>(w) + 3) & ~std::size_t{3}
                                    : (3 * static_cast<std::size_t>(w) + 3) & ~std::size_t{3};
    const std::size_t size = static_cast<std::size_t>(bpl) * static_cast<std::size_t>(h);
    // Skips the 2 or 256 palette entries of 4 bytes. Their colours are ignored, so pixel values
    // come back as stored, and the pixels are taken to follow directly.
    in.seekg(depth == 1 ? 8 : (depth == 8 ? 1024 : 0), std::ios::cur);
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[size]);
    std::vector<std::uint8_t> row;
    if (!pixels) {
        return 0;
    }
    row.resize(fileRow);
    // The first row in the file is the bottom one, so filling runs upward and leaves the top row
    // first in memory.
    for (std::int32_t y = h - 1; y >= 0; --y) {
        if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(fileRow))) {
            return 0;
        }
        std::uint8_t* d = pixels.get() + static_cast<std::size_t>(y) * bpl;
        std::copy_n(row.begin(), bpl, d);
        if (depth == 24) {
            for (std::int32_t x = 0; x < w; ++x) {
                std::swap(d[3 * x], d[3 * x + 2]);
            }
        }
    }
    // The added 5 makes up for the truncation in pixelsPerMetre: 11811 gives 300.13 and so 300,
    // where without it 299.9994 would become 299.
    const auto res = [](std::uint32_t ppm) {
        return static_cast<std::int32_t>((static_cast<double>(ppm) + 5) * 25.4 / 1000);
    };
    *img = _P2IIMG{};
    img->data = pixels.release();
    img->depth = depth;
    img->width = w;
    img->height = h;
    img->rowBytes = bpl;
    img->size = static_cast<std::uint32_t>(size);
    img->xRes = res(get32(header + 38));
    img->yRes = res(get32(header + 42));
    img->endX = w - 1;
    img->endY = h - 1;
    return 1;
}

// Returns 1 even when nothing was written, so a failed dump never affects the caller.
int LogImage(const _P2IIMG* img, const char* name)
{
    if (img != nullptr && img->data != nullptr && name != nullptr) {
        (void)BmpWrite(img, logFile(name).c_str());
    }
    return 1;
}

// Lines are y = a * x + b with y upward, so the row is -y. Returns 0 only for a null image or a
// failed copy; without lines the plain copy is still dumped.
int LogImageLine(const _P2IIMG* img, const _STRTLINE* lines, int count, const char* name)
{
    RgbCopy copy;
    if (img == nullptr || !makeRgbCopy(img, &copy)) {
        return 0;
    }
    _P2IIMG* c = &copy.img;
    const int w = c->width;
    const int h = c->height;
    for (int i = 0; i < count && lines != nullptr; ++i) {
        const _STRTLINE& l = lines[i];
        if (l.isVertical != 0) {
            // Vertical and level lines stay one pixel clear of the border; the loop condition also
            // rejects a line lying wholly outside.
            const int x = static_cast<int>(l.xVertical);
            for (int r = 1; x >= 1 && x <= w - 2 && r <= h - 2; ++r) {
                paint(c, x, r, kRed);
            }
        } else if (l.a == 0.0) {
            // A level line with b = -120 lands on row 120.
            const int r = static_cast<int>(-l.b);
            for (int x = 1; r >= 1 && r <= h - 2 && x <= w - 2; ++x) {
                paint(c, x, r, kRed);
            }
        } else {
            // One pass per column and one per row, so neither slope leaves gaps: with a = 4 the
            // column pass hits only every fourth row, and the row pass fills the rest.
            for (int x = 0; x < w; ++x) {
                const double r = std::trunc(-(l.a * x + l.b));
                if (r >= 0 && r < h) {
                    paint(c, x, static_cast<int>(r), kRed);
                }
            }
            for (int r = 0; r < h; ++r) {
                // The range is tested on the double before the cast, because a nearly level line
                // can give a value too large for an int.
                const double x = std::trunc(-(r + l.b) / l.a);
                if (x >= 0 && x < w) {
                    paint(c, static_cast<int>(x), r, kRed);
                }
            }
        }
    }
    if (name != nullptr) {
        (void)BmpWrite(c, logFile(name).c_str());
    }
    return 1;
}

int LogImagePoint(const _P2IIMG* img, const tagPOINT corners[4], const char* name)
{
    RgbCopy copy;
    if (img == nullptr || !makeRgbCopy(img, &copy)) {
        return 0;
    }
    for (int i = 0; i < 4 && corners != nullptr; ++i) {
        // Corners have y upward, as the lines do: (200, -150) is marked at column 200, row 150.
        cross(&copy.img, corners[i].x, -corners[i].y, kRed);
    }
    if (name != nullptr) {
        (void)BmpWrite(&copy.img, logFile(name).c_str());
    }
    return 1;
}

// Takes a row, not an upward y. Images other than 24-bit are ignored, and the colour index is
// clamped to 0..7.
void LogImageEdgeDot(_P2IIMG* img, int x, int row, int colour)
{
    static constexpr std::uint8_t kColours[8][3] = {
        {0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
        {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255},
    };
    if (img == nullptr || img->depth != 24) {
        return;
    }
    cross(img, x, row, kColours[std::clamp(colour, 0, 7)]);
}

int LogImageEdge(const _P2IIMG* img, const EdgeList* first, const EdgeList* second,
                 const EdgeList* third, const EdgeList* fourth, const char* name)
{
    RgbCopy copy;
    if (img == nullptr || !makeRgbCopy(img, &copy)) {
        return 0;
    }
    const EdgeList* lists[4] = {first, second, third, fourth};
    for (int i = 0; i < 4; ++i) {
        if (lists[i] == nullptr) {
            continue;
        }
        for (const _POINTP& p : *lists[i]) {
            // The colour follows the argument position: red, green, blue, yellow. A null list
            // keeps its slot, and where marks overlap the later list shows.
            LogImageEdgeDot(&copy.img, p.x, p.y, i + 1);
        }
    }
    if (name != nullptr) {
        (void)BmpWrite(&copy.img, logFile(name).c_str());
    }
    return 1;
}
