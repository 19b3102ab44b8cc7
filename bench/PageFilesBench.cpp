// Page files benchmark: one A4 300-dpi colour page (2480 x 3508) and one 1-bit page, and an
// A4 text page at 600 ppi in black and white (the bytes each stores in a PDF).
//
// Ratios printed at the end (each against a baseline measured in the same run):
//   PDF_AddImage colour / bare JPEG compression (fitted tables)   at most 1.1
//   PDF_AddImage 1-bit  / zlib level 6 and Group 4 of its data     at most 1.1
//                         + the write
//   QDRotateEx by 3 degrees / one copying pass                    under 4
// Sizes printed: the colour page's JPEG with fitted and with typical Huffman tables, the
// 600-ppi text page in the PDF against zlib level 6 of its rows (goal: at most 300 KB), and
// both 1-bit pages in Flate and in Group 4 alone.
#include "BenchSupport.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/LVIMG.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/PdfPage.h"
#include "lvcore/TraceLog.h"
#include "lvimgtest/SyntheticPage.h"
#include "lvplat/Jpeg.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/TiffFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
// Sixteen-bit so that the two go straight into the braces of a Rect, whose order is height before
// width.
constexpr std::int16_t kWidth = 2480;
constexpr std::int16_t kHeight = 3508;
// The PDF benchmarks and their peers run this same fixed number of iterations. The bytes per page
// of a PDF therefore include a twentieth of what the document itself adds around its pages.
constexpr int kPdfPages = 20;

// Depth 32 writes four bytes a pixel; other depths take the one-bit branch, so only 32 and 1 make
// sense here. The caller owns the page. A failed allocation aborts, since no benchmark could run
// without its page.
LVIMG* makePage(std::int32_t depth)
{
    const Rect r{0, 0, kHeight, kWidth};
    LVIMG* p = nullptr;
    if (CreateNewLVIMGPtr(&p, &r, depth) != 0) {
        std::abort();
    }
    // a document-like page: white paper, dark text strokes, a coloured band
    for (std::int32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* row = p->data + static_cast<std::size_t>(y) * p->rowBytes;
        for (std::int32_t x = 0; x < kWidth; ++x) {
            // Cells 7 pixels wide and 11 rows high, one in nine inked. In rows 0 to 10 the ink
            // covers x 0 to 6 and again 63 to 69; in rows 11 to 21 it starts at x 56, so the
            // strokes slant. The last 12 of every 40 rows stay blank, like the gaps between lines.
            const bool ink = ((x / 7 + y / 11) % 9 == 0) && (y % 40 < 28);
            if (depth == 32) {
                const bool band = y > 300 && y < 700;
                // The first byte of a pixel is unused and red, green and blue follow, the layout
                // that jpegCompressColour names as XRGB32. Ink is tested before the band, so
                // strokes stay dark in rows 301 to 699 too.
                row[4 * x] = 0;
                row[4 * x + 1] = ink ? 20 : band ? 210 : 245;
                row[4 * x + 2] = ink ? 25 : band ? 120 : 244;
                row[4 * x + 3] = ink ? 30 : band ? 60 : 240;
            } else {
                // The leftmost pixel is the highest bit of its byte: x = 10 falls in byte 1 with
                // mask 0x20. A set bit is ink. Paper bits are cleared explicitly, so the result
                // does not rest on what a new page holds.
                const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
                row[x >> 3] = ink ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            }
        }
    }
    return p;
}

// Same bounds and depth as the source give the same row layout, which lets one memcpy take the
// whole buffer, row padding included. The caller must dispose of the copy.
LVIMG* copyOf(const LVIMG* page)
{
    const Rect r{0, 0, static_cast<std::int16_t>(page->height),
                 static_cast<std::int16_t>(page->width)};
    LVIMG* p = nullptr;
    if (CreateNewLVIMGPtr(&p, &r, page->depth) != 0) {
        std::abort();
    }
    std::memcpy(p->data, page->data, page->size);
    return p;
}

