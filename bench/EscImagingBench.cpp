// ESC imaging benchmark: one A4 300-dpi colour face (2480 x 3508 out of 2592-pixel sensor
// lines) through the whole imaging engine, fed by a scanning thread through the ring, with
// the scanner corrections a calibrated unit carries; and the engine's two pixel stages alone.
//
// Ratio printed at the end (against a baseline measured in the same run):
//   whole face through the engine / bare 4:4:4 encode of the same face   at most 1.5
#include "BenchSupport.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/TraceLog.h"
#include "lvesc/FirmImage.h"
#include "lvplat/Jpeg.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Paints one synthetic page of sensor lines and shares it among four benchmarks, so their times
// refer to the same pixels. scanFace is the full path: a second thread copies the lines into a
// ring in transfers of 21, while the calling thread asks the engine for output blocks of 32 lines
// until the page is complete, then collects the JPEG. The two stage benchmarks call single engine
// methods on overlapping blocks, with no ring or thread. main finds the results for its ratios by
// the benchmarks' registered names.
constexpr std::uint32_t kSensor = 2592;  // 8.64 inches at 300 dpi
constexpr std::uint32_t kWidth = 2480;   // A4
constexpr std::uint32_t kHeight = 3508;
constexpr std::uint32_t kDataLines = kHeight + 40;  // the scanner reads a little past the page
constexpr std::uint32_t kDma = 21;                  // lines per transfer at 300 dpi
// The integer division comes first: 21 / 8 = 2, so a block is 32 lines and does not line up with
// the ring's 21-line transfers.
constexpr std::uint32_t kBlock = 16 * (kDma / 8);
constexpr std::uint32_t kStep = kSensor * 3;
// 9921 / 1200 * 300 = 2480.25 pixels, in step with kWidth; change the two together.
constexpr std::uint32_t kPaperWidth = 9921;  // A4 in 1/1200 inch

// A document: white paper, dark text strokes, a coloured band, a photo-like gradient.
const std::vector<std::uint8_t>& sensorLines()
{
    // Built on the first call and kept for the whole run, about 27.6 MB. The first caller may be
    // the scanning thread; C++ runs the initialiser once even if threads arrive together.
    static const std::vector<std::uint8_t> lines = [] {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(kStep) * kDataLines);
        for (std::uint32_t y = 0; y < kDataLines; ++y) {
            std::uint8_t* row = v.data() + static_cast<std::size_t>(y) * kStep;
            for (std::uint32_t x = 0; x < kSensor; ++x) {
                // Slanted strokes 7 pixels wide that shift every 11 lines, with the last 12 of
                // every 40 lines left blank. At y = 0 the ink covers x = 0 to 6 and starts again
                // at x = 63, where 63 / 7 = 9.
                const bool ink = ((x / 7 + y / 11) % 9 == 0) && (y % 40 < 28);
                const bool band = y > 300 && y < 700;
                const bool photo = y > 2000 && y < 2800 && x > 400 && x < 1600;
                std::uint8_t* p = row + 3 * x;
                if (photo) {
                    // The casts keep the low 8 bits, so the gradients can wrap: x / 5 reaches 256
                    // at x = 1280 and restarts from 0, which puts a hard edge inside the photo
                    // area.
                    p[0] = static_cast<std::uint8_t>(x / 5);
                    p[1] = static_cast<std::uint8_t>(y / 4);
                    p[2] = static_cast<std::uint8_t>((x + y) / 9);
                } else {
                    p[0] = ink ? 20 : band ? 210 : 245;
                    p[1] = ink ? 25 : band ? 120 : 244;
                    p[2] = ink ? 30 : band ? 60 : 240;
                }
            }
        }
        return v;
    }();
    return lines;
}

_vortan_image_info sourceGeometry()
{
    _vortan_image_info g;
    g.byImageComposition = kCompositionRgb;
    g.wXResolution = 300;
    g.wYResolution = 300;
    g.dwWidth = kSensor;
    g.dwBytePerLine = kStep;
    g.dwPaperWidth = kPaperWidth;
    g.byBitPerPixel = 8;
    return g;
}

_vortan_image_info windowGeometry()
{
    // Starting from the source geometry keeps resolution, composition and paper width equal on
    // both sides; only the width and the line size differ, 7440 bytes against 7776.
    _vortan_image_info g = sourceGeometry();
    g.dwWidth = kWidth;
    g.dwBytePerLine = kWidth * 3;
    return g;
}

