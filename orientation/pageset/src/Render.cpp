// One page of the set made from its spec: the layout set in its face, the paper under it, the
// scanner's softness over both, and the turn it was fed in.
//
// Contents
//   render()        entry point
//   layOut()        the layout's lines, set into the print layer, with their reading order
//   composePaper()  print and photographs on the paper: gray, or colour where the paper has it
//   blurPlane()     the scanner's softness, a separable Gaussian
//
// Method
//   Print is kept as its coverage (255 none) and laid on the paper by multiplying the paper's
//   level by what the ink lets through, as ink absorbs light: the same print on paper of
//   level 120 comes out darker than on white, and faint ink of level 190 on paper of 245 comes
//   out at about 182. The skew turns the print and photographs, not the paper's grain.
#include "Random.h"
#include "Wordings.h"

#include "lvorienttest/Photographs.h"
#include "lvorienttest/TextPage.h"
#include "lvpageset/PageSet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace lv::pageset {

namespace {

using lv::orienttest::GrayPage;
using lv::orienttest::InkBox;
using lv::orienttest::Typesetter;

// Rounds to the nearest pixel, so a length shifts slightly with resolution: 18 mm at 300 dpi is
// 212.6 and becomes 213.
int mm(double millimetres, int dpi)
{
    return static_cast<int>(std::lround(millimetres * dpi / 25.4));
}

// Every byte starts at 255, which means no ink in the print layer and full light in the tone and
// marks layers, so an untouched pixel multiplies the paper by one.
GrayPage blank(int width, int height, int dpi)
{
    GrayPage g;
    g.width = width;
    g.height = height;
    // Rows are padded to a multiple of 16 bytes: a width of 1240 gives a stride of 1248. Pixels of
    // a GrayPage must therefore be indexed by bpl, never by width.
    g.bpl = (width + 15) / 16 * 16;
    g.dpi = dpi;
    g.pixels.assign(static_cast<std::size_t>(g.bpl) * static_cast<std::size_t>(height), 255);
    return g;
}

bool isCjkLanguage(Language l)
{
    return l == Language::Japanese || l == Language::ChineseSimplified ||
           l == Language::ChineseTraditional || l == Language::Korean;
}

// Characters a CJK line may not begin with: they stay on the line before.
bool closes(char32_t c)
{
    static const std::u32string kClosing = U"、。，．・：；？！」』）】〕〉》ー…,.!?:;)%";
    return kClosing.find(c) != std::u32string::npos;
}

// The text broken into lines no wider than `width`: at spaces where the text has them (Latin,
// Cyrillic and Korean), else between any two characters (Chinese, Japanese).
std::vector<std::u32string> wrap(const Typesetter& set, const std::u32string& text, int width,
                                 bool byCharacter)
{
    std::vector<std::u32string> out;
    std::u32string line;
    if (byCharacter) {
        for (const char32_t c : text) {
            // A closing mark is added even when it overruns `width`, so a line can end a little
            // wider than asked. The test for an empty line lets a single character wider than
            // `width` through, so no empty line is ever pushed.
            if (!line.empty() && set.advance(line + c) > width && !closes(c)) {
                out.push_back(line);
                line.clear();
            }
            line += c;
        }
    } else {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(U' ', start);
            if (end == std::u32string::npos) {
                end = text.size();
            }
            const std::u32string word = text.substr(start, end - start);
            const std::u32string tried = line.empty() ? word : line + U' ' + word;
            // A word wider than `width` is not split: it gets a line of its own and overruns.
            // Without the empty-line test, such a word at the start would push an empty line
            // first.
            if (!line.empty() && set.advance(tried) > width) {
                out.push_back(line);
                line = word;
            } else {
                line = tried;
            }
            start = end + 1;
        }
    }
    // Empty text leaves `line` empty and yields no lines at all, which is how blank lines in a
    // note disappear.
    if (!line.empty()) {
        out.push_back(line);
    }
    return out;
}

std::u32string u32(const std::string& s) { return lv::orienttest::utf32(s); }

// Korean and the Latin and Cyrillic scripts break at spaces; Chinese and Japanese anywhere.
bool breaksAnywhere(Language l) { return isCjkLanguage(l) && l != Language::Korean; }

// Two parallel lists in reading order: boxes[i] bounds the ink of lines[i]. Whatever adds to one
// must add to the other, including the receipt and vertical layouts, which push to them directly.
struct Laid
{
    std::vector<std::string> lines;
    std::vector<InkBox> boxes;
};

// One face at one pixel size, bound to the print layer. It keeps a reference to that layer, so the
// page must outlive it. The size comes from points at the page's resolution: 12 points at 300 dpi
// is 50 pixels.
class Layer
{
public:
    Layer(const PageSpec& spec, const Face& face, double points, GrayPage& print)
        : m_set(face.file, face.index, static_cast<int>(std::lround(points * spec.dpi / 72.0))),
          m_print(print)
    {
    }
    const Typesetter& set() const { return m_set; }
    int em() const { return m_set.pixelSize(); }
    // Draws and records in one step, so the text and its box stay at the same index.
    void line(Laid& laid, const std::u32string& text, int x, int baseline)
    {
        const InkBox box = m_set.draw(m_print, text, x, baseline);
        laid.lines.push_back(lv::orienttest::utf8(text));
        laid.boxes.push_back(box);
    }

private:
    Typesetter m_set;
    GrayPage& m_print;
};

