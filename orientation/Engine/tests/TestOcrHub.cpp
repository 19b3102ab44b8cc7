// A deterministic OCR control library for the orientation engine's tests: the three entry
// points the engine binds, with a one-character recogniser that matches the sample against
// the glyph templates the test hands in, and a layout analysis that answers what the test
// set. Loaded through the real library path (libOCRHub.so in the test's library folder).
#include "lvdudoru/MukiEntries.h"
#include "lvplat/Export.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kGrid = 24;
constexpr int kNoAnswer = -2;  // the layout analysis writes nothing

struct Template
{
    std::uint16_t code;
    float cells[kGrid * kGrid];
};

std::vector<Template> g_templates;
int g_layoutAnswer = kNoAnswer;
int g_lastLanguage = -1;
int g_oneCharCalls = 0;
int g_layoutCalls = 0;
int g_layoutWidth = 0;
int g_layoutHeight = 0;
int g_sampleRows = 0;  // rows of the last sample read

// Ink of a box resampled onto the grid, the box's longer side filling it (centred).
void normalise(int width, int height, const std::vector<float>& ink, float* cells)
{
    std::fill(cells, cells + kGrid * kGrid, 0.0f);
    const int side = std::max(width, height);
    const int dx = (side - width) / 2;
    const int dy = (side - height) / 2;
    std::vector<float> count(kGrid * kGrid, 0.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int gx = (x + dx) * kGrid / side;
            const int gy = (y + dy) * kGrid / side;
            cells[gy * kGrid + gx] += ink[static_cast<std::size_t>(y) * width + x];
            count[static_cast<std::size_t>(gy) * kGrid + gx] += 1.0f;
        }
    }
    for (int i = 0; i < kGrid * kGrid; ++i) {
        const float area = (static_cast<float>(side) / kGrid) * (static_cast<float>(side) / kGrid);
        cells[i] = std::min(1.0f, cells[i] / std::max(area, 1.0f));
    }
}

}  // namespace

/// Adds a glyph template: its code (value, e.g. 0x82A0) and its ink (0-255, width x height).
LV_EXPORT void TestOcrHub_addTemplate(std::uint16_t code, int width, int height,
                                      const std::uint8_t* ink)
{
    // the glyph's tight ink box
    int x1 = width;
    int y1 = height;
    int x2 = -1;
    int y2 = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (ink[y * width + x] >= 128) {
                x1 = std::min(x1, x);
                x2 = std::max(x2, x);
                y1 = std::min(y1, y);
                y2 = std::max(y2, y);
            }
        }
    }
    if (x2 < x1) {
        return;
    }
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    std::vector<float> box(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            box[static_cast<std::size_t>(y) * w + x] =
                ink[(y1 + y) * width + x1 + x] >= 128 ? 1.0f : 0.0f;
        }
    }
    Template t;
    t.code = code;
    normalise(w, h, box, t.cells);
    g_templates.push_back(t);
}

LV_EXPORT void TestOcrHub_reset()
{
    g_templates.clear();
    g_layoutAnswer = kNoAnswer;
    g_lastLanguage = -1;
    g_oneCharCalls = 0;
    g_layoutCalls = 0;
    g_layoutWidth = 0;
    g_layoutHeight = 0;
    g_sampleRows = 0;
}

/// Degrees the layout analysis reports; -2 writes nothing.
LV_EXPORT void TestOcrHub_setLayoutAnswer(int degrees) { g_layoutAnswer = degrees; }

/// Calls seen: 0 one-character readings, 1 layout analyses, 2 the last language, 3 and 4
/// the size of the last analysed image, 5 the rows of the last sample.
LV_EXPORT int TestOcrHub_count(int which)
{
    const int values[] = {g_oneCharCalls, g_layoutCalls,  g_lastLanguage,
                          g_layoutWidth,  g_layoutHeight, g_sampleRows};
    return which >= 0 && which < 6 ? values[which] : -1;
}

LV_EXPORT int SetLangAndEngine(int language)
{
    g_lastLanguage = language;
    return 0;
}

LV_EXPORT int ExecMuki_Layout_analisys(_P2IIMG* page, int /*unused*/, int* degrees)
{
    ++g_layoutCalls;
    if (page == nullptr || degrees == nullptr) {
        return 6;
    }
    g_layoutWidth = page->width;
    g_layoutHeight = page->height;
    if (g_layoutAnswer != kNoAnswer) {
        *degrees = g_layoutAnswer;
    }
    return 0;
}

LV_EXPORT int ExecMuki_OneChar(MUKI_CHAR_IMAGE image, MUKI_CHAR_PARAM /*param*/,
                               MUKI_SPACE_SIZE* /*space*/, MUKI_CHAR_RESULT* result)
{
    ++g_oneCharCalls;
    const std::uint8_t* data = image.data;
    if (result == nullptr || result->candidates == nullptr || data == nullptr) {
        return 0x20002;
    }
    const int bpl = image.bpl;
    const int rows = image.rows;
    g_sampleRows = rows;
    const int x1 = image.xmin;
    const int y1 = image.ymin;
    const int x2 = image.xmax;
    const int y2 = std::min<int>(image.ymax, rows - 1);
    // ink box of the sample
    int bx1 = x2 + 1;
    int by1 = y2 + 1;
    int bx2 = -1;
    int by2 = -1;
    const auto black = [&](int x, int y) {
        return (data[static_cast<std::size_t>(y) * bpl + (x >> 3)] & (0x80 >> (x & 7))) != 0;
    };
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            if (black(x, y)) {
                bx1 = std::min(bx1, x);
                bx2 = std::max(bx2, x);
                by1 = std::min(by1, y);
                by2 = std::max(by2, y);
            }
        }
    }
    if (bx2 < bx1 || g_templates.empty()) {
        return 0;  // no candidates
    }
    const int w = bx2 - bx1 + 1;
    const int h = by2 - by1 + 1;
    std::vector<float> ink(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ink[static_cast<std::size_t>(y) * w + x] = black(bx1 + x, by1 + y) ? 1.0f : 0.0f;
        }
    }
    float cells[kGrid * kGrid];
    normalise(w, h, ink, cells);
    std::vector<std::pair<int, std::uint16_t>> scored;
    for (const Template& t : g_templates) {
        float d = 0;
        for (int i = 0; i < kGrid * kGrid; ++i) {
            d += std::abs(cells[i] - t.cells[i]);
        }
        // 0 for a perfect match; about 2000 when nothing agrees
        scored.emplace_back(static_cast<int>(d * 4000.0f / (kGrid * kGrid)), t.code);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const int n = std::min<int>(10, static_cast<int>(scored.size()));
    for (int i = 0; i < n; ++i) {
        const std::uint16_t code = scored[static_cast<std::size_t>(i)].second;
        // most significant byte first in memory
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(code >> 8),
                                       static_cast<std::uint8_t>(code & 0xFF)};
        std::memcpy(&result->candidates[i].code, bytes, 2);
        result->candidates[i].distance =
            static_cast<std::uint16_t>(std::min(scored[static_cast<std::size_t>(i)].first, 65535));
    }
    result->words[0] = 500;
    return 0;
}
