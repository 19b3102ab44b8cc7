// Local binarisation methods and the binariser's further facilities.
//
// Method
//   onechar_ootu: Otsu over the occupied levels of the box, plus one. onechar_maxmin: the
//   midpoint of the grown box's range. Both move the threshold by L/16 of the way toward the
//   box's darkest (L < 0) or brightest (L > 0) level. onepixel_nb: for every inner pixel a
//   5 x 5 or 7 x 7 window gives mean + 0.05 sd, which is moved to a neighbouring occupied
//   level of the window: upward past as many levels as the pixel has black neighbours above
//   and to the left (so strokes stay joined), downward for an isolated pixel; flat windows
//   keep the threshold of the pixel before.
//
// Notes
//   (1) The window statistics are taken straight from the at most 49 window pixels; the
//       occupied-level searches look for the nearest window values above or below the
//       threshold, which is what a search of the window's histogram finds.
#include "lvimg/LocalBinarize.h"

#include "ThresholdRow.h"

#include "lvimg/Gray2Mono.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The row offset is formed in ptrdiff_t, so y * bpl does not overflow int on a large image. The
// row number is not checked here; callers settle their ranges first.
inline const unsigned char* areaRow(const GR2MO_IMG& a, int y)
{
    return a.data + static_cast<std::ptrdiff_t>(y) * a.bpl;
}

inline unsigned char* bitsRow(const GR2MO_BITS& b, int y)
{
    return b.data + static_cast<std::ptrdiff_t>(y) * b.bpl;
}

// The leftmost pixel of a byte is its top bit: x = 10 is read from byte 1 with mask 0x20.
inline bool getBit(const unsigned char* row, int x)
{
    return (row[x >> 3] & (0x80u >> (x & 7))) != 0;
}

// White clears the bit instead of leaving it, so a pixel decided earlier can be decided again. The
// other seven pixels of the byte keep their values.
inline void putBit(unsigned char* row, int x, bool black)
{
    const auto mask = static_cast<unsigned char>(0x80u >> (x & 7));
    if (black)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= static_cast<unsigned char>(~mask);
}

// Corners are inclusive, so x2 and y2 must stay below the width and height of both the grey area
// and the bit image. An accepted box holds at least one pixel, which the histogram code relies on.
bool boxInside(const GR2MO_IMG& a, const GR2MO_BITS& out, const GR2MO_BOX& b)
{
    return a.data != nullptr && out.data != nullptr && b.x1 >= 0 && b.y1 >= 0 && b.x1 <= b.x2 &&
           b.y1 <= b.y2 && b.x2 < a.width && b.y2 < a.height && b.x2 < out.width &&
           b.y2 < out.height;
}

// Moves t by level/16 of its distance to lo (negative level) or hi (positive level). With t = 100
// and lo = 20, level -8 gives 100 - 40 = 60; with hi = 220, level 4 gives 100 + 30 = 130. Division
// truncates toward zero, so a very small move vanishes. The clamp keeps t in the range binariseBox
// expects.
int adjustLevel(int t, int hi, int lo, int level)
{
    if (level < 0)
        t += ((t - lo) * level) / 16;
    else if (level > 0)
        t += ((hi - t) * level) / 16;
    return std::clamp(t, 1, 255);
}

// Every box pixel at or below t (1..255) black, every other white.
void binariseBox(const GR2MO_IMG& a, const GR2MO_BITS& out, const GR2MO_BOX& b, int t)
{
    for (int y = b.y1; y <= b.y2; ++y)
        lv::img::thresholdSpanIn(areaRow(a, y), bitsRow(out, y), b.x1, b.x2, t, a.width);
}

}  // namespace

