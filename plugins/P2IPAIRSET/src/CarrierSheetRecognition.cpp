// Recognition of the carrier sheet from one page image.
//
// Contents
//   p2iunite_isCarrierSheet()       mark test on the band below the leading edge
//   p2iunite_isCarrierSheet2()      mark test in a caller's frame, after a gamma table
//   p2iunite_isCarrierSheetNewEx()  mark test, then the vertical line and its side
//   isCarrierSheetFirstStep()       enough rows of well-sized marks across the whole band
//   isCarrierSheetSecondStep()      the same, in a row, in each of four strips of the band
//   searchLine()                    the dark line 3 to 7 mm thick at the left or right edge
//
// Method
//   The mark band is binarised into a 1-bit image (1 = dark). In sampled rows the runs of
//   equal colour are measured: a black and a white mark are 4 mm wide each, 1 mm either way
//   allowed. A row passes with 6 to 54 colour changes and 6 runs of the right width; the
//   band passes when more than 1 mm of sampled rows pass in a row. The line search walks the
//   first and the last 35 mm of each of the top 36 mm of rows for a dark run 3 to 7 mm wide
//   present in more than 6 mm of consecutive rows.
//
// Notes
//   (1) Lengths in millimetres become pixels as trunc(dpi / 25.4 x length), with the
//       horizontal resolution across and the vertical one down; every bound is such a
//       truncated integer.
//   (2) Rows are sampled every third row, every second below 300 dpi.
//   (3) Bands and search rows are clipped to the page: a page shorter or narrower than the
//       carrier sheet's marks is simply not a carrier sheet.
#include "lvp2i/CarrierSheetRecognition.h"

#include "lvp2i/A3Attach.h"
#include "lvp2i/MeasureHelpers.h"
#include "lvp2i/P2iErrors.h"
#include "lvp2i/UniteLog.h"
#include "lvp2i/UniteSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace lv::p2i {

