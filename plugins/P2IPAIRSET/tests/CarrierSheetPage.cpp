// Synthetic carrier-sheet pages for the plug-in's tests.
#include "CarrierSheetPage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lv::p2itest {

PagePtr makeWhitePage(int width, int height, int depth, int dpi, ImageDescription* desc)
{
    // Rect holds top, left, bottom, right in 16 bits, so height comes before width and neither may
    // exceed 32767.
    const Rect bounds{0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
    LVIMG* p = nullptr;
    if (CreateNewLVIMGPtr(&p, &bounds, depth) != 0) {
        throw std::runtime_error("no page");
    }
    std::memset(p->data, 255, p->size);
    if (depth == 32) {
        // The first byte of a 32-bit pixel carries no colour and is set to 0, leaving white in
        // bytes 1 to 3. Stepping by 4 over the whole buffer stays on pixel starts only while the
        // row length is a multiple of 4.
        for (std::uint32_t i = 0; i < p->size; i += 4) {
            p->data[i] = 0;
        }
    }
    *desc = ImageDescription{};
    desc->width = static_cast<std::uint16_t>(width);
    desc->height = static_cast<std::uint16_t>(height);
    desc->depth = static_cast<std::int16_t>(depth);
    desc->hRes = desc->vRes = dpi;
    desc->dataSize = p->size;
    return PagePtr(p);
}

PagePtr makeCarrierSheet(const CarrierSheetSpec& s, ImageDescription* desc)
{
    const double perMm = s.dpi / 25.4;
    // Sizes are cut to whole pixels: 220 mm at 300 dpi are 2598.4 and give 2598 columns.
    const int width = static_cast<int>(s.widthMm * perMm);
    const int height = static_cast<int>(s.heightMm * perMm);
    PagePtr page = makeWhitePage(width, height, s.depth, s.dpi, desc);
    const double markLeft = 36 * perMm;
    const double markRight = width - 36 * perMm;
    const double mark = s.markWidthMm * perMm;
    const double markTop = 5 * perMm;
    const double markBottom = 15 * perMm;
    const double lineFrom = 4 * perMm;
    const double lineTo = 9 * perMm;
    auto inLine = [&](double y, int top, int rows) {
        return y >= top && (rows < 0 || y < top + rows);
    };
    // ideal sheet at (x, y), in pixels
    auto dark = [&](double x, double y) {
        // Strips of one mark width alternate from markLeft on, the even ones black. At 300 dpi a 4
        // mm mark is 47.2 pixels, so offsets 0 to 47 are black and 48 to 94 white. Testing x
        // against markLeft first keeps the quotient from being negative, which the cast would
        // round up to strip 0.
        if (s.marks && y >= markTop && y < markBottom && x >= markLeft && x < markRight &&
            static_cast<long>((x - markLeft) / mark) % 2 == 0) {
            return true;
        }
        if (s.lineLeft && x >= lineFrom && x < lineTo && inLine(y, s.leftTop, s.leftRows)) {
            return true;
        }
        return s.lineRight && x >= width - lineTo && x < width - lineFrom &&
               inLine(y, s.rightTop, s.rightRows);
    };
    const double a = s.skew * M_PI / 180;
    const double c = std::cos(a);
    const double sn = std::sin(a);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const int bytes = s.depth == 32 ? 4 : 1;
    // Walking over the target's pixels and asking the ideal sheet about each one leaves no holes
    // in a skewed page, as moving the dark pixels forward could.
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = page->data + static_cast<std::size_t>(y) * page->rowBytes;
        for (int x = 0; x < width; ++x) {
            // the sheet turned counter-clockwise on the screen: look the pixel up unturned
            const double u = x + 0.5 - cx;
            const double v = y + 0.5 - cy;
            if (dark(cx + u * c - v * sn, cy + u * sn + v * c)) {
                // In a 32-bit pixel only the three colour bytes are darkened; byte 0 keeps its 0.
                std::memset(row + x * bytes + (bytes == 4 ? 1 : 0), 20, bytes == 4 ? 3 : 1);
            }
        }
    }
    return page;
}

