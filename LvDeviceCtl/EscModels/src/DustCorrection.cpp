// Dust correction of an averaged white shading line.
//
// Contents
//   CrrctDustShdData()  black removed, each segment and face examined, black added back
//   discriminateDust()  one face of one segment, group by group
//   thresholds()        T1..T4 from the statistics of the chip around a pixel
//   brightNeighbour()   a neighbour brighter than the dip's surroundings
//   downLevel()         the pixel lies clearly below its wider surroundings
//   noise()             the dip is at least two pixels wide
//
// Method
//   The sensor is made of chips of 216 pixels (432 at 600 dpi), examined in groups of 4 (8).
//   A pixel darker than the mean of its neighbours one group away by more than T1 is a
//   candidate; shallow dips are corrected at once, deep ones only when they are wide or lie
//   clearly below the chip's level. Corrections take effect at once for later pixels; the
//   noise test reads an untouched copy.
//
// Notes
//   (1) Stored PRNU positions are never corrected and never enter any statistics.
//   (2) A window whose second largest value is 0 has no signal to judge: its pixel is left
//       as it is, as for a window with too few usable pixels.
//   (3) Adding the black level back saturates at 65535 instead of wrapping to a dark value.
#include "lvesc/DustCorrection.h"

#include "lvesc/EscErrors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace lv::esc {

namespace {

struct SliceRow
{
    float x;      // spread in percent
    float yLow;   // threshold for a white level of 0
    float yHigh;  // threshold for a white level of 40960
};

constexpr SliceRow kSliceTable[] = {
    {6, 768, 1280},
    {12, 768, 1536},
    {16, 1024, 1792},
    {20, 1536, 2560},
};
constexpr int kSliceRows = 4;
constexpr float kWhiteReference = 40960;

// Chip-position flags of a group.
constexpr unsigned kFirstGroup = 1;
constexpr unsigned kLastGroup = 2;
constexpr unsigned kNoLeftCheck = 4;
constexpr unsigned kNoRightCheck = 8;
constexpr unsigned kNoDownLevelLeft = 16;
constexpr unsigned kNoDownLevelRight = 32;
constexpr unsigned kNoiseFromPixel = 64;
constexpr unsigned kNoiseToPixel = 128;
constexpr int kGroupsPerChip = 54;

unsigned chipFlags(int group)
{
    const int r = group % kGroupsPerChip;
    unsigned f = 0;
    f |= r == 0 ? kFirstGroup : 0;
    f |= r == 53 ? kLastGroup : 0;
    f |= r <= 1 ? kNoLeftCheck | kNoiseFromPixel : 0;
    f |= r >= 52 ? kNoRightCheck | kNoiseToPixel : 0;
    f |= r <= 7 ? kNoDownLevelLeft : 0;
    f |= r >= 46 ? kNoDownLevelRight : 0;
    return f;
}

struct Constants
{
    int group;       // G, also the neighbour step s
    int chip;        // CW
    int half;        // half the threshold window
    int firstPixel;  // first examined pixel
    int endMargin;   // examined pixels end before n - endMargin
    int reach;       // R, half-window of the down-level test
    int prnuLimit;   // most PRNU positions per down-level half-window
};

constexpr Constants k300 = {4, 216, 18, 25, 18, 32, 10};
constexpr Constants k600 = {8, 432, 36, 50, 36, 64, 21};

struct Thresholds
{
    int t1 = 0;  // candidate
    int t2 = 0;  // bright neighbour
    int t3 = 0;  // noise
    int t4 = 0;  // down level
};

/// One face of one segment.
class FaceLine
{
public:
    FaceLine(std::uint16_t* p, const std::uint16_t* o, int stride, int n, std::uint8_t* map,
             std::uint16_t slice, bool is300)
        : m_p(p),
          m_o(o),
          m_stride(stride),
          m_n(n),
          m_map(map),
          m_slice(slice),
          m_is300(is300),
          m_c(is300 ? k300 : k600)
    {
    }

    void discriminateDust();

private:
    int p(int x) const { return m_p[static_cast<std::ptrdiff_t>(x) * m_stride]; }
    int o(int x) const { return m_o[static_cast<std::ptrdiff_t>(x) * m_stride]; }
    bool prnu(int x) const
    {
        if (x < 0 || x >= m_n) {
            return false;
        }
        return m_is300 ? m_map[2 * x] == 1 || m_map[2 * x + 1] == 1 : m_map[x] == 1;
    }
    void mark(int x) { m_map[m_is300 ? 2 * x : x] += 2; }

