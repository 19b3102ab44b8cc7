/*
 * Drives the page engine from start to end on rendered English, Russian and Japanese pages, each
 * turned by 0, 90, 180 and 270 degrees. Every pass starts the engine, sets the global language
 * mode, wraps the turned pixels in a page record, runs the recognition and ends the engine again.
 * The return codes are checked, while the direction found is printed for reading. A further test
 * works below that level: it finds the text lines of a page and prints how the line judge counted
 * them. The Japanese test also binds the test OCR library and teaches it the characters of its
 * page first.
 */
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/P2icMuki.h"
#include "lvorienttest/TextPage.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>
#include <chrono>
#include <algorithm>
#include <cstring>

namespace {
const char* kEnglish[] = {
    "The quick brown fox jumps over the lazy dog while the patient",
    "keeper of the old lighthouse gathers driftwood along the shore.",
    "Every morning he climbs the spiral stairs to polish the great lamp,",
    "checking the brass fittings and the heavy glass for any sign of frost.",
    "His daughter sends letters from the city, describing bright streets,",
    "busy markets and the quiet gardens where she likes to read in spring.",
    "He keeps each letter in a wooden box beside the logbook, which records",
    "the weather, the passing ships and the height of every tide by hand.",
    "Visitors rarely come, although a fisherman brings bread and apples",
    "twice a week, staying long enough to share a pot of strong tea.",
    "In winter the storms rage for days, and the waves throw up pebbles",
    "against the windows, yet the light never fails to guide the boats home.",
    "People in the village say that the keeper knows the sea better than",
    "anyone, that he can judge a gale by the colour of the evening sky.",
    "When asked about his secret, he only laughs and points to the gulls,",
    "which gather on the rocks long before the first drops of rain fall.",
};
}

