// Readings that are not text.
//
// Method
//   The page is made gray at about 150 dpi (blocks of pixels averaged: the specks of a
//   black-and-white scan along its strokes go, and the strokes of a character run together as
//   they do in print read from afar), then black and white at one level for the whole page
//   (Otsu), and its lines of print are found as the orientation's text test finds them. The
//   list is walked line by line (a line ends at a node of code 10); a line's box is the union of
//   its characters' boxes, turned from points into the picture's pixels. A line whose box
//   meets a line of print (grown by a twenty-fifth of an inch) is text. A line off every line
//   of print is text still where the shapes meeting its box grown by its height are mostly of a
//   character's size and little of the ink under the box itself belongs to shapes reaching out
//   of those surroundings: print standing alone on paper, or in a table's cell, whose frame is
//   a thin stroke around the print, not under it. Over a photograph the shapes are specks and
//   blotches, at a sheet's edge a band across the page. A block an engine left out unread
//   shows print where a line of print has its middle inside the block.
#include "TextOnPrint.h"

#include "Engine.h"
#include "Recognize.h"

#include "lvimg/CABitmap.h"
#include "lvimg/Gray2Mono.h"
#include "lvimg/PrintLines.h"
#include "lvimg/lbl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace lv::ocr {

namespace {

constexpr std::uint16_t kLineEnd = 10;
constexpr std::uint16_t kSpace = 32;
constexpr int kWorkingDpi = 150;
// A block left out unread shows print where lines of print lie under one part in this many of
// it at least: text, even in a block cut loosely around it, lies under half of its block and
// more; over a photograph a few shapes in a row, where they make a line of print, lie under a
// few thousandths of it.
constexpr std::size_t kPrintShareOfArea = 4;

// The levels of the first `count` pixels of a row of the page, 0 black to 255 white: of a
// 1-bit page its set or clear bits as the colour order says, of a colour page its green.
// False for a depth it does not know.
bool levelsOf(const _P2IIMG& page, const std::uint8_t* row, std::size_t count, std::uint8_t* out)
{
    switch (page.depth) {
        case 1: {
            const unsigned black = page.colorOrder != 0 ? 1u : 0u;
            for (std::size_t x = 0; x < count; ++x) {
                const unsigned bit = (row[x / 8] >> (7 - x % 8)) & 1u;
                out[x] = bit == black ? 0 : 255;
            }
            return true;
        }
        case 8:
            std::copy(row, row + count, out);
            return true;
        case 24:
            for (std::size_t x = 0; x < count; ++x) {
                out[x] = row[3 * x + 1];  // green, the middle of B,G,R
            }
            return true;
        case 32: {
            const std::size_t green = page.colorOrder == 0 ? 2 : 1;
            for (std::size_t x = 0; x < count; ++x) {
                out[x] = row[4 * x + green];
            }
            return true;
        }
        default:
            return false;
    }
}

// The page as 8-bit gray reduced by `factor` (each output pixel the mean of a block), rows of
// `width` / `factor` bytes from the top; empty for a depth it does not know.
std::vector<std::uint8_t> grayOfPage(const _P2IIMG& page, bool bottomUp, int factor)
{
    const std::size_t f = static_cast<std::size_t>(factor);
    const std::size_t w = static_cast<std::size_t>(page.width) / f;
    const std::size_t h = static_cast<std::size_t>(page.height) / f;
    std::vector<std::uint8_t> gray(w * h);
    std::vector<std::uint32_t> sums(w);
    std::vector<std::uint8_t> levels(w * f);
    for (std::size_t y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (std::size_t dy = 0; dy < f; ++dy) {
            const std::size_t line = y * f + dy;
            const std::size_t from =
                bottomUp ? static_cast<std::size_t>(page.height) - 1 - line : line;
            const std::uint8_t* row = page.data + from * static_cast<std::size_t>(page.rowBytes);
            if (!levelsOf(page, row, w * f, levels.data())) {
                return {};
            }
            const std::uint8_t* level = levels.data();
            for (std::size_t x = 0; x < w; ++x, level += f) {
                std::uint32_t sum = 0;
                for (std::size_t dx = 0; dx < f; ++dx) {
                    sum += level[dx];
                }
                sums[x] += sum;
            }
        }
        for (std::size_t x = 0; x < w; ++x) {
            gray[y * w + x] = static_cast<std::uint8_t>(sums[x] / (f * f));
        }
    }
    return gray;
}

// Every black pixel of a 1-bit picture blackens its eight neighbours: the strokes of a
// character, drawn apart by a hair's gap, become one shape, as a character of many strokes
// (a Chinese character, a Hangul syllable) reads from afar.
void thicken(_P2IIMG& mono)
{
    const std::size_t bpl = static_cast<std::size_t>(mono.rowBytes);
    const std::size_t h = static_cast<std::size_t>(mono.height);
    std::vector<std::uint8_t> across(bpl * h);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = mono.data + y * bpl;
        std::uint8_t* out = across.data() + y * bpl;
        for (std::size_t i = 0; i < bpl; ++i) {
            const unsigned left = i > 0 ? row[i - 1] & 1u : 0u;
            const unsigned right = i + 1 < bpl ? row[i + 1] >> 7 : 0u;
            out[i] = static_cast<std::uint8_t>(row[i] | (row[i] << 1) | (row[i] >> 1) |
                                               (left << 7) | right);
        }
    }
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* out = mono.data + y * bpl;
        for (std::size_t i = 0; i < bpl; ++i) {
            out[i] = static_cast<std::uint8_t>(across[y * bpl + i] |
                                               (y > 0 ? across[(y - 1) * bpl + i] : 0) |
                                               (y + 1 < h ? across[(y + 1) * bpl + i] : 0));
        }
    }
}

