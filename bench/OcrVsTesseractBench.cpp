// Text recognition against `tesseract` itself on the same rendered pages, in the same run,
// on a quiet machine and beside a busy loop on every core the benchmark may use.
//
//   BM_Searchable/<language>/<busy>  the searchable-PDF run of libOCRHub.so (English through
//       the European engine, Japanese through the outside library) over a PDF of rendered A4
//       300-ppi pages stored as the page writer stores them (gray JPEG), beside
//       `tesseract <page> <out> pdf txt` on the same page images (the JPEG the PDF holds).
//   BM_Language/<language>/<mono>  every language of the menus (vertical Japanese too), a
//       gray JPEG page or a black-and-white page as the scan job stores them, through the
//       searchable-PDF run with the engine the language selects, beside `tesseract <page>
//       <out> -l <language>` at its defaults on the same page image (the JPEG or the 1-bit
//       page the PDF holds).
//   BM_JapaneseOrientation/<busy>  the orientation decision for a Japanese page turned by 0,
//       90, 180 and 270 degrees (page engine with the outside library's one-character reads),
//       beside `tesseract <page> - --psm 0` (Tesseract's orientation detection).
//   BM_Photograph/<kind>/<language>  a full-page photograph without text (shaded shapes, a
//       dark horizon, texture, fine grain, a scene in black and white) through the searchable
//       run in Japanese, Chinese, Korean and English, beside `tesseract -l <language>` on the
//       same image: the characters each writes (none is right) and the processor seconds.
//   BM_Orientation/<language>  the orientation decision as the orientation entry makes it for
//       the language (its engine start and request word), on a short and a full page in the
//       four turns, beside `tesseract --psm 0` on the same pages.
//
// Reported: processor seconds per page of each (ours: this process, its helper threads
// included; tesseract: the child's), their ratio, the character error rate of each text
// against the page's text with spaces left out (`cer`) and with the word spaces counted, every
// run of white space as one space (`cer_spaces`; ours: pdftotext of the searchable PDF;
// tesseract: its text output), and for orientation the share of pages each turns right.
// `tesseract` runs with OMP_THREAD_LIMIT=1, its own best for processor time; the busy loop
// runs in child processes, so it is not counted as ours. The goals: searchable at most 1.5 x
// tesseract's processor time, quiet and busy, with an error rate no worse; Japanese
// orientation at most 1 s per page, right in every turn.

#include "BenchSupport.h"
#include "OcrBenchSupport.h"

#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvdudoru/P2icMuki.h"
#include "lvorienttest/EditDistance.h"
#include "lvorienttest/PageViews.h"
#include "lvorienttest/Photographs.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/PdfWriter.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::bench::runChild;
using lv::orienttest::GrayPage;
using lv::orienttest::oneSpace;
using lv::orienttest::withoutSpaces;
using lv::orienttest::writePbm;
using lv::orienttest::writePgm;

constexpr int kPages = 2;

const char* const kEnglish[] = {
    "Invoices, letters and receipts become searchable files with their own names.",
    "The quick brown fox jumps over the lazy dog while the patient keeper of the",
    "old lighthouse gathers driftwood along the shore. Every morning he climbs the",
    "spiral stairs to polish the great lamp, checking the brass fittings and glass.",
    "Please return the signed copy of the agreement before the end of next month.",
};

const char* const kJapanese[] = {
    "古い灯台の守り人は毎朝らせん階段を上り、大きなランプを磨いて",
    "真ちゅうの金具と厚いガラスに霜が付いていないかを確かめる。",
    "都会に住む娘からは手紙が届き、にぎやかな通りや市場、",
    "春に本を読むのが好きな静かな庭のことが書かれている。",
    "請求書や手紙、領収書は名前の付いた検索できるファイルになります。",
};

double processCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Writes the bytes to the file; false where they could not all be written.
bool writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// A busy loop on every core this process may use, in child processes, while it lives.
class BusyLoop
{
public:
    explicit BusyLoop(bool on)
    {
        if (!on) {
            return;
        }
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        for (int i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) {
                    spin = spin + 1;
                }
            }
            if (pid > 0) {
                m_children.push_back(pid);
            }
        }
    }
    ~BusyLoop()
    {
        for (const pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyLoop(const BusyLoop&) = delete;
    BusyLoop& operator=(const BusyLoop&) = delete;

private:
    std::vector<pid_t> m_children;
};

double errorRate(const std::u32string& expected, const std::u32string& found)
{
    return expected.empty() ? 0.0
                            : static_cast<double>(lv::orienttest::editDistance(expected, found)) /
                                  static_cast<double>(expected.size());
}

// The text of a PDF as pdftotext gives it, spaces left out.
std::u32string pdfText(const fs::path& pdf, const fs::path& work)
{
    const fs::path text = work / "text.txt";
    if (runChild({"pdftotext", "-enc", "UTF-8", pdf.string(), text.string()}, {}) < 0) {
        return {};
    }
    return withoutSpaces(lv::orienttest::utf32(lv::bench::readAll(text)));
}

struct Language
{
    const char* name;
    int id;              // OcrLangId
    const char* tessId;  // tesseract's language
    std::string (*font)();
    const char* const* text;
};

const Language kLanguages[] = {
    {"English", kLangEnglish, "eng", lv::orienttest::serifFont, kEnglish},
    {"Japanese", kLangJapanese, "jpn", lv::orienttest::japaneseFont, kJapanese},
};

// A full A4 300-ppi page of the language's text.
GrayPage pageOf(const Language& l, std::u32string* text)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = l.font();
    for (int i = 0; i < 30; ++i) {
        spec.lines.push_back(lv::orienttest::utf32(l.text[i % 5]));
        *text += withoutSpaces(spec.lines.back());
    }
    return lv::orienttest::renderTextPage(spec);
}

lv::bench::RecognitionLibraries& libraries()
{
    static lv::bench::RecognitionLibraries l("lv-ocr-vs-tesseract");
    return l;
}

void BM_Searchable(benchmark::State& state)
{
    const Language& l = kLanguages[static_cast<std::size_t>(state.range(0))];
    const bool busy = state.range(1) != 0;
    state.SetLabel(std::string(l.name) + (busy ? ", busy" : ", quiet"));
    lv::bench::RecognitionLibraries& libs = libraries();
    if (!libs.ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return;
    }
    const fs::path work = libs.root() / l.name;
    fs::create_directories(work);
    std::u32string expected;
    const GrayPage page = pageOf(l, &expected);
    std::vector<std::uint8_t> jpeg;
    if (!lv::bench::grayJpeg(page, &jpeg)) {
        state.SkipWithError("the page could not be compressed");
        return;
    }
    // tesseract reads the page the PDF holds, as ours does
    const fs::path image = work / "page.jpg";
    if (!writeBytes(image, jpeg)) {
        state.SkipWithError("the page could not be written");
        return;
    }
    const fs::path input = work / "pages.pdf";
    {
        lv::plat::PdfWriter writer;
        fs::remove(input);
        if (writer.open(input, "Lumivane bench") != 0) {
            state.SkipWithError("the input could not be written");
            return;
        }
        for (int p = 0; p < kPages; ++p) {
            (void)writer.addJpegPage(595.0f, 842.0f, jpeg, static_cast<std::uint32_t>(page.width),
                                     static_cast<std::uint32_t>(page.height), 1);
        }
        if (writer.close() != 0) {
            state.SkipWithError("the input could not be written");
            return;
        }
    }
    (void)libs.setLanguage(l.id);
    const fs::path output = work / "searchable.pdf";
    const std::string in = input.string();
    const std::string out = output.string();
    const char* inputs[] = {in.c_str()};
    const char* outputs[] = {out.c_str()};
    const LvUrlList sources{1, inputs};
    const LvUrlList destinations{1, outputs};
    const fs::path tessBase = work / "tesseract";
    double ours = 0;
    double theirs = 0;
    double oursError = 0;
    double theirsError = 0;
    for (auto _ : state) {
        BusyLoop loop(busy);
        fs::remove(output);
        const double c0 = processCpu();
        if (libs.run(&sources, 0, l.id, nullptr, nullptr, &destinations, kPages, 1) != 0) {
            state.SkipWithError("the searchable run failed");
            return;
        }
        ours += processCpu() - c0;
        for (int p = 0; p < kPages; ++p) {
            const double t = runChild({"tesseract", image.string(), tessBase.string(), "-l",
                                       l.tessId, "--dpi", "300", "pdf", "txt"},
                                      {"OMP_THREAD_LIMIT=1"});
            if (t < 0) {
                state.SkipWithError("tesseract did not run (package tesseract-ocr)");
                return;
            }
            theirs += t;
        }
        state.PauseTiming();
        std::u32string twice = expected + expected;
        oursError = errorRate(twice, pdfText(output, work));
        // tesseract's own text: its PDF's glyph-less text layer does not give every CJK
        // character back to pdftotext
        theirsError = errorRate(
            expected,
            withoutSpaces(lv::orienttest::utf32(lv::bench::readAll(tessBase.string() + ".txt"))));
        state.ResumeTiming();
    }
    const double pages = static_cast<double>(state.iterations()) * kPages;
    state.counters["ours_cpu_s_per_page"] = ours / pages;
    state.counters["tesseract_cpu_s_per_page"] = theirs / pages;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["ours_cer"] = oursError;
    state.counters["tesseract_cer"] = theirsError;
}
BENCHMARK(BM_Searchable)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Every language of the menus: a few lines of its own text, the font it is set in, and
// whether it is set in columns (vertical Japanese).
struct MenuLanguage
{
    const char* name;
    int id;              // OcrLangId
    const char* tessId;  // tesseract's language data for the same text
    std::string (*font)();
    std::vector<const char*> text;
    bool vertical = false;
};

