// A test marker OCR library: every page has two marked areas whose text the test set, and
// the page and options it was handed are kept for the test to read.
#include "lvimg/P2IIMG.h"
#include "lvplat/Export.h"
#include "lvscanjob/OcrLibraries.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<std::uint32_t> g_codes;
int g_seen[7] = {-1, -1, -1, -1, -1, -1, -1};  // width, height, x dpi, depth, language,
                                               // scanner type, marker mode
int g_pages = 0;
bool g_started = false;

}  // namespace

/// Test entry: the codes every page's result holds (areas closed by 0xFFFE).
LV_EXPORT void TestMarkerOcr_script(const std::uint32_t* codes, int count)
{
    g_codes.assign(codes, codes + count);
    g_pages = 0;
}

/// Test entry: what the last page call was handed (the order above), and the pages read.
LV_EXPORT int TestMarkerOcr_seen(int* values)
{
    std::memcpy(values, g_seen, sizeof g_seen);
    return g_pages;
}

LV_EXPORT short orvmkocr_OCRInit(int language)
{
    g_seen[4] = language;
    g_started = true;
    return 0;
}

LV_EXPORT short orvmkocr_MarkerOCR2(_P2IIMG* page, int, MARKEROCR_C_INFO, int markerMode,
                                    MARKEROCR_OPT options, MarkerOCR_RESULT_DATA* result)
{
    if (result == nullptr || page == nullptr || !g_started) {
        return -1;
    }
    const auto* view = static_cast<const _P2IIMG*>(page);
    g_seen[0] = view->width;
    g_seen[1] = view->height;
    g_seen[2] = view->xRes;
    g_seen[3] = view->depth;
    g_seen[5] = options.ScannerType;
    g_seen[6] = markerMode;
    ++g_pages;
    *result = MarkerOCR_RESULT_DATA{};
    int areas = 0;
    for (const std::uint32_t c : g_codes) {
        areas += c == 0xFFFE ? 1 : 0;
    }
    result->ColorAreaNum = areas;
    if (!g_codes.empty()) {
        // the text ends with a 0 after the last area
        const std::size_t bytes = (g_codes.size() + 1) * sizeof(std::uint32_t);
        auto* copy = static_cast<std::uint32_t*>(std::malloc(bytes));
        std::memcpy(copy, g_codes.data(), g_codes.size() * sizeof(std::uint32_t));
        copy[g_codes.size()] = 0;
        result->RecogResult = copy;
    }
    return 0;
}

LV_EXPORT short orvmkocr_FreeResultData(MarkerOCR_RESULT_DATA* result)
{
    if (result == nullptr) {
        return -4001;
    }
    std::free(result->RecogResult);
    result->RecogResult = nullptr;
    return 0;
}

LV_EXPORT short orvmkocr_OCREnd()
{
    if (!g_started) {
        return -4005;
    }
    g_started = false;
    return 0;
}
