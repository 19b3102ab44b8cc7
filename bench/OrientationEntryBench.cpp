// The orientation entry as the page chains ask it (LvSvcGetDocDir: the vote, then whatever
// settles a page the vote is unsure of), with the product's recognition libraries behind it, on
// the kinds of pages users feed: short notes of one to six lines in Latin script, Korean,
// Chinese and Japanese, whole pages of each, a photograph and a blank page, pages of Japanese,
// Chinese and Korean with Latin words, each upright and turned by 90, 180 and 270 degrees,
// with searchable PDF on (the profile's language) and off (the English menus' language).
//
//   BM_EntryDecisions/<set>  per set of pages: turned right, named (left as fed, and said so),
//       silent (left the wrong way up without a word, or turned wrong), upright pages turned
//       or named; processor seconds per page.
//   BM_EntryCost/<language>  processor seconds per page of a whole page of the language,
//       upright and turned, with searchable PDF on: what the orientation costs a sheet.
//   BM_UprightAgainstOsd/<language>  upright pages whose way up is plain (30 lines at 10.5
//       points, 24 and 8 lines at 12, in each installed face of the language), decided with
//       searchable PDF on and off, beside `tesseract <page> stdout --psm 0` (its orientation
//       step) on the same page, one after the other: processor seconds per page of each, their
//       ratios, the pages on which turning costs more than that step, the pages turned or named,
//       and the pages read in their turns (the decision's line in the console log).
//   BM_Photographs  photographs without text (shaded shapes, a textured field, a dark ground
//       under a light sky, each with a fine grain, and the simulated scanner's landscape) at
//       150, 200 and 300 dpi, their levels stretched as the page chains stretch a gray page
//       before its orientation, decided in every language of the menus with searchable PDF on
//       and off: pages named, turned, read in their turns; processor seconds per page.
//
// LV_BENCH_DETAIL=1 prints every page's code on standard error.

#include "BenchSupport.h"
#include "OcrBenchSupport.h"
#include "OrientationEntryDecide.h"

#include "lvimgtest/ScannedPage.h"
#include "lvorienttest/Photographs.h"
#include "lvorienttest/TextPage.h"
#include "lvpageproc/GrayAdjust.h"
#include "lvplat/SysLog.h"
#include "lvsim/Image.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using lv::orienttest::GrayPage;
using lv::orienttest::TextPageSpec;

// The counts below also take codes 2 to 4 as a turn. On a turned page with text, a code that is
// neither the right turn nor this one counts as silent.
constexpr int kNamed = 5;  // text found, which way up it is not: the page goes on as fed

// Looks at the first character only: "1" and "10" switch the detail on, while "0", an empty value
// and an unset variable leave it off.
bool detail()
{
    const char* v = std::getenv("LV_BENCH_DETAIL");
    return v != nullptr && *v == '1';
}

// Started on the first call and shared by all the benchmarks of the process, so the start is paid
// once. Each benchmark asks ready() before it calls useStartedLibraries(), and gives up with an
// error if the start failed.
lv::bench::RecognitionLibraries& libraries()
{
    static lv::bench::RecognitionLibraries l("lv-orient-entry");
    return l;
}

// Counts the time of all threads of this process and none of the time spent waiting, so work
// spread over threads shows its full cost. Child processes are not in it. For example, 2 s and
// 500000000 ns give 2.5.
double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A page of text: `lines` set in `font` at `points` on a sheet of `width` x `height` pixels
// at 300 dpi.
GrayPage textPage(const std::vector<const char*>& lines, const std::string& font, double points,
                  int width = 2480, int height = 3508, int face = 0)
{
    TextPageSpec spec;
    spec.font = font;
    spec.face = face;
    spec.points = points;
    spec.width = width;
    spec.height = height;
    for (const char* line : lines) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    return lv::orienttest::renderTextPage(spec);
}

// A6 and A5 sheets at 300 dpi, as notes and receipts come.
constexpr int kA6Width = 1240;
constexpr int kA6Height = 1748;
// A5 is A6 doubled, so its width is the A6 height: 148 mm / 25.4 * 300 = 1748. Its height, 210 mm,
// comes to 2480 pixels, the width of the A4 sheet that textPage() uses by default.
constexpr int kA5Width = 1748;
constexpr int kA5Height = 2480;

// The gray pixels of a generated scan, at 300 dpi.
GrayPage grayOf(const lv::imgtest::ScannedPage& page)
{
    int rowBytes = 0;
    GrayPage g;
    g.width = page.width();
    g.height = page.height();
    g.dpi = 300;
    // Has to come before bpl is set, because the call reports the row length through rowBytes.
    g.pixels = page.gray(&rowBytes);
    g.bpl = rowBytes;
    return g;
}

GrayPage photoPage()
{
    lv::imgtest::ScannedPage page(2480, 3508, 300, {250, 250, 250});
    page.photo(150, 200, 2180, 3100, false, 7);
    return grayOf(page);
}

GrayPage blankPage()
{
    GrayPage g;
    g.width = 2480;
    g.height = 3508;
    g.bpl = 2480;
    g.dpi = 300;
    // Rows have no padding, so the buffer is 2480 * 3508 = 8699840 bytes. The level is 250 rather
    // than 255, the same light gray as the sheet under the photograph in photoPage().
    g.pixels.assign(static_cast<std::size_t>(g.bpl) * g.height, 250);
    return g;
}

// One upright page and what is expected of it. The turned copies are made from upright while the
// benchmark runs, so a set holds each page once. Entries that leave out the last two fields count
// as pages with text and are judged in the language of their set.
struct Page
{
    std::string name;
    GrayPage upright;
    bool text = true;  // a page without text is never named nor turned
    int language = 0;  // the profile's language with searchable PDF on (0: the set's)
};

// The order of the lines matters: the sets pick them by position, so first(kEnglishNote, 1, 3) is
// the fourth line alone. Moving lines changes the pages behind the counts.
const char* const kEnglishNote[] = {
    "The committee met on Tuesday to review the budget for the coming year.",
    "Several members asked whether the new library would open before winter.",
    "After a long discussion they agreed to postpone the final vote by a week.",
    "Please send your comments to the secretary no later than Friday morning.",
    "The river rose quickly after the storm, and the old bridge was closed.",
    "Invoices, letters and receipts become searchable files with their own names."};
const char* const kGermanNote[] = {
    "Der alte Leuchtturmwärter steigt jeden Morgen die Wendeltreppe hinauf,",
    "um die große Lampe zu putzen und die Messingbeschläge zu prüfen.",
    "Seine Tochter schreibt ihm Briefe aus der Stadt, in der sie studiert,",
    "und erzählt von belebten Straßen, bunten Märkten und stillen Gärten.",
    "Rechnungen, Briefe und Quittungen werden zu durchsuchbaren Dateien."};
