// Uncompressed BMP files (40-byte information header, bottom-up rows) of 1, 4, 8, 24 and
// 32-bit bitmaps.
//
// Notes
//   (1) 1-bit files carry the palette black, white, so the pixel bits are stored inverted.
//   (2) Rows are written from the bottom row up straight from memory: the bitmap is never
//       modified, so a failed write has nothing to restore and readers may share it.
//   (3) Rows are written at the 4-byte rounded length whatever the bitmap's bytes per line;
//       a shorter bitmap row is padded with zero bytes.
#include "lvimg/CABitmap.h"

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kHeaderBytes = 54;

// The two fixed entries of 1-bit files.
constexpr AColorEntry ColorMap2[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};

void putLe(unsigned char* p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

struct FileCloser
{
    void operator()(std::FILE* f) const
    {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};

// Headers, palette, then the rows in memory order or from the bottom up; 1-bit rows inverted
// when asked.
int writeBmp(std::FILE* file, const CABitmap& bmp, const AColorEntry* palette, int entries,
             bool bottomUp, bool invert)
{
    const int depth = bmp.m_depth;
    if (file == nullptr || bmp.m_width < 0 || bmp.m_height < 0 || entries < 0 ||
        (entries > 0 && palette == nullptr)) {
        return -1;
    }
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) {
        return -1;
    }
    const std::int64_t rowBytes = CABitmap::defaultBpl(bmp.m_width, depth);
    const std::int64_t image = rowBytes * bmp.m_height;
    const std::int64_t offset = kHeaderBytes + 4 * std::int64_t{entries};
    if (offset + image > std::numeric_limits<std::uint32_t>::max() ||
        (image > 0 && bmp.m_data == nullptr)) {
        return -1;  // the file format's sizes are 32 bits
    }
    unsigned char head[kHeaderBytes] = {};
    head[0] = 'B';
    head[1] = 'M';
    putLe(head + 2, static_cast<std::uint32_t>(offset + image), 4);
    putLe(head + 10, static_cast<std::uint32_t>(offset), 4);
    putLe(head + 14, 40, 4);
    putLe(head + 18, static_cast<std::uint32_t>(bmp.m_width), 4);
    putLe(head + 22, static_cast<std::uint32_t>(bmp.m_height), 4);
    putLe(head + 26, 1, 2);
    putLe(head + 28, static_cast<std::uint32_t>(depth), 2);
    putLe(head + 34, static_cast<std::uint32_t>(image), 4);
    putLe(head + 38, static_cast<std::uint32_t>(bmp.m_xppm), 4);
    putLe(head + 42, static_cast<std::uint32_t>(bmp.m_yppm), 4);
    putLe(head + 46, static_cast<std::uint32_t>(entries), 4);
    putLe(head + 50, static_cast<std::uint32_t>(entries), 4);
    if (std::fwrite(head, 1, sizeof head, file) != sizeof head) {
        return -1;
    }
    for (int i = 0; i < entries; ++i) {
        const unsigned char e[4] = {palette[i].blue, palette[i].green, palette[i].red, 0};
        if (std::fwrite(e, 1, 4, file) != 4) {
            return -1;
        }
    }
    if (image == 0) {
        return 0;
    }
    std::vector<unsigned char> buf(static_cast<std::size_t>(rowBytes));
    const std::size_t have = static_cast<std::size_t>(
        std::max<std::int64_t>(0, std::min<std::int64_t>(rowBytes, bmp.m_bpl)));
    for (int k = 0; k < bmp.m_height; ++k) {
        const unsigned char* src = bmp.row(bottomUp ? bmp.m_height - 1 - k : k);
        std::memcpy(buf.data(), src, have);
        std::memset(buf.data() + have, 0, buf.size() - have);
        if (invert) {
            for (std::size_t i = 0; i < have; ++i) {
                buf[i] = static_cast<unsigned char>(~buf[i]);
            }
        }
        if (depth == 32) {
            // memory: leading byte, red, green, blue; file: blue, green, red, leading byte
            for (std::size_t i = 0; i + 3 < buf.size(); i += 4) {
                std::swap(buf[i], buf[i + 3]);
                std::swap(buf[i + 1], buf[i + 2]);
            }
        }
        if (std::fwrite(buf.data(), 1, buf.size(), file) != buf.size()) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int CABitmap::write_x(std::FILE* file, const CABitmap& bmp, const AColorEntry* palette, int entries)
{
    return writeBmp(file, bmp, palette, entries, false, false);
}

int CABitmap::write_file(const char* path, short /*unused*/) const
{
    if (path == nullptr) {
        return -1;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) {
        return -1;
    }
    AColorEntry ColorMap[256] = {};
    int rc = -1;
    switch (m_depth) {
        case 1:
            rc = writeBmp(file.get(), *this, ColorMap2, 2, true, true);
            break;
        case 4:
        case 8: {
            const int entries = m_depth == 4 ? 16 : 256;
            // the built-in map has 16 entries; an 8-bit image using it gets black above them
            const int mapped = m_colorMap == nullptr                  ? 0
                               : m_colorMap == m_default_color_map_16 ? 16
                                                                      : entries;
            for (int i = 0; i < entries; ++i) {
                if (m_colorMap != nullptr) {
                    ColorMap[i] = i < mapped ? m_colorMap[i] : AColorEntry{0, 0, 0, 0};
                } else {
                    const auto g = static_cast<std::uint8_t>(m_depth == 4 ? 16 * i + 15 : i);
                    ColorMap[i] = AColorEntry{g, g, g, 0};
                }
            }
            rc = writeBmp(file.get(), *this, ColorMap, entries, true, false);
            break;
        }
        case 24:
        case 32:
            rc = writeBmp(file.get(), *this, nullptr, 0, true, false);
            break;
        default:
            break;  // no layout for this depth: the file stays empty
    }
    if (std::fclose(file.release()) != 0) {
        rc = -1;
    }
    return rc;
}
