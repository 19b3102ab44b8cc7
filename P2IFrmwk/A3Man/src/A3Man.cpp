// The older carrier-sheet routine: its factory and interface, and the mark test.
//
// Contents
//   A3ManFactory()             instances of the plug-in type
//   QDIsCarrierSheet()         parameters, page view, mark test
//   p2iunite_isCarrierSheet()  the band of marks below the leading edge
//
// Method
//   The band (MARK_START_POS mm down, MARK_LENGTH mm high, REDUCE_WIDTH mm in from both
//   sides) is binarised; a row is good when its colour changes number REVERSE_OK_NUM ..
//   REVERSE_MAX_NUM and at least OK_LENGTH_NUM of its completed runs are as long as a mark
//   (less the allowance). More than SEARCH_LENGTH mm of good rows in a row make the sheet.
#include "lva3man/A3Man.h"

#include "lva3man/UniteConfig.h"
#include "lvimg/Otsu.h"

#include <atomic>
#include <new>
#include <vector>

namespace lv::a3man {

namespace {

std::atomic<int> g_instances{0};

/// One instance: the table first, then the factory and the count.
struct Instance
{
    const A3ManInterface* table;
    CFUUIDBytes factory;
    std::atomic<std::uint32_t> refCount;
};

std::int32_t myQueryInterface(void* self, CFUUIDBytes iid, void** out);
std::uint32_t myAddRef(void* self);
std::uint32_t myRelease(void* self);

const A3ManInterface kTable = {nullptr,    &myQueryInterface, &myAddRef,
                               &myRelease, &QDIsCarrierSheet, &QDUniteImages};

std::int32_t myQueryInterface(void* self, CFUUIDBytes iid, void** out)
{
    if (out == nullptr) {
        return kNoInterface;
    }
    if (self != nullptr && (iid == kA3ManInterface || iid == kIUnknownInterface)) {
        (void)myAddRef(self);
        *out = self;
        return 0;
    }
    *out = nullptr;
    return kNoInterface;
}

std::uint32_t myAddRef(void* self) { return ++static_cast<Instance*>(self)->refCount; }

std::uint32_t myRelease(void* self)
{
    auto* instance = static_cast<Instance*>(self);
    const std::uint32_t count = --instance->refCount;
    if (count == 0) {
        delete instance;
        --g_instances;
    }
    return count;
}

/// Millimetres to pixels at a resolution, truncated.
int pixels(double mm, int dpi) { return static_cast<int>(mm * dpi / 25.4); }

bool bit(const std::uint8_t* row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

}  // namespace

void* A3ManFactory(void* /*allocator*/, const CFUUIDBytes* type)
{
    if (type == nullptr || !(*type == kA3ManPlugInType)) {
        return nullptr;
    }
    auto* instance = new (std::nothrow) Instance{&kTable, kA3ManFactory, {1}};
    if (instance != nullptr) {
        ++g_instances;
    }
    return instance;
}

int liveInstances() { return g_instances.load(); }

int p2iunite_isCarrierSheet(const _P2IIMG* view)
{
    const std::int32_t* g = g_uniteParams;
    if (g[SHEET_DO_IT] == 0 || view == nullptr || view->data == nullptr ||
        (view->depth != 8 && view->depth != 32)) {
        return 0;
    }
    const int x0 = pixels(g[SHEET_REDUCE_WIDTH], view->xRes);
    const int x1 = view->width - x0 - 1;
    const int y0 = pixels(g[SHEET_MARK_START_POS], view->yRes);
    const int rows = std::min(pixels(g[SHEET_MARK_LENGTH], view->xRes), view->height - y0);
    if (x1 <= x0 || rows <= 0 || y0 < 0) {
        return 0;
    }
    // the band's rows, binarised (set bit: at or below the threshold)
    const int bpl = (view->width + 31) / 32 * 4;
    std::vector<std::uint8_t> band;
    try {
        band.resize(static_cast<std::size_t>(bpl) * rows);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    const std::uint8_t* first = view->data + static_cast<std::size_t>(y0) * view->rowBytes;
    if (view->depth == 8) {
        simple_GrayToMonoImg(first, view->width, rows, view->rowBytes, g[SHEET_SIKII], band.data(),
                             bpl);
    } else {
        simple_RGBToMonoImg(first, view->width, rows, view->rowBytes, g[SHEET_SIKII], band.data(),
                            bpl);
    }
    const int minBlack = pixels((g[RECT_LENGTH_B] - g[ADMIT_ERROR_B]) / 10.0, view->xRes);
    const int minWhite = pixels((g[RECT_LENGTH_W] - g[ADMIT_ERROR_W]) / 10.0, view->xRes);
    const int needed = pixels(g[SHEET_SEARCH_LENGTH], view->yRes);
    int goodRows = 0;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = band.data() + static_cast<std::size_t>(y) * bpl;
        int changes = 0;
        int admissible = 0;
        bool black = bit(row, x0);
        int run = 1;
        for (int x = x0 + 1; x <= x1; ++x) {
            if (bit(row, x) == black) {
                ++run;
                continue;
            }
            ++changes;
            if (run >= (black ? minBlack : minWhite)) {
                ++admissible;
            }
            black = !black;
            run = 1;
        }
        const bool good = changes >= g[SHEET_REVERSE_OK_NUM] &&
                          changes <= g[SHEET_REVERSE_MAX_NUM] &&
                          admissible >= g[SHEET_OK_LENGTH_NUM];
        goodRows = good ? goodRows + 1 : 0;
        if (goodRows > needed) {
            return 1;
        }
    }
    return 0;
}

bool QDIsCarrierSheet(LVIMG* page, ImageDescription** desc)
{
    GetParaInfo();
    _P2IIMG view;
    if (page == nullptr || desc == nullptr || LVIMG2P2IIMG(page, *desc, &view) != 0) {
        return false;
    }
    if (view.depth == 40) {
        view.depth = 8;
    }
    return p2iunite_isCarrierSheet(&view) == 1;
}

}  // namespace lv::a3man