const std::vector<MenuLanguage>& menuLanguages()
{
    static const std::vector<MenuLanguage> all = {
        {"English",
         kLangEnglish,
         "eng",
         lv::orienttest::serifFont,
         {kEnglish[0], kEnglish[1], kEnglish[2], kEnglish[3], kEnglish[4]}},
        {"German",
         kLangGerman,
         "deu",
         lv::orienttest::sansFont,
         {"Der alte Leuchtturmwärter steigt jeden Morgen die Wendeltreppe hinauf,",
          "um die große Lampe zu putzen und die Messingbeschläge zu prüfen.",
          "Rechnungen, Briefe und Quittungen werden zu durchsuchbaren Dateien.",
          "Bitte senden Sie die unterschriebene Kopie bis Ende Mai zurück."}},
        {"French",
         kLangFrench,
         "fra",
         lv::orienttest::serifFont,
         {"Le vieux gardien du phare monte chaque matin l'escalier en colimaçon",
          "pour nettoyer la grande lampe et vérifier les ferrures de laiton.",
          "Les factures, lettres et reçus deviennent des fichiers consultables.",
          "Veuillez renvoyer la copie signée du contrat avant la fin du mois."}},
        {"Italian",
         kLangItalian,
         "ita",
         lv::orienttest::sansFont,
         {"Il vecchio guardiano del faro sale ogni mattina la scala a chiocciola",
          "per pulire la grande lampada e controllare gli infissi di ottone.",
          "Fatture, lettere e ricevute diventano file ricercabili con il loro nome.",
          "Si prega di restituire la copia firmata del contratto entro maggio."}},
        {"Spanish",
         kLangSpanish,
         "spa",
         lv::orienttest::serifFont,
         {"El viejo guardián del faro sube cada mañana la escalera de caracol",
          "para limpiar la gran lámpara y revisar los herrajes de latón.",
          "Las facturas, cartas y recibos se convierten en archivos buscables.",
          "Por favor, devuelva la copia firmada del contrato antes de junio."}},
        {"Portuguese",
         kLangPortuguese,
         "por",
         lv::orienttest::sansFont,
         {"O velho guardião do farol sobe todas as manhãs a escada em caracol",
          "para limpar a grande lâmpada e verificar as ferragens de latão.",
          "Faturas, cartas e recibos tornam-se arquivos pesquisáveis.",
          "Por favor, devolva a cópia assinada do contrato até o fim do mês."}},
        {"Russian",
         kLangRussian,
         "rus",
         lv::orienttest::serifFont,
         {"Старый смотритель маяка каждое утро поднимается по",
          "винтовой лестнице, чтобы протереть большую лампу и",
          "проверить медные крепления. Счета, письма и квитанции",
          "становятся файлами, в которых можно искать текст."}},
        {"Turkish",
         kLangTurkish,
         "tur",
         lv::orienttest::sansFont,
         {"Yaşlı deniz feneri bekçisi her sabah döner merdiveni çıkar,",
          "büyük lambayı siler ve pirinç bağlantıları kontrol eder.",
          "Faturalar, mektuplar ve makbuzlar aranabilir dosyalara dönüşür.",
          "Lütfen imzalı sözleşmeyi ay sonuna kadar geri gönderin."}},
        {"Japanese",
         kLangJapanese,
         "jpn",
         lv::orienttest::japaneseFont,
         {kJapanese[0], kJapanese[1], kJapanese[2], kJapanese[3], kJapanese[4]}},
        {"JapaneseVertical",
         kLangJapanese,
         "jpn_vert",
         lv::orienttest::japaneseFont,
         {kJapanese[0], kJapanese[1], kJapanese[2], kJapanese[3], kJapanese[4]},
         true},
        {"SimplifiedChinese",
         kLangChineseSimplified,
         "chi_sim",
         lv::orienttest::cjkFont,
         {"我们在北京的会议室里讨论了这份文件。", "请在月底之前寄回签好字的合同。",
          "每天早上他都会爬上灯塔擦亮那盏大灯。", "发票、信件和收据都会变成可以搜索的文件。"}},
        {"TraditionalChinese",
         kLangChineseTraditional,
         "chi_tra",
         lv::orienttest::cjkFont,
         {"我們在台北的會議室裡討論了這份文件。", "請在月底之前寄回簽好字的合約。",
          "每天早上他都會爬上燈塔擦亮那盞大燈。", "發票、信件和收據都會變成可以搜尋的檔案。"}},
        {"Korean",
         kLangKorean,
         "kor",
         lv::orienttest::cjkFont,
         {"서울의 회의실에서 이 문서를 논의했습니다.", "서명한 계약서를 월말까지 보내 주십시오.",
          "오래된 등대지기는 매일 아침 나선형 계단을 올라 큰 등불을 닦습니다.",
          "영수증과 편지는 이름이 붙은 검색 가능한 파일이 됩니다."}},
    };
    return all;
}

