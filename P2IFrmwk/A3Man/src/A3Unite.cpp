// The older carrier-sheet routine: uniting the two halves of a folded large sheet.
//
// Contents
//   calcPaperSize()          where the half sheet lies on one face, and which paper it is
//   p2iunite_uniteFaceBack() both faces placed, agreed on one paper, cut and put side by side
//   QDUniteImages()          the interface's entry: page views in, a new page out
//
// Method
//   The carrier sheet prints a thick base line along the fold and another across the top.
//   Each face is binarised and straightened by the skew of its top strip; three votes (the
//   amount of black in the side bands, the strongest vertical edge, the steadiness of the
//   first black pixel per row) say on which side the fold lies. The base lines fix one corner
//   of the half sheet; the candidate papers are tried in turn and the first whose rectangle
//   holds the page's marks (labelled components) wins. The faces' rectangles are cut from the
//   straightened pages and put side by side, front at the fold's side.
#include "lva3man/A3Man.h"
#include "lva3man/UniteConfig.h"
#include "lvimg/CABitmap.h"
#include "lvimg/Gray2Mono.h"
#include "lvimg/Otsu.h"
#include "lvimg/Skew.h"
#include "lvimg/lbl.h"
#include "lvpageproc/ShadowErase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace lv::a3man {

namespace {

constexpr int kSideLeft = 0;
constexpr int kSideRight = 1;

/// Millimetres to pixels at a resolution, truncated.
int pixels(double mm, int dpi) { return static_cast<int>(mm * dpi / 25.4); }

bool black(const CABitmap& bmp, int x, int y)
{
    return (bmp.row(y)[x >> 3] & (0x80 >> (x & 7))) != 0;
}

/// The paper index users of US English get when the placement cannot decide.
int preferredIndex(int languageId) { return languageId == 1033 ? 1 : 2; }

/// Corners of the half sheet `paper` placed against the face's base lines, clamped to the
/// bitmap: right side from base x - width to base x, left side from base x to base x + width;
/// from base y down by the height.
void calcPaperSizeCoor(myUniteImage& face, const PaperInf& paper)
{
    const int w = pixels(paper.width, face.resolution);
    const int h = pixels(paper.height, face.resolution);
    int x1 = face.side == kSideRight ? face.baseX - w : face.baseX;
    int x2 = face.side == kSideRight ? face.baseX : face.baseX + w;
    int y1 = face.baseY;
    int y2 = face.baseY + h;
    const int maxX = face.bitmap->m_width - 1;
    const int maxY = face.bitmap->m_height - 1;
    x1 = std::clamp(x1, 0, maxX);
    x2 = std::clamp(x2, 0, maxX);
    y1 = std::clamp(y1, 0, maxY);
    y2 = std::clamp(y2, 0, maxY);
    face.corners[0] = x1;  // top-left
    face.corners[1] = y1;
    face.corners[2] = x1;  // bottom-left
    face.corners[3] = y2;
    face.corners[4] = x2;  // top-right
    face.corners[5] = y1;
    face.corners[6] = x2;  // bottom-right
    face.corners[7] = y2;
}

/// Whether the labels of the page lie within the placed half sheet, within the margins.
bool judgeInsidePaper(const myUniteImage& face, const LBL_DATA& labels)
{
    const std::int32_t* g = g_uniteParams;
    const int dpi = face.resolution;
    const int least = pixels(g[LABEL_LENGTH], dpi);
    const int marginX = pixels(g[LABEL_MARGIN_X] / 10.0, dpi);
    const int marginY = pixels(g[LABEL_MARGIN_Y] / 10.0, dpi);
    const int left = face.corners[0];
    const int top = face.corners[1];
    const int right = face.corners[6];
    const int bottom = face.corners[7];
    int counted = 0;
    int outside = 0;
    for (int i = 1; i <= labels.count; ++i) {
        const KRECT& r = labels.rects[i];
        if (r.x2 - r.x1 + 1 < least || r.y2 - r.y1 + 1 < least) {
            continue;
        }
        ++counted;
        if (r.x1 < left - marginX || r.x2 > right + marginX || r.y1 < top - marginY ||
            r.y2 > bottom + marginY) {
            ++outside;
        }
    }
    if (counted < g[OK_COUNT_MIN]) {
        return outside <= g[ERROR_COUNT_MIN];
    }
    return outside * 100 <= g[LABEL_BASE_RATE] * counted;
}

/// Mean and variance of the values.
void calcAvgCov(const std::vector<int>& values, double* mean, double* variance)
{
    double sum = 0;
    for (int v : values) {
        sum += v;
    }
    *mean = values.empty() ? 0 : sum / static_cast<double>(values.size());
    double squares = 0;
    for (int v : values) {
        squares += (v - *mean) * (v - *mean);
    }
    *variance = values.empty() ? 0 : squares / static_cast<double>(values.size());
}

/// The first black pixel of row y within columns from..to (inclusive), 0 when none.
int firstBlack(const CABitmap& bmp, int y, int from, int to)
{
    for (int x = from; x <= to; ++x) {
        if (black(bmp, x, y)) {
            return x;
        }
    }
    return 0;
}

/// The three votes on the fold's side; kSideRight when the right gets more of them.
int sideOfBaseLine(const CABitmap& bmp, int band)
{
    const std::int32_t* g = g_uniteParams;
    const int dpi = bmp.m_xres;
    const int w = bmp.m_width;
    const int h = bmp.m_height;
    band = std::min(band, w / 2);
    int right = 0;

    // Black vote: the amount of black in each side band against the base line's own area
    std::vector<long> columns(static_cast<std::size_t>(w), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            columns[static_cast<std::size_t>(x)] += black(bmp, x, y) ? 1 : 0;
        }
    }
    long leftTotal = 0;
    long rightTotal = 0;
    for (int x = 0; x < band; ++x) {
        leftTotal += columns[static_cast<std::size_t>(x)];
        rightTotal += columns[static_cast<std::size_t>(w - 1 - x)];
    }
    const long expected = static_cast<long>(pixels(g[BASE_LINE_BLACK_HEIGHT] / 10.0, dpi)) *
                          pixels(g[BASE_LINE_INSIDE_X] / 10.0, dpi);
    if (std::labs(rightTotal - expected) < std::labs(leftTotal - expected)) {
        ++right;
    }