const LVIMG& colourPage()
{
    // Built on the first call and kept until the process ends, so callers must neither change nor
    // dispose of it. The benchmarks fetch it before their timed loop, which keeps the drawing out
    // of the measurements.
    static LVIMG* page = makePage(32);
    return *page;
}

const LVIMG& bitsPage()
{
    static LVIMG* page = makePage(1);
    return *page;
}

// A4 at 600 ppi: lines of text, binarised, as a black-and-white scan of a letter.
const LVIMG& textPage600()
{
    static LVIMG* page = [] {
        // Twice the pixel width and height of the 300-dpi pages, hence the same paper size. The
        // slight skew keeps the text lines from lying exactly along the pixel rows.
        lv::imgtest::PageSpec spec;
        spec.width = 4960;
        spec.height = 7016;
        spec.dpi = 600;
        spec.skewDegrees = 0.4;
        const lv::imgtest::MonoPage mono = lv::imgtest::makeMonoPage(spec);
        const Rect r{0, 0, static_cast<std::int16_t>(mono.height),
                     static_cast<std::int16_t>(mono.width)};
        LVIMG* p = nullptr;
        if (CreateNewLVIMGPtr(&p, &r, 1) != 0) {
            std::abort();
        }
        // The two images may pad their rows differently, so each row is placed by its own stride
        // and the shorter stride limits the copy. The pixels themselves need 4960 / 8 = 620 bytes
        // a row.
        for (int y = 0; y < mono.height; ++y) {
            std::memcpy(p->data + static_cast<std::size_t>(y) * p->rowBytes,
                        mono.bits.data() + static_cast<std::size_t>(y) * mono.bpl,
                        static_cast<std::size_t>(std::min(p->rowBytes, mono.bpl)));
        }
        return p;
    }();
    return *page;
}

// Each benchmark stores its result under a label and main prints them. A repeated run overwrites
// its entry, and a benchmark that was filtered out leaves none.
std::map<std::string, double> gBytes;  // sizes for the summary

fs::path scratch()
{
    const fs::path dir = fs::temp_directory_path() / "lv_bench_pagefiles";
    fs::create_directories(dir);
    return dir;
}