// Returns the level that best splits the histogram into a class up to and including it and a class
// above it, or 0 when no level qualifies. hi is exclusive: at the brightest level the upper class
// would be empty. With one pixel at 10, one at 20, two at 200, mean 107.5, lo = 10 and hi = 200,
// the variances are about 3169 at 10 and 8556 at 20, so 20 is returned.
int otsu_between_levels(const std::int64_t* hist, std::int64_t n, int hi, int lo, float mean,
                        double limit)
{
    if (hist == nullptr || n <= 0) return 0;
    // These bounds keep k inside 0..255, and with it the number of entries written to the
    // 256-element arrays below.
    lo = std::max(lo, 0);
    hi = std::min(hi, 256);
    // the class sums of the occupied levels in their order first, then each level's variance
    // between the classes in a loop of its own, several levels to a step through the vector
    // unit: the same operations on the same values as level by level
    float omegaOf[256];
    float muOf[256];
    int levelOf[256];
    int m = 0;
    const float total = static_cast<float>(n);
    float omega = 0.0f;
    float mu = 0.0f;
    for (int k = lo; k < hi; ++k) {
        if (hist[k] == 0) continue;
        const float p = static_cast<float>(hist[k]) / total;
        // omega is the share of pixels up to level k and mu their part of the mean. Empty levels
        // are skipped because they would only repeat the sums of the level before.
        omega += p;
        mu += p * static_cast<float>(k);
        omegaOf[m] = omega;
        muOf[m] = mu;
        levelOf[m++] = k;
    }
    float sigmaOf[256];
    int i = 0;
#if defined(__SSE2__)
    {
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d least = _mm_set1_pd(limit);
        const __m128 average = _mm_set1_ps(mean);
        const __m128 unit = _mm_set1_ps(1.0f);
        const __m128 never = _mm_set1_ps(-1.0f);
        // Takes whole groups of four and leaves i at the first level not done: with m = 10 this
        // loop handles eight and the scalar loop below the last two.
        for (; i + 4 <= m; i += 4) {
            const __m128 o = _mm_loadu_ps(omegaOf + i);
            const __m128d oLow = _mm_cvtps_pd(o);
            const __m128d oHigh = _mm_cvtps_pd(_mm_movehl_ps(o, o));
            // The product is formed in double and then rounded to float, as in the scalar loop, so
            // that both paths compare and divide by the same value. A double vector holds two
            // lanes, hence the low and high halves.
            const __m128 d = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(oLow, _mm_sub_pd(one, oLow))),
                                           _mm_cvtpd_ps(_mm_mul_pd(oHigh, _mm_sub_pd(one, oHigh))));
            const __m128d countsLow = _mm_cmpgt_pd(_mm_cvtps_pd(d), least);
            const __m128d countsHigh = _mm_cmpgt_pd(_mm_cvtps_pd(_mm_movehl_ps(d, d)), least);
            // each 64-bit mask is all ones or all zeros: its low halves make the four lanes
            const __m128 counts = _mm_shuffle_ps(
                _mm_castpd_ps(countsLow), _mm_castpd_ps(countsHigh), _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 diff = _mm_sub_ps(_mm_mul_ps(o, average), _mm_loadu_ps(muOf + i));
            // Lanes that do not count divide by 1 instead of a d that may be 0; their result is
            // then replaced by -1.
            const __m128 divisor = _mm_or_ps(_mm_and_ps(counts, d), _mm_andnot_ps(counts, unit));
            const __m128 sigma = _mm_div_ps(_mm_mul_ps(diff, diff), divisor);
            _mm_storeu_ps(sigmaOf + i,
                          _mm_or_ps(_mm_and_ps(counts, sigma), _mm_andnot_ps(counts, never)));
        }
    }
#endif
    // Finishes the levels the vector loop left over, or handles the whole list when SSE2 is not
    // available. Keep its arithmetic in step with the vector code, or the threshold could depend
    // on a level's place in the list.
    for (; i < m; ++i) {
        const double od = omegaOf[i];
        const auto d = static_cast<float>(od * (1.0 - od));
        const bool counts = static_cast<double>(d) > limit;
        const float diff = omegaOf[i] * mean - muOf[i];
        const float sigma = diff * diff / (counts ? d : 1.0f);
        sigmaOf[i] = counts ? sigma : -1.0f;  // a level that does not count never wins
    }
    float best = 0.0f;
    int threshold = 0;
    for (i = 0; i < m; ++i) {
        // The strict comparison keeps the lowest level on a tie. Since best starts at 0, neither
        // -1 nor a zero variance can win.
        if (sigmaOf[i] > best) {
            best = sigmaOf[i];
            threshold = levelOf[i];
        }
    }
    return threshold;
}