// A page of the language: `lines` lines of its text at `points`, set as the language is set.
GrayPage menuPage(const MenuLanguage& l, int lines, double points, std::u32string* text)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = l.font();
    spec.points = points;
    spec.vertical = l.vertical;
    for (int i = 0; i < lines; ++i) {
        spec.lines.push_back(
            lv::orienttest::utf32(l.text[static_cast<std::size_t>(i) % l.text.size()]));
        if (text != nullptr) {
            *text += (text->empty() ? U"" : U" ") + spec.lines.back();
        }
    }
    return lv::orienttest::renderTextPage(spec);
}

// Reads the page through the searchable-PDF run in the language and has `tesseract` read the
// image the PDF holds, in each iteration; sets the processor seconds of both, their ratio, and
// ours and tesseract's text (spaces kept). False, with the state's error, where it could not.
bool readByBoth(benchmark::State& state, const GrayPage& page, bool mono, int language,
                const char* tessId, const fs::path& work, std::u32string* oursText,
                std::u32string* theirsText)
{
    lv::bench::RecognitionLibraries& libs = libraries();
    if (!libs.ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return false;
    }
    fs::create_directories(work);
    const fs::path input = work / "page.pdf";
    // tesseract reads the page the PDF holds, as ours does: the 1-bit page, or the JPEG
    const fs::path image = work / (mono ? "page.pbm" : "page.jpg");
    {
        lv::plat::PdfWriter writer;
        fs::remove(input);  // a repetition writes it again
        if (writer.open(input, "Lumivane bench") != 0) {
            state.SkipWithError("the input could not be written");
            return false;
        }
        const float width = static_cast<float>(page.width) * 72.0f / 300.0f;
        const float height = static_cast<float>(page.height) * 72.0f / 300.0f;
        std::int32_t added = 0;
        if (mono) {
            const lv::orienttest::MonoPage bits = lv::orienttest::toMono(page);
            writePbm(image, bits);
            added = writer.addBitonalPage(width, height, bits.bits.data(),
                                          static_cast<std::uint32_t>(bits.width),
                                          static_cast<std::uint32_t>(bits.height), bits.bpl);
        } else {
            std::vector<std::uint8_t> jpeg;
            if (!lv::bench::grayJpeg(page, &jpeg) || !writeBytes(image, jpeg)) {
                state.SkipWithError("the page could not be compressed");
                return false;
            }
            added = writer.addJpegPage(width, height, jpeg, static_cast<std::uint32_t>(page.width),
                                       static_cast<std::uint32_t>(page.height), 1);
        }
        if (added != 0 || writer.close() != 0) {
            state.SkipWithError("the input could not be written");
            return false;
        }
    }
    (void)libs.setLanguage(language);
    const fs::path output = work / "searchable.pdf";
    const std::string in = input.string();
    const std::string out = output.string();
    const char* inputs[] = {in.c_str()};
    const char* outputs[] = {out.c_str()};
    const LvUrlList sources{1, inputs};
    const LvUrlList destinations{1, outputs};
    const fs::path tessBase = work / "tesseract";
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        fs::remove(output);
        const double c0 = processCpu();
        if (libs.run(&sources, 0, language, nullptr, nullptr, &destinations, 1, 1) != 0) {
            state.SkipWithError("the searchable run failed");
            return false;
        }
        ours += processCpu() - c0;
        const double t =
            runChild({"tesseract", image.string(), tessBase.string(), "-l", tessId, "--dpi", "300"},
                     {"OMP_THREAD_LIMIT=1"});
        if (t < 0) {
            state.SkipWithError("tesseract did not run (package tesseract-ocr)");
            return false;
        }
        theirs += t;
        state.PauseTiming();
        const fs::path text = work / "text.txt";
        *oursText = runChild({"pdftotext", "-enc", "UTF-8", output.string(), text.string()}, {}) < 0
                        ? std::u32string()
                        : lv::orienttest::utf32(lv::bench::readAll(text));
        *theirsText = lv::orienttest::utf32(lv::bench::readAll(tessBase.string() + ".txt"));
        state.ResumeTiming();
    }
    const double pages = static_cast<double>(state.iterations());
    state.counters["ours_cpu_s_per_page"] = ours / pages;
    state.counters["tesseract_cpu_s_per_page"] = theirs / pages;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    return true;
}

