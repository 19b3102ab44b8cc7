// The generated page set: real-looking scanned pages in every language of the recognition menu,
// in every installed face of each script, on many papers and in the four turns, with the
// photographs users feed, each page with its truth and the half it belongs to. For the tests
// and benchmarks that tune and judge the page engine (orientation, text layer, page image).
//
// Contents
//   installedFaces()  the faces fontconfig finds for each script, each in its half
//   catalogue()       every page of the set, as specs (cheap: no pixels)
//   select()          the pages a filter keeps
//   render()          one page's pixels and truth, made on demand in memory
//
// The split (deterministic, printed with each report by splitRule())
//   A page belongs to the held-out half when its face or its wording is held out, else to the
//   tuning half. Faces: the faces of each script, ordered by a hash of their family name, are
//   taken in turn, the first for tuning, the second held out, and so on (so about half of each
//   script is held out, and which half a face is in does not move with the order of the
//   installed packages). Wordings: each language has two pools of its own text, written apart
//   and sharing no sentence; the first tunes, the second is held out. The catalogue makes every
//   held-out page with both a held-out face and held-out wording, and every tuning page with
//   both in tuning, so nothing on a held-out page was seen in tuning. Photographs have neither:
//   a photograph is held out when its variant number (its seed) is odd.
//
// Notes
//   (1) The same options give the same pages, pixel for pixel, on a machine with the same
//       fonts; a missing font package removes its faces (and their pages), nothing more.
//   (2) The faces are looked up once per process (installedFaces(), thread-safe); render()
//       may run on several threads at once.
#pragma once

#include "lvorienttest/Photographs.h"
#include "lvorienttest/TextPage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lv::pageset {

/// The languages of the recognition menu, each with its OCR language number.
enum class Language
{
    English,
    German,
    French,
    Italian,
    Spanish,
    Portuguese,  // Brazil
    Russian,
    Turkish,
    Japanese,
    ChineseSimplified,
    ChineseTraditional,
    Korean,
};
inline constexpr Language kLanguages[] = {Language::English,
                                          Language::German,
                                          Language::French,
                                          Language::Italian,
                                          Language::Spanish,
                                          Language::Portuguese,
                                          Language::Russian,
                                          Language::Turkish,
                                          Language::Japanese,
                                          Language::ChineseSimplified,
                                          Language::ChineseTraditional,
                                          Language::Korean};

/// "en", "de", "fr", "it", "es", "pt", "ru", "tr", "ja", "zh-cn", "zh-tw", "ko".
const char* codeOf(Language language);
/// The OCR language number the profile stores (OcrLangId: 1 Japanese ... 17 Turkish).
int ocrLanguageOf(Language language);
/// tesseract's language name ("eng", "jpn", "chi_sim"...); "jpn_vert" for vertical Japanese.
std::string tesseractLanguageOf(Language language, bool vertical);
/// The language of a code; false when there is none.
bool languageOfCode(const std::string& code, Language* language);

enum class Script
{
    Latin,
    Cyrillic,
    Japanese,
    ChineseSimplified,
    ChineseTraditional,
    Korean,
};
Script scriptOf(Language language);
const char* nameOf(Script script);

enum class Half
{
    Tuning,
    HeldOut,
};
const char* nameOf(Half half);

/// How the face looks, from its family name and spacing: a reader's description, for reports.
enum class FaceClass
{
    Serif,
    Sans,
    Mono,
    Handwriting,  // script, brush, pen and kai faces
};
const char* nameOf(FaceClass c);

struct Face
{
    std::string family;  // fontconfig's first family name
    std::string style;
    std::string file;
    int index = 0;  // the face within a font collection
    FaceClass look = FaceClass::Sans;
    Script script = Script::Latin;
    Half half = Half::Tuning;
};

/// The installed faces that set the script's text of every language of the set (each face's
/// characters checked against all of that text), regular weight, one per family, each in its
/// half. Found through fontconfig once per process.
const std::vector<Face>& installedFaces(Script script);

enum class Layout
{
    Note1,         // one line on an A6 card
    Note2,         // two lines on an A5 sheet
    Note3,         // three lines on an A5 sheet
    Sticky,        // one to three lines on a 76 mm square sticky note
    HalfPage,      // paragraphs over the top half of an A4 sheet
    FullPage,      // paragraphs over a whole A4 sheet
    DensePage,     // small print, tight lines, a whole A4 sheet
    Receipt,       // a till receipt: narrow and long, a monospaced face, prices right-aligned
    TwoColumns,    // paragraphs in two columns on A4
    PhotoCaption,  // a photograph with a caption of one or two lines below it, A4
    Vertical,      // Japanese set in columns from the right, A5 or A4
    Photograph,    // a photograph without text, A4 edge to edge
    PrintOnSheet,  // a 15 x 10 cm print lying on a white A4 sheet, no text
};
const char* nameOf(Layout layout);