// Sentences of the pool in a seeded order, for paragraphs; `skipLatin` leaves out sentences
// with Latin letters (vertical columns set none).
std::vector<std::u32string> sentences(const Pool& pool, Rng& rng, bool skipLatin)
{
    std::vector<std::u32string> out;
    for (const char* s : pool.prose) {
        const std::u32string t = u32(s);
        const bool latin = std::any_of(t.begin(), t.end(), [](char32_t c) {
            // The range test has to come first: std::isalpha is undefined for values that do not
            // fit an unsigned char, which most characters of these scripts do not.
            return c < 0x80 && std::isalpha(static_cast<int>(c));
        });
        if (!(skipLatin && latin)) {
            out.push_back(t);
        }
    }
    // A Fisher-Yates shuffle on the page set's own generator, since std::shuffle may give
    // different orders on different standard libraries. It spends one draw for each sentence kept
    // after the first, so a change in the pool's size also shifts the draws that follow.
    for (std::size_t i = out.size(); i > 1; --i) {
        std::swap(out[i - 1], out[static_cast<std::size_t>(rng.next() % i)]);
    }
    return out;
}

// Paragraphs of two to four sentences each, wrapped to `width`, from `top` down to `bottom` or
// `maxLines` lines; the baseline below the last line.
int paragraphs(Layer& layer, Laid& laid, const PageSpec& spec, const Pool& pool, Rng& rng, int left,
               int width, int top, int bottom, double leading, int maxLines)
{
    const std::vector<std::u32string> pool32 = sentences(pool, rng, false);
    const bool anywhere = breaksAnywhere(spec.language);
    // Sentences are joined without a space where lines break between characters; Korean takes the
    // space, as its lines break there.
    const std::u32string gap = anywhere ? U"" : U" ";
    const int pitch = static_cast<int>(std::lround(leading * layer.em()));
    int baseline = top + layer.em();
    // Runs on from one paragraph to the next, so the whole shuffled pool is used before a sentence
    // comes round again: with ten sentences, the eleventh one set is the first.
    std::size_t next = 0;
    int set = 0;
    // A `maxLines` of 0 means no limit but the foot of the area. The limit is on the baseline, so
    // descenders of the last line may reach below `bottom`.
    while (baseline <= bottom && (maxLines == 0 || set < maxLines)) {
        const int count = rng.between(2, 4);
        std::u32string text;
        for (int k = 0; k < count; ++k) {
            text += (k == 0 ? U"" : gap) + pool32[next++ % pool32.size()];
        }
        for (const std::u32string& l : wrap(layer.set(), text, width, anywhere)) {
            // The limits are tested again here because a paragraph can reach them halfway; the
            // rest of its text is dropped, and the outer loop then ends on the same condition.
            if (baseline > bottom || (maxLines != 0 && set >= maxLines)) {
                break;
            }
            layer.line(laid, l, left, baseline);
            baseline += pitch;
            ++set;
        }
        baseline += pitch / 2;  // between paragraphs
    }
    return baseline;
}

// The lines of a note: the pool's notes and sentences in a seeded order, wrapped, `lines` of
// them.
std::vector<std::u32string> noteLines(const Typesetter& set, const PageSpec& spec, const Pool& pool,
                                      Rng& rng, int width, int lines)
{
    std::vector<std::u32string> source;
    // The notes keep their own order but start at a drawn place: with five notes and a start of 3
    // they come as 3, 4, 0, 1, 2.
    const std::size_t first = rng.next() % pool.notes.size();
    for (std::size_t k = 0; k < pool.notes.size(); ++k) {
        std::string note = pool.notes[(first + k) % pool.notes.size()];
        std::size_t start = 0;
        // The `<=` lets an empty last piece through after a trailing newline; wrap() turns it into
        // no lines. The loop ends because the last piece sets `start` to one past the size.
        while (start <= note.size()) {
            std::size_t end = note.find('\n', start);
            if (end == std::string::npos) {
                end = note.size();
            }
            source.push_back(u32(note.substr(start, end - start)));
            start = end + 1;
        }
    }
    // some notes are sentences instead, written out
    if (rng.uniform() < 0.5) {
        // The sentences go in front of the notes, so a short note is filled from them and the
        // notes themselves serve only if lines are still wanted.
        std::vector<std::u32string> prose = sentences(pool, rng, false);
        source.insert(source.begin(), prose.begin(), prose.end());
    }
    std::vector<std::u32string> out;
    for (const std::u32string& s : source) {
        for (const std::u32string& l : wrap(set, s, width, breaksAnywhere(spec.language))) {
            // Lines beyond the count are dropped, so a note may stop in mid-sentence. If the
            // source runs out first, fewer lines come back, and the caller must go by the size of
            // the result.
            if (static_cast<int>(out.size()) < lines) {
                out.push_back(l);
            }
        }
    }
    return out;
}