// Caps hi at bins so that a shorter histogram is not read past its end. Unlike the character
// method below, it returns the level without adding one.
int getThreshold_OFJ(const std::int64_t* hist, int bins, std::int64_t count, int hi, int lo,
                     float mean)
{
    return otsu_between_levels(hist, count, std::min(hi, bins), lo, mean, 0.00001);
}

// Counts the box, finds its split level, shifts it by work.level and writes the box's bits. A box
// that does not fit returns 0 as well, with out and boxStat untouched, so the return value does
// not tell the two cases apart.
int img_gray2mono_onechar_ootu(const GR2MO_IMG& area, const GR2MO_STAT& /*global*/,
                               const GR2MO_BITS& out, const GR2MO_BOX& box, GR2MO_STAT* boxStat,
                               const GR2MO_WORK& work)
{
    if (!boxInside(area, out, box)) return 0;
    std::int64_t hist[256] = {};
    std::int64_t sum = 0;
    {
        // four counts side by side, so that a run of one level does not wait on one counter;
        // 16 pixels of one level (the paper around and inside a character) are counted at once
        std::uint32_t part[4][256] = {};
        const int n = box.x2 - box.x1 + 1;
        for (int y = box.y1; y <= box.y2; ++y) {
            const unsigned char* src = areaRow(area, y) + box.x1;
            int x = 0;
            for (; x + 16 <= n; x += 16) {
                if (lv::img::allOneLevel(src + x, 1, src[x])) {
                    part[0][src[x]] += 16;
                    continue;
                }
                for (int i = x; i < x + 16; i += 4) {
                    ++part[0][src[i]];
                    ++part[1][src[i + 1]];
                    ++part[2][src[i + 2]];
                    ++part[3][src[i + 3]];
                }
            }
            // Takes the rest of a row in fours, then singly: a row of 23 pixels is one group of
            // 16, one of four and three single pixels.
            for (; x + 4 <= n; x += 4) {
                ++part[0][src[x]];
                ++part[1][src[x + 1]];
                ++part[2][src[x + 2]];
                ++part[3][src[x + 3]];
            }
            for (; x < n; ++x) ++part[0][src[x]];
        }
        for (int v = 0; v < 256; ++v)
            hist[v] = std::int64_t{part[0][v]} + part[1][v] + part[2][v] + part[3][v];
    }
    // Both searches stop inside the table because the accepted box has at least one pixel.
    int lo = 0;
    while (hist[lo] == 0) ++lo;
    int hi = 255;
    while (hist[hi] == 0) --hi;
    for (int v = lo; v <= hi; ++v) sum += static_cast<std::int64_t>(v) * hist[v];
    const std::int64_t n = static_cast<std::int64_t>(box.x2 - box.x1 + 1) * (box.y2 - box.y1 + 1);
    const float mean = static_cast<float>(sum) / static_cast<float>(n);
    // Pixels equal to the threshold turn black, so adding one takes in the next level too. A box
    // of a single level has no candidate below hi: the search gives 0 and t starts at 1.
    int t = otsu_between_levels(hist, n, hi, lo, mean, 0.0001) + 1;
    t = adjustLevel(t, hi, lo, work.level);
    binariseBox(area, out, box, t);
    // The threshold reported is the one applied, after the shift by work.level.
    if (boxStat != nullptr) *boxStat = GR2MO_STAT{n, hi, lo, mean, t};
    return 0;
}