namespace {

int g_darkThreshold = 128;

constexpr const char* kSection = "P2IUNITE_CARRIER_SHEET";
constexpr const char* kSpecSection = "P2IUNITE_CARRIER_SHEET_DEFAULT_SPEC";

// The mark test's tuning values, read from the domain at every call.
struct MarkTuning
{
    int startPos = 0;  // mm
    int length = 35;   // mm
    int threshold = 128;
    int reduceWidth = 15;  // mm
    int blackWidth = 400;  // 1/100 mm
    int whiteWidth = 400;
    int errorBlack = 100;
    int errorWhite = 100;
    int reverseOk = 6;
    int reverseMax = 54;
    int okLength = 6;
    int firstStepRows = 1;  // mm
    int stripRows = 1;      // mm
};

MarkTuning readTuning()
{
    MarkTuning t;
    t.startPos = getPrivateProfileInt_UNITE(kSection, "ICS_MARK_START_POS", 0);
    t.length = getPrivateProfileInt_UNITE(kSection, "ICS_MARK_LENGTH", 35);
    t.threshold = getPrivateProfileInt_UNITE(kSection, "ICS_SIKII", 128);
    t.reduceWidth = getPrivateProfileInt_UNITE(kSection, "ICS_REDUCE_WIDTH", 15);
    t.blackWidth = getPrivateProfileInt_UNITE(kSpecSection, "BLACK_RECT_WIDTH", 400);
    t.whiteWidth = getPrivateProfileInt_UNITE(kSpecSection, "WHITE_RECT_WIDTH", 400);
    t.errorBlack = getPrivateProfileInt_UNITE(kSection, "IALB_ADMIT_ERROR_B", 100);
    t.errorWhite = getPrivateProfileInt_UNITE(kSection, "IALB_ADMIT_ERROR_W", 100);
    t.reverseOk = getPrivateProfileInt_UNITE(kSection, "ICS_REVERSE_OK_NUM", 6);
    t.reverseMax = getPrivateProfileInt_UNITE(kSection, "ICS_REVERSE_MAX_NUM", 54);
    t.okLength = getPrivateProfileInt_UNITE(kSection, "ICS_OK_LENGTH_NUM", 6);
    t.firstStepRows = getPrivateProfileInt_UNITE(kSection, "IS_SEARCH_LENGTH", 1);
    t.stripRows = getPrivateProfileInt_UNITE(kSection, "ICS_SEARCH_LENGTH", 1);
    return t;
}

double perMillimetre(int dpi) { return dpi / 25.4; }

// trunc(pixels per mm x millimetres), saturated so that absurd settings cannot overflow.
int dots(double perMm, double millimetres)
{
    const double v = perMm * millimetres;
    if (!(v > -1e9 && v < 1e9)) {
        return v > 0 ? 1000000000 : -1000000000;
    }
    return static_cast<int>(v);
}

bool processModeOff() { return getP2IPAIRSET_INIParam("P2IPAIRSET", "Process Mode") == -1; }

// A 1-bit work image, zero-filled (white), owning its pixels.
class MonoImage
{
public:
    bool make(int width, int height, int xRes, int yRes)
    {
        if (width <= 0 || height <= 0) {
            return false;
        }
        const std::int64_t rowBytes = ((static_cast<std::int64_t>(width) + 31) / 32) * 4;
        const std::int64_t size = rowBytes * height;
        if (size > 0x7FFFFFFF) {
            return false;
        }
        m_bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
        if (!m_bytes) {
            return false;
        }
        m_image = _P2IIMG{};
        m_image.data = m_bytes.get();
        m_image.depth = 1;
        m_image.width = width;
        m_image.height = height;
        m_image.rowBytes = static_cast<std::int32_t>(rowBytes);
        m_image.size = static_cast<std::uint32_t>(size);
        m_image.xRes = xRes;
        m_image.yRes = yRes;
        m_image.endX = width - 1;
        m_image.endY = height - 1;
        return true;
    }
    _P2IIMG* get() { return &m_image; }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    _P2IIMG m_image;
};

bool usablePage(const _P2IIMG* page)
{
    return page != nullptr && page->data != nullptr && page->width > 0 && page->height > 0 &&
           (page->depth == 8 || page->depth == 32) &&
           page->rowBytes >= page->width * (page->depth == 32 ? 4 : 1);
}

inline bool darkBit(const std::uint8_t* row, int x)
{
    return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}

inline void setBit(std::uint8_t* row, int x)
{
    row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
}

inline int luminance(const std::uint8_t* p) { return (77 * p[1] + 150 * p[2] + 29 * p[3]) >> 8; }

// Exclusive bounds of a well-sized black and white run.
struct RunBounds
{
    int blackLo, blackHi, whiteLo, whiteHi;
};

RunBounds runBounds(double xdpmm, const MarkTuning& t)
{
    return RunBounds{dots(xdpmm, (t.blackWidth - t.errorBlack) / 100.0),
                     dots(xdpmm, (t.blackWidth + t.errorBlack) / 100.0),
                     dots(xdpmm, (t.whiteWidth - t.errorWhite) / 100.0),
                     dots(xdpmm, (t.whiteWidth + t.errorWhite) / 100.0)};
}

// One sampled row of marks. `consecutive`: a run of the wrong width starts the count again.
bool goodRow(const std::uint8_t* row, int width, const RunBounds& b, const MarkTuning& t,
             bool consecutive)
{
    bool dark = false;
    int start = 0;
    int changes = 0;
    int good = 0;
    for (int x = 0; x < width; ++x) {
        const bool d = darkBit(row, x);
        if (d == dark) {
            continue;
        }
        ++changes;
        const int run = x - start;
        const bool fits =
            dark ? (b.blackLo < run && run < b.blackHi) : (b.whiteLo < run && run < b.whiteHi);
        if (fits) {
            ++good;
        } else if (consecutive) {
            good = 0;
        }
        dark = d;
        start = x;
        if (good >= t.okLength) {
            break;
        }
    }
    return changes >= t.reverseOk && changes <= t.reverseMax && good >= t.okLength;
}

// More than `millimetres` of sampled rows in a row pass.
int markRows(const _P2IIMG* mono, int millimetres, bool consecutive)
{
    if (mono == nullptr || mono->data == nullptr || mono->depth != 1) {
        return 0;
    }
    const MarkTuning t = readTuning();
    const RunBounds bounds = runBounds(perMillimetre(mono->xRes), t);
    const int needed = dots(perMillimetre(mono->yRes), millimetres);
    const int step = mono->yRes < 300 ? 2 : 3;
    int inRow = 0;
    for (int y = 0; y < mono->height; y += step) {
        const std::uint8_t* row = mono->data + static_cast<std::size_t>(y) * mono->rowBytes;
        if (goodRow(row, mono->width, bounds, t, consecutive)) {
            if (++inRow > needed) {
                return 1;
            }
        } else {
            inRow = 0;
        }
    }
    return 0;
}

// Copies columns [from, to) of every row of the band into a strip of its own.
bool copyStrip(const _P2IIMG* band, int from, int to, MonoImage* strip)
{
    if (!strip->make(to - from, band->height, band->xRes, band->yRes)) {
        return false;
    }
    _P2IIMG* s = strip->get();
    for (int y = 0; y < band->height; ++y) {
        const std::uint8_t* in = band->data + static_cast<std::size_t>(y) * band->rowBytes;
        std::uint8_t* out = s->data + static_cast<std::size_t>(y) * s->rowBytes;
        for (int x = from; x < to; ++x) {
            if (darkBit(in, x)) {
                setBit(out, x - from);
            }
        }
    }
    return true;
}

// The band rectangle clipped to the page; false when nothing of it lies on the page.
bool clipToPage(const _P2IIMG* page, ARECT2* r)
{
    r->x1 = std::max(r->x1, 0);
    r->y1 = std::max(r->y1, 0);
    r->x2 = std::min(r->x2, page->width - 1);
    r->y2 = std::min(r->y2, page->height - 1);
    return r->x1 <= r->x2 && r->y1 <= r->y2;
}

// The two steps on a filled band: 1, 0 or -1002, with their log lines.
int bothSteps(const _P2IIMG* mono)
{
    DebugTime("[TIME]isCarrierSheetFirstStep START : ");
    const int first = isCarrierSheetFirstStep(mono);
    DebugTime("[TIME]isCarrierSheetFirstStep FINISH : ");
    if (first != 1) {
        DebugText("[RESULT]isCarrierSheetFirstStep : NOT_CARRIER_SHEET");
        return kNoCarrierSheet;
    }
    DebugTime("[TIME]isCarrierSheetSecondStep START : ");
    const int second = isCarrierSheetSecondStep(mono);
    DebugTime("[TIME]isCarrierSheetSecondStep FINISH : ");
    if (second == kP2iNoMemory) {
        return kP2iNoMemory;
    }
    if (second != 1) {
        DebugText("[RESULT]isCarrierSheetSecondStep : NOT_CARRIER_SHEET");
        return kNoCarrierSheet;
    }
    return kCarrierSheet;
}

void write(int* out, int value)
{
    if (out != nullptr) {
        *out = value;
    }
}

// ---- the vertical line ----------------------------------------------------------------

// The rows the line search walks: one byte a pixel.
struct SearchRows
{
    const std::uint8_t* data = nullptr;
    int width = 0;
    int rows = 0;
    std::size_t rowBytes = 0;
    const std::uint8_t* row(int y) const { return data + static_cast<std::size_t>(y) * rowBytes; }
};

// Dark runs of a width strictly between lo and hi, walked inward from one edge over b pixels.
struct LineWalk
{
    bool fromLeft = true;
    int width = 0;
    int b = 0;  // pixels walked
    int threshold = 128;
    int lo = 0;
    int hi = 0;