K230_PARA_FROM_EEPROM calibratedUnit()
{
    // Zeroed first, so the four fields set below are the only difference from the run without
    // corrections.
    K230_PARA_FROM_EEPROM c{};
    c.s8XOffset[0] = 4;
    c.s8XMagnification[0] = 3;
    c.s8YMagnification[0] = -2;
    c.s8YThermistorMagnification[0] = -3;
    return c;
}

// The scanning thread feeds the ring while the imaging loop drives the engine block by block.
bool scanFace(FirmImage& engine, const K230_PARA_FROM_EEPROM& corrections, std::size_t* bytes)
{
    LvDevCtlK230_LoopBuffer ring;
    LvDevCtlK230_AutoBuffer out;
    if (ring.ResetBuffer(kStep, kDma, 100) != 0 || out.ResetBuffer() != 0) {
        return false;
    }
    // The thread holds a reference to ring, so it has to be joined before this function returns.
    std::thread scanning([&ring] {
        const std::vector<std::uint8_t>& lines = sensorLines();
        for (std::uint32_t from = 0; from < kDataLines; from += kDma) {
            char* block = nullptr;
            if (ring.GetBlockPtrToWrite(&block, kWaitForever) != 0) {
                return;
            }
            // 3548 lines make 168 full transfers and a last one of 20 lines; without the limit the
            // copy would run past the end of the lines.
            const std::uint32_t count = std::min(kDma, kDataLines - from);
            std::memcpy(block, lines.data() + static_cast<std::size_t>(from) * kStep,
                        static_cast<std::size_t>(count) * kStep);
            (void)ring.EndWriteBlock(count * kStep, from + count == kDataLines);
        }
    });
    K230_CONTROL_PARA control;
    control.ucCompType = 0x81;
    control.ucCompArg = 5;
    _vortan_image_info source = sourceGeometry();
    _vortan_image_info block = windowGeometry();
    _vortan_image_info page = windowGeometry();
    page.dwLength = kHeight;
    std::uint32_t produced = 0;
    bool ok = true;
    for (bool last = false; !last && ok;) {
        std::uint32_t lines = kBlock;
        // Cuts the last block to what the page still needs: after 109 blocks 3488 lines are done,
        // 3488 + 32 passes 3508, so 20 are requested and last is set.
        if (produced + lines >= page.dwLength) {
            lines = page.dwLength - produced;
            last = true;
        }
        block.dwLength = lines;
        const std::int32_t r = engine.ExecImageProc(0, &ring, &source, &corrections, &out, &block,
                                                    &control, &page, nullptr, last);
        // A return of 3 ends the page early without counting as a failure. The line count is then
        // taken from block.dwLength, but never above the number requested.
        if (r == 3) {
            lines = std::min(lines, block.dwLength);
            last = true;
        } else if (r != 0) {
            ok = false;
            // The scanning thread waits for a free block with no time limit. Once this loop stops
            // reading, the cancel is what lets that wait end, so that the join below can return.
            ring.Cancel();
        }
        produced += lines;
        block.dwULY = produced;
    }
    scanning.join();
    char* data = nullptr;
    unsigned long size = 0;
    ok = ok && out.OutputPtr(&data, &size) == 0;
    *bytes = size;
    // The caller owns the buffer from OutputPtr and releases it with free. After a failure data is
    // still null, which free accepts.
    std::free(data);
    (void)engine.EndSheet();
    return ok;
}

