// Horizontal distortion correction of scan lines.
//
// Contents
//   CDistorCorrectTbl        lens table of one side (5312 entries at 600 dpi)
//   CDistorCorrect           positions, output width, per-position source and weights
//   correctLines             the line loop shared by the five leaves
//   Distor* functions        the two slots per kind
//   QDDistInit/Corr/Clear    page-level services (QDDistInitSide: one side alone)
//   QDDistCorrInPlace        the same result in place when the correction only picks pixels
//
// Method
//   P[i], the corrected position of input pixel i + 1 relative to the centre, is the lens
//   factor times its distance from the centre. For each output position x the bracketing
//   P entries give the source pixel and the distance in eighths of a pixel; per pixel only a
//   table read and a 2- or 4-tap sum remain.
//
// Notes
//   (1) QDDistCorr checks that the side's corrector was prepared for the page's width, depth
//       and height before it resamples the page's rows, so a mismatched page is refused
//       instead of being read past its rows.
//   (2) With neutral lens values every output pixel is one input pixel (the line moves one
//       sensor pixel); PicksPixels reads that from the tables correctLines walks, and the
//       page's rows are then moved in place (x bytes 255, padding 0), which spares the
//       resampling, a page-sized copy and its page faults.
#include "lvpageproc/DistortionCorrection.h"

#include "PageCommon.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// One table and one corrector per side, index 0 or 1, owned through these raw pointers and
// replaced by the setup functions. A corrector reads its side's table through a pointer and does
// not free it, so the table must outlive the corrector. No lock guards the slots, so setup,
// correction and cleanup of one side must not overlap.
CDistorCorrectTbl* DistorTbl[2] = {};
CDistorCorrect* Distor[2] = {};
std::atomic<bool> gHasSSE2{false};
std::atomic<bool> gHasAltiVec{false};

namespace {

constexpr float kEpsilon = FLT_EPSILON;

// Returns null instead of throwing when memory runs out, so callers test the result and report
// failure by return value. The trailing () zeroes the elements, and the tables rely on that: an
// untouched source index of 0 means "no move". Release with delete[].
template <class T>
T* allocZeroed(std::size_t n)
{
    return new (std::nothrow) T[n]();
}

// Four-tap cubic weight for a tap at distance t, in pixels. It is 1 at distance 0 and exactly 0 at
// 1 and 2, so a position that falls on a pixel takes that pixel alone. Halfway between two pixels
// the inner taps weigh 0.625 and the outer ones -0.125, which sums to 1.
float cubicKernel(float t)
{
    t = std::fabs(t);
    if (t <= 1.0f) {
        return 1.0f - 2.0f * t * t + t * t * t;
    }
    if (t <= 2.0f) {
        return 4.0f - 8.0f * t + 5.0f * t * t - t * t * t;
    }
    return 0.0f;
}

}  // namespace

// Evaluates a sixth-degree polynomial by Horner's rule: f[0] belongs to x to the sixth power and
// f[6] is the constant. Coefficients are integers in units of 1/10000, so six zeros followed by
// 10000 give a factor of 1.0 at every x.
double Distor_G(const std::int32_t f[7], double x)
{
    double g = 0.0;
    for (int i = 0; i < 7; ++i) {
        g = g * x + f[i];
    }
    return g / 10000.0;
}

// Row size in bytes, rounded up to a multiple of 16. A depth other than 1, 8 or 40 counts as four
// bytes per pixel. A width of 5 gives 5 bytes at depth 8 and 20 at depth 32, so rows of 16 and 32
// bytes. Source and output rows are both stepped with this value, so it has to match the page's
// rowBytes.
std::uint32_t GetBytesPerLineAlign(std::uint32_t width, std::int32_t depth)
{
    std::uint32_t bytes = 4 * width;
    if (depth == 8 || depth == 40) {
        bytes = width;
    } else if (depth == 1) {
        bytes = (width + 7) / 8;
    }
    return (bytes + 15) & ~15u;
}

// ---- lens table ----

CDistorCorrectTbl::~CDistorCorrectTbl() { Cleanup(); }

// A null factor keeps the coefficients already held, but the centre is replaced in either case.
bool CDistorCorrectTbl::SetFactor(const DistorFactor* factor, unsigned long centre)
{
    if (factor != nullptr) {
        std::memcpy(m_factor, factor->f, sizeof m_factor);
    }
    m_centre = static_cast<std::uint32_t>(centre);
    m_length = kDistorSensorPixels;
    return true;
}

// Rebuilds the table for the full sensor width. With a null factor SetFactor is not called, so
// both the coefficients and the centre stay as they were and the centre argument has no effect. On
// failure the old table is already gone and m_table is null, which SetupFactor tests for.
bool CDistorCorrectTbl::MakeTbl(const DistorFactor* factor, unsigned long centre)
{
    Cleanup();
    if (factor != nullptr) {
        SetFactor(factor, centre);
    }
    m_length = kDistorSensorPixels;
    m_table = allocZeroed<float>(m_length);
    if (m_table == nullptr) {
        return false;
    }
    for (std::uint32_t i = 0; i < m_length; ++i) {
        // Entry i describes sensor pixel i + 1. Converting i to double first lets the distance go
        // negative left of the centre, where unsigned arithmetic would wrap: with centre 2656,
        // entry 0 is evaluated at -2655 / 10000 = -0.2655.
        const double g = Distor_G(m_factor, (static_cast<double>(i) - m_centre + 1.0) / 10000.0);
        // A factor of magnitude 2 or more is replaced by the neutral 1.0, so extreme coefficients
        // cannot throw a pixel far outside the line.
        m_table[i] = std::fabs(g) >= 2.0 ? 1.0f : static_cast<float>(g);
    }
    return true;
}

