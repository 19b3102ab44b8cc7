// Gray-or-mono judgement of an 8-bit page.
//
// Contents
//   JudgeMonoOrGray            entry point: two stages on reduced copies
//   makeG100                   copy at about 100 dpi (block means, or 2/3 at 150 dpi)
//   GM_Threshold_Otsu          threshold of the 100-dpi copy
//   GM_Gray2BW_Table           dark areas at least 8 x 8 pixels
//   GM_A3FacingPage            gutter of a two-page spread
//   GM_Labeling                large components decide; small ones are erased
//   GM_ReductionResolution*    50-dpi copies of the marked areas
//   GM_EdgeExtraction          tonal variation inside the marked areas
//   GM_DeleteTable             thin rules and frames removed
//
// Method
//   Stage 1 looks for solid dark areas larger than 10 x 2 mm at 100 dpi; text strokes and
//   thin lines never qualify, so a text page is mono at once. Stage 2 looks inside those
//   areas at 50 dpi: a photograph varies from pixel to pixel, a solid black box does not.
#include "lvimg/MonoGrayJudge.h"

#include "JudgeSupport.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

using lv::img::judge::forEachComponent;

// Returned when a work buffer can't be allocated or the component walk in GM_Labeling reports an
// error.
constexpr int kNoMemory = -1002;
constexpr int kUnsupported = -1003;

// The leftmost pixel is the top bit of its byte: x = 10 lies in byte 1 under mask 0x20. Neither
// this nor setBit and clearBit check the range, so callers must keep x and y inside the image.
inline bool bitAt(const _P2IIMG* m, int x, int y)
{
    return (m->data[static_cast<std::size_t>(y) * m->rowBytes + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}
inline void setBit(_P2IIMG* m, int x, int y)
{
    m->data[static_cast<std::size_t>(y) * m->rowBytes + (x >> 3)] |=
        static_cast<std::uint8_t>(0x80 >> (x & 7));
}
inline void clearBit(_P2IIMG* m, int x, int y)
{
    m->data[static_cast<std::size_t>(y) * m->rowBytes + (x >> 3)] &=
        static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
}
inline std::uint8_t* rowOf(const _P2IIMG* g, int y)
{
    return g->data + static_cast<std::size_t>(y) * g->rowBytes;
}

// Work image with its own buffer; `fill` is the initial byte.
struct Work
{
    std::vector<std::uint8_t> buffer;
    _P2IIMG img;

    Work(int depth, int width, int height, int xRes, int yRes, std::uint8_t fill)
    {
        img.depth = depth;
        img.width = width;
        img.height = height;
        // 1-bit rows are padded to a multiple of 4 bytes, so 33 pixels take 8 bytes; 8-bit rows
        // have no padding.
        img.rowBytes = depth == 1 ? ((width + 31) / 32) * 4 : width;
        img.size = static_cast<std::uint32_t>(img.rowBytes) * static_cast<std::uint32_t>(height);
        img.xRes = xRes;
        img.yRes = yRes;
        img.endX = width - 1;
        img.endY = height - 1;
        // The spare byte keeps the buffer non-empty even for an image of zero width or height.
        buffer.assign(static_cast<std::size_t>(img.size) + 1, fill);
        // Moving a Work hands over the vector's heap block, so this pointer stays valid when
        // makeG100 returns its image. A copied Work would still point into the buffer of the
        // original.
        img.data = buffer.data();
    }
};

// The 150-dpi weights of output (row parity, column parity) over p[j], p[j+1], q[j], q[j+1].
constexpr int kTwoThirds[2][2][4] = {{{114, 57, 57, 28}, {57, 114, 28, 57}},
                                     {{57, 28, 114, 57}, {28, 57, 57, 114}}};

// xRes alone picks the path and the factor, which then serves both directions. Source columns and
// rows left over by the integer divisions are dropped.
Work makeG100(const _P2IIMG* in)
{
    const int r = in->xRes;
    if (r == 150) {
        Work g(8, (in->width / 3) * 2, (in->height / 3) * 2, 100, (in->yRes / 3) * 2, 255);
        for (int n = 0; n < g.img.height; ++n) {
            // Output rows 0, 1, 2, 3 start at source rows 0, 1, 3, 4, so three source rows give
            // two and share the middle one. Cutting the size to whole groups of three keeps the
            // reads at row + 1 and column + 1 inside the source.
            const std::uint8_t* p = rowOf(in, 3 * n / 2);
            const std::uint8_t* q = rowOf(in, 3 * n / 2 + 1);
            std::uint8_t* out = rowOf(&g.img, n);
            for (int m = 0; m < g.img.width; ++m) {
                const int j = 3 * m / 2;
                const int* w = kTwoThirds[n & 1][m & 1];
                // The four weights add up to 256, so the shift by 8 yields a weighted mean and a
                // white block of 255 stays 255.
                out[m] = static_cast<std::uint8_t>(
                    (p[j] * w[0] + p[j + 1] * w[1] + q[j] * w[2] + q[j + 1] * w[3]) >> 8);
            }
        }
        return g;
    }
    // 200 dpi gives 2 and 600 dpi gives 6, both landing on 100 dpi. 1200 dpi also takes 6 and ends
    // at 200, and below 150 dpi the factor stays 1, so the copy keeps its resolution.
    int f = 1;
    if (r >= 600) {
        f = 6;
    } else if (r >= 400) {
        f = 4;
    } else if (r >= 300) {
        f = 3;
    } else if (r > 150) {
        f = 2;
    }
    Work g(8, in->width / f, in->height / f, r / f, in->yRes / f, 255);
    // One sum per output column lets a band of f source rows be read in memory order; a block's
    // total is divided once the band is complete.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(g.img.width) + 1);
    const std::uint32_t area = static_cast<std::uint32_t>(f * f);
    for (int y = 0; y < g.img.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < f; ++dy) {
            const std::uint8_t* p = rowOf(in, y * f + dy);
            for (int x = 0; x < g.img.width; ++x) {
                for (int dx = 0; dx < f; ++dx) {
                    sums[x] += *p++;
                }
            }
        }
        std::uint8_t* out = rowOf(&g.img, y);
        for (int x = 0; x < g.img.width; ++x) {
            out[x] = static_cast<std::uint8_t>(sums[x] / area);
        }
    }
    return g;
}

}  // namespace