    // Edge vote: the column with the most vertical edges (the bitmap against itself one
    // pixel on)
    CABitmap shifted;
    if (shifted.migi(bmp) == 0 && shifted.func_xor(bmp) == 0) {
        std::vector<long> edges(static_cast<std::size_t>(w), 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                edges[static_cast<std::size_t>(x)] += black(shifted, x, y) ? 1 : 0;
            }
        }
        int best = 0;
        long most = -1;
        auto consider = [&](int x) {
            if (edges[static_cast<std::size_t>(x)] > most) {
                most = edges[static_cast<std::size_t>(x)];
                best = x;
            }
        };
        for (int x = 0; x < band; ++x) {
            consider(x);
        }
        for (int x = w - 2; x >= band + 1; --x) {
            consider(x);
        }
        if (best > w / 2) {
            ++right;
        }
    }

    // Steadiness vote: the first black pixel per row in each band, present and steady on
    // the fold's side
    std::vector<int> leftFirst(static_cast<std::size_t>(h));
    std::vector<int> rightFirst(static_cast<std::size_t>(h));
    int leftNone = 0;
    int rightNone = 0;
    for (int y = 0; y < h; ++y) {
        leftFirst[static_cast<std::size_t>(y)] = firstBlack(bmp, y, 0, band - 1);
        rightFirst[static_cast<std::size_t>(y)] = firstBlack(bmp, y, w - band, w - 1);
        leftNone += leftFirst[static_cast<std::size_t>(y)] == 0 ? 1 : 0;
        rightNone += rightFirst[static_cast<std::size_t>(y)] == 0 ? 1 : 0;
    }
    const int half = (h + 1) / 2;
    if (leftNone >= half && rightNone < half) {
        ++right;
    } else if (!(rightNone >= half && leftNone < half)) {
        double mean = 0;
        double leftVar = 0;
        double rightVar = 0;
        calcAvgCov(leftFirst, &mean, &leftVar);
        calcAvgCov(rightFirst, &mean, &rightVar);
        if (rightVar < leftVar) {
            ++right;
        }
    }
    return right >= 2 ? kSideRight : kSideLeft;
}