// Both callers use the same pixels and quality, so the difference in size comes from the Huffman
// tables alone.
void jpegCompressColour(benchmark::State& state, bool fitted)
{
    const LVIMG& page = colourPage();
    lv::plat::JpegEncodeOptions o;
    // 512 is also the quality addPages gives to PDF_AddImage, which keeps the ratio between the
    // two a like-for-like one.
    o.quality = lv::plat::jpegQualityFromScale(512);
    o.xDpi = o.yDpi = 300;
    o.optimizeHuffman = fitted;
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        if (lv::plat::jpegCompress(page.data, lv::plat::JpegPixels::XRGB32, kWidth, kHeight,
                                   page.rowBytes, o, out) != lv::plat::JpegStatus::Ok) {
            state.SkipWithError("compression failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    gBytes[fitted ? "colour JPEG, fitted Huffman tables" : "colour JPEG, typical Huffman tables"] =
        static_cast<double>(out.size());
}

void BM_JpegCompressColour(benchmark::State& state) { jpegCompressColour(state, true); }
BENCHMARK(BM_JpegCompressColour)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

void BM_JpegCompressColourTypicalTables(benchmark::State& state)
{
    jpegCompressColour(state, false);
}
BENCHMARK(BM_JpegCompressColourTypicalTables)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

void BM_JpegDecompressColour(benchmark::State& state)
{
    const LVIMG& page = colourPage();
    ImageDescription desc;
    desc.hRes = desc.vRes = 300;
    JpegHandle data = nullptr;
    // Compressed once ahead of the loop, so only decoding and freeing the results are timed.
    if (QTJPEG_CompressJPEG(&page, &desc, 512, 0, &data) != 0) {
        state.SkipWithError("compression failed");
        return;
    }
    for (auto _ : state) {
        ImageDescription* d = nullptr;
        LVIMG* decoded = nullptr;
        if (QTJPEG_ReadJPEG(data->data(), static_cast<std::uint32_t>(data->size()), &d, &decoded) !=
            0) {
            state.SkipWithError("decoding failed");
        }
        DisposeLVIMG(decoded);
        DisposeImageDescription(d);
    }
    DisposeJpegHandle(data);
}
BENCHMARK(BM_JpegDecompressColour)->Unit(benchmark::kMillisecond);

// Type 0 hands over a page that the call disposes of, so every iteration needs a fresh copy. Type
// 2 passes the shared static page itself and relies on the call leaving it intact.
void addPages(benchmark::State& state, const LVIMG& source, std::uint16_t type, const char* label)
{
    fs::path url = scratch() / (type == 0 ? "colour.pdf" : "bits.pdf");
    // A file left by an interrupted run must not count towards the size measured below.
    fs::remove(url);
    PdfContextRef pdf = nullptr;
    if (PDF_Start(&url, &pdf) != 0) {
        state.SkipWithError("PDF_Start failed");
        return;
    }
    ImageDescription desc;
    desc.hRes = desc.vRes = 300;
    desc.depth = static_cast<std::int16_t>(source.depth);
    PdfFileTotals totals;
    // The first copy is made before timing starts; later ones are made while the timer is paused.
    LVIMG* page = type == 0 ? copyOf(&source) : nullptr;
    for (auto _ : state) {
        PdfAddImageOptions options;
        options.quality = 512;
        options.volume = url.parent_path();
        options.pageCount = 1;
        // The request takes the address of a mutable page pointer, hence the cast and this local
        // variable.
        LVIMG* current = type == 0 ? page : const_cast<LVIMG*>(&source);
        LV_PAGE_COMPRESS compress{type, &current, &desc, 0, 1};
        if (PDF_AddImage(pdf, &compress, options, &totals) != 0) {
            state.SkipWithError("PDF_AddImage failed");
            break;
        }
        if (type == 0) {
            // A copy moves 2480 x 3508 x 4 bytes, about 35 MB, which would otherwise weigh on the
            // measured time.
            state.PauseTiming();  // the colour page is disposed once compressed
            page = copyOf(&source);
            state.ResumeTiming();
        }
    }
    // The refill after the last iteration was never handed over, so it is freed here. For 1-bit
    // types the pointer is null, and the shared page is not touched.
    DisposeLVIMG(page);
    // The document has to be ended before its size is read, so that whatever closing it writes is
    // counted.
    if (PDF_End(&pdf) != 0) {
        state.SkipWithError("PDF_End failed");
    }
    std::error_code ec;
    // With the error code a missing file merely leaves out the size instead of throwing. The
    // iteration check guards the division.
    const auto size = fs::file_size(url, ec);
    if (!ec && state.iterations() > 0) {
        state.counters["bytes_per_page"] =
            static_cast<double>(size) / static_cast<double>(state.iterations());
        gBytes[label] = state.counters["bytes_per_page"];
    }
    fs::remove(url);
}

void BM_PdfAddImageColour(benchmark::State& state)
{
    addPages(state, colourPage(), 0, "PDF colour page");
}
BENCHMARK(BM_PdfAddImageColour)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

void BM_PdfAddImageBits(benchmark::State& state)
{
    addPages(state, bitsPage(), 2, "PDF 1-bit page");
}
BENCHMARK(BM_PdfAddImageBits)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

void BM_PdfAddImageText600(benchmark::State& state)
{
    addPages(state, textPage600(), 2, "PDF 600-ppi text page");
}
BENCHMARK(BM_PdfAddImageText600)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

// The peer for a 1-bit page: its rows without padding through zlib at level 6 and through
// libtiff's Group 4 coder, the smaller written to a file (the PDF writer keeps the smaller of
// its Flate and Group 4 codings).
void zlibAndWrite(benchmark::State& state, const LVIMG& page, const char* label)
{
    // Whole bytes a row, rounded up: 2480 pixels take 310 bytes, and 2481 would take 311.
    const std::size_t packed = (static_cast<std::size_t>(page.width) + 7) / 8;
    std::vector<std::uint8_t> rows(packed * static_cast<std::size_t>(page.height));
    // compressBound gives zlib's worst case, so compress2 cannot run out of room even on rows that
    // do not shrink.
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(rows.size())));
    std::vector<std::uint8_t> spare;
    std::vector<std::uint8_t> g4;
    const fs::path path = scratch() / "raw.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    uLongf length = 0;
    for (auto _ : state) {
        for (std::int32_t y = 0; y < page.height; ++y) {
            std::memcpy(rows.data() + static_cast<std::size_t>(y) * packed,
                        page.data + static_cast<std::size_t>(y) * page.rowBytes, packed);
        }
        // compress2 reads the capacity from this variable and writes the compressed size back, so
        // it must be reset on each pass. Otherwise the previous result would become the next
        // capacity.
        length = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &length, rows.data(), static_cast<uLong>(rows.size()), 6) !=
                Z_OK ||
            lv::plat::encodeG4(rows.data(), packed, static_cast<std::uint32_t>(page.width),
                               static_cast<std::uint32_t>(page.height), spare, &g4) != 0) {
            state.SkipWithError("coding failed");
        }
        // length follows the coding that was written, so the figure reported after the loop is the
        // smaller one. A tie goes to zlib.
        if (g4.size() < length) {
            length = static_cast<uLongf>(g4.size());
            std::fwrite(g4.data(), 1, g4.size(), f);
        } else {
            std::fwrite(out.data(), 1, length, f);
        }
    }
    std::fclose(f);
    fs::remove(path);
    state.counters["bytes"] = static_cast<double>(length);
    gBytes[label] = static_cast<double>(length);
}