const char* const kFrenchNote[] = {
    "Le vieux gardien du phare monte chaque matin l'escalier en colimaçon",
    "pour nettoyer la grande lampe et vérifier les ferrures de laiton.",
    "Sa fille lui écrit des lettres de la ville où elle fait ses études,",
    "et lui parle des rues animées, des marchés colorés et des jardins."};
const char* const kKoreanNote[] = {"병원 예약은 전화나 인터넷으로 하실 수 있습니다.",
                                   "장마가 끝나자 하늘이 높고 맑아졌습니다.",
                                   "택배는 경비실에 맡겨 두었으니 찾아가시면 됩니다.",
                                   "주문하신 상품은 내일 오전 중에 댁으로 배송될 예정입니다.",
                                   "어머니는 부엌 창가에 작은 화분 세 개를 나란히 놓으셨습니다.",
                                   "비가 그친 뒤 골목길에는 흙냄새가 은은하게 퍼졌습니다."};
const char* const kChineseNote[] = {"这座小城以茶叶闻名，每年春天都有很多游客前来采茶。",
                                    "会议定于下周一上午九点在三楼会议室举行。",
                                    "请在本月底之前将签好字的合同副本寄回。",
                                    "图书馆的开放时间是每天上午八点到晚上十点。",
                                    "发票和收据会变成带有名字的可搜索文件。",
                                    "他每天早上沿着河边跑步，风雨无阻。"};
const char* const kJapaneseNote[] = {
    "古い灯台の守り人は毎朝らせん階段を上る。",
    "契約書の署名済みの写しを五月末までに返送してください。",
    "請求書や手紙、領収書は名前の付いた検索できるファイルになります。",
    "都会に住む娘からは手紙が届き、にぎやかな通りのことが書かれている。",
    "駅前の小さな本屋は、朝七時に店を開けて夜九時まで営業している。",
    "冬になると、店の前の通りには雪が積もる。"};

// Takes n lines starting at index from and wraps at the end of the array, whose length N the
// compiler deduces. first(kEnglishNote, 3, 2) gives the lines at 2, 3 and 4. Asking for more than
// N repeats the text. The pointers refer to string literals, so the result may outlive the call.
template <std::size_t N>
std::vector<const char*> first(const char* const (&lines)[N], std::size_t n, std::size_t from = 0)
{
    std::vector<const char*> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(lines[(from + i) % N]);
    }
    return out;
}

template <std::size_t N>
std::vector<const char*> repeated(const char* const (&lines)[N], std::size_t n)
{
    return first(lines, n);
}

// The pages are held as a function, so listing the sets renders nothing, and several sets can
// judge the same pages under another language or with searchable PDF off. Each call renders them
// again.
struct PageSet
{
    const char* name;
    int language;     // the profile's language ("PDFLagOcr")
    bool searchable;  // else the English menus' language judges the page
    std::function<std::vector<Page>()> pages;
};

// Goes from a single short line to whole paragraphs, since little text is what makes the way up
// hard to tell. Pages given without a width and height are A4. Together they are ten pages, eight
// of them with text.
std::vector<Page> latinNotes()
{
    const std::string sans = lv::orienttest::sansFont();
    const std::string serif = lv::orienttest::serifFont();
    std::vector<Page> p;
    p.push_back({"paid-one-line", textPage({"Paid 12.03."}, sans, 12, kA6Width, kA6Height)});
    p.push_back(
        {"one-line-a5", textPage(first(kEnglishNote, 1, 3), serif, 11, kA5Width, kA5Height)});
    p.push_back({"en-3-lines", textPage(first(kEnglishNote, 3), sans, 12, kA5Width, kA5Height)});
    p.push_back({"en-3-lines-serif-a4", textPage(first(kEnglishNote, 3, 2), serif, 11)});
    p.push_back({"en-paragraph", textPage(first(kEnglishNote, 6), serif, 11, kA5Width, kA5Height)});
    p.push_back({"en-paragraph-sans", textPage(first(kEnglishNote, 5, 1), sans, 10)});
    p.push_back({"de-paragraph", textPage(first(kGermanNote, 5), sans, 11, kA5Width, kA5Height)});
    p.push_back({"fr-paragraph", textPage(first(kFrenchNote, 4), serif, 12)});
    // The false marks a page without text: whichever way it is fed, it cannot count as right,
    // named or silent. It is counted only when it is named, or when it is turned although fed
    // upright.
    p.push_back({"photo", photoPage(), false});
    p.push_back({"blank", blankPage(), false});
    return p;
}

std::vector<Page> koreanNotes()
{
    std::vector<Page> p;
    p.push_back({"ko-3-lines", textPage(first(kKoreanNote, 3), lv::orienttest::cjkFont(), 12)});
    p.push_back({"ko-3-lines-batang",
                 textPage(first(kKoreanNote, 3, 3), lv::orienttest::hangulFont(), 12)});
    // The trailing 2 is the face within the font file; the other Korean pages use the default face
    // 0.
    p.push_back({"ko-3-lines-a5", textPage(first(kKoreanNote, 3, 1), lv::orienttest::cjkFont(), 11,
                                           kA5Width, kA5Height, 2)});
    p.push_back(
        {"ko-6-lines", textPage(first(kKoreanNote, 6), lv::orienttest::hangulFont(), 10.5)});
    return p;
}

// The first two pages hold one word each, of two and of four characters, on an A6 sheet: the least
// text that a page of this set offers the decision.
std::vector<Page> chineseNotes()
{
    const std::string font = lv::orienttest::cjkFont();
    std::vector<Page> p;
    p.push_back({"zh-one-word", textPage({"收据"}, font, 14, kA6Width, kA6Height)});
    p.push_back({"zh-one-word-long", textPage({"会议记录"}, font, 12, kA6Width, kA6Height)});
    p.push_back({"zh-one-line", textPage(first(kChineseNote, 1), font, 12, kA5Width, kA5Height)});
    p.push_back({"zh-3-lines", textPage(first(kChineseNote, 3), font, 12)});
    p.push_back({"zh-6-lines", textPage(first(kChineseNote, 6), font, 10.5)});
    return p;
}

std::vector<Page> japaneseNotes()
{
    const std::string font = lv::orienttest::japaneseFont();
    std::vector<Page> p;
    p.push_back({"ja-one-line", textPage(first(kJapaneseNote, 1), font, 12, kA5Width, kA5Height)});
    p.push_back({"ja-3-lines", textPage(first(kJapaneseNote, 3), font, 12)});
    p.push_back({"ja-6-lines", textPage(first(kJapaneseNote, 6), font, 10.5)});
    return p;
}