bool CDistorCorrectTbl::Cleanup()
{
    delete[] m_table;
    m_table = nullptr;
    return true;
}

// ---- corrector ----

CDistorCorrect::~CDistorCorrect() { Cleanup(); }

// Frees the index, weight and coefficient tables only. The work lines belong to the leaf classes,
// which release them in their own destructors.
bool CDistorCorrect::Cleanup()
{
    delete[] m_pSrcIndex;
    delete[] m_pWeight;
    delete[] m_pCoef;
    m_pSrcIndex = nullptr;
    m_pWeight = nullptr;
    m_pCoef = nullptr;
    return true;
}

// The start offset, in input pixels, counts only in width mode 0; in the other mode the line
// begins at its first corrected position.
long CDistorCorrect::GetStartPos() const { return m_widthMode == 0 ? m_sStartPos : 0; }

// The lens table and centre are in 600 dpi pixels, so the index is scaled up for the lookup and
// the result scaled back down. At 300 dpi with centre 2000 and factor 1.0, i = 100 reads entry 200
// and gives (202 - 2000) x 300 / 600 = -899. m_inRes must be set and nonzero before the call.
float CDistorCorrect::positionOf(unsigned long i) const
{
    const double r = m_inRes;
    const double c = m_pTbl->m_centre;
    const auto entry = static_cast<std::size_t>(600.0 * static_cast<double>(i) / r);
    // The index is clamped, so a position past the end of the sensor uses the last lens factor.
    const double t = m_pTbl->m_table[std::min<std::size_t>(entry, m_pTbl->m_length - 1)];
    return static_cast<float>(t * (600.0 * static_cast<double>(i + 1) / r - c) * r / 600.0);
}

// Finds the span of the corrected positions and rounds it outward to whole pixels. Both extremes
// start at 0, so the centre is part of the span even when the line lies wholly on one side of it.
// The limits come back shifted to start at 0. With factor 1.0, 5312 pixels at 600 dpi and centre
// 2656 run from -2655 to 2656, a width of 5311.
bool CDistorCorrect::CalcOutputWidth(unsigned long width, float* lo, float* hi,
                                     unsigned long* corrected)
{
    float low = 0.0f;
    float high = 0.0f;
    for (unsigned long i = 0; i < width; ++i) {
        const float p = positionOf(i);
        low = std::min(low, p);
        high = std::max(high, p);
    }
    *corrected = static_cast<unsigned long>(std::fabs(std::ceil(high) - std::floor(low)));
    *lo = 0.0f;
    *hi = static_cast<float>(*corrected);
    return true;
}

// Prepares the tables for the whole sensor at one resolution pair; the width of an actual line
// follows in SetupImageWidth. The output resolution may not exceed the input, and as it must also
// be nonzero, the input resolution is nonzero too, which the later divisions need.
bool CDistorCorrect::SetupFactor(short start, unsigned long inRes, unsigned long outRes,
                                 enumDistorInterp interp, enumPixelType type)
{
    if (inRes > 600 || outRes == 0 || inRes < outRes || m_pTbl == nullptr ||
        m_pTbl->m_table == nullptr) {
        return false;
    }
    Cleanup();
    m_interp = interp;
    m_inRes = static_cast<std::uint32_t>(inRes);
    m_outRes = static_cast<std::uint32_t>(outRes);
    // The start is given in 600 dpi pixels and converted with truncation toward zero: -5 at 300
    // dpi becomes -2. The cast to long keeps a negative start from turning into a huge unsigned
    // number.
    m_sStartPos = static_cast<std::int16_t>(start * static_cast<long>(inRes) / 600);
    m_pixelType = type;
    const unsigned long n = inRes * kDistorSensorPixels / 600;
    unsigned long corrected = 0;
    CalcOutputWidth(n, &m_lowPos, &m_highPos, &corrected);
    m_correctedWidth = static_cast<std::uint32_t>(corrected);
    // Room for the longer of the input and corrected line, plus slack, because walks with a start
    // offset index the tables beyond the line width. The work lines are sized from the same
    // number.
    const unsigned long length = std::max(n, corrected) + 127;
    if (!AllocImageWorkArea(length)) {
        return false;
    }
    m_tblLength = static_cast<std::uint32_t>(length);
    return MakeDistanceTbl();
}

// Must follow a successful SetupFactor, as the null test on the index table enforces. It replaces
// the full-sensor limits and width with those of this line but does not rebuild the distance
// tables. A line wider than the sensor at the input resolution is refused, so it always fits the
// work lines.
bool CDistorCorrect::SetupImageWidth(unsigned long width, enumDistorXferWidthMode mode,
                                     unsigned long* outWidth)
{
    if (width > static_cast<unsigned long>(m_inRes) * kDistorSensorPixels / 600 ||
        m_pSrcIndex == nullptr) {
        return false;
    }
    m_inWidth = static_cast<std::uint32_t>(width);
    m_widthMode = mode;
    unsigned long corrected = 0;
    CalcOutputWidth(width, &m_lowPos, &m_highPos, &corrected);
    m_correctedWidth = static_cast<std::uint32_t>(corrected);
    unsigned long out = width;
    // Mode 1 outputs the corrected span as it is. Otherwise the width changes only with the
    // resolution, rounded down: 2000 pixels from 300 to 200 dpi give 1333.
    if (mode == 1) {
        out = corrected;
    } else if (m_inRes != m_outRes) {
        out = width * m_outRes / m_inRes;
    }
    m_outWidth = static_cast<std::uint32_t>(out);
    if (outWidth != nullptr) {
        *outWidth = out;
    }
    return true;
}