struct Sheet
{
    int width = 0;
    int height = 0;
};

// The sheet size in pixels, upright. Only a receipt uses `receiptLength`; the other layouts ignore
// it. The default is A4, 2480 by 3508 pixels at 300 dpi.
Sheet sheetOf(const PageSpec& spec, int receiptLength)
{
    const int d = spec.dpi;
    switch (spec.layout) {
        case Layout::Note1:
            return {mm(105, d), mm(148, d)};
        case Layout::Note2:
        case Layout::Note3:
            return {mm(148, d), mm(210, d)};
        case Layout::Sticky:
            return {mm(76, d), mm(76, d)};
        case Layout::Receipt:
            return {mm(80, d), receiptLength};
        case Layout::Vertical:
            // One to six columns go on A5. Zero means as many columns as fit, and that takes A4
            // like the longer counts.
            return spec.lines != 0 && spec.lines <= 6 ? Sheet{mm(148, d), mm(210, d)}
                                                      : Sheet{mm(210, d), mm(297, d)};
        default:
            return {mm(210, d), mm(297, d)};
    }
}

// A photograph's pixels into the tone layer at (x, y).
void place(GrayPage& tone, const GrayPage& photo, int x, int y)
{
    tone = lv::orienttest::withPhotograph(tone, photo, x, y);
}

