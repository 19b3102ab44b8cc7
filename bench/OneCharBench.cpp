// Single-character recognition of rendered glyphs (kanji, kana, Latin letters and digits at
// 32 and 48 pixels) against the generated dictionary: recognitions per second, as a ratio
// to two floors measured in the same run on the same characters: the feature extraction
// alone (clean-up, enlargement, profiles, every feature including the outline directions),
// and a plain pass that counts the black pixels of each character box.
#include "BenchSupport.h"
#include "Features.h"
#include "GlyphRenderer.h"

#include "lvonechar/OneChar.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using lv::onechar::glyphs::GlyphImage;

// Pairs a rendered glyph with the Shift-JIS code that counts as the right answer for it.
struct Sample
{
    GlyphImage image;
    std::uint16_t code;
};

// The list is built on the first call and shared afterwards, so the three benchmarks work through
// identical characters. Each benchmark fetches it before its timing loop, which keeps rendering
// out of the measured time.
const std::vector<Sample>& samples()
{
    static const std::vector<Sample> all = [] {
        std::vector<Sample> out;
        auto gothic = lv::onechar::glyphs::GlyphRenderer::open(LV_FONT_GOTHIC);
        auto sans = lv::onechar::glyphs::GlyphRenderer::open(LV_FONT_SANS);
        if (!gothic || !sans) {
            std::fprintf(stderr, "fonts missing\n");
            std::exit(1);
        }
        auto add = [&](lv::onechar::glyphs::GlyphRenderer& r, std::uint16_t code, bool latin) {
            char32_t c = lv::onechar::glyphs::unicodeOfSjis(code);
            // The fixed strides can land on values that are no Shift-JIS character: two steps of
            // 53 from 0x889F give 0x8909, whose second byte is out of range. Codes that convert to
            // 0 are dropped here.
            if (c == 0) {
                return;
            }
            if (latin) {
                // Maps a full-width form to its ASCII counterpart, so the Latin font is asked for
                // an ordinary letter or digit: U+FF10 becomes 0x30, the digit 0. The sample still
                // keeps the full-width Shift-JIS code, here 0x824F, as its expected answer.
                c = c - 0xFF01 + 0x21;
            }
            for (const int size : {32, 48}) {
                lv::onechar::glyphs::RenderOptions o;
                o.emPixels = size;
                Sample s{{}, code};
                // A size that fails to render adds no sample, so a character may contribute two,
                // one or none.
                if (r.render(c, o, &s.image)) {
                    out.push_back(std::move(s));
                }
            }
        };
        for (std::uint16_t code = 0x889F; code <= 0x9872; code += 53) {
            add(*gothic, code, false);
        }
        for (std::uint16_t code = 0x829F; code <= 0x8396; code += 7) {
            add(*gothic, code, false);
        }
        for (std::uint16_t code = 0x824F; code <= 0x829A; code += 3) {
            add(*sans, code, true);
        }
        return out;
    }();
    return all;
}

// Owns the recogniser's work block for one benchmark run, with the dictionary loaded into it for
// as long as the object lives.
class Table
{
public:
    Table() : m_block(std::calloc(1, kRecWorkTableBytes))
    {
        if (rec_pro_start(LV_ONECHAR_DIC, 0, nullptr, get()) != 0) {
            std::fprintf(stderr, "cannot load %s\n", LV_ONECHAR_DIC);
            std::exit(1);
        }
    }
    ~Table()
    {
        // The recogniser must finish with the block before the memory is released, since it is
        // handed that same block here.
        rec_pro_end(1, nullptr, get());
        std::free(m_block);
    }
    REC_WORKTABLE* get() { return static_cast<REC_WORKTABLE*>(m_block); }

private:
    void* m_block;
};

void BM_Recognise(benchmark::State& state)
{
    // Constructed ahead of the loop, so loading the dictionary is not timed.
    Table table;
    const std::vector<Sample>& all = samples();
    int right = 0;
    for (auto _ : state) {
        // Restarting the count on each pass leaves the result of a single pass for the percentage,
        // however many iterations run.
        right = 0;
        for (const Sample& s : all) {
            const GlyphImage& img = s.image;
            // Line bounds differ from glyph to glyph, so they are set again before each
            // recognition. Right edges are inclusive: an image 40 pixels wide passes 39.
            rec_strinf_set(0, img.lineTop, img.width - 1, img.lineBottom, 0, table.get());
            std::uint16_t codes[10];
            std::int32_t count = 0;
            std::int32_t status = 0;
            std::int32_t distance = 0;
            if (rec_pro_onechar(img.bits.data(), img.bytesPerRow, 0, 0, img.width - 1,
                                img.height - 1, codes, &count, &status, &distance, kRecKindAll, 0,
                                table.get()) != 0) {
                state.SkipWithError("rec_pro_onechar failed");
                return;
            }
            // Only the first candidate counts as a correct reading. The count is tested first
            // because codes is uninitialised until the recogniser fills it.
            right += count > 0 && codes[0] == s.code ? 1 : 0;
            benchmark::DoNotOptimize(distance);
        }
    }
    // One iteration covers the whole list, so multiplying by its size turns the reported rate into
    // characters per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(all.size()));
    state.counters["read_right_%"] = 100.0 * right / static_cast<double>(all.size());
}
BENCHMARK(BM_Recognise)->Unit(benchmark::kMillisecond);

void BM_FeaturesOnly(benchmark::State& state)
{
    // One profile buffer is allocated up front and reused, so its allocation stays out of the
    // measured time.
    auto prof = std::make_unique<lv::onechar::Profiles>();
    const std::vector<Sample>& all = samples();
    for (auto _ : state) {
        for (const Sample& s : all) {
            const GlyphImage& img = s.image;
            lv::onechar::MOJI_PATTERN p{};
            lv::onechar::CharacterShape shape;
            lv::onechar::takeFeatures(img.bits.data(), img.bytesPerRow,
                                      {0, 0, img.width - 1, img.height - 1}, *prof, p, &shape);
            // Works on the profiles and pattern that takeFeatures was just given, so it has to
            // come second.
            lv::onechar::make_pat_otld(*prof, p);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_FeaturesOnly)->Unit(benchmark::kMillisecond);

void BM_BoxPass(benchmark::State& state)
{
    const std::vector<Sample>& all = samples();
    for (auto _ : state) {
        long black = 0;
        for (const Sample& s : all) {
            const GlyphImage& img = s.image;
            for (int y = 0; y < img.height; ++y) {
                for (int x = 0; x < img.width; ++x) {
                    black += img.black(x, y) ? 1 : 0;
                }
            }
        }
        // Without a visible use of the sum, the compiler could drop the counting loops and the
        // floor would measure nothing.
        benchmark::DoNotOptimize(black);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_BoxPass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return lv::bench::runBenchmarks(argc, argv, [&](const lv::bench::RatioReporter& reporter) {
        const double recognise = reporter.seconds("BM_Recognise");
        const double features = reporter.seconds("BM_FeaturesOnly");
        const double pass = reporter.seconds("BM_BoxPass");
        // All three times must be positive, which also keeps zero out of the divisors. Each time
        // covers the same list, so their quotient is also the per-character ratio: 12 ms against 4
        // ms prints 3.00x.
        if (recognise > 0 && features > 0 && pass > 0) {
            std::printf(
                "%zu characters: a recognition takes %.2fx the feature extraction and %.2fx a "
                "plain pass over the box\n",
                samples().size(), recognise / features, recognise / pass);
        }
    });
}