    bool thresholds(int x, Thresholds* t) const;
    bool brightNeighbour(int x, unsigned flags, const Thresholds& t, bool* nextToPrnu) const;
    bool downLevel(int x, unsigned flags, const Thresholds& t) const;
    bool noise(int x, int from, int to, const Thresholds& t) const;

    std::uint16_t* m_p;
    const std::uint16_t* m_o;
    int m_stride;
    int m_n;
    std::uint8_t* m_map;
    std::uint16_t m_slice;
    bool m_is300;
    Constants m_c;
};

void FaceLine::discriminateDust()
{
    const int s = m_c.group;
    const int groups = m_n / m_c.group;
    for (int g = 0; g < groups; ++g) {
        const unsigned flags = chipFlags(g);
        for (int j = 0; j < m_c.group; ++j) {
            const int x = g * m_c.group + j;
            if (x < m_c.firstPixel || x >= m_n - m_c.endMargin) {
                continue;
            }
            if ((flags & (kFirstGroup | kLastGroup)) != 0 || prnu(x - s) || prnu(x) ||
                prnu(x + s)) {
                continue;
            }
            Thresholds t;
            if (!thresholds(x, &t)) {
                continue;
            }
            const int d = ((p(x - s) + p(x + s)) >> 1) - p(x);
            if (std::abs(d) > t.t1) {
                mark(x);
            }
            if (d <= t.t1) {
                continue;
            }
            bool nextToPrnu = false;
            bool correct = false;
            if (brightNeighbour(x, flags, t, &nextToPrnu)) {
                correct = g >= 8 && g <= groups - 9 && downLevel(x, flags, t);
            } else if (!nextToPrnu) {
                const int from = j == 0 && (flags & kNoiseFromPixel) != 0 ? 0 : -1;
                const int to = j == m_c.group - 1 && (flags & kNoiseToPixel) != 0 ? 0 : 1;
                correct = d <= t.t3 || noise(x, from, to, t);
            }
            if (correct) {
                m_p[static_cast<std::ptrdiff_t>(x) * m_stride] =
                    static_cast<std::uint16_t>((p(x - s) + p(x + s)) >> 1);
            }
        }
    }
}

bool FaceLine::thresholds(int x, Thresholds* t) const
{
    const int q = x % m_c.chip;
    const int base = x - q;
    const int from = std::max(0, q - m_c.half);
    const int to = std::min({m_c.chip, q + m_c.half, m_n - base});
    std::int64_t sum = 0;
    int largest = 0;
    int secondLargest = 0;
    int smallest = 65535;
    int secondSmallest = 65535;
    int prnuCount = 0;
    for (int k = from; k < to; ++k) {
        const int i = base + k;
        if (i == x) {
            continue;
        }
        if (prnu(i)) {
            ++prnuCount;
            continue;
        }
        const int v = p(i);
        sum += v;
        if (v > largest) {
            secondLargest = largest;
            largest = v;
        } else if (v > secondLargest) {
            secondLargest = v;
        }
        if (v < smallest) {
            secondSmallest = smallest;
            smallest = v;
        } else if (v < secondSmallest) {
            secondSmallest = v;
        }
    }
    const int m = (to - from) - 3 - prnuCount;
    if (m <= 0 || secondLargest == 0) {
        return false;
    }
    const float a = static_cast<float>(sum - largest - smallest) / static_cast<float>(m);
    const float spread =
        static_cast<float>(secondLargest - secondSmallest) / static_cast<float>(secondLargest);
    // least-squares line through the table's points for this white level
    float sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const SliceRow& r : kSliceTable) {
        const float y = r.yLow + (r.yHigh - r.yLow) * a / kWhiteReference;
        sx += r.x;
        sy += y;
        sxx += r.x * r.x;
        sxy += r.x * y;
    }
    const float rows = kSliceRows;
    const float slope = (rows * sxy - sx * sy) / (rows * sxx - sx * sx);
    const float intercept = (sy - slope * sx) / rows;
    float level = intercept + slope * (100.0f * spread);
    if (spread <= kSliceTable[kSliceRows - 1].x) {
        level = std::max(level, kSliceTable[0].yLow);
    }
    level *= 1.0f + 0.05f * static_cast<float>(m_slice);
    t->t1 = static_cast<int>(level);
    t->t2 = static_cast<int>(level * 14 / 7);
    t->t3 = static_cast<int>(level * 10 / 7);
    t->t4 = static_cast<int>(level * 11 / 7);
    return true;
}

