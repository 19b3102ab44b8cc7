// Blank-page judgement of an 8-bit page.
//
// Contents
//   P2iJugWhitePaper, 2, 3, 3_Main    entry points
//   img_gray2mono_imgall_uragami(2)   the sampled contrast scans
//   img_slice_make                    two-level threshold (shared with error diffusion)
//
// Method
//   Samples every s = u/2 + 1 pixels (u = dpi / 25) inside a border margin. A sample is a
//   mark when one of its four neighbours d pixels away is brighter by more than the
//   threshold; show-through is blurred, so its contrast over d pixels stays low. The scan
//   stops once the marks exceed the allowance, so a printed page is rejected after a few
//   rows.
//
// Notes
//   (1) The A4-scaled allowance lets a business card carry as few marks, per area, as a
//       letter page.
//   (2) The dark-blob check catches a large soft-edged dark area (a photo with blurred
//       edges) whose contrast never exceeds the threshold.
//   (3) A page of smooth tone (a colour gradient, a soft photograph) has no marks at all, as
//       its contrast over a few pixels stays low. The dark-area check therefore runs on every
//       page of the third entry, also one whose two-level threshold is 128 or darker (a page
//       that dark would otherwise be judged blank unseen), and on the pages of the second
//       entry (the carrier sheet's test) once their marks are within the allowance: a page
//       with an 8 x 8 mm area darker than its threshold is never dropped as blank. Pages
//       whose tone stays lighter than that (a pale tint over the whole sheet) still count as
//       blank.
//   (4) The dark area must be solid: a hair or a pen stroke across the sheet spans 8 mm
//       both ways with a few marks only, and a sheet holding nothing else is blank. A short
//       typed line, on the other hand, may stay within the allowance of sampled marks (a
//       date, a page number); a row of four or more character-sized components with dark
//       cores keeps the sheet. Specks are too small to be characters.
#include "lvimg/BlankJudge.h"

#include "JudgeSupport.h"
#include "ThresholdRow.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

using lv::img::judge::BitImage;
using lv::img::judge::borderMargin;
using lv::img::judge::forEachComponent;

constexpr int kBadArgument = -1001;
constexpr int kNoMemory = -1002;
constexpr int kUnsupported = -1003;
constexpr int kNoRecord = -1;
constexpr int kStrictContrast = 45;  // inner border and central cross of small documents
constexpr int kNormalContrast = 30;
constexpr int kFaintFloor = 15;  // contrast above this (and at most 30) is a faint mark

struct LevelRow
{
    int threshold;
    int factor;
};

LevelRow levelRow(int level)
{
    switch (level) {
        case -2:
            return {30, 20};
        case -1:
            return {35, 20};
        case 1:
            return {45, 24};
        case 2:
            return {45, 30};
        default:
            return {40, 24};
    }
}

// The sampling grid of one scan: the window inside the border margins, step and distance.
struct Grid
{
    const std::uint8_t* px = nullptr;
    int bpl = 0;
    int width = 0;
    int height = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // window, inclusive
    int mx = 0, my = 0;
    int step = 1;
    int distance = 2;

    /// Largest amount by which a neighbour at the distance is brighter; 0 when none is.
    int contrast(int x, int y) const
    {
        const std::uint8_t* p = px + static_cast<std::size_t>(y) * bpl + x;
        const int v = *p;
        int e = 0;
        const int d = distance;
        if (y - d >= 0) {
            e = std::max(e, p[-static_cast<std::ptrdiff_t>(d) * bpl] - v);
        }
        if (y + d < height) {
            e = std::max(e, p[static_cast<std::ptrdiff_t>(d) * bpl] - v);
        }
        if (x - d >= 0) {
            e = std::max(e, p[-d] - v);
        }
        if (x + d < width) {
            e = std::max(e, p[d] - v);
        }
        return e;
    }
};

