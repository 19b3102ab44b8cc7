// Three sets of generated pages read through a Japanese-side recognition library (the module
// named on the command line, so that two builds can be set side by side): per page its
// character error rate, the processor seconds of its reading and a digest of its text, so that
// a change that must keep every page's text is checked page by page.
//
// Usage: lv_textlayer_sets MODULE [--against OTHER] [--set NAME] [--only TEXT] [--text]
//                          [--dump FOLDER]
//   --against  reads every page with a second build as well, the two taking turns at going
//              first, so that their processor times meet the same load
//   --set      one set: tuning, heldout, new, or askew (a sweep of Korean pages left 1 to 1.5
//              degrees askew either way, read only when asked)
//   --only     the pages whose name holds TEXT; --text prints each page's text
//   --dump     writes each page as it is read into FOLDER (set-page-gray.pgm, set-page-bw.pbm),
//              so that another reader can be given the same pixels
//
// The sets: a tuning set, a first held-out set and a new held-out set, each with vertical
// Japanese, Korean in four faces left -2 to +2 degrees askew, nine-line and three-line Korean
// pages (one on grey, grainy paper), Japanese across (one with English words), Chinese
// (simplified and traditional) and English read as Japanese; every page is read as the scan
// job stores a gray page (JPEG) and as a black-and-white page. The sets differ in text, size
// and tilt.
#include "PageDib.h"

#include "lvorienttest/EditDistance.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/Jpeg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <iconv.h>
#include <string>
#include <vector>

#include "glyph/IdrApi.h"

namespace {

using lv::glyphtest::dibOf;
using lv::orienttest::GrayPage;
using lv::orienttest::writePbm;
using lv::orienttest::writePgm;

// The entry points of one loaded module. openLibrary fills them and calls init once; readPage uses
// the others for each page. With --against there are two of these side by side, each bound to its
// own module.
struct Library
{
    IDRInitJCharRecogFn init = nullptr;
    IDRSetLanguageFn language = nullptr;
    IDRSetOriginalImageFn attach = nullptr;
    IDRColorLayoutRecogFn layout = nullptr;
    IDRFreeRegionInfFn freeRegions = nullptr;
    IDRColorPartCharRecogFn part = nullptr;
    IDRFreeCandInfFn freeChars = nullptr;
    IDRColorTableStructureRecogFn table = nullptr;
    IDRFreeTableInfFn freeTable = nullptr;
    IDRColorCellCharRecogFn cell = nullptr;
};

// Fn is deduced from the field given, so each symbol is cast to that field's type. The lookup is
// by name alone: a signature that differs from the declared type is not noticed here.
template <class Fn>
bool bind(void* module, const char* name, Fn* out)
{
    *out = reinterpret_cast<Fn>(dlsym(module, name));
    return *out != nullptr;
}

// Encodes and decodes the page at quality 85, so the reader meets the compression marks a stored
// gray page carries. The result starts as a copy of the page, which gives it the size, row length
// and resolution; only the pixels are decoded anew. A failure is reported on stderr and the run
// goes on.
GrayPage throughJpeg(const GrayPage& page)
{
    std::vector<std::uint8_t> jpeg;
    lv::plat::JpegEncodeOptions options;
    options.quality = 85;
    GrayPage out = page;
    if (lv::plat::jpegCompress(
            page.pixels.data(), lv::plat::JpegPixels::Gray8, static_cast<std::uint32_t>(page.width),
            static_cast<std::uint32_t>(page.height), static_cast<std::size_t>(page.bpl), options,
            jpeg) != lv::plat::JpegStatus::Ok ||
        lv::plat::jpegDecompress(jpeg, lv::plat::JpegPixels::Gray8, 1u << 30,
                                 [&](const lv::plat::JpegInfo&, std::size_t& rowBytes) {
                                     // The decoder is told the page's own row length, so that its
                                     // rows fall where bpl expects them even when rows are wider
                                     // than the picture.
                                     rowBytes = static_cast<std::size_t>(out.bpl);
                                     return out.pixels.data();
                                 }) != lv::plat::JpegStatus::Ok) {
        std::fprintf(stderr, "JPEG round trip failed\n");
    }
    return out;
}

// Drops spaces, line feeds and the ideographic space U+3000. It is applied to the expected and the
// found text alike, so that line breaks and spacing do not count as errors.
std::u32string noSpace(const std::u32string& text)
{
    std::u32string out;
    for (const char32_t c : text) {
        if (c != U' ' && c != U'\n' && c != U'\u3000') {
            out += c;
        }
    }
    return out;
}

// The text of a list of characters, from the language's code page.
void appendText(const IDR_CHAR* chars, int count, const char* codePage, std::string* text)
{
    iconv_t cd = iconv_open("UTF-8", codePage);
    for (int i = 0; i < count; ++i) {
        // Only the first candidate counts; the reader's alternatives play no part in the error
        // rate.
        const std::uint16_t code = chars[i].candidates[0].code;
        // A line end is handled before the conversion and never reaches iconv.
        if (code == 10) {
            *text += '\n';
            continue;
        }
        char in[2];
        std::size_t n = 0;
        // Codes above 0xFF are two bytes, the high one first: 0x82A0 goes in as 0x82, 0xA0 and
        // comes out of CP932 as あ. Smaller codes go in as a single byte.
        if (code > 0xFF) {
            in[n++] = static_cast<char>(code >> 8);
        }
        in[n++] = static_cast<char>(code & 0xFF);
        char out[8];
        char* ip = in;
        char* op = out;
        std::size_t il = n;
        std::size_t ol = sizeof out;
        // A code the code page does not know adds nothing to the text, so it shows up as a missing
        // character in the error rate. Otherwise sizeof out - ol is the number of bytes written.
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1)) {
            text->append(out, sizeof out - ol);
        }
    }
    iconv_close(cd);
}