// Sets the text into `print` and photographs into `tone`, and reports in `hasTone` whether the
// tone layer was used. All choices come from one Rng in sequence, so adding, removing or moving a
// draw changes everything set after it for the same seed.
Laid layOut(const PageSpec& spec, GrayPage& print, GrayPage& tone, bool* hasTone)
{
    Laid laid;
    // A different multiplier and offset from those in composePaper() keep the two streams apart,
    // so a change in how the paper is drawn leaves the text as it was.
    Rng rng(spec.seed * 0x9e3779b1ull + 7);
    const Pool& pool = poolOf(spec.language, spec.half);
    const int d = spec.dpi;
    const int margin =
        spec.layout == Layout::Sticky ? mm(8, d) : mm(spec.layout == Layout::Receipt ? 4 : 18, d);
    *hasTone = false;
    switch (spec.layout) {
        case Layout::Note1:
        case Layout::Note2:
        case Layout::Note3:
        case Layout::Sticky: {
            Layer layer(spec, spec.face, spec.points, print);
            const int width = print.width - 2 * margin;
            // A count in the spec overrides the layout's own; without one, a sticky note gets
            // three lines like Note3.
            const int count = spec.lines != 0 ? spec.lines
                                              : (spec.layout == Layout::Note1   ? 1
                                                 : spec.layout == Layout::Note2 ? 2
                                                                                : 3);
            const std::vector<std::u32string> lines =
                noteLines(layer.set(), spec, pool, rng, width, count);
            // a note is written near the top, or in the middle of a small sheet
            const int pitch = static_cast<int>(std::lround(1.6 * layer.em()));
            // The block of lines is centred by its pitch, then moved down one em to reach the
            // first baseline. For one line on a Note1 sheet 1748 pixels high, with an em of 50 and
            // a pitch of 80, that is (1748 - 80) / 2 + 50 = 884.
            int baseline =
                spec.layout == Layout::Sticky || spec.layout == Layout::Note1
                    ? (print.height - pitch * static_cast<int>(lines.size())) / 2 + layer.em()
                    : margin + layer.em() + rng.between(0, mm(20, d));
            for (const std::u32string& l : lines) {
                layer.line(laid, l, margin, baseline);
                baseline += pitch;
            }
            break;
        }
        case Layout::HalfPage:
        case Layout::FullPage:
        case Layout::DensePage: {
            Layer layer(spec, spec.face, spec.points, print);
            const bool dense = spec.layout == Layout::DensePage;
            int top = margin;
            // The draw is made only for a full page, because the layout is tested first; half and
            // dense pages spend nothing here. The address lines are not wrapped and do not count
            // against the line limit in the spec.
            if (spec.layout == Layout::FullPage && rng.uniform() < 0.5) {
                // a letter: the address and date first
                const int pitch = static_cast<int>(std::lround(1.3 * layer.em()));
                int baseline = top + layer.em();
                for (const char* a : pool.address) {
                    layer.line(laid, u32(a), margin, baseline);
                    baseline += pitch;
                }
                // Leaves a blank line after the address; paragraphs() then adds an em of its own
                // to reach its first baseline.
                top = baseline + pitch;
            }
            const int bottom =
                spec.layout == Layout::HalfPage ? print.height / 2 : print.height - margin;
            (void)paragraphs(layer, laid, spec, pool, rng, margin, print.width - 2 * margin, top,
                             bottom, dense ? 1.15 : 1.45, spec.lines);
            break;
        }
        case Layout::TwoColumns: {
            Layer layer(spec, spec.face, spec.points, print);
            const int gutter = mm(8, d);
            // At 300 dpi an A4 page has margins of 213 and a gutter of 94, so each column is (2480
            // - 426 - 94) / 2 = 980 pixels wide.
            const int width = (print.width - 2 * margin - gutter) / 2;
            // The left column is set whole before the right, which gives the reading order. Both
            // calls draw on the same Rng, so the second shuffles the sentences afresh rather than
            // carrying on the first column's text. The 0 fills each column to the foot, whatever
            // line count the spec has.
            for (int column = 0; column < 2; ++column) {
                (void)paragraphs(layer, laid, spec, pool, rng, margin + column * (width + gutter),
                                 width, margin, print.height - margin, 1.4, 0);
            }
            break;
        }
        case Layout::Receipt: {
            Layer layer(spec, spec.face, spec.points, print);
            const int pitch = static_cast<int>(std::lround(1.35 * layer.em()));
            const int width = print.width - 2 * margin;
            // Text wider than the paper's inner width starts at the left margin instead of running
            // off to its left.
            const auto centred = [&](const std::u32string& t, int baseline) {
                layer.line(laid, t, margin + std::max(0, (width - layer.set().advance(t)) / 2),
                           baseline);
            };
            const auto priced = [&](const std::u32string& name, const std::u32string& price,
                                    int baseline) {
                // the price right-aligned, the name cut short where they would meet
                const int priceWidth = layer.set().advance(price);
                std::u32string shown = name;
                // Characters are cut until at least one em is left between name and price. If the
                // price leaves no room at all, the name ends up empty and the loop stops there.
                while (!shown.empty() &&
                       layer.set().advance(shown) > width - priceWidth - layer.em()) {
                    shown.pop_back();
                }
                const InkBox a = layer.set().draw(print, shown, margin, baseline);
                InkBox b = layer.set().draw(print, price, margin + width - priceWidth, baseline);
                // Name and price are drawn apart but read as one line, so their boxes are joined
                // into one.
                b.add(a);
                // The shortened name is recorded, not the full one, so that the text matches the
                // ink on the page.
                laid.lines.push_back(lv::orienttest::utf8(shown + U" " + price));
                laid.boxes.push_back(b);
            };
            int baseline = margin + layer.em() + mm(6, d);
            centred(u32(pool.receipt.shop), baseline);
            baseline += 2 * pitch;
            int total = 0;
            for (const ReceiptItem& item : pool.receipt.items) {
                // Each item spends one draw whether or not it is kept, so the number of draws here
                // depends only on the length of the list.
                if (rng.uniform() < 0.25) {
                    continue;  // not bought this time
                }
                priced(u32(item.name), u32(priceText(spec.language, item.price)), baseline);
                // Summed in whole units of the price, and only for items printed, so the total
                // agrees with the lines above it.
                total += item.price;
                baseline += pitch;
            }
            baseline += pitch / 2;
            priced(u32(pool.receipt.total), u32(priceText(spec.language, total)), baseline);
            baseline += 2 * pitch;
            for (const std::u32string& l : wrap(layer.set(), u32(pool.receipt.thanks), width,
                                                breaksAnywhere(spec.language))) {
                centred(l, baseline);
                baseline += pitch;
            }
            break;
        }
        case Layout::PhotoCaption: {
            Layer layer(spec, spec.face, spec.points, print);
            const int photoWidth = print.width - 2 * margin;
            // Three to two: on A4 at 300 dpi the photograph is 2054 by 1369 pixels.
            const int photoHeight = photoWidth * 2 / 3;
            place(tone,
                  lv::orienttest::photograph(spec.photo, photoWidth, photoHeight, d, spec.seed),
                  margin, margin);
            *hasTone = true;
            const int pitch = static_cast<int>(std::lround(1.4 * layer.em()));
            int baseline = margin + photoHeight + mm(5, d) + layer.em();
            // Picked by the seed itself, not by a draw, so consecutive seeds go through the
            // captions in turn.
            const std::u32string caption = u32(pool.captions[spec.seed % pool.captions.size()]);
            for (const std::u32string& l :
                 wrap(layer.set(), caption, photoWidth, breaksAnywhere(spec.language))) {
                layer.line(laid, l, margin, baseline);
                baseline += pitch;
            }
            break;
        }
        case Layout::Vertical: {
            Layer layer(spec, spec.face, spec.points, print);
            const int em = layer.em();
            // Cells are one em high, so A4 at 300 dpi with an em of 50 holds (3508 - 426) / 50 =
            // 61 characters to a column. At least one is kept, since a column of none would never
            // advance through the sentence.
            const int perColumn = std::max(1, (print.height - 2 * margin) / em);
            const int pitch = static_cast<int>(std::lround(1.6 * em));
            // The middle of the rightmost column; each column set moves it one pitch to the left,
            // the order in which vertical text is read.
            int centre = print.width - margin - em / 2;
            // 1000 stands for no limit: the left margin ends the setting long before.
            const int columns = spec.lines != 0 ? spec.lines : 1000;
            int setColumns = 0;
            for (const std::u32string& s : sentences(pool, rng, true)) {
                // Each sentence starts a new column. The loop has no step of its own: `at` moves
                // on by what the column took, closing marks included. Once the columns or the
                // width run out, the remaining sentences pass through without being set.
                for (std::size_t at = 0;
                     at < s.size() && setColumns < columns && centre - em / 2 >= margin;) {
                    std::size_t take =
                        std::min<std::size_t>(static_cast<std::size_t>(perColumn), s.size() - at);
                    // The marks hang below the last regular cell, into the bottom margin, rather
                    // than open the next column.
                    while (at + take < s.size() && closes(s[at + take])) {
                        ++take;  // a closing mark stays at the column's foot
                    }
                    const std::u32string column = s.substr(at, take);
                    InkBox box;
                    int cell = margin;
                    for (const char32_t c : column) {
                        box.add(layer.set().drawInCell(print, c, centre, cell));
                        cell += em;
                    }
                    laid.lines.push_back(lv::orienttest::utf8(column));
                    laid.boxes.push_back(box);
                    at += take;
                    centre -= pitch;
                    ++setColumns;
                }
            }
            break;
        }
        case Layout::Photograph: {
            // The photograph covers the sheet and no text is set, so the lines and boxes stay
            // empty.
            place(tone,
                  lv::orienttest::photograph(spec.photo, print.width, print.height, d, spec.seed),
                  0, 0);
            *hasTone = true;
            break;
        }
        case Layout::PrintOnSheet: {
            const int w = mm(150, d);
            const int h = mm(100, d);
            // Near the middle across, up to 10 mm to either side; the top edge falls between 30
            // and 70 mm down.
            const int x = (print.width - w) / 2 + rng.between(-mm(10, d), mm(10, d));
            const int y = mm(30, d) + rng.between(0, mm(40, d));
            // the print's shadow on the sheet below and to the right, a millimetre wide
            GrayPage shadow = blank(w, h, d);
            // At 215 the shadow lets through about 84 percent of the paper's light. It is offset
            // by 0.8 mm, 9 pixels at 300 dpi, so it shows only along the right and lower edges.
            std::fill(shadow.pixels.begin(), shadow.pixels.end(), 215);
            place(tone, shadow, x + mm(0.8, d), y + mm(0.8, d));
            place(tone, lv::orienttest::photograph(spec.photo, w, h, d, spec.seed), x, y);
            *hasTone = true;
            break;
        }
    }
    return laid;
}

