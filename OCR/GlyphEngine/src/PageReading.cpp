// One reading pass over the attached page and the figures that tell how it went.
//
// Contents
//   readPage()          one pass of a reader over the page, with its blocks and figures
//   readColumns()       a layout pass's vertical blocks read again down their columns
//   tally()             the reading's characters counted, sure and doubtful
//   paperWhitened()     a copy of the page with grey paper set to white
//   linesOf()           the lines of a block's text with their confidence
//
// Notes
//   (1) The layout of a page is one reading pass: it gives the regions and their text at
//       once, and the caller's later reads of those regions are handed that text.
//   (2) Blocks that lie over each other read the same characters twice: a character is
//       counted once, where it is first read.
#include "PageReading.h"

#include "Characters.h"

#include "lvtess/Readers.h"

#include <algorithm>
#include <leptonica/allheaders.h>
#include <memory>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace lv::glyph {

namespace {

// The kind of region of the block an iterator is in.
int regionKind(const tesseract::PageIterator& it)
{
    const tesseract::PolyBlockType type = it.BlockType();
    if (type == tesseract::PT_VERTICAL_TEXT) {
        return IDR_VERTICAL_TEXT;
    }
    if (!PTIsTextType(type) && type != tesseract::PT_UNKNOWN && type != tesseract::PT_TABLE) {
        return IDR_PICTURE;
    }
    tesseract::Orientation orientation{};
    tesseract::WritingDirection direction{};
    tesseract::TextlineOrder order{};
    float deskew = 0;
    it.Orientation(&orientation, &direction, &order, &deskew);
    return direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM ||
                   order == tesseract::TEXTLINE_ORDER_RIGHT_TO_LEFT
               ? IDR_VERTICAL_TEXT
               : IDR_HORIZONTAL_TEXT;
}

// The share of the rectangle's dark pixels (reduced picture) that lie outside every block.
double inkOutside(const std::vector<std::array<int, 4>>& blocks, int left, int top, int right,
                  int bottom)
{
    constexpr int kStep = 2;  // every other pixel of every other row
    constexpr int kDark = 128;
    const Engine& e = engine();
    const l_uint32* data = pixGetData(e.picture);
    const int wpl = pixGetWpl(e.picture);
    right = std::min(right, static_cast<int>(pixGetWidth(e.picture)));
    bottom = std::min(bottom, static_cast<int>(pixGetHeight(e.picture)));
    long long dark = 0;
    long long outside = 0;
    for (int y = std::max(top, 0); y < bottom; y += kStep) {
        const l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
        for (int x = std::max(left, 0); x < right; x += kStep) {
            if (GET_DATA_BYTE(row, x) >= kDark) {
                continue;
            }
            ++dark;
            const bool covered = std::any_of(blocks.begin(), blocks.end(), [&](const auto& b) {
                return x >= b[0] && x < b[2] && y >= b[1] && y < b[3];
            });
            outside += covered ? 0 : 1;
        }
    }
    return dark == 0 ? 0.0 : static_cast<double>(outside) / static_cast<double>(dark);
}

// The share of the dark pixels inside the reading's text blocks that no word read covers (a
// word's box widened by a quarter of its height, for the marks beside it): the text a reading
// passed over inside its own blocks, such as the ends of lines it cut short.
double textOutsideWords(const PageReading& page)
{
    constexpr int kStep = 2;  // every other pixel of every other row
    constexpr int kDark = 128;
    const Engine& e = engine();
    const int w = static_cast<int>(pixGetWidth(e.picture));
    const int h = static_cast<int>(pixGetHeight(e.picture));
    const int mw = (w + kStep - 1) / kStep;
    const int mh = (h + kStep - 1) / kStep;
    // 1: inside a text block, 2: inside a word as well
    std::vector<std::uint8_t> cover(static_cast<std::size_t>(mw) * static_cast<std::size_t>(mh));
    const auto paint = [&](const std::array<int, 4>& b, int margin, std::uint8_t value) {
        const int x0 = std::clamp(b[0] - margin, 0, w) / kStep;
        const int x1 = (std::clamp(b[2] + margin, 0, w) + kStep - 1) / kStep;
        const int y0 = std::clamp(b[1] - margin, 0, h) / kStep;
        const int y1 = (std::clamp(b[3] + margin, 0, h) + kStep - 1) / kStep;
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = cover.data() + static_cast<std::size_t>(y) * mw;
            for (int x = x0; x < x1; ++x) {
                row[x] = std::max(row[x], value);
            }
        }
    };
    for (std::size_t i = 0; i < page.boxes.size(); ++i) {
        if (page.kinds[i] != IDR_PICTURE) {
            paint(page.boxes[i], 0, 1);
        }
    }
    for (const std::array<int, 4>& b : page.words) {
        paint(b, std::max(2, (b[3] - b[1]) / 4), 2);
    }
    const l_uint32* data = pixGetData(e.picture);
    const int wpl = pixGetWpl(e.picture);
    long long inText = 0;
    long long outside = 0;
    for (int y = 0; y < h; y += kStep) {
        const l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
        const std::uint8_t* mask = cover.data() + static_cast<std::size_t>(y / kStep) * mw;
        for (int x = 0; x < w; x += kStep) {
            const std::uint8_t m = mask[x / kStep];
            if (m == 0 || GET_DATA_BYTE(row, x) >= kDark) {
                continue;
            }
            ++inText;
            outside += m == 1 ? 1 : 0;
        }
    }
    return inText == 0 ? 0.0 : static_cast<double>(outside) / static_cast<double>(inText);
}