    int column(int i) const { return fromLeft ? i : width - 1 - i; }
    // Where a run of `run` pixels ended by the light pixel at walk index i lies: its first
    // pixel on the left, the pixel after its outer end on the right.
    int position(int i, int run) const { return fromLeft ? i - run : column(i) + run + 1; }

    // The first hit of the row, or -1.
    int firstHit(const std::uint8_t* row) const
    {
        int run = 0;
        for (int i = 0; i < b; ++i) {
            if (row[column(i)] < threshold) {
                ++run;
                continue;
            }
            if (lo < run && run < hi) {
                return position(i, run);
            }
            run = 0;
        }
        return -1;
    }

    // The first hit strictly within tol of prev, or -1. A hit elsewhere is passed over
    // without starting its dark count again.
    int hitNear(const std::uint8_t* row, int prev, int tol) const
    {
        int run = 0;
        for (int i = 0; i < b; ++i) {
            if (row[column(i)] < threshold) {
                ++run;
                continue;
            }
            if (lo < run && run < hi) {
                const int pos = position(i, run);
                if (std::abs(pos - prev) < tol) {
                    return pos;
                }
                continue;
            }
            run = 0;
        }
        return -1;
    }
};

struct SideFound
{
    bool found = false;
    int firstRow = -1;  // first row of the streak that found the side
};

SideFound findSide(const SearchRows& rows, const LineWalk& walk, int needed)
{
    int streak = 0;
    int first = -1;
    for (int y = 0; y < rows.rows; ++y) {
        if (walk.firstHit(rows.row(y)) < 0) {
            streak = 0;
            continue;
        }
        if (streak++ == 0) {
            first = y;
        }
        if (streak > needed) {
            return SideFound{true, first};
        }
    }
    return {};
}

struct LineLength
{
    int length = 0;
    int top = 0;
};

// The longest streak of rows continuing the line, from the found streak's first row down.
LineLength measureLine(const SearchRows& rows, const LineWalk& walk, int firstRow, int tol)
{
    LineLength best;
    bool inStreak = false;
    int streak = 0;
    int top = firstRow;
    int prev = 0;
    for (int y = firstRow; y < rows.rows; ++y) {
        const int pos =
            inStreak ? walk.hitNear(rows.row(y), prev, tol) : walk.firstHit(rows.row(y));
        if (pos < 0) {
            inStreak = false;
            continue;
        }
        if (!inStreak) {
            inStreak = true;
            streak = 0;
            top = y;
        }
        prev = pos;
        if (++streak > best.length) {
            best = LineLength{streak, top};
        }
    }
    return best;
}

void logValue(const char* format, int value)
{
    char line[96];
    std::snprintf(line, sizeof line, format, value);
    DebugText(line);
}

// 0 neither side, 1 left, 2 right; -1002 out of memory.
int searchLine(const _P2IIMG* page)
{
    const double xdpmm = perMillimetre(page->xRes);
    const double ydpmm = perMillimetre(page->yRes);
    // rows 0 to 36 mm inclusive, never beyond the page
    const int lastRow = std::min(dots(ydpmm, 36), page->height - 1);
    const int count = lastRow + 1;
    std::unique_ptr<std::uint8_t[]> gray;
    SearchRows rows;
    rows.width = page->width;
    rows.rows = count;
    if (page->depth == 8) {
        rows.data = page->data;
        rows.rowBytes = static_cast<std::size_t>(page->rowBytes);
    } else {
        gray.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(count) * page->width]);
        if (!gray) {
            return kP2iNoMemory;
        }
        for (int y = 0; y < count; ++y) {
            const std::uint8_t* in = page->data + static_cast<std::size_t>(y) * page->rowBytes;
            std::uint8_t* out = gray.get() + static_cast<std::size_t>(y) * page->width;
            for (int x = 0; x < page->width; ++x) {
                out[x] = static_cast<std::uint8_t>(luminance(in + 4 * x));
            }
        }
        rows.data = gray.get();
        rows.rowBytes = static_cast<std::size_t>(page->width);
    }
    if (g_uniteLogMode > 1) {
        _P2IIMG view = *page;
        view.data = const_cast<std::uint8_t*>(rows.data);
        view.depth = 8;
        view.height = count;
        view.rowBytes = static_cast<std::int32_t>(rows.rowBytes);
        view.size = static_cast<std::uint32_t>(rows.rowBytes * count);
        DebugImage(view, "CROPEx.bmp");
    }
    LineWalk left;
    left.width = page->width;
    left.b = std::min(dots(xdpmm, 35), page->width);
    left.threshold = g_darkThreshold;
    left.lo = dots(xdpmm, 3);
    left.hi = dots(xdpmm, 7);
    LineWalk right = left;
    right.fromLeft = false;
    const int needed = dots(ydpmm, 6);
    const SideFound l = findSide(rows, left, needed);
    const SideFound r = findSide(rows, right, needed);
    DebugTime("[TIME] DetectVLine Finish : ");
    if (!l.found && !r.found) {
        DebugText("[VALUE]iVLinePos : UNKNOWN");
        return 0;
    }
    if (l.found != r.found) {
        DebugText(l.found ? "[VALUE]iVLinePos : LEFT" : "[VALUE]iVLinePos : RIGHT");
        return l.found ? 1 : 2;
    }
    DebugText("[VALUE]iVLinePos : LEFT/RIGHT");
    const int tol = dots(xdpmm, 4);
    const LineLength ll = measureLine(rows, left, l.firstRow, tol);
    const LineLength rl = measureLine(rows, right, r.firstRow, tol);
    logValue("[VALUE]LeftLength (dot) :%d", ll.length);
    logValue("[VALUE]RightLength (dot) :%d", rl.length);
    const int longEnough = dots(ydpmm, 11);
    if (ll.length > longEnough && rl.length > longEnough) {
        DebugText("[INFO] VLine exist BOTH side");
        logValue("[VALUE]LeftTopY (dot) :%d", ll.top);
        logValue("[VALUE]RightTopY (dot) :%d", rl.top);
        return ll.top < rl.top ? 1 : 2;
    }
    DebugText("[INFO] VLine exist EITHER side");
    return rl.length > ll.length ? 2 : 1;
}

}  // namespace