// Fonts the engine was never tuned with (Debian's fonts-liberation2, fonts-urw-base35,
// fonts-ipafont-mincho, fonts-unfonts-core, fonts-baekmuk), texts of their own, pages left a
// little askew or on grainy paper, and pages of other kinds.
const char* const kOtherLatin[] = {"Meeting moved to Friday, 3 pm, room 214.",
                                   "Bring the signed forms and two copies of the budget.",
                                   "Parking is free after six; the north gate closes at nine.",
                                   "Questions? Call Maria on extension 4471.",
                                   "Thank you for your order of 12 March.",
                                   "Your parcel will arrive within five working days.",
                                   "Total due: 148.50 EUR, payable by bank transfer."};
const char* const kOtherKorean[] = {
    "회의는 금요일 오후 세 시로 옮겨졌습니다.", "서명한 서류와 예산안 사본 두 부를 가져오십시오.",
    "여섯 시 이후에는 주차가 무료입니다.", "문의 사항은 내선 사천사백칠십일 번으로 연락 주십시오."};
const char* const kOtherChinese[] = {"会议改到星期五下午三点，在二一四室。",
                                     "请带上签好的表格和两份预算副本。",
                                     "六点以后停车免费，北门九点关闭。"};
const char* const kTraditionalChinese[] = {"會議改到星期五下午三點，在二一四室。",
                                           "請帶上簽好的表格和兩份預算副本。",
                                           "六點以後停車免費，北門九點關閉。"};
const char* const kOtherJapanese[] = {"会議は金曜日の午後三時に変更になりました。",
                                      "署名した書類と予算案の写しを二部お持ちください。",
                                      "六時以降は駐車無料です。北門は九時に閉まります。"};

// Only turns the path into a string; whether the font is installed is not looked up here.
std::string systemFont(const char* path) { return path; }

// Renders photograph and caption as two separate pages and lays one over the other. The page
// counts as one with text, so the single caption line has to carry the decision.
GrayPage photoWithCaption()
{
    lv::imgtest::ScannedPage page(2480, 3508, 300, {250, 250, 250});
    page.photo(200, 300, 2080, 2200, false, 11);
    GrayPage g = grayOf(page);
    TextPageSpec spec;
    spec.font = systemFont("/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf");
    spec.points = 10;
    spec.marginTop = 2600;
    spec.marginLeft = 200;
    spec.lines = {lv::orienttest::utf32("The old lighthouse at dusk, seen from the north pier.")};
    const GrayPage caption = lv::orienttest::renderTextPage(spec);
    // Pixels are paired by their plain index, so both pages need the same row length for the
    // caption to land where it was set. The double bound keeps the loop inside the shorter buffer.
    for (std::size_t i = 0; i < g.pixels.size() && i < caption.pixels.size(); ++i) {
        // The darker pixel wins, which lets the ink through and keeps the caption's paper from
        // wiping out the photograph: photo 120 under ink 20 becomes 20, photo 120 under paper 255
        // stays 120.
        g.pixels[i] = std::min(g.pixels[i], caption.pixels[i]);
    }
    return g;
}

// A blank back whose front's print shows through faintly, mirrored.
GrayPage showThrough()
{
    TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.points = 11;
    for (int i = 0; i < 24; ++i) {
        spec.lines.push_back(lv::orienttest::utf32(kEnglishNote[i % 6]));
    }
    GrayPage front = lv::orienttest::renderTextPage(spec);
    // Copied for its size, row length and resolution; the loop then overwrites every visible
    // pixel. Reading from front and writing to back matters, because mirroring in place would read
    // pixels that were already replaced.
    GrayPage back = front;
    for (int y = 0; y < front.height; ++y) {
        for (int x = 0; x < front.width; ++x) {
            // Mirrors the row: column 0 takes the pixel at width - 1. The offset counts from the
            // width and not from bpl, so padding at the end of a row is never read.
            const int v = front.pixels[static_cast<std::size_t>(y) * front.bpl +
                                       static_cast<std::size_t>(front.width - 1 - x)];
            // Squeezes the print into a faint range under the paper level. Black (0) gives 250 -
            // 255 / 12 = 250 - 21 = 229 and white (255) gives 250. The division drops fractions,
            // so levels from 244 upward vanish into the paper.
            back.pixels[static_cast<std::size_t>(y) * back.bpl + x] =
                static_cast<std::uint8_t>(250 - (255 - v) / 12);
        }
    }
    return back;
}

// The simulated scanner's photograph (a landscape: sky, sun, hills, a house) in gray.
GrayPage simulatorPhoto()
{
    lv::sim::Image image;
    std::string error;
    // When the pattern cannot be made, a blank page takes its place and the run goes on. Both are
    // pages without text, so the expectation stays the same.
    if (!lv::sim::makePattern("photo", 2480, 3508, &image, &error)) {
        return blankPage();
    }
    GrayPage g;
    g.width = static_cast<int>(image.width);
    g.height = static_cast<int>(image.height);
    g.bpl = g.width;
    g.dpi = 300;
    g.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
    for (std::size_t i = 0; i < g.pixels.size(); ++i) {
        const std::uint8_t* p = &image.rgb[i * 3];
        // The weights add up to 77 + 150 + 29 = 256, so the shift by 8 brings the sum back to the
        // range of a byte: white gives 255 * 256 >> 8 = 255, pure red 77 * 255 >> 8 = 76. The
        // source holds three bytes per pixel.
        g.pixels[i] = static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
    }
    return g;
}

// A form: ruled boxes with short labels.
GrayPage formPage()
{
    TextPageSpec spec;
    spec.font = systemFont("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    spec.points = 10;
    spec.leading = 4;
    spec.lines = {lv::orienttest::utf32("Name"), lv::orienttest::utf32("Address"),
                  lv::orienttest::utf32("Date of birth"), lv::orienttest::utf32("Signature")};
    GrayPage g = lv::orienttest::renderTextPage(spec);
    // Fills a rectangle with dark gray, both end coordinates included, so rule(260, 250, 263, 918)
    // is four pixels wide. It writes without a bounds check: the coordinates must lie on the
    // rendered sheet.
    const auto rule = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                g.pixels[static_cast<std::size_t>(y) * g.bpl + x] = 30;
            }
        }
    };
    for (int k = 0; k <= 4; ++k) {
        // Five rules bound four rows, one for each label, at 250, 417, 584, 751 and 918. The step
        // is 10 points times the leading of 4 at 300 dpi: 10 / 72 * 300 * 4 = 166.7.
        const int y = 250 + k * 167;
        rule(260, y, 2200, y + 3);
    }
    // The left edge, the right edge and the column divider run down to 918, where the last
    // horizontal rule begins, so the grid closes. A change of the row step or the row count has to
    // be carried over to these ends.
    rule(260, 250, 263, 918);
    rule(2197, 250, 2200, 918);
    rule(900, 250, 903, 918);
    return g;
}

