// How a page reads in its four turns, with the Japanese-side engine's own reading of its text.
//
// Contents
//   execReadingTurns()  entry point; the characters and confidence of each turn's reading
//   readingWindow()     whole lines of the page's print around its middle
//   turnedDib()         a 1-bit bitmap turned clockwise by quarter turns
//   readAcross()        one reading of a whole bitmap as lines across, and how sure it is
//
// Method
//   The page is made black-and-white once, as for an area reading, cut to a window of its
//   print where asked, then read as one block of lines across (no layout: a layout pass reads a
//   page on its side as columns) upright and turned by a half, a quarter and three quarters.
//   Lines read the right way up are read with a high confidence; read upside down or on their
//   side the reader guesses. The orientation entry takes the turn whose characters the reader
//   reads clearly surer than in any other.
//
// Notes
//   (1) Confidence is the engine's own (100 less a twelfth of a candidate's distance).
#include "ReadingTurn.h"

#include "AreaRecognition.h"
#include "Engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "ocrimage/IdcdRoutines.h"

namespace lv::ocr {

namespace {

struct Reading
{
    int characters = 0;
    double confidence = 0;  // summed
};

int rowCountOf(const BITMAPINFOHEADER& dib)
{
    return dib.biHeight < 0 ? -dib.biHeight : dib.biHeight;
}

bool inkAt(const std::uint8_t* row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

// The 1-bit bottom-up bitmap turned clockwise by `degrees` (90, 180 or 270); null when memory
// runs out.
DibPtr turnedDib(BITMAPINFOHEADER& in, int degrees)
{
    const int w = in.biWidth;
    const int h = rowCountOf(in);
    const bool quarter = degrees != 180;
    const int ow = quarter ? h : w;
    const int oh = quarter ? w : h;
    const int inStride = dibStride(w, 1);
    const int outStride = dibStride(ow, 1);
    const std::size_t head =
        static_cast<std::size_t>(dibRows(&in) - reinterpret_cast<std::uint8_t*>(&in));
    const std::size_t bytes = static_cast<std::size_t>(outStride) * static_cast<std::size_t>(oh);
    DibPtr out(static_cast<BITMAPINFOHEADER*>(std::calloc(1, head + bytes)));
    if (!out) {
        return out;
    }
    std::memcpy(out.get(), &in, head);
    out->biWidth = ow;
    out->biHeight = oh;
    out->biSizeImage = static_cast<std::uint32_t>(bytes);
    if (quarter) {
        std::swap(out->biXPelsPerMeter, out->biYPelsPerMeter);
    }
    const std::uint8_t* from = dibRows(&in);
    std::uint8_t* to = dibRows(out.get());
    // rows are stored bottom-up: top-down row y lies at h - 1 - y
    const auto source = [&](int x, int y) {
        return inkAt(from + static_cast<std::size_t>(h - 1 - y) * inStride, x);
    };
    for (int oy = 0; oy < oh; ++oy) {
        std::uint8_t* row = to + static_cast<std::size_t>(oh - 1 - oy) * outStride;
        for (int ox = 0; ox < ow; ++ox) {
            bool set = false;
            if (degrees == 90) {
                set = source(oy, h - 1 - ox);
            } else if (degrees == 180) {
                set = source(w - 1 - ox, h - 1 - oy);
            } else {
                set = source(w - 1 - oy, ox);
            }
            if (set) {
                row[ox >> 3] = static_cast<std::uint8_t>(row[ox >> 3] | (0x80 >> (ox & 7)));
            }
        }
    }
    return out;
}

// The ink of each row (stored bottom-up) and each column of a 1-bit bitmap.
void inkProfiles(BITMAPINFOHEADER& dib, std::vector<int>* rows, std::vector<int>* columns)
{
    const int w = dib.biWidth;
    const int h = rowCountOf(dib);
    const int stride = dibStride(w, 1);
    rows->assign(static_cast<std::size_t>(h), 0);
    columns->assign(static_cast<std::size_t>(w), 0);
    const std::uint8_t* bits = dibRows(&dib);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = bits + static_cast<std::size_t>(y) * stride;
        int n = 0;
        for (int b = 0; b < (w + 7) / 8; ++b) {
            // the last byte's bits beyond the width are padding
            const int valid = std::min(8, w - 8 * b);
            const unsigned byte = row[b] & (0xFFu << (8 - valid));
            if (byte == 0) {
                continue;
            }
            n += std::popcount(byte);
            for (int k = 0; k < valid; ++k) {
                (*columns)[static_cast<std::size_t>(8 * b + k)] += (byte >> (7 - k)) & 1u;
            }
        }
        (*rows)[static_cast<std::size_t>(y)] = n;
    }
}

// The runs of inked entries of a profile, as [first, last], joined across gaps shorter than a
// third of the runs' middle length (the accent over a letter, the dot of an i).
std::vector<std::pair<int, int>> inkRuns(const std::vector<int>& profile)
{
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < static_cast<int>(profile.size()); ++i) {
        if (profile[static_cast<std::size_t>(i)] == 0) {
            continue;
        }
        if (!runs.empty() && runs.back().second == i - 1) {
            runs.back().second = i;
        } else {
            runs.emplace_back(i, i);
        }
    }
    if (runs.size() < 2) {
        return runs;
    }
    std::vector<int> lengths;
    for (const auto& [a, b] : runs) {
        lengths.push_back(b - a + 1);
    }
    std::nth_element(lengths.begin(),
                     lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2),
                     lengths.end());
    const int smallGap = lengths[lengths.size() / 2] / 3;
    std::vector<std::pair<int, int>> joined = {runs.front()};
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].first - joined.back().second - 1 < smallGap) {
            joined.back().second = runs[i].second;
        } else {
            joined.push_back(runs[i]);
        }
    }
    return joined;
}

