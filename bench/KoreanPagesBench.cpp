// Korean pages the engine's tests never saw: their own text, set in both installed Hangul
// faces at several sizes and line counts, decided by the orientation entry's engine start and
// request word with searchable PDF on (the Korean mode) and off (the English menus' mode), in
// the four turns; and the upright pages read into a searchable PDF (gray JPEG and black and
// white, as the scan job stores them), their text against the page's.
//
//   BM_KoreanOrientation/<mode>  mode 4 (Korean) or 10 (English menus, searchable off):
//       right, wrong and undecided decisions; with mode 10 only upright pages must stay
//       unturned (a turned Korean page is kept as fed there).
//   BM_KoreanText/<mono>  the character error rate of every upright page's text layer.
//
// LV_BENCH_DETAIL=1 prints every page's decision or error rate on standard error;
// LV_BENCH_KEEP_PDF=<folder> keeps every page read and its searchable copy there.

#include "BenchSupport.h"
#include "OcrBenchSupport.h"

#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvdudoru/P2icMuki.h"
#include "lvorienttest/EditDistance.h"
#include "lvorienttest/PageViews.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/PdfWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::orienttest::GrayPage;

// Renders these sentences into a fixed set of page kinds and measures two things on them.
// BM_KoreanOrientation turns every page four ways, passes each to decide and sorts the returned
// code into counters. BM_KoreanText writes each upright page to a PDF, runs recognition on it,
// extracts the text with the pdftotext command and compares it with the text render collected.
// Both need the shared recognition libraries to be ready and stop with an error otherwise. The
// text benchmark reuses the same file names for every page, so each result has to be read before
// the next page is written.
const char* const kKorean[] = {
    "봄이 오면 마을 앞 개울가에 노란 꽃이 가득 핍니다.",
    "할머니께서는 매일 아침 시장에 가서 신선한 채소를 사 오십니다.",
    "이번 회의에서는 내년 예산과 새로운 사업 계획을 논의할 예정입니다.",
    "기차는 예정보다 십 분 늦게 서울역에 도착했습니다.",
    "아이들은 운동장에서 공을 차며 즐겁게 뛰어놀았습니다.",
    "계약서 사본에 서명하신 후 이달 말까지 보내 주시기 바랍니다.",
    "작은 서점 주인은 손님마다 읽을 만한 책을 한 권씩 추천해 줍니다.",
    "겨울 바다는 조용하고 차가웠지만 하늘은 맑게 개어 있었습니다.",
    "우리 팀은 지난 분기에 목표보다 높은 매출을 기록했습니다.",
    "주말에는 가족과 함께 산에 올라 도시락을 먹을 계획입니다.",
    "영수증과 청구서는 이름이 붙은 검색 가능한 파일이 됩니다.",
    "오래된 등대지기는 매일 밤 바다를 비추는 불을 켭니다.",
    "도서관 이용 시간은 평일 오전 아홉 시부터 오후 여섯 시까지입니다.",
    "그녀는 편지 끝에 다음 달에 꼭 다시 만나자고 적었습니다.",
    "새로 지은 다리 덕분에 두 마을 사이의 거리가 크게 줄었습니다.",
    "환자분께서는 식사 후 삼십 분 뒤에 이 약을 드시면 됩니다.",
    "가을이 깊어지자 산 전체가 붉고 노랗게 물들었습니다.",
    "고객 여러분의 소중한 의견을 바탕으로 서비스를 개선하겠습니다.",
    "그는 오랜 연구 끝에 마침내 새로운 치료법을 찾아냈습니다.",
    "비가 그친 뒤 골목길에는 흙냄새가 은은하게 퍼졌습니다.",
    "2024년 3월 15일 오후 2시에 본사 3층 회의실에서 만납니다.",
    "주문하신 상품은 내일 오전 중에 댁으로 배송될 예정입니다.",
    "어머니는 부엌 창가에 작은 화분 세 개를 나란히 놓으셨습니다.",
    "시험이 끝나자 학생들은 삼삼오오 모여 운동장으로 나갔습니다.",
};
// Taken from the array, 24 at present, so sentences can be added without touching the wrap-around
// in render.
constexpr int kKoreanLines = static_cast<int>(sizeof kKorean / sizeof kKorean[0]);