void BM_EngineFace(benchmark::State& state)
{
    const K230_PARA_FROM_EEPROM corrections =
        state.range(0) != 0 ? calibratedUnit() : K230_PARA_FROM_EEPROM{};
    // One engine serves all iterations, which is why scanFace calls EndSheet after every face.
    FirmImage engine;
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (!scanFace(engine, corrections, &bytes)) {
            state.SkipWithError("imaging failed");
        }
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EngineFace)->ArgName("corrections")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_BareEncodeFace(benchmark::State& state)
{
    // the window of the same face, packed, encoded as the band builder encodes
    std::vector<std::uint8_t> face(static_cast<std::size_t>(kWidth) * 3 * kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        // Takes 2480 pixels from sensor pixel 55 onwards, dropping the 57 at the right, and packs
        // the lines without padding. This happens before the timed loop.
        std::memcpy(face.data() + static_cast<std::size_t>(y) * kWidth * 3,
                    sensorLines().data() + static_cast<std::size_t>(y) * kStep + 55 * 3,
                    kWidth * 3);
    }
    lv::plat::JpegEncodeOptions options;
    options.fullChroma = true;
    options.quality = lv::plat::jpegQualityFromScale(512);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        if (lv::plat::jpegCompress(face.data(), lv::plat::JpegPixels::RGB24, kWidth, kHeight,
                                   kWidth * 3, options, out) != lv::plat::JpegStatus::Ok) {
            state.SkipWithError("compression failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_BareEncodeFace)->Unit(benchmark::kMillisecond);

// The fringe limiter over the face's blocks of valid-area lines (margins included).
void BM_StageSaturation(benchmark::State& state)
{
    FirmImage engine;
    _vortan_image_info g = sourceGeometry();
    g.dwLength = kBlock + 3;
    const std::size_t blockBytes = static_cast<std::size_t>(kStep) * g.dwLength;
    for (auto _ : state) {
        for (std::uint32_t y = 0; y + g.dwLength <= kHeight; y += kBlock) {
            // The stage gets a fresh copy each time because sensorLines is shared and must stay
            // unchanged; the allocation and the copy are part of the measured time.
            FirmImageBuffer image(new std::uint8_t[blockBytes]);
            std::memcpy(image.get(), sensorLines().data() + static_cast<std::size_t>(y) * kStep,
                        blockBytes);
            if (!engine.AdjustSAT_2(&image, &g, 0)) {
                state.SkipWithError("no memory");
            }
            benchmark::DoNotOptimize(image.get());
        }
    }
}
BENCHMARK(BM_StageSaturation)->Unit(benchmark::kMillisecond);

// The remap of the face's blocks with a calibrated unit's fractional x and y positions.
void BM_StageRemap(benchmark::State& state)
{
    FirmImage engine;
    _vortan_image_info g = sourceGeometry();
    g.dwLength = kBlock + 3;
    const double kx = 1.003;
    const double ky = 0.9985;
    _vortan_image_info target = g;
    // Truncated to 2584 pixels, so the furthest x position is 2583 * 1.003 = 2590.7, still inside
    // the 2592-pixel source. Likewise y ends at 33 * 0.9985 = 32.95 of 35 lines.
    target.dwWidth = static_cast<std::uint32_t>(kSensor / kx);
    target.dwBytePerLine = target.dwWidth * 3;
    target.dwLength = kBlock + 2;
    std::vector<float> xMap(static_cast<std::size_t>(target.dwWidth) * target.dwLength);
    std::vector<float> yMap(xMap.size());
    for (std::uint32_t y = 0; y < target.dwLength; ++y) {
        for (std::uint32_t x = 0; x < target.dwWidth; ++x) {
            // Each entry is an absolute source position within the block, not an offset, so the
            // same two maps serve every block.
            xMap[y * target.dwWidth + x] = static_cast<float>(x) * static_cast<float>(kx);
            yMap[y * target.dwWidth + x] = static_cast<float>(ky) * static_cast<float>(y);
        }
    }
    for (auto _ : state) {
        for (std::uint32_t y = 0; y + g.dwLength <= kHeight; y += kBlock) {
            FirmImageBuffer out =
                engine.RemapImg(sensorLines().data() + static_cast<std::size_t>(y) * kStep, g,
                                xMap.data(), yMap.data(), target);
            benchmark::DoNotOptimize(out.get());
        }
    }
}
BENCHMARK(BM_StageRemap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    dwTrcOnOffFlg = 0;  // no trace ring is open here
    return lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
        std::printf("\nRatios measured in this run:\n");
        // The names must match what the library builds from the function, ArgName and Arg;
        // renaming a benchmark or its argument means changing them here too.
        reporter.printRatio("engine face, calibrated unit / bare encode",
                            "BM_EngineFace/corrections:1", "BM_BareEncodeFace", 1.5);
        reporter.printRatio("engine face, no corrections / bare encode",
                            "BM_EngineFace/corrections:0", "BM_BareEncodeFace", 1.5);
    });
}