// False when the window is empty (the page is then judged not blank).
bool makeGrid(const std::uint8_t* pixels, int bpl, int width, int height, int xRes, int yRes,
              int sx, int sy, int ex, int ey, double factor, Grid* g)
{
    const int u = xRes / 25;
    g->px = pixels;
    g->bpl = bpl;
    g->width = width;
    g->height = height;
    g->step = u / 2 + 1;
    g->mx = borderMargin(width, xRes / 25);
    g->my = borderMargin(height, yRes / 25);
    g->x0 = sx + g->mx;
    g->x1 = ex - g->mx;
    g->y0 = sy + g->my;
    g->y1 = ey - g->my;
    const int base = xRes < 300 ? 2 : (xRes < 600 ? 4 : 6);
    g->distance = static_cast<int>(factor * base);
    return g->x0 < g->x1 && g->y0 < g->y1;
}

std::int64_t plainAllowance(int xRes, int n)
{
    const int u = xRes / 25;
    return (static_cast<std::int64_t>(u) * n) / (u / 2 + 1);
}

// The allowance of an A4 page scaled by the area's share of an A4 sheet.
std::int64_t a4Allowance(int xRes, int yRes, int width, int height, int n)
{
    const std::int64_t a4 = (static_cast<std::int64_t>(xRes * 210 / 25.4) + 1) *
                            (static_cast<std::int64_t>(yRes * 297 / 25.4) + 1);
    return plainAllowance(xRes, n) * width * height / a4;
}

// Walks the samples; threshold(r, k) gives the contrast a mark needs at window offset r, k.
// Samples that are not marks but exceed the faint floor of their zone go into hist. Returns
// false once the marks exceed the allowance.
template <class Threshold>
bool scanMarks(const Grid& g, std::int64_t allowance, Threshold&& threshold, std::uint32_t* hist)
{
    for (int y = g.y0; y <= g.y1; y += g.step) {
        for (int x = g.x0; x <= g.x1; x += g.step) {
            const int t = threshold(y - g.y0, x - g.x0);
            const int e = g.contrast(x, y);
            if (e > t) {
                if (--allowance < 0) {
                    return false;
                }
            } else if (hist != nullptr && e > (t == kStrictContrast ? 30 : kFaintFloor)) {
                ++hist[e];
            }
        }
    }
    return true;
}

// Small documents: the window's inner border and a central cross as wide as the margin
// need the stricter contrast.
struct Zones
{
    int winW;
    int winH;
    int mx;
    int my;

    int operator()(int r, int k) const
    {
        const bool rowZone =
            r < my || ((winH - my) / 2 < r && r < (my + winH) / 2) || r > winH - my;
        const bool colZone =
            k < mx || ((winW - mx) / 2 < k && k < (mx + winW) / 2) || k > winW - mx;
        return rowZone || colZone ? kStrictContrast : kNormalContrast;
    }
};

bool smallDocument(int width, int height, int xRes, int yRes)
{
    return static_cast<int>(width * 25.4 / xRes) + 1 < 90 ||
           static_cast<int>(height * 25.4 / yRes) + 1 < 90;
}

// Adds the faint marks to the caller's count, or clears it while the total stays below the
// allowance.
void addFaint(const std::uint32_t hist[256], bool small, std::int64_t allowance,
              std::uint32_t* count)
{
    const int last = small ? 30 : 255;
    std::uint32_t total = *count;
    for (int e = kFaintFloor; e <= last; ++e) {
        total += hist[e];
    }
    *count = static_cast<std::int64_t>(total) < allowance ? 0 : total;
}

// Builds the work record of an entry point: the judged area is the valid area, in place.
int prepare(const _P2IIMG* page, int threshold, INHERIT_INF* work)
{
    if (page->depth != 8) {
        return kUnsupported;
    }
    if (page->xRes < 0 || page->yRes < 0) {
        work->status = kUnsupported;
        return kUnsupported;
    }
    if (page->data == nullptr || page->startX < 0 || page->startY < 0 ||
        page->endX < page->startX || page->endY < page->startY || page->endX >= page->width ||
        page->endY >= page->height || static_cast<std::int64_t>(page->rowBytes) < page->width) {
        return kBadArgument;
    }
    work->unit = page->xRes / 25;
    work->bytesPerPixel = 1;
    work->threshold = threshold;
    work->input = *page;
    _P2IIMG& a = work->area;
    a.data = page->data + static_cast<std::size_t>(page->startY) * page->rowBytes + page->startX;
    a.rowBytes = page->rowBytes;
    a.width = page->endX - page->startX + 1;
    a.height = page->endY - page->startY + 1;
    a.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(a.rowBytes) * a.height);
    a.xRes = page->xRes;
    a.yRes = page->yRes;
    a.depth = 8;
    a.endX = a.width - 1;
    a.endY = a.height - 1;
    work->areaBorrowed = true;
    return 0;
}