// Each page names its own language, so the English given for the set in sets() is never used for
// them. That lets one set mix Latin, Korean, Chinese and Japanese pages, each judged as in a
// profile of its language.
std::vector<Page> heldOutPages()
{
    const std::string libSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    const std::string libSerif =
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
    const std::string bookman = "/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf";
    const std::string narrow = "/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Regular.otf";
    const std::string c059 = "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf";
    const std::string p052 = "/usr/share/fonts/opentype/urw-base35/P052-Roman.otf";
    const std::string mincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
    const std::string dotum = "/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf";
    const std::string gulim = "/usr/share/fonts/truetype/baekmuk/gulim.ttf";
    std::vector<Page> p;
    p.push_back({"lib-sans-10pt-4",
                 textPage(first(kOtherLatin, 4), libSans, 10, kA5Width, kA5Height), true,
                 kLangEnglish});
    p.push_back({"lib-serif-14pt-2",
                 textPage(first(kOtherLatin, 2, 4), libSerif, 14, kA6Width, kA6Height), true,
                 kLangEnglish});
    p.push_back(
        {"bookman-12pt-3", textPage(first(kOtherLatin, 3, 2), bookman, 12), true, kLangEnglish});
    p.push_back({"narrow-9pt-7", textPage(first(kOtherLatin, 7), narrow, 9), true, kLangEnglish});
    // The tilt is put on the upright page. The quarter turns come later, so the page is equally
    // askew in all four directions.
    p.push_back({"c059-11pt-5-askew",
                 lv::orienttest::askew(textPage(first(kOtherLatin, 5, 1), c059, 11), 0.6), true,
                 kLangEnglish});
    p.push_back({"p052-16pt-1", textPage({"Invoice 2024-117"}, p052, 16, kA6Width, kA6Height), true,
                 kLangEnglish});
    p.push_back({"lib-sans-grainy-3",
                 lv::orienttest::onGrainyPaper(textPage(first(kOtherLatin, 3, 3), libSans, 11)),
                 true, kLangEnglish});
    p.push_back(
        {"ko-dotum-12pt-3", textPage(first(kOtherKorean, 3), dotum, 12), true, kLangKorean});
    p.push_back({"ko-gulim-11pt-4",
                 textPage(first(kOtherKorean, 4), gulim, 11, kA5Width, kA5Height), true,
                 kLangKorean});
    p.push_back({"zh-sharp-12pt-3",
                 textPage(first(kOtherChinese, 3), lv::orienttest::cjkFont(), 12, 2480, 3508, 2),
                 true, kLangChineseSimplified});
    p.push_back({"zh-trad-12pt-3",
                 textPage(first(kTraditionalChinese, 3), lv::orienttest::cjkFont(), 12), true,
                 kLangChineseTraditional});
    p.push_back({"zh-16pt-word",
                 textPage({"发票"}, lv::orienttest::cjkFont(), 16, kA6Width, kA6Height), true,
                 kLangChineseSimplified});
    p.push_back(
        {"ja-mincho-12pt-3", textPage(first(kOtherJapanese, 3), mincho, 12), true, kLangJapanese});
    p.push_back({"photo-caption", photoWithCaption(), true, kLangEnglish});
    p.push_back({"form", formPage(), true, kLangEnglish});
    // Marked as a page without text although faint print is on it: the print is mirrored and
    // belongs to the other side, so naming the page counts as a mistake, and so does turning it
    // when it is fed upright.
    p.push_back({"show-through", showThrough(), false, kLangEnglish});
    p.push_back({"simulator-photo", simulatorPhoto(), false, kLangJapanese});
    return p;
}

// Pages of every script, for a profile whose language is another's.
std::vector<Page> mixedPages()
{
    std::vector<Page> p;
    p.push_back({"en-3-lines", textPage(first(kEnglishNote, 3), lv::orienttest::sansFont(), 12,
                                        kA5Width, kA5Height)});
    p.push_back(
        {"en-paragraph", textPage(first(kEnglishNote, 6), lv::orienttest::serifFont(), 11)});
    p.push_back({"ko-3-lines", textPage(first(kKoreanNote, 3), lv::orienttest::cjkFont(), 12)});
    p.push_back({"zh-3-lines", textPage(first(kChineseNote, 3), lv::orienttest::cjkFont(), 12)});
    p.push_back(
        {"ja-3-lines", textPage(first(kJapaneseNote, 3), lv::orienttest::japaneseFont(), 12)});
    return p;
}