int darkThreshold() { return g_darkThreshold; }

namespace {

// Sets the mono bits of the pixels of rows y1 .. yEnd - 1 and columns x1 .. xEnd - 1 whose
// value is at or below the threshold; never beyond the page or the mono image.
template <typename ValueOf>
void markDark(_P2IIMG* mono, const _P2IIMG* page, int threshold, const ARECT2& rect, int xEnd,
              int yEnd, ValueOf valueOf)
{
    yEnd = std::min({yEnd, page->height, rect.y1 + mono->height});
    xEnd = std::min({xEnd, page->width, rect.x1 + mono->width});
    for (int y = std::max(rect.y1, 0); y < yEnd; ++y) {
        const std::uint8_t* in = page->data + static_cast<std::size_t>(y) * page->rowBytes;
        std::uint8_t* out = mono->data + static_cast<std::size_t>(y - rect.y1) * mono->rowBytes;
        for (int x = std::max(rect.x1, 0); x < xEnd; ++x) {
            if (valueOf(in, x) <= threshold) {
                setBit(out, x - rect.x1);
            }
        }
    }
}

int admits(int run, int dpi, int nominal, int tolerance)
{
    const double perMm = perMillimetre(dpi);
    return dots(perMm, (nominal - tolerance) / 100.0) <= run &&
                   run <= dots(perMm, (nominal + tolerance) / 100.0)
               ? 1
               : 0;
}

}  // namespace