// The bounding box of a box turned as askew() turns the page.
InkBox skewed(const InkBox& b, double degrees, int width, int height)
{
    // An empty box must stay empty: turning its corners would make it a real box.
    if (b.empty() || degrees == 0) {
        return b;
    }
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    // Pixel positions run from 0 to width - 1, so the middle is at half of that.
    const double cx = (width - 1) / 2.0;
    const double cy = (height - 1) / 2.0;
    InkBox out;
    // The upright box round the four turned corners is larger than the turned ink itself. It is
    // not clipped, so a box near an edge can reach outside the page.
    for (const auto& [px, py] : {std::pair{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}}) {
        const double x = c * (px - cx) - s * (py - cy) + cx;
        const double y = s * (px - cx) + c * (py - cy) + cy;
        // floor() also rounds negative positions down, where a plain cast would pull them towards
        // zero.
        const int ix = static_cast<int>(std::floor(x));
        const int iy = static_cast<int>(std::floor(y));
        out.add({ix, iy, ix + 1, iy + 1});
    }
    return out;
}

// Smooth noise, -0.5 to 0.5, varying over about `cell` pixels.
double smooth(double x, double y, double cell, std::uint32_t seed)
{
    return lv::orienttest::valueNoise(x, y, cell, seed) - 0.5;
}

struct Stain
{
    // The centre, the ring's radius and the ring's width are in pixels; `depth` is the greatest
    // share of the stain's colour that is laid on, from 0 to 1.
    double cx, cy, r, width, depth;
};

