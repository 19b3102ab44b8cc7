// Header erasing on a deskewed black-and-white carrier-sheet face.
//
// Contents
//   eraseHLine()                header marks and line painted white, column by column
//   pasteWhiteColorForMONO()    the painting itself
//   eraseRightVLine(), pasteCropImage(), p2i_rotate_f()   small utilities
//
// Method
//   The band above and below the header line is counted row by row: the first row 40 %
//   black, the darkest row after it and the lightest row between them put the walk's start
//   just inside the line (a sharp line, with no darker row after its first, starts there). Every
//   column is then walked down to its first 3 to 6 mm black run, the line; a longer run is the line
//   running into the document, of which only 4 mm go (the whole run next to the fold, where it is
//   the vertical line).
#include "lvp2i/HeaderErase.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lv::p2i {

namespace {

bool black(const CABitmap& b, int x, int y)
{
    return (b.row(y)[x >> 3] & CABitmap::m_on_mask[x & 7]) != 0;
}

long rowBlack(const CABitmap& b, int y)
{
    const unsigned char* row = b.row(y);
    long n = 0;
    const int full = b.m_width / 8;
    for (int i = 0; i < full; ++i) {
        n += CABitmap::m_cbit[row[i]];
    }
    for (int x = full * 8; x < b.m_width; ++x) {
        n += black(b, x, y) ? 1 : 0;
    }
    return n;
}

// Start row of the column walk, or -1 when the band shows no header line.
int walkStart(const CABitmap& band, int yRes)
{
    std::vector<long> count(static_cast<std::size_t>(band.m_height));
    for (int y = 0; y < band.m_height; ++y) {
        count[static_cast<std::size_t>(y)] = rowBlack(band, y);
    }
    int r0 = -1;
    for (int y = 0; y < band.m_height; ++y) {
        if (count[static_cast<std::size_t>(y)] >= 0.4 * band.m_width) {
            r0 = y;
            break;
        }
    }
    if (r0 < 0) {
        return -1;
    }
    int p = -1;
    for (int y = r0 + 1; y < band.m_height; ++y) {
        const long c = count[static_cast<std::size_t>(y)];
        if (c > count[static_cast<std::size_t>(r0)] &&
            (p < 0 || c > count[static_cast<std::size_t>(p)])) {
            p = y;
        }
    }
    int d = r0;
    if (p < 0) {
        // a line printed and scanned sharp has no darker row below its first one: that row
        // is its core, and the walk starts inside it as for a line with a softer edge
        return d + mmDots(0.5, yRes);
    }
    for (int y = r0; y < p; ++y) {
        if (count[static_cast<std::size_t>(y)] < count[static_cast<std::size_t>(d)]) {
            d = y;
        }
    }
    return d + mmDots(0.5, yRes);
}

}  // namespace

int init_eraseHLineInf(eraseHLineInf* record, int columns)
{
    try {
        record->startY.assign(static_cast<std::size_t>(std::max(columns, 0)), 0);
        record->endY.assign(static_cast<std::size_t>(std::max(columns, 0)), 0);
    } catch (const std::bad_alloc&) {
        free_eraseHLineInf(record);
        return -1002;
    }
    return 0;
}

int free_eraseHLineInf(eraseHLineInf* record)
{
    record->startY = {};
    record->endY = {};
    return 0;
}

int pasteWhiteColorForMONO(p2iunite_Image* face, const eraseHLineInf* record)
{
    const CABitmap& b = *face->image;
    const int columns = std::min<int>(b.m_width, static_cast<int>(record->startY.size()));
    for (int x = 0; x < columns; ++x) {
        const int from = std::max(record->startY[static_cast<std::size_t>(x)], 0);
        const int to = std::min(record->endY[static_cast<std::size_t>(x)], b.m_height - 1);
        for (int y = from; y <= to; ++y) {
            b.row(y)[x >> 3] &= CABitmap::m_off_mask[x & 7];
        }
    }
    return 0;
}