int img_gray2mono_onechar_maxmin(const GR2MO_IMG& area, const GR2MO_STAT& /*global*/,
                                 const GR2MO_BITS& out, const GR2MO_BOX& box, GR2MO_STAT* boxStat,
                                 const GR2MO_WORK& work)
{
    // The range is measured, and the bits written, over the box plus one pixel on each side, so
    // results reach into the surrounding ring. A box touching the image border grows past it (x1 =
    // 0 becomes -1) and is skipped by the check below.
    const GR2MO_BOX g{box.x1 - 1, box.y1 - 1, box.x2 + 1, box.y2 + 1};
    if (!boxInside(area, out, g)) return 0;
    int hi = 0;
    int lo = 255;
    for (int y = g.y1; y <= g.y2; ++y) {
        const unsigned char* src = areaRow(area, y);
        for (int x = g.x1; x <= g.x2; ++x) {
            hi = std::max<int>(hi, src[x]);
            lo = std::min<int>(lo, src[x]);
        }
    }
    // With hi = 230 and lo = 31 the midpoint is 130; level 4 then adds (100 * 4) / 16 = 25 and
    // gives 155.
    int t = (hi + lo) >> 1;
    t = adjustLevel(t, hi, lo, work.level);
    binariseBox(area, out, g, t);
    if (boxStat != nullptr) {
        const std::int64_t n = static_cast<std::int64_t>(g.x2 - g.x1 + 1) * (g.y2 - g.y1 + 1);
        *boxStat = GR2MO_STAT{n, hi, lo, static_cast<float>(hi), t};
    }
    return 0;
}

// Refines bits already present in out: pixels outside the inner area or the grey band below are
// left as they were, so out must hold a first result before this runs. The scan order matters,
// since decisions feed on the bits above and to the left and on the threshold carried over.
int img_gray2mono_onepixel_nb(const GR2MO_IMG& area, const GR2MO_STAT& global,
                              const GR2MO_BITS& out, const GR2MO_BOX& box, int startThreshold,
                              const GR2MO_WORK& /*work*/)
{
    if (!boxInside(area, out, box)) return 0;
    // Pixels above upper or below lower are not decided again. With global.hi = 240, global.lo =
    // 20 and a start of 120, the band examined is 24..236.
    const int upper = std::max(global.hi - 4, startThreshold);
    const int lower = std::min(startThreshold, global.lo + 4);

    // Trims a fourteenth off each side: a box spanning x = 0..69 has dx = 5 and is worked from 5
    // to 64. Boxes narrower than 14 pixels are not trimmed in that direction.
    const int dx = (box.x2 - box.x1 + 1) / 14;
    const int dy = (box.y2 - box.y1 + 1) / 14;
    const int left = box.x1 + dx;
    const int right = box.x2 - dx;
    const int top = box.y1 + dy;
    const int bottom = box.y2 - dy;
    // A shorter inner side below 30 pixels gives radius 2 (25 pixels in the window), from 30 on
    // radius 3 (49, the size of win).
    const int r = std::clamp(std::min(right - left + 1, bottom - top + 1) / 10, 2, 3);
    const int limit = r == 2 ? 30 : 32;
    const int n = (2 * r + 1) * (2 * r + 1);
    // Checked once for the whole inner area, so the window loops need no border tests. As r is at
    // least 2, the reads at x - 1 and y - 1 are covered too.
    if (left - r < 0 || top - r < 0 || right + r >= area.width || bottom + r >= area.height)
        return 0;

    // Declared outside both loops on purpose: a flat window uses the last threshold computed, even
    // one from the row before. Skipped pixels do not change it.
    int T = startThreshold;
    int win[49];
    for (int y = top; y <= bottom; ++y) {
        const unsigned char* src = areaRow(area, y);
        unsigned char* dst = bitsRow(out, y);
        const unsigned char* above = bitsRow(out, y - 1);
        for (int x = left; x <= right; ++x) {
            const int v = src[x];
            if (v > upper || v < lower) continue;
            // k is 0, 1 or 2. The left bit was settled a moment ago in this same row, so the
            // pixels of a row cannot be handled independently.
            const int k = (getBit(above, x) ? 1 : 0) + (getBit(dst, x - 1) ? 1 : 0);
            std::int64_t sum = 0;
            std::int64_t sq = 0;
            int whi = 0;
            int wlo = 255;
            int i = 0;
            for (int wy = y - r; wy <= y + r; ++wy) {
                const unsigned char* wrow = areaRow(area, wy);
                for (int wx = x - r; wx <= x + r; ++wx) {
                    const int w = wrow[wx];
                    win[i++] = w;
                    sum += w;
                    sq += static_cast<std::int64_t>(w) * w;
                    whi = std::max(whi, w);
                    wlo = std::min(wlo, w);
                }
            }
            // Only a window with enough spread sets a new threshold. This also keeps the variance
            // under the square root well above zero.
            if (whi - wlo > limit) {
                const double m = static_cast<double>(sum) / n;
                const double sd = std::sqrt(static_cast<double>(sq) / n - m * m);
                auto th = static_cast<float>(m + 0.05 * sd);
                if (th >= static_cast<float>(whi)) th = static_cast<float>(whi - 1);
                const int ti = static_cast<int>(th);
                // For window levels 40, 90, 150 and 200 with ti = 120, k = 1 picks 150, k = 2
                // picks 200 and k = 0 picks 90. If there is no such level, found stays -1 and ti
                // itself is used.
                int found = -1;
                if (k >= 1) {
                    // k-th distinct window level in ti + 1 .. 254
                    int first = 256;
                    int second = 256;
                    for (int j = 0; j < n; ++j) {
                        const int w = win[j];
                        if (w <= ti || w > 254) continue;
                        // Keeps the two smallest distinct levels in one pass. A repeat of first
                        // fits neither branch, so equal pixels count as one level.
                        if (w < first) {
                            second = first;
                            first = w;
                        } else if (w > first && w < second) {
                            second = w;
                        }
                    }
                    const int pick = k == 1 ? first : second;
                    if (pick <= 254) found = pick;
                } else {
                    // first occupied level going down from ti - 1 to 1
                    for (int j = 0; j < n; ++j) {
                        const int w = win[j];
                        // Level ti itself is not a candidate, so when a lower level is found an
                        // isolated pixel of value ti turns white.
                        if (w >= 1 && w <= ti - 1 && w > found) found = w;
                    }
                }
                T = found >= 0 ? found : ti;
            }
            putBit(dst, x, T >= v);
        }
    }
    return 0;
}