// The id goes to IDRSetLanguage, and codePage is iconv's name for the encoding its character codes
// are decoded from. The two belong together: Korean 1042 decoded as CP932 would give wrong text
// without any error.
struct Language
{
    int id;
    const char* codePage;
};

// Reads one page in the order the calls depend on: language, attach, layout, then each region,
// then detach. Regions are read in the order the layout returns them and their text is appended in
// that order. When the page cannot be attached the text is empty, which counts as an error rate of
// 1.
std::string readPage(const Library& lib, const std::vector<std::uint8_t>& dib, int width,
                     int height, const Language& language)
{
    std::string text;
    // Set for every page, since pages of different languages follow each other on a library
    // started only once.
    lib.language(language.id);
    if (lib.attach(dib.data(), 300, 300) != 0) {
        return text;
    }
    IDR_REGION* regions = nullptr;
    int count = 0;
    if (lib.layout(0, 0, width, height, &regions, &count) == 0) {
        for (int r = 0; r < count; ++r) {
            const IDR_REGION& g = regions[r];
            if (g.kind == IDR_HORIZONTAL_TEXT || g.kind == IDR_VERTICAL_TEXT) {
                int status = 0;
                IDR_CHAR* chars = nullptr;
                int n = 0;
                // The region's kind is passed on as the vertical flag, so columns are read down as
                // the layout found them.
                if (lib.part(1, g.x, g.y, g.width, g.height, g.kind == IDR_VERTICAL_TEXT, &status,
                             &chars, &n) == 0) {
                    appendText(chars, n, language.codePage, &text);
                }
                // Done whether or not the reading succeeded; chars starts as null for each region,
                // so an earlier region's list is never handed back twice.
                lib.freeChars(chars);
            } else if (g.kind == IDR_TABLE_REGION) {
                IDR_TABLE* table = nullptr;
                if (lib.table(g.x, g.y, g.width, g.height, &table) == 0) {
                    // The cells are one flat array, row after row: 3 rows of 4 cells are indices 0
                    // to 11. Cells without content are not read.
                    for (int c = 0; c < table->rows * table->cellsPerRow; ++c) {
                        IDR_CHAR* chars = nullptr;
                        int n = 0;
                        if (table->cells[c].hasContent != 0 &&
                            lib.cell(table, &table->cells[c], 0, &chars, &n) == 0) {
                            appendText(chars, n, language.codePage, &text);
                        }
                        lib.freeChars(chars);
                    }
                    // Freed only after the loop, because each cell reading takes pointers into the
                    // table.
                    lib.freeTable(table);
                }
            }
            // Ends every region, even one that gave no text. The error rate ignores it, but the
            // digest does not, so a change in the number of regions alone changes the digest.
            text += '\n';
        }
        lib.freeRegions(regions);
    }
    // Detaches the page while the caller's dib still exists; the next page comes in a different
    // buffer.
    lib.attach(nullptr, 0, 0);
    return text;
}