int eraseHLine(p2iunite_Image* face, const p2iunite_ImageControlInf& record)
{
    const CABitmap& img = *face->image;
    if (img.m_depth != 1) {
        return 1001;
    }
    const int yRes = img.m_yres;
    const int top = std::max(record.basePoint.y - mmDots(12, yRes), 0);
    const int last = std::min(mmDots(51, yRes), img.m_height - 1);
    if (last < top) {
        return 1002;
    }
    CABitmap band;
    if (band.copy(img, ARECT2{0, top, img.m_width - 1, last}) != 0) {
        return -1002;
    }
    const int start = walkStart(band, yRes);
    if (start < 0) {
        return 1002;
    }
    eraseHLineInf marks;
    if (init_eraseHLineInf(&marks, band.m_width) != 0) {
        return -1002;
    }
    const int minRun = mmDots(3, yRes);
    const int maxRun = mmDots(6, yRes);
    const int keep = mmDots(4, yRes);
    const int side = mmDots(14, img.m_xres);
    const int w = band.m_width;
    for (int x = 0; x < w - 1; ++x) {
        auto& s = marks.startY[static_cast<std::size_t>(x)];
        auto& e = marks.endY[static_cast<std::size_t>(x)];
        int y = start;
        while (y < band.m_height) {
            if (!black(band, x, y)) {
                ++y;
                continue;
            }
            s = y;
            e = y;
            while (e + 1 < band.m_height && black(band, x, e + 1)) {
                ++e;
            }
            const int run = e - s + 1;
            if (run < minRun) {
                if (band.m_height - 1 - e < minRun) {
                    break;
                }
                y = e + 1;
                continue;
            }
            if (run > maxRun) {
                bool trim = false;
                if (record.kindOfProc == 1) {
                    trim = side < x && x < w - side;
                } else if (record.kindOfProc == 2 && record.basePointPos == 1) {
                    trim = x > side;
                } else if (record.kindOfProc == 2 && record.basePointPos == 2) {
                    trim = x < w - side;
                } else {
                    return 1001;
                }
                if (trim) {
                    e = s + keep;
                }
            }
            break;
        }
    }
    for (std::size_t x = 0; x < marks.startY.size(); ++x) {
        marks.startY[x] = 0;
        marks.endY[x] += top;
    }
    pasteWhiteColorForMONO(face, &marks);
    return 0;
}

void eraseRightVLine(CABitmap* bitmap)
{
    if (bitmap == nullptr || bitmap->m_depth != 1 || bitmap->empty()) {
        return;
    }
    const int n = mmDots(1, bitmap->m_xres) + 1;
    const int from = std::max(bitmap->m_width - n, 0) / 8;
    const int to = (bitmap->m_width - 1) / 8;
    for (int y = 0; y < bitmap->m_height; ++y) {
        std::memset(bitmap->row(y) + from, 0, static_cast<std::size_t>(to - from + 1));
    }
}

int pasteCropImage(CABitmap* page, const CABitmap* crop, const p2iunite_ImageControlInf* record)
{
    if (page->m_depth != 32) {
        return 1001;
    }
    const int bytes = std::max(crop->m_depth / 8, 1);
    const int rowBytes = std::min(crop->m_width * bytes, page->m_width * 4);
    const int rows = std::min(crop->m_height, page->m_height);
    for (int y = 0; y < rows; ++y) {
        unsigned char* to = page->row(y);
        if (record->basePointPos != 2) {
            to += page->m_width * 4 - rowBytes;
        }
        std::memcpy(to, crop->row(y), static_cast<std::size_t>(rowBytes));
    }
    return 0;
}

int p2i_rotate_f(const _P2IIMG* source, const IN_PARA_BSKEW* input, _P2IIMG* destination,
                 OUT_PARA_BSKEW* output)
{
    if (source->depth != 1 && source->depth != 24 && source->depth != 32) {
        return -1003;
    }
    const int rc = pvin_abmp_color_rotate_f(destination, output, source, input,
                                            static_cast<double>(input->angle), 0);
    return rc < 0 ? -1002 : 0;
}

}  // namespace lv::p2i