// Binary search in ascending positions. A match returns its index. A miss returns -1 and leaves
// the neighbours of x in lo and hi: for positions -2.0, -0.9, 0.2, 1.3 and x = 0 they are 1 and 2.
// After a match in the loop, lo and hi are merely the search limits reached and do not bracket x.
long CDistorCorrect::FindCorrectedPos(float x, const float* positions, unsigned long* lo,
                                      unsigned long* hi)
{
    const long lo0 = static_cast<long>(*lo);
    const long hi0 = static_cast<long>(*hi);
    long l = lo0;
    // The search starts one past hi, so positions[hi + 1] can be read and has to exist.
    // MakeDistanceTbl provides it by repeating the last position.
    long h = hi0 + 1;
    while (l <= h) {
        const long mid = (l + h) / 2;
        if (std::fabs(positions[mid] - x) < kEpsilon) {
            *lo = static_cast<unsigned long>(std::max(l, 0L));
            *hi = static_cast<unsigned long>(std::max(h, 0L));
            return mid;
        }
        if (positions[mid] < x) {
            l = mid + 1;
        } else {
            h = mid - 1;
        }
    }
    // The loop ends with h just below l, so the smaller one is the left neighbour. The clamps stop
    // lo from falling below the given range and hi from rising above it: an x left of all
    // positions yields the first index for both.
    const long newLo = std::max(std::min(l, h), lo0);
    const long newHi = std::min(std::max(l, h), hi0);
    *lo = static_cast<unsigned long>(newLo);
    *hi = static_cast<unsigned long>(newHi);
    if (std::fabs(positions[newLo] - x) < kEpsilon) {
        return newLo;
    }
    if (std::fabs(positions[newHi] - x) < kEpsilon) {
        return newHi;
    }
    return -1;
}

// Stores the cubic weights of output position k in reverse tap order: c[0] is for tap 3 and c[3]
// for tap 0. A distance of 0 gives 0, 1, 0, 0, which is tap 2 alone; 8 eighths give 0, 0, 1, 0,
// which is tap 1 alone. PicksPixels depends on these values being exact.
void CDistorCorrect::SetPrecalcDistance(unsigned long k, float eighths)
{
    const float u = eighths / 8.0f;
    float* c = m_pCoef + 4 * k;
    c[0] = cubicKernel(1.0f + u);
    c[1] = cubicKernel(u);
    c[2] = cubicKernel(1.0f - u);
    c[3] = cubicKernel(2.0f - u);
}

// Chooses the position that table entry 0 stands for, and where the walk ends. In mode 0 it is the
// undistorted position of the first pixel, so the correction shifts content within a fixed frame;
// otherwise it is the first corrected position. At 600 dpi with centre 2656 and a table length of
// 5439, the base is -2655 and the limit 2784, exactly 5439 steps.
void CDistorCorrect::calcBaseSize(long first, float* base, long* limit)
{
    long b = first;
    if (m_widthMode == 0) {
        b = (1 - static_cast<long>(m_pTbl->m_centre)) * static_cast<long>(m_inRes) / 600;
    }
    *base = static_cast<float>(b);
    *limit = static_cast<long>(m_tblLength) - std::labs(b);
}

// Turns the corrected positions around: for each whole output position it stores which input entry
// to use and how far away it is. correctLines then needs no search per pixel. If an allocation
// fails, whatever was obtained is freed and the corrector is left without tables.
bool CDistorCorrect::MakeDistanceTbl()
{
    const std::size_t length = static_cast<std::size_t>(m_tblLength) + 1;
    const unsigned long n = static_cast<unsigned long>(m_inRes) * kDistorSensorPixels / 600;
    m_pSrcIndex = allocZeroed<std::uint32_t>(length);
    m_pWeight = m_interp == 1 ? allocZeroed<std::uint32_t>(length) : nullptr;
    m_pCoef = allocZeroed<float>(4 * length);
    std::unique_ptr<float[]> p(allocZeroed<float>(n + 1));
    if (m_pSrcIndex == nullptr || (m_interp == 1 && m_pWeight == nullptr) || m_pCoef == nullptr ||
        !p || n == 0) {
        Cleanup();
        return false;
    }
    for (unsigned long i = 0; i < n; ++i) {
        p[i] = positionOf(i);
    }
    // A copy of the last position fills the extra entry that FindCorrectedPos may probe.
    p[n] = p[n - 1];
    float base = 0.0f;
    long limit = 0;
    calcBaseSize(static_cast<long>(p[0]), &base, &limit);
    // x takes only whole numbers, which a float holds exactly at this size, so adding 1.0 does not
    // drift and x - base is the exact table index.
    for (float x = base; x < static_cast<float>(limit); x += 1.0f) {
        const auto k = static_cast<unsigned long>(std::max(x - base, 0.0f));
        if (k >= length) {
            break;
        }
        if (m_interp == 1) {
            m_pWeight[k] = 0;
        } else {
            SetPrecalcDistance(k, 0.0f);
        }
        unsigned long lo = 0;
        unsigned long hi = n - 1;
        const long found = FindCorrectedPos(x, p.get(), &lo, &hi);
        unsigned long r = 0;
        // An exact match keeps this 0.5, which truncates to a distance of 0.
        float e = 0.5f;
        if (found >= 0) {
            r = static_cast<unsigned long>(found);
        } else {
            // The index comes from the right neighbour at or right of the centre and from the left
            // one before it, while the distance is measured to the right neighbour in both cases.
            // With neighbours -0.9 and 0.2 and x = 0, e is 0.2 x 8 + 0.5 = 2.1, so the distance is
            // 2 eighths.
            r = x >= 0.0f ? hi : lo;
            e = (p[hi] - x) * 8.0f + 0.5f;
        }
        // The added half makes the truncation round to the nearest eighth. Beyond the last
        // position e turns negative, and converting a negative float to unsigned is undefined,
        // hence the explicit 0.
        const auto w = e > 0.0f ? static_cast<std::uint32_t>(e) : 0u;
        if (m_interp == 1) {
            m_pWeight[k] = w;
        } else {
            SetPrecalcDistance(k, static_cast<float>(w));
        }
        // An entry of 0 is read back by both walks as "keep the previous source", not as a move to
        // the first pixel.
        m_pSrcIndex[k] = static_cast<std::uint32_t>(r);
    }
    return true;
}