struct PixelBox
{
    int x1;
    int y1;
    int x2;
    int y2;
    bool meets(const PixelBox& o) const
    {
        return x1 <= o.x2 && o.x1 <= x2 && y1 <= o.y2 && o.y1 <= y2;
    }
    PixelBox grown(int by) const { return {x1 - by, y1 - by, x2 + by, y2 + by}; }
};

// Whether a shape's ink lies under the box: the share of the box's pixels that belong to
// shapes reaching out of the box grown by its smaller side (a band at the sheet's edge, a
// photograph's blotch) is over an eighth. The frame of a table's cell, and a rule beside the
// print, reach far but leave the box itself white.
bool underReachingInk(const ABITMAP& mono, const PixelBox& box)
{
    CABitmap picture;
    picture.set(mono);
    const PixelBox grown = box.grown(std::min(box.x2 - box.x1, box.y2 - box.y1) + 1);
    ARECT2 area{grown.x1, grown.y1, grown.x2, grown.y2};
    picture.clip(area);
    CLbl_data shapes;
    CABitmap labels;
    if (area.x1 > area.x2 || area.y1 > area.y2 || lbl_main3(picture, shapes, labels, area) != 0) {
        return false;
    }
    // a side the picture's edge cut off is no way out: print may stand near the edge
    std::vector<bool> reaching(static_cast<std::size_t>(shapes.count) + 1, false);
    for (int i = 1; i <= shapes.count; ++i) {
        const KRECT& k = shapes.rects[i];
        reaching[static_cast<std::size_t>(i)] = (k.x1 <= grown.x1 && area.x1 == grown.x1) ||
                                                (k.y1 <= grown.y1 && area.y1 == grown.y1) ||
                                                (k.x2 >= grown.x2 && area.x2 == grown.x2) ||
                                                (k.y2 >= grown.y2 && area.y2 == grown.y2);
    }
    long ink = 0;
    long all = 0;
    for (int y = std::max(box.y1, area.y1); y <= std::min(box.y2, area.y2); ++y) {
        for (int x = std::max(box.x1, area.x1); x <= std::min(box.x2, area.x2); ++x) {
            unsigned long label = 0;
            ++all;
            if (labels.pget(x - area.x1, y - area.y1, label) == 0 && label != 0 &&
                label < reaching.size() && reaching[label]) {
                ++ink;
            }
        }
    }
    return 8 * ink > all;
}

