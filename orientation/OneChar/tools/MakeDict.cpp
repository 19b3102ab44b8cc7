// mkdict: writes the recognizer's main dictionary from installed fonts.
//
// Usage: mkdict --out FILE --sans F --sans-bold F --serif F --serif-bold F --gothic F
//               --mincho F
//
// Method
//   Every character of the dictionary (digits, Latin letters, kana, the symbols of the
//   first two code rows, the first level of kanji, and the turned forms that vertical lines
//   use) is rendered in each of its font families at five sizes, two weights, clean and
//   with rough edges and specks. The recognizer's own feature extraction reads every
//   rendering; the renderings that fall in the same special kind (ordinary, small, flat,
//   tall) make one entry: the mean of their feature vectors, and the range of their peaks,
//   stroke totals and balances. Entries are written sorted by their bun1 key.
//
// Notes
//   (1) Codes are Shift-JIS (code page 932); the glyph of a code comes through iconv.
//   (2) Noise is seeded from the code and the variant, so two runs write the same bytes.
#include "Features.h"
#include "GlyphRenderer.h"
#include "MojiPattern.h"
#include "WorkTable.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using lv::onechar::MOJI_PATTERN;
using lv::onechar::glyphs::GlyphImage;
using lv::onechar::glyphs::GlyphRenderer;
using lv::onechar::glyphs::RenderOptions;

// The first two families are the Latin fonts and the last two the Japanese ones; Worker::entries
// relies on that split. The last value only sizes the arrays.
enum Family
{
    kSans,
    kSerif,
    kGothic,
    kMincho,
    kFamilyCount,
};

struct FontFiles
{
    std::string regular[kFamilyCount];
    std::string bold[kFamilyCount];  // empty: the regular outline is grown instead
};

// One character to render, with the code it is filed under kept apart from the glyph drawn. The
// two differ for vertical forms, which draw the glyph of the horizontal code.
struct Job
{
    std::uint16_t code = 0;
    std::uint8_t classByte = 0;
    std::uint8_t direction = 0;  // 0x20 horizontal lines only, 0x40 vertical lines only
    char32_t cjkGlyph = 0;       // what the Japanese fonts render
    char32_t latinGlyph = 0;     // what the Latin fonts render; 0 when they have no part
    bool latinOnly = false;
    bool turned = false;
};

// Five sizes, two weights and clean or noisy make up to 20 renderings per family.
constexpr int kSizes[] = {20, 28, 38, 52, 70};
constexpr int kMinRenderings = 3;

// Characters whose horizontal form differs from the vertical one, and the codes of their
// vertical forms.
struct VerticalForm
{
    std::uint16_t horizontal;
    std::uint16_t vertical;
};
// Apart from the last row, the vertical codes lie outside the lead bytes scanned by
// dictionaryJobs, so their entries come only from this table. The last row keeps its code in both
// directions, and only the direction flag tells its two entries apart.
constexpr VerticalForm kVerticalForms[] = {
    {0x8169, 0x2E35},  // （
    {0x816A, 0x2E36},  // ）
    {0x816B, 0x2E37},  // 〔
    {0x816C, 0x2E38},  // 〕
    {0x8176, 0x2E40},  // 」
    {0x8171, 0x2E43},  // 〈
    {0x8172, 0x2E44},  // 〉
    {0x815B, 0x815B},  // ー
};

// A result of 0 means the code has no place in the dictionary, and dictionaryJobs skips it.
int classOf(std::uint16_t code)
{
    using namespace lv::onechar;
    // This has to be tested first, because the code also lies in the symbol range below.
    if (code == 0x815B) {
        return kClassKatakana;
    }
    // The lower bound leaves out 0x8140, the full-width space, which has no ink to read.
    if (code > 0x8140 && code <= 0x81FC) {
        return kClassSymbol;
    }
    if (code >= 0x824F && code <= 0x8258) {
        return kClassDigit;
    }
    if (code >= 0x8260 && code <= 0x8279) {
        return kClassUpperLatin;
    }
    if (code >= 0x8281 && code <= 0x829A) {
        return kClassLowerLatin;
    }
    if (code >= 0x829F && code <= 0x82F1) {
        return kClassHiragana;
    }
    if (code >= 0x8340 && code <= 0x8396) {
        return kClassKatakana;
    }
    if (code >= 0x889F && code <= 0x9872) {
        return kClassKanji;
    }
    return 0;
}