struct PageKind
{
    int lines;
    double points;
    int face;   // 0 Zen Hei, 2 Zen Hei Sharp
    int first;  // first line of the text
};

std::vector<PageKind> pageKinds()
{
    // 2 faces, 3 sizes and 6 line counts give 36 kinds, in the same order on every call, so both
    // benchmarks and repeated runs see the same pages.
    std::vector<PageKind> kinds;
    int first = 0;
    for (const int face : {0, 2}) {
        for (const double points : {10.5, 12.0, 14.0}) {
            for (const int lines : {3, 5, 6, 8, 12, 24}) {
                kinds.push_back({lines, points, face, first});
                // Steps of 7 through 24 sentences share no factor, so the starts run 0, 7, 14, 21,
                // 4 and so on, and none repeats within the first 24 kinds.
                first = (first + 7) % kKoreanLines;
            }
        }
    }
    return kinds;
}

GrayPage render(const PageKind& k, std::u32string* text = nullptr)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::cjkFont();
    spec.face = k.face;
    spec.points = k.points;
    for (int i = 0; i < k.lines; ++i) {
        // Wraps past the end of the list: a 5-line page starting at 21 uses sentences 21, 22, 23,
        // 0 and 1.
        spec.lines.push_back(lv::orienttest::utf32(kKorean[(k.first + i) % kKoreanLines]));
        // Appends without clearing, so the caller passes an empty string. The extra space after
        // the last line is evened out by oneSpace before the comparison.
        if (text != nullptr) {
            *text += spec.lines.back() + U' ';
        }
    }
    return lv::orienttest::renderTextPage(spec);
}

bool detail()
{
    const char* v = std::getenv("LV_BENCH_DETAIL");
    return v != nullptr && *v == '1';
}

lv::bench::RecognitionLibraries& libraries()
{
    // One instance shared by both benchmarks, created on first use and kept until the program
    // ends.
    static lv::bench::RecognitionLibraries l("lv-korean-pages");
    return l;
}

// The decision the orientation entry makes for the page in the mode.
int decide(GrayPage& page, int mode)
{
    _P2IIMG view = lv::orienttest::grayView(page);
    const std::uint32_t word = mode == kLangKorean ? kDudoruKorean : 0;
    if (dudoru_init(word) != 0) {
        // A failed start returns -1, which the caller counts as undecided, not as wrong.
        return -1;
    }
    // Starts at 0, so if the engine leaves it alone the page counts as undecided. The return value
    // of P2ICMUKI_recog is dropped; the decision comes back through dir alone.
    int dir = 0;
    int language = mode;
    std::uint16_t request = MUKI_REQ_PAGE;
    // Set before the recognition call, together with the language argument, so that both name the
    // same mode.
    g_nInitSupportLangMode = mode;
    (void)P2ICMUKI_recog(&view, &dir, &language, 1, &request);
    (void)P2ICMUKI_end();
    return dir;
}

