// Colour matching over lcms2.
//
// Method
//   The transform's result depends on the pixel alone, and a scanned page holds few distinct
//   colours (paper, ink and the shades between them), mostly in runs. So apply() keeps, for
//   the page it matches, a table of the colours already matched: a pixel equal to the one
//   before it, or found in the table, takes the stored result; the pixels of a row that
//   neither gives go through lcms together and enter the table. Rows where the table serves
//   fewer than half the pixels (a photograph) go through lcms whole, as does every row after
//   such a row but each 16th, which tries the table again. The pixels come out exactly as
//   lcms makes them either way.
#include "lvplat/ColorMatch.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/Vectors.h"

#include <cstring>
#include <lcms2.h>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LV_CM_WIDE_TARGET __attribute__((target("avx2")))
#define LV_CM_WIDEST_TARGET __attribute__((target("avx512f,avx512bw")))
#define LV_CM_HAVE_WIDEST 1
#else
#define LV_CM_HAVE_WIDEST 0
#endif

namespace lv::plat {

namespace {

constexpr int kTableBits = 14;
constexpr std::uint32_t kFilled = 1u << 24;  // beside the 24 colour bits of a stored key
constexpr std::int32_t kRetryRows = 16;

// The colours matched so far on one page, keyed by their R, G, B: a direct-mapped table, a
// newer colour replacing an older one in its slot.
class MatchedColours
{
public:
    bool reserve()
    {
        m_keys.reset(new (std::nothrow) std::uint32_t[kSize]());
        m_values.reset(new (std::nothrow) std::uint32_t[kSize]);
        return m_keys != nullptr && m_values != nullptr;
    }
    static std::uint32_t slot(std::uint32_t rgb)
    {
        return (rgb * 2654435761u) >> (32 - kTableBits);
    }
    bool find(std::uint32_t rgb, std::uint32_t* result) const
    {
        const std::uint32_t i = slot(rgb);
        if (m_keys[i] != (rgb | kFilled)) {
            return false;
        }
        *result = m_values[i];
        return true;
    }
    void add(std::uint32_t rgb, std::uint32_t result)
    {
        const std::uint32_t i = slot(rgb);
        m_keys[i] = rgb | kFilled;
        m_values[i] = result;
    }

private:
    static constexpr std::size_t kSize = std::size_t{1} << kTableBits;
    std::unique_ptr<std::uint32_t[]> m_keys;
    std::unique_ptr<std::uint32_t[]> m_values;
};

std::uint32_t rgbOf(const std::uint8_t* pixel)
{
    return (std::uint32_t{pixel[1]} << 16) | (std::uint32_t{pixel[2]} << 8) | pixel[3];
}

void putRgb(std::uint8_t* pixel, std::uint32_t rgb)
{
    pixel[1] = static_cast<std::uint8_t>(rgb >> 16);
    pixel[2] = static_cast<std::uint8_t>(rgb >> 8);
    pixel[3] = static_cast<std::uint8_t>(rgb);
}

// A pixel x, R, G, B read as a little-endian word: x in the low byte.
[[maybe_unused]] int wordOf(std::uint32_t rgb)
{
    return static_cast<int>(((rgb >> 16) & 0xFF) << 8 | ((rgb >> 8) & 0xFF) << 16 |
                            (rgb & 0xFF) << 24);
}

#if LV_CM_HAVE_WIDEST
// The run below 8 pixels at a time, up to the first group of 8 that holds another colour.
LV_CM_WIDE_TARGET std::int32_t matchRunWide(std::uint8_t* row, std::int32_t x, std::int32_t width,
                                            int key, int value)
{
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(0xFFFFFF00u));
    const __m256i from = _mm256_set1_epi32(key);
    const __m256i to = _mm256_set1_epi32(value);
    for (; x + 8 <= width; x += 8) {
        auto* at = reinterpret_cast<__m256i*>(row + std::size_t{4} * static_cast<std::size_t>(x));
        const __m256i pixels = _mm256_loadu_si256(at);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(pixels, colour), from)) !=
            -1) {
            break;
        }
        _mm256_storeu_si256(at, _mm256_or_si256(_mm256_andnot_si256(colour, pixels), to));
    }
    return x;
}