void MarkCropToMono(_P2IIMG* mono, const _P2IIMG* page, int threshold, ARECT2 rect)
{
    if (mono == nullptr || page == nullptr || mono->data == nullptr || !usablePage(page)) {
        return;
    }
    if (page->depth == 8) {
        // 8-bit pages leave out the rectangle's last row and column
        markDark(mono, page, threshold, rect, rect.x2, rect.y2,
                 [](const std::uint8_t* row, int x) { return static_cast<int>(row[x]); });
    } else {
        markDark(mono, page, threshold, rect, rect.x2 + 1, rect.y2 + 1,
                 [](const std::uint8_t* row, int x) { return luminance(row + 4 * x); });
    }
}

void MarkCropToMonoEx(const _P2IIMG* page, _P2IIMG* mono, int threshold,
                      const unsigned char* gammaTable, ARECT2 rect)
{
    if (mono == nullptr || page == nullptr || mono->data == nullptr || gammaTable == nullptr ||
        !usablePage(page)) {
        return;
    }
    const unsigned char* g = gammaTable;
    if (page->depth == 8) {
        markDark(mono, page, threshold, rect, rect.x2, rect.y2,
                 [g](const std::uint8_t* row, int x) { return static_cast<int>(g[row[x]]); });
    } else {
        markDark(mono, page, threshold, rect, rect.x2, rect.y2,
                 [g](const std::uint8_t* row, int x) {
                     const std::uint8_t* p = row + 4 * x;
                     return (77 * g[p[1]] + 150 * g[p[2]] + 29 * g[p[3]]) >> 8;
                 });
    }
}