// Answers whether each output pixel is a plain copy of one input pixel and, if so, lists the
// copies. It returns true only when width and resolution stay the same, no start offset applies
// and no source lies left of its output. With neutral factors at 600 dpi, output 0 takes pixel 0,
// output 1 takes pixel 2, and the last output repeats the last pixel. After a false result the
// list may be partly filled.
bool CDistorCorrect::PicksPixels(std::vector<std::uint32_t>* sources) const
{
    if (m_pSrcIndex == nullptr || m_widthMode != 0 || GetStartPos() != 0 || m_inRes != m_outRes ||
        m_inRes == 0 || m_inWidth != m_outWidth || m_inWidth == 0 || m_inWidth > m_tblLength) {
        return false;
    }
    // the walk of correctLines with no lead or skip and one output pixel per k. Tap j reads
    // work-line entry r + j (entry 0 and 1 hold pixel 0, entry i pixel i - 1, the entries
    // past the line its last pixel); before the first move the taps are entries 0, 0, 1, 2.
    const long copies = m_interp == 1 ? 1 : 3;
    const long lastEntry = static_cast<long>(m_inWidth) + copies;
    sources->assign(m_inWidth, 0);
    long r = 0;
    bool started = false;
    for (std::uint32_t k = 0; k < m_inWidth; ++k) {
        if (m_pSrcIndex[k] != 0) {
            r = m_pSrcIndex[k];
            started = true;
        }
        int tap = -1;  // the one tap with the whole weight
        if (m_interp == 1) {
            // Distance 0 puts the whole weight on tap 2 and distance 8 puts it on tap 1; any other
            // distance mixes two pixels.
            tap = m_pWeight == nullptr ? -1 : m_pWeight[k] == 0 ? 2 : m_pWeight[k] == 8 ? 1 : -1;
        } else {
            const float* cf = m_pCoef + 4 * k;  // weights of taps 3, 2, 1, 0
            for (int i = 0; i < 4; ++i) {
                // Exact float comparison is intended: the kernel yields exactly 1 and 0 at whole
                // distances. A second weight of 1 fails the tap test, falls into the next branch
                // and ends the search as a mix.
                if (cf[i] == 1.0f && tap < 0) {
                    tap = 3 - i;
                } else if (cf[i] != 0.0f) {
                    return false;
                }
            }
        }
        if (tap < 0) {
            return false;
        }
        static constexpr long kStart[4] = {0, 0, 1, 2};
        const long entry = started ? r + tap : kStart[tap];
        if (entry < 0 || entry > lastEntry) {
            return false;
        }
        // Work-line entry 0 and the entries past the line are copies of the edge pixels, so they
        // clamp to the first and the last pixel.
        const long source = std::min<long>(std::max<long>(entry - 1, 0), m_inWidth - 1);
        if (source < static_cast<long>(k)) {
            return false;  // moved in place, it would read an output pixel
        }
        (*sources)[k] = static_cast<std::uint32_t>(source);
    }
    return true;
}