// The run below 16 pixels at a time, up to the first group of 16 that holds another colour.
LV_CM_WIDEST_TARGET std::int32_t matchRunWidest(std::uint8_t* row, std::int32_t x,
                                                std::int32_t width, int key, int value)
{
    const __m512i colour = _mm512_set1_epi32(static_cast<int>(0xFFFFFF00u));
    const __m512i from = _mm512_set1_epi32(key);
    const __m512i to = _mm512_set1_epi32(value);
    for (; x + 16 <= width; x += 16) {
        std::uint8_t* at = row + std::size_t{4} * static_cast<std::size_t>(x);
        const __m512i pixels = _mm512_loadu_si512(at);
        if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(pixels, colour), from) != 0xFFFF) {
            break;
        }
        // the zero-masked form (all lanes kept): the plain one starts from an undefined
        // register, which this compiler takes for an uninitialised value
        const __m512i xByte = _mm512_maskz_andnot_epi32(0xFFFF, colour, pixels);
        _mm512_storeu_si512(at, _mm512_or_si512(xByte, to));
    }
    return x;
}
#endif

// The vectors a page's runs go through, chosen once per page: runs are many and short.
VectorWidth runVectorsForThisPage()
{
    if (useWidestVectors()) {
        return VectorWidth::Widest;
    }
    return useWideVectors() ? VectorWidth::Wide : VectorWidth::Narrow;
}

// Pixels from x on whose R, G, B are `from` get `to` in their place, 16, 8 or 4 at a time, up to
// the first group of 4 that holds another colour; returns the x after the last pixel done.
// Paper and ink come in long runs of one colour, which this passes through without the table.
std::int32_t matchRun(VectorWidth vectors, std::uint8_t* row, std::int32_t x, std::int32_t width,
                      std::uint32_t from, std::uint32_t to)
{
#if LV_CM_HAVE_WIDEST
    if (vectors == VectorWidth::Widest) {
        x = matchRunWidest(row, x, width, wordOf(from), wordOf(to));
    } else if (vectors == VectorWidth::Wide) {
        x = matchRunWide(row, x, width, wordOf(from), wordOf(to));
    }
#else
    (void)vectors;
#endif
#if defined(__SSE2__)
    const __m128i colour = _mm_set1_epi32(static_cast<int>(0xFFFFFF00u));
    const __m128i key = _mm_set1_epi32(wordOf(from));
    const __m128i value = _mm_set1_epi32(wordOf(to));
    for (; x + 4 <= width; x += 4) {
        auto* at = reinterpret_cast<__m128i*>(row + std::size_t{4} * static_cast<std::size_t>(x));
        const __m128i pixels = _mm_loadu_si128(at);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(pixels, colour), key)) != 0xFFFF) {
            break;
        }
        _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(colour, pixels), value));
    }
#else
    (void)row;
    (void)width;
    (void)from;
    (void)to;
#endif
    return x;
}

}  // namespace

struct ColorTransform::Impl
{
    cmsHTRANSFORM transform = nullptr;
    std::uint8_t grayMap[256] = {};  // gray pages: result luminance of (g, g, g)
    ~Impl()
    {
        if (transform != nullptr) {
            cmsDeleteTransform(transform);
        }
    }
};

ColorTransform::ColorTransform() = default;
ColorTransform::~ColorTransform() = default;