/// A 1-bit copy of the face: colour through the shadow eraser's binariser, gray at the
/// uniting threshold; other depths stay white. 0 or -2.
int binarise(const _P2IIMG& face, myUniteImage* result)
{
    if (allocUniteImage(result, face.width, face.height, 1) != 0) {
        return -2;
    }
    CABitmap* out = result->bitmap;
    out->m_xres = static_cast<std::uint16_t>(face.xRes);
    out->m_yres = static_cast<std::uint16_t>(face.yRes);
    if (face.depth == 8) {
        simple_GrayToMonoImg(face.data, face.width, face.height, face.rowBytes,
                             g_uniteParams[UNITE_SIKII], out->m_data, out->m_bpl);
    } else if (face.depth == 32) {
        _P2IIMG mono;
        if (pv_ColorToMono(&face, &mono) != 0) {
            return -2;
        }
        for (int y = 0; y < face.height; ++y) {
            std::memcpy(out->row(y), mono.data + static_cast<std::size_t>(y) * mono.rowBytes,
                        static_cast<std::size_t>(std::min(out->m_bpl, mono.rowBytes)));
        }
        P2i_gray2mono_free(nullptr, nullptr, &mono);
    }
    return 0;
}

}  // namespace

void initUniteImage(myUniteImage* face)
{
    *face = myUniteImage{};
    face->bitmap = new (std::nothrow) CABitmap;
}

int allocUniteImage(myUniteImage* face, int width, int height, int depth)
{
    if (face->bitmap == nullptr || face->bitmap->alloc(width, height, depth, 0) != 0) {
        return -2;
    }
    if (depth == 32) {
        std::memset(face->bitmap->m_data, 255, face->bitmap->m_size);  // white
    }
    return 0;  // any other depth stays 0: white for 1 bit
}

void freeUniteImage(myUniteImage* face)
{
    delete face->bitmap;  // frees the pixels it owns
    face->bitmap = nullptr;
}

void change2CABitmap(const _P2IIMG* view, CABitmap* out)
{
    out->set(view->width, view->height, view->depth, view->rowBytes, view->data);
    out->m_xres = static_cast<std::uint16_t>(view->xRes);
    out->m_yres = static_cast<std::uint16_t>(view->yRes);
}

int calcBLInsideCoor(myUniteImage* /*face*/) { return -1; }

int uniteImages(CABitmap* out, const myUniteImage* first, const myUniteImage* second)
{
    if (out == nullptr || first == nullptr || second == nullptr || first->bitmap == nullptr ||
        second->bitmap == nullptr) {
        return -1;
    }
    const CABitmap& a = *first->bitmap;
    const CABitmap& b = *second->bitmap;
    const int depth = a.m_depth;
    if ((depth != 32 && depth != 8) || b.m_depth != depth || a.empty() || b.empty()) {
        return -1;
    }
    // the first face goes left when the fold's base line lies at its right edge
    const CABitmap& left = first->side == kSideRight ? a : b;
    const CABitmap& right = first->side == kSideRight ? b : a;
    CABitmap united;
    if (united.alloc(left.m_width + right.m_width, std::min(a.m_height, b.m_height), depth, 0) !=
        0) {
        return -2;
    }
    const std::size_t bytes = static_cast<std::size_t>(depth / 8);
    const std::size_t leftBytes = bytes * static_cast<std::size_t>(left.m_width);
    const std::size_t rightBytes = bytes * static_cast<std::size_t>(right.m_width);
    for (int y = 0; y < united.m_height; ++y) {
        std::memcpy(united.row(y), left.row(y), leftBytes);
        std::memcpy(united.row(y) + leftBytes, right.row(y), rightBytes);
    }
    united.m_xres = a.m_xres;
    united.m_yres = a.m_yres;
    out->Free();
    *out = united;
    return out->m_data != nullptr ? 0 : -2;
}

std::vector<PaperInf> reCalcPaperArr(const PaperInf* papers, int count)
{
    std::vector<PaperInf> halves;
    for (int i = 0; i < count; ++i) {
        halves.push_back(PaperInf{papers[i].height * 0.5, papers[i].width});
    }
    return halves;
}