// The share of a profile's entries between its first and last inked one that hold no ink.
double whiteShare(const std::vector<std::pair<int, int>>& runs)
{
    if (runs.empty()) {
        return 0;
    }
    int inked = 0;
    for (const auto& [a, b] : runs) {
        inked += b - a + 1;
    }
    const int span = runs.back().second - runs.front().first + 1;
    return 1.0 - static_cast<double>(inked) / span;
}

// The part of the page read in each turn (stored rows, bottom-up): its print alone, and of a
// page with more print than kWindowSquareInches, whole lines of it around its middle, as many
// as fit; *allPrint tells whether it holds all the page's print. The lines run along the axis
// whose profile holds more white (the gaps between lines are wider than those between the
// characters of a line, in either direction the page lies). Reading costs by the characters
// read, and the turn a page reads surest in shows in a few lines as it does in a page of them.
XITLOCR_AREA readingWindow(BITMAPINFOHEADER& dib, bool* allPrint)
{
    *allPrint = true;
    // three lines across a page at 12 points, about the third of a short note: read in four
    // turns they cost what a reading of the whole note did in one
    constexpr double kWindowSquareInches = 3.5;
    constexpr double kMarginInches = 1.0 / 30;
    const int w = dib.biWidth;
    const int h = rowCountOf(dib);
    XITLOCR_AREA all{0, 0, static_cast<std::uint16_t>(w - 1), static_cast<std::uint16_t>(h - 1)};
    std::vector<int> rowInk;
    std::vector<int> columnInk;
    inkProfiles(dib, &rowInk, &columnInk);
    const std::vector<std::pair<int, int>> rows = inkRuns(rowInk);
    const std::vector<std::pair<int, int>> columns = inkRuns(columnInk);
    if (rows.empty() || columns.empty()) {
        return all;  // nothing to read
    }
    const int dpi = std::max(1, dibResolution(dib));
    const double budget = kWindowSquareInches * dpi * dpi;
    const bool across = whiteShare(rows) >= whiteShare(columns);
    const std::vector<std::pair<int, int>>& lines = across ? rows : columns;
    const std::vector<std::pair<int, int>>& other = across ? columns : rows;
    const int breadth = other.back().second - other.front().first + 1;
    // the line at the middle of the print, then its neighbours in turn while they fit
    const int middle = (lines.front().first + lines.back().second) / 2;
    std::size_t first = 0;
    while (first + 1 < lines.size() && lines[first].second < middle) {
        ++first;
    }
    std::size_t last = first;
    const auto extent = [&](std::size_t a, std::size_t b) {
        return static_cast<double>(lines[b].second - lines[a].first + 1) * breadth;
    };
    for (bool grew = true; grew;) {
        grew = false;
        if (last + 1 < lines.size() && extent(first, last + 1) <= budget) {
            ++last;
            grew = true;
        }
        if (first > 0 && extent(first - 1, last) <= budget) {
            --first;
            grew = true;
        }
    }
    *allPrint = first == 0 && last + 1 == lines.size();
    // a margin of white around the print, no deeper than half the gap to the next line
    const int margin = static_cast<int>(kMarginInches * dpi);
    const int before =
        first > 0 ? std::min(margin, (lines[first].first - lines[first - 1].second) / 2) : margin;
    const int after = last + 1 < lines.size()
                          ? std::min(margin, (lines[last + 1].first - lines[last].second) / 2)
                          : margin;
    const int lineFrom = std::max(0, lines[first].first - before);
    const int otherFrom = std::max(0, other.front().first - margin);
    if (across) {
        return {static_cast<std::uint16_t>(otherFrom), static_cast<std::uint16_t>(lineFrom),
                static_cast<std::uint16_t>(std::min(w - 1, other.back().second + margin)),
                static_cast<std::uint16_t>(std::min(h - 1, lines[last].second + after))};
    }
    return {static_cast<std::uint16_t>(lineFrom), static_cast<std::uint16_t>(otherFrom),
            static_cast<std::uint16_t>(std::min(w - 1, lines[last].second + after)),
            static_cast<std::uint16_t>(std::min(h - 1, other.back().second + margin))};
}