// What the paper adds beside its level: flecks and fibres of recycled paper, drawn once.
void drawFlecksAndFibres(GrayPage& marks, const PageSpec& spec, Rng& rng)
{
    const int d = spec.dpi;
    const double area = marks.width / static_cast<double>(d) * marks.height / d;  // square inches
    // The count follows the area, so the density is the same on any sheet: A4 is about 96.7 square
    // inches and gets from 145 to 386 flecks.
    const int flecks = static_cast<int>(area * rng.uniform(1.5, 4));
    for (int k = 0; k < flecks; ++k) {
        const int x = rng.between(0, marks.width - 1);
        const int y = rng.between(0, marks.height - 1);
        // A radius of 0.05 to 0.25 mm, held to at least 0.6 pixels at low resolutions.
        const double r = std::max(0.6, rng.uniform(0.05, 0.25) * d / 25.4);
        const int level = rng.between(40, 150);
        for (int yy = static_cast<int>(y - r - 1); yy <= y + r + 1; ++yy) {
            for (int xx = static_cast<int>(x - r - 1); xx <= x + r + 1; ++xx) {
                if (xx < 0 || yy < 0 || xx >= marks.width || yy >= marks.height) {
                    continue;
                }
                const double dist = std::hypot(xx - x, yy - y);
                if (dist <= r) {
                    std::uint8_t& p = marks.pixels[static_cast<std::size_t>(yy) * marks.bpl + xx];
                    // The darker value wins, so overlapping marks do not add up.
                    p = static_cast<std::uint8_t>(std::min<int>(p, level));
                }
            }
        }
    }
    const int fibres = static_cast<int>(area * rng.uniform(0.5, 1.5));
    for (int k = 0; k < fibres; ++k) {
        double x = rng.uniform(0, marks.width);
        double y = rng.uniform(0, marks.height);
        double angle = rng.uniform(0, 6.283);
        // A step is one pixel long, so this is the fibre's length, 2 to 8 mm: 23 to 94 steps at
        // 300 dpi.
        const int steps = static_cast<int>(rng.uniform(2, 8) * d / 25.4);
        const int level = rng.between(150, 215);
        for (int s = 0; s < steps; ++s) {
            // Small turns that build up bend the fibre gently. A fibre that leaves the sheet keeps
            // walking without drawing, so it spends the same draws and may come back in.
            angle += rng.uniform(-0.15, 0.15);
            x += std::cos(angle);
            y += std::sin(angle);
            const int ix = static_cast<int>(x);
            const int iy = static_cast<int>(y);
            if (ix >= 0 && iy >= 0 && ix < marks.width && iy < marks.height) {
                std::uint8_t& p = marks.pixels[static_cast<std::size_t>(iy) * marks.bpl + ix];
                p = static_cast<std::uint8_t>(std::min<int>(p, level));
            }
        }
    }
}