int isAdmitWidthBlack(int run, int dpi)
{
    const MarkTuning t = readTuning();
    return admits(run, dpi, t.blackWidth, t.errorBlack);
}

int isAdmitWidthWhite(int run, int dpi)
{
    const MarkTuning t = readTuning();
    return admits(run, dpi, t.whiteWidth, t.errorWhite);
}

int isCarrierSheetFirstStep(const _P2IIMG* mono)
{
    return markRows(mono, readTuning().firstStepRows, false);
}

int checkBWRect(const _P2IIMG* strip) { return markRows(strip, readTuning().stripRows, true); }

int isCarrierSheetSecondStep(const _P2IIMG* mono)
{
    if (mono == nullptr || mono->data == nullptr || mono->depth != 1) {
        return 0;
    }
    const int q = mono->width / 4;
    const int c = mono->width / 2;
    const int strips[4][2] = {{c - 1, c + q - 1},
                              {c - q - 1, c - 1},
                              {c + q - 1, c + 2 * q - 1},
                              {std::max(c - 2 * q - 1, 0), c - q - 1}};
    for (int i = 0; i < 4; ++i) {
        const int from = std::max(strips[i][0], 0);
        const int to = std::min(strips[i][1], mono->width);
        char line[128];
        std::snprintf(line, sizeof line,
                      "[RESULT]Image Divide %d : ( xs, xe, ys, ye ) = ( %d, %d, %d, %d )", i,
                      strips[i][0], strips[i][1], 0, mono->height);
        DebugText(line);
        if (to <= from) {
            return 0;  // a band too narrow for four strips
        }
        MonoImage strip;
        if (!copyStrip(mono, from, to, &strip)) {
            return kP2iNoMemory;
        }
        if (checkBWRect(strip.get()) != 1) {
            return 0;
        }
    }
    return 1;
}

int p2iunite_isCarrierSheet(const _P2IIMG* page, int* processModeOut, int* pageSizeCodeOut)
{
    if (readUniteLogMode() > 0) {
        DebugText("========== p2iunite_isCarrierSheetNew START  ==========");
    }
    if (page != nullptr) {
        DebugImage(*page, "isCarrierSheet_srcImage.bmp");
    }
    if (processModeOff() || !usablePage(page)) {
        return kNoCarrierSheet;
    }
    const MarkTuning t = readTuning();
    const double xdpmm = perMillimetre(page->xRes);
    const double ydpmm = perMillimetre(page->yRes);
    const int r = dots(xdpmm, t.reduceWidth);
    const int s = dots(ydpmm, t.startPos);
    const int h = dots(ydpmm, t.length);
    ARECT2 band{r, s, page->width - r - 1, s + h - 1};
    if (!clipToPage(page, &band)) {
        return kNoCarrierSheet;
    }
    MonoImage mono;
    if (!mono.make(band.x2 - band.x1 + 1, band.y2 - band.y1 + 1, page->xRes, page->yRes)) {
        return kP2iNoMemory;
    }
    g_darkThreshold = t.threshold;
    MarkCropToMono(mono.get(), page, t.threshold, band);
    DebugImage(*mono.get(), "CROP.bmp");
    const int found = bothSteps(mono.get());
    if (found != kCarrierSheet) {
        return found;
    }
    write(processModeOut, processMode());
    const int code = getP2IPAIRSET_INIParam("P2IPAIRSET", "Page Size Code");
    write(pageSizeCodeOut, code == kAbsent ? 1 : code);
    DebugText("========== p2iunite_isCarrierSheetNew FINISH ==========\n");
    return kCarrierSheet;
}