// Whether print stands alone around the box: no reaching shape's ink under the box itself, and
// around it shapes as thick as print (a character, or characters run together), at least as
// many as the thinner ones (specks, rules); shapes thicker than an inch do not count.
bool printStandsAlone(const PixelBox& box, const ABITMAP& mono, const std::vector<ARECT2>& shapes,
                      int dpi)
{
    if (underReachingInk(mono, box)) {
        return false;
    }
    const PixelBox around = box.grown(std::min(box.x2 - box.x1, box.y2 - box.y1) + 1);
    int characters = 0;
    int specks = 0;
    for (const ARECT2& s : shapes) {
        const int thickness = std::min(s.x2 - s.x1, s.y2 - s.y1) + 1;
        if (thickness > dpi || !around.meets(PixelBox{s.x1, s.y1, s.x2, s.y2})) {
            continue;
        }
        (40 * thickness >= dpi ? characters : specks) += 1;
    }
    return characters > 0 && characters >= specks;
}

// The page as its print is looked for: black and white at about 150 dpi, its strokes
// thickened, its lines of print and its shapes.
class PagePrint
{
public:
    PagePrint() = default;
    ~PagePrint() { (void)P2i_gray2mono_free(nullptr, nullptr, &m_mono); }
    PagePrint(const PagePrint&) = delete;
    PagePrint& operator=(const PagePrint&) = delete;

    /// False when the page cannot be examined.
    bool examine(const _P2IIMG& page, bool bottomUp);

    int factor = 1;  // page pixels to one of the picture's
    int dpi = 0;     // of the picture
    ABITMAP bits{};
    std::vector<PrintLine> lines;
    std::vector<ARECT2> shapes;

private:
    _P2IIMG m_mono{};
};

bool PagePrint::examine(const _P2IIMG& page, bool bottomUp)
{
    if (page.data == nullptr || page.width <= 0 || page.height <= 0 || page.xRes <= 0 ||
        page.yRes <= 0) {
        return false;
    }
    factor = std::max(1, page.xRes / kWorkingDpi);
    dpi = page.xRes / factor;
    std::vector<std::uint8_t> gray = grayOfPage(page, bottomUp, factor);
    if (gray.empty()) {
        return false;
    }
    _P2IIMG grayPage{};
    grayPage.data = gray.data();
    grayPage.depth = 8;
    grayPage.width = page.width / factor;
    grayPage.height = page.height / factor;
    grayPage.rowBytes = grayPage.width;
    grayPage.size = static_cast<std::uint32_t>(gray.size());
    grayPage.xRes = dpi;
    grayPage.yRes = page.yRes / factor;
    grayPage.endX = grayPage.width - 1;
    grayPage.endY = grayPage.height - 1;
    IN_PARA_GR2MO oneLevel;
    oneLevel.mode = -1;
    if (P2i_gray2mono(&grayPage, &oneLevel, &m_mono) != 0) {
        return false;
    }
    thicken(m_mono);
    bits.data = m_mono.data;
    bits.size = m_mono.size;
    bits.depth = 1;
    bits.width = m_mono.width;
    bits.height = m_mono.height;
    bits.bpl = m_mono.rowBytes;
    const ARECT area{0, 0, m_mono.width, m_mono.height};
    CLbl_data labels;
    if (findPrintLines(&bits, &area, dpi, 0, &lines) != 0 ||
        lbl_main2(&bits, &area, &labels) != 0) {
        return false;
    }
    for (int i = 1; i <= labels.count; ++i) {
        const KRECT& k = labels.rects[i];
        shapes.push_back(ARECT2{k.x1, k.y1, k.x2, k.y2});
    }
    return true;
}

}  // namespace

