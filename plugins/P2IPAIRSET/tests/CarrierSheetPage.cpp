// Synthetic carrier-sheet pages for the plug-in's tests.
#include "CarrierSheetPage.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lv::p2itest {

PagePtr makeWhitePage(int width, int height, int depth, int dpi, ImageDescription* desc)
{
    const Rect bounds{0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
    LVIMG* p = nullptr;
    if (CreateNewLVIMGPtr(&p, &bounds, depth) != 0) {
        throw std::runtime_error("no page");
    }
    std::memset(p->data, 255, p->size);
    if (depth == 32) {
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
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = page->data + static_cast<std::size_t>(y) * page->rowBytes;
        for (int x = 0; x < width; ++x) {
            // the sheet turned counter-clockwise on the screen: look the pixel up unturned
            const double u = x + 0.5 - cx;
            const double v = y + 0.5 - cy;
            if (dark(cx + u * c - v * sn, cy + u * sn + v * c)) {
                std::memset(row + x * bytes + (bytes == 4 ? 1 : 0), 20, bytes == 4 ? 3 : 1);
            }
        }
    }
    return page;
}

}  // namespace lv::p2itest