int p2iunite_isCarrierSheet2(const _P2IIMG* page, int* processModeOut, int* pageSizeCodeOut,
                             const OFFSET_OPT* frame, int gammaTimesTen)
{
    DebugText("========== p2iunite_isCarrierSheet2New START  ==========");
    if (page != nullptr) {
        DebugImage(*page, "isCarrierSheet_srcImage.bmp");
    }
    unsigned char gamma[256];
    const double exponent = 1.0 / (gammaTimesTen / 10.0);
    for (int i = 0; i < 256; ++i) {
        const double v = 255.0 * std::pow(i / 255.0, exponent);
        gamma[i] = static_cast<unsigned char>(v <= 255.0 ? static_cast<int>(v) : 255);
    }
    if (processModeOff() || !usablePage(page) || frame == nullptr) {
        return kNoCarrierSheet;
    }
    const MarkTuning t = readTuning();
    const double xdpmm = perMillimetre(page->xRes);
    const double ydpmm = perMillimetre(page->yRes);
    const int top = dots(ydpmm, frame->top / 10.0 + t.startPos);
    ARECT2 band{dots(xdpmm, frame->left / 10.0), top, dots(xdpmm, frame->right / 10.0) - 1,
                top + dots(ydpmm, t.length) - 1};
    if (!clipToPage(page, &band)) {
        return kNoCarrierSheet;
    }
    MonoImage mono;
    if (!mono.make(band.x2 - band.x1 + 1, band.y2 - band.y1 + 1, page->xRes, page->yRes)) {
        return kP2iNoMemory;
    }
    MarkCropToMonoEx(page, mono.get(), t.threshold, gamma, band);
    DebugImage(*mono.get(), "CROP.bmp");
    const int found = bothSteps(mono.get());
    if (found != kCarrierSheet) {
        return found;
    }
    write(processModeOut, 1);
    write(pageSizeCodeOut, 1);
    DebugText("========== p2iunite_isCarrierSheet2New FINISH ==========\n");
    return kCarrierSheet;
}

int p2iunite_isCarrierSheetNewEx(const _P2IIMG* page, int* processModeOut, int* pageSizeCodeOut,
                                 int* lineSideOut)
{
    DebugText("========== p2iunite_isCarrierSheetNewEx START ==========\n");
    DebugTime("[TIME] p2iunite_isCarrierSheetNewEx Start : ");
    if (g_iLogMode > 1) {
        (void)ProcessCS_LogInput(page);
    }
    if (!usablePage(page)) {
        return kP2iBadImage;
    }
    // the smoothed page serves only the step images: it is made when they are written
    if (g_uniteLogMode > 1) {
        _P2IIMG smooth;
        const int rc = getSmoothImage(page, &smooth, nullptr);
        if (rc != 0) {
            return rc;
        }
        DebugImage(smooth, "SmoothImage.bmp");
        freeSmoothImage(&smooth);
    }
    const int marks = p2iunite_isCarrierSheet(page, processModeOut, pageSizeCodeOut);
    if (marks != kCarrierSheet) {
        return marks;
    }
    DebugTime("[TIME] DetectVLine Start : ");
    const int side = searchLine(page);
    DebugTime("[TIME] p2iunite_isCarrierSheetNewEx Finish : ");
    DebugText("========== p2iunite_isCarrierSheetNewEx FINISH ==========\n");
    if (side == kP2iNoMemory) {
        return kP2iNoMemory;
    }
    if (side == 0) {
        return kNoCarrierSheet;
    }
    write(lineSideOut, side);
    return kCarrierSheet;
}

}  // namespace lv::p2i