// The answer is 1 for mono and 8 for gray. It is stored just before the two returns of 0, so a
// caller that gets an error code finds *result unchanged.
int JudgeMonoOrGray(const _P2IIMG* gray, _P2IDOptG option, int* result)
{
    if (gray == nullptr || result == nullptr || gray->depth != 8 ||
        !lv::img::judge::readableRows(gray, 1)) {
        return kUnsupported;
    }
    try {
        Work g100 = makeG100(gray);
        Work m100(1, g100.img.width, g100.img.height, g100.img.xRes, g100.img.yRes, 0);
        // The clamp keeps an extreme histogram from deciding alone: a threshold of 120 becomes
        // 160, one of 230 becomes 210, and the 0 returned for a single-toned page becomes 160.
        const int t = std::clamp(GM_Threshold_Otsu(&g100.img), 160, 210);
        if (GM_Gray2BW_Table(&g100.img, &m100.img, t) != 0) {
            return kNoMemory;
        }
        // The gutter has to be cleared before labelling, or a dark fold down the middle could pass
        // the size test as a solid area.
        if (option.word[0] == 1) {
            GM_A3FacingPage(&m100.img);
        }
        int judged = 1;
        // The walk must not stop at the first large component here, because the mask goes on to
        // stage 2 and the small components have to be erased from it first.
        if (GM_Labeling(&m100.img, 10.0, 2.0, &judged, false) != 0) {
            return kNoMemory;
        }
        if (judged == 1) {
            *result = 1;
            return 0;
        }
        const int hw = g100.img.width / 2;
        const int hh = g100.img.height / 2;
        Work g50(8, hw, hh, g100.img.xRes / 2, g100.img.yRes / 2, 255);
        Work m50(1, hw, hh, g50.img.xRes, g50.img.yRes, 0);
        // The order matters: the gray reduction reads the finished 50-dpi mask, and the edge step
        // relies on the 255 that g50 was filled with wherever nothing is marked.
        GM_ReductionResolution_Bw(&m100.img, &m50.img);
        GM_ReductionResolution(&g100.img, &g50.img, &m50.img, 15);
        GM_EdgeExtraction(&g50.img, &m50.img, 5);
        // At 50 dpi the limits 4 and 2 mm become 7 and 3 pixels. One component above them settles
        // the answer, and as the mask isn't used again the walk may stop there.
        if (GM_DeleteTable(&m50.img, 3) != 0 ||
            GM_Labeling(&m50.img, 4.0, 2.0, &judged, true) != 0) {
            return kNoMemory;
        }
        *result = judged;
        return 0;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

// Picks the level k that best separates the pixels up to k from those above it, by the largest
// between-class variance. Of equal candidates the lowest wins: with half the pixels at 0 and half
// at 200, levels 0 to 199 tie and 0 is returned.
int GM_Threshold_Otsu(const _P2IIMG* gray)
{
    std::uint64_t hist[256] = {};
    for (int y = 0; y < gray->height; ++y) {
        const std::uint8_t* p = rowOf(gray, y);
        for (int x = 0; x < gray->width; ++x) {
            ++hist[p[x]];
        }
    }
    // The product is formed in double, so a large page can't overflow int; an empty image returns
    // 0 before the division by n.
    const double n = static_cast<double>(gray->width) * gray->height;
    if (n <= 0) {
        return 0;
    }
    float p[256];
    float muT = 0.0f;
    for (int i = 0; i < 256; ++i) {
        p[i] = static_cast<float>(static_cast<double>(hist[i]) / n);
        muT += static_cast<float>(i) * p[i];
    }
    float omega = 0.0f;
    float mu = 0.0f;
    float best = 0.0f;
    int threshold = 0;
    for (int k = 0; k < 256; ++k) {
        omega += p[k];
        mu += static_cast<float>(k) * p[k];
        // This nears zero while one class is almost empty. The test below then gives a variance of
        // 0 instead of dividing, which is why a page of one tone ends with threshold 0.
        const float d = omega * (1.0f - omega);
        const float sigma = d >= 0.00001f ? (muT * omega - mu) * (muT * omega - mu) / d : 0.0f;
        if (sigma > best) {
            best = sigma;
            threshold = k;
        }
    }
    return threshold;
}

// A mark survives when its pixel lies in a dark run of at least 8 both across and down. The mask
// must arrive cleared, since the horizontal pass only adds marks.
int GM_Gray2BW_Table(const _P2IIMG* gray, _P2IIMG* mono, int threshold)
{
    constexpr int kMinRun = 8;
    const int w = gray->width;
    const int h = gray->height;
    // horizontal: runs ended by a light pixel, not the one touching the left edge
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = rowOf(gray, y);
        int x = 0;
        while (x < w && p[x] < threshold) {
            ++x;
        }
        int run = 0;
        // A run that reaches the right edge meets no light pixel and stays unmarked, like one
        // touching the left edge, so dark borders of a scan and rows dark from side to side add
        // nothing.
        for (; x < w; ++x) {
            if (p[x] < threshold) {
                ++run;
                continue;
            }
            if (run >= kMinRun) {
                for (int i = x - run; i < x; ++i) {
                    setBit(mono, i, y);
                }
            }
            run = 0;
        }
    }
    // vertical: short runs lose their marks, the last one of each column included
    std::vector<int> count;
    try {
        // One running length per column lets the vertical pass go through the image row by row. It
        // counts dark gray pixels, not marks, so gaps left by the horizontal pass don't shorten a
        // run.
        count.assign(static_cast<std::size_t>(w), 0);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    const auto clearRun = [&](int x, int endRow, int run) {
        for (int y = endRow - run; y < endRow; ++y) {
            clearBit(mono, x, y);
        }
    };
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = rowOf(gray, y);
        for (int x = 0; x < w; ++x) {
            if (p[x] < threshold) {
                ++count[x];
                continue;
            }
            if (count[x] > 0 && count[x] < kMinRun) {
                clearRun(x, y, count[x]);
            }
            count[x] = 0;
        }
    }
    // Runs that reach the bottom row have met no light pixel below them, so they are settled here.
    for (int x = 0; x < w; ++x) {
        if (count[x] > 0 && count[x] < kMinRun) {
            clearRun(x, h, count[x]);
        }
    }
    return 0;
}

void GM_A3FacingPage(_P2IIMG* mono)
{
    // The strip is 10 mm wide: 39 columns at 100 dpi, which on a page 1654 pixels wide clears
    // columns 807 to 845. A page no wider than the strip is left alone.
    const int b = static_cast<int>(mono->xRes * 10.0 / 25.4);
    if (b >= mono->width) {
        return;
    }
    const int first = (mono->width - b) / 2;
    for (int y = 0; y < mono->height; ++y) {
        for (int x = first; x < first + b; ++x) {
            clearBit(mono, x, y);
        }
    }
}

int GM_Labeling(_P2IIMG* mono, double longMm, double shortMm, int* result, bool stopAtFirst)
{
    // Margins of 16 pixels at 100 dpi and 8 at 50 dpi are kept out of the walk, so marks there
    // neither decide nor get erased.
    const int mx = (mono->xRes / 25) * 4;
    const int my = (mono->yRes / 25) * 4;
    mono->startX = mx;
    mono->startY = my;
    mono->endX = mono->width - mx - 1;
    mono->endY = mono->height - my - 1;
    // At 100 dpi, 10 and 2 mm give 39 and 7 pixels. Both limits are counted at xRes, for the
    // heights of boxes too.
    const int a = static_cast<int>(longMm / 25.4 * mono->xRes);
    const int b = static_cast<int>(shortMm / 25.4 * mono->xRes);
    int judged = 1;
    const int err = forEachComponent(mono->data, mono->width, mono->height, mono->rowBytes,
                                     ARECT{mx, my, mono->width - 2 * mx, mono->height - 2 * my},
                                     [&](const KRECT& r) {
                                         const int w = r.x2 - r.x1;
                                         const int h = r.y2 - r.y1;
                                         // The corners are inclusive, so w and h are one less than
                                         // the pixel counts: with limits 39 and 7 a box needs at
                                         // least 41 by 9 pixels, lying or standing.
                                         if ((w > b && h > a) || (w > a && h > b)) {
                                             judged = 8;
                                             return !stopAtFirst;
                                         }
                                         // The whole box is cleared, not just the component's own
                                         // pixels.
                                         for (int y = r.y1; y <= r.y2; ++y) {
                                             for (int x = r.x1; x <= r.x2; ++x) {
                                                 clearBit(mono, x, y);
                                             }
                                         }
                                         return true;
                                     });
    if (err != 0) {
        return kNoMemory;
    }
    *result = judged;
    return 0;
}

void GM_ReductionResolution_Bw(const _P2IIMG* mono, _P2IIMG* halfMono)
{
    for (int y = 0; y < halfMono->height; ++y) {
        for (int x = 0; x < halfMono->width; ++x) {
            // Asking for four marked pixels shrinks areas at their rims: marks in columns 3 to 10
            // leave only output columns 2 to 4, so the gray means are taken wholly inside an area.
            const bool all = bitAt(mono, 2 * x, 2 * y) && bitAt(mono, 2 * x + 1, 2 * y) &&
                             bitAt(mono, 2 * x, 2 * y + 1) && bitAt(mono, 2 * x + 1, 2 * y + 1);
            if (all) {
                setBit(halfMono, x, y);
            } else {
                clearBit(halfMono, x, y);
            }
        }
    }
}

// Stores the mean of 2 x 2 pixels where the mask is set and turns lighter rim pixels back to
// white. Unmarked pixels are not written, so halfGray must come in filled with 255.
void GM_ReductionResolution(const _P2IIMG* gray, _P2IIMG* halfGray, const _P2IIMG* halfMono,
                            unsigned char step)
{
    const int mx = (halfGray->xRes / 25) * 4;
    const int my = (halfGray->yRes / 25) * 4;
    const int s = step;
    for (int y = my; y < halfGray->height - my; ++y) {
        std::uint8_t* row = rowOf(halfGray, y);
        std::uint8_t* up1 = y >= 1 ? rowOf(halfGray, y - 1) : nullptr;
        std::uint8_t* up2 = y >= 2 ? rowOf(halfGray, y - 2) : nullptr;
        const std::uint8_t* g0 = rowOf(gray, 2 * y);
        const std::uint8_t* g1 = rowOf(gray, 2 * y + 1);
        for (int x = mx; x < halfGray->width - mx; ++x) {
            const bool left = x >= 2;
            if (bitAt(halfMono, x, y)) {
                const int g = (g0[2 * x] + g0[2 * x + 1] + g1[2 * x] + g1[2 * x + 1]) / 4;
                row[x] = static_cast<std::uint8_t>(g);
                // Left and top rims: after white, the values 120 and then 90 with step 15 differ
                // by 30, so the 120 is a blurred border and becomes 255. Without this,
                // GM_EdgeExtraction could take the border for tonal variation.
                if (left && row[x - 2] == 255 && row[x - 1] - g > s) {
                    row[x - 1] = 255;
                }
                if (up2 != nullptr && up2[x] == 255 && up1[x] - g > s) {
                    up1[x] = 255;
                }
            } else {
                // Right and bottom rims, seen from the first unmarked pixel behind them: 90, 120,
                // white turns the 120 into 255.
                if (left && row[x - 1] < 255 && row[x - 1] - row[x - 2] > s) {
                    row[x - 1] = 255;
                }
                if (up2 != nullptr && up1[x] < 255 && up1[x] - up2[x] > s) {
                    up1[x] = 255;
                }
            }
        }
    }
}

void GM_EdgeExtraction(const _P2IIMG* halfGray, _P2IIMG* halfMono, unsigned char step)
{
    // the 12 neighbours with |dx|, |dy| <= 2 and dx + dy odd, row by row
    static constexpr int kOffsets[12][2] = {{-1, -2}, {1, -2}, {-2, -1}, {0, -1}, {2, -1}, {-1, 0},
                                            {1, 0},   {-2, 1}, {0, 1},   {2, 1},  {-1, 2}, {1, 2}};
    // Two rows and columns at the borders are left out so that the offsets stay inside the image.
    for (int y = 2; y < halfGray->height - 2; ++y) {
        const std::uint8_t* row = rowOf(halfGray, y);
        for (int x = 2; x < halfGray->width - 2; ++x) {
            const int v = row[x];
            // White means outside an area or a whitened rim; the mask bit stays as it was.
            if (v == 255) {
                continue;
            }
            int largest = 0;
            bool white = false;
            for (const auto& o : kOffsets) {
                const int n = rowOf(halfGray, y + o[1])[x + o[0]];
                if (n == 255) {
                    white = true;
                    break;
                }
                largest = std::max(largest, n > v ? n - v : v - n);
            }
            // With step 5, a value of 40 keeps its mark beside a 46 but loses it when its
            // neighbours lie within 35 to 45. A white neighbour rules out the variation test,
            // since the contrast there belongs to the rim; values above 90 are marked in any case.
            if ((!white && largest > step) || v > 90) {
                setBit(halfMono, x, y);
            } else {
                clearBit(halfMono, x, y);
            }
        }
    }
}

// Runs shorter than minRun are erased across and then down. A rule two pixels thick that lies flat
// passes the first pass and falls in the second; an upright one falls in the first.
int GM_DeleteTable(_P2IIMG* mono, unsigned char minRun)
{
    const int n = minRun;
    const int w = mono->width;
    const int h = mono->height;
    for (int y = 0; y < h; ++y) {
        int run = 0;
        for (int x = 0; x < w; ++x) {
            if (bitAt(mono, x, y)) {
                ++run;
            } else if (run >= n) {
                setBit(mono, x, y);  // bridges a one-pixel gap or widens the area by one
                // With minRun 3, the row 1110100 becomes 1111110: the gap at 3 is filled and
                // counted, so the run goes on to 5, and the zero at 5 is set as the widening pixel
                // before the run restarts.
                run = x + 1 < w && bitAt(mono, x + 1, y) ? run + 1 : 0;
            } else {
                for (int i = x - run; i < x; ++i) {
                    clearBit(mono, i, y);
                }
                run = 0;
            }
        }
    }
    std::vector<int> count;
    try {
        count.assign(static_cast<std::size_t>(w), 0);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // Works on the result of the horizontal pass, bridges and widened ends included. A run that
    // reaches the last row is never tested and stays.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int& run = count[x];
            if (bitAt(mono, x, y)) {
                ++run;
            } else if (run >= n) {
                setBit(mono, x, y);
                run = y + 1 < h && bitAt(mono, x, y + 1) ? run + 1 : 0;
            } else {
                for (int i = y - run; i < y; ++i) {
                    clearBit(mono, x, i);
                }
                run = 0;
            }
        }
    }
    return 0;
}