int foldLineColumn(const CarrierFaceSpec& spec, int width)
{
    const double perMm = spec.dpi / 25.4;
    const int margin = static_cast<int>(spec.marginMm * perMm);
    // These casts must match those in makeCarrierFace. At 200 dpi 4 mm are cut to 31 pixels, so a
    // 1732-column face without margin has the line's outer edge at column 31 for a left fold and
    // at 1732 - 31 - 1 = 1700 for a right one; the 1 is taken off because box ends are exclusive.
    return spec.foldLeft ? margin + static_cast<int>(4 * perMm)
                         : width - margin - static_cast<int>(4 * perMm) - 1;
}

PagePtr makeCarrierFace(const CarrierFaceSpec& s, ImageDescription* desc)
{
    const double perMm = s.dpi / 25.4;
    const int margin = static_cast<int>(s.marginMm * perMm);
    const int sheetWidth = static_cast<int>(s.widthMm * perMm);
    const int width = sheetWidth + 2 * margin;
    const int height = static_cast<int>(s.heightMm * perMm);
    PagePtr page = makeWhitePage(width, height, 32, s.dpi, desc);
    std::vector<Box> boxes = s.content;
    const double line = s.headerTopMm + 3.6;
    boxes.push_back({4, 0, 9, line});                // vertical line along the fold
    boxes.push_back({9, s.headerTopMm, 216, line});  // header line
    // At the default width of 220 mm the marks start at 36, 44 and so on up to 180, whose end at
    // 184 still keeps 36 mm to the side.
    for (double x = 36; x + 4 <= s.widthMm - 36; x += 8) {
        boxes.push_back({x, 5, x + 4, 15});  // marks
    }
    // box edges in whole pixels of the unturned face, the fold side mirrored for a right fold
    struct Pixels
    {
        int x0, y0, x1, y1;
    };
    std::vector<Pixels> px;
    for (const Box& b : boxes) {
        const int a0 = static_cast<int>(b.x0 * perMm);
        const int a1 = static_cast<int>(b.x1 * perMm);
        // For a right fold the two edges change places as well as sides, so x0 stays the smaller
        // one. At 200 dpi the fold line's 31 to 70 becomes 1662 to 1701 on a 1732-column sheet.
        px.push_back({margin + (s.foldLeft ? a0 : sheetWidth - a1), static_cast<int>(b.y0 * perMm),
                      margin + (s.foldLeft ? a1 : sheetWidth - a0),
                      static_cast<int>(b.y1 * perMm)});
    }
    const double a = s.skew * M_PI / 180;
    const double c = std::cos(a);
    const double sn = std::sin(a);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    for (const Pixels& b : px) {
        // the box's corners turned clockwise on the screen give the pixels to look at
        double lo[2] = {1e9, 1e9};
        double hi[2] = {-1e9, -1e9};
        for (const double bx : {double(b.x0), double(b.x1)}) {
            for (const double by : {double(b.y0), double(b.y1)}) {
                const double x = cx + (bx - cx) * c - (by - cy) * sn;
                const double y = cy + (bx - cx) * sn + (by - cy) * c;
                lo[0] = std::min(lo[0], x);
                lo[1] = std::min(lo[1], y);
                hi[0] = std::max(hi[0], x);
                hi[1] = std::max(hi[1], y);
            }
        }
        // One pixel is added on each side to make up for the cut fractions, then the range is held
        // to the page. For a box wholly off the page the start passes the end, and nothing is
        // drawn.
        const int x0 = std::max(static_cast<int>(lo[0]) - 1, 0);
        const int x1 = std::min(static_cast<int>(hi[0]) + 1, width - 1);
        const int y0 = std::max(static_cast<int>(lo[1]) - 1, 0);
        const int y1 = std::min(static_cast<int>(hi[1]) + 1, height - 1);
        for (int y = y0; y <= y1; ++y) {
            std::uint8_t* row = page->data + static_cast<std::size_t>(y) * page->rowBytes;
            for (int x = x0; x <= x1; ++x) {
                // look the pixel up on the unturned sheet
                const double u = x + 0.5 - cx;
                const double v = y + 0.5 - cy;
                // This undoes the turn used for the corners above. The test on pixel centres takes
                // x0 in and leaves x1 out, so without skew exactly the columns x0 to x1 - 1 turn
                // dark.
                const double sx = cx + u * c + v * sn;
                const double sy = cy - u * sn + v * c;
                if (sx >= b.x0 && sx < b.x1 && sy >= b.y0 && sy < b.y1) {
                    std::memset(row + static_cast<std::size_t>(x) * 4 + 1, 20, 3);
                }
            }
        }
    }
    return page;
}

}  // namespace lv::p2itest