// Resamples whole lines. Each line is first split into one work line per channel, with its edge
// pixels repeated so that the taps need no bounds tests, and is then walked once along the
// distance tables. Kind 1 is the two-tap sum, kind 0 the four-tap sum cut to an integer, and kind
// 2 the four-tap sum rounded to nearest. It relies on SetupImageWidth for the widths and on planes
// made by AllocImageWorkArea.
bool CDistorCorrect::correctLines(const std::uint8_t* src, std::uint8_t* dst, unsigned long lines,
                                  std::uint8_t* const* planes, int channels, int kind)
{
    if (m_pSrcIndex == nullptr || src == nullptr || dst == nullptr) {
        return false;
    }
    const bool rgb = channels == 3;
    const int bpp = rgb ? 4 : 1;
    // In mode 1 the step equals the input resolution, so each table position yields one output
    // pixel. Otherwise the output resolution thins the positions out.
    const long step = m_widthMode == 1 ? m_inRes : m_outRes;
    long lead = 0;
    long skip = 0;
    long tail = 0;
    long span = m_correctedWidth;
    if (m_widthMode == 0) {
        const long s = GetStartPos();
        // A negative start pads the left edge with white and ends the walk earlier; a positive one
        // passes over the first positions and whitens the right edge. For 1000 pixels at equal
        // resolutions, -3 gives 3 white and 997 corrected pixels, while +3 walks positions 3 to
        // 1002 and then overwrites the last 3 with white.
        lead = s < 0 ? s : 0;
        skip = s > 0 ? s : 0;
        tail = s > 0 ? s : 0;
        span = m_inWidth;
    }
    const std::size_t srcRow = GetBytesPerLineAlign(m_inWidth, rgb ? 32 : 8);
    const std::size_t dstRow = GetBytesPerLineAlign(m_outWidth, rgb ? 32 : 8);
    const std::size_t dstBytes = static_cast<std::size_t>(m_outWidth) * bpp;
    const long end = span + skip;
    const int copies = kind == 1 ? 1 : 3;
    const long inRes = static_cast<long>(m_inRes);
    const std::uint32_t inWidth = m_inWidth;  // a local: the work-line stores cannot change it
    // Output positions follow (k - skip) x step / inRes; with a positive resolution it is kept
    // as a running quotient and remainder instead of a division per pixel.
    const bool running = step >= 0 && inRes > 0;
    const long stepQuot = running ? step / inRes : 0;
    const long stepRem = running ? step % inRes : 0;
    for (unsigned long line = 0; line < lines; ++line) {
        const std::uint8_t* s = src + line * srcRow;
        std::uint8_t* d = dst + line * dstRow;
        for (int c = 0; c < channels; ++c) {
            std::uint8_t* wl = planes[c];
            // A colour pixel has four bytes, of which the first is not image data, so the channels
            // begin at byte 1.
            const int off = rgb ? c + 1 : 0;
            for (std::uint32_t x = 0; x < inWidth; ++x) {
                wl[x + 1] = s[x * bpp + off];
            }
            // Entry 0 repeats the first pixel, which shifts the line by one: entry i holds pixel i
            // - 1.
            wl[0] = wl[1];
            for (int k = 1; k <= copies; ++k) {
                wl[inWidth + k] = wl[inWidth];
            }
        }
        std::size_t written = 0;
        if (lead < 0) {
            written = std::min<std::size_t>(
                {static_cast<std::size_t>(-lead) * bpp, kDistorSensorPixels, dstBytes});
            std::memset(d, 255, written);
        }
        long r = 0;  // the starting neighbourhood sits on the first pixel
        bool started = false;
        long lastO = -1;
        long quot = 0;  // (k - skip) x step = quot x inRes + rem, 0 <= rem < inRes
        long rem = 0;
        // Skipped positions still run through the top of the loop, because the source index they
        // set has to be current when output begins.
        for (long k = 0; k + std::labs(lead) < end; ++k) {
            if (m_pSrcIndex[k] != 0) {
                r = m_pSrcIndex[k];
                started = true;
            }
            if (k < skip || k >= end) {
                continue;
            }
            long o = 0;
            if (running) {  // each k from skip on reaches this once, in order
                o = quot;
                quot += stepQuot;
                rem += stepRem;
                // Both remainders are below inRes, so one subtraction is enough. From 300 to 200
                // dpi the remainder runs 0, 200, 100, 0 and the quotient 0, 0, 1, 2, the same as k
                // x 200 / 300.
                if (rem >= inRes) {
                    rem -= inRes;
                    ++quot;
                }
            } else {
                o = (k - skip) * step / inRes;
            }
            // When scaling down, several positions fall on one output pixel and the first of them
            // wins. The other two tests stop output at the output width and at the end of the row,
            // which a left margin brings closer.
            if (o == lastO || o >= static_cast<long>(m_outWidth) || written + bpp > dstBytes) {
                continue;
            }
            lastO = o;
            std::uint8_t px[3];
            for (int c = 0; c < channels; ++c) {
                // taps s[r - 1] .. s[r + 2], where s[j] is work-line entry j + 1; until the
                // first move the neighbourhood is pixel 0 three times, then pixel 1
                const std::uint8_t* wl = planes[c];
                const auto nb = [&](int j) {
                    static constexpr int kStart[4] = {0, 0, 1, 2};
                    return static_cast<long>(started ? wl[r + j] : wl[kStart[j]]);
                };
                if (kind == 1) {
                    const long w = m_pWeight[k];
                    // The weight can exceed 8 where neighbouring positions lie more than a pixel
                    // apart. The other weight is then negative, so the sum can leave the byte
                    // range and has to be clamped. With w = 2 and values 100 and 180, the result
                    // is (200 + 1080) / 8 = 160.
                    const long v = (nb(1) * w + nb(2) * (8 - w)) / 8;
                    px[c] = static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
                } else {
                    const float* cf = m_pCoef + 4 * k;
                    const float v =
                        static_cast<float>(nb(3)) * cf[0] + static_cast<float>(nb(2)) * cf[1] +
                        static_cast<float>(nb(1)) * cf[2] + static_cast<float>(nb(0)) * cf[3];
                    // The two cubic kinds differ only here: a sum of 99.6 becomes 100 in kind 2
                    // and 99 in kind 0. The outer taps have negative weights, so sharp edges can
                    // push the sum below 0 or above 255.
                    if (kind == 2) {
                        px[c] =
                            static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
                    } else {
                        px[c] = v < 0.0f ? 0 : (v > 255.0f ? 255 : static_cast<std::uint8_t>(v));
                    }
                }
            }
            if (rgb) {
                d[written] = 255;
                std::memcpy(d + written + 1, px, 3);
            } else {
                d[written] = px[0];
            }
            written += bpp;
        }
        if (tail != 0) {
            const std::size_t n = std::min<std::size_t>(
                {static_cast<std::size_t>(std::labs(tail)) * bpp, kDistorSensorPixels, dstBytes});
            std::memset(d + dstBytes - n, 255, n);
        }
        // The alignment bytes after the last pixel are set to 0, so equal images give equal rows.
        std::memset(d + dstBytes, 0, dstRow - dstBytes);
    }
    return true;
}

// ---- leaves ----

namespace {

// Four entries beyond the requested size leave room for the leading copy and up to three trailing
// copies of the edge pixels.
bool allocPlane(std::uint8_t** plane, unsigned long size)
{
    *plane = allocZeroed<std::uint8_t>(size + 4);
    return *plane != nullptr;
}

}  // namespace

CDistorCorrectGray::~CDistorCorrectGray() { CleanupImageWorkArea(); }

bool CDistorCorrectGray::AllocImageWorkArea(unsigned long size)
{
    CleanupImageWorkArea();
    if (!allocPlane(&m_pWork, size)) {
        CleanupImageWorkArea();
        return false;
    }
    return true;
}

bool CDistorCorrectGray::CleanupImageWorkArea()
{
    delete[] m_pWork;
    m_pWork = nullptr;
    return true;
}