void BM_KoreanOrientation(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    state.SetLabel(mode == kLangKorean ? "Korean" : "English menus");
    if (!libraries().ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return;
    }
    pic_size_judg = true;
    judge_size = 21.6;
    int right = 0;
    int wrong = 0;
    int undecided = 0;
    int uprightTurned = 0;
    int pages = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (const PageKind& k : pageKinds()) {
            const GrayPage upright = render(k);
            for (const int turn : {0, 90, 180, 270}) {
                GrayPage turned = lv::orienttest::turnPage(upright, turn);
                // Only decide lies between the two clock readings, so s_per_page leaves out
                // rendering and turning, which the benchmark's own time includes.
                const auto start = std::chrono::steady_clock::now();
                const int dir = decide(turned, mode);
                seconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++pages;
                const bool isRight = dir == lv::orienttest::codeForTurn(turn);
                // Zero, negative codes and 5 mean no decision. Any other code that differs from
                // the expected one is wrong.
                const bool isUndecided = dir <= 0 || dir == 5;
                right += isRight ? 1 : 0;
                undecided += isUndecided ? 1 : 0;
                wrong += !isRight && !isUndecided ? 1 : 0;
                // Codes 2 to 4 on a page fed upright mean it would be turned. Such a page adds to
                // wrong as well, so this counter is a part of that one, not an addition to it.
                uprightTurned += turn == 0 && dir >= 2 && dir <= 4 ? 1 : 0;
                if (detail()) {
                    std::fprintf(stderr, "mode %d face %d %4.1f pt %2d lines turn %3d: %d%s\n",
                                 mode, k.face, k.points, k.lines, turn, dir,
                                 isRight       ? ""
                                 : isUndecided ? "  (undecided)"
                                               : "  WRONG");
                }
            }
        }
    }
    state.counters["right"] = right;
    state.counters["wrong"] = wrong;
    state.counters["undecided"] = undecided;
    state.counters["upright_turned"] = uprightTurned;
    state.counters["pages"] = pages;
    state.counters["s_per_page"] = seconds / pages;
}
BENCHMARK(BM_KoreanOrientation)
    ->Arg(kLangKorean)
    ->Arg(kLangEnglish)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// One page into a one-page PDF as the scan job stores it: gray JPEG or 1-bit.
bool writePagePdf(const GrayPage& page, bool mono, const fs::path& file)
{
    lv::plat::PdfWriter writer;
    std::error_code ec;
    // The error code overload keeps a missing file, normal on the first page, from throwing.
    fs::remove(file, ec);
    if (writer.open(file, "Lumivane bench") != 0) {
        return false;
    }
    // PDF sizes are in points, 72 to the inch: 2480 pixels at 300 dpi would give 595.2 points.
    const float w = static_cast<float>(page.width) * 72.0f / static_cast<float>(page.dpi);
    const float h = static_cast<float>(page.height) * 72.0f / static_cast<float>(page.dpi);
    if (mono) {
        const lv::orienttest::MonoPage bits = lv::orienttest::toMono(page);
        if (writer.addBitonalPage(w, h, bits.bits.data(), static_cast<std::uint32_t>(bits.width),
                                  static_cast<std::uint32_t>(bits.height),
                                  static_cast<std::size_t>(bits.bpl)) != 0) {
            return false;
        }
    } else {
        std::vector<std::uint8_t> jpeg;
        if (!lv::bench::grayJpeg(page, &jpeg)) {
            return false;
        }
        if (writer.addJpegPage(w, h, jpeg, static_cast<std::uint32_t>(page.width),
                               static_cast<std::uint32_t>(page.height), 1) != 0) {
            return false;
        }
    }
    // The result of close counts too, since a page that was added is of no use if the file could
    // not be finished.
    return writer.close() == 0;
}