// Processor time of the whole process, all its threads together. Work on helper threads is
// counted, and time spent waiting is not.
double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Mixes in each byte by exclusive or and a multiplication that wraps at 64 bits, so the order of
// bytes matters. The cast to unsigned char keeps bytes from 0x80 up, common in UTF-8, from being
// sign-extended over the upper bits. Changing either constant makes digests incomparable with
// those of earlier runs.
std::uint64_t digest(const std::string& text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

// ---- the pages ----

const char* const kKorean[] = {
    "오늘 아침에는 비가 많이 내려서 길이 미끄러웠습니다.",
    "우리는 다음 주 월요일에 회의를 다시 열기로 했습니다.",
    "이 보고서는 지난달의 판매 실적을 정리한 것입니다.",
    "도서관에서 빌린 책은 이번 주말까지 반납해야 합니다.",
    "새로 온 직원들은 첫날 안내 책자를 받게 됩니다.",
    "창문을 열면 멀리 산과 강이 한눈에 보입니다.",
    "봄이 오면 마을 앞 개울가에 노란 꽃이 가득 핍니다.",
    "할머니께서는 매일 아침 시장에 가서 신선한 채소를 사 오십니다.",
    "기차는 예정보다 십 분 늦게 서울역에 도착했습니다.",
    "계약서 사본에 서명하신 후 이달 말까지 보내 주시기 바랍니다.",
    "겨울 바다는 조용하고 차가웠지만 하늘은 맑게 개어 있었습니다.",
    "주문하신 상품은 내일 오전 중에 댁으로 배송될 예정입니다.",
    "어머니는 부엌 창가에 작은 화분 세 개를 나란히 놓으셨습니다.",
    "비가 그친 뒤 골목길에는 흙냄새가 은은하게 퍼졌습니다.",
    "시험이 끝나자 학생들은 삼삼오오 모여 운동장으로 나갔습니다.",
    "가을이 깊어지자 산 전체가 붉고 노랗게 물들었습니다.",
    "작은 서점 주인은 손님마다 읽을 만한 책을 한 권씩 추천해 줍니다.",
    "우리 팀은 지난 분기에 목표보다 높은 매출을 기록했습니다.",
    "도서관 이용 시간은 평일 오전 아홉 시부터 오후 여섯 시까지입니다.",
    "새로 지은 다리 덕분에 두 마을 사이의 거리가 크게 줄었습니다.",
    "고객 여러분의 소중한 의견을 바탕으로 서비스를 개선하겠습니다.",
    "올해 여름은 유난히 더워서 전기 요금이 많이 나왔습니다.",
    "할아버지께서는 마당에 고추와 상추를 심어 키우십니다.",
    "비행기가 예정보다 한 시간 늦게 출발한다는 방송이 나왔습니다.",
    "새 학기가 시작되자 교실마다 아이들의 웃음소리가 가득했습니다.",
    "우리는 주말마다 강가를 따라 자전거를 타고 달립니다.",
    "이 제품은 구입하신 날로부터 일 년 동안 무상으로 수리해 드립니다.",
    "다음 달부터는 버스 노선이 바뀌어 정류장이 가게 바로 앞으로 옵니다.",
    "박물관은 매주 월요일에 문을 닫고 나머지 요일에는 저녁까지 엽니다.",
    "회의 자료는 하루 전에 모든 참석자에게 전자 우편으로 보내 드립니다.",
    "공원 한가운데에는 오래된 느티나무 한 그루가 서 있습니다.",
    "이번 축제에는 전국에서 삼만 명이 넘는 관광객이 찾아왔습니다.",
};

// Pages take runs of sentences from these pools by index, wrapping at the end. Inserting or
// reordering a sentence therefore changes the text, and the digest, of many pages; even adding one
// at the end moves the runs that wrap.
const char* const kJapanese[] = {
    "古い灯台の守り人は毎朝らせん階段を上り、大きなランプを磨いている。",
    "真ちゅうの金具と厚いガラスに霜が付いていないかを確かめる。",
    "都会に住む娘からは手紙が届き、にぎやかな通りや市場のことが書かれている。",
    "駅前の小さな本屋は、朝七時に店を開けて夜九時まで営業している。",
    "店主は毎朝、新聞と雑誌を棚に並べてから、常連客のために珈琲を入れる。",
    "近くの高校に通う生徒たちは、帰り道に参考書を立ち読みしていく。",
    "冬になると、店の前の通りには雪が積もり、店主は早起きして雪かきをする。",
    "隣町に大きな書店ができてから、客の数は少しずつ減ってきた。",
    "ある日、遠くの町から一人の老人が訪ねてきて、昔読んだ絵本を探していると言った。",
    "市役所の職員は、商店街の活性化のために古本市を開く計画を立てた。",
    "会議では、開催日や会場の広さ、駐車場の確保について話し合われた。",
    "子供向けの読み聞かせの時間には、広場に五十人ほどが集まった。",
    "天気予報では午後から雨とされていたが、最後まで青空が広がっていた。",
    "図書館の館長は礼状を書き、新しい本棚に店の名前を記した札を付けた。",
    "翌年の春、二回目の古本市が開かれ、前の年よりも多くの人が訪れた。",
    "東京都千代田区の会議室で来月の予定について話し合いました。",
};

const char* const kEnglishInJapanese[] = {
    "Please install the new software before Monday.",
    "お問い合わせは Support Center までご連絡ください。",
    "配送状況は Tracking Number で確認できます。",
    "Thank you for your order and delivery request.",
};

const char* const kChineseSimplified[] = {
    "今天早上下了很大的雨，路上非常滑。",   "我们决定下周一再次召开会议。",
    "这份报告整理了上个月的销售业绩。",     "图书馆借的书必须在本周末之前归还。",
    "新来的员工第一天会收到一本介绍手册。", "打开窗户就能看到远处的山和河。",
    "春天来了，村子前面的小河边开满了花。", "火车比预定时间晚了十分钟到达北京站。",
    "请在本月底之前把签好字的合同寄回来。", "冬天的大海安静而寒冷，天空却很晴朗。",
};

const char* const kChineseTraditional[] = {
    "今天早上下了很大的雨，路上非常滑。",   "我們決定下週一再次召開會議。",
    "這份報告整理了上個月的銷售業績。",     "圖書館借的書必須在本週末之前歸還。",
    "新來的員工第一天會收到一本介紹手冊。", "打開窗戶就能看到遠處的山和河。",
    "春天來了，村子前面的小河邊開滿了花。", "火車比預定時間晚了十分鐘到達台北車站。",
};

const char* const kEnglish[] = {
    "Invoice number 4711 page 1 of 3",
    "Please return the signed copy before the end of May.",
    "The quarterly report lists every order shipped last month.",
    "Our office will be closed on the first Monday of October.",
    "Receipts and letters become searchable files with their names.",
    "The old lighthouse keeper climbed the spiral stairs every morning.",
};

// One page before it is drawn. The pages are built with braces in field order (name, language,
// spec, tilt), so reordering the fields breaks those lists. The name is what --only searches and
// becomes part of the dumped file names.
struct Page
{
    std::string name;
    Language language;
    lv::orienttest::TextPageSpec spec;
    // Degrees; main leaves a page with 0 unrotated.
    double tilt = 0;
    bool grainy = false;
};

// Picks one of four Korean faces by which % 4: the font file is returned and its index within that
// file goes to face. Cases 0 and 1 share one file and differ only in the index, so a caller must
// set both.
std::string hangulFace(int which, int* face)
{
    *face = 0;
    switch (which % 4) {
        case 0:
            return lv::orienttest::cjkFont();
        case 1:
            *face = 2;
            return lv::orienttest::cjkFont();
        case 2:
            return lv::orienttest::hangulFont();
        default:
            return "/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf";
    }
}

// Takes count sentences starting at from and wraps around the pool: from 19 in the 16 Japanese
// sentences starts at index 3. A count above the pool's size repeats sentences.
template <std::size_t N>
std::vector<std::u32string> linesFrom(const char* const (&pool)[N], std::size_t from,
                                      std::size_t count)
{
    std::vector<std::u32string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines.push_back(lv::orienttest::utf32(pool[(from + i) % N]));
    }
    return lines;
}