enum class PaperKind
{
    White,
    Grainy,    // flat level 205-245 under grain of spread 8-30
    Blotchy,   // recycled: soft blotches about 2 mm across, fine grain, dark flecks, fibres
    Gradient,  // a tint from 240-245 at the top to 205 at the foot, under grain 10-20
    Coloured,  // tinted in colour (yellow, pink, blue, green, salmon), a little grain
    Stained,   // white with rings and spots of coffee or tea (colour)
    Dark,      // gray paper of level 100-160, a little grain
};
const char* nameOf(PaperKind kind);

struct Paper
{
    PaperKind kind = PaperKind::White;
    int level = 252;                // the paper's gray level (the top's, for a gradient)
    int levelFoot = 252;            // a gradient's level at the foot
    int grain = 2;                  // the spread of the grain, in levels
    int tint[3] = {255, 255, 255};  // colour paper: the paper's colour at level 255
};

/// Everything that decides one page; cheap to make and copy, the pixels come from render().
struct PageSpec
{
    std::string name;  // unique in the catalogue, and says what the page is
    Layout layout = Layout::FullPage;
    bool hasText = true;
    Language language = Language::English;  // of the text (for a photograph: the profile's)
    /// The profile's language the page is read under; the text's own language, or another
    /// (a Latin page under a CJK profile, a CJK page under a Latin one).
    Language profile = Language::English;
    Face face;
    double points = 11;
    int dpi = 300;
    Paper paper;
    int ink = 20;         // the print's gray level on white paper (0 black, 200 faint)
    bool pencil = false;  // gray, grainy strokes as a pencil leaves them
    double skew = 0;      // degrees, counter-clockwise
    double blur = 0.7;    // the scanner's softness: a Gaussian spread in pixels
    int turn = 0;         // the page as fed, turned clockwise by 0, 90, 180 or 270 degrees
    lv::orienttest::PhotoKind photo = lv::orienttest::PhotoKind::Landscape;
    int lines = 0;           // notes: how many lines
    std::uint32_t seed = 1;  // wording order, placement, paper, photograph
    bool reported = false;   // one of the kinds the issues' reporters found faults with
    Half half = Half::Tuning;
};

/// The code of the orientation decision that rights the page (1 upright, 2, 3, 4).
int rightingCode(const PageSpec& spec);

struct Page
{
    PageSpec spec;
    /// The text in reading order, one entry a printed line (a column of vertical text).
    std::vector<std::string> lines;
    /// Each line's ink, in the upright page's pixels (before the turn, after the skew).
    std::vector<lv::orienttest::InkBox> lineBoxes;
    /// The page as the scanner reads it (turned as fed): gray, and colour rows (R, G, B, 3
    /// bytes a pixel, rows of 3 x width bytes) when the paper has colour, else empty.
    lv::orienttest::GrayPage gray;
    std::vector<std::uint8_t> rgb;
    /// The upright page's size in pixels (the gray page's turned back).
    int uprightWidth = 0;
    int uprightHeight = 0;
};

/// Makes the page. Throws std::runtime_error when its face cannot be loaded.
Page render(const PageSpec& spec);

struct CatalogueOptions
{
    std::uint32_t seed = 1;
    /// Pages of each (language, layout) in each half; every turn and paper comes round.
    int perLayout = 2;
};

/// Every page of the set, in a fixed order: per language its layouts in both halves, the
/// cross-script pages (Latin pages under each CJK profile, CJK pages under Latin ones), the
/// photographs, and the pages of the kinds the issues name (`reported`).
std::vector<PageSpec> catalogue(const CatalogueOptions& options);

/// What to keep; an empty field keeps all.
struct Filter
{
    std::vector<Language> languages;  // of the text
    std::vector<Language> profiles;
    std::vector<Half> halves;
    std::vector<Layout> layouts;
    std::vector<PaperKind> papers;
    std::vector<int> turns;
    std::vector<int> dpis;
    int kind = 0;  // 0 all, 1 text pages only, 2 photographs only
    bool reportedOnly = false;
    std::string namePattern;  // a shell pattern (fnmatch) over the page's name
    int count = 0;            // at most this many (0: all), taken evenly over what is left
};
std::vector<PageSpec> select(const std::vector<PageSpec>& pages, const Filter& filter);

/// The rule of the split, and the faces of each half per script, for a report's head.
std::string splitRule();

/// The page's truth as one line of tab-separated fields (name, half, language, profile,
/// layout, face, points, dpi, paper, ink, turn, text), for listings.
std::string describe(const PageSpec& spec);

/// Writes the page's image: PGM (gray) or PPM (colour) by the name's extension (".pgm",
/// ".ppm"), or PNG (".png", colour when the page has colour). False when it cannot be written.
bool writeImage(const Page& page, const std::string& file);

}  // namespace lv::pageset