int calcPaperSize(myUniteImage* result, const _P2IIMG* face, const PaperInf* halves, int count,
                  int languageId)
{
    const std::int32_t* g = g_uniteParams;
    if (result->bitmap == nullptr) {
        return -2;
    }
    CABitmap& bmp = *result->bitmap;
    if (binarise(*face, result) != 0) {
        return -2;
    }
    const int dpi = face->xRes;
    result->resolution = dpi;

    // skew of the top strip; a large one is not corrected
    CABitmap strip;
    const int stripRows = std::clamp(pixels(g[SKEW_RANGE_Y], face->yRes), 1, bmp.m_height);
    if (strip.copy(bmp, ARECT2{0, 0, bmp.m_width - 1, stripRows - 1}) != 0) {
        return -2;
    }
    double angle = 0;
    if (abmp_skew(strip, dpi, angle, 0, nullptr, 10) != 0) {
        return -4;
    }
    if (std::fabs(angle) > g[MAX_SKEW] / 100.0) {
        angle = 0;
    }
    result->skew = angle;
    if (angle != 0) {
        CABitmap turned;
        if (turned.rotate(bmp, -angle, 0) != 0) {
            return -2;
        }
        turned.m_xres = bmp.m_xres;
        turned.m_yres = bmp.m_yres;
        bmp = turned;
        if (bmp.m_data == nullptr) {
            return -2;
        }
    }
    const int w = bmp.m_width;
    const int h = bmp.m_height;

    // the fold's side and its base line
    const int band = std::min(pixels(g[BASE_LINE_POSITION_X], dpi) + 1, w);
    result->side = sideOfBaseLine(bmp, band);
    const int firstRow = std::min(pixels(g[BASE_LINE_POSITION_Y], face->yRes) + 1, h);
    long sum = 0;
    for (int y = firstRow; y < h; ++y) {
        sum += result->side == kSideRight ? firstBlack(bmp, y, w - band, w - 1)
                                          : firstBlack(bmp, y, 0, band - 1);
    }
    const int mean = static_cast<int>(sum / std::max(h - firstRow + 1, 1));
    const int inside = pixels(g[BASE_LINE_INSIDE_X] / 10.0, dpi);
    result->baseX = result->side == kSideRight ? mean - inside : mean + inside;

    // the top base line: the row where the black rises most; with no rise the sheet's
    // standard position
    const int yStart = pixels(g[BASE_LINE_POSITION_Y_START], face->yRes);
    const int yEnd = std::min(pixels(g[BASE_LINE_POSITION_Y], face->yRes), h);
    int risingRow = -1;
    long previous = 0;
    long largestRise = 0;
    for (int y = yStart; y < yEnd; ++y) {
        long blackCount = 0;
        for (int x = 0; x < w; ++x) {
            blackCount += black(bmp, x, y) ? 1 : 0;
        }
        if (y > yStart && blackCount - previous > largestRise) {
            largestRise = blackCount - previous;
            risingRow = y;
        }
        previous = blackCount;
    }
    result->baseY = risingRow >= 0 ? risingRow + pixels(g[BASE_LINE_INSIDE_Y] / 10.0, face->yRes)
                                   : pixels(g[TOP_BL_INSIDE] / 10, face->yRes);

    // the marks inside the sheet
    ARECT2 area;
    const int inset = pixels(g[LBL_INSIDE_LENGTH_X], dpi) + 1;
    area.x1 = result->side == kSideRight ? inset : inset + result->baseX;
    area.x2 = result->side == kSideRight ? result->baseX : w - 1;
    area.y1 = pixels(g[LBL_INSIDE_LENGTH_Y_UP], face->yRes) + 1 + result->baseY;
    area.y2 = h - (pixels(g[LBL_INSIDE_LENGTH_Y_BOTTOM], face->yRes) + 1) - 1;
    CLbl_data labels;
    if (area.x2 < area.x1 || area.y2 < area.y1) {
        area = ARECT2{0, 0, -1, -1};  // nothing inside: no marks
    }
    if (area.x2 >= area.x1 && lbl_main2(bmp, labels, area) != 0) {
        return -3;
    }

    // the first paper whose rectangle holds the marks
    std::vector<bool> fits(static_cast<std::size_t>(count), false);
    int choice = -1;
    for (int i = 0; i < count; ++i) {
        calcPaperSizeCoor(*result, halves[i]);
        fits[static_cast<std::size_t>(i)] = judgeInsidePaper(*result, labels);
        if (fits[static_cast<std::size_t>(i)]) {
            choice = i;
            if (i == 0) {
                break;
            }
        } else {
            choice = -1;
            for (int j = 0; j < i; ++j) {
                if (fits[static_cast<std::size_t>(j)]) {
                    choice = j;
                    break;
                }
            }
        }
    }
    if (choice < 0 || (count > 2 && fits[1] && fits[2])) {
        choice = std::min(preferredIndex(languageId), count - 1);
    }
    result->paperIndex = choice;
    calcPaperSizeCoor(*result, halves[choice]);
    return 0;
}

