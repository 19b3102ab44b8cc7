// Searchable PDF benchmark: a 20-page A4 300-dpi PDF written by the page writer, and the
// same pages written again with a recognised text layer over their copied image streams.
//
// Ratios printed at the end (each against a baseline measured in the same run):
//   text layer added to 20 pages / writing the 20 pages    reported; per page it must stay
//                                                          under 5% of a page's recognition
//                                                          (about a second), i.e. < 50 ms
#include "BenchSupport.h"
#include "PageImage.h"
#include "TextLayer.h"

#include "lvplat/Jpeg.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/PdfWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kWidth = 2480;
constexpr std::uint32_t kHeight = 3508;
constexpr int kPages = 20;

// The folder is created on the first call and its path kept for the rest of the run. The process
// id in its name keeps two runs at the same time from overwriting each other's files.
const fs::path& folder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("ocrhub-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Encoded once on the first call; every page of every written PDF then shares these bytes.
const std::vector<std::uint8_t>& pageJpeg()
{
    static const std::vector<std::uint8_t> jpeg = [] {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                // Gives slanted strokes 7 pixels wide, 63 apart, moving 7 pixels left every 11
                // rows: row 0 has ink at x = 0 to 6 and 63 to 69, row 11 at x = 56 to 62. Rows 28
                // to 39 of each 40 stay blank, like the gaps between text lines.
                const bool ink = ((x / 7 + y / 11) % 9 == 0) && (y % 40 < 28);
                pixels[static_cast<std::size_t>(y) * kWidth + x] = ink ? 30 : 240;
            }
        }
        std::vector<std::uint8_t> out;
        if (lv::plat::jpegCompress(pixels.data(), lv::plat::JpegPixels::Gray8, kWidth, kHeight,
                                   kWidth, {}, out) != lv::plat::JpegStatus::Ok) {
            std::abort();
        }
        return out;
    }();
    return jpeg;
}

// A failed step aborts the program, so no time is reported for an incomplete file.
void writeSource(const fs::path& path)
{
    fs::remove(path);
    lv::plat::PdfWriter writer;
    if (writer.open(path, "bench") != 0) {
        std::abort();
    }
    for (int p = 0; p < kPages; ++p) {
        // The page size is in points: 2480 * 72 / 300 = 595.2 and 3508 * 72 / 300 = 841.92.
        if (writer.addJpegPage(595.2f, 841.9f, pageJpeg(), kWidth, kHeight, 1) != 0) {
            std::abort();
        }
    }
    if (writer.close() != 0) {
        std::abort();
    }
}

// A page's words as the recognition gives them: 45 lines of 9 words.
struct WordList
{
    std::vector<tagPAGEOCRWORDRESULT> nodes;
    WordList()
    {
        const std::string words = "The quick brown fox jumps over the lazy dog";
        for (int line = 0; line < 45; ++line) {
            const int top = 800 - 16 * line;
            int x = 40;
            for (const char c : words) {
                tagPAGEOCRWORDRESULT n{};
                n.code = static_cast<std::uint16_t>(c);
                n.left = x;
                n.right = x + 6;
                n.top = top;
                n.bottom = top - 10;
                n.fontSize = c == ' ' ? 0 : 10;
                x += 6;
                nodes.push_back(n);
            }
            // Each line ends with a node holding only a line feed (code 10), which makes 43 + 1
            // nodes per line and 1980 in all.
            tagPAGEOCRWORDRESULT end{};
            end.code = 10;
            nodes.push_back(end);
        }
        // Linked only once the vector has stopped growing, because push_back may move the nodes
        // and leave earlier pointers dangling. The last node keeps the null next it was
        // initialised with, which ends the list.
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
            nodes[i].next = &nodes[i + 1];
        }
    }
};

void BM_WritePdf(benchmark::State& state)
{
    const fs::path path = folder() / "written.pdf";
    for (auto _ : state) {
        writeSource(path);
    }
}
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AddTextLayer(benchmark::State& state)
{
    const fs::path source = folder() / "source.pdf";
    // The source and the word list are made before the loop, so their cost stays out of the
    // measured time.
    writeSource(source);
    const WordList words;
    const fs::path out = folder() / "searchable.pdf";
    for (auto _ : state) {
        fs::remove(out);
        lv::plat::PdfDocument document;
        lv::plat::PdfWriter writer;
        // One set of fonts serves all 20 pages of an output file; its objects are written after
        // the last page and before the writer closes.
        lv::ocr::TextLayerFonts fonts;
        if (document.open(source) != 0 || writer.open(out, "bench") != 0) {
            std::abort();
        }
        for (int p = 0; p < kPages; ++p) {
            lv::plat::PdfPageImage image;
            if (document.pageImage(static_cast<std::size_t>(p), p + 1, &image) != 0) {
                std::abort();
            }
            lv::ocr::TextPage text;
            text.writer = &writer;
            text.fonts = &fonts;
            text.language = 10;
            // DrawPDF has to run first, as it fills the text page whose overlay and resources the
            // next call passes on; || keeps that order and skips the page if drawing fails.
            if (lv::ocr::DrawPDF(words.nodes.data(), text) != 0 ||
                writer.addImageStreamPage(595.2f, 841.9f, image.entries, image.raw, text.overlay(),
                                          text.resources()) != 0) {
                std::abort();
            }
        }
        if (fonts.writeObjects(writer) != 0 || writer.close() != 0) {
            std::abort();
        }
    }
    // Compares the last iteration's output with the source. Converting before subtracting lets a
    // smaller output show as a negative number instead of wrapping round.
    state.counters["bytes_over_source"] =
        static_cast<double>(fs::file_size(out)) - static_cast<double>(fs::file_size(source));
}
BENCHMARK(BM_AddTextLayer)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    return lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
        const double write = reporter.seconds("BM_WritePdf");
        const double layer = reporter.seconds("BM_AddTextLayer");
        if (write > 0 && layer > 0) {
            // For example, 0.4 s for the 20 pages is 20 ms per page and prints "ok", while 1.2 s
            // is 60 ms and prints "TOO SLOW".
            const double perPageMs = layer / kPages * 1000.0;
            std::printf("\nRatios measured in this run:\n");
            std::printf("  text layer over 20 pages / writing them: %.2f\n", layer / write);
            std::printf(
                "  text layer per page: %.2f ms (goal: under 50 ms, 5%% of a page's "
                "recognition) %s\n",
                perPageMs, perPageMs < 50.0 ? "ok" : "TOO SLOW");
        }
        // Removal comes last, since folder() does not create the directory again; the error code
        // keeps a failed removal from throwing.
        std::error_code ec;
        fs::remove_all(folder(), ec);
    });
}