template <class Work>
int runScan(Work* w, int n)
{
    const _P2IIMG& a = w->area;
    return img_gray2mono_imgall_uragami(a.data, a.rowBytes, a.width, a.height, a.size, a.xRes,
                                        a.yRes, 0, 0, a.width - 1, a.height - 1, n, w);
}

}  // namespace

int img_gray2mono_imgall_uragami(const std::uint8_t* pixels, int bpl, int width, int height,
                                 std::uint32_t, int xRes, int yRes, int sx, int sy, int ex, int ey,
                                 int n, INHERIT_INF* work)
{
    INHERIT_INF2 plain;
    static_cast<INHERIT_INF&>(plain) = *work;  // the base distance
    return img_gray2mono_imgall_uragami(pixels, bpl, width, height, 0, xRes, yRes, sx, sy, ex, ey,
                                        n, &plain);
}

int img_gray2mono_imgall_uragami(const std::uint8_t* pixels, int bpl, int width, int height,
                                 std::uint32_t, int xRes, int yRes, int sx, int sy, int ex, int ey,
                                 int n, INHERIT_INF2* work)
{
    Grid g;
    if (!makeGrid(pixels, bpl, width, height, xRes, yRes, sx, sy, ex, ey, work->distanceFactor,
                  &g)) {
        return 0;
    }
    const int t = work->threshold;
    return scanMarks(
               g, plainAllowance(xRes, n), [t](int, int) { return t; }, nullptr)
               ? 1
               : 0;
}

int img_gray2mono_imgall_uragami(const std::uint8_t* pixels, int bpl, int width, int height,
                                 std::uint32_t, int xRes, int yRes, int sx, int sy, int ex, int ey,
                                 int n, INHERIT_INF2* work, std::uint32_t* count)
{
    Grid g;
    if (!makeGrid(pixels, bpl, width, height, xRes, yRes, sx, sy, ex, ey, work->distanceFactor,
                  &g)) {
        return 0;
    }
    const std::int64_t allowance = a4Allowance(xRes, yRes, width, height, n);
    std::uint32_t hist[256] = {};
    const Zones zones{g.x1 - g.x0 + 1, g.y1 - g.y0 + 1, g.mx, g.my};
    if (!scanMarks(g, allowance, zones, hist)) {
        return 0;
    }
    addFaint(hist, true, allowance, count);
    return 1;
}