// Pages of Japanese, Chinese and Korean that a rule on Latin lines must leave as their
// characters decide them: vertical columns, Latin words among the characters, receipts, a
// form with Latin labels; and short Latin notes scanned with those profiles.
std::vector<Page> cjkWithLatinPages()
{
    const std::string ja = lv::orienttest::japaneseFont();
    const std::string cjk = lv::orienttest::cjkFont();
    const std::string sans = lv::orienttest::sansFont();
    const std::string mincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
    // Does the work of textPage() for columns: that helper has no parameter for vertical setting.
    // The size is fixed at 12 points.
    const auto vertical = [](const std::vector<const char*>& lines, const std::string& font,
                             int width, int height) {
        TextPageSpec spec;
        spec.font = font;
        spec.points = 12;
        spec.width = width;
        spec.height = height;
        spec.vertical = true;
        for (const char* l : lines) {
            spec.lines.push_back(lv::orienttest::utf32(l));
        }
        return lv::orienttest::renderTextPage(spec);
    };
    std::vector<Page> p;
    p.push_back({"ja-vertical-2", vertical(first(kJapaneseNote, 2), ja, kA5Width, kA5Height), true,
                 kLangJapanese});
    p.push_back({"ja-vertical-6", vertical(first(kJapaneseNote, 6), mincho, 2480, 3508), true,
                 kLangJapanese});
    p.push_back({"zh-vertical-3", vertical(first(kChineseNote, 3), cjk, kA5Width, kA5Height), true,
                 kLangChineseSimplified});
    // From here to the receipts, Latin letters or digits stand among the characters, so a rule
    // that looks only at Latin lines would find something to judge on these pages too.
    p.push_back({"ja-latin-words",
                 textPage({"請求書 Invoice No. 2024-117", "お支払い期限 Payment due by 31 May",
                           "株式会社 Example Trading Ltd."},
                          ja, 12, kA5Width, kA5Height),
                 true, kLangJapanese});
    p.push_back({"zh-latin-words",
                 textPage({"发票 Invoice No. 2024-117", "请在 Friday 之前付款 payment",
                           "公司 Example Trading Ltd."},
                          cjk, 12, kA5Width, kA5Height),
                 true, kLangChineseSimplified});
    p.push_back({"ko-latin-words",
                 textPage({"영수증 Receipt No. 2024-117", "결제 기한 Payment due by 31 May",
                           "회사 Example Trading Ltd."},
                          cjk, 12, kA5Width, kA5Height),
                 true, kLangKorean});
    p.push_back({"ja-receipt",
                 textPage({"領収書", "コーヒー 450", "サンドイッチ 680", "合計 1130",
                           "TOTAL 1,130 JPY", "ありがとうございました"},
                          ja, 10, kA6Width, kA6Height),
                 true, kLangJapanese});
    p.push_back({"zh-receipt",
                 textPage({"收据", "咖啡 18.00", "三明治 25.00", "合计 43.00", "TOTAL 43.00 CNY"},
                          cjk, 10, kA6Width, kA6Height),
                 true, kLangChineseSimplified});
    p.push_back(
        {"ko-receipt",
         textPage({"영수증", "커피 4,500", "샌드위치 6,800", "합계 11,300", "TOTAL 11,300 KRW"},
                  cjk, 10, kA6Width, kA6Height),
         true, kLangKorean});
    p.push_back({"form-ja", formPage(), true, kLangJapanese});
    // The same two English lines follow under Japanese, Korean and Chinese. The pictures are
    // identical, so a difference between their results comes from the profile's language alone.
    p.push_back({"en-2-lines-ja", textPage(first(kEnglishNote, 2), sans, 12, kA5Width, kA5Height),
                 true, kLangJapanese});
    p.push_back({"en-2-lines-ko", textPage(first(kEnglishNote, 2), sans, 12, kA5Width, kA5Height),
                 true, kLangKorean});
    p.push_back({"en-2-lines-zh", textPage(first(kEnglishNote, 2), sans, 12, kA5Width, kA5Height),
                 true, kLangChineseSimplified});
    p.push_back(
        {"en-4-lines-zh",
         textPage(first(kEnglishNote, 4), lv::orienttest::serifFont(), 11, kA5Width, kA5Height),
         true, kLangChineseSimplified});
    return p;
}

// The argument of BM_EntryDecisions is an index into this list, so the order gives the benchmarks
// their numbers. A set added here runs only once the DenseRange of that benchmark is widened as
// well.
const std::vector<PageSet>& sets()
{
    static const std::vector<PageSet> all = {
        {"Latin notes, searchable", kLangEnglish, true, latinNotes},
        {"Latin notes, not searchable", kLangEnglish, false, latinNotes},
        {"Korean notes, searchable", kLangKorean, true, koreanNotes},
        {"Korean notes, not searchable", kLangKorean, false, koreanNotes},
        {"Korean notes, searchable in English", kLangEnglish, true, koreanNotes},
        {"Chinese notes, searchable", kLangChineseSimplified, true, chineseNotes},
        {"Chinese notes, not searchable", kLangChineseSimplified, false, chineseNotes},
        {"Japanese notes, searchable", kLangJapanese, true, japaneseNotes},
        {"Japanese notes, not searchable", kLangJapanese, false, japaneseNotes},
        {"Held-out pages, searchable", kLangEnglish, true, heldOutPages},
        {"Held-out pages, not searchable", kLangEnglish, false, heldOutPages},
        {"Pages of every script, searchable in Japanese", kLangJapanese, true, mixedPages},
        {"Pages of every script, searchable in Korean", kLangKorean, true, mixedPages},
        {"Pages of every script, searchable in Chinese", kLangChineseSimplified, true, mixedPages},
        {"Japanese, Chinese and Korean with Latin words", kLangJapanese, true, cjkWithLatinPages},
    };
    return all;
}

// Feeds each page of one set in four directions and sorts each answer into one of the counts. For
// the Latin notes that makes 40 decisions: 8 pages with text turned three ways give the 24 that
// are split between right, named and silent, while upright pages and pages without text go into
// the two upright counts or into none.
void BM_EntryDecisions(benchmark::State& state)
{
    const PageSet& set = sets()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(set.name);
    if (!libraries().ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return;
    }
    lv::bench::useStartedLibraries();
    int right = 0;
    int named = 0;
    int silent = 0;
    int uprightTurned = 0;
    int uprightNamed = 0;
    int pages = 0;
    double seconds = 0;
    for (auto _ : state) {
        // The pages are rendered inside the loop, and turned there as well, so the time the
        // library prints includes that work. Only cpu_s_per_page, taken from the clock around the
        // decision, tells what a decision costs.
        for (const Page& p : set.pages()) {
            // A language set on the page wins over that of the set; 0 stands for not set.
            const int language = p.language != 0 ? p.language : set.language;
            for (const int turn : {0, 90, 180, 270}) {
                const GrayPage turned = lv::orienttest::turnPage(p.upright, turn);
                const double start = processorSeconds();
                const int dir = lv::bench::entryDecision(turned, language, set.searchable);
                seconds += processorSeconds() - start;
                ++pages;
                const int want = lv::orienttest::codeForTurn(turn);
                const char* verdict = "";
                // Upright pages and pages without text share this branch because neither needs
                // turning, so only mistakes are counted. A code of 2 to 4 counts for a page fed
                // upright; a named page counts in any direction if it has no text.
                if (turn == 0 || !p.text) {
                    if (dir >= 2 && dir <= 4 && turn == 0) {
                        ++uprightTurned;
                        verdict = "  UPRIGHT TURNED";
                    } else if (dir == kNamed) {
                        ++uprightNamed;
                        verdict = turn == 0 ? "  (upright named)" : "  (named)";
                    }
                } else if (dir == want) {
                    ++right;
                } else if (dir == kNamed) {
                    ++named;
                    verdict = "  (named)";
                } else {
                    // Takes in both a turn to the wrong side and no turn at all. The counter does
                    // not tell them apart; the verdict in the detailed output does.
                    ++silent;
                    verdict = dir >= 2 && dir <= 4 ? "  WRONG TURN" : "  SILENT";
                }
                if (detail()) {
                    std::fprintf(stderr, "%-38s %-22s turn %3d: %2d%s\n", set.name, p.name.c_str(),
                                 turn, dir, verdict);
                }
            }
        }
    }
    // These are plain totals over the whole run, not divided by the rounds, which is why the
    // registration below fixes the iterations at one. A second round would double them.
    state.counters["right"] = right;
    state.counters["named"] = named;
    state.counters["silent"] = silent;
    state.counters["upright_turned"] = uprightTurned;
    state.counters["upright_named"] = uprightNamed;
    state.counters["cpu_s_per_page"] = seconds / pages;
}
// The range covers the 15 entries of sets(), both ends included. It has to follow the list, since
// the index is not checked before use.
BENCHMARK(BM_EntryDecisions)->DenseRange(0, 14)->Iterations(1)->Unit(benchmark::kSecond);