// Builds the 19 pages of one set. The set must be 0, 1 or 2, as it indexes the sizes and tilts
// below; the askew sweep, set 3, has its own function.
std::vector<Page> pagesOf(int set)
{
    constexpr Language kKor{1042, "CP949"};
    constexpr Language kJpn{1041, "CP932"};
    constexpr Language kChs{2052, "CP936"};
    constexpr Language kCht{1028, "CP950"};
    const double points[] = {12, 10.5, 11};
    const double tilts[3][4] = {{-2, -1, 1, 2}, {-1.5, -0.7, 0.8, 1.3}, {-1.8, -1.2, 0.5, 1.6}};
    std::vector<Page> pages;
    // Moves each set's start in the pools, so the sets read different runs: Korean pages with 6
    // sentences start from 0, 7 and 14.
    const std::size_t shift = static_cast<std::size_t>(set) * 7;
    // vertical Japanese
    for (int k = 0; k < 2; ++k) {
        // The first vertical page is upright; the second leans by 0.8, 0.5 or 0.2 degrees in sets
        // 0, 1 and 2.
        Page p{"javert-" + std::to_string(k), kJpn, {}, k == 1 ? 0.8 - 0.3 * set : 0};
        p.spec.font = lv::orienttest::japaneseFont();
        p.spec.points = points[set] - k;
        p.spec.vertical = true;
        p.spec.lines = linesFrom(kJapanese, shift + 5 * static_cast<std::size_t>(k),
                                 6 + 4 * static_cast<std::size_t>(k));
        pages.push_back(p);
    }
    // Korean, four faces, two tilts each
    for (int f = 0; f < 4; ++f) {
        for (int t = 0; t < 2; ++t) {
            // The tilt is part of the name, printed with six decimals. Each face takes two
            // neighbouring tilts of its set: face 3 takes entries 3 and, wrapping, 0, so every
            // tilt is used twice.
            Page p{"ko-f" + std::to_string(f) + "-t" + std::to_string(tilts[set][(f + t) % 4]),
                   kKor,
                   {},
                   tilts[set][(f + t) % 4]};
            p.spec.font = hangulFace(f, &p.spec.face);
            p.spec.points = points[set];
            p.spec.lines = linesFrom(
                kKorean, shift + 3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(t), 6);
            pages.push_back(p);
        }
    }
    // nine-line and three-line Korean pages
    for (int f = 0; f < 2; ++f) {
        // Sets 0 and 2 use faces 0 and 1, set 1 uses faces 2 and 3.
        Page p{"ko9-f" + std::to_string(f + set % 2 * 2), kKor, {}, 0};
        p.spec.font = hangulFace(f + set % 2 * 2, &p.spec.face);
        p.spec.points = points[set];
        p.spec.lines = linesFrom(kKorean, shift + 11 + 9 * static_cast<std::size_t>(f), 9);
        pages.push_back(p);
    }
    for (int f = 0; f < 2; ++f) {
        // Faces 0 and 3; only the second page goes on grainy paper. Size and tilt are the same in
        // every set here, so these pages differ between sets by their text alone.
        Page p{"ko3-f" + std::to_string(f * 3) + (f == 1 ? "-grainy" : ""), kKor, {}, -0.3};
        p.spec.font = hangulFace(f * 3, &p.spec.face);
        p.spec.points = 12;
        p.spec.lines = linesFrom(kKorean, shift + 2 + 3 * static_cast<std::size_t>(f), 3);
        p.grainy = f == 1;
        pages.push_back(p);
    }
    // Japanese across, one page with English words
    {
        Page p{"ja", kJpn, {}, 0};
        p.spec.font = lv::orienttest::japaneseFont();
        p.spec.points = points[set];
        p.spec.lines = linesFrom(kJapanese, shift + 2, 8);
        pages.push_back(p);
        Page q{"ja-en", kJpn, {}, 0};
        q.spec.font = lv::orienttest::japaneseFont();
        q.spec.points = points[set];
        // Four sentences from a pool of four: each set has all of them, starting at a different
        // one.
        q.spec.lines = linesFrom(kEnglishInJapanese, static_cast<std::size_t>(set), 4);
        pages.push_back(q);
    }
    // Chinese
    {
        Page p{"chs", kChs, {}, 0};
        p.spec.font = lv::orienttest::cjkFont();
        p.spec.points = points[set];
        p.spec.lines = linesFrom(kChineseSimplified, shift, 6);
        pages.push_back(p);
        Page q{"cht", kCht, {}, 0};
        q.spec.font = lv::orienttest::cjkFont();
        q.spec.points = points[set];
        q.spec.lines = linesFrom(kChineseTraditional, shift, 6);
        pages.push_back(q);
    }
    // English read as Japanese
    {
        Page p{"en", kJpn, {}, 0};
        p.spec.font = lv::orienttest::serifFont();
        p.spec.points = points[set];
        p.spec.lines = linesFrom(kEnglish, static_cast<std::size_t>(set), 5);
        pages.push_back(p);
    }
    for (Page& p : pages) {
        // 3508 pixels is the height of A4 at 300 dots per inch, giving the vertical columns their
        // full length; pages read across are cut to 2000.
        p.spec.height = p.spec.vertical ? 3508 : 2000;
    }
    return pages;
}