// Marks the dark side of edges: a pixel turns black when a pixel two steps up, down, left or right
// is brighter by more than work.edgeLimit. With a limit of 40, a pixel of 80 with 130 two steps
// away is marked (50 > 40), while the 130 sees -50 from it and gains nothing.
int img_gray2mono_imgall_bibun(const GR2MO_IMG& area, const GR2MO_BITS& out, const GR2MO_WORK& work)
{
    if (area.data == nullptr || out.data == nullptr || out.width < area.width ||
        out.height < area.height)
        return 0;
    // Clears the whole bit image, including parts beyond the area, because the loop below sets
    // bits but does not clear them.
    std::memset(out.data, 0,
                static_cast<std::size_t>(out.bpl) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < area.height; ++y) {
        const unsigned char* src = areaRow(area, y);
        unsigned char* dst = bitsRow(out, y);
        for (int x = 0; x < area.width; ++x) {
            const int v = src[x];
            int e = 0;
            // Neighbours beyond the image border are left out, so border pixels are judged by
            // fewer than four differences.
            if (y >= 2) e = std::max(e, areaRow(area, y - 2)[x] - v);
            if (y + 2 < area.height) e = std::max(e, areaRow(area, y + 2)[x] - v);
            if (x >= 2) e = std::max(e, src[x - 2] - v);
            if (x + 2 < area.width) e = std::max(e, src[x + 2] - v);
            if (e > work.edgeLimit) putBit(dst, x, true);
        }
    }
    return 0;
}