// One page of each language read by the product and by `tesseract` at its defaults: a gray
// page stored as JPEG (colour and gray scans) or a black-and-white page (1-bit scans).
void BM_Language(benchmark::State& state)
{
    const MenuLanguage& l = menuLanguages()[static_cast<std::size_t>(state.range(0))];
    const bool mono = state.range(1) != 0;
    state.SetLabel(std::string(l.name) + (mono ? ", black and white" : ", gray"));
    std::u32string expected;
    const GrayPage page = menuPage(l, l.vertical ? 20 : 24, 12, &expected);
    std::u32string oursText;
    std::u32string theirsText;
    if (!readByBoth(state, page, mono, l.id, l.tessId,
                    libraries().root() / (std::string(l.name) + (mono ? "-mono" : "-gray")),
                    &oursText, &theirsText)) {
        return;
    }
    state.counters["ours_cer"] = errorRate(withoutSpaces(expected), withoutSpaces(oursText));
    state.counters["tesseract_cer"] = errorRate(withoutSpaces(expected), withoutSpaces(theirsText));
    state.counters["ours_cer_spaces"] = errorRate(oneSpace(expected), oneSpace(oursText));
    state.counters["tesseract_cer_spaces"] = errorRate(oneSpace(expected), oneSpace(theirsText));
}
BENCHMARK(BM_Language)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A full-page A4 photograph without text (test support's kinds: shaded shapes, a dark
// horizon, texture, fine grain, and a scene of them all in black and white) read in each
// language of the Japanese side and in English, beside `tesseract` on the same image: the
// characters of each text (none is right) and the processor seconds.
void BM_Photograph(benchmark::State& state)
{
    const lv::orienttest::PhotoKind kind =
        lv::orienttest::kPhotoKinds[static_cast<std::size_t>(state.range(0))];
    const MenuLanguage& l = menuLanguages()[static_cast<std::size_t>(state.range(1))];
    const bool mono = kind == lv::orienttest::PhotoKind::Scene;
    state.SetLabel(std::string(lv::orienttest::nameOf(kind)) + ", " + l.name);
    const GrayPage page = lv::orienttest::photograph(
        kind, 2480, 3508, 300, 40 + static_cast<std::uint32_t>(state.range(0)));
    std::u32string oursText;
    std::u32string theirsText;
    if (!readByBoth(state, page, mono, l.id, l.tessId,
                    libraries().root() /
                        (std::string("photo-") + lv::orienttest::nameOf(kind) + "-" + l.name),
                    &oursText, &theirsText)) {
        return;
    }
    state.counters["ours_characters"] = static_cast<double>(withoutSpaces(oursText).size());
    state.counters["tesseract_characters"] = static_cast<double>(withoutSpaces(theirsText).size());
}
BENCHMARK(BM_Photograph)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {0, 8, 10, 11, 12}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The turn `tesseract --psm 0` reports ("Rotate: N", clockwise degrees that right the page).
int tesseractRotate(const fs::path& report)
{
    const std::string text = lv::bench::readAll(report);
    const auto at = text.find("Rotate: ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 8);
}

void BM_JapaneseOrientation(benchmark::State& state)
{
    const bool busy = state.range(0) != 0;
    state.SetLabel(busy ? "busy" : "quiet");
    lv::bench::RecognitionLibraries& libs = libraries();
    if (!libs.ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return;
    }
    const fs::path work = libs.root() / "orientation";
    fs::create_directories(work);
    std::u32string text;
    const GrayPage upright = pageOf(kLanguages[1], &text);
    double ours = 0;
    double theirs = 0;
    int oursRight = 0;
    int theirsRight = 0;
    int decisions = 0;
    for (auto _ : state) {
        BusyLoop loop(busy);
        for (const int turn : {0, 90, 180, 270}) {
            GrayPage turned = lv::orienttest::turnPage(upright, turn);
            _P2IIMG view = lv::orienttest::grayView(turned);
            const double c0 = processCpu();
            if (dudoru_init(kDudoruJapanese) != 0) {
                state.SkipWithError("the page engine did not start");
                return;
            }
            int dir = 0;
            int language = kLangJapanese;
            std::uint16_t request = 7;
            g_nInitSupportLangMode = language;
            (void)P2ICMUKI_recog(&view, &dir, &language, 1, &request);
            (void)P2ICMUKI_end();
            ours += processCpu() - c0;
            oursRight += dir == lv::orienttest::codeForTurn(turn) ? 1 : 0;
            state.PauseTiming();
            const fs::path image = work / "turned.pgm";
            writePgm(image, turned);
            state.ResumeTiming();
            const fs::path report = work / "osd.txt";
            const double t =
                runChild({"tesseract", image.string(), "stdout", "--psm", "0", "--dpi", "300"},
                         {"OMP_THREAD_LIMIT=1"}, report);
            if (t < 0) {
                state.SkipWithError("tesseract did not run (package tesseract-ocr)");
                return;
            }
            theirs += t;
            // tesseract's rotation rights the page turned by `turn` when they add up to 360
            theirsRight += (tesseractRotate(report) + turn) % 360 == 0 ? 1 : 0;
            ++decisions;
        }
    }
    state.counters["ours_cpu_s_per_page"] = ours / decisions;
    state.counters["tesseract_osd_cpu_s_per_page"] = theirs / decisions;
    state.counters["ours_right"] = static_cast<double>(oursRight) / decisions;
    state.counters["tesseract_right"] = static_cast<double>(theirsRight) / decisions;
}
BENCHMARK(BM_JapaneseOrientation)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The engine start word and request word the orientation entry uses for a language.
std::uint32_t startWordOf(int language)
{
    switch (language) {
        case kLangEnglish:
            return 0;
        case kLangChineseSimplified:
            return kDudoruSimplifiedChinese;
        case kLangChineseTraditional:
            return kDudoruTraditionalChinese;
        case kLangKorean:
            return kDudoruKorean;
        default:
            return kDudoruJapanese;
    }
}

void BM_Orientation(benchmark::State& state)
{
    const MenuLanguage& l = menuLanguages()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(l.name);
    lv::bench::RecognitionLibraries& libs = libraries();
    if (!libs.ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return;
    }
    const fs::path work = libs.root() / (std::string(l.name) + "-orientation");
    fs::create_directories(work);
    pic_size_judg = true;  // the profile's small-page rule, as the entry reads it
    judge_size = 21.6;
    const std::vector<GrayPage> pages = {menuPage(l, 6, 10.5, nullptr),
                                         menuPage(l, l.vertical ? 20 : 24, 12, nullptr)};
    const bool mask7 = l.id == kLangJapanese || l.id == kLangRussian;
    double ours = 0;
    double theirs = 0;
    int oursRight = 0;
    int theirsRight = 0;
    int decisions = 0;
    for (auto _ : state) {
        for (const GrayPage& upright : pages) {
            for (const int turn : {0, 90, 180, 270}) {
                GrayPage turned = lv::orienttest::turnPage(upright, turn);
                _P2IIMG view = lv::orienttest::grayView(turned);
                const double c0 = processCpu();
                if (dudoru_init(startWordOf(l.id)) != 0) {
                    state.SkipWithError("the page engine did not start");
                    return;
                }
                int dir = 0;
                int language = l.id;
                std::uint16_t request = mask7 ? 7 : MUKI_REQ_PAGE;
                g_nInitSupportLangMode = language;
                (void)P2ICMUKI_recog(&view, &dir, &language, 1, &request);
                (void)P2ICMUKI_end();
                ours += processCpu() - c0;
                oursRight += dir == lv::orienttest::codeForTurn(turn) ? 1 : 0;
                state.PauseTiming();
                const fs::path image = work / "turned.pgm";
                writePgm(image, turned);
                state.ResumeTiming();
                const fs::path report = work / "osd.txt";
                const double t =
                    runChild({"tesseract", image.string(), "stdout", "--psm", "0", "--dpi", "300"},
                             {"OMP_THREAD_LIMIT=1"}, report);
                theirs += t < 0 ? 0 : t;
                theirsRight += t >= 0 && (tesseractRotate(report) + turn) % 360 == 0 ? 1 : 0;
                ++decisions;
            }
        }
    }
    state.counters["ours_cpu_s_per_page"] = ours / decisions;
    state.counters["tesseract_osd_cpu_s_per_page"] = theirs / decisions;
    state.counters["ours_right"] = static_cast<double>(oursRight) / decisions;
    state.counters["tesseract_right"] = static_cast<double>(theirsRight) / decisions;
}
BENCHMARK(BM_Orientation)
    ->DenseRange(0, 12, 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