namespace {

constexpr double kAreaMm = 8.0;     // a dark area is at least this wide and high
constexpr double kSolidMm = 1.0;    // and solid across at least this much throughout
constexpr double kCharMinMm = 1.2;  // a typed character is at least this high
constexpr double kCharMaxMm = 8.0;  // and at most this wide and high
constexpr int kCharsOfALine = 4;    // characters side by side that make a typed line
constexpr int kInkCore = 128;       // a character's darkest pixel, at most
constexpr std::size_t kMaxChars = 4000;

int mmToPixels(double mm, int res) { return static_cast<int>(mm * res / 25.4 + 0.5); }

// Whether the component (window coordinates) is an area rather than a line: its dark pixels
// hold a square of side 2r + 1 at points that span at least spanW x spanH. A hair or a pen
// stroke is thinner than the square; a photograph or a dark patch is not.
bool solidArea(const BitImage& dark, const KRECT& c, int r, int spanW, int spanH)
{
    const int x0 = c.x1;
    const int w = c.x2 - c.x1 + 1;
    const int side = 2 * r + 1;
    if (w < side || c.y2 - c.y1 + 1 < side) {
        return false;
    }
    std::vector<int> run(static_cast<std::size_t>(w), 0);  // rows in a row whose span is dark
    int left = w;
    int right = -1;
    int top = -1;
    int bottom = -1;
    for (int y = c.y1; y <= c.y2; ++y) {
        int count = 0;  // dark pixels in the sliding span [x - r, x + r]
        for (int x = 0; x < w + r; ++x) {
            if (x < w && dark.get(x0 + x, y)) {
                ++count;
            }
            if (x - side >= 0 && dark.get(x0 + x - side, y)) {
                --count;
            }
            const int centre = x - r;
            if (centre < 0) {
                continue;
            }
            int& n = run[static_cast<std::size_t>(centre)];
            n = count == side ? n + 1 : 0;
            if (n >= side) {  // the square around (centre, y - r) is dark
                left = std::min(left, centre);
                right = std::max(right, centre);
                top = top < 0 ? y - r : top;
                bottom = y - r;
            }
        }
    }
    return right >= left && right - left + 1 >= spanW && bottom - top + 1 >= spanH;
}

// Whether the characters hold a typed line: kCharsOfALine of them side by side on one row,
// each at most one and a half character heights from the next.
bool typedLine(std::vector<KRECT>& chars)
{
    std::sort(chars.begin(), chars.end(),
              [](const KRECT& a, const KRECT& b) { return a.x1 < b.x1; });
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const KRECT* last = &chars[i];
        const int h = chars[i].y2 - chars[i].y1 + 1;
        const int middle = (chars[i].y1 + chars[i].y2) / 2;
        int count = 1;
        for (std::size_t j = i + 1; j < chars.size() && count < kCharsOfALine; ++j) {
            const KRECT& c = chars[j];
            const int ch = c.y2 - c.y1 + 1;
            const bool sameRow = std::abs((c.y1 + c.y2) / 2 - middle) * 5 <= 2 * std::max(h, ch) &&
                                 ch <= 2 * h && h <= 2 * ch;
            if (!sameRow || c.x1 <= last->x1) {
                continue;
            }
            if ((c.x1 - last->x2) * 2 > 3 * std::max(h, ch)) {
                break;  // sorted by their left edges: the rest lie further away
            }
            last = &c;
            ++count;
        }
        if (count >= kCharsOfALine) {
            return true;
        }
    }
    return false;
}

// Whether the grid's window holds content that its sampled marks may miss: a dark area of
// 8 x 8 mm or more (a soft photograph, a gradient, a dark patch), or a short typed line. Its
// pixels at or below the window's two-level threshold (kept within 190..210) are labelled
// 8-connected. An area counts only where it is solid, not a hair or a stroke crossing the
// sheet; a typed line is a row of character-sized components with dark cores, not specks.
// 1 yes, 0 no, kNoMemory.
int holdsContent(const Grid& g, int xRes, int yRes)
{
    const int winW = g.x1 - g.x0 + 1;
    const int winH = g.y1 - g.y0 + 1;
    _P2IIMG window;
    window.data = const_cast<std::uint8_t*>(g.px) + static_cast<std::size_t>(g.y0) * g.bpl + g.x0;
    window.depth = 8;
    window.width = winW;
    window.height = winH;
    window.rowBytes = g.bpl;
    window.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(g.bpl) * winH);
    window.xRes = xRes;
    window.yRes = yRes;
    window.endX = winW - 1;
    window.endY = winH - 1;
    unsigned char q = 0;
    img_slice_make(&window, &q);
    const int dark = std::clamp<int>(q, 190, 210);
    try {
        BitImage blobs(winW, winH, (winW + 7) / 8);
        for (int y = 0; y < winH; ++y) {
            lv::img::thresholdSpan(window.data + static_cast<std::size_t>(y) * g.bpl, blobs.row(y),
                                   0, winW - 1, dark);
        }
        const int minW = mmToPixels(kAreaMm, xRes) + 1;
        const int minH = mmToPixels(kAreaMm, yRes) + 1;
        const int r = std::max(1, mmToPixels(kSolidMm, std::min(xRes, yRes)) / 2);
        const int charMinH = mmToPixels(kCharMinMm, yRes);
        const int charMaxW = mmToPixels(kCharMaxMm, xRes);
        const int charMaxH = mmToPixels(kCharMaxMm, yRes);
        const auto darkCore = [&](const KRECT& c) {
            for (int y = c.y1; y <= c.y2; ++y) {
                const std::uint8_t* row = window.data + static_cast<std::size_t>(y) * g.bpl;
                if (*std::min_element(row + c.x1, row + c.x2 + 1) <= kInkCore) {
                    return true;
                }
            }
            return false;
        };
        bool content = false;
        std::vector<KRECT> chars;
        const int err = forEachComponent(
            blobs.bits.data(), winW, winH, blobs.bpl, ARECT{0, 0, winW, winH}, [&](const KRECT& c) {
                const int w = c.x2 - c.x1 + 1;
                const int h = c.y2 - c.y1 + 1;
                if (w >= minW && h >= minH) {
                    content = solidArea(blobs, c, r, minW - 2 * r, minH - 2 * r);
                } else if (h >= charMinH && h <= charMaxH && w <= charMaxW &&
                           chars.size() < kMaxChars && darkCore(c)) {
                    chars.push_back(c);
                }
                return !content;
            });
        if (err != 0) {
            return kNoMemory;
        }
        return content || typedLine(chars) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

}  // namespace