CDistorCorrectRGB::~CDistorCorrectRGB() { CleanupImageWorkArea(); }

// If one plane cannot be allocated, those already made are freed too, so the object holds either
// three planes or none.
bool CDistorCorrectRGB::AllocImageWorkArea(unsigned long size)
{
    CleanupImageWorkArea();
    for (auto& plane : m_pWork) {
        if (!allocPlane(&plane, size)) {
            CleanupImageWorkArea();
            return false;
        }
    }
    return true;
}

bool CDistorCorrectRGB::CleanupImageWorkArea()
{
    for (auto& plane : m_pWork) {
        delete[] plane;
        plane = nullptr;
    }
    return true;
}

bool CDistorCorrectGray_Bicubic::CorrectLine(const std::uint8_t* src, std::uint8_t* dst,
                                             unsigned long lines)
{
    return correctLines(src, dst, lines, &m_pWork, 1, 0);
}

bool CDistorCorrectGray_Biliner::CorrectLine(const std::uint8_t* src, std::uint8_t* dst,
                                             unsigned long lines)
{
    return correctLines(src, dst, lines, &m_pWork, 1, 1);
}

bool CDistorCorrectRGB_Bicubic::CorrectLine(const std::uint8_t* src, std::uint8_t* dst,
                                            unsigned long lines)
{
    return correctLines(src, dst, lines, m_pWork, 3, 0);
}

bool CDistorCorrectRGB_Bicubic_MAC::CorrectLine(const std::uint8_t* src, std::uint8_t* dst,
                                                unsigned long lines)
{
    return correctLines(src, dst, lines, m_pWork, 3, 2);
}

bool CDistorCorrectRGB_Biliner::CorrectLine(const std::uint8_t* src, std::uint8_t* dst,
                                            unsigned long lines)
{
    return correctLines(src, dst, lines, m_pWork, 3, 1);
}

// ---- plain functions ----

namespace {

// Type 1 is grey and anything else colour; interp 1 selects the two-tap class. The vector flag
// matters only for colour with the cubic filter, where it selects the class that rounds instead of
// cutting off. The cast in the grey branch gives both arms of the conditional a common pointer
// type.
CDistorCorrect* makeCorrector(CDistorCorrectTbl* table, enumDistorInterp interp, enumPixelType type,
                              bool vector)
{
    if (type == 1) {
        return interp == 1 ? static_cast<CDistorCorrect*>(new (std::nothrow)
                                                              CDistorCorrectGray_Biliner(table))
                           : new (std::nothrow) CDistorCorrectGray_Bicubic(table);
    }
    if (interp == 1) {
        return new (std::nothrow) CDistorCorrectRGB_Biliner(table);
    }
    if (vector) {
        return new (std::nothrow) CDistorCorrectRGB_Bicubic_MAC(table);
    }
    return new (std::nothrow) CDistorCorrectRGB_Bicubic(table);
}

// Replaces the side's corrector with one built on the table currently in DistorTbl[index]. If
// SetupFactor fails, the new object stays in its slot until DistorCleanup or the next setup
// removes it.
int setupCorrector(int index, short start, unsigned long inRes, unsigned long outRes,
                   enumDistorInterp interp, enumPixelType type, bool vector)
{
    delete Distor[index];
    Distor[index] = makeCorrector(DistorTbl[index], interp, type, vector);
    if (Distor[index] == nullptr) {
        return 0;
    }
    return Distor[index]->SetupFactor(start, inRes, outRes, interp, type) ? 1 : 0;
}

}  // namespace

// The old table is deleted first, and a corrector made earlier for this side still points to it.
// Set the corrector up again after this call and before correcting lines.
int DistorMakeTable(int index, const DistorFactor* factor, unsigned long centre)
{
    if (index < 0 || index > 1) {
        return 0;
    }
    delete DistorTbl[index];
    DistorTbl[index] = new (std::nothrow) CDistorCorrectTbl;
    if (DistorTbl[index] == nullptr) {
        return 0;
    }
    return DistorTbl[index]->MakeTbl(factor, centre) ? 1 : 0;
}

// Reusing a table means that new coefficients or a new centre take effect only after the table has
// been released, by DistorCleanup(2) or QDDistInitSide.
int DistorSetupFactor(int index, const DistorFactor* factor, unsigned long centre, short start,
                      unsigned long inRes, unsigned long outRes, enumDistorInterp interp,
                      enumPixelType type)
{
    if (index < 0 || index > 1) {
        return 0;
    }
    // an existing table is kept, whatever the factors
    if (DistorTbl[index] == nullptr && DistorMakeTable(index, factor, centre) == 0) {
        return 0;
    }
    return setupCorrector(index, start, inRes, outRes, interp, type,
                          gHasAltiVec.load() || gHasSSE2.load());
}

// Works only on a table that already exists. Unlike DistorSetupFactor it ignores gHasSSE2, so with
// only that flag set, colour cubic output is rounded there and cut off here.
int DistorSetupFactor2(int index, short start, unsigned long inRes, unsigned long outRes,
                       enumDistorInterp interp, enumPixelType type)
{
    if (index < 0 || index > 1 || DistorTbl[index] == nullptr) {
        return 0;
    }
    return setupCorrector(index, start, inRes, outRes, interp, type, gHasAltiVec.load());
}

int DistorSetupImageWidth(int index, unsigned long width, enumDistorXferWidthMode mode,
                          unsigned long* outWidth)
{
    if (index < 0 || index > 1 || Distor[index] == nullptr) {
        return 0;
    }
    return Distor[index]->SetupImageWidth(width, mode, outWidth) ? 1 : 0;
}