namespace {

// Dynamic threshold with carry over rows y1..y2 and columns x1..x2 (all inside 1 .. size - 2).
int dynamicThreshold(const GR2MO_IMG& area, const GR2MO_BITS& out, const GR2MO_BOX& b,
                     const GR2MO_WORK& work, bool clearBits)
{
    // The line buffer is indexed by image column, not by offset in the box, so it needs area.width
    // entries even for a narrow box.
    if (area.data == nullptr || out.data == nullptr || work.lineBuffer == nullptr ||
        work.lineBufferLength < area.width || out.width < area.width || out.height < area.height)
        return -1;
    // The first row has no thresholds above it and starts from 0; left over values from an earlier
    // call would change the result.
    std::fill(work.lineBuffer, work.lineBuffer + area.width, 0);
    for (int y = b.y1; y <= b.y2; ++y) {
        const unsigned char* rows[3] = {areaRow(area, y - 1), areaRow(area, y),
                                        areaRow(area, y + 1)};
        unsigned char* dst = bitsRow(out, y);
        int tl = 0;
        for (int x = b.x1; x <= b.x2; ++x) {
            int hi = 0;
            int lo = 255;
            for (const unsigned char* r : rows) {
                for (int i = x - 1; i <= x + 1; ++i) {
                    hi = std::max<int>(hi, r[i]);
                    lo = std::min<int>(lo, r[i]);
                }
            }
            // At this point the buffer holds this row's thresholds left of x and the previous
            // row's from x on, so ta must be read before the entry is overwritten.
            const int ta = work.lineBuffer[x];
            int t = 0;
            // Where there is contrast, the midpoint weighs 3/4 and the left and upper thresholds
            // 1/8 each: hi = 200, lo = 100 and both thresholds 120 give 112 + 30 = 142. Elsewhere
            // the mean of the two carried thresholds, here 120, is kept.
            if (hi - lo >= work.contrastLimit)
                t = static_cast<int>(((hi + lo) >> 1) * 0.75) + static_cast<int>((tl + ta) * 0.125);
            else
                t = (tl + ta) >> 1;
            // Draws t toward restLevel without passing it, for steps that are not negative. With
            // restLevel 128 and both steps 4, 142 becomes 138, 130 becomes 128 and 120 becomes
            // 124.
            if (t >= work.restLevel)
                t = std::max(work.restLevel, t - work.stepDown);
            else
                t = std::min(work.restLevel, t + work.stepUp);
            work.lineBuffer[x] = t;
            tl = t;
            const bool black = t >= rows[1][x];
            // Without clearBits, black pixels are added to what out already holds; with it, white
            // is written as well and old bits in the box are replaced.
            if (black || clearBits) putBit(dst, x, black);
        }
    }
    return 0;
}

}  // namespace

int img_gray2mono_imgall_sdtc(const GR2MO_IMG& area, const GR2MO_BITS& out, const GR2MO_WORK& work)
{
    // The outermost pixels lack a full 3 x 3 neighbourhood and keep their bits. An image under
    // three pixels wide or high gives an empty range, and nothing is decided.
    const GR2MO_BOX b{1, 1, area.width - 2, area.height - 2};
    return dynamicThreshold(area, out, b, work, false);
}

int img_gray2mono_onepixel_sdtc(const GR2MO_IMG& area, const GR2MO_BITS& out, const GR2MO_BOX& box,
                                const GR2MO_WORK& work)
{
    // Trims the box to the same inner range as the whole-image call. The carried thresholds start
    // from 0 at the box's own top and left, so its pixels may come out differently from a
    // whole-image run.
    const GR2MO_BOX b{std::max(box.x1, 1), std::max(box.y1, 1), std::min(box.x2, area.width - 2),
                      std::min(box.y2, area.height - 2)};
    return dynamicThreshold(area, out, b, work, true);
}

// Entropy in natural units: two equally filled bins give ln 2, about 0.693, and a single filled
// bin gives 0. Empty bins are skipped because log(0) is not finite. total should be the sum of the
// bins, or the shares do not add up to 1.
float anahist_entropy(const std::int64_t* hist, int bins, std::int64_t total)
{
    if (hist == nullptr || total <= 0) return 0.0f;
    double e = 0.0;
    for (int i = 0; i < bins; ++i) {
        if (hist[i] <= 0) continue;
        const double p = static_cast<double>(hist[i]) / static_cast<double>(total);
        e -= p * std::log(p);
    }
    return static_cast<float>(e);
}

// Reverses the row order in place, padding bytes included. With height 5, rows 0 and 4 and rows 1
// and 3 change places and row 2 stays.
void hanten_bmp(unsigned char* pixels, int bpl, int height)
{
    if (pixels == nullptr || bpl <= 0) return;
    for (int i = 0; i < height / 2; ++i) {
        unsigned char* a = pixels + static_cast<std::ptrdiff_t>(i) * bpl;
        unsigned char* b = pixels + static_cast<std::ptrdiff_t>(height - 1 - i) * bpl;
        std::swap_ranges(a, a + bpl, b);
    }
}