// Follows the Latin path: engine start with no language flags, mode 10 and request 1, which the
// decision cases answer with action 2, the page pass alone.
TEST(Engine, EnglishTurns)
{
    lv::test::TempHome home;
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    for (const char* l : kEnglish) spec.lines.push_back(lv::orienttest::utf32(l));
    // The sixteen lines are added a second time, so the page carries 32 lines of text.
    for (const char* l : kEnglish) spec.lines.push_back(lv::orienttest::utf32(l));
    // Rendered once and then turned, so the four passes differ only in their orientation.
    const auto upright = lv::orienttest::renderTextPage(spec);
    for (int turn : {0, 90, 180, 270}) {
        auto g = lv::orienttest::turnPage(upright, turn);
        _P2IIMG p;
        // The record points into g's pixels, so g has to stay alive until the recognition returns.
        p.data = g.pixels.data();
        p.depth = 8;
        p.width = g.width;
        p.height = g.height;
        p.rowBytes = g.bpl;
        p.size = g.bpl * g.height;
        p.xRes = p.yRes = 300;
        // The end coordinates are inclusive: a page 2480 pixels wide ends at 2479.
        p.endX = g.width - 1;
        p.endY = g.height - 1;
        ASSERT_EQ(0, dudoru_init(0));
        g_nInitSupportLangMode = 10;
        int dir = -1;
        int lang = 10;
        std::uint16_t req = 1;
        // Only the recognition is timed; starting and ending the engine stay outside the
        // measurement.
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(0, P2ICMUKI_recog(&p, &dir, &lang, 1, &req));
        auto t1 = std::chrono::steady_clock::now();
        printf("turn %d -> %d (%.3f s)\n", turn, dir, std::chrono::duration<double>(t1 - t0).count());
        EXPECT_EQ(0, P2ICMUKI_end());
    }
}
#include "lvdudoru/LineJudge.h"
// Looks at the steps beneath the recognition. Turns of 0 and 180 both keep the text lines
// horizontal, so the up and down counts of the two runs can be compared directly.
TEST(Engine, Debug)
{
    lv::test::TempHome home;
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    for (const char* l : kEnglish) spec.lines.push_back(lv::orienttest::utf32(l));
    const auto upright = lv::orienttest::renderTextPage(spec);
    for (int turn : {0, 180}) {
        // The line finder gets a 1-bit picture, so the grey page is converted after turning. The
        // record below points into m, which must outlive it.
        auto m = lv::orienttest::toMono(lv::orienttest::turnPage(upright, turn));
        KTJBITMAP k;
        k.width = m.width; k.height = m.height; k.bpl = m.bpl; k.data = m.bits.data(); k.h_dpi = k.v_dpi = 300; k.depth = 1;
        KTJBLOCK lines;
        // The search area is the whole picture. On success the line list belongs to the caller and
        // is handed back with free_mojilines at the end of the pass.
        ASSERT_EQ(0, get_mojilines(&k, 0, 0, m.width, m.height, 1, &lines));
        printf("turn %d: %d lines\n", turn, lines.e_num);
        // At most three boxes are printed, but every line found is judged below.
        for (int i = 0; i < lines.e_num && i < 3; ++i) printf("  %d %d %d %d\n", lines.line[i].xmin, lines.line[i].ymin, lines.line[i].xmax, lines.line[i].ymax);
        JUG_CONTEXT c;
        // The context is set up once per page and then passed to every line call, so the counts
        // printed afterwards are totals for the page.
        jug_direct_start(&c, k.data, k.bpl);
        for (int i = 0; i < lines.e_num; ++i) jug_direct_bunseki2(&c, 300, {lines.line[i].xmin, lines.line[i].ymin, lines.line[i].xmax, lines.line[i].ymax});
        printf("  U %d D %d unusable %d gap %d letter %d\n", c.up, c.down, c.unusable, c.byGap, c.byLetter);
        free_mojilines(&lines);
    }
}
namespace {
const char* kRussian[] = {
    "Старый смотритель маяка каждое утро поднимается по",
    "винтовой лестнице, чтобы протереть большую лампу и",
    "проверить медные крепления.",
    "Его дочь пишет письма из города, где она учится, и",
    "рассказывает о шумных улицах, ярких витринах и тихих",
    "садах, в которых так приятно читать весной.",
    "Он хранит каждое письмо в деревянной шкатулке рядом",
    "с вахтенным журналом, куда записывает погоду.",
    "Гости приходят редко, хотя рыбак приносит хлеб и",
    "яблоки дважды в неделю и остаётся на чашку чая.",
    "Зимой штормы бушуют целыми днями, волны бросают",
    "гальку в окна, но свет никогда не гаснет.",
    "Жители деревни говорят, что смотритель знает море",
    "лучше всех и может предсказать бурю по цвету неба.",
    "Когда его спрашивают о секрете, он только смеётся",
    "и показывает на чаек над скалами.",
};
}
// Request 7 is used because the decision cases refuse Russian with the page pass alone: request 1
// returns -1001 there.
TEST(Engine, RussianTurns)
{
    lv::test::TempHome home;
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    for (const char* l : kRussian) spec.lines.push_back(lv::orienttest::utf32(l));
    const auto upright = lv::orienttest::renderTextPage(spec);
    for (int turn : {0, 90, 180, 270}) {
        auto g = lv::orienttest::turnPage(upright, turn);
        _P2IIMG p;
        p.data = g.pixels.data(); p.depth = 8; p.width = g.width; p.height = g.height; p.rowBytes = g.bpl;
        p.size = g.bpl * g.height; p.xRes = p.yRes = 300; p.endX = g.width - 1; p.endY = g.height - 1;
        // Starts with language flags, unlike the English test, which passes 0.
        ASSERT_EQ(0, dudoru_init(0x80000007));
        g_nInitSupportLangMode = 16;
        int dir = -1; int lang = 16; std::uint16_t req = 7;
        EXPECT_EQ(0, P2ICMUKI_recog(&p, &dir, &lang, 1, &req));
        printf("turn %d -> %d\n", turn, dir);
        EXPECT_EQ(0, P2ICMUKI_end());
    }
}
#include "lvdudoru/MukiEntries.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include <iconv.h>
namespace {
const char* kJapanese[] = {
    "古い灯台の守り人は毎朝らせん階段を上り、大きなランプを磨いて",
    "真ちゅうの金具と厚いガラスに霜が付いていないかを確かめる。",
    "都会に住む娘からは手紙が届き、にぎやかな通りや市場、",
    "春に本を読むのが好きな静かな庭のことが書かれている。",
    "彼は手紙を一通ずつ航海日誌の横の木箱にしまい、天気と",
    "通り過ぎる船と潮の高さを毎日手で書き留めている。",
    "訪れる人はめったにいないが、漁師が週に二度パンとりんごを",
    "届けに来て、濃いお茶を一杯飲むまでゆっくりしていく。",
};
// Gives the two-byte CP932 code of a character, or 0 if it has none. The output counter starts at
// 4, so a kanji leaves 2 and passes, while an ASCII letter leaves 3 and is turned down.
std::uint16_t sjis(char32_t c)
{
    iconv_t cd = iconv_open("CP932", "UTF-32LE");
    char in[4]; std::memcpy(in, &c, 4);
    char out[4] = {};
    char* ip = in; char* op = out; size_t il = 4, ol = 4;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == (size_t)-1 || 4 - ol != 2) return 0;
    return static_cast<std::uint16_t>((static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1]));
}
}
TEST(Engine, JapaneseTurns)
{
    lv::test::TempHome home;
    // This must come before the library is opened, since the path on the next line is built from
    // libDir().
    lv::paths::setLibDirForTesting(LV_TEST_OCR_DIR);
    void* lib = lv::plat::openLibrary(lv::paths::libDir() / "libOCRHub.so", lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, lib);
    ASSERT_EQ(0, dudoru_bind_ocrhub(lib));
    auto add = lv::plat::findFunction<void (*)(std::uint16_t, int, int, const std::uint8_t*)>(lib, "TestOcrHub_addTemplate");
    auto count = lv::plat::findFunction<int (*)(int)>(lib, "TestOcrHub_count");
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::japaneseFont();
    // 10.5 points at 300 dpi is 10.5 * 300 / 72 = 43.75 pixels, close to the 44 used for the
    // templates below.
    spec.points = 10.5;
    std::u32string all;
    for (const char* l : kJapanese) { spec.lines.push_back(lv::orienttest::utf32(l)); all += spec.lines.back(); }
    // Sorting brings repeats together so that unique can drop them, and each character is taught
    // only once.
    std::sort(all.begin(), all.end()); all.erase(std::unique(all.begin(), all.end()), all.end());
    for (char32_t c : all) {
        auto g = lv::orienttest::renderGlyph(spec.font, c, 44);
        std::uint16_t code = sjis(c);
        // Characters without a two-byte code and glyphs without width are left out.
        if (code != 0 && g.width > 0) add(code, g.width, g.height, g.ink.data());
    }
    const auto upright = lv::orienttest::renderTextPage(spec);
    // The library stays bound across all four turns, so the templates are taught once while the
    // engine itself is started and ended on each pass.
    for (int turn : {0, 90, 180, 270}) {
        auto g = lv::orienttest::turnPage(upright, turn);
        _P2IIMG p;
        p.data = g.pixels.data(); p.depth = 8; p.width = g.width; p.height = g.height; p.rowBytes = g.bpl;
        p.size = g.bpl * g.height; p.xRes = p.yRes = 300; p.endX = g.width - 1; p.endY = g.height - 1;
        ASSERT_EQ(0, dudoru_init(0x80000007));
        g_nInitSupportLangMode = 1;
        int dir = -1; int lang = 1; std::uint16_t req = 7;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(0, P2ICMUKI_recog(&p, &dir, &lang, 1, &req));
        auto t1 = std::chrono::steady_clock::now();
        printf("turn %d -> %d  calls %d (%.3f s)\n", turn, dir, count(0), std::chrono::duration<double>(t1 - t0).count());
        EXPECT_EQ(0, P2ICMUKI_end());
    }
    // The slots are released before the library is closed, so the engine is not left with pointers
    // into an unloaded library. The folder override is dropped last.
    dudoru_unbind_ocrhub();
    lv::plat::closeLibrary(lib);
    lv::paths::setLibDirForTesting({});
}