// Korean pages of eight lines on A4, in the two faces of the Hangul collection, left a degree
// to a degree and a half askew either way (a sweep, not a set: --set askew).
std::vector<Page> askewKoreanPages()
{
    // A sweep of 100 pages in three groups: 48 of eight lines, 36 short ones and 16 of 24 lines.
    // The spec's height is left at its default, unlike in pagesOf.
    std::vector<Page> pages;
    for (std::size_t text = 0; text < 4; ++text) {
        for (const int face : {0, 2}) {
            for (const double tilt : {1.0, 1.25, 1.5, -1.0, -1.25, -1.5}) {
                Page p{"ko8-x" + std::to_string(text) + "-f" + std::to_string(face) + "-t" +
                           std::to_string(tilt).substr(0, 5),
                       {1042, "CP949"},
                       {},
                       tilt};
                p.spec.font = lv::orienttest::cjkFont();
                p.spec.face = face;
                p.spec.points = 12;
                // Four runs of eight use each of the 32 Korean sentences exactly once per face and
                // tilt.
                p.spec.lines = linesFrom(kKorean, 8 * text, 8);
                pages.push_back(p);
            }
        }
    }
    // short pages: three and five lines
    for (std::size_t text = 0; text < 6; ++text) {
        for (const double tilt : {1.0, 1.25, 1.5, -1.0, -1.25, -1.5}) {
            Page p{"ko-short-x" + std::to_string(text) + "-t" + std::to_string(tilt).substr(0, 5),
                   {1042, "CP949"},
                   {},
                   tilt};
            p.spec.font = lv::orienttest::cjkFont();
            p.spec.points = 12;
            p.spec.lines = linesFrom(kKorean, 5 * text, text % 2 == 0 ? 3 : 5);
            pages.push_back(p);
        }
    }
    // the menus' Korean page: four lines over and over, 24 lines
    const char* const menuPage[] = {
        "서울의 회의실에서 이 문서를 논의했습니다.", "서명한 계약서를 월말까지 보내 주십시오.",
        "오래된 등대지기는 매일 아침 나선형 계단을 올라 큰 등불을 닦습니다.",
        "영수증과 편지는 이름이 붙은 검색 가능한 파일이 됩니다."};
    for (const int face : {0, 2}) {
        for (const double tilt : {0.7, 1.0, 1.25, 1.5, 2.0, -1.0, -1.25, -1.5}) {
            Page p{"ko24-f" + std::to_string(face) + "-t" + std::to_string(tilt).substr(0, 5),
                   {1042, "CP949"},
                   {},
                   tilt};
            p.spec.font = lv::orienttest::cjkFont();
            p.spec.face = face;
            p.spec.points = 12;
            // Wrapping around the four sentences six times gives the 24 lines.
            p.spec.lines = linesFrom(menuPage, 0, 24);
            pages.push_back(p);
        }
    }
    return pages;
}

