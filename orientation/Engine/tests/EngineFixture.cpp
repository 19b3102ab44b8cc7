// Shared pieces of the page engine's tests.
#include "EngineFixture.h"

#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"

#include <algorithm>
#include <cstring>
#include <iconv.h>

namespace lv::dudorutest {

// The sixteen lines repeat when more are asked for: a count of 20 returns all of them and then the
// first four again. A count of zero or less returns an empty list.
std::vector<std::u32string> englishLines(int count)
{
    static const char* const kText[] = {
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
    std::vector<std::u32string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(orienttest::utf32(kText[i % 16]));
    }
    return out;
}

// Returns all sixteen lines in a fresh vector, so a test that needs a shorter page can cut its own
// copy, as the small page test does with resize(8).
std::vector<std::u32string> russianLines()
{
    static const char* const kText[] = {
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
    std::vector<std::u32string> out;
    for (const char* l : kText) {
        out.push_back(orienttest::utf32(l));
    }
    return out;
}

std::vector<std::u32string> japaneseLines()
{
    static const char* const kText[] = {
        "古い灯台の守り人は毎朝らせん階段を上り、大きなランプを磨いて",
        "真ちゅうの金具と厚いガラスに霜が付いていないかを確かめる。",
        "都会に住む娘からは手紙が届き、にぎやかな通りや市場、",
        "春に本を読むのが好きな静かな庭のことが書かれている。",
        "彼は手紙を一通ずつ航海日誌の横の木箱にしまい、天気と",
        "通り過ぎる船と潮の高さを毎日手で書き留めている。",
        "訪れる人はめったにいないが、漁師が週に二度パンとりんごを",
        "届けに来て、濃いお茶を一杯飲むまでゆっくりしていく。",
    };
    std::vector<std::u32string> out;
    for (const char* l : kText) {
        out.push_back(orienttest::utf32(l));
    }
    return out;
}

std::vector<std::u32string> koreanLines()
{
    static const char* const kText[] = {
        "오늘 아침에는 비가 많이 내려서 길이 미끄러웠습니다.",
        "우리는 다음 주 월요일에 회의를 다시 열기로 했습니다.",
        "이 보고서는 지난달의 판매 실적을 정리한 것입니다.",
        "도서관에서 빌린 책은 이번 주말까지 반납해야 합니다.",
        "새로 온 직원들은 첫날 안내 책자를 받게 됩니다.",
        "창문을 열면 멀리 산과 강이 한눈에 보입니다.",
    };
    std::vector<std::u32string> out;
    for (const char* l : kText) {
        out.push_back(orienttest::utf32(l));
    }
    return out;
}

// Rows are padded to whole 32-bit words: a width of 33 gives (33 + 31) / 32 * 4 = 8 bytes, and a
// width of 32 gives 4. Code that walks the rows must step by bpl and not by width / 8.
Canvas::Canvas(int w, int h, int d) : width(w), height(h), bpl((w + 31) / 32 * 4), dpi(d)
{
    // Zero bits are blank paper, and fill() sets bits to 1 for ink.
    bits.assign(static_cast<std::size_t>(bpl) * static_cast<std::size_t>(h), 0);
}

// Nothing is clipped, so all four coordinates must lie on the canvas. Equal corners draw a single
// pixel, and a start beyond its end draws nothing.
void Canvas::fill(int x1, int y1, int x2, int y2)
{
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            // The leftmost pixel is the highest bit of its byte. For x = 10 the byte is 10 >> 3 =
            // 1 and the mask is 0x80 >> 2 = 0x20. Using OR keeps the ink of boxes drawn earlier.
            bits[static_cast<std::size_t>(y) * bpl + (x >> 3)] |=
                static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
    }
}

// The record borrows the canvas's own buffer, so the canvas must outlive it, and later fill()
// calls show through it. Width, height, row bytes and resolution are narrowed to 16 bits, so they
// must stay below 65536.
KTJBITMAP Canvas::picture()
{
    KTJBITMAP k;
    k.width = static_cast<std::uint16_t>(width);
    k.height = static_cast<std::uint16_t>(height);
    k.bpl = static_cast<std::uint16_t>(bpl);
    k.data = bits.data();
    k.h_dpi = k.v_dpi = static_cast<std::uint16_t>(dpi);
    k.length = static_cast<std::uint32_t>(bpl * height);
    k.depth = 1;
    return k;
}

// Only two-byte codes count. The letter あ (U+3042) gives 0x82A0, whereas ASCII letters and spaces
// convert to one byte and therefore return 0, the same answer as for a character that cannot be
// converted.
std::uint16_t shiftJis(char32_t c)
{
    iconv_t cd = iconv_open("CP932", "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return 0;
    }
    char in[4];
    // The character's bytes are copied as they lie in memory, which matches the UTF-32LE named
    // above on a little-endian machine.
    std::memcpy(in, &c, 4);
    char out[4] = {};
    char* ip = in;
    char* op = out;
    std::size_t il = 4;
    std::size_t ol = 4;
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    // Closed before the result is examined, so the early return below does not leak the converter.
    iconv_close(cd);
    // 4 - ol is the number of bytes written, since iconv counts ol down from 4.
    if (r == static_cast<std::size_t>(-1) || 4 - ol != 2) {
        return 0;
    }
    // The casts stop sign extension where char is signed: a second byte of 0xA0 would otherwise
    // become negative and overwrite the high byte when combined.
    return static_cast<std::uint16_t>((static_cast<unsigned char>(out[0]) << 8) |
                                      static_cast<unsigned char>(out[1]));
}

// The folder has to be set first because libDir() is read on the next line. Tests must check
// loaded() before using the other members, which look up their functions through m_lib without
// testing it.
TestOcrHub::TestOcrHub()
{
    paths::setLibDirForTesting(LV_TEST_OCR_DIR);
    m_lib = plat::openLibrary(paths::libDir() / "libOCRHub.so", plat::kOpenNow | plat::kOpenLocal);
    if (m_lib != nullptr) {
        plat::findFunction<void (*)()>(m_lib, "TestOcrHub_reset")();
        // If binding fails, the library is closed and the handle cleared, so loaded() reports a
        // failed bind just like a failed open.
        if (dudoru_bind_ocrhub(m_lib) != 0) {
            (void)plat::closeLibrary(m_lib);
            m_lib = nullptr;
        }
    }
}

// The engine's slots are released before the library is closed; the other way round they would
// point into code that may already be unmapped.
TestOcrHub::~TestOcrHub()
{
    dudoru_unbind_ocrhub();
    (void)plat::closeLibrary(m_lib);
    paths::setLibDirForTesting({});
}

// Collects the distinct characters of all lines and adds one template for each that has a two-byte
// code and visible ink. Cyrillic and Japanese text yields templates, but plain ASCII text yields
// none, because shiftJis() returns 0 for it.
void TestOcrHub::learn(const std::vector<std::u32string>& lines, const std::string& font)
{
    std::u32string chars;
    for (const std::u32string& l : lines) {
        chars += l;
    }
    // std::unique removes only adjacent repeats, so the characters are sorted first.
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    const auto add = plat::findFunction<void (*)(std::uint16_t, int, int, const std::uint8_t*)>(
        m_lib, "TestOcrHub_addTemplate");
    for (char32_t c : chars) {
        const orienttest::Glyph g = orienttest::renderGlyph(font, c, 48);
        const std::uint16_t code = shiftJis(c);
        if (code != 0 && g.width > 0) {
            add(code, g.width, g.height, g.ink.data());
        }
    }
}

void TestOcrHub::setLayoutAnswer(int degrees)
{
    plat::findFunction<void (*)(int)>(m_lib, "TestOcrHub_setLayoutAnswer")(degrees);
}

// The library exposes its records through one numbered function: 0 and 1 are call counts, 2 is the
// last language, 3 and 4 are the layout width and height, and 5 is the sample rows. These numbers
// must agree with the library's own.
int TestOcrHub::oneCharCalls() const
{
    return plat::findFunction<int (*)(int)>(m_lib, "TestOcrHub_count")(0);
}

int TestOcrHub::layoutCalls() const
{
    return plat::findFunction<int (*)(int)>(m_lib, "TestOcrHub_count")(1);
}

std::pair<int, int> TestOcrHub::layoutSize() const
{
    const auto count = plat::findFunction<int (*)(int)>(m_lib, "TestOcrHub_count");
    return {count(3), count(4)};
}

int TestOcrHub::lastSampleRows() const
{
    return plat::findFunction<int (*)(int)>(m_lib, "TestOcrHub_count")(5);
}

// Unlike learn(), this filters nothing: the code is passed on as given and an empty glyph is not
// skipped, so the caller has to choose a character that the font can draw.
void TestOcrHub::learnAs(std::uint16_t code, char32_t c, const std::string& font)
{
    const orienttest::Glyph g = orienttest::renderGlyph(font, c, 48);
    plat::findFunction<void (*)(std::uint16_t, int, int, const std::uint8_t*)>(
        m_lib, "TestOcrHub_addTemplate")(code, g.width, g.height, g.ink.data());
}

void TestOcrHub::learnHalfTurnedAs(std::uint16_t code, char32_t c, const std::string& font)
{
    orienttest::Glyph g = orienttest::renderGlyph(font, c, 48);
    // Reversing the whole buffer is a half turn: pixel (x, y) moves to (width - 1 - x, height - 1
    // - y). In a 3 by 2 glyph, entry 0 swaps with entry 5. Width and height stay as they are, and
    // the trick relies on rows stored one after another without padding.
    std::reverse(g.ink.begin(), g.ink.end());
    plat::findFunction<void (*)(std::uint16_t, int, int, const std::uint8_t*)>(
        m_lib, "TestOcrHub_addTemplate")(code, g.width, g.height, g.ink.data());
}

int TestOcrHub::lastLanguage() const
{
    return plat::findFunction<int (*)(int)>(m_lib, "TestOcrHub_count")(2);
}

}  // namespace lv::dudorutest