// Print and photographs laid on the paper: one plane (gray) or three (colour).
std::vector<std::vector<std::uint8_t>> composePaper(const PageSpec& spec, const GrayPage& print,
                                                    const GrayPage* tone, bool colour)
{
    const int w = print.width;
    const int h = print.height;
    const int channels = colour ? 3 : 1;
    // The planes have no padding: their stride is the width, unlike the layers they are made from.
    std::vector<std::vector<std::uint8_t>> planes(
        static_cast<std::size_t>(channels),
        std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)));
    Rng rng(spec.seed * 0x632be59bd9b4e019ull + 11);
    // Seeds the noise that is hashed from pixel positions, which does not depend on the order
    // pixels are visited in. Grain, blotches and pencil each add their own offset to it, so their
    // patterns do not follow one another.
    const std::uint32_t grainSeed = spec.seed * 2654435761u + 1;
    const Paper& paper = spec.paper;
    // Stays without pixels except on blotchy paper; the pixel loop tests for that.
    GrayPage marks;
    if (paper.kind == PaperKind::Blotchy) {
        marks = blank(w, h, spec.dpi);
        drawFlecksAndFibres(marks, spec, rng);
    }
    std::vector<Stain> stains;
    if (paper.kind == PaperKind::Stained) {
        const int count = rng.between(1, 3);
        for (int k = 0; k < count; ++k) {
            const double r = rng.uniform(15, 45) * spec.dpi / 25.4;
            // The values in a braced list are evaluated from left to right, so the order of the
            // draws is fixed. As arguments of an ordinary function call they could be drawn in
            // another order by another compiler.
            stains.push_back({rng.uniform(0, w), rng.uniform(0, h), r, r * rng.uniform(0.04, 0.1),
                              rng.uniform(0.12, 0.3)});
        }
    }
    const double blotchCell = 2.0 * spec.dpi / 25.4;  // about 2 mm
    const double blotchAmp = paper.kind == PaperKind::Blotchy ? rng.uniform(16, 30) : 0;
    const double inkDark = (255 - spec.ink) / 255.0;
    const double tint[3] = {paper.tint[0] / 255.0, paper.tint[1] / 255.0, paper.tint[2] / 255.0};
    const double stainTint[3] = {0.82, 0.62, 0.38};  // coffee: absorbs blue most
    for (int y = 0; y < h; ++y) {
        // From 0 at the top row to 1 at the last; the test avoids dividing by zero on a sheet one
        // row high. Paper going from 250 to 230 is at 240 halfway.
        const double down = h > 1 ? static_cast<double>(y) / (h - 1) : 0;
        for (int x = 0; x < w; ++x) {
            double level = paper.level + (paper.levelFoot - paper.level) * down;
            if (paper.grain > 0) {
                level += paper.grain * pixelGauss(x, y, grainSeed);
            }
            if (blotchAmp > 0) {
                // The noises span half a unit either way, the coarser at half weight, so together
                // they move the level by at most 0.75 of the amplitude: 22.5 for an amplitude of
                // 30.
                level += blotchAmp * (smooth(x, y, blotchCell, grainSeed + 3) +
                                      0.5 * smooth(x, y, blotchCell * 3, grainSeed + 5));
            }
            // The tone layer is read at this same index, so it must have the print layer's size
            // and stride.
            const std::size_t at = static_cast<std::size_t>(y) * print.bpl + x;
            double through = 1.0;  // the share of light the print lets through
            // Partly covered edge pixels absorb in proportion: a print value of 127 is a cover of
            // 128, and with black ink about half the light gets through.
            const int cover = 255 - print.pixels[at];
            if (cover > 0) {
                double dark = inkDark;
                if (spec.pencil) {
                    // graphite leaves the paper's tooth showing through the stroke
                    dark *= 0.45 + 0.55 * ((pixelHash(x, y, grainSeed + 9) & 0xff) / 255.0);
                }
                through = 1 - cover / 255.0 * dark;
            }
            if (tone != nullptr) {
                through *= tone->pixels[at] / 255.0;
            }
            if (!marks.pixels.empty()) {
                through *= marks.pixels[static_cast<std::size_t>(y) * marks.bpl + x] / 255.0;
            }
            double stainFactor[3] = {1, 1, 1};
            for (const Stain& s : stains) {
                const double dist = std::hypot(x - s.cx, y - s.cy);
                // Three widths outside the ring its strength is down to e^-9, about 0.0001, so the
                // costlier steps are skipped.
                if (dist > s.r + 3 * s.width) {
                    continue;
                }
                // a darker ring where the drop dried, a light wash inside
                const double ring = std::exp(-std::pow((dist - s.r) / s.width, 2));
                const double wash = dist < s.r ? 0.35 : 0;
                // For a depth of 0.3 the top of the ring has strength 0.3, which takes red to
                // 0.946 and blue to 0.814 of their level; well inside, only 0.35 of the depth is
                // left. The cap keeps ring and wash together from exceeding the depth.
                const double strength = s.depth * std::min(1.0, ring + wash);
                for (int c = 0; c < 3; ++c) {
                    stainFactor[c] *= 1 - strength * (1 - stainTint[c]);
                }
            }
            for (int c = 0; c < channels; ++c) {
                double v = level * through;
                if (colour) {
                    v *= tint[c] * stainFactor[c];
                }
                // Grain and blotches can push bright paper past 255, where the cast would wrap
                // round to black without the clamp.
                planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(y) * w + x] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return planes;
}

// Blurs along the rows into a float buffer, then down the columns back into the plane, which costs
// two short passes instead of a square of taps for each pixel. Keeping floats in between rounds
// only once. The plane must be packed, with a stride of `w`.
void blurPlane(std::vector<std::uint8_t>& plane, int w, int h, double sigma)
{
    if (sigma <= 0.05) {
        return;
    }
    // Three sigmas each way hold nearly all of the curve: a sigma of 0.8 gives a radius of 3 and 7
    // taps.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> taps;
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        taps.push_back(static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma))));
        sum += taps.back();
    }
    // The taps must sum to one, or flat paper would change its level.
    for (float& k : taps) {
        k /= sum;
    }
    const float* kernel = taps.data() + radius;  // kernel[-radius] .. kernel[radius]
    std::vector<float> rows(plane.size());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = plane.data() + static_cast<std::size_t>(y) * w;
        float* out = rows.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int i = -radius; i <= radius; ++i) {
                // Past the edge the edge pixel is repeated, so the borders do not darken.
                v += kernel[i] * static_cast<float>(in[std::clamp(x + i, 0, w - 1)]);
            }
            out[x] = v;
        }
    }
    // The vertical pass adds up whole rows, weighted by tap, instead of walking down each column,
    // and so reads memory in order.
    std::vector<float> acc(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int i = -radius; i <= radius; ++i) {
            const float k = kernel[i];
            const float* in =
                rows.data() + static_cast<std::size_t>(std::clamp(y + i, 0, h - 1)) * w;
            for (int x = 0; x < w; ++x) {
                acc[static_cast<std::size_t>(x)] += k * in[x];
            }
        }
        // The plane can be overwritten here because this pass reads only from `rows`.
        std::uint8_t* out = plane.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            out[x] = static_cast<std::uint8_t>(
                std::clamp(std::lround(acc[static_cast<std::size_t>(x)]), 0L, 255L));
        }
    }
}