// The page is a function, so a run of one language does not render the pages of the others.
struct CostPage
{
    const char* name;
    int language;
    std::function<GrayPage()> page;
};

// All four pages have 30 lines on an A4 sheet, so the costs of the languages can be compared. The
// order is that of the benchmark's argument.
const std::vector<CostPage>& costPages()
{
    static const std::vector<CostPage> all = {
        {"English", kLangEnglish,
         [] { return textPage(repeated(kEnglishNote, 30), lv::orienttest::serifFont(), 11); }},
        {"Japanese", kLangJapanese,
         [] {
             return textPage(repeated(kJapaneseNote, 30), lv::orienttest::japaneseFont(), 10.5);
         }},
        {"Chinese", kLangChineseSimplified,
         [] { return textPage(repeated(kChineseNote, 30), lv::orienttest::cjkFont(), 10.5); }},
        {"Korean", kLangKorean,
         [] { return textPage(repeated(kKoreanNote, 30), lv::orienttest::cjkFont(), 10.5); }},
    };
    return all;
}

// Renders the page once before the loop, then decides it in all four directions in every round.
// Turning the page stays outside the processor clock, so the seconds are those of the decision
// alone.
void BM_EntryCost(benchmark::State& state)
{
    const CostPage& c = costPages()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(c.name);
    if (!libraries().ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return;
    }
    lv::bench::useStartedLibraries();
    const GrayPage upright = c.page();
    // One sum per direction, with index k for a turn of 90 * k degrees, so that upright pages can
    // be compared with turned ones.
    double seconds[4] = {};
    int right = 0;
    int rounds = 0;
    for (auto _ : state) {
        ++rounds;
        for (int k = 0; k < 4; ++k) {
            const GrayPage turned = lv::orienttest::turnPage(upright, 90 * k);
            const double start = processorSeconds();
            const int dir = lv::bench::entryDecision(turned, c.language, true);
            seconds[k] += processorSeconds() - start;
            // The upright page counts as well, when the entry answers with the code for no turn.
            // Over three rounds 12 right answers are possible, and dividing by the rounds brings
            // that back to 4.
            right += dir == lv::orienttest::codeForTurn(90 * k) ? 1 : 0;
        }
    }
    state.counters["cpu_s_upright"] = seconds[0] / rounds;
    state.counters["cpu_s_90"] = seconds[1] / rounds;
    state.counters["cpu_s_180"] = seconds[2] / rounds;
    state.counters["cpu_s_270"] = seconds[3] / rounds;
    state.counters["right_of_4"] = static_cast<double>(right) / rounds;
}
// Three rounds even out the measured times. This is harmless to the counters, because the function
// divides each of them by its rounds.
BENCHMARK(BM_EntryCost)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kSecond);

// Pages whose way up is plain to a reader: lines of the language's own text set upright.
struct PlainFace
{
    const char* font;
    int face = 0;
};

// Both text and faces need at least one entry: the benchmark takes the first face for its warm-up
// and wraps the lines by the size of text, which would divide by zero if it were empty.
struct PlainLanguage
{
    const char* name;
    int language;  // the profile's language with searchable PDF on
    std::vector<const char*> text;
    std::vector<PlainFace> faces;
    bool vertical = false;
};

const char* const kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kLiberationSerif =
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const char* const kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* const kMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
// A .ttc file is a collection of several fonts, so here the path alone does not settle the
// typeface and the face number matters.
const char* const kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

// The index is the argument of BM_UprightAgainstOsd, whose range 0 to 12 has to match the 13
// entries. Japanese is listed twice, the second time set in columns and without the face from the
// collection.
const std::vector<PlainLanguage>& plainLanguages()
{
    static const std::vector<PlainLanguage> all = {
        {"English", kLangEnglish, first(kEnglishNote, 6), {{kSerif}, {kSans}, {kLiberationSerif}}},
        {"German", kLangGerman, first(kGermanNote, 5), {{kSerif}, {kSans}, {kLiberationSerif}}},
        {"French", kLangFrench, first(kFrenchNote, 4), {{kSerif}, {kSans}, {kLiberationSerif}}},
        {"Italian",
         kLangItalian,
         {"Il vecchio guardiano del faro sale ogni mattina la scala a chiocciola",
          "per pulire la grande lampada e controllare gli infissi di ottone.",
          "Fatture, lettere e ricevute diventano file ricercabili con il loro nome.",
          "Si prega di restituire la copia firmata del contratto entro maggio."},
         {{kSerif}, {kSans}}},
        {"Spanish",
         kLangSpanish,
         {"El viejo guardián del faro sube cada mañana la escalera de caracol",
          "para limpiar la gran lámpara y revisar los herrajes de latón.",
          "Las facturas, cartas y recibos se convierten en archivos buscables.",
          "Por favor, devuelva la copia firmada del contrato antes de junio."},
         {{kSerif}, {kSans}}},
        {"Portuguese",
         kLangPortuguese,
         {"O velho guardião do farol sobe todas as manhãs a escada em caracol",
          "para limpar a grande lâmpada e verificar as ferragens de latão.",
          "Faturas, cartas e recibos tornam-se arquivos pesquisáveis.",
          "Por favor, devolva a cópia assinada do contrato até o fim do mês."},
         {{kSerif}, {kSans}}},
        {"Russian",
         kLangRussian,
         {"Старый смотритель маяка каждое утро поднимается по",
          "винтовой лестнице, чтобы протереть большую лампу и",
          "проверить медные крепления. Счета, письма и квитанции",
          "становятся файлами, в которых можно искать текст."},
         {{kSerif}, {kSans}, {kLiberationSerif}}},
        {"Turkish",
         kLangTurkish,
         {"Yaşlı deniz feneri bekçisi her sabah döner merdiveni çıkar,",
          "büyük lambayı siler ve pirinç bağlantıları kontrol eder.",
          "Faturalar, mektuplar ve makbuzlar aranabilir dosyalara dönüşür.",
          "Lütfen imzalı sözleşmeyi ay sonuna kadar geri gönderin."},
         {{kSerif}, {kSans}}},
        {"Japanese", kLangJapanese, first(kJapaneseNote, 6), {{kGothic}, {kMincho}, {kZenHei}}},
        {"Japanese, vertical",
         kLangJapanese,
         first(kJapaneseNote, 6),
         {{kGothic}, {kMincho}},
         true},
        {"Chinese, simplified",
         kLangChineseSimplified,
         first(kChineseNote, 6),
         {{kZenHei}, {kZenHei, 2}}},
        {"Chinese, traditional",
         kLangChineseTraditional,
         first(kTraditionalChinese, 3),
         {{kZenHei}, {kZenHei, 2}}},
        {"Korean",
         kLangKorean,
         first(kKoreanNote, 6),
         {{kZenHei},
          {kZenHei, 2},
          {"/usr/share/fonts/truetype/baekmuk/gulim.ttf"},
          {"/usr/share/fonts/truetype/baekmuk/batang.ttf"},
          {"/usr/share/fonts/truetype/baekmuk/dotum.ttf"},
          {"/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf"},
          {"/usr/share/fonts/truetype/unfonts-core/UnBatang.ttf"}}},
    };
    return all;
}

