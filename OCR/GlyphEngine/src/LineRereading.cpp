// A line across that the reader read less surely than a line read right, read again on its
// own, cut out along the page's slant and straightened.
//
// Contents
//   readUnsureLinesAgain()  the page's unsure lines read again alone; a surer reading kept
//   slantOfLines()          the median slant of the page's surely read lines
//   straightBand()          the band along a line, straightened
//
// Method
//   A page left a degree or two askew has lines longer than their height's worth of slant:
//   the layout cuts such a line out as the rectangle around it, with the ends of its
//   neighbours inside, and the reader may read the one line as noise while every other line
//   reads right. A page-wide second look does not see one bad line among many, nor would
//   reading the page again in another layout mend it; the line alone, cut out along its slant
//   and straightened, reads as the others do.
#include "LineRereading.h"

#include "Characters.h"
#include "ChoiceRules.h"

#include "lvtess/Readers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <leptonica/allheaders.h>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace lv::glyph {

namespace {

// The slant of the page's lines (their run down per pixel across): the median of the slants
// of its surely read lines of some length, each fitted to its characters' centres; 0 without
// such a line.
double slantOfLines(const PageReading& page)
{
    std::vector<double> slants;
    for (std::size_t b = 0; b < page.text.size(); ++b) {
        if (page.kinds[b] != IDR_HORIZONTAL_TEXT) {
            continue;
        }
        const std::vector<IDR_CHAR>& text = page.text[b];
        for (const LineSpan& l : linesOf(text)) {
            if (l.characters < kSlantFewest || l.doubtful * kGuessShare > l.characters) {
                continue;
            }
            double n = 0;
            double mx = 0;
            double my = 0;
            for (std::size_t i = l.from; i < l.to; ++i) {
                const IDR_CHAR& c = text[i];
                if (c.candidates[0].code == 0x20 || c.width < 1 || c.height < 1) {
                    continue;
                }
                n += 1;
                mx += c.x + c.width / 2.0;
                my += c.y + c.height / 2.0;
            }
            mx /= n;
            my /= n;
            double sxx = 0;
            double sxy = 0;
            for (std::size_t i = l.from; i < l.to; ++i) {
                const IDR_CHAR& c = text[i];
                if (c.candidates[0].code == 0x20 || c.width < 1 || c.height < 1) {
                    continue;
                }
                const double dx = c.x + c.width / 2.0 - mx;
                sxx += dx * dx;
                sxy += dx * (c.y + c.height / 2.0 - my);
            }
            if (sxx > 0) {
                slants.push_back(sxy / sxx);
            }
        }
    }
    if (slants.empty()) {
        return 0;
    }
    std::nth_element(slants.begin(),
                     slants.begin() + static_cast<std::ptrdiff_t>(slants.size() / 2), slants.end());
    return slants[slants.size() / 2];
}

// The band of the reduced picture along a line, straightened: `length` by `thickness` pixels
// whose middle row runs through (cx, cy) at the slant given, each pixel taken between its four
// neighbours of the picture (white beyond its edges). Null when memory runs out.
PIX* straightBand(double cx, double cy, double slant, int length, int thickness)
{
    const Engine& e = engine();
    PIX* band = pixCreate(length, thickness, 8);
    if (band == nullptr) {
        return nullptr;
    }
    const double norm = std::sqrt(1 + slant * slant);
    const double dx = 1 / norm;  // along the line
    const double dy = slant / norm;
    const int w = static_cast<int>(pixGetWidth(e.picture));
    const int h = static_cast<int>(pixGetHeight(e.picture));
    const l_uint32* data = pixGetData(e.picture);
    const int wpl = pixGetWpl(e.picture);
    const auto at = [&](int x, int y) -> double {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            return 255;
        }
        return GET_DATA_BYTE(data + static_cast<std::size_t>(y) * wpl, x);
    };
    l_uint32* out = pixGetData(band);
    const int outWpl = pixGetWpl(band);
    for (int v = 0; v < thickness; ++v) {
        l_uint32* row = out + static_cast<std::size_t>(v) * outWpl;
        for (int u = 0; u < length; ++u) {
            const double a = u - length / 2.0;
            const double c = v - thickness / 2.0;
            const double x = cx + a * dx - c * dy;
            const double y = cy + a * dy + c * dx;
            const int x0 = static_cast<int>(std::floor(x));
            const int y0 = static_cast<int>(std::floor(y));
            const double fx = x - x0;
            const double fy = y - y0;
            const double value = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                                 fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
            SET_DATA_BYTE(row, u, static_cast<l_uint32>(std::lround(value)));
        }
    }
    pixSetResolution(band, e.dpi / e.factor, e.dpi / e.factor);
    return band;
}

}  // namespace