// Whether two text blocks of the reading lie over each other by a tenth of the smaller.
bool overlapping(const PageReading& page)
{
    constexpr int kShare = 10;
    const auto area = [](const std::array<int, 4>& b) {
        return static_cast<long long>(b[2] - b[0]) * (b[3] - b[1]);
    };
    for (std::size_t i = 0; i < page.boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < page.boxes.size(); ++j) {
            if (page.kinds[i] == IDR_PICTURE || page.kinds[j] == IDR_PICTURE) {
                continue;
            }
            const std::array<int, 4>& a = page.boxes[i];
            const std::array<int, 4>& b = page.boxes[j];
            const long long w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
            const long long h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
            if (w > 0 && h > 0 && w * h * kShare > std::min(area(a), area(b))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Counts the reading's characters, sure and doubtful, and the confidence they were read
// with. Blocks that lie over each other read the same characters twice: a character is counted
// once, where it is first read (a box over half of whose area an earlier one covers is the
// same character read again).
bool sameInk(const IDR_CHAR& a, const IDR_CHAR& b)
{
    const long long area = static_cast<long long>(a.width) * a.height;
    const long long other = static_cast<long long>(b.width) * b.height;
    const long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 && 2 * w * h > std::min(area, other);
}

int dropRepeats(PageReading* page)
{
    std::vector<IDR_CHAR> read;  // the characters kept so far, of every block
    int dropped = 0;
    for (std::size_t i = 0; i < page->text.size(); ++i) {
        if (page->kinds[i] == IDR_PICTURE) {
            continue;
        }
        std::vector<IDR_CHAR> kept;
        std::size_t lineFrom = 0;  // where the line being kept starts in `kept`
        bool lineHasText = false;
        for (const IDR_CHAR& c : page->text[i]) {
            const std::uint16_t code = c.candidates[0].code;
            if (isLineEnd(c)) {
                if (lineHasText) {
                    while (!kept.empty() && kept.back().candidates[0].code == 0x20) {
                        kept.pop_back();  // a space before a character dropped
                    }
                    kept.push_back(c);
                } else {
                    kept.resize(lineFrom);  // a line read before in full goes with its spaces
                }
                lineFrom = kept.size();
                lineHasText = false;
                continue;
            }
            if (code == 0x20) {
                if (lineHasText) {
                    kept.push_back(c);
                }
                continue;
            }
            if (std::any_of(read.begin(), read.end(),
                            [&](const IDR_CHAR& d) { return sameInk(c, d); })) {
                ++dropped;
                continue;
            }
            read.push_back(c);
            kept.push_back(c);
            lineHasText = true;
        }
        page->text[i] = std::move(kept);
    }
    return dropped;
}

void tally(PageReading* page)
{
    page->sure = 0;
    page->doubtful = 0;
    page->confidence = 0;
    page->downArea = 0;
    page->acrossArea = 0;
    std::vector<const IDR_CHAR*> read;
    const auto again = [&](const IDR_CHAR& c) {
        return std::any_of(read.begin(), read.end(),
                           [&](const IDR_CHAR* d) { return sameInk(c, *d); });
    };
    for (std::size_t i = 0; i < page->text.size(); ++i) {
        const std::array<int, 4>& b = page->boxes[i];
        const long long area = static_cast<long long>(b[2] - b[0]) * (b[3] - b[1]);
        if (page->kinds[i] == IDR_VERTICAL_TEXT) {
            page->downArea += area;
        } else if (page->kinds[i] == IDR_HORIZONTAL_TEXT) {
            page->acrossArea += area;
        }
        if (page->kinds[i] == IDR_PICTURE) {
            continue;
        }
        for (const IDR_CHAR& c : page->text[i]) {
            const std::uint16_t code = c.candidates[0].code;
            if (code == 10 || code == 0x20 || (page->tangled && again(c))) {
                continue;
            }
            (c.attribute < 0 ? page->doubtful : page->sure) += 1;
            page->confidence += confidenceOf(c);
            if (page->tangled) {
                read.push_back(&c);
            }
        }
    }
}

// One reading pass over the rectangle (caller's pixels) with the reader and page segmentation
// given; `kind` forces the kind of every block (0: as the reader's layout found it). The reader
// sees `picture` where one is given (a copy of the page, its ink as it is), else the page.
PageReading readPage(tesseract::TessBaseAPI& api, tesseract::PageSegMode mode, int x, int y,
                     int width, int height, int kind, PIX* picture, bool laidOut)
{
    const Engine& e = engine();
    const int f = e.factor;
    const int left = x / f;
    const int top = y / f;
    if (!laidOut) {
        api.SetPageSegMode(mode);
        api.SetImage(picture != nullptr ? picture : pageForReaders());
        api.SetSourceResolution(e.dpi / f);
        api.SetRectangle(left, top, std::max(1, (x + width) / f - left),
                         std::max(1, (y + height) / f - top));
    }
    PageReading page;
    if (lv::tess::recognise(api) == 0) {
        collect(api, 0, 0, [&](const tesseract::ResultIterator& it) {
            if (page.text.empty() || it.IsAtBeginningOf(tesseract::RIL_BLOCK)) {
                page.text.emplace_back();
                page.kinds.push_back(kind != 0 ? kind : regionKind(it));
                page.vertical = page.vertical || page.kinds.back() == IDR_VERTICAL_TEXT;
                page.horizontal = page.horizontal || page.kinds.back() == IDR_HORIZONTAL_TEXT;
                page.tangled = page.tangled || it.BlockType() == tesseract::PT_TABLE;
                std::array<int, 4> box{};
                it.BoundingBox(tesseract::RIL_BLOCK, &box[0], &box[1], &box[2], &box[3]);
                page.boxes.push_back(box);
            }
            // the region covers its words, also where the block's outline stops short (a
            // word's box, as a symbol's may lie in a turned frame)
            int l = 0;
            int t = 0;
            int r = 0;
            int b = 0;
            if (it.BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b)) {
                std::array<int, 4>& box = page.boxes.back();
                box = {std::min(box[0], l), std::min(box[1], t), std::max(box[2], r),
                       std::max(box[3], b)};
                if (it.IsAtBeginningOf(tesseract::RIL_WORD)) {
                    page.words.push_back({l, t, r, b});
                }
            }
            return &page.text.back();
        });
    }
    api.Clear();
    page.readDown = kind == IDR_VERTICAL_TEXT;
    if (page.readDown) {
        for (std::vector<IDR_CHAR>& text : page.text) {
            orderColumns(&text);
        }
    }
    page.inkLeftOut =
        inkOutside(page.boxes, left, top, (x + width + f - 1) / f, (y + height + f - 1) / f);
    page.textLeftOut = textOutsideWords(page);
    page.tangled = page.tangled || overlapping(page);
    tally(&page);
    return page;
}

PageReading layoutAlone(tesseract::TessBaseAPI& api, int x, int y, int width, int height)
{
    const Engine& e = engine();
    const int f = e.factor;
    const int left = x / f;
    const int top = y / f;
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(pageForReaders());
    api.SetSourceResolution(e.dpi / f);
    api.SetRectangle(left, top, std::max(1, (x + width) / f - left),
                     std::max(1, (y + height) / f - top));
    PageReading page;
    std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it) {
        return page;
    }
    do {
        std::array<int, 4> box{};
        if (it->BoundingBox(tesseract::RIL_BLOCK, &box[0], &box[1], &box[2], &box[3])) {
            page.text.emplace_back();
            page.kinds.push_back(regionKind(*it));
            page.vertical = page.vertical || page.kinds.back() == IDR_VERTICAL_TEXT;
            page.horizontal = page.horizontal || page.kinds.back() == IDR_HORIZONTAL_TEXT;
            page.tangled = page.tangled || it->BlockType() == tesseract::PT_TABLE;
            page.boxes.push_back(box);
        }
    } while (it->Next(tesseract::RIL_BLOCK));
    page.inkLeftOut =
        inkOutside(page.boxes, left, top, (x + width + f - 1) / f, (y + height + f - 1) / f);
    // no word is read yet: the text the words leave out is measured where words are read across
    page.tangled = page.tangled || overlapping(page);
    tally(&page);
    return page;
}

// A copy of the page with its paper set to white, or null where the paper is white already
// (or memory runs out): the levels from the paper's own (the most common level, where it is
// light) down to where its grain ends (the first level below it that fewer than one pixel in 64
// of the paper's peak has) become white; ink and the soft edges of its strokes keep their
// levels. On grey, grainy paper the reader reads the grain into a thin face's strokes: its
// layout may find no text at all, and it reads the lines of a one-column reading of the page
// confidently wrong, characters it reads right on white paper.
PIX* paperWhitened(PIX* picture)
{
    constexpr int kLightFrom = 128;  // a paper darker than this is no paper
    constexpr int kGrainShare = 64;  // of the paper's peak count
    const int w = static_cast<int>(pixGetWidth(picture));
    const int h = static_cast<int>(pixGetHeight(picture));
    const int wpl = pixGetWpl(picture);
    const l_uint32* data = pixGetData(picture);
    std::array<long long, 256> counts{};
    for (int y = 0; y < h; ++y) {
        const l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
        for (int x = 0; x < w; ++x) {
            ++counts[GET_DATA_BYTE(row, x)];
        }
    }
    const auto peak = std::max_element(counts.begin(), counts.end());
    const int paper = static_cast<int>(peak - counts.begin());
    if (paper < kLightFrom) {
        return nullptr;
    }
    int edge = paper;
    while (edge > 0 && counts[static_cast<std::size_t>(edge - 1)] * kGrainShare >= *peak) {
        --edge;
    }
    if (edge >= 255) {
        return nullptr;
    }
    PIX* white = pixCopy(nullptr, picture);
    if (white == nullptr) {
        return nullptr;
    }
    std::array<l_uint32, 256> level{};
    for (int v = 0; v < 256; ++v) {
        level[static_cast<std::size_t>(v)] = static_cast<l_uint32>(v >= edge ? 255 : v);
    }
    l_uint32* out = pixGetData(white);
    const int outWpl = pixGetWpl(white);
    for (int y = 0; y < h; ++y) {
        l_uint32* row = out + static_cast<std::size_t>(y) * outWpl;
        for (int x = 0; x < w; ++x) {
            SET_DATA_BYTE(row, x, level[GET_DATA_BYTE(row, x)]);
        }
    }
    return white;
}

// Reads the vertical blocks of a layout pass again with the reader of vertical text, as their
// regions are read for the caller: the layout pass reads them with the reader of horizontal
// text, whose characters and confidence say nothing of a column. The reading is then told
// by the text the caller gets.
void readColumns(PageReading* page)
{
    for (std::size_t i = 0; i < page->text.size(); ++i) {
        if (page->kinds[i] != IDR_VERTICAL_TEXT) {
            continue;
        }
        const IDR_REGION r = regionOf(page->boxes[i], IDR_VERTICAL_TEXT);
        std::vector<IDR_CHAR> text;
        (void)readRegion(Reader::Down, r.x, r.y, r.width, r.height, &text);
        page->text[i] = std::move(text);
    }
    page->readDown = true;
    tally(page);
}

std::vector<LineSpan> linesOf(const std::vector<IDR_CHAR>& text)
{
    std::vector<LineSpan> lines;
    LineSpan line;
    std::vector<int> heights;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end =
            i == text.size() || (text[i].candidates[0].code == 10 && text[i].width == 0);
        if (end) {
            line.to = i;
            if (!heights.empty()) {
                const auto middle =
                    heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
                std::nth_element(heights.begin(), middle, heights.end());
                line.charHeight = *middle;
            }
            if (line.to > line.from) {
                lines.push_back(line);
            }
            line = LineSpan{};
            line.from = i + 1;
            heights.clear();
            continue;
        }
        const IDR_CHAR& c = text[i];
        if (c.candidates[0].code == 0x20) {
            continue;
        }
        ++line.characters;
        line.doubtful += c.attribute < 0 ? 1 : 0;
        const double confidence = confidenceOf(c);
        line.confidence += confidence;
        line.worst = std::min(line.worst, confidence);
        if (c.width >= 1 && c.height >= 1) {
            line.top = heights.empty() ? c.y : std::min(line.top, c.y);
            line.bottom = heights.empty() ? c.y + c.height : std::max(line.bottom, c.y + c.height);
            heights.push_back(c.height);
        }
    }
    return lines;
}

}  // namespace lv::glyph