void BM_ZlibAndWriteBits(benchmark::State& state)
{
    zlibAndWrite(state, bitsPage(), "zlib 6 or Group 4 of the 1-bit page");
}
BENCHMARK(BM_ZlibAndWriteBits)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

void BM_ZlibAndWriteText600(benchmark::State& state)
{
    zlibAndWrite(state, textPage600(), "zlib 6 or Group 4 of the 600-ppi text page");
}
BENCHMARK(BM_ZlibAndWriteText600)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

// The two lossless codings the PDF writer weighs for a 1-bit page, each alone.
void bitonalCoding(benchmark::State& state, const LVIMG& page, bool g4, const char* label)
{
    // Both buffers live outside the loop so their memory can be reused from one iteration to the
    // next.
    std::vector<std::uint8_t> spare;
    std::vector<std::uint8_t> out;
    const auto width = static_cast<std::uint32_t>(page.width);
    const auto height = static_cast<std::uint32_t>(page.height);
    const auto rowBytes = static_cast<std::size_t>(page.rowBytes);
    for (auto _ : state) {
        // The coders signal success differently: encodeG4 returns 0, flateBitonalRows returns
        // true. Both take the page's own stride, so no unpadded copy is made first.
        const bool ok =
            g4 ? lv::plat::encodeG4(page.data, rowBytes, width, height, spare, &out) == 0
               : lv::plat::flateBitonalRows(page.data, width, height, rowBytes, spare, out);
        if (!ok) {
            state.SkipWithError("coding failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    gBytes[label] = static_cast<double>(out.size());
}

void BM_Group4Bits(benchmark::State& state)
{
    bitonalCoding(state, bitsPage(), true, "Group 4 of the 1-bit page");
}
BENCHMARK(BM_Group4Bits)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

void BM_FlateBits(benchmark::State& state)
{
    bitonalCoding(state, bitsPage(), false, "Flate of the 1-bit page");
}
BENCHMARK(BM_FlateBits)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

void BM_Group4Text600(benchmark::State& state)
{
    bitonalCoding(state, textPage600(), true, "Group 4 of the 600-ppi text page");
}
BENCHMARK(BM_Group4Text600)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

void BM_FlateText600(benchmark::State& state)
{
    bitonalCoding(state, textPage600(), false, "Flate of the 600-ppi text page");
}
BENCHMARK(BM_FlateText600)->Unit(benchmark::kMillisecond)->Iterations(kPdfPages);

// One pass over the page's pixels copying them into a new page, as a rotation must.
void BM_CopyPassColour(benchmark::State& state)
{
    const LVIMG& page = colourPage();
    for (auto _ : state) {
        // Allocating and freeing the page are timed as well, as they are in the rotation benchmark
        // this one is the baseline for.
        LVIMG* out = copyOf(&page);
        benchmark::DoNotOptimize(out->data);
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_CopyPassColour)->Unit(benchmark::kMillisecond);

void BM_QDRotateExColour3Degrees(benchmark::State& state)
{
    const LVIMG& page = colourPage();
    ImageDescription desc;
    desc.depth = 32;
    for (auto _ : state) {
        // Passed by mutable address, so it is set afresh for each call and no iteration depends on
        // the one before.
        Rect rect{0, 0, kHeight, kWidth};
        LVIMG* out = nullptr;
        if (QDRotateEx(&page, &desc, &out, 3.0, &rect) != 0) {
            state.SkipWithError("QDRotateEx failed");
        }
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_QDRotateExColour3Degrees)->Unit(benchmark::kMillisecond);

void BM_ThumbnailColour(benchmark::State& state)
{
    const LVIMG& page = colourPage();
    ImageDescription desc;
    desc.depth = 32;
    desc.hRes = desc.vRes = 300;
    for (auto _ : state) {
        LVIMG* out = nullptr;
        if (QDCreateThumbNailImg(&page, &desc, &out) != 0) {
            state.SkipWithError("thumbnail failed");
        }
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_ThumbnailColour)->Unit(benchmark::kMillisecond);

void BM_ThumbnailBits(benchmark::State& state)
{
    const LVIMG& page = bitsPage();
    ImageDescription desc;
    desc.depth = 1;
    desc.hRes = desc.vRes = 300;
    // A new thumbnail is made and disposed of on each pass, so the time covers its release too.
    for (auto _ : state) {
        LVIMG* out = nullptr;
        if (QDCreateThumbNailImg(&page, &desc, &out) != 0) {
            state.SkipWithError("thumbnail failed");
        }
        DisposeLVIMG(out);
    }
}
BENCHMARK(BM_ThumbnailBits)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    dwTrcOnOffFlg = 0;  // no trace ring is open here; page writers normally log into one
    return lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
        std::printf("\nRatios measured in this run:\n");
        // The first benchmark is divided by the second, and the last number is the limit for the
        // ratio. The strings must match the registered function names, so renaming a benchmark
        // means changing them here.
        reporter.printRatio("PDF_AddImage colour / JPEG compression", "BM_PdfAddImageColour",
                            "BM_JpegCompressColour", 1.1);
        reporter.printRatio("PDF_AddImage 1-bit / zlib 6 + Group 4 + write", "BM_PdfAddImageBits",
                            "BM_ZlibAndWriteBits", 1.1);
        reporter.printRatio("PDF_AddImage 600-ppi text / zlib 6 + Group 4 + write",
                            "BM_PdfAddImageText600", "BM_ZlibAndWriteText600", 1.1);
        reporter.printRatio("QDRotateEx 3 degrees / one copying pass",
                            "BM_QDRotateExColour3Degrees", "BM_CopyPassColour", 4.0);
        std::printf("\nSizes:\n");
        // The map yields the labels in alphabetical order, not in the order the benchmarks ran.
        for (const auto& [name, bytes] : gBytes) {
            std::printf("%-48s %10.0f bytes\n", name.c_str(), bytes);
        }
    });
}