bool FaceLine::brightNeighbour(int x, unsigned flags, const Thresholds& t, bool* nextToPrnu) const
{
    const int s = m_c.group;
    if ((flags & kNoLeftCheck) == 0) {
        if (prnu(x - 2 * s) || prnu(x - s) || prnu(x)) {
            *nextToPrnu = true;
        } else if (p(x - s) - ((p(x - 2 * s) + p(x)) >> 1) > t.t2) {
            return true;
        }
    }
    if ((flags & kNoRightCheck) == 0) {
        if (prnu(x) || prnu(x + s) || prnu(x + 2 * s)) {
            *nextToPrnu = true;
            return false;
        }
        if (p(x + s) - ((p(x) + p(x + 2 * s)) >> 1) > t.t2) {
            return true;
        }
    }
    return false;
}

bool FaceLine::downLevel(int x, unsigned flags, const Thresholds& t) const
{
    if ((flags & (kNoDownLevelLeft | kNoDownLevelRight)) != 0) {
        return false;
    }
    const int r = m_c.reach;
    std::int64_t sum = 0;
    int left = 0;
    int right = 0;
    for (int i = x - r; i <= x + r; ++i) {
        if (i == x) {
            continue;
        }
        if (prnu(i)) {
            ++(i < x ? left : right);
            continue;
        }
        sum += p(i);
    }
    if (left > m_c.prnuLimit || right > m_c.prnuLimit) {
        return false;
    }
    const int k = 2 * r - left - right;
    return k > 0 && sum / k - p(x) > t.t4;
}

bool FaceLine::noise(int x, int from, int to, const Thresholds& t) const
{
    const int s = m_c.group;
    int run = 0;
    for (int i = x + from; i <= x + to; ++i) {
        if (prnu(i - s) || prnu(i) || prnu(i + s)) {
            run = 0;
        } else if (((o(i - s) + o(i + s)) >> 1) - o(i) > t.t3) {
            if (++run > 1) {
                return true;
            }
        } else {
            run = 0;
        }
    }
    return false;
}

}  // namespace

std::uint32_t CrrctDustShdData(bool oneFace, std::uint32_t first, std::uint32_t last,
                               const std::uint16_t* white, const std::uint16_t* black,
                               std::uint16_t* out, std::uint32_t pitch, std::uint32_t lineBytes,
                               std::uint16_t dpi, std::uint16_t frontSlice, std::uint8_t* frontMap,
                               std::uint16_t backSlice, std::uint8_t* backMap)
{
    const std::size_t words = lineBytes / 2;
    std::unique_ptr<std::uint16_t[]> work(new (std::nothrow) std::uint16_t[2 * words]);
    if (!work || white == nullptr || black == nullptr || out == nullptr || frontMap == nullptr ||
        (!oneFace && backMap == nullptr) || last < first) {
        return kGeneralFailure;
    }
    std::uint16_t* copy = work.get();
    std::uint16_t* kept = work.get() + words;
    std::memcpy(out, white, words * 2);
    const int stride = oneFace ? 1 : 3;
    const int faces = oneFace ? 1 : 2;
    const int n = static_cast<int>(last - first + 1);
    const auto at = [&](int seg, int face, int x) {
        return (static_cast<std::size_t>(seg) * pitch + first + x) * stride + face;
    };
    if (at(2, faces - 1, n - 1) >= words) {
        return kGeneralFailure;  // the segments do not fit the line
    }
    for (int seg = 0; seg < 3; ++seg) {
        for (int face = 0; face < faces; ++face) {
            for (int x = 0; x < n; ++x) {
                const std::size_t i = at(seg, face, x);
                kept[i] = std::min(black[i], white[i]);
                out[i] = static_cast<std::uint16_t>(white[i] - kept[i]);
            }
        }
    }
    std::memcpy(copy, out, words * 2);
    for (int seg = 0; seg < 3; ++seg) {
        for (int face = 0; face < faces; ++face) {
            const std::size_t i = at(seg, face, 0);
            FaceLine line(out + i, copy + i, stride, n, face == 0 ? frontMap : backMap,
                          face == 0 ? frontSlice : backSlice, dpi != 600);
            line.discriminateDust();
        }
    }
    for (int seg = 0; seg < 3; ++seg) {
        for (int face = 0; face < faces; ++face) {
            for (int x = 0; x < n; ++x) {
                const std::size_t i = at(seg, face, x);
                out[i] = static_cast<std::uint16_t>(std::min(65535, out[i] + kept[i]));
            }
        }
    }
    return 0;
}

}  // namespace lv::esc