int dropReadingsOffPrint(const _P2IIMG& page, bool bottomUp, tagPAGEOCRWORDRESULT** list)
{
    if (list == nullptr || *list == nullptr) {
        return 0;
    }
    PagePrint print;
    if (!print.examine(page, bottomUp)) {
        return 0;
    }
    const int factor = print.factor;
    const int dpi = print.dpi;
    const std::vector<PrintLine>& lines = print.lines;
    // points to the reduced picture's pixels, y down from its top; a node's points are whole
    // (cut off), so a box takes in the whole of its far points
    const double toX = page.xRes / 72.0;
    const double toY = page.yRes / 72.0;
    const auto pixelX = [&](int points) { return static_cast<int>(points * toX) / factor; };
    const auto pixelY = [&](int points) {
        return (page.height - static_cast<int>(points * toY)) / factor;
    };
    const int margin = dpi / 25;
    const auto onPrint = [&](const PixelBox& box) {
        const bool onLine = std::any_of(lines.begin(), lines.end(), [&](const PrintLine& l) {
            return box.meets(PixelBox{l.x1, l.y1, l.x2, l.y2}.grown(margin));
        });
        return onLine || printStandsAlone(box, print.bits, print.shapes, dpi);
    };

    int dropped = 0;
    bool anyCharacter = false;
    tagPAGEOCRWORDRESULT* kept = nullptr;
    tagPAGEOCRWORDRESULT** keptEnd = &kept;
    tagPAGEOCRWORDRESULT* node = *list;
    while (node != nullptr) {
        // one line: its first node to its line end (or the list's end)
        tagPAGEOCRWORDRESULT* first = node;
        tagPAGEOCRWORDRESULT* last = node;
        bool hasBox = false;
        PixelBox box{0, 0, 0, 0};
        for (tagPAGEOCRWORDRESULT* n = node; n != nullptr; n = n->next) {
            last = n;
            if (n->code == kLineEnd) {
                break;
            }
            if (n->code == kSpace) {
                continue;
            }
            const PixelBox b{pixelX(n->left), pixelY(n->top + 1), pixelX(n->right + 1),
                             pixelY(n->bottom)};
            box = hasBox ? PixelBox{std::min(box.x1, b.x1), std::min(box.y1, b.y1),
                                    std::max(box.x2, b.x2), std::max(box.y2, b.y2)}
                         : b;
            hasBox = true;
        }
        node = last->next;
        last->next = nullptr;
        if (hasBox && !onPrint(box)) {
            ++dropped;
            for (tagPAGEOCRWORDRESULT* n = first; n != nullptr;) {
                tagPAGEOCRWORDRESULT* next = n->next;
                std::free(n);
                n = next;
            }
            continue;
        }
        anyCharacter = anyCharacter || hasBox;
        *keptEnd = first;
        keptEnd = &last->next;
    }
    *list = kept;
    if (!anyCharacter) {
        OCRFreeSearchPDFResult(list);
    }
    if (dropped > 0) {
        logLine("OCRHub: " + std::to_string(dropped) +
                " line(s) read where the page shows no print left out of the text layer.");
    }
    return dropped;
}

int areasOnPrint(const _P2IIMG& page, bool bottomUp, const std::vector<XITLOCR_AREA>& areas)
{
    if (areas.empty()) {
        return 0;
    }
    PagePrint print;
    if (!print.examine(page, bottomUp)) {
        return 0;
    }
    const int f = print.factor;
    int onPrint = 0;
    for (const XITLOCR_AREA& a : areas) {
        // the area in the picture's pixels, and the part of it under lines of print
        const int x1 = a.left / f;
        const int y1 = a.top / f;
        const int x2 = std::min(a.right / f, print.bits.width - 1);
        const int y2 = std::min(a.bottom / f, print.bits.height - 1);
        if (x2 < x1 || y2 < y1) {
            continue;
        }
        const std::size_t w = static_cast<std::size_t>(x2 - x1) + 1;
        const std::size_t h = static_cast<std::size_t>(y2 - y1) + 1;
        std::vector<std::uint8_t> under(w * h, 0);
        for (const PrintLine& l : print.lines) {
            for (int y = std::max(l.y1, y1); y <= std::min(l.y2, y2); ++y) {
                const int from = std::max(l.x1, x1);
                const int to = std::min(l.x2, x2);
                if (from <= to) {
                    std::fill_n(under.begin() + static_cast<std::ptrdiff_t>(
                                                    static_cast<std::size_t>(y - y1) * w +
                                                    static_cast<std::size_t>(from - x1)),
                                to - from + 1, std::uint8_t{1});
                }
            }
        }
        const auto covered = static_cast<std::size_t>(std::count(under.begin(), under.end(), 1));
        onPrint += kPrintShareOfArea * covered >= w * h ? 1 : 0;
    }
    return onPrint;
}

}  // namespace lv::ocr