void BM_KoreanText(benchmark::State& state)
{
    const bool mono = state.range(0) != 0;
    state.SetLabel(mono ? "black and white" : "gray");
    lv::bench::RecognitionLibraries& libs = libraries();
    if (!libs.ready()) {
        state.SkipWithError("the recognition libraries did not start");
        return;
    }
    (void)libs.setLanguage(kLangKorean);
    // Gray and mono runs get separate folders, so neither can pick up the other's files.
    const fs::path work = libs.root() / (mono ? "mono" : "gray");
    fs::create_directories(work);
    const fs::path input = work / "page.pdf";
    const fs::path output = work / "searchable.pdf";
    const fs::path text = work / "text.txt";
    // The URL lists hold bare pointers into these two strings, so both must stay alive and
    // unchanged until the last run; c_str() on a temporary would dangle.
    const std::string in = input.string();
    const std::string out = output.string();
    const char* inputs[] = {in.c_str()};
    const char* outputs[] = {out.c_str()};
    const LvUrlList sources{1, inputs};
    const LvUrlList destinations{1, outputs};
    double worst = 0;
    double sum = 0;
    int over = 0;
    int pages = 0;
    for (auto _ : state) {
        for (const PageKind& k : pageKinds()) {
            // Drops the 3-line pages before rendering, leaving 30 of the 36 kinds.
            if (k.lines < 5) {
                continue;
            }
            std::u32string expected;
            const GrayPage page = render(k, &expected);
            state.PauseTiming();
            const bool written = writePagePdf(page, mono, input);
            state.ResumeTiming();
            if (!written) {
                state.SkipWithError("the page could not be written");
                return;
            }
            std::error_code ec;
            // Removes the previous page's result; otherwise a run that reported success without
            // writing a file would be scored on old text.
            fs::remove(output, ec);
            if (libs.run(&sources, 0, kLangKorean, nullptr, nullptr, &destinations, 1, 1) != 0) {
                state.SkipWithError("the searchable run failed");
                return;
            }
            state.PauseTiming();
            const std::string command =
                "pdftotext -enc UTF-8 '" + out + "' '" + text.string() + "'";
            std::u32string found;
            // If pdftotext fails, found stays empty and every expected character counts as an
            // error, a rate of 1.0. The old text file is not read in that case.
            if (std::system(command.c_str()) == 0) {
                found = lv::orienttest::oneSpace(lv::orienttest::utf32(lv::bench::readAll(text)));
            }
            // Both sides go through oneSpace, so differences in line breaks and runs of spaces do
            // not count as recognition errors.
            const std::u32string want = lv::orienttest::oneSpace(expected);
            // Edits divided by the expected length: 10 edits in 200 characters give 0.05, which is
            // not yet over the limit, while 11 are. Surplus text can push the rate above 1.
            const double cer = static_cast<double>(lv::orienttest::editDistance(want, found)) /
                               static_cast<double>(want.size());
            state.ResumeTiming();
            if (const char* keep = std::getenv("LV_BENCH_KEEP_PDF")) {
                // the page and its searchable copy, named by its kind
                const std::string name = std::string(mono ? "bw" : "gray") + "-face" +
                                         std::to_string(k.face) + "-" +
                                         std::to_string(static_cast<int>(k.points * 10)) + "pt-" +
                                         std::to_string(k.lines) + "lines";
                // Copy errors land here and are ignored, so a failed copy does not stop the run.
                // The folder has to exist already, as copy_file does not create it. A 12-line gray
                // page at 10.5 points is kept as gray-face0-105pt-12lines.pdf.
                std::error_code kept;
                fs::copy_file(input, fs::path(keep) / (name + ".pdf"),
                              fs::copy_options::overwrite_existing, kept);
                fs::copy_file(output, fs::path(keep) / (name + "-searchable.pdf"),
                              fs::copy_options::overwrite_existing, kept);
            }
            worst = std::max(worst, cer);
            sum += cer;
            over += cer > 0.05 ? 1 : 0;
            ++pages;
            if (detail()) {
                std::fprintf(stderr, "%s face %d %4.1f pt %2d lines: CER %.3f%s\n",
                             mono ? "b/w " : "gray", k.face, k.points, k.lines, cer,
                             cer > 0.05 ? "  OVER" : "");
            }
        }
    }
    state.counters["pages"] = pages;
    state.counters["over_5_percent"] = over;
    // The counters add up over the whole timed loop; with the single iteration registered below
    // they describe exactly one pass over the pages.
    state.counters["cer_mean"] = sum / pages;
    state.counters["cer_worst"] = worst;
}
BENCHMARK(BM_KoreanText)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