int img_gray2mono_imgall_uragami2(const std::uint8_t* pixels, int bpl, int width, int height,
                                  std::uint32_t, int xRes, int yRes, int sx, int sy, int ex, int ey,
                                  int n, INHERIT_INF2* work, std::uint32_t* count)
{
    Grid g;
    if (!makeGrid(pixels, bpl, width, height, xRes, yRes, sx, sy, ex, ey, work->distanceFactor,
                  &g)) {
        return 0;
    }
    const bool small = smallDocument(width, height, xRes, yRes);
    const Zones zones{g.x1 - g.x0 + 1, g.y1 - g.y0 + 1, g.mx, g.my};
    const std::int64_t allowance = a4Allowance(xRes, yRes, width, height, n);
    std::uint32_t hist[256] = {};
    const bool within = small ? scanMarks(g, allowance, zones, hist)
                              : scanMarks(
                                    g, allowance, [](int, int) { return kNormalContrast; }, hist);
    if (!within) {
        return 0;
    }
    addFaint(hist, small, allowance, count);
    // every page gets the content check (notes 3, 4)
    const int content = holdsContent(g, xRes, yRes);
    return content < 0 ? content : 1 - content;
}

int P2iJugWhitePaper(const _P2IIMG* page, int* level)
{
    if (page == nullptr || level == nullptr) {
        return kBadArgument;
    }
    const LevelRow row = levelRow(*level);
    std::unique_ptr<INHERIT_INF> work(new (std::nothrow) INHERIT_INF);
    if (!work) {
        return kNoRecord;
    }
    const int err = prepare(page, row.threshold, work.get());
    return err != 0 ? err : runScan(work.get(), row.factor);
}

int P2iJugWhitePaper2(const _P2IIMG* page, std::uint32_t* level, int, int, std::uint8_t option[20])
{
    if (page == nullptr || level == nullptr || option == nullptr) {
        return kBadArgument;
    }
    const LevelRow row = levelRow(static_cast<std::int32_t>(*level));
    std::unique_ptr<INHERIT_INF2> work(new (std::nothrow) INHERIT_INF2);
    if (!work) {
        return kNoRecord;
    }
    const int err = prepare(page, row.threshold, work.get());
    if (err != 0) {
        return err;
    }
    work->distanceFactor = option[0] != 0 ? 2.0 : 1.0;
    const int marks = runScan(work.get(), row.factor);
    if (marks != 1) {
        return marks;
    }
    // a page of smooth tone has no marks: the content check keeps it (notes 3, 4)
    const _P2IIMG& a = work->area;
    Grid g;
    if (!makeGrid(a.data, a.rowBytes, a.width, a.height, a.xRes, a.yRes, 0, 0, a.width - 1,
                  a.height - 1, work->distanceFactor, &g)) {
        return 0;
    }
    const int content = holdsContent(g, a.xRes, a.yRes);
    return content < 0 ? content : 1 - content;
}

int P2iJugWhitePaper3_Main(const _P2IIMG* page, std::uint32_t* level, std::uint8_t option[20],
                           int* count)
{
    if (page == nullptr || level == nullptr || option == nullptr || count == nullptr) {
        return kBadArgument;
    }
    const LevelRow row = levelRow(static_cast<std::int32_t>(*level));
    std::unique_ptr<INHERIT_INF2> work(new (std::nothrow) INHERIT_INF2);
    if (!work) {
        return kNoRecord;
    }
    const int err = prepare(page, 0, work.get());
    if (err != 0) {
        return err;
    }
    work->distanceFactor = option[0] != 0 ? 2.0 : 1.0;
    const _P2IIMG& a = work->area;
    std::uint32_t faint = static_cast<std::uint32_t>(*count);
    const int result = img_gray2mono_imgall_uragami2(a.data, a.rowBytes, a.width, a.height, a.size,
                                                     a.xRes, a.yRes, 0, 0, a.width - 1,
                                                     a.height - 1, row.factor, work.get(), &faint);
    *count = static_cast<int>(faint);
    return result;
}