// The characters of the whole bitmap read as lines across, and the confidence they were read
// with; false when the engine failed.
bool readAcross(BITMAPINFOHEADER* dib, Reading* out)
{
    JapaneseSide& j = hub().japanese;
    XITLOCR_PARAM param{};
    param.direction = 0;  // across
    XITLOCR_AREA all{0, 0, static_cast<std::uint16_t>(dib->biWidth - 1),
                     static_cast<std::uint16_t>(rowCountOf(*dib) - 1)};
    XITLOCR_LAYOUT_STRUCTURE* layout = nullptr;
    const int rc = j.execRecogOneArea(dib, &layout, &all, 1, param);
    *out = Reading{};
    if (layout != nullptr) {
        for (int r = 0; r < layout->regionCount && layout->regions != nullptr; ++r) {
            const tagDomainColor* region = layout->regions[r];
            for (int c = 0; region != nullptr && c < region->charCount && region->chars != nullptr;
                 ++c) {
                const tagCharColor* ch = region->chars[c];
                const std::uint16_t code = ch != nullptr ? ch->candidates[0].code : 0;
                // line and region ends, spaces (half and full width) and end marks say nothing
                if (code == 0 || code == 10 || code == 11 || code == 12 || code == 0x20 ||
                    code == 0x8140 || code >= 0xFFFD) {
                    continue;
                }
                ++out->characters;
                out->confidence +=
                    100.0 - std::min(100.0, static_cast<double>(ch->candidates[0].score) / 12.0);
            }
        }
        (void)j.freeRecogResult(layout);
    }
    return rc == 0 || out->characters > 0;
}

}  // namespace

int execReadingTurns(_P2IIMG* page, int part, int* characters, double* confidence, int* allPrint)
{
    if (characters != nullptr && confidence != nullptr) {
        std::fill(characters, characters + 4, 0);
        std::fill(confidence, confidence + 4, 0.0);
    }
    if (allPrint != nullptr) {
        *allPrint = 1;
    }
    HubState& h = hub();
    if (page == nullptr || page->data == nullptr || characters == nullptr ||
        confidence == nullptr || allPrint == nullptr || (part != 0 && part != 1) ||
        checkDLLModule(0) != kOcrOk ||
        (h.g_iEngineID != kEngineKanji && h.g_iEngineID != kEngineOutside) ||
        h.japanese.execRecogOneArea == nullptr || h.japanese.freeRecogResult == nullptr) {
        return kOcrParameter;
    }
    IDCD_IMAGE copy{};
    P2IIMG2IDCDIMAGE(page, &copy, IdcdFlavour::Control);
    if (copy.data == nullptr) {
        return kOcrProcessFailed;
    }
    DibPtr bits;
    const int converted = ConvertIDCDtoDIB(&copy, 0, bits, 1);
    std::free(copy.data);
    COcrEngine engine(h.g_iEngineID);
    if (converted != 0 || engine.DoBinarizeBitMAP(bits) != 0) {
        return kOcrProcessFailed;
    }
    if (part == 1) {
        bool all = true;
        DibPtr window;
        if (CutDIB(readingWindow(*bits, &all), bits.get(), window) != 0) {
            return kOcrProcessFailed;
        }
        bits = std::move(window);
        *allPrint = all ? 1 : 0;
    }
    // upright and upside down first, as the page was read before
    constexpr std::array<int, 4> kTurns = {0, 180, 90, 270};
    for (const int turn : kTurns) {
        DibPtr turned = turn == 0 ? nullptr : turnedDib(*bits, turn);
        if (turn != 0 && !turned) {
            return kOcrProcessFailed;
        }
        Reading reading;
        if (!readAcross(turn == 0 ? bits.get() : turned.get(), &reading)) {
            return kOcrProcessFailed;
        }
        characters[turn / 90] = reading.characters;
        confidence[turn / 90] = reading.confidence;
    }
    return kOcrOk;
}

}  // namespace lv::ocr