// Full-width forms are set as their plain Latin letters by the Latin fonts.
char32_t latinOf(char32_t c) { return c >= 0xFF01 && c <= 0xFF5E ? c - 0xFF01 + 0x21 : 0; }

// The first pass walks the codes and keeps those with a class and a character; the second adds the
// turned forms. The order is fixed, which matters later for entries with equal keys.
std::vector<Job> dictionaryJobs()
{
    std::vector<Job> jobs;
    for (int lead : {0x81, 0x82, 0x83, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E,
                     0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98}) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const auto code = static_cast<std::uint16_t>(lead << 8 | trail);
            // 0x7F is not a valid trail byte in Shift-JIS, though it falls inside the ranges of
            // classOf.
            const int cls = trail == 0x7F ? 0 : classOf(code);
            // The class ranges contain codes that stand for no character. The conversion gives 0
            // for them and they are dropped.
            const char32_t c = cls != 0 ? lv::onechar::glyphs::unicodeOfSjis(code) : 0;
            if (c == 0) {
                continue;
            }
            Job job;
            job.code = code;
            job.classByte = static_cast<std::uint8_t>(cls);
            job.cjkGlyph = c;
            // For the full-width digit one, U+FF11, this gives 0x31, the plain digit. Kana and
            // kanji get 0, which keeps them away from the Latin fonts.
            job.latinGlyph = latinOf(c);
            job.latinOnly = cls == lv::onechar::kClassDigit ||
                            cls == lv::onechar::kClassUpperLatin ||
                            cls == lv::onechar::kClassLowerLatin;
            for (const VerticalForm& v : kVerticalForms) {
                if (v.horizontal == code) {
                    // The upright form is barred from vertical lines because the turned form added
                    // below takes its place there.
                    job.direction = lv::onechar::kNotInVertical;
                }
            }
            jobs.push_back(job);
        }
    }
    for (const VerticalForm& v : kVerticalForms) {
        Job job;
        job.code = v.vertical;
        job.classByte = static_cast<std::uint8_t>(v.vertical == 0x815B ? lv::onechar::kClassKatakana
                                                                       : lv::onechar::kClassSymbol);
        // The glyph comes from the horizontal code and is turned when rendered.
        job.cjkGlyph = lv::onechar::glyphs::unicodeOfSjis(v.horizontal);
        job.direction = lv::onechar::kNotInHorizontal;
        job.turned = true;
        jobs.push_back(job);
    }
    return jobs;
}

// Sums of the renderings of one code that fell in one special kind.
struct Accumulator
{
    int n = 0;
    // These are sums of bytes; dividing them waits until entry, so rounding happens once per value
    // and not at each add.
    long long sdf[16] = {};
    long long peri[16] = {};
    long long mesh[16] = {};
    long long otld[lv::onechar::kOtldBytes] = {};
    // The ranges start inside out, low at the top and high at the bottom, so the first rendering
    // sets both ends.
    int colPeakLo = 255, colPeakHi = 0, rowPeakLo = 255, rowPeakHi = 0;
    int tywaLo = 32767, tywaHi = -32768, tysaLo = 32767, tysaHi = -32768;
    // Slot 0 records that a rendering without the gap was seen, slot 1 one with it.
    bool colGap[2] = {};
    bool rowGap[2] = {};

    void add(const MOJI_PATTERN& p)
    {
        ++n;
        for (int i = 0; i < 16; ++i) {
            sdf[i] += p.sdf[i];
            peri[i] += p.peri[i];
            mesh[i] += p.mesh[i];
        }
        for (int i = 0; i < lv::onechar::kOtldBytes; ++i) {
            otld[i] += p.otld[i];
        }
        colPeakLo = std::min<int>(colPeakLo, p.colPeakLo);
        colPeakHi = std::max<int>(colPeakHi, p.colPeakHi);
        rowPeakLo = std::min<int>(rowPeakLo, p.rowPeakLo);
        rowPeakHi = std::max<int>(rowPeakHi, p.rowPeakHi);
        tywaLo = std::min<int>(tywaLo, p.tywaLo);
        tywaHi = std::max<int>(tywaHi, p.tywaHi);
        tysaLo = std::min<int>(tysaLo, p.tysaLo);
        tysaHi = std::max<int>(tysaHi, p.tysaHi);
        colGap[p.colGap != 0 ? 1 : 0] = true;
        rowGap[p.rowGap != 0 ? 1 : 0] = true;
    }

