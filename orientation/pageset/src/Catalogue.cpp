// The page set's catalogue: which pages there are, their names, the split and the filters.
//
// Contents
//   catalogue()  every page: each language's layouts, cross-script pages, photographs and the
//                pages of the kinds the issues name, each in both halves
//   select()     what a filter keeps
//   splitRule()  the split in words, with the faces of each half
//
// Method
//   Pages of one language take its layouts in turn; the turn and the paper come round in
//   cycles over the language's pages (so each language has every turn and every paper), the
//   rest (size within the layout's range, resolution, ink, skew, softness) is drawn from the
//   page's seed.
#include "Random.h"
#include "Wordings.h"

#include "lvpageset/PageSet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fnmatch.h>
#include <fstream>
#include <iterator>
#include <png.h>
#include <sstream>
#include <string>
#include <vector>

namespace lv::pageset {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a language is added. The "?" is reached only by a value outside the enumeration.
// languageOfCode() searches these same strings, so two languages must not share a code.
const char* codeOf(Language l)
{
    switch (l) {
        case Language::English:
            return "en";
        case Language::German:
            return "de";
        case Language::French:
            return "fr";
        case Language::Italian:
            return "it";
        case Language::Spanish:
            return "es";
        case Language::Portuguese:
            return "pt";
        case Language::Russian:
            return "ru";
        case Language::Turkish:
            return "tr";
        case Language::Japanese:
            return "ja";
        case Language::ChineseSimplified:
            return "zh-cn";
        case Language::ChineseTraditional:
            return "zh-tw";
        case Language::Korean:
            return "ko";
    }
    return "?";
}

// The numbers are not the enumerators' values and leave a gap between 4 and 10, so they are listed
// one by one. A value outside the enumeration gets English's number, 10.
int ocrLanguageOf(Language l)
{
    switch (l) {
        case Language::Japanese:
            return 1;
        case Language::ChineseSimplified:
            return 2;
        case Language::ChineseTraditional:
            return 3;
        case Language::Korean:
            return 4;
        case Language::English:
            return 10;
        case Language::German:
            return 11;
        case Language::French:
            return 12;
        case Language::Italian:
            return 13;
        case Language::Spanish:
            return 14;
        case Language::Portuguese:
            return 15;
        case Language::Russian:
            return 16;
        case Language::Turkish:
            return 17;
    }
    return 10;
}

// The table is indexed by the enumerator's value, so its order must follow the declaration of
// Language: Korean, the twelfth, is index 11. A language inserted in the middle needs its name at
// the same place here. The vertical flag changes the answer for Japanese only.
std::string tesseractLanguageOf(Language l, bool vertical)
{
    static const char* const kNames[] = {"eng", "deu", "fra", "ita",     "spa",     "por",
                                         "rus", "tur", "jpn", "chi_sim", "chi_tra", "kor"};
    if (l == Language::Japanese && vertical) {
        return "jpn_vert";
    }
    return kNames[static_cast<int>(l)];
}

// Reads codeOf() backwards by trying each language in turn, so a new language needs no second
// table, only its entry in kLanguages. The match is exact, upper and lower case included. When
// nothing matches, *language keeps what it held.
bool languageOfCode(const std::string& code, Language* language)
{
    for (const Language l : kLanguages) {
        if (code == codeOf(l)) {
            *language = l;
            return true;
        }
    }
    return false;
}

// The languages without a case of their own, Turkish among them, fall to Latin. A new language in
// another script therefore needs a case here, or its pages are set in Latin faces without any
// warning.
Script scriptOf(Language l)
{
    switch (l) {
        case Language::Russian:
            return Script::Cyrillic;
        case Language::Japanese:
            return Script::Japanese;
        case Language::ChineseSimplified:
            return Script::ChineseSimplified;
        case Language::ChineseTraditional:
            return Script::ChineseTraditional;
        case Language::Korean:
            return Script::Korean;
        default:
            return Script::Latin;
    }
}

// As in the other name tables below, the enumerator's value is the index: a new enumerator needs
// its string at the same place, or the lookup gives a wrong name or runs past the end.
const char* nameOf(Script s)
{
    static const char* const kNames[] = {
        "Latin", "Cyrillic", "Japanese", "Chinese simplified", "Chinese traditional", "Korean"};
    return kNames[static_cast<int>(s)];
}

const char* nameOf(Half h) { return h == Half::Tuning ? "tuning" : "held-out"; }

const char* nameOf(FaceClass c)
{
    static const char* const kNames[] = {"serif", "sans", "mono", "handwriting"};
    return kNames[static_cast<int>(c)];
}

// These short names go into the page names that add() builds, so changing one changes which pages
// a stored name pattern finds in select().
const char* nameOf(Layout l)
{
    static const char* const kNames[] = {"note1",    "note2", "note3",   "sticky",  "half",
                                         "full",     "dense", "receipt", "columns", "caption",
                                         "vertical", "photo", "print"};
    return kNames[static_cast<int>(l)];
}

const char* nameOf(PaperKind k)
{
    static const char* const kNames[] = {"white",    "grainy",  "blotchy", "gradient",
                                         "coloured", "stained", "dark"};
    return kNames[static_cast<int>(k)];
}

namespace {

using lv::orienttest::PhotoKind;

// A family name as it goes into a page's name: letters and digits, lower case.
std::string slug(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        // The cast to unsigned char matters: family names may hold bytes above 127, which are
        // negative where char is signed, and isalnum is undefined for those. "Noto Sans CJK JP"
        // becomes "notosanscjkjp"; a name without any letter or digit gives an empty string.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// The faces of the script in the half; those of the look first when some have it.
std::vector<Face> facesOf(Script script, Half half, FaceClass look, bool preferLook)
{
    std::vector<Face> all;
    std::vector<Face> looked;
    for (const Face& f : installedFaces(script)) {
        if (f.half == half) {
            all.push_back(f);
            if (f.look == look) {
                looked.push_back(f);
            }
        }
    }
    // The look is a wish, not a condition: when no face of this half has it, all the half's faces
    // are returned. The result is empty only when the half has no face of the script at all, which
    // is what callers test for. With preferLook false the look has no effect.
    return preferLook && !looked.empty() ? looked : all;
}

struct Range
{
    double lo;
    double hi;
};

// The range of type sizes, in points, from which text() draws for a layout. addReported() sets its
// own sizes afterwards and may leave the range, as its 6 point half pages do.
Range pointsOf(Layout l)
{
    switch (l) {
        case Layout::Note1:
        case Layout::Sticky:
            return {12, 16};
        case Layout::Note2:
        case Layout::Note3:
            return {11, 16};
        case Layout::DensePage:
            return {6, 8.5};
        case Layout::Receipt:
            return {8, 10};
        case Layout::TwoColumns:
        case Layout::PhotoCaption:
            return {9, 11};
        case Layout::Vertical:
            return {10, 14};
        default:
            return {10, 12};
    }
}

// The paper of a kind, its levels drawn within the kind's range.
Paper paperOf(PaperKind kind, Rng& rng)
{
    Paper p;
    p.kind = kind;
    switch (kind) {
        case PaperKind::White:
            // One draw sets both levels, so the paper is even from top to foot. Only the gradient
            // below gives the two different values.
            p.level = p.levelFoot = rng.between(248, 254);
            p.grain = rng.between(1, 3);
            break;
        case PaperKind::Grainy:
            p.level = p.levelFoot = rng.between(205, 245);
            p.grain = rng.between(8, 30);
            break;
        case PaperKind::Blotchy:
            p.level = p.levelFoot = rng.between(222, 240);
            p.grain = rng.between(4, 8);
            break;
        case PaperKind::Gradient:
            p.level = rng.between(240, 245);
            // The foot is fixed while the top is drawn from 240 to 245, so each gradient falls by
            // 35 to 40 levels.
            p.levelFoot = 205;
            p.grain = rng.between(10, 20);
            break;
        case PaperKind::Coloured: {
            static const int kTints[][3] = {{255, 246, 170},
                                            {255, 214, 226},
                                            {208, 226, 255},
                                            {214, 244, 208},
                                            {255, 212, 180}};
            // The bounds are the first and last row of kTints; a tint added to the table is not
            // drawn until the upper bound is raised as well.
            const int k = rng.between(0, 4);
            p.level = p.levelFoot = rng.between(238, 252);
            p.grain = rng.between(2, 6);
            for (int c = 0; c < 3; ++c) {
                p.tint[c] = kTints[k][c];
            }
            break;
        }
        case PaperKind::Stained:
            p.level = p.levelFoot = rng.between(240, 252);
            p.grain = rng.between(2, 5);
            break;
        case PaperKind::Dark:
            p.level = p.levelFoot = rng.between(100, 160);
            p.grain = rng.between(4, 10);
            break;
    }
    return p;
}

// Papers in the order the pages of a language take them: white and grainy come round twice.
constexpr PaperKind kPaperCycle[] = {PaperKind::White,  PaperKind::Grainy,   PaperKind::Blotchy,
                                     PaperKind::White,  PaperKind::Gradient, PaperKind::Coloured,
                                     PaperKind::Grainy, PaperKind::Stained,  PaperKind::Dark};

// Collects the pages in catalogue order. text() and photo() only prepare a spec; the caller may
// then change it, and add() names it and stores it. Changes must come before add(), since the name
// is built from the values found there and the stored page is a copy.
struct Builder
{
    std::vector<PageSpec> pages;
    // Has no default: catalogue() sets it before the first page is made, because every page's seed
    // is derived from it.
    std::uint32_t seed;

    std::uint32_t pageSeed() const
    {
        // The seed depends on how many pages are already stored, that is, on the position the next
        // page will take. Putting a page into the middle of the catalogue therefore redraws the
        // pages after it, while one added at the end leaves the earlier pages as they were.
        return static_cast<std::uint32_t>(pixelHash(static_cast<int>(pages.size()), 17, seed));
    }

    // A text page of the language under the profile, in the half, its turn and paper given;
    // the rest drawn.
    PageSpec text(Language language, Language profile, Layout layout, Half half, int turn,
                  PaperKind paperKind, int cycle)
    {
        PageSpec p;
        p.seed = pageSeed();
        // All draws below come from this one sequence, in the order they are written. Moving,
        // adding or removing a draw changes the values drawn after it, and so the pages of the
        // whole set.
        Rng rng(p.seed);
        p.layout = layout;
        p.language = language;
        p.profile = profile;
        p.half = half;
        p.turn = turn;
        const bool receipt = layout == Layout::Receipt;
        // Receipts ask for a monospaced face; the other layouts take any face of the half.
        // Choosing only among the half's own faces is what keeps a held-out face off the tuning
        // pages.
        const std::vector<Face> faces = facesOf(scriptOf(language), half, FaceClass::Mono, receipt);
        // The spec goes back without a face. add() knows it by its empty face file and drops it,
        // so callers need not check.
        if (faces.empty()) {
            p.name.clear();
            return p;
        }
        // The random offset is added to the cycle before the remainder is taken, so the index
        // stays within the list however few faces there are. The cycle must not be negative, or
        // the cast would turn it into a huge number.
        p.face = faces[static_cast<std::size_t>(cycle + rng.between(0, 1000)) % faces.size()];
        const Range r = pointsOf(layout);
        // Rounds to half points by doubling, rounding and halving: 7.3 becomes 14.6, then 15, then
        // 7.5. This also keeps the size short in the page's name.
        p.points = std::round(rng.uniform(r.lo, r.hi) * 2) / 2;
        static const int kDpis[] = {150, 200, 300};
        p.dpi = kDpis[rng.between(0, 2)];
        p.paper = paperOf(paperKind, rng);
        // Drawn before the paper is looked at, and each branch then makes one more draw, so the
        // skew and softness that follow do not depend on the branch taken. Off dark paper, about
        // 15 pages in 100 are faint, 7 are pencil and the rest are dark print: a draw of 0.18
        // gives pencil.
        const double inkDraw = rng.uniform();
        if (paperKind == PaperKind::Dark) {
            p.ink = rng.between(0, 30);  // black print on dark paper
        } else if (inkDraw < 0.15) {
            p.ink = rng.between(150, 200);  // faint print
        } else if (inkDraw < 0.22) {
            p.ink = rng.between(110, 170);
            p.pencil = true;
        } else {
            p.ink = rng.between(0, 50);
        }
        // About seven pages in ten are tilted, by up to 1.5 degrees either way in steps of a
        // tenth; the others lie straight. The second draw is made only for tilted pages.
        p.skew = rng.uniform() < 0.7 ? std::round(rng.uniform(-1.5, 1.5) * 10) / 10 : 0;
        // About three pages in ten are soft, at 1.2 or more, the others 0.9 or less. add() marks a
        // page "-soft" from 1.2 up, so the two must be changed together.
        p.blur = rng.uniform() < 0.3 ? rng.uniform(1.2, 1.6) : rng.uniform(0.5, 0.9);
        // Drawn for every text page, whatever the layout. As the last draw it moves no other
        // value.
        p.photo = lv::orienttest::kPhotoKinds[rng.between(0, 4)];
        return p;
    }

    // A photograph of the kind in the half (its seed even for tuning, odd held out), upright,
    // at `dpi`, slightly soft; a print on a sheet lies a little askew.
    PageSpec photo(Layout layout, lv::orienttest::PhotoKind kind, Half half, int dpi)
    {
        PageSpec p;
        // A photograph's half is carried by the lowest bit of its seed, so that bit is cleared and
        // then set from the half: 1235 becomes 1234 for tuning and stays 1235 for held out. Any
        // other change to the seed must keep its parity.
        p.seed = (pageSeed() & ~1u) | (half == Half::HeldOut ? 1u : 0u);
        Rng rng(p.seed);
        p.hasText = false;
        p.layout = layout;
        p.photo = kind;
        p.half = half;
        p.dpi = dpi;
        // Only a print on a sheet is tilted, by up to 3 degrees either way; a photograph edge to
        // edge makes no draw here, so its softness comes from the first one.
        p.skew = layout == Layout::PrintOnSheet ? std::round(rng.uniform(-3, 3) * 10) / 10 : 0;
        p.blur = rng.uniform(0.5, 0.9);
        p.paper = paperOf(PaperKind::White, rng);
        return p;
    }

    void add(PageSpec p, const char* prefix)
    {
        // Photographs have no face either, so hasText is needed to keep them from being dropped
        // here.
        if (p.face.file.empty() && p.hasText) {
            return;  // no face of the script in this half is installed
        }
        char buffer[256];
        // Gives "white252", or "gradient243-205" for a gradient, which needs both levels to be
        // told apart.
        const std::string paper =
            std::string(nameOf(p.paper.kind)) + std::to_string(p.paper.level) +
            (p.paper.kind == PaperKind::Gradient ? "-" + std::to_string(p.paper.levelFoot) : "");
        // Filled only when the text is read under another language's profile, as in "en-under-ja".
        const std::string under =
            p.profile != p.language && p.hasText ? std::string("-under-") + codeOf(p.profile) : "";
        if (p.hasText) {
            // An example is "en-note1-notosans-12.5pt-300-white252-ink20-r000-t0". The letter
            // before the last number is the half, t or h. The number is the page's index in the
            // list, which tells apart pages that agree in everything else; it must be read before
            // the push below.
            std::snprintf(buffer, sizeof buffer, "%s%s%s-%s-%s-%gpt-%d-%s-ink%d%s%s-r%03d-%c%zu",
                          prefix, codeOf(p.language), under.c_str(), nameOf(p.layout),
                          slug(p.face.family).c_str(), p.points, p.dpi, paper.c_str(), p.ink,
                          p.pencil ? "pencil" : "", p.blur >= 1.2 ? "-soft" : "", p.turn,
                          p.half == Half::Tuning ? 't' : 'h', pages.size());
        } else {
            std::snprintf(buffer, sizeof buffer, "%s%s-%s-%d-r%03d-%c%zu", prefix, nameOf(p.layout),
                          lv::orienttest::nameOf(p.photo), p.dpi, p.turn,
                          p.half == Half::Tuning ? 't' : 'h', pages.size());
        }
        p.name = buffer;
        pages.push_back(std::move(p));
    }
};

// The layouts each language gets. Vertical is absent because catalogue() adds it for Japanese
// alone, and the two photograph layouts because addPhotographs() makes them.
constexpr Layout kTextLayouts[] = {
    Layout::Note1,    Layout::Note2,     Layout::Note3,   Layout::Sticky,     Layout::HalfPage,
    Layout::FullPage, Layout::DensePage, Layout::Receipt, Layout::TwoColumns, Layout::PhotoCaption};

// The photographs: every kind edge to edge, and three kinds as a print on a white sheet.
void addPhotographs(Builder& b)
{
    // Runs on through both halves instead of starting again, so the same kind of photograph can
    // meet another resolution, turn and language in the second half.
    int k = 0;
    for (const Half half : {Half::Tuning, Half::HeldOut}) {
        std::vector<std::pair<Layout, PhotoKind>> photos;
        for (const PhotoKind kind : lv::orienttest::kPhotoKinds) {
            photos.emplace_back(Layout::Photograph, kind);
        }
        for (const PhotoKind kind : lv::orienttest::kMorePhotoKinds) {
            photos.emplace_back(Layout::Photograph, kind);
        }
        for (const PhotoKind kind :
             {PhotoKind::Landscape, PhotoKind::ShadedShapes, PhotoKind::NightSky}) {
            photos.emplace_back(Layout::PrintOnSheet, kind);
        }
        for (const auto& [layout, kind] : photos) {
            static const int kDpis[] = {150, 200, 300, 600};
            // The resolution changes with every page and the turn with every fourth, so 16 pages
            // in a row show each resolution in each turn. For k = 5 that is 200 dpi, a turn of 90
            // degrees and the language at index 5, Portuguese.
            PageSpec p = b.photo(layout, kind, half, kDpis[k % 4]);
            // A photograph has no text, so both fields take the same value. It still counts when
            // select() filters by language or profile.
            p.language = p.profile =
                kLanguages[static_cast<std::size_t>(k) % std::size(kLanguages)];
            p.turn = 90 * ((k / 4) % 4);
            ++k;
            b.add(p, "");
        }
    }
}

// The kinds of page the issues' reporters found faults with, in both halves.
void addReported(Builder& b)
{
    // One row is one kind of page; it gives a page for each of its turns in each half. Values
    // marked "drawn" stay as text() chose them.
    struct Case
    {
        const char* id;
        Language language;
        Language profile;
        Layout layout;
        double points;
        int dpi;
        PaperKind paper;
        int level;  // the paper's level (0: drawn)
        int grain;  // (0: drawn)
        // The mark is -1 and not 0 as for level and grain, because 0 is a real ink level: black.
        int ink;    // (-1: drawn)
        double blur;
        int lines;  // (0: the layout's)
        // Takes effect only when preferLook is true. In the other rows any face of the half may be
        // chosen, whatever look the row names.
        FaceClass look;
        bool preferLook;
        std::vector<int> turns;
    };
    // clang-format off
    const std::vector<Case> cases = {
        // id                      text                 profile              layout             pt   dpi  paper               level grain ink  blur lines look                    prefer  turns
        {"ru-full",                Language::Russian,  Language::Russian,  Layout::FullPage,  11,  300, PaperKind::White,    0,    0,   10,  0.7, 0,  FaceClass::Serif,       false, {0, 180}},
        {"ru-note2-a5",            Language::Russian,  Language::Russian,  Layout::Note2,     14,  300, PaperKind::White,    0,    0,   10,  0.7, 2,  FaceClass::Serif,       false, {90, 180, 270}},
        {"en-note2-under-ja",      Language::English,  Language::Japanese, Layout::Note2,     12,  300, PaperKind::White,    0,    0,   10,  0.7, 2,  FaceClass::Sans,        false, {270, 0}},
        {"ko-note1-hand-grainy205", Language::Korean,  Language::Korean,   Layout::Note1,     16,  300, PaperKind::Grainy,   205,  12,  10,  0.8, 1,  FaceClass::Handwriting, true,  {0}},
        {"ko-note1-hand-grainy225", Language::Korean,  Language::Korean,   Layout::Note1,     16,  300, PaperKind::Grainy,   225,  12,  10,  0.8, 1,  FaceClass::Handwriting, true,  {0}},
        {"en-dark-paper",          Language::English,  Language::English,  Layout::Note3,     12,  300, PaperKind::Dark,     128,  6,   5,   0.7, 3,  FaceClass::Sans,        false, {180, 0}},
        {"en-faint-serif-150",     Language::English,  Language::English,  Layout::HalfPage,  11,  150, PaperKind::White,    0,    0,   190, 0.7, 10, FaceClass::Serif,       true,  {180, 0}},
        {"ja-6pt-soft",            Language::Japanese, Language::Japanese, Layout::HalfPage,  6,   300, PaperKind::White,    0,    0,   10,  1.4, 4,  FaceClass::Sans,        false, {0}},
        {"ko-6pt-soft",            Language::Korean,   Language::Korean,   Layout::HalfPage,  6,   300, PaperKind::White,    0,    0,   10,  1.5, 4,  FaceClass::Sans,        false, {0}},
        {"ko-10pt-grey-grainy",    Language::Korean,   Language::Korean,   Layout::HalfPage,  10,  300, PaperKind::Grainy,   215,  12,  10,  0.8, 0,  FaceClass::Sans,        false, {0}},
        {"en-under-ko",            Language::English,  Language::Korean,   Layout::HalfPage,  11,  300, PaperKind::White,    0,    0,   10,  0.7, 0,  FaceClass::Serif,       false, {0}},
        {"ja-4lines-150",          Language::Japanese, Language::Japanese, Layout::HalfPage,  12,  150, PaperKind::White,    0,    0,   10,  0.7, 4,  FaceClass::Sans,        false, {0}},
        {"ko-note3-a5",            Language::Korean,   Language::Korean,   Layout::Note3,     12,  300, PaperKind::White,    0,    0,   10,  0.7, 3,  FaceClass::Sans,        false, {270}},
        {"en-blotchy235-150",      Language::English,  Language::English,  Layout::HalfPage,  11,  150, PaperKind::Blotchy,  235,  6,   10,  0.8, 0,  FaceClass::Serif,       false, {0}},
        {"en-gradient-grain",      Language::English,  Language::English,  Layout::HalfPage,  11,  300, PaperKind::Gradient, 0,    15,  10,  0.8, 0,  FaceClass::Sans,        false, {0}},
        {"ko-blotchy",             Language::Korean,   Language::Korean,   Layout::HalfPage,  11,  300, PaperKind::Blotchy,  230,  6,   10,  0.8, 0,  FaceClass::Sans,        false, {0}},
    };
    // clang-format on
    for (const Half half : {Half::Tuning, Half::HeldOut}) {
        for (const Case& c : cases) {
            for (const int turn : c.turns) {
                // Lets text() fill in the whole page first, then the row's values replace what it
                // drew. What the row does not name, such as the skew, remains as drawn.
                PageSpec p = b.text(c.language, c.profile, c.layout, half, turn, c.paper, 0);
                // A second sequence, started from a seed of its own, so the choice of face below
                // does not repeat the draws text() has made.
                Rng rng(p.seed + 5);
                const std::vector<Face> faces =
                    facesOf(scriptOf(c.language), half, c.look, c.preferLook);
                // Needed before the remainder below, which would divide by zero on an empty list.
                if (faces.empty()) {
                    continue;
                }
                p.face = faces[static_cast<std::size_t>(rng.between(0, 1000)) % faces.size()];
                p.points = c.points;
                p.dpi = c.dpi;
                if (c.level != 0) {
                    // Sets the foot too, so a row with a level gives an even paper. The gradient
                    // row leaves the level at 0 for this reason: a fixed level would take its
                    // slope away.
                    p.paper.level = p.paper.levelFoot = c.level;
                }
                if (c.grain != 0) {
                    p.paper.grain = c.grain;
                }
                // The pencil mark is cleared together with the ink, since text() may have drawn a
                // pencil page and the row asks for print of a given level.
                if (c.ink >= 0) {
                    p.ink = c.ink;
                    p.pencil = false;
                }
                p.blur = c.blur;
                p.lines = c.lines;
                p.reported = true;
                // The names begin with "case-" and the row's id, so a pattern such as
                // "case-ru-full-*" finds one kind. The temporary string lives until the call
                // returns, which is long enough because add() copies the prefix into the name.
                b.add(p, (std::string("case-") + c.id + "-").c_str());
            }
        }
        for (const int dpi : {200, 300}) {
            for (const auto& [layout, kind] : {std::pair{Layout::Photograph, PhotoKind::Gravel},
                                               {Layout::Photograph, PhotoKind::Noise},
                                               {Layout::Photograph, PhotoKind::NightSky},
                                               {Layout::PrintOnSheet, PhotoKind::Landscape}}) {
                // Language, profile and turn keep the defaults of PageSpec: these photographs are
                // upright and under the English profile.
                PageSpec p = b.photo(layout, kind, half, dpi);
                p.reported = true;
                b.add(p, "case-");
            }
        }
    }
}

}  // namespace

// Makes the pages in a fixed order, on which their seeds and the numbers in their names depend:
// languages, cross-script pages, photographs, reported kinds. A perLayout of 0 leaves out only the
// first group.
std::vector<PageSpec> catalogue(const CatalogueOptions& options)
{
    Builder b;
    b.seed = options.seed;
    for (const Language language : kLanguages) {
        // Starts again for each language but runs on from the tuning half into the held-out one.
        // It also advances when add() drops a page, so a missing face does not shift the turns and
        // papers of the pages after it.
        int k = 0;
        for (const Half half : {Half::Tuning, Half::HeldOut}) {
            for (int r = 0; r < options.perLayout; ++r) {
                for (const Layout layout : kTextLayouts) {
                    const PaperKind paper = kPaperCycle[k % std::size(kPaperCycle)];
                    // Turns repeat every 4 pages and papers every 9. The two have no common
                    // factor, so 36 pages in a row show each paper position in each turn; the
                    // default options give each language at least 40. For k = 13 the page is
                    // turned by 90 degrees and its paper is entry 4, the gradient.
                    b.add(b.text(language, language, layout, half, 90 * (k % 4), paper, k), "");
                    ++k;
                }
                if (language == Language::Japanese) {
                    // Two vertical pages a round, one of 3 lines and one of 12. The count is set
                    // after text(), which leaves it at 0.
                    for (const int lines : {3, 12}) {
                        PageSpec p =
                            b.text(language, language, Layout::Vertical, half, 90 * (k % 4),
                                   kPaperCycle[k % std::size(kPaperCycle)], k);
                        p.lines = lines;
                        b.add(p, "");
                        ++k;
                    }
                }
            }
        }
    }
    // Latin pages under each CJK profile, CJK pages under Latin ones
    int k = 0;
    for (const Half half : {Half::Tuning, Half::HeldOut}) {
        for (const Language profile : {Language::Japanese, Language::ChineseSimplified,
                                       Language::ChineseTraditional, Language::Korean}) {
            for (const Layout layout :
                 {Layout::Note2, Layout::Note3, Layout::HalfPage, Layout::PhotoCaption}) {
                // Every third page is German and the others English: k = 2, 5 and 8 are German.
                // Four layouts against a step of three moves the German page to another layout
                // from one profile to the next.
                const Language text = k % 3 == 2 ? Language::German : Language::English;
                b.add(b.text(text, profile, layout, half, 90 * (k % 4),
                             kPaperCycle[k % std::size(kPaperCycle)], k),
                      "");
                ++k;
            }
        }
        for (const Language text : {Language::Japanese, Language::ChineseSimplified,
                                    Language::ChineseTraditional, Language::Korean}) {
            for (const Language profile :
                 {Language::English, Language::German, Language::Russian}) {
                // The layout alternates by page while the profiles come in threes, so the pairing
                // flips with each text language: English profiles get a note for Japanese text and
                // a half page for simplified Chinese.
                const Layout layout = k % 2 == 0 ? Layout::Note3 : Layout::HalfPage;
                b.add(b.text(text, profile, layout, half, 90 * (k % 4),
                             kPaperCycle[k % std::size(kPaperCycle)], k),
                      "");
                ++k;
            }
        }
    }
    addPhotographs(b);
    // Comes last, so a case added to the end of its table leaves the languages', cross-script and
    // plain photograph pages with the seeds and names they had.
    addReported(b);
    return b.pages;
}

std::vector<PageSpec> select(const std::vector<PageSpec>& pages, const Filter& f)
{
    // An empty list lets everything through. Values within one list are alternatives, while the
    // different fields of the filter must all agree.
    const auto in = [](const auto& list, const auto& value) {
        return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
    };
    std::vector<PageSpec> kept;
    for (const PageSpec& p : pages) {
        if (!in(f.languages, p.language) || !in(f.profiles, p.profile) || !in(f.halves, p.half) ||
            !in(f.layouts, p.layout) || !in(f.papers, p.paper.kind) || !in(f.turns, p.turn) ||
            !in(f.dpis, p.dpi)) {
            continue;
        }
        if ((f.kind == 1 && !p.hasText) || (f.kind == 2 && p.hasText) ||
            (f.reportedOnly && !p.reported)) {
            continue;
        }
        // fnmatch gives 0 for a match and compares the whole name, so a pattern for a part of it
        // needs stars at both ends, as in "*-r180-*".
        if (!f.namePattern.empty() && fnmatch(f.namePattern.c_str(), p.name.c_str(), 0) != 0) {
            continue;
        }
        kept.push_back(p);
    }
    // A count of 0 or less, or one that is not below the number kept, leaves the list as it is.
    // The limit comes after all the other filters, so it spreads over the pages that passed them.
    if (f.count > 0 && static_cast<std::size_t>(f.count) < kept.size()) {
        std::vector<PageSpec> even;
        for (int i = 0; i < f.count; ++i) {
            // Multiplying before dividing spreads the picks over the list: 4 out of 10 gives the
            // indices 0, 2, 5 and 7. Since the count is below the size, no page is taken twice and
            // the index stays in range.
            even.push_back(kept[static_cast<std::size_t>(i) * kept.size() /
                                static_cast<std::size_t>(f.count)]);
        }
        kept = std::move(even);
    }
    return kept;
}

std::string splitRule()
{
    std::ostringstream out;
    out << "split: a page is held out when its face or its wording is held out (held-out pages "
           "are made with both held out); faces of each script taken in turn by a hash of the "
           "family name, the second of each pair held out; each language's second pool of "
           "wordings held out; a photograph is held out when its seed is odd\n";
    for (const Script s : {Script::Latin, Script::Cyrillic, Script::Japanese,
                           Script::ChineseSimplified, Script::ChineseTraditional, Script::Korean}) {
        for (const Half h : {Half::Tuning, Half::HeldOut}) {
            out << "  " << nameOf(s) << " faces, " << nameOf(h) << ":";
            // The first call for a script may look up the installed fonts. A half without faces
            // still gets its heading, followed by nothing, so the gap shows in the report.
            for (const Face& f : installedFaces(s)) {
                if (f.half == h) {
                    out << " " << f.family << ";";
                }
            }
            out << "\n";
        }
    }
    return out.str();
}

// Each line has the same twelve fields, so a listing can be cut into columns. A photograph has "-"
// for its face and shows the default points and ink; its last field names its kind, where a text
// page has just the word "text".
std::string describe(const PageSpec& p)
{
    std::ostringstream out;
    out << p.name << '\t' << nameOf(p.half) << '\t' << codeOf(p.language) << '\t'
        << codeOf(p.profile) << '\t' << nameOf(p.layout) << '\t'
        << (p.hasText ? p.face.family + " (" + nameOf(p.face.look) + ")" : "-") << '\t' << p.points
        << '\t' << p.dpi << '\t' << nameOf(p.paper.kind) << ' ' << p.paper.level;
    if (p.paper.kind == PaperKind::Gradient) {
        out << '-' << p.paper.levelFoot;
    }
    out << " grain " << p.paper.grain << '\t' << (p.pencil ? "pencil " : "ink ") << p.ink << '\t'
        << p.turn << '\t' << (p.hasText ? "text" : lv::orienttest::nameOf(p.photo));
    return out.str();
}

namespace {

// libpng reports errors by jumping back to the setjmp below, which then takes the else branch.
// That jump runs no destructors, so the guarded block must not hold objects that need one. Nothing
// it changes is read after the jump, which keeps the values used in the cleanup well defined.
bool writePng(const Page& page, const std::string& file)
{
    FILE* fp = std::fopen(file.c_str(), "wb");
    if (fp == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    // The test of ok comes first because png_jmpbuf must not be used on a null structure.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        const bool colour = !page.rgb.empty();
        const int w = page.gray.width;
        png_init_io(png, fp);
        png_set_IHDR(png, info, static_cast<png_uint_32>(w),
                     static_cast<png_uint_32>(page.gray.height), 8,
                     colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // PNG stores pixels per metre, and an inch is 0.0254 m: 300 dpi becomes 11811.
        const auto ppm = static_cast<png_uint_32>(std::lround(page.gray.dpi / 0.0254));
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
        png_write_info(png, info);
        for (int y = 0; y < page.gray.height; ++y) {
            // Colour rows follow each other without padding, 3 bytes a pixel, while gray rows lie
            // bpl bytes apart, which may be more than the width.
            const std::uint8_t* row =
                colour ? page.rgb.data() + static_cast<std::size_t>(y) * w * 3
                       : page.gray.pixels.data() + static_cast<std::size_t>(y) * page.gray.bpl;
            png_write_row(png, row);
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    // fclose is called first so that the file is closed on failure too. It also writes out what is
    // still buffered, so a full disk may show only here. After a failure the incomplete file is
    // left in place.
    return std::fclose(fp) == 0 && ok;
}

}  // namespace

bool writeImage(const Page& page, const std::string& file)
{
    const auto endsWith = [&file](const char* e) {
        const std::string s(e);
        // The size is compared first, because a name shorter than the extension would make the
        // subtraction wrap around. Upper-case extensions do not match.
        return file.size() >= s.size() && file.compare(file.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(".png")) {
        return writePng(page, file);
    }
    // The stream is not tested here: if the file does not open, the writes below do nothing and
    // the final test returns false.
    std::ofstream out(file, std::ios::binary);
    const int w = page.gray.width;
    const int h = page.gray.height;
    if (endsWith(".ppm")) {
        out << "P6\n" << w << " " << h << "\n255\n";
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                // A gray page is written as colour by repeating its level three times, so a ".ppm"
                // name works for every page.
                if (page.rgb.empty()) {
                    const char g = static_cast<char>(
                        page.gray.pixels[static_cast<std::size_t>(y) * page.gray.bpl + x]);
                    out << g << g << g;
                } else {
                    out.write(reinterpret_cast<const char*>(page.rgb.data() + 3 * i), 3);
                }
            }
        }
    } else {
        // Every other extension ends here, not only ".pgm", and a colour page is written from its
        // gray rows. Each row is written by width and not by bpl, so padding stays out of the
        // file.
        out << "P5\n" << w << " " << h << "\n255\n";
        for (int y = 0; y < h; ++y) {
            out.write(reinterpret_cast<const char*>(page.gray.pixels.data()) +
                          static_cast<std::ptrdiff_t>(y) * page.gray.bpl,
                      w);
        }
    }
    // Without the flush, an error in writing the last buffered bytes would show only when the
    // stream is destroyed, after the result has been returned.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace lv::pageset