std::int32_t ColorTransform::open(const std::filesystem::path& profile)
{
    m_impl.reset();
    // read without waiting on it: a FIFO in the profile's place is refused
    std::string bytes;
    if (const std::int32_t rc = readWholeFile(profile, 64u << 20, &bytes); rc != 0) {
        return rc == -43 ? -43 : -4960;
    }
    cmsHPROFILE source =
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (source == nullptr) {
        return -4960;
    }
    cmsHPROFILE destination = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = nullptr;
    if (destination != nullptr && cmsGetColorSpace(source) == cmsSigRgbData) {
        transform = cmsCreateTransform(source, TYPE_ARGB_8, destination, TYPE_ARGB_8,
                                       INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    }
    cmsCloseProfile(source);
    if (destination != nullptr) {
        cmsCloseProfile(destination);
    }
    if (transform == nullptr) {
        return -4960;
    }
    auto impl = std::make_unique<Impl>();
    impl->transform = transform;
    std::uint8_t ramp[256 * 4];
    for (int g = 0; g < 256; ++g) {
        ramp[4 * g] = 0;
        ramp[4 * g + 1] = ramp[4 * g + 2] = ramp[4 * g + 3] = static_cast<std::uint8_t>(g);
    }
    cmsDoTransform(transform, ramp, ramp, 256);
    for (int g = 0; g < 256; ++g) {
        const std::uint8_t* p = ramp + 4 * g;
        impl->grayMap[g] = static_cast<std::uint8_t>((77u * p[1] + 150u * p[2] + 29u * p[3]) >> 8);
    }
    m_impl = std::move(impl);
    return 0;
}

// The band-by-band state of a colour page's matching: the colours matched so far, the
// pixels of the current row that go through lcms, and the rows left to go through it whole.
struct ColorTransform::Rows::State
{
    cmsHTRANSFORM transform = nullptr;
    std::int32_t width = 0;
    bool table = false;  // the colour table and row buffers were had
    MatchedColours matched;
    std::vector<std::int32_t> missed;  // x of the pixels of a row lcms matches
    std::vector<std::uint8_t> batch;   // those pixels, x, R, G, B, matched in place
    std::int32_t wholeRows = 0;        // rows still to go through lcms whole
    VectorWidth vectors = runVectorsForThisPage();

    void whole(std::uint8_t* row) const
    {
        cmsDoTransform(transform, row, row, static_cast<cmsUInt32Number>(width));
    }
    void row(std::uint8_t* row);
};

ColorTransform::Rows::Rows(ColorTransform& transform, std::int32_t width)
    : m_state(std::make_unique<State>())
{
    if (!transform.m_impl || width <= 0) {
        return;
    }
    m_state->transform = transform.m_impl->transform;
    m_state->width = width;
    try {
        m_state->missed.resize(static_cast<std::size_t>(width));
        m_state->batch.resize(std::size_t{4} * static_cast<std::size_t>(width));
        m_state->table = m_state->matched.reserve();
    } catch (const std::bad_alloc&) {
        m_state->table = false;
    }
}

ColorTransform::Rows::~Rows() = default;

void ColorTransform::Rows::match(std::uint8_t* first, std::int32_t count, std::int32_t rowBytes)
{
    if (m_state->transform == nullptr || first == nullptr) {
        return;
    }
    for (std::int32_t y = 0; y < count; ++y) {
        std::uint8_t* row = first + static_cast<std::ptrdiff_t>(y) * rowBytes;
        if (m_state->table) {
            m_state->row(row);
        } else {
            m_state->whole(row);
        }
    }
}

void ColorTransform::Rows::State::row(std::uint8_t* row)
{
    if (wholeRows > 0) {
        --wholeRows;
        whole(row);
        return;
    }
    std::size_t misses = 0;
    bool havePrevious = false;
    std::uint32_t previous = 0;
    std::uint32_t previousResult = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        std::uint8_t* pixel = row + std::size_t{4} * static_cast<std::size_t>(x);
        const std::uint32_t rgb = rgbOf(pixel);
        std::uint32_t result = 0;
        if (havePrevious && rgb == previous) {
            putRgb(pixel, previousResult);
            x = matchRun(vectors, row, x + 1, width, previous, previousResult) - 1;
            continue;
        }
        if (matched.find(rgb, &result)) {
            previous = rgb;
            previousResult = result;
            havePrevious = true;
        } else {
            std::memcpy(&batch[4 * misses], pixel, 4);
            missed[misses++] = x;
            continue;
        }
        putRgb(pixel, result);
    }
    if (misses == 0) {
        return;
    }
    cmsDoTransform(transform, batch.data(), batch.data(), static_cast<cmsUInt32Number>(misses));
    for (std::size_t i = 0; i < misses; ++i) {
        std::uint8_t* pixel = row + std::size_t{4} * static_cast<std::size_t>(missed[i]);
        const std::uint32_t result = rgbOf(&batch[4 * i]);
        matched.add(rgbOf(pixel), result);
        putRgb(pixel, result);
    }
    if (2 * misses > static_cast<std::size_t>(width)) {
        wholeRows = kRetryRows - 1;
    }
}

void ColorTransform::apply(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                           std::int32_t rowBytes, bool gray)
{
    if (!m_impl || pixels == nullptr || width <= 0 || height <= 0) {
        return;
    }
    if (gray) {
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* row = pixels + static_cast<std::size_t>(y) * rowBytes;
            for (std::int32_t x = 0; x < width; ++x) {
                row[x] = m_impl->grayMap[row[x]];
            }
        }
        return;
    }
    Rows(*this, width).match(pixels, height, rowBytes);
}

}  // namespace lv::plat