    // Adding n / 2 rounds to the nearest value: with n = 3 a sum of 10 gives 3 and a sum of 11
    // gives 4. n must not be 0, which holds because entries drops groups that are too small.
    std::uint8_t mean(long long sum) const
    {
        return static_cast<std::uint8_t>(std::min<long long>(255, (sum + n / 2) / n));
    }

    MOJI_PATTERN entry(const Job& job, int kind) const
    {
        MOJI_PATTERN e{};
        lv::onechar::setCode(e, job.code);
        // Special kind and direction share this byte as separate bits.
        e.flag = static_cast<std::uint8_t>(kind | job.direction);
        e.classByte = job.classByte;
        for (int i = 0; i < 16; ++i) {
            e.sdf[i] = mean(sdf[i]);
            e.peri[i] = mean(peri[i]);
            e.mesh[i] = mean(mesh[i]);
        }
        for (int i = 0; i < lv::onechar::kOtldBytes; ++i) {
            e.otld[i] = mean(otld[i]);
        }
        e.colPeakLo = static_cast<std::uint8_t>(colPeakLo);
        e.colPeakHi = static_cast<std::uint8_t>(colPeakHi);
        e.rowPeakLo = static_cast<std::uint8_t>(rowPeakLo);
        e.rowPeakHi = static_cast<std::uint8_t>(rowPeakHi);
        e.tywaLo = static_cast<std::int16_t>(tywaLo);
        e.tywaHi = static_cast<std::int16_t>(tywaHi);
        e.tysaLo = static_cast<std::int16_t>(tysaLo);
        e.tysaHi = static_cast<std::int16_t>(tysaHi);
        // 2 means the renderings disagreed about the gap, 1 that each had it, 0 that none did.
        e.colGap = static_cast<std::uint8_t>(colGap[0] && colGap[1] ? 2 : colGap[1] ? 1 : 0);
        e.rowGap = static_cast<std::uint8_t>(rowGap[0] && rowGap[1] ? 2 : rowGap[1] ? 1 : 0);
        // The key is the sum of six sdf values, taken from the rounded means that go into the file
        // and not from the raw sums. It is at most 6 x 255 = 1530, so it fits 16 bits.
        int key = 0;
        for (int i = 6; i < 12; ++i) {
            key += e.sdf[i];
        }
        e.fileBun1Key = static_cast<std::int16_t>(key);
        return e;
    }
};

// Holds the fonts and the profile buffer of one thread. Renderers must not be shared between
// threads, so each thread builds its own Worker.
class Worker
{
public:
    explicit Worker(const FontFiles& fonts) : m_profiles(std::make_unique<lv::onechar::Profiles>())
    {
        for (int f = 0; f < kFamilyCount; ++f) {
            m_regular[f] = GlyphRenderer::open(fonts.regular[f]);
            if (!fonts.bold[f].empty()) {
                m_bold[f] = GlyphRenderer::open(fonts.bold[f]);
            }
            // A missing bold path is accepted, since the regular outline is grown instead; a bold
            // path that cannot be opened is a failure.
            m_ok = m_ok && m_regular[f] && (fonts.bold[f].empty() || m_bold[f]);
        }
    }

    bool ok() const { return m_ok; }