// Opens a module and binds the calls the pages need; false with a message when it cannot.
bool openLibrary(const char* file, Library* lib)
{
    // RTLD_LOCAL keeps the symbols of two builds apart although they carry the same names.
    // RTLD_NOW resolves everything at once, so a missing dependency fails here and not in the
    // middle of a reading. The module stays loaded until the program ends.
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    // The chain stops at the first failure, so dlerror still describes the call that failed.
    if (module == nullptr || !bind(module, "IDRInitJCharRecog", &lib->init) ||
        !bind(module, "IDRSetLanguage", &lib->language) ||
        !bind(module, "IDRSetOriginalImage", &lib->attach) ||
        !bind(module, "IDRColorLayoutRecog", &lib->layout) ||
        !bind(module, "IDRFreeRegionInf", &lib->freeRegions) ||
        !bind(module, "IDRColorPartCharRecog", &lib->part) ||
        !bind(module, "IDRFreeCandInf", &lib->freeChars) ||
        !bind(module, "IDRColorTableStructureRecog", &lib->table) ||
        !bind(module, "IDRFreeTableInf", &lib->freeTable) ||
        !bind(module, "IDRColorCellCharRecog", &lib->cell)) {
        std::fprintf(stderr, "cannot open %s: %s\n", file, dlerror());
        return false;
    }
    if (lib->init(4) != 0) {
        std::fprintf(stderr, "%s does not start\n", file);
        return false;
    }
    return true;
}