namespace {

// Writes the low byte first and moves the caller's pointer on, so consecutive calls fill the
// header in field order whatever the byte order of the machine.
void put16(unsigned char*& p, unsigned v)
{
    *p++ = static_cast<unsigned char>(v);
    *p++ = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char*& p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// Writes an uncompressed BMP of depth 1, 8 or 24 and returns 0, or -1 for unusable arguments or a
// failed write. Rows go out with bpl as given, and BMP readers expect a stride padded to a
// multiple of four: 10 pixels at 24 bits need 32 bytes.
int img_mem2file(const unsigned char* pixels, int bpl, int width, int height, std::uint32_t size,
                 int depth, int xdpi, int ydpi, const char* path)
{
    if (pixels == nullptr || path == nullptr || bpl <= 0 || width <= 0 || height <= 0) return -1;
    int entries = 0;
    if (depth == 8)
        entries = 256;
    else if (depth == 1)
        entries = 2;
    else if (depth != 24)
        return -1;
    if (static_cast<std::uint64_t>(bpl) * static_cast<std::uint64_t>(height) > size) return -1;
    // The channel swap and the flip work on a copy, so the caller's pixels stay as they are.
    std::vector<unsigned char> copy(pixels, pixels + size);
    if (depth == 24) {
        // BMP stores blue first, so the first and third byte of each pixel change places.
        for (int y = 0; y < height; ++y) {
            unsigned char* row = copy.data() + static_cast<std::ptrdiff_t>(y) * bpl;
            for (int x = 0; x < width && 3 * x + 2 < bpl; ++x)
                std::swap(row[3 * x], row[3 * x + 2]);
        }
    }
    // A positive height in the header means the bottom row comes first.
    hanten_bmp(copy.data(), bpl, height);

    const std::uint32_t paletteBytes = static_cast<std::uint32_t>(entries) * 4;
    unsigned char head[54];
    unsigned char* p = head;
    *p++ = 'B';
    *p++ = 'M';
    // 54 is the 14-byte file header plus the 40-byte info header. With 256 palette entries of four
    // bytes, the pixels start at 54 + 1024 = 1078.
    put32(p, 54 + paletteBytes + size);
    put16(p, 0);
    put16(p, 0);
    put32(p, 54 + paletteBytes);
    put32(p, 40);
    put32(p, static_cast<std::uint32_t>(width));
    put32(p, static_cast<std::uint32_t>(height));
    put16(p, 1);
    put16(p, static_cast<unsigned>(depth));
    put32(p, 0);
    put32(p, 0);
    // BMP gives resolution in pixels per metre, and a metre is about 39.37 inches: 96 dpi is
    // stored as 3779.
    put32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(xdpi * 39.37)));
    put32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(ydpi * 39.37)));
    put32(p, 0);
    put32(p, 0);
    std::vector<unsigned char> palette(paletteBytes, 0);
    if (depth == 8) {
        for (int i = 0; i < 256; ++i)
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] =
                static_cast<unsigned char>(i);
    } else if (depth == 1) {
        // Entry 0 is white and entry 1 stays black, which matches the set bit = black rule of
        // putBit.
        palette[0] = palette[1] = palette[2] = 255;
    }
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return -1;
    bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    ok = ok &&
         (palette.empty() || std::fwrite(palette.data(), 1, palette.size(), f) == palette.size());
    ok = ok && std::fwrite(copy.data(), 1, copy.size(), f) == copy.size();
    // fclose comes first in the expression so that the file is closed even after a failed write.
    // Its own result counts because buffered data may only reach the disk then.
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 0 : -1;
}

// Tells whether rect lies within one of the listed rectangles. Shared edges count as inside: {10,
// 10, 20, 20} is within {10, 5, 30, 20}. Null entries are passed over, and a rectangle covered
// only by several entries together gives 0.
int check_fin_rect(const std::uint16_t* const* list, int n, const std::uint16_t* rect)
{
    if (list == nullptr || rect == nullptr) return 0;
    for (int i = 0; i < n; ++i) {
        const std::uint16_t* r = list[i];
        if (r != nullptr && rect[0] >= r[0] && rect[1] >= r[1] && rect[2] <= r[2] &&
            rect[3] <= r[3])
            return 1;
    }
    return 0;
}
