// Colour judgement of a 32-bit page.
//
// Contents
//   P2iGetBestDepth, P2iGetBestDepthEx, P2iGetBestDepthEx2   entry points
//   JudgeMonoOrColor    reduction, dot search, decision
//   ResizeImage         f x f block means (about 50 dpi)
//   FindColorDot(CIS)   colour dots of the mini image into a 1-bit image
//   JudgeColor          many dots, or one patch of minSize x minSize inside the border
//
// Method
//   The page is read once for the block means; everything after works on the mini image
//   and its 1-bit dot image. Dark pixels (brightest channel at most 60) never count: noise
//   in shadows is strongly coloured but means nothing.
#include "lvimg/ColorJudge.h"

#include "JudgeSupport.h"

#include "lvimg/MonoGrayJudge.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

using lv::img::judge::borderMargin;
using lv::img::judge::forEachComponent;

constexpr int kNoDots = 11;          // fewer dots than this: no colour
constexpr int kDarkLimit = 60;       // brightest channel at most this: never a dot
// Negative, so an error can share the return value with the colour step's results, 1 and 32.
constexpr int kBadArgument = -1001;  // the family's codes
constexpr int kNoMemory = -1002;
constexpr int kUnsupported = -1003;

struct SizeThreshold
{
    // Counted in pixels of the mini image: at 50 dpi a minSize of 4 is about 2 mm on the page. The
    // threshold beside it is the least spread between a pixel's brightest and darkest channel that
    // makes it a dot.
    int minSize;
    unsigned char threshold;
};

// (minimum patch, chroma threshold) by level -3..3 for the extended entries.
constexpr SizeThreshold kExLevels[7] = {{2, 20}, {2, 25}, {3, 25}, {3, 30},
                                        {4, 35}, {7, 40}, {12, 40}};

// A level outside the table gets the same pair as level 0, so a bad level behaves as neutral and
// never indexes past the table.
SizeThreshold exLevel(int level)
{
    if (level < -3 || level > 3) {
        return {3, 30};
    }
    return kExLevels[level + 3];
}

// The same level number is stricter here than in exLevel: level 0 gives {4, 35} instead of {3,
// 30}. Everything outside -2, -1, 1 and 2 falls to the default, so level 3 is judged like level 0,
// not like level 2.
SizeThreshold plainLevel(int level)
{
    switch (level) {
        case -2:
            return {3, 30};
        case -1:
            return {3, 35};
        case 1:
            return {7, 40};
        case 2:
            return {12, 40};
        default:
            return {4, 35};
    }
}

// Each step is chosen so that its lowest resolution lands on 50 dpi: 200 / 4, 300 / 6, 600 / 12.
// Within a step the result drifts upward, for example 299 / 4 = 74 dpi. Below 100 dpi the page is
// used at full size.
int reductionFactor(int xRes)
{
    if (xRes < 100) {
        return 1;
    }
    if (xRes < 150) {
        return 2;
    }
    if (xRes < 200) {
        return 3;
    }
    if (xRes < 300) {
        return 4;
    }
    if (xRes < 400) {
        return 6;
    }
    if (xRes < 600) {
        return 8;
    }
    return 12;
}

// The contact-sensor table: the chroma a bright pixel needs falls by up to 10 levels.
void makeCisTable(unsigned char t, unsigned char table[256])
{
    // With t = 30 the need is 30 up to v = 160, 29 at v = 161 (20 + 69 / 7), 20 at v = 230 and 20
    // from 231 on. The slope meets the flat part without a jump.
    for (int v = 0; v < 256; ++v) {
        int need = t;
        if (v >= 231) {
            need = t - 10;
        } else if (v >= 161) {
            need = t - 10 + (230 - v) / 7;
        }
        // For t below 10 the need would turn negative and wrap to a large byte, which would block
        // bright dots instead of admitting them.
        table[v] = static_cast<unsigned char>(std::max(need, 0));
    }
}

// Allocates the dot image for the mini image; false when out of memory.
bool allocDots(const _P2IIMG* mini, _P2IIMG* dots)
{
    *dots = _P2IIMG{};
    dots->depth = 1;
    dots->width = mini->width;
    dots->height = mini->height;
    // Rows are whole 32-bit words: a width of 33 takes 8 bytes.
    dots->rowBytes = ((mini->width + 31) / 32) * 4;
    dots->size =
        static_cast<std::uint32_t>(dots->rowBytes) * static_cast<std::uint32_t>(mini->height);
    dots->xRes = mini->xRes;
    dots->yRes = mini->yRes;
    dots->endX = mini->width - 1;
    dots->endY = mini->height - 1;
    // The trailing () zeroes the buffer, which markDots depends on because it only sets bits.
    // Ownership passes to the caller through dots->data.
    dots->data = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(dots->size) + 1]();
    return dots->data != nullptr;
}