    // Families are kept apart, so one code can give several entries: one for each family and,
    // within it, one for each special kind with enough renderings. ok must be true before this is
    // called, as the regular renderers are used unchecked.
    std::vector<MOJI_PATTERN> entries(const Job& job)
    {
        std::vector<MOJI_PATTERN> out;
        for (int f = 0; f < kFamilyCount; ++f) {
            const bool latinFont = f == kSans || f == kSerif;
            const char32_t c = latinFont ? job.latinGlyph : job.cjkGlyph;
            // Digits and Latin letters are read from the two Latin fonts only. A symbol with a
            // plain Latin form can come from all four families, and a kanji from the two Japanese
            // ones.
            if (c == 0 || (job.latinOnly && !latinFont) || !m_regular[f]->has(c)) {
                continue;
            }
            // The map is ordered by kind, so the entries of a family come out in the same order in
            // each run.
            std::map<int, Accumulator> byKind;
            renderFamily(job, f, c, byKind);
            int total = 0;
            for (const auto& [kind, acc] : byKind) {
                total += acc.n;
            }
            for (const auto& [kind, acc] : byKind) {
                // A kind needs at least 3 renderings and a fifth of those that could be read: 4 of
                // 20, or 3 of 12, where a fifth would be only 2. This drops kinds that a few odd
                // renderings fell into.
                if (acc.n >= std::max(kMinRenderings, total / 5)) {
                    out.push_back(acc.entry(job, kind));
                }
            }
        }
        return out;
    }

private:
    void renderFamily(const Job& job, int f, char32_t c, std::map<int, Accumulator>& byKind)
    {
        GlyphImage img;
        for (const int size : kSizes) {
            for (int weight = 0; weight < 2; ++weight) {
                // The second weight uses the bold font when there is one and otherwise the regular
                // font with embolden set below.
                GlyphRenderer* r = weight == 1 && m_bold[f] ? m_bold[f].get() : m_regular[f].get();
                for (int noisy = 0; noisy < 2; ++noisy) {
                    RenderOptions o;
                    o.emPixels = size;
                    // Growth follows the size, one twentieth of the em in 1/64 pixel: 64, or one
                    // pixel, at size 20 and 224, or 3.5 pixels, at size 70.
                    o.embolden = weight == 1 && !m_bold[f] ? size * 64 / 20 : 0;
                    o.turnClockwise = job.turned;
                    o.noisePermille = noisy != 0 ? 120 : 0;
                    o.specks = noisy != 0 ? 3 : 0;
                    // Whether the rendering is noisy is left out of the seed, because the clean
                    // one draws no noise.
                    o.seed =
                        static_cast<std::uint32_t>(job.code) * 131u + f * 17u + size * 3u + weight;
                    // Renderings that fail are left out of the total as well, so the share asked
                    // for in entries counts only those that were read.
                    if (!r->render(c, o, &img)) {
                        continue;
                    }
                    MOJI_PATTERN p{};
                    lv::onechar::CharacterShape shape;
                    // The box corners are inclusive, hence the - 1.
                    const lv::onechar::Box box{0, 0, img.width - 1, img.height - 1};
                    if (lv::onechar::takeFeatures(img.bits.data(), img.bytesPerRow, box,
                                                  *m_profiles, p, &shape) != 0) {
                        continue;
                    }
                    // The profile buffer is filled by takeFeatures for this image and used again
                    // here, so the two calls must stay together and in this order.
                    lv::onechar::make_pat_otld(*m_profiles, p);
                    // The special kind is judged from the em size and the extent of the character,
                    // and has to be settled before specialKind picks the group below.
                    lv::onechar::spmoji_jug_mem(size, shape.extent.width(), shape.extent.height(),
                                                p);
                    byKind[lv::onechar::specialKind(p)].add(p);
                }
            }
        }
    }

    std::unique_ptr<GlyphRenderer> m_regular[kFamilyCount];
    std::unique_ptr<GlyphRenderer> m_bold[kFamilyCount];
    std::unique_ptr<lv::onechar::Profiles> m_profiles;
    bool m_ok = true;
};