namespace {

/// The face's rectangle, straightened as its bitmap was, pasted into the page's rows from
/// column x. 8-bit faces are written as gray into the 32-bit page.
int pasteFace(const _P2IIMG& face, const myUniteImage& found, CABitmap& page, int x)
{
    CABitmap view;
    change2CABitmap(&face, &view);
    CABitmap turned;
    const CABitmap* source = &view;
    if (found.skew != 0) {
        if (turned.rotate(view, -found.skew, 0) != 0) {
            return -2;
        }
        source = &turned;
    }
    const int x1 = found.corners[0];
    const int y1 = found.corners[1];
    const int width = found.corners[4] - x1 + 1;
    const int rows = std::min(page.m_height, source->m_height - y1);
    const bool colourOrderX = face.colorOrder == 0;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* in = source->row(y1 + y);
        std::uint8_t* out = page.row(y) + static_cast<std::ptrdiff_t>(x) * 4;
        for (int i = 0; i < width && x1 + i < source->m_width; ++i) {
            std::uint8_t* p = out + static_cast<std::ptrdiff_t>(i) * 4;
            if (face.depth == 8) {
                const std::uint8_t v = in[x1 + i];
                p[0] = 0;
                p[1] = p[2] = p[3] = v;
            } else {
                const std::uint8_t* s = in + static_cast<std::ptrdiff_t>(x1 + i) * 4;
                p[0] = 0;
                p[1] = colourOrderX ? s[1] : s[2];
                p[2] = colourOrderX ? s[2] : s[1];
                p[3] = colourOrderX ? s[3] : s[0];
            }
        }
    }
    return 0;
}

/// Places both faces on the fixed positions used when both show the fold on the same side.
void fixedPlacement(myUniteImage& front, myUniteImage& back, const PaperInf* halves, int index)
{
    const std::int32_t* g = g_uniteParams;
    const double fromEdgeMm = (g[BASE_LINE_INSIDE_X] + g[OUTSIDE_WHITE_LINE_X]) / 10.0;
    front.side = kSideLeft;
    front.baseX = pixels(fromEdgeMm, front.resolution);
    front.baseY = pixels(g[TOP_BL_INSIDE] / 10, front.resolution);
    back.side = kSideRight;
    back.baseX = back.bitmap->m_width - 1 - pixels(fromEdgeMm, back.resolution);
    back.baseY = pixels(g[TOP_BL_INSIDE] / 10, back.resolution);
    front.paperIndex = back.paperIndex = index;
    calcPaperSizeCoor(front, halves[index]);
    calcPaperSizeCoor(back, halves[index]);
}

struct UniteFaces
{
    myUniteImage front{};
    myUniteImage back{};
    UniteFaces()
    {
        initUniteImage(&front);
        initUniteImage(&back);
    }
    ~UniteFaces()
    {
        freeUniteImage(&front);
        freeUniteImage(&back);
    }
    UniteFaces(const UniteFaces&) = delete;
    UniteFaces& operator=(const UniteFaces&) = delete;
};

}  // namespace

