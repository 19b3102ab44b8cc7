// How often the orientation decision gives the code that turns a rendered page upright, with
// the product's recognition libraries behind the page engine: libOCRHub.so with the European
// engine (layout analysis) and the Japanese engine (one-character readings). Each page is
// decided upright and turned by 90, 180 and 270 degrees.
//
// Reported per script: the share of decisions that are right, wrong and undecided, and the
// seconds a decision takes. One pass over the pages is one iteration.

#include "BenchSupport.h"
#include "OcrBenchSupport.h"

#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvdudoru/P2icMuki.h"
#include "lvorienttest/PageViews.h"
#include "lvorienttest/TextPage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

using lv::orienttest::GrayPage;

// The recognition libraries with the Kanji shim as the Japanese engine.
lv::bench::RecognitionLibraries& engines()
{
    static lv::bench::RecognitionLibraries e("lv-orient-accuracy");
    return e;
}

struct Script
{
    const char* name;
    int language;  // OcrLangId
    std::string font;
    std::vector<const char*> text;
};

const std::vector<Script>& scripts()
{
    static const std::vector<Script> all = {
        {"English",
         kLangEnglish,
         lv::orienttest::serifFont(),
         {"The quick brown fox jumps over the lazy dog while the patient",
          "keeper of the old lighthouse gathers driftwood along the shore.",
          "Every morning he climbs the spiral stairs to polish the great lamp,",
          "checking the brass fittings and the heavy glass for any sign of frost.",
          "Invoices, letters and receipts become searchable files with their own names.",
          "Please return the signed copy of the agreement before the end of May."}},
        {"German",
         kLangGerman,
         lv::orienttest::sansFont(),
         {"Der alte Leuchtturmwärter steigt jeden Morgen die Wendeltreppe hinauf,",
          "um die große Lampe zu putzen und die Messingbeschläge zu prüfen.",
          "Seine Tochter schreibt ihm Briefe aus der Stadt, in der sie studiert,",
          "und erzählt von belebten Straßen, bunten Märkten und stillen Gärten.",
          "Rechnungen, Briefe und Quittungen werden zu durchsuchbaren Dateien."}},
        {"Russian",
         kLangRussian,
         lv::orienttest::serifFont(),
         {"Старый смотритель маяка каждое утро поднимается по",
          "винтовой лестнице, чтобы протереть большую лампу и", "проверить медные крепления.",
          "Его дочь пишет письма из города, где она учится, и",
          "рассказывает о шумных улицах, ярких витринах и тихих",
          "садах, в которых так приятно читать весной."}},
        {"Japanese",
         kLangJapanese,
         lv::orienttest::japaneseFont(),
         {"古い灯台の守り人は毎朝らせん階段を上り、大きなランプを磨いて",
          "真ちゅうの金具と厚いガラスに霜が付いていないかを確かめる。",
          "都会に住む娘からは手紙が届き、にぎやかな通りや市場、",
          "春に本を読むのが好きな静かな庭のことが書かれている。",
          "請求書や手紙、領収書は名前の付いた検索できるファイルになります。",
          "契約書の署名済みの写しを五月末までに返送してください。"}},
    };
    return all;
}

// Pages of a script: a few lines and a full page, in two sizes.
std::vector<GrayPage> pagesOf(const Script& s)
{
    std::vector<GrayPage> pages;
    for (const auto& [lines, points] : {std::pair{8, 10.5}, std::pair{30, 12.0}}) {
        lv::orienttest::TextPageSpec spec;
        spec.font = s.font;
        spec.points = points;
        for (int i = 0; i < lines; ++i) {
            spec.lines.push_back(
                lv::orienttest::utf32(s.text[static_cast<std::size_t>(i) % s.text.size()]));
        }
        pages.push_back(lv::orienttest::renderTextPage(spec));
    }
    return pages;
}

void BM_OrientationAccuracy(benchmark::State& state)
{
    const Script& s = scripts()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(s.name);
    if (!engines().ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return;
    }
    pic_size_judg = true;  // the profile's small-page rule, as the entry reads it
    judge_size = 21.6;
    std::vector<GrayPage> upright = pagesOf(s);
    // the entry's words for the mode: Japanese and Russian read with mask 7
    const bool mask7 = s.language == kLangJapanese || s.language == kLangRussian;
    int right = 0;
    int wrong = 0;
    int undecided = 0;
    double seconds = 0;
    for (auto _ : state) {
        right = wrong = undecided = 0;
        seconds = 0;
        for (const GrayPage& page : upright) {
            for (const int turn : {0, 90, 180, 270}) {
                GrayPage turned = lv::orienttest::turnPage(page, turn);
                _P2IIMG view = lv::orienttest::grayView(turned);
                const auto start = std::chrono::steady_clock::now();
                int dir = 0;
                int language = s.language;
                std::uint16_t request = mask7 ? 7 : MUKI_REQ_PAGE;
                if (dudoru_init(mask7 ? kDudoruJapanese : 0) != 0) {
                    state.SkipWithError("the page engine did not start");
                    return;
                }
                g_nInitSupportLangMode = language;
                const int rc = P2ICMUKI_recog(&view, &dir, &language, 1, &request);
                (void)P2ICMUKI_end();
                seconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (rc != 0 || dir == 0 || dir == 5) {
                    ++undecided;
                } else if (dir == lv::orienttest::codeForTurn(turn)) {
                    ++right;
                } else {
                    ++wrong;
                }
            }
        }
    }
    const double n = static_cast<double>(right + wrong + undecided);
    state.counters["right"] = right / n;
    state.counters["wrong"] = wrong / n;
    state.counters["undecided"] = undecided / n;
    state.counters["s_per_page"] = seconds / n;
}
BENCHMARK(BM_OrientationAccuracy)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