// Reads again, each on its own, the lines of a reading across the page that its reader read
// as guesses while it read others surely, and keeps a line's new reading where the reader is
// clearly surer of it. A page left a degree or two askew has lines longer than their height's
// worth of slant: the layout cuts such a line out as the rectangle around it, with the ends of
// its neighbours inside, and the reader may read the one line as noise while every other line
// reads right. A page-wide second look does not see one bad line among many, nor would reading
// the page again in another layout mend it; the line alone, cut out along its slant and
// straightened, reads as the others do.
void readUnsureLinesAgain(PageReading* page)
{
    const Engine& e = engine();
    const int f = e.factor;
    tesseract::TessBaseAPI* api = nullptr;
    double slant = 0;
    bool slantKnown = false;
    for (std::size_t b = 0; b < page->text.size(); ++b) {
        if (page->kinds[b] != IDR_HORIZONTAL_TEXT) {
            continue;
        }
        std::vector<IDR_CHAR>& text = page->text[b];
        const std::vector<LineSpan> lines = linesOf(text);
        // from the last line up, so that a replaced line leaves the places of those before it
        for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
            if (const Verdict worth = lineWorthReadingAgain(*l); !worth.yes) {
                if (l->characters >= kLineFewest && l->meanConfidence() < kLineUnsureBelow) {
                    char figures[80];
                    std::snprintf(figures, sizeof figures,
                                  " (%d characters, mean %.1f): final, not read again alone, ",
                                  l->characters, l->meanConfidence());
                    traceChoice("line " + std::to_string(l - lines.rbegin()) +
                                " from the foot of block " + std::to_string(b) + figures +
                                worth.why);
                }
                continue;
            }
            if (lv::tess::stopAsked()) {
                return;
            }
            if (api == nullptr) {
                api = readerFor(Reader::Across);
                if (api == nullptr) {
                    return;
                }
            }
            if (!slantKnown) {
                slant = slantOfLines(*page);
                slantKnown = true;
            }
            // the line's middle, length and height, in the reduced picture
            double n = 0;
            double cx = 0;
            double cy = 0;
            int left = e.width;
            int right = 0;
            std::vector<int> heights;
            for (std::size_t i = l->from; i < l->to; ++i) {
                const IDR_CHAR& c = text[i];
                if (c.width < 1 || c.height < 1 || c.candidates[0].code == 0x20) {
                    continue;
                }
                n += 1;
                cx += (c.x + c.width / 2.0) / f;
                cy += (c.y + c.height / 2.0) / f;
                left = std::min(left, c.x);
                right = std::max(right, c.x + c.width);
                heights.push_back(c.height);
            }
            if (heights.empty()) {
                continue;
            }
            cx /= n;
            cy /= n;
            std::nth_element(heights.begin(),
                             heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                             heights.end());
            const int height = heights[heights.size() / 2] / f;
            const int length = (right - left) / f + 2 * height;
            const int thickness = 2 * height + 2 * kCutMargin;
            PIX* band = straightBand(cx, cy, slant, length, thickness);
            if (band == nullptr) {
                return;
            }
            api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
            api->SetImage(band);
            api->SetSourceResolution(e.dpi / f);
            std::vector<IDR_CHAR> again;
            if (lv::tess::recognise(*api) == 0) {
                collect(*api, 0, 0, [&](const tesseract::ResultIterator&) { return &again; });
            }
            api->Clear();
            pixDestroy(&band);
            // back from the band to the caller's pixels: each box's middle turned back along
            // the slant, its size kept
            const double norm = std::sqrt(1 + slant * slant);
            const double dx = 1 / norm;
            const double dy = slant / norm;
            std::vector<IDR_CHAR> line;
            LineSpan read;
            for (IDR_CHAR c : again) {
                if (c.candidates[0].code == 10 && c.width == 0) {
                    continue;
                }
                const double a = (c.x + c.width / 2.0) / f - length / 2.0;
                const double d = (c.y + c.height / 2.0) / f - thickness / 2.0;
                const double x = (cx + a * dx - d * dy) * f;
                const double y = (cy + a * dy + d * dx) * f;
                c.x = std::clamp(static_cast<int>(std::lround(x - c.width / 2.0)), 0, e.width - 1);
                c.y =
                    std::clamp(static_cast<int>(std::lround(y - c.height / 2.0)), 0, e.height - 1);
                c.width = std::max(1, std::min(c.width, e.width - c.x));
                c.height = std::max(1, std::min(c.height, e.height - c.y));
                if (c.candidates[0].code != 0x20) {
                    ++read.characters;
                    read.confidence += confidenceOf(c);
                }
                line.push_back(c);
            }
            const Verdict better = lineReadBetter(read, *l);
            char figures[80];
            std::snprintf(figures, sizeof figures, " (%d characters, mean %.1f): ", l->characters,
                          l->meanConfidence());
            traceChoice("line " + std::to_string(l - lines.rbegin()) + " from the foot of block " +
                        std::to_string(b) + " read again alone" + figures +
                        (better.yes ? "kept, " : "not kept, ") + better.why);
            if (!better.yes) {
                continue;
            }
            text.erase(text.begin() + static_cast<std::ptrdiff_t>(l->from),
                       text.begin() + static_cast<std::ptrdiff_t>(l->to));
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(l->from), line.begin(),
                        line.end());
        }
    }
    tally(page);
}

}  // namespace lv::glyph