int p2iunite_uniteFaceBack(LVIMG** out, ImageDescription* desc, const _P2IIMG* front,
                           const _P2IIMG* back, const PaperInf* papers, int count, int languageId)
{
    if (out == nullptr || front == nullptr || back == nullptr || papers == nullptr || count < 1 ||
        front->data == nullptr || back->data == nullptr) {
        return -1;
    }
    *out = nullptr;
    const std::vector<PaperInf> halves = reCalcPaperArr(papers, count);
    UniteFaces faces;
    if (faces.front.bitmap == nullptr || faces.back.bitmap == nullptr) {
        return -2;
    }
    if (int r = calcPaperSize(&faces.front, front, halves.data(), count, languageId); r != 0) {
        return r;
    }
    if (int r = calcPaperSize(&faces.back, back, halves.data(), count, languageId); r != 0) {
        return r;
    }
    myUniteImage& f = faces.front;
    myUniteImage& b = faces.back;
    const int preferred = std::min(preferredIndex(languageId), count - 1);
    if (f.side != b.side) {
        if (f.paperIndex != b.paperIndex) {
            if (f.paperIndex == 0 || b.paperIndex == 0) {
                f.paperIndex = b.paperIndex = std::max(f.paperIndex, b.paperIndex);
            } else {
                f.paperIndex = b.paperIndex = preferred;
            }
            calcPaperSizeCoor(f, halves[static_cast<std::size_t>(f.paperIndex)]);
            calcPaperSizeCoor(b, halves[static_cast<std::size_t>(b.paperIndex)]);
        }
    } else {
        fixedPlacement(f, b, halves.data(), preferred);
    }

    const int frontWidth = f.corners[4] - f.corners[0] + 1;
    const int backWidth = b.corners[4] - b.corners[0] + 1;
    const int height = std::min(f.corners[3] - f.corners[1], b.corners[3] - b.corners[1]) + 1;
    Rect bounds;
    if (frontWidth + backWidth > 0x7FFF || height > 0x7FFF) {
        return -2;
    }
    bounds.right = static_cast<std::int16_t>(frontWidth + backWidth);
    bounds.bottom = static_cast<std::int16_t>(height);
    LVIMG* page = nullptr;
    if (CreateNewLVIMGPtr(&page, &bounds, 32) != 0) {
        return -2;
    }
    std::memset(page->data, 255, page->size);
    CABitmap rows;
    rows.set(page->width, page->height, 32, page->rowBytes, page->data);
    const int frontX = f.side == kSideRight ? 0 : backWidth;
    const int backX = f.side == kSideRight ? frontWidth : 0;
    if (pasteFace(*front, f, rows, frontX) != 0 || pasteFace(*back, b, rows, backX) != 0) {
        DisposeLVIMG(page);
        return -2;
    }
    if (desc != nullptr) {
        desc->width = static_cast<std::uint16_t>(page->width);
        desc->height = static_cast<std::uint16_t>(page->height);
        desc->depth = 32;
        desc->dataSize = page->size;
    }
    *out = page;
    return 0;
}

int userDefaultLangId()
{
    // The language of messages, as the C library picks it: the first of these that is set.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string_view locale;
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            locale = v;
            break;
        }
    }
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) {
        return 1033;  // the system's own language
    }
    if (locale == "en" || locale.starts_with("en_US") || locale.starts_with("en.")) {
        return 1033;
    }
    return 0;
}

std::int32_t QDUniteImages(LVIMG** out, LVIMG* frontPage, ImageDescription** frontDesc,
                           LVIMG* backPage, ImageDescription** backDesc)
{
    if (out == nullptr || frontPage == nullptr || backPage == nullptr || frontDesc == nullptr ||
        backDesc == nullptr || *frontDesc == nullptr || *backDesc == nullptr) {
        return kUniteBadArguments;
    }
    *out = nullptr;
    GetParaInfo();
    _P2IIMG front;
    _P2IIMG back;
    if (LVIMG2P2IIMG(frontPage, *frontDesc, &front) != 0 ||
        LVIMG2P2IIMG(backPage, *backDesc, &back) != 0) {
        return kUniteBadArguments;
    }
    for (_P2IIMG* v : {&front, &back}) {
        if (v->depth == 40) {
            v->depth = 8;
        }
    }
    static constexpr PaperInf kPapers[3] = {{257.0, 364.0}, {279.4, 432.0}, {297.0, 420.0}};
    const int r =
        p2iunite_uniteFaceBack(out, *backDesc, &front, &back, kPapers, 3, userDefaultLangId());
    if (r == -2) {
        return kUniteNoMemory;
    }
    return r;  // 0, or -3 / -4 from the placement: no page was made
}

}  // namespace lv::a3man