int DistorCorrectLine(int index, const std::uint8_t* src, std::uint8_t* dst, unsigned long lines)
{
    if (index < 0 || index > 1 || Distor[index] == nullptr) {
        return 0;
    }
    return Distor[index]->CorrectLine(src, dst, lines) ? 1 : 0;
}

int DistorCorrectLine_Color(int index, const std::uint8_t* src, std::uint8_t* dst,
                            unsigned long lines)
{
    return DistorCorrectLine(index, src, dst, lines);
}

int DistorCorrectLine_Gray(int index, const std::uint8_t* src, std::uint8_t* dst,
                           unsigned long lines)
{
    return DistorCorrectLine(index, src, dst, lines);
}

// 0 or 1 drops that side's corrector and keeps its table for the next setup; 2 drops the
// correctors and tables of both sides.
int DistorCleanup(int which)
{
    if (which < 0 || which > 2) {
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        if (which == 2 || which == i) {
            delete Distor[i];
            Distor[i] = nullptr;
        }
        if (which == 2) {
            delete DistorTbl[i];
            DistorTbl[i] = nullptr;
        }
    }
    return 1;
}

// Sets up one side for a page in a single call: table if absent, corrector, then line width. Input
// and output resolution are the same and the width mode is 0, so the reported width equals the
// page width. A negative resolution becomes 0, which SetupFactor refuses.
int exDistortionPrepare(const ImageDescription* desc, const DistorFactor* factor,
                        enumDistorInterp interp, short start, unsigned long centre, int index,
                        unsigned long* outWidth)
{
    if (outWidth != nullptr) {
        *outWidth = 0;
    }
    if (desc == nullptr) {
        return 0;
    }
    const auto res = static_cast<unsigned long>(std::max(desc->hRes, 0));
    const enumPixelType gray = desc->depth == 8 || desc->depth == 40 ? 1 : 0;
    if (DistorSetupFactor(index, factor, centre, start, res, res, interp, gray) == 0) {
        return 0;
    }
    return DistorSetupImageWidth(index, desc->width, 0, outWidth);
}

// Takes seven coefficients for side 0 followed by seven for side 1, and prepares side 1 only when
// sides is exactly 2; outWidth then holds the width of side 1. If side 0 fails, its corrector is
// removed but a table may remain. If side 1 fails, both sides are cleared completely.
int QDDistInit(const ImageDescription* desc, const std::int32_t coefficients[14],
               enumDistorInterp interp, const DistorSideParams* params, int sides,
               unsigned long* outWidth)
{
    if (coefficients == nullptr || params == nullptr) {
        return 0;
    }
    DistorFactor factor[2];
    std::memcpy(factor[0].f, coefficients, sizeof factor[0].f);
    std::memcpy(factor[1].f, coefficients + 7, sizeof factor[1].f);
    if (exDistortionPrepare(desc, &factor[0], interp, params->start[0], params->centre[0], 0,
                            outWidth) == 0) {
        DistorCleanup(0);
        return 0;
    }
    if (sides == 2 && exDistortionPrepare(desc, &factor[1], interp, params->start[1],
                                          params->centre[1], 1, outWidth) == 0) {
        DistorCleanup(2);
        return 0;
    }
    return 1;
}

// Prepares one side and leaves the other alone, so the sides can be set up at different times.
// After a failure that side has neither corrector nor table.
int QDDistInitSide(const ImageDescription* desc, const std::int32_t coefficients[7],
                   enumDistorInterp interp, std::int8_t start, std::uint16_t centre, int index,
                   unsigned long* outWidth)
{
    if (outWidth != nullptr) {
        *outWidth = 0;
    }
    if (coefficients == nullptr || index < 0 || index > 1) {
        return 0;
    }
    auto clearSide = [index] {
        delete Distor[index];
        Distor[index] = nullptr;
        delete DistorTbl[index];
        DistorTbl[index] = nullptr;
    };
    clearSide();  // the table too: it is made from these coefficients, not kept
    DistorFactor factor;
    std::memcpy(factor.f, coefficients, sizeof factor.f);
    if (exDistortionPrepare(desc, &factor, interp, start, centre, index, outWidth) == 0) {
        clearSide();
        return 0;
    }
    return 1;
}

// Corrects a page into a newly allocated image, which the caller owns on success. On failure *out
// stays null, provided out itself is valid, and desc->width and desc->dataSize are not updated.
std::int32_t QDDistCorr(const LVIMG* page, ImageDescription* desc, LVIMG** out, int index,
                        unsigned long width)
{
    if (out == nullptr) {
        return lv::pageproc::kParamErr;
    }
    *out = nullptr;
    _P2IIMG view;
    if (page == nullptr || desc == nullptr || LVIMG2P2IIMG(page, desc, &view) != 0) {
        return lv::pageproc::kParamErr;
    }
    // The bottom is endY + 1 because Rect excludes its lower and right edges. Only the width
    // differs from the source view.
    const Rect bounds{static_cast<std::int16_t>(view.startY),
                      static_cast<std::int16_t>(view.startX),
                      static_cast<std::int16_t>(view.endY + 1),
                      static_cast<std::int16_t>(view.startX + static_cast<long>(width))};
    LVIMG* made = nullptr;
    const std::int32_t err =
        CreateNewLVIMGPtr(&made, &bounds, static_cast<std::int32_t>(page->depth));
    if (err != 0) {
        return err;
    }
    const CDistorCorrect* c = index >= 0 && index <= 1 ? Distor[index] : nullptr;
    const bool gray = page->depth == 8 || page->depth == 40;
    // Compares the corrector with the source page and with the new image, row sizes included,
    // because correctLines works out its row steps from its own widths and would otherwise walk
    // off the buffers. The null test comes first, as the rest reads through c.
    const bool fits = c != nullptr && c->m_inWidth == static_cast<std::uint32_t>(page->width) &&
                      c->m_outWidth == static_cast<std::uint32_t>(made->width) &&
                      (c->m_pixelType == 1) == gray && (gray || page->depth == 32) &&
                      desc->height <= page->height &&
                      static_cast<std::uint32_t>(page->rowBytes) ==
                          GetBytesPerLineAlign(c->m_inWidth, gray ? 8 : 32) &&
                      static_cast<std::uint32_t>(made->rowBytes) ==
                          GetBytesPerLineAlign(c->m_outWidth, gray ? 8 : 32);
    // The order matters: lines are corrected only once the buffer exists and the sizes fit.
    if (made->data == nullptr || !fits ||
        DistorCorrectLine(index, page->data, made->data, desc->height) == 0) {
        DisposeLVIMG(made);
        return lv::pageproc::kGeneralFailure;
    }
    desc->width = static_cast<std::uint16_t>(width);
    desc->dataSize =
        static_cast<std::uint32_t>(made->rowBytes) * static_cast<std::uint32_t>(made->height);
    *out = made;
    return 0;
}