// The entry's code for the page, and whether it read the page in its turns, as its line in the
// console log says.
int decideAndSee(const GrayPage& page, int language, bool searchable, bool* readInTurns)
{
    // The recorder is in place for this one decision only, so its lines cannot come from an
    // earlier page.
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    const int dir = lv::bench::entryDecision(page, language, searchable);
    // Has to happen before the function returns: the recorder is a local object, and a console
    // still pointing to it would be left dangling.
    lv::plat::setConsoleForTesting(nullptr);
    *readInTurns = false;
    // The answer hangs on the wording of the log line. If that text changes where it is written,
    // this flag stays false and the read_in_turns counters drop to zero without an error.
    for (const auto& e : console.entries()) {
        *readInTurns = *readInTurns || e.line.find("the reading in turns") != std::string::npos;
    }
    return dir;
}

// Decides each page twice, with searchable PDF on and off, and then hands the same picture to
// tesseract, so that all three costs belong to one page. Each face of the language is set in three
// layouts: three faces give 9 pages, which is 18 decisions and 9 child processes.
void BM_UprightAgainstOsd(benchmark::State& state)
{
    const PlainLanguage& l = plainLanguages()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(l.name);
    if (!libraries().ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return;
    }
    lv::bench::useStartedLibraries();
    // One file is overwritten for each page. The child reads it by its path and is run before the
    // next page is written.
    const std::filesystem::path image = libraries().root() / "upright.pgm";
    double on = 0;
    double off = 0;
    double osd = 0;
    int pages = 0;
    int readOn = 0;
    int readOff = 0;
    int turned = 0;  // an upright page turned, with searchable PDF on or off
    int named = 0;   // with searchable PDF on
    int overOn = 0;  // pages on which turning costs more than tesseract's orientation step
    int overOff = 0;
    double worst = 0;  // the largest ratio of a page's cost to tesseract's, on or off
    // the language's reader starts once in a process, as in the manager: a page of the
    // language decided first, untimed
    {
        // Uses the same vertical setting as the measured pages, with the first face and eight
        // lines wrapped from the language's text.
        TextPageSpec spec;
        spec.font = l.faces.front().font;
        spec.face = l.faces.front().face;
        spec.points = 12;
        spec.vertical = l.vertical;
        for (std::size_t i = 0; i < 8; ++i) {
            spec.lines.push_back(lv::orienttest::utf32(l.text[i % l.text.size()]));
        }
        // Only there to fill the out parameter; the warm-up goes into no counter.
        bool warmedUp = false;
        (void)decideAndSee(lv::orienttest::renderTextPage(spec), l.language, true, &warmedUp);
    }
    for (auto _ : state) {
        for (const PlainFace& f : l.faces) {
            // a dense page, a full page and a page of eight lines
            for (const auto& [lines, points] : {std::pair{30, 10.5}, {24, 12.0}, {8, 12.0}}) {
                TextPageSpec spec;
                spec.font = f.font;
                spec.face = f.face;
                spec.points = points;
                spec.vertical = l.vertical;
                // Columns get five sixths of the lines: 30 becomes 25, 24 becomes 20 and 8 becomes
                // 6. The multiplication has to come first, as 5 / 6 in whole numbers is 0.
                for (int i = 0; i < (l.vertical ? lines * 5 / 6 : lines); ++i) {
                    spec.lines.push_back(
                        lv::orienttest::utf32(l.text[static_cast<std::size_t>(i) % l.text.size()]));
                }
                const GrayPage page = lv::orienttest::renderTextPage(spec);
                lv::orienttest::writePgm(image.string(), page);
                // In these three arrays index 1 is searchable PDF on and 0 is off, the value of
                // the loop variable below. On is decided first.
                bool read[2] = {};
                int dir[2] = {};
                double seconds[2] = {};
                for (int searchable = 1; searchable >= 0; --searchable) {
                    const double start = processorSeconds();
                    dir[searchable] =
                        decideAndSee(page, l.language, searchable != 0, &read[searchable]);
                    seconds[searchable] = processorSeconds() - start;
                }
                // The time of the child comes from runChild(), because processorSeconds() sees
                // only this process. OMP_THREAD_LIMIT=1 keeps tesseract's OpenMP code to one
                // thread, and the resolution is passed by hand because a PGM file has no field for
                // it.
                const double theirs = lv::bench::runChild(
                    {"tesseract", image.string(), "stdout", "--psm", "0", "--dpi", "300"},
                    {"OMP_THREAD_LIMIT=1"});
                // A negative time means that the child did not run. The benchmark ends here with
                // an error and reports no counters, since without the other side there is nothing
                // to compare.
                if (theirs < 0) {
                    state.SkipWithError("tesseract did not run (package tesseract-ocr)");
                    return;
                }
                on += seconds[1];
                off += seconds[0];
                osd += theirs;
                ++pages;
                readOn += read[1] ? 1 : 0;
                readOff += read[0] ? 1 : 0;
                // A page counts once even if it was turned in both modes, so the number cannot
                // exceed that of the pages. The named count beside it looks at searchable PDF on
                // only.
                turned += (dir[1] >= 2 && dir[1] <= 4) || (dir[0] >= 2 && dir[0] <= 4) ? 1 : 0;
                named += dir[1] == kNamed ? 1 : 0;
                overOn += seconds[1] > theirs ? 1 : 0;
                overOff += seconds[0] > theirs ? 1 : 0;
                // Takes the dearer of the two modes before dividing: 0.30 s and 0.45 s against
                // 0.30 s give 1.5. One costly page stays visible here even when the averages look
                // good.
                worst = std::max(worst, std::max(seconds[0], seconds[1]) / theirs);
                if (detail()) {
                    std::fprintf(stderr,
                                 "%-22s %-28s face %d %2d lines at %4.1f: on %d %.3f s%s, off %d "
                                 "%.3f s%s, --psm 0 %.3f s\n",
                                 l.name, std::filesystem::path(f.font).filename().c_str(), f.face,
                                 lines, points, dir[1], seconds[1],
                                 read[1] ? " (read in turns)" : "", dir[0], seconds[0],
                                 read[0] ? " (read in turns)" : "", theirs);
                }
            }
        }
    }
    state.counters["on_cpu_s"] = on / pages;
    state.counters["off_cpu_s"] = off / pages;
    state.counters["osd_cpu_s"] = osd / pages;
    // A ratio of the sums, not the mean of the ratios per page, so long pages weigh more. With 0.2
    // s against 0.1 s and 0.3 s against 0.9 s the result is 0.5 / 1.0 = 0.5, although the first
    // page alone costs double.
    state.counters["on_over_osd"] = osd > 0 ? on / osd : 0;
    state.counters["off_over_osd"] = osd > 0 ? off / osd : 0;
    state.counters["read_in_turns_on"] = readOn;
    state.counters["read_in_turns_off"] = readOff;
    state.counters["upright_turned"] = turned;
    state.counters["upright_named_on"] = named;
    state.counters["pages_over_osd_on"] = overOn;
    state.counters["pages_over_osd_off"] = overOff;
    state.counters["worst_page_over_osd"] = worst;
    state.counters["pages"] = pages;
}
// One iteration, because the page counts are totals that further rounds would multiply. The
// averages would stand it, as they are divided by the pages counted.
BENCHMARK(BM_UprightAgainstOsd)->DenseRange(0, 12)->Iterations(1)->Unit(benchmark::kSecond);