bool writeDictionary(const std::filesystem::path& out, const std::vector<MOJI_PATTERN>& entries)
{
    std::uint8_t header[lv::onechar::kFileHeaderBytes] = {};
    header[0] = 1;  // validity word
    const auto count = static_cast<std::uint32_t>(entries.size());
    for (int i = 0; i < 4; ++i) {
        // The count is stored lowest byte first, whatever the byte order of the machine: 300
        // becomes 44, 1, 0, 0.
        header[lv::onechar::kHeaderCountOffset + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    header[lv::onechar::kHeaderOptionOffset] = 1;  // prefer 東 over 束 when they tie
    // The data goes to a neighbouring file that is renamed once complete, so a failed write leaves
    // an existing dictionary as it was.
    const std::filesystem::path temp = out.string() + ".part";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(header), sizeof header);
        for (const MOJI_PATTERN& e : entries) {
            // Only the leading kFileRecordBytes of the struct are written. The file format is
            // therefore the memory layout of those fields, and moving one of them changes the
            // format.
            f.write(reinterpret_cast<const char*>(&e), lv::onechar::kFileRecordBytes);
        }
        // A file that could not be opened is caught here too, since the stream then stays in its
        // failed state through the writes.
        if (!f.flush()) {
            return false;
        }
    }
    std::error_code ec;
    // The inner block has closed the stream by now, so the file is complete before it takes its
    // final name.
    std::filesystem::rename(temp, out, ec);
    return !ec;
}

// The result is the exit code for a wrong command line, 2; main returns 1 when a font or the
// output fails.
int usage()
{
    std::fprintf(stderr,
                 "usage: mkdict --out FILE --sans F --sans-bold F --serif F --serif-bold F "
                 "--gothic F --mincho F\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    FontFiles fonts;
    std::string outPath;
    // Each option points at the string it fills, so parsing needs no branch per option. Gothic and
    // Mincho have no bold option, so their second weight is always the grown outline.
    const std::map<std::string, std::string*> options = {
        {"--out", &outPath},
        {"--sans", &fonts.regular[kSans]},
        {"--sans-bold", &fonts.bold[kSans]},
        {"--serif", &fonts.regular[kSerif]},
        {"--serif-bold", &fonts.bold[kSerif]},
        {"--gothic", &fonts.regular[kGothic]},
        {"--mincho", &fonts.regular[kMincho]},
    };
    for (int i = 1; i + 1 < argc; i += 2) {
        const auto it = options.find(argv[i]);
        if (it == options.end()) {
            return usage();
        }
        *it->second = argv[i + 1];
    }
    // Complete pairs plus the program name make argc odd. An even count means a last option
    // without its value, which the loop above passes over.
    if (outPath.empty() || argc % 2 == 0) {
        return usage();
    }
    // None of the options may be left out, and an empty value counts as left out.
    for (const auto& [name, value] : options) {
        if (value->empty()) {
            return usage();
        }
    }

    const std::vector<Job> jobs = dictionaryJobs();
    // Each job has its own slot, sized before the threads start. Threads therefore write without a
    // lock, and the order of the results does not depend on which thread finished first.
    std::vector<std::vector<MOJI_PATTERN>> results(jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // hardware_concurrency may return 0 when the number is unknown, so at least one thread is
    // forced; four is the upper limit.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            Worker worker(fonts);
            if (!worker.ok()) {
                // This thread leaves without taking a job. The others may carry on, and main
                // discards their results after the join.
                failed = true;
                return;
            }
            // The atomic counter hands out each index once. Threads take the next job when they
            // are free, so slow characters do not hold up a fixed share.
            for (std::size_t i = next++; i < jobs.size(); i = next++) {
                results[i] = worker.entries(jobs[i]);
            }
        });
    }
    // Joining makes the results complete and visible here; neither failed nor results may be read
    // before it.
    for (std::thread& t : pool) {
        t.join();
    }
    if (failed) {
        std::fprintf(stderr, "mkdict: a font could not be opened\n");
        return 1;
    }

    std::vector<MOJI_PATTERN> entries;
    for (const auto& r : results) {
        entries.insert(entries.end(), r.begin(), r.end());
    }
    // Many entries share a key. The stable sort leaves those in job order, so the file does not
    // depend on how the sort treats ties.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const MOJI_PATTERN& a, const MOJI_PATTERN& b) { return a.fileBun1Key < b.fileBun1Key; });
    if (!writeDictionary(outPath, entries)) {
        std::fprintf(stderr, "mkdict: cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::printf("mkdict: %zu entries for %zu characters\n", entries.size(), jobs.size());
    return 0;
}