// Shared walk of both dot rules: isDot(r, g, b, hi, lo) decides one mini pixel.
template <class IsDot>
int markDots(const _P2IIMG* mini, _P2IIMG* dots, unsigned long* count, IsDot&& isDot)
{
    if (!allocDots(mini, dots)) {
        return kNoMemory;
    }
    unsigned long n = 0;
    for (int y = 0; y < mini->height; ++y) {
        // Byte 0 of each 4-byte pixel is not used; red, green and blue follow it.
        const std::uint8_t* p = mini->data + static_cast<std::size_t>(y) * mini->rowBytes;
        std::uint8_t* out = dots->data + static_cast<std::size_t>(y) * dots->rowBytes;
        for (int x = 0; x < mini->width; ++x, p += 4) {
            const int r = p[1];
            const int g = p[2];
            const int b = p[3];
            const int hi = std::max({r, g, b});
            const int lo = std::min({r, g, b});
            if (hi > kDarkLimit && isDot(r, g, b, hi, hi - lo)) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                ++n;
            }
        }
    }
    *count = n;
    return 0;
}

// The colour step followed, when it found no colour, by the gray-or-mono step.
int judgeDepth(const _P2IIMG* colour, SizeThreshold st, int sensorType, const _P2IIMG* gray,
               _P2IDOptG option)
{
    // A missing colour page counts as "no colour found", so the gray step still runs.
    int result = 1;
    if (colour != nullptr) {
        const int err = JudgeMonoOrColor(colour, st.minSize, st.threshold, sensorType, &result);
        if (err != 0) {
            return err;
        }
    }
    // Only result 1 leaves the question open. A colour result of 32 is final, and the gray page is
    // then not looked at.
    if (gray == nullptr || result != 1) {
        return result;
    }
    const int err = JudgeMonoOrGray(gray, option, &result);
    return err != 0 ? err : result;
}

}  // namespace

int P2iGetBestDepth(const _P2IIMG* colour, std::int32_t* level, int, int)
{
    // No page is not an error here: the answer is simply 1.
    if (colour == nullptr) {
        return 1;
    }
    const SizeThreshold st = plainLevel(level != nullptr ? *level : 0);
    int result = 1;
    const int err = JudgeMonoOrColor(colour, st.minSize, st.threshold, 0, &result);
    return err != 0 ? err : result;
}

int P2iGetBestDepthEx(const _P2IIMG* colour, std::int32_t* level, const _P2IIMG* gray,
                      _P2IDOptG option)
{
    return judgeDepth(colour, exLevel(level != nullptr ? *level : 0), 0, gray, option);
}

int P2iGetBestDepthEx2(const _P2IIMG* colour, int sensorType, int level, std::uint32_t,
                       std::uint32_t, const _P2IIMG* gray, _P2IDOptG option)
{
    // The two unnamed parameters have no effect; sensorType 16 selects the contact-sensor rule
    // further down.
    return judgeDepth(colour, exLevel(level), sensorType, gray, option);
}

int JudgeMonoOrColor(const _P2IIMG* page, int minSize, unsigned char threshold, int sensorType,
                     int* result)
{
    // On every error return *result keeps the caller's value, so callers must test the return code
    // first.
    if (page == nullptr || result == nullptr) {
        return kBadArgument;
    }
    if (page->depth != 32 || !lv::img::judge::readableRows(page, 4)) {
        return kUnsupported;
    }
    _P2IIMG mini;
    int err = ResizeImage(page, &mini);
    if (err != 0) {
        return err;
    }
    // Taken over only after the error check: ResizeImage leaves data null when it fails, so the
    // early return has nothing to free.
    const std::unique_ptr<std::uint8_t[]> miniPixels(mini.data);
    _P2IIMG dots;
    unsigned long count = 0;
    if (sensorType == 16) {
        unsigned char table[256];
        makeCisTable(threshold, table);
        err = FindColorDotCIS(&mini, &dots, threshold, table, &count);
    } else {
        err = FindColorDot(&mini, &dots, threshold, &count);
    }
    // Wrapped before err is tested, so the dot buffer is released on both paths. This needs
    // dots.data to be set even on failure, which allocDots does.
    const std::unique_ptr<std::uint8_t[]> dotPixels(dots.data);
    if (err != 0) {
        return err;
    }
    return JudgeColor(&dots, static_cast<int>(std::min<unsigned long>(count, 0x7FFFFFFF)), minSize,
                      result);
}