// The gray page with its levels stretched as the page chains stretch a gray copy before its
// orientation (black 25, white 230).
GrayPage stretched(const GrayPage& in)
{
    ImageDescription desc{};
    // release() hands the image over to this function as a plain pointer, which AdjustGrayImage()
    // needs because it takes the address of the pointer. From here on the image has to be given
    // back by hand.
    LVIMG* raw = lv::bench::lvimgOf(in, &desc).release();
    // Without an image the page is returned as it came, unstretched.
    if (raw == nullptr) {
        return in;
    }
    // Starts as a copy of the input, so if the stretch fails the caller still gets the page with
    // its old levels. Size, row length and resolution carry over too.
    GrayPage out = in;
    if (AdjustGrayImage(&raw, &desc, 25, 230, 0, 0) == 0) {
        // Copied row by row because the rows of the two buffers may differ in length. Only the
        // width in pixels is taken, which leaves the padding alone.
        for (int y = 0; y < in.height; ++y) {
            std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * out.bpl,
                        raw->data + static_cast<std::size_t>(y) * raw->rowBytes,
                        static_cast<std::size_t>(in.width));
        }
    }
    // Reached whether the stretch worked or not, and it uses raw as the call above left it, so the
    // image is released once on both paths.
    DisposeLVIMG(raw);
    return out;
}

// The simulated scanner's photograph at `dpi` on an A4 sheet, in gray.
GrayPage simulatorPhotoAt(int dpi)
{
    // A4 is 8.27 by 11.69 inches. Multiplying before dividing keeps it in whole numbers: 150 dpi
    // gives 1240 x 1753, 200 gives 1654 x 2338 and 300 gives 2481 x 3507, a pixel away from the
    // 2480 x 3508 used elsewhere.
    const int width = dpi * 827 / 100;
    const int height = dpi * 1169 / 100;
    lv::sim::Image image;
    std::string error;
    if (!lv::sim::makePattern("photo", static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height), &image, &error)) {
        return blankPage();
    }
    GrayPage g;
    g.width = width;
    g.height = height;
    g.bpl = width;
    g.dpi = dpi;
    // The cast comes before the product, so the size is worked out in std::size_t and not in int.
    // Pixels are stored without padding, matching bpl = width.
    g.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < g.pixels.size(); ++i) {
        const std::uint8_t* p = &image.rgb[i * 3];
        g.pixels[i] = static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
    }
    return g;
}

// Nothing here has text, so a named or turned page is a mistake in itself and no right answer is
// counted. All pictures are rendered and stretched before the loop and kept in memory, which
// leaves only the decisions to the measured part.
void BM_Photographs(benchmark::State& state)
{
    if (!libraries().ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return;
    }
    lv::bench::useStartedLibraries();
    using lv::orienttest::PhotoKind;
    std::vector<std::pair<std::string, GrayPage>> photos;
    // Each resolution adds the simulator's landscape and one picture of every kind, sized for A4
    // at that resolution, so the same scene is judged at three pixel sizes.
    for (const int dpi : {150, 200, 300}) {
        photos.emplace_back("simulator", stretched(simulatorPhotoAt(dpi)));
        for (const PhotoKind kind : lv::orienttest::kPhotoKinds) {
            photos.emplace_back(lv::orienttest::nameOf(kind),
                                stretched(lv::orienttest::photograph(kind, dpi * 827 / 100,
                                                                     dpi * 1169 / 100, dpi, 1)));
        }
    }
    int pages = 0;
    int named = 0;
    int turned = 0;
    int read = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (const auto& [name, photo] : photos) {
            // Twelve languages times searchable on and off make 24 decisions for each picture, so
            // one picture that misleads the entry in every case adds 24 to a counter.
            for (const int language : {1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17}) {
                for (const bool searchable : {true, false}) {
                    bool readInTurns = false;
                    // Goes around decideAndSee(), so the small cost of recording and searching the
                    // log is part of the seconds.
                    const double start = processorSeconds();
                    const int dir = decideAndSee(photo, language, searchable, &readInTurns);
                    seconds += processorSeconds() - start;
                    ++pages;
                    named += dir == kNamed ? 1 : 0;
                    turned += dir >= 2 && dir <= 4 ? 1 : 0;
                    read += readInTurns ? 1 : 0;
                    // Prints only the answers that differ from 0, unlike the other benchmarks,
                    // which print every page: with 24 decisions per picture the ordinary ones
                    // would bury the rest.
                    if (detail() && dir != 0) {
                        std::fprintf(stderr, "%-14s %3d dpi, language %2d%s: %d\n", name.c_str(),
                                     photo.dpi, language, searchable ? ", searchable" : "", dir);
                    }
                }
            }
        }
    }
    state.counters["named"] = named;
    state.counters["turned"] = turned;
    state.counters["read_in_turns"] = read;
    state.counters["pages"] = pages;
    state.counters["cpu_s_per_page"] = seconds / pages;
}
// A single round, because named, turned and read_in_turns are totals that are reported without
// dividing.
BENCHMARK(BM_Photographs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// Supplies main(), which starts the registered benchmarks and reads the library's own options, so
// --benchmark_filter can pick a single set or language by name and number.
BENCHMARK_MAIN();