// Returns false before it has changed a byte of the page or of desc, so a caller can then use
// QDDistCorr on the same page. The given width must equal the prepared output width.
bool QDDistCorrInPlace(LVIMG* page, ImageDescription* desc, int index, unsigned long width)
{
    // all ones in the first byte of a four-byte pixel as it lies in memory
    constexpr std::uint32_t kFirstByte =
        std::endian::native == std::endian::little ? 0xFFu : 0xFF000000u;
    const CDistorCorrect* c = index >= 0 && index <= 1 ? Distor[index] : nullptr;
    if (page == nullptr || page->data == nullptr || desc == nullptr || c == nullptr) {
        return false;
    }
    const bool gray = page->depth == 8 || page->depth == 40;
    const std::uint32_t rowBytes = GetBytesPerLineAlign(c->m_inWidth, gray ? 8 : 32);
    // the rows QDDistCorr would correct are the whole page
    if (width != c->m_outWidth || c->m_inWidth != static_cast<std::uint32_t>(page->width) ||
        (c->m_pixelType == 1) != gray || !(gray || page->depth == 32) || page->height <= 0 ||
        desc->height != page->height || static_cast<std::uint32_t>(page->rowBytes) != rowBytes) {
        return false;
    }
    std::vector<std::uint32_t> sources;
    if (!c->PicksPixels(&sources)) {
        return false;
    }
    // runs of output pixels that come from one offset, each a single move per row; every
    // source lies at or right of its output pixel, so moving the runs left to right reads
    // only pixels not yet written
    struct Run
    {
        std::uint32_t to;
        std::uint32_t from;
        std::uint32_t count;
    };
    std::vector<Run> runs;
    for (std::uint32_t k = 0; k < sources.size(); ++k) {
        // A pixel extends the last run only if it continues both the source and the output side.
        // For five pixels with sources 0, 2, 3, 4, 4 the runs are one pixel from 0 to 0, three
        // from 2 to 1, and one from 4 to 4.
        if (!runs.empty() && runs.back().from + runs.back().count == sources[k] &&
            runs.back().to + runs.back().count == k) {
            ++runs.back().count;
        } else {
            runs.push_back({k, sources[k], 1});
        }
    }
    const std::size_t bpp = gray ? 1 : 4;
    const std::size_t pixelBytes = static_cast<std::size_t>(page->width) * bpp;
    // Colour pixels get their x byte (the first of each) set to 255 as they move, in blocks
    // of 16 read whole before they are written: a block's output lies at or left of its
    // source, over source pixels already read, so the row is passed once.
    const auto moveSettingX = [](std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
        constexpr std::size_t kBlock = 16;
        std::size_t k = 0;
        for (; k + kBlock <= count; k += kBlock) {
            std::uint32_t block[kBlock];
            std::memcpy(block, from + 4 * k, sizeof block);
            for (std::uint32_t& pixel : block) {
                pixel |= kFirstByte;
            }
            std::memcpy(to + 4 * k, block, sizeof block);
        }
        for (; k < count; ++k) {
            std::uint32_t pixel;
            std::memcpy(&pixel, from + 4 * k, 4);
            pixel |= kFirstByte;
            std::memcpy(to + 4 * k, &pixel, 4);
        }
    };
    const std::size_t runPixels = sources.size();
    for (std::int32_t y = 0; y < page->height; ++y) {
        std::uint8_t* row = page->data + static_cast<std::size_t>(y) * rowBytes;
        if (gray) {
            for (const Run& run : runs) {
                // A grey run that stays in place needs no work. Colour runs are passed through
                // even then, because their first bytes still have to become 255.
                if (run.to != run.from) {
                    std::memmove(row + run.to, row + run.from, run.count);
                }
            }
        } else {
            for (const Run& run : runs) {
                moveSettingX(row + 4 * std::size_t{run.to}, row + 4 * std::size_t{run.from},
                             run.count);
            }
            // pixels of the line beyond the corrected ones keep their place
            if (runPixels < static_cast<std::size_t>(page->width)) {
                moveSettingX(row + 4 * runPixels, row + 4 * runPixels,
                             static_cast<std::size_t>(page->width) - runPixels);
            }
        }
        // Clears the alignment bytes, as correctLines does, so both ways give the same row.
        std::memset(row + pixelBytes, 0, rowBytes - pixelBytes);
    }
    desc->width = static_cast<std::uint16_t>(width);
    desc->dataSize = rowBytes * static_cast<std::uint32_t>(page->height);
    return true;
}

// Releases both sides including their tables, so the next QDDistInit builds them from its own
// coefficients.
void QDDistClear() { DistorCleanup(2); }