int ResizeImage(const _P2IIMG* page, _P2IIMG* mini)
{
    // The horizontal resolution alone sets the factor for both directions.
    const int f = reductionFactor(page->xRes);
    *mini = _P2IIMG{};
    mini->depth = 32;
    // Leftover columns and rows at the right and bottom are dropped: a width of 1003 with f = 4
    // gives 250 and ignores the last three columns.
    mini->width = page->width / f;
    mini->height = page->height / f;
    mini->rowBytes = 4 * mini->width;
    mini->size =
        static_cast<std::uint32_t>(mini->rowBytes) * static_cast<std::uint32_t>(mini->height);
    mini->xRes = page->xRes / f;
    mini->yRes = page->yRes / f;
    mini->endX = mini->width - 1;
    mini->endY = mini->height - 1;
    mini->data = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(mini->size) + 1]();
    if (mini->data == nullptr) {
        return kNoMemory;
    }
    std::vector<std::uint32_t> sums;
    try {
        sums.resize(3 * static_cast<std::size_t>(mini->width));
    } catch (const std::bad_alloc&) {
        // The caller does not own the buffer after an error, so it is freed and nulled here.
        delete[] mini->data;
        mini->data = nullptr;
        return kNoMemory;
    }
    // With f at most 12 a channel sum is at most 144 * 255 = 36720, far inside 32 bits.
    const std::uint32_t area = static_cast<std::uint32_t>(f * f);
    for (int my = 0; my < mini->height; ++my) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < f; ++dy) {
            const std::uint8_t* p =
                page->data + static_cast<std::size_t>(my * f + dy) * page->rowBytes;
            std::uint32_t* s = sums.data();
            for (int mx = 0; mx < mini->width; ++mx, s += 3) {
                for (int dx = 0; dx < f; ++dx, p += 4) {
                    s[0] += p[1];
                    s[1] += p[2];
                    s[2] += p[3];
                }
            }
        }
        std::uint8_t* out = mini->data + static_cast<std::size_t>(my) * mini->rowBytes;
        for (int mx = 0; mx < mini->width; ++mx, out += 4) {
            out[1] = static_cast<std::uint8_t>(sums[3 * mx] / area);
            out[2] = static_cast<std::uint8_t>(sums[3 * mx + 1] / area);
            out[3] = static_cast<std::uint8_t>(sums[3 * mx + 2] / area);
        }
    }
    return 0;
}

int FindColorDot(const _P2IIMG* mini, _P2IIMG* dots, unsigned char threshold, unsigned long* count)
{
    return markDots(mini, dots, count,
                    [threshold](int, int, int, int, int spread) { return spread >= threshold; });
}

int FindColorDotCIS(const _P2IIMG* mini, _P2IIMG* dots, unsigned char threshold,
                    const unsigned char table[256], unsigned long* count)
{
    return markDots(mini, dots, count, [&](int r, int g, int b, int hi, int spread) {
        if (spread >= threshold) {
            return true;
        }
        // Up to brightness 160 the table equals the threshold, so only brighter pixels get past
        // this line. With threshold 30, (220, 200, 198) has spread 22 against a need of 21 and
        // goes on to the hue test.
        if (spread < table[hi]) {
            return false;
        }
        // weakly coloured bright pixel: reddish or yellowish green, never bluish
        if (hi == r) {
            return true;
        }
        // Red must lie much nearer to green than blue does: (215, 220, 195) passes with 20 < 25,
        // while (200, 220, 198) fails with 80 against 22.
        return hi == g && 4 * (g - r) < (g - b);
    });
}

int JudgeColor(const _P2IIMG* dots, int count, int minSize, int* result)
{
    const int w = dots->width;
    const int h = dots->height;
    // Tested before the density rule, because an empty image has a density limit of 0 and would
    // otherwise count as colour.
    if (count < kNoDots) {
        *result = 1;
        return 0;
    }
    // Dots on 2 percent of the area settle it without a patch search: 425 x 550 needs 4675.
    if (static_cast<std::int64_t>(count) >= static_cast<std::int64_t>(w) * h / 50) {
        *result = 32;
        return 0;
    }
    const int mx = borderMargin(w, dots->xRes / 25);
    const int my = borderMargin(h, dots->yRes / 25);
    bool patch = false;
    const int err =
        forEachComponent(dots->data, w, h, dots->rowBytes, ARECT{mx, my, w - 2 * mx, h - 2 * my},
                         [&](const KRECT& r) {
                             // The component's bounding box is measured, not its dot count, and
                             // its corners are inclusive. patch is overwritten for each component,
                             // so the result relies on the false return below ending the walk at
                             // the first hit.
                             patch = r.x2 - r.x1 + 1 >= minSize && r.y2 - r.y1 + 1 >= minSize;
                             return !patch;
                         });
    if (err != 0) {
        return kNoMemory;
    }
    *result = patch ? 32 : 1;
    return 0;
}