// A plane of w x h bytes turned clockwise by `turns` quarters; w and h become the turned size.
std::vector<std::uint8_t> turnPlane(const std::vector<std::uint8_t>& src, int* w, int* h, int turns)
{
    // Copied first, as the caller's width and height are overwritten at the end.
    const int sw = *w;
    const int sh = *h;
    if (turns == 0) {
        return src;
    }
    const int ow = turns == 2 ? sw : sh;
    const int oh = turns == 2 ? sh : sw;
    std::vector<std::uint8_t> out(src.size());
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            int nx = 0;
            int ny = 0;
            // With one turn, the top left pixel of a plane 3 wide and 2 high goes to (1, 0), the
            // top right of the new one, 2 wide and 3 high. The last branch takes any other value
            // as three turns, so `turns` must already be within 0 to 3.
            if (turns == 1) {
                nx = sh - 1 - y;
                ny = x;
            } else if (turns == 2) {
                nx = sw - 1 - x;
                ny = sh - 1 - y;
            } else {
                nx = y;
                ny = sw - 1 - x;
            }
            out[static_cast<std::size_t>(ny) * ow + nx] = src[static_cast<std::size_t>(y) * sw + x];
        }
    }
    *w = ow;
    *h = oh;
    return out;
}

// A receipt's length: its lines and margins, at least 12 cm.
int receiptLength(const PageSpec& spec)
{
    const Pool& pool = poolOf(spec.language, spec.half);
    const double em = spec.points * spec.dpi / 72.0;
    // Counts all items although layOut() leaves some out, because the sheet must be sized before
    // any draw is made. The 8 allows for the shop, the total, the thanks and the gaps.
    const double lines = static_cast<double>(std::size(pool.receipt.items)) + 8;
    // With ten items and an em of 25 at 200 dpi, the lines take 607 and the margins 236, together
    // 843, so the minimum of 945 applies.
    return std::max(mm(120, spec.dpi), static_cast<int>(lines * 1.35 * em) + mm(30, spec.dpi));
}

}  // namespace

int rightingCode(const PageSpec& spec) { return lv::orienttest::codeForTurn(spec.turn); }

// The order matters: text and photographs are set upright, then skewed, then laid on the paper,
// blurred, and only last turned by quarters. Paper and blur thus work in upright coordinates, and
// the quarter turn moves finished pixels without resampling them.
Page render(const PageSpec& spec)
{
    Page page;
    page.spec = spec;
    const Sheet sheet = sheetOf(spec, spec.layout == Layout::Receipt ? receiptLength(spec) : 0);
    GrayPage print = blank(sheet.width, sheet.height, spec.dpi);
    GrayPage tone = blank(sheet.width, sheet.height, spec.dpi);
    bool hasTone = false;
    Laid laid = layOut(spec, print, tone, &hasTone);
    // The layers and the boxes must be turned by the same angle about the same centre, or the
    // boxes would no longer lie on their lines.
    if (spec.skew != 0) {
        print = lv::orienttest::askew(print, spec.skew);
        if (hasTone) {
            tone = lv::orienttest::askew(tone, spec.skew);
        }
        for (InkBox& b : laid.boxes) {
            b = skewed(b, spec.skew, sheet.width, sheet.height);
        }
    }
    page.lines = std::move(laid.lines);
    page.lineBoxes = std::move(laid.boxes);
    // Tints and stains are applied only with three planes, so both kinds of paper need colour.
    const bool colour =
        spec.paper.kind == PaperKind::Coloured || spec.paper.kind == PaperKind::Stained;
    std::vector<std::vector<std::uint8_t>> planes =
        composePaper(spec, print, hasTone ? &tone : nullptr, colour);
    for (auto& plane : planes) {
        blurPlane(plane, sheet.width, sheet.height, spec.blur);
    }
    // Brings any multiple of 90, negative too, to 0 to 3 clockwise quarters: -90 gives 3 and 450
    // gives 1.
    const int turns = ((spec.turn / 90) % 4 + 4) % 4;
    int w = sheet.width;
    int h = sheet.height;
    for (auto& plane : planes) {
        // turnPlane() changes `w` and `h`, so they are set back for each plane; otherwise the
        // second would be read with its sides swapped.
        w = sheet.width;
        h = sheet.height;
        plane = turnPlane(plane, &w, &h, turns);
    }
    // The line boxes are left in upright coordinates, and this is the size they refer to; `gray`
    // and `rgb` have the turned size.
    page.uprightWidth = sheet.width;
    page.uprightHeight = sheet.height;
    page.gray = blank(w, h, spec.dpi);
    if (colour) {
        page.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
        for (std::size_t i = 0; i < planes[0].size(); ++i) {
            page.rgb[3 * i] = planes[0][i];
            page.rgb[3 * i + 1] = planes[1][i];
            page.rgb[3 * i + 2] = planes[2][i];
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The planes are packed and the gray page is padded, so each side needs its own index.
            // The weights below sum to 256, so white stays 255 after the shift.
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            // the scanner's gray: 77 R + 150 G + 29 B
            const int g = colour ? (77 * planes[0][i] + 150 * planes[1][i] + 29 * planes[2][i]) >> 8
                                 : planes[0][i];
            page.gray.pixels[static_cast<std::size_t>(y) * page.gray.bpl + x] =
                static_cast<std::uint8_t>(g);
        }
    }
    return page;
}

}  // namespace lv::pageset