// The result of one page in one form by one library. cer is a fraction: 2 edits on 20 expected
// characters give 0.1, and many extra characters can take it above 1.
struct Reading
{
    double cer = 0;
    double seconds = 0;
    std::string text;
};

// Times readPage alone; decoding the text and measuring the edit distance stay outside the clock.
// The expected text must already be without spaces and must not be empty, since its length is the
// divisor.
Reading readWith(const Library& lib, const std::vector<std::uint8_t>& dib, const GrayPage& page,
                 const Language& language, const std::u32string& expected)
{
    Reading r;
    const double from = processorSeconds();
    r.text = readPage(lib, dib, page.width, page.height, language);
    r.seconds = processorSeconds() - from;
    const std::u32string found = noSpace(lv::orienttest::utf32(r.text));
    r.cer = static_cast<double>(lv::orienttest::editDistance(expected, found)) /
            static_cast<double>(expected.size());
    return r;
}

}  // namespace

// Returns 2 for a missing module name, 1 when a library cannot be opened or started, and 0
// otherwise, whatever the error rates: judging them is left to whoever reads the table.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s MODULE [--against OTHER] [--set NAME] [--only TEXT] [--text] "
                     "[--dump FOLDER]\n",
                     argv[0]);
        return 2;
    }
    std::string onlySet;
    std::string only;
    std::string against;
    std::string dump;
    bool showText = false;
    // An option that takes a value consumes the next argument; unknown words are passed over.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--set" && i + 1 < argc) {
            onlySet = argv[++i];
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--against" && i + 1 < argc) {
            against = argv[++i];
        } else if (a == "--dump" && i + 1 < argc) {
            dump = argv[++i];
        } else if (a == "--text") {
            showText = true;
        }
    }
    Library lib;
    Library other;
    // The second library is opened only with --against. Without it its pointers stay null, so
    // every use of other below is guarded by the same condition.
    if (!openLibrary(argv[1], &lib) ||
        (!against.empty() && !openLibrary(against.c_str(), &other))) {
        return 1;
    }
    // The order matters: the index is the set number given to pagesOf, and 3 is the sweep.
    const char* const setNames[] = {"tuning", "heldout", "new", "askew"};
    std::printf("set\tpage\tform\tCER\tcpu\tdigest%s\n",
                against.empty() ? "" : "\tCER other\tcpu other\tdigest other");
    for (int set = 0; set < 4; ++set) {
        // Without --set only the sweep is skipped; with it every set but the named one is. A name
        // that matches none leaves just the heading.
        if (onlySet.empty() ? set == 3 : onlySet != setNames[set]) {
            continue;
        }
        double worst = 0;
        double sum = 0;
        double cpu = 0;
        double cpuOther = 0;
        int n = 0;
        for (const Page& p : set == 3 ? askewKoreanPages() : pagesOf(set)) {
            if (!only.empty() && p.name.find(only) == std::string::npos) {
                continue;
            }
            GrayPage page = lv::orienttest::renderTextPage(p.spec);
            // The tilt comes before the grain, so that the paper's texture is not rotated and
            // smoothed along with the text.
            if (p.tilt != 0) {
                page = lv::orienttest::askew(page, p.tilt);
            }
            if (p.grainy) {
                page = lv::orienttest::onGrainyPaper(page);
            }
            std::u32string expected;
            for (const std::u32string& line : p.spec.lines) {
                expected += line;
            }
            expected = noSpace(expected);
            // Both forms come from the same drawn page. The black-and-white one is made from the
            // page itself, not from its JPEG copy, so it carries no compression marks.
            for (const bool mono : {false, true}) {
                const std::string stem = dump + "/" + setNames[set] + "-" + p.name;
                std::vector<std::uint8_t> dib;
                if (mono) {
                    const lv::orienttest::MonoPage bits = lv::orienttest::toMono(page);
                    dib = dibOf(bits);
                    if (!dump.empty()) {
                        writePbm(stem + "-bw.pbm", bits);
                    }
                } else {
                    const GrayPage stored = throughJpeg(page);
                    dib = dibOf(stored);
                    if (!dump.empty()) {
                        writePgm(stem + "-gray.pgm", stored);
                    }
                }
                // the two libraries take turns at going first, so that both meet the same load
                Reading theirs;
                // n counts readings, two per page, so the main library goes first on the gray form
                // and the other on the black-and-white one.
                const bool otherFirst = !against.empty() && n % 2 == 1;
                if (otherFirst) {
                    theirs = readWith(other, dib, page, p.language, expected);
                }
                const Reading ours = readWith(lib, dib, page, p.language, expected);
                if (!against.empty() && !otherFirst) {
                    theirs = readWith(other, dib, page, p.language, expected);
                }
                std::printf("%s\t%s\t%s\t%.3f\t%.2f\t%016llx", setNames[set], p.name.c_str(),
                            mono ? "bw" : "gray", ours.cer, ours.seconds,
                            static_cast<unsigned long long>(digest(ours.text)));
                if (!against.empty()) {
                    std::printf("\t%.3f\t%.2f\t%016llx", theirs.cer, theirs.seconds,
                                static_cast<unsigned long long>(digest(theirs.text)));
                }
                std::printf("\n");
                if (showText) {
                    std::printf("%s\n", ours.text.c_str());
                    std::printf("expected: %s\n", lv::orienttest::utf8(expected).c_str());
                }
                // Each row is written out at once, so a long run can be followed through a pipe
                // and finished rows survive a crash in a library.
                std::fflush(stdout);
                worst = std::max(worst, ours.cer);
                sum += ours.cer;
                cpu += ours.seconds;
                cpuOther += theirs.seconds;
                ++n;
            }
        }
        // Nothing is summed up when --only matched no page of the set, which also keeps the mean
        // from dividing by zero. The mean weighs every reading alike, long page or short.
        if (n > 0) {
            std::printf("%s\tall\t-\tmean %.4f worst %.3f\tcpu %.1f", setNames[set], sum / n, worst,
                        cpu);
            if (!against.empty()) {
                // The ratio is the main library's time over the other's: 45 seconds against 50
                // prints 0.90, so below 1 the main one is faster.
                std::printf("\tagainst %.1f (%.2f)", cpuOther, cpu / cpuOther);
            }
            std::printf("\n");
        }
    }
    return 0;
}