int P2iJugWhitePaper3(const _P2IIMG* page, std::uint32_t* level, int, int, std::uint8_t option[20],
                      int* count)
{
    if (page == nullptr) {
        return kBadArgument;
    }
    if (page->depth != 8 || page->xRes < 600) {
        return P2iJugWhitePaper3_Main(page, level, option, count);
    }
    if (!lv::img::judge::readableRows(page, 1)) {
        return kBadArgument;
    }
    // 4 x 4 block means of the whole image (the valid area is not used here)
    _P2IIMG small;
    small.depth = 8;
    small.width = page->width / 4;
    small.height = page->height / 4;
    small.rowBytes = small.width;
    small.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(small.width) * small.height);
    small.xRes = page->xRes / 4;
    small.yRes = page->yRes / 4;
    small.endX = small.width - 1;
    small.endY = small.height - 1;
    std::unique_ptr<std::uint8_t[]> pixels(
        new (std::nothrow) std::uint8_t[static_cast<std::size_t>(small.size) + 1]);
    if (!pixels || small.width == 0 || small.height == 0) {
        return kUnsupported;
    }
    small.data = pixels.get();
    for (int y = 0; y < small.height; ++y) {
        std::uint8_t* out = small.data + static_cast<std::size_t>(y) * small.rowBytes;
        for (int x = 0; x < small.width; ++x) {
            unsigned sum = 0;
            for (int dy = 0; dy < 4; ++dy) {
                const std::uint8_t* p =
                    page->data + static_cast<std::size_t>(4 * y + dy) * page->rowBytes + 4 * x;
                sum += p[0] + p[1] + p[2] + p[3];
            }
            out[x] = static_cast<std::uint8_t>(sum >> 4);
        }
    }
    return P2iJugWhitePaper3_Main(&small, level, option, count);
}

int img_hist_make(const _P2IIMG* image, double hist[256])
{
    // Counted in integers, four tables side by side: a page's samples are mostly of one or two
    // levels, and adding to one count after another would wait on each add. The counts are
    // exact either way, so the percentages are those of counting in doubles.
    std::uint32_t counts[4][256] = {};
    for (int y = 0; y < image->height; y += 4) {
        const std::uint8_t* p = image->data + static_cast<std::size_t>(y) * image->rowBytes;
        int x = 0;
        for (; x + 12 < image->width; x += 16) {
            ++counts[0][p[x]];
            ++counts[1][p[x + 4]];
            ++counts[2][p[x + 8]];
            ++counts[3][p[x + 12]];
        }
        for (; x < image->width; x += 4) {
            ++counts[0][p[x]];
        }
    }
    for (int v = 0; v < 256; ++v) {
        hist[v] = static_cast<double>(counts[0][v]) + counts[1][v] + counts[2][v] + counts[3][v];
    }
    const double samples =
        static_cast<double>((image->width + 3) / 4) * static_cast<double>((image->height + 3) / 4);
    if (samples > 0) {
        for (int v = 0; v < 256; ++v) {
            hist[v] = hist[v] / samples * 100.0;
        }
    }
    return 1;
}

int img_hist_bw(const double hist[256], unsigned char* threshold)
{
    double best = 0.0;
    int bestT = 10;
    for (int t = 10; t <= 239; ++t) {
        const double dark = t * 0.5;
        const double light = t + (255 - t) * 0.5;
        double cost = 0.0;
        for (int v = 0; v < 256; ++v) {
            const double m = v < t ? dark : light;
            cost += (m - v) * (m - v) * hist[v];
        }
        if (t == 10 || cost < best) {
            best = cost;
            bestT = t;
        }
    }
    *threshold = static_cast<unsigned char>(bestT);
    return 1;
}

int img_slice_make(const _P2IIMG* image, unsigned char* threshold)
{
    double hist[256];
    img_hist_make(image, hist);
    img_hist_bw(hist, threshold);
    return 1;
}
