// Character-direction test of a Japanese, Chinese or Korean strip.
//
// Contents
//   dudoru_chdir3()          labels of the strip, then test_chdir2()
//   test_chdir2()            character-sized boxes, merged; samples; the vote
//   slctsmpl1_1_prm2()       square, well-aligned samples spread over the strip
//   readSample()             one sample cut from the gray picture, read four ways
//   smplrcg(), cnv_myform()  one reading through the recogniser, reject lists
//   hangulFinals()           the side of Hangul vowel strokes their final consonants take
//
// Method
//   A few character-sized, square components aligned with neighbours are cut from the gray
//   picture, binarised on their own, and read as they are and turned by 270, 180 and 90
//   degrees. The orientation in which the recogniser's best candidate is closest wins a
//   sample's vote; a strip is decided by a unique majority of at least two votes.
//   Characters that read alike in several orientations (O, 0, H, a full stop...) are
//   rejected through the reject lists before they can vote.
//
// Notes
//   (1) Integer arithmetic as tuned: 100 x size compared with percentages of r.
//   (2) The candidate array is cleared before each reading, so a recogniser that fills only
//       its first entries leaves no stale codes behind.
#include "lvdudoru/CharTest.h"

#include "CharRecogniser.h"

#include "lvdudoru/BoxRoutines.h"
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvimg/Gray2Mono.h"
#include "lvimg/Otsu.h"
#include "lvimg/abmp.h"
#include "lvimg/lbl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

#include "RejectLists.inc"

constexpr int kVoteRejected = 5;
constexpr int kSelectorThreshold = 1;

bool inList(const std::uint32_t* list, std::uint32_t code)
{
    for (; *list != 0; ++list) {
        if (*list == code) {
            return true;
        }
    }
    return false;
}

int listSize(const std::uint32_t* list)
{
    int n = 0;
    while (list[n] != 0) {
        ++n;
    }
    return n;
}

const std::uint32_t* firstStage(int country)
{
    switch (country) {
        case kCountryJapanese:
            return k_rjctlstE;
        case kCountrySimplifiedChinese:
            return k_rjctlstE_CHS;
        case kCountryTraditionalChinese:
            return k_rjctlstE_CHT;
        case kCountryKorean:
            return k_rjctlstE_KS;
        default:
            return nullptr;
    }
}

const std::uint32_t* secondStage(int country)
{
    switch (country) {
        case kCountrySimplifiedChinese:
            return k_rjctlstCHS;
        case kCountryTraditionalChinese:
            return k_rjctlstCHT;
        case kCountryKorean:
            return k_rjctlstKRA;
        default:
            return nullptr;
    }
}

int widthOf(const KTJMOJI& b) { return b.xmax - b.xmin + 1; }
int heightOf(const KTJMOJI& b) { return b.ymax - b.ymin + 1; }

int roundUp4(int n) { return (n + 3) / 4 * 4; }

// The recogniser's result turned into a sample reading.
void cnv_myform(const MUKI_CHAR_RESULT& r, bool distCert, SMPL_RESULT* out, std::int32_t* distance,
                std::int32_t* score)
{
    out->count = 0;
    for (int i = 0; i < 10 && r.candidates != nullptr; ++i) {
        const std::uint16_t raw = r.candidates[i].code;
        const auto code = static_cast<std::uint16_t>((raw >> 8) | (raw << 8));
        if (code == 0 || code == 0xFFFF || code == 0xFFFD) {
            break;
        }
        if (std::find(out->code, out->code + out->count, code) == out->code + out->count) {
            out->code[out->count++] = code;
        }
    }
    if (out->count == 0) {
        out->certainty = 1;
        *distance = 0;
        *score = 999;
        return;
    }
    *distance = r.candidates[0].distance;
    *score = static_cast<std::int32_t>(r.words[0]);
    if (distCert) {
        out->certainty = static_cast<std::uint8_t>(dist2cert(*distance));
    } else {
        out->certainty = *score >= 660 ? 1 : *score >= 520 ? 2 : *score >= 100 ? 3 : 4;
    }
}

// One reading through the OCR control library: 0, -2 or -3.
int readOcrHub(const KTJ_INF* request, const KTJBITMAP* s, SMPL_RESULT* out, std::int32_t* distance,
               std::int32_t* score)
{
    if (funcSetLangAndEngine == nullptr || funcExecMuki2 == nullptr) {
        return -3;
    }
    MUKI_CANDIDATE candidates[10] = {};
    MUKI_CHAR_RESULT result{};
    result.count = 10;
    result.candidates = candidates;
    MUKI_SPACE_SIZE space{out->xmin, out->ymin, out->xmax, out->ymax};
    MUKI_CHAR_IMAGE image{};
    image.dpi = static_cast<std::uint16_t>(ktj_resolution(s));
    image.bpl = s->bpl;
    image.rows = s->height;
    image.data = s->data;
    image.xmin = out->xmin;
    image.ymin = out->ymin;
    image.xmax = out->xmax;
    image.ymax = out->ymax;
    MUKI_CHAR_PARAM param{};
    param.category = cnvcateg(request->chcategory) | 0x80030000u;
    // the Japanese-side engine serves every CJK country; it is told the country's language so
    // that it reads the script and hands back codes of the code page the reject lists use
    (void)funcSetLangAndEngine(request->country >= 2 && request->country <= 4 ? request->country
                                                                              : 1);
    const int rc = funcExecMuki2(image, param, &space, &result);
    if (rc != 0) {
        return (rc & 0xFFFF) == 1 ? -2 : -3;
    }
    cnv_myform(result, request->distcert_f != 0, out, distance, score);
    return 0;
}

// One reading through the internal recogniser: 0, -2 or -3.
int readInternal(const KTJ_INF* request, const KTJBITMAP* s, SMPL_RESULT* out,
                 std::int32_t* distance, std::int32_t* score)
{
    std::uint16_t codes[10] = {};
    int count = 0;
    int dist = 0;
    const int rc = lv::dudoru::readInternal(s->data, s->bpl, out->xmin, out->ymin, out->xmax,
                                            out->ymax, cnvcategkk(request->chcategory),
                                            dudoru_state().ktjworkp, codes, &count, &dist);
    out->count = 0;
    if (rc == -21) {
        return -2;
    }
    if (rc != 0 && rc != -41 && rc != -42) {
        return -3;
    }
    if (rc != 0 || count <= 0) {
        out->certainty = 1;
        *distance = 0;
        *score = 999;
        return 0;
    }
    for (int i = 0; i < std::min(count, 10); ++i) {
        if (std::find(out->code, out->code + out->count, codes[i]) == out->code + out->count) {
            out->code[out->count++] = codes[i];
        }
    }
    *distance = dist;
    *score = 0;
    out->certainty = static_cast<std::uint8_t>(dist2cert(dist));
    return 0;
}

struct Holder
{
    ABMPHANDLE handle = nullptr;
    ~Holder() { abmp_dispose(handle); }
};

// The sample cut from the gray picture and binarised; false on a failure.
bool cutSample(const KTJMOJI& rect, const KTJ_INF& grayRequest, const KTJBITMAP& gray,
               const KTJBITMAP& strip, Holder* holder, KTJBITMAP* out)
{
    const int gx1 = rect.xmin + static_cast<int>(grayRequest.rcgarea.xmin);
    const int gy1 = rect.ymin + static_cast<int>(grayRequest.rcgarea.ymin);
    const int gx2 =
        std::min<int>(rect.xmax + static_cast<int>(grayRequest.rcgarea.xmin), gray.width - 1);
    const int gy2 =
        std::min<int>(rect.ymax + static_cast<int>(grayRequest.rcgarea.ymin), gray.height - 1);
    if (gray.data == nullptr || gx1 < 0 || gy1 < 0 || gx2 < gx1 || gy2 < gy1) {
        return false;
    }
    int w = gx2 - gx1 + 1;
    int h = gy2 - gy1 + 1;
    // the gray source: the gray picture, or for a black-and-white page its pixels as 0 and
    // 255, so that the samples are cut and binarised the same way
    const std::uint8_t* src = gray.data;
    int srcBpl = gray.bpl;
    int srcWidth = gray.width;
    int srcHeight = gray.height;
    int sx = gx1;
    int sy = gy1;
    std::vector<std::uint8_t> expanded;
    if (gray.depth == 1) {
        expanded.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 255);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = gray.data + static_cast<std::size_t>(gy1 + y) * gray.bpl;
            for (int x = 0; x < w; ++x) {
                const int px = gx1 + x;
                if ((row[px >> 3] & (0x80 >> (px & 7))) != 0) {
                    expanded[static_cast<std::size_t>(y) * w + x] = 0;
                }
            }
        }
        src = expanded.data();
        srcBpl = srcWidth = w;
        srcHeight = h;
        sx = sy = 0;
    }
    std::vector<std::uint8_t> pixels;
    int bpl = 0;
    if (ktj_resolution(&gray) < 240) {
        _P2IIMG in;
        in.data = const_cast<std::uint8_t*>(src);
        in.depth = 8;
        in.width = srcWidth;
        in.height = srcHeight;
        in.rowBytes = srcBpl;
        in.size = static_cast<std::uint32_t>(srcBpl) * static_cast<std::uint32_t>(srcHeight);
        in.xRes = in.yRes = ktj_resolution(&gray);
        in.startX = sx;
        in.startY = sy;
        in.endX = sx + w - 1;
        in.endY = sy + h - 1;
        bpl = roundUp4(2 * w);
        pixels.assign(static_cast<std::size_t>(bpl) * static_cast<std::size_t>(2 * h), 255);
        _P2IIMG big;
        big.data = pixels.data();
        big.rowBytes = bpl;
        const std::int32_t scale[4] = {20, 0, 0, 0};
        if (P2i_gray_scale(&in, scale, &big) != 0) {
            return false;
        }
        w *= 2;
        h *= 2;
    } else {
        bpl = roundUp4(w);
        pixels.assign(static_cast<std::size_t>(bpl) * static_cast<std::size_t>(h), 255);
        for (int y = 0; y < h; ++y) {
            std::memcpy(pixels.data() + static_cast<std::size_t>(y) * bpl,
                        src + static_cast<std::size_t>(sy + y) * srcBpl + sx,
                        static_cast<std::size_t>(w));
        }
    }
    const int outBpl = roundUp4((w + 7) / 8);
    ABITMAP rec;
    holder->handle = abmp_alloc(&rec, w, h, 1, outBpl);
    if (holder->handle == nullptr) {
        return false;
    }
    (void)filterOtsu(pixels.data(), w, h, bpl, 8, 0, rec.data, outBpl);
    *out = KTJBITMAP{};
    copystruct_abmp2ktjbmp(&rec, out);
    out->hDATA = holder->handle;
    out->h_dpi = strip.h_dpi;
    out->v_dpi = strip.v_dpi;
    out->rescode = strip.rescode;
    return true;
}

// The vote of one sample, cut from the gray picture, or straight from the 1-bit strip when
// there is none: 0-5, or -2 on an error.
int readSample(const KTJMOJI& rect, const KTJ_INF& grayRequest, const KTJBITMAP* gray,
               const KTJBITMAP& strip, int threshold)
{
    Holder cut;
    KTJBITMAP pic;
    if (gray != nullptr) {
        if (!cutSample(rect, grayRequest, *gray, strip, &cut, &pic)) {
            return kKtjNoMemory;
        }
    } else {
        if (copy_part_of_ktjbmp(&strip, rect.xmin, rect.ymin, rect.xmax, rect.ymax, &pic) != 0) {
            return kKtjNoMemory;
        }
        cut.handle = pic.hDATA;
    }
    Holder turned[3];
    std::int32_t best[4];
    const KTJBITMAP* current = &pic;
    KTJBITMAP turnedPics[3];
    for (int orientation = 0; orientation < 4; ++orientation) {
        if (orientation > 0) {
            ABITMAP in;
            copystruct_ktjbmp2abmp(current, &in);
            ABITMAP out;
            turned[orientation - 1].handle = abmp_rotate270(&out, &in);
            if (turned[orientation - 1].handle == nullptr) {
                return kKtjNoMemory;
            }
            KTJBITMAP& t = turnedPics[orientation - 1];
            t = KTJBITMAP{};
            copystruct_abmp2ktjbmp(&out, &t);
            t.h_dpi = pic.h_dpi;
            t.v_dpi = pic.v_dpi;
            t.rescode = pic.rescode;
            current = &t;
        }
        SMPL_RESULT r{};
        r.xmin = 0;
        r.ymin = 0;
        r.xmax = static_cast<std::uint16_t>(current->width - 1);
        r.ymax = static_cast<std::uint16_t>(current->height - 1);
        std::int32_t distance = 0;
        std::int32_t score = 0;
        const int rc =
            smplrcg(&grayRequest, current, &r, &distance, &score, orientation, threshold);
        if (rc < 0) {
            return kKtjNoMemory;
        }
        if (rc == kVoteRejected) {
            return kVoteRejected;
        }
        if (rc == 6) {
            return 0;
        }
        best[orientation] = (r.count == 0 || distance > threshold) ? kNoDistance : distance;
    }
    int vote = 0;
    std::int32_t smallest = kNoDistance;
    for (int o = 0; o < 4; ++o) {
        if (best[o] < smallest) {
            smallest = best[o];
            vote = o + 1;
        }
    }
    return vote;
}

}  // namespace

int dist2cert(int d) { return d <= 400 ? 1 : std::min(255, (d - 400) / 4 + 2); }

int cert2dist(int c) { return 4 * c + 396; }

std::uint32_t cnvcateg(std::uint32_t c)
{
    if (c == kAllCategories) {
        return 0xFFFF;
    }
    static constexpr std::uint32_t kLow[8] = {0, 0x410, 0x104, 0x514, 0x082, 0x492, 0x186, 0x596};
    static constexpr std::uint32_t kMid[8] = {0,     0x1040, 0x820, 0x1860,
                                              0x208, 0x1248, 0xA28, 0x1A68};
    std::uint32_t word = kLow[c & 7] | kMid[(c >> 3) & 7];
    if ((c & 0x700) != 0) {
        word |= 1;
    }
    return word;
}

std::uint32_t cnvcategkk(std::uint32_t c) { return c & (0x3Fu | 0x700u); }

int acceptance_threshold(int selector)
{
    if (dudoru_state().baskelmur_f == kRecogniserInternal) {
        return 12000;
    }
    if (selector != kSelectorThreshold) {
        return 4050;
    }
    return (muki_ocr_state().g_nEGInUseNumber & 4u) != 0 ? 1050 : 820;
}

int smplrcg(const KTJ_INF* request, const KTJBITMAP* sample, SMPL_RESULT* out,
            std::int32_t* distance, std::int32_t* score, int /*orientation*/, int threshold)
{
    *distance = 0;
    *score = 0;
    const int rc = dudoru_state().baskelmur_f != kRecogniserInternal
                       ? readOcrHub(request, sample, out, distance, score)
                       : readInternal(request, sample, out, distance, score);
    if (rc != 0) {
        return rc;
    }
    if (out->count == 0) {
        return 0;
    }
    const std::uint32_t best = out->code[0];
    const std::uint32_t* first = firstStage(request->country);
    if (first != nullptr && inList(first, best)) {
        *distance = 0;
        *score = 0;
        return kVoteRejected;
    }
    const std::uint32_t* second = secondStage(request->country);
    if (second != nullptr && inList(second, best) && *distance < threshold) {
        *distance = 0;
        *score = 0;
        return 6;
    }
    return 0;
}

int dudoru_smplrcg(const KTJ_INF* request, const KTJBITMAP* sample, SMPL_RESULT* out,
                   std::int32_t* distance, std::int32_t* score, int orientation, int threshold)
{
    return smplrcg(request, sample, out, distance, score, orientation, threshold);
}

int cnt_lbl_tateyoko(const KTJMOJI* boxes, int count, int i)
{
    const KTJMOJI& a = boxes[i];
    const int wi = widthOf(a);
    const int hi = heightOf(a);
    const long ai = static_cast<long>(wi) * hi;
    int n = 0;
    for (int j = 0; j < count; ++j) {
        const KTJMOJI& b = boxes[j];
        if (j == i || b.flag == 0) {
            continue;
        }
        const int wj = widthOf(b);
        const int hj = heightOf(b);
        const long aj = static_cast<long>(wj) * hj;
        if (std::max(ai, aj) > 2 * std::min(ai, aj)) {
            continue;
        }
        const int vov = std::min(a.ymax, b.ymax) - std::max(a.ymin, b.ymin) + 1;
        const bool rowNear = b.xmin < a.xmin ? b.xmax >= a.xmin - hi : b.xmin <= a.xmax + hi;
        if (100 * vov >= 80 * hj && rowNear) {
            ++n;
            continue;
        }
        const int hov = std::min(a.xmax, b.xmax) - std::max(a.xmin, b.xmin) + 1;
        const bool colNear = b.ymin < a.ymin ? b.ymax >= a.ymin - wi : b.ymin <= a.ymax + wi;
        if (100 * hov >= 80 * wj && colNear) {
            ++n;
        }
    }
    return n;
}

int slctsmpl1_1_prm2(KTJMOJI* boxes, int count, int wanted, int r, KTJMOJI* samples)
{
    wanted = std::min(wanted, kMaxSamples);
    for (int i = 0; i < count; ++i) {
        KTJMOJI& b = boxes[i];
        const int w = widthOf(b);
        const int h = heightOf(b);
        const int ratio = 100 * w / h;
        const bool square = ratio >= 92 && ratio < 136 && 100 * w > 5 * r && 100 * h > 5 * r &&
                            100 * w <= 13000 * r / 400 && 100 * h <= 13000 * r / 400;
        b.flag = square ? kSmplSquare : 0;
    }
    const int lo = 16 * r / 200;
    const int hi = 36 * r / 200;
    std::vector<int> aligned;
    for (int i = 0; i < count; ++i) {
        KTJMOJI& b = boxes[i];
        const int w = widthOf(b);
        const int h = heightOf(b);
        if (b.flag == kSmplSquare && w >= lo && w <= hi && h >= lo && h <= hi &&
            cnt_lbl_tateyoko(boxes, count, i) > 0) {
            b.flag |= kSmplAligned;
            aligned.push_back(i);
        }
    }
    std::vector<int> chosen;
    const int n = static_cast<int>(aligned.size());
    if (n > 3) {
        chosen = {aligned[static_cast<std::size_t>(n / 2 - n / 4)],
                  aligned[static_cast<std::size_t>(n / 2)],
                  aligned[static_cast<std::size_t>(n / 2 + n / 4)]};
    } else {
        chosen = aligned;
    }
    int taken = 0;
    for (int i : chosen) {
        if (taken >= wanted) {
            break;
        }
        boxes[i].flag = kSmplChosen;
        samples[taken] = KTJMOJI{};
        samples[taken].xmin = boxes[i].xmin;
        samples[taken].ymin = boxes[i].ymin;
        samples[taken].xmax = boxes[i].xmax;
        samples[taken].ymax = boxes[i].ymax;
        ++taken;
    }
    std::vector<int> rest;
    for (int i = 0; i < count; ++i) {
        boxes[i].flag = static_cast<std::uint16_t>(boxes[i].flag & ~kSmplAligned);
        if (boxes[i].flag == kSmplSquare) {
            rest.push_back(i);
        }
    }
    const int k = wanted - taken;
    const int m = static_cast<int>(rest.size());
    std::vector<int> picks;
    if (k > 0 && m > k) {
        const int step = m / (k + 1);
        for (int j = 0; j < k; ++j) {
            const int idx = m / 2 + (j - k / 2) * step;
            picks.push_back(std::clamp(idx, 0, m - 1));
        }
    } else if (k > 0) {
        for (int j = 0; j < m; ++j) {
            picks.push_back(j);
        }
    }
    for (int p : picks) {
        const KTJMOJI& b = boxes[rest[static_cast<std::size_t>(p)]];
        samples[taken] = KTJMOJI{};
        samples[taken].xmin = b.xmin;
        samples[taken].ymin = b.ymin;
        samples[taken].xmax = b.xmax;
        samples[taken].ymax = b.ymax;
        boxes[rest[static_cast<std::size_t>(p)]].flag = kSmplChosen;
        ++taken;
    }
    return taken;
}

namespace {

int overlapOf(int aMin, int aMax, int bMin, int bMax)
{
    return std::min(aMax, bMax) - std::max(aMin, bMin) + 1;
}

// The side of a long bar (a vowel's stroke) on which a final consonant sits: +1 beyond its far
// end (below a bar along the columns, right of one along the rows), -1 beyond its near end,
// 0 when neither or both ends have a block close by.
int finalSide(const KTJMOJI* boxes, int count, int bar, bool alongColumns)
{
    const KTJMOJI& t = boxes[bar];
    const int length = alongColumns ? heightOf(t) : widthOf(t);
    const int thickness = alongColumns ? widthOf(t) : heightOf(t);
    constexpr int kFar = 0x7FFF;
    int farGap = kFar;
    int nearGap = kFar;
    for (int i = 0; i < count; ++i) {
        const KTJMOJI& c = boxes[i];
        if (i == bar) {
            continue;
        }
        // a final consonant spans the bar's thickness and most of its length across it
        const int across = alongColumns ? overlapOf(t.xmin, t.xmax, c.xmin, c.xmax)
                                        : overlapOf(t.ymin, t.ymax, c.ymin, c.ymax);
        const int span = alongColumns ? widthOf(c) : heightOf(c);
        const int depth = alongColumns ? heightOf(c) : widthOf(c);
        if (2 * across < thickness || 5 * span < 3 * length || 6 * depth < length) {
            continue;
        }
        const int tMin = alongColumns ? t.ymin : t.xmin;
        const int tMax = alongColumns ? t.ymax : t.xmax;
        const int cMin = alongColumns ? c.ymin : c.xmin;
        const int cMax = alongColumns ? c.ymax : c.xmax;
        if (cMin > tMax) {
            farGap = std::min(farGap, cMin - tMax - 1);
        } else if (cMax < tMin) {
            nearGap = std::min(nearGap, tMin - cMax - 1);
        }
    }
    const int close = length / 4;
    if (farGap <= close && nearGap > 2 * close) {
        return 1;
    }
    if (nearGap <= close && farGap > 2 * close) {
        return -1;
    }
    return 0;
}

}  // namespace

HangulFinals hangulFinals(const KTJMOJI* boxes, int count, int r)
{
    HangulFinals finals;
    if (boxes == nullptr) {
        return finals;
    }
    const int shortest = std::max(6, r / 20);
    for (int i = 0; i < count; ++i) {
        const KTJMOJI& b = boxes[i];
        const int w = widthOf(b);
        const int h = heightOf(b);
        if (h >= 2 * w && h >= shortest) {
            const int side = finalSide(boxes, count, i, true);
            finals.below += side > 0 ? 1 : 0;
            finals.above += side < 0 ? 1 : 0;
        } else if (w >= 2 * h && w >= shortest) {
            const int side = finalSide(boxes, count, i, false);
            finals.right += side > 0 ? 1 : 0;
            finals.left += side < 0 ? 1 : 0;
        }
    }
    return finals;
}

HangulFinals& operator+=(HangulFinals& sum, const HangulFinals& more)
{
    sum.below += more.below;
    sum.above += more.above;
    sum.right += more.right;
    sum.left += more.left;
    return sum;
}

namespace {

// Which of a bar's two ends (alongColumns: along its length; else: its two sides across it)
// has a block of the syllable close by, and whether anything at all is close by.
struct BarNeighbours
{
    bool blockFar = false;   // below a bar / right of it
    bool blockNear = false;  // above / left
    bool anyFar = false;
    bool anyNear = false;
};

// Neighbours of box `bar` in one direction. `vertical`: the direction runs down the page
// (below and above), else across it (right and left). `beyondEnds`: the neighbours lie beyond
// the bar's ends (its length runs in that direction), else beside its sides.
BarNeighbours barNeighbours(const KTJMOJI* boxes, int count, int bar, bool vertical,
                            bool beyondEnds)
{
    const KTJMOJI& t = boxes[bar];
    const int length = std::max(widthOf(t), heightOf(t));
    const int thickness = std::min(widthOf(t), heightOf(t));
    const int close = std::max(2, length / 4);
    BarNeighbours n;
    for (int i = 0; i < count; ++i) {
        if (i == bar) {
            continue;
        }
        const KTJMOJI& c = boxes[i];
        // the extent of the bar across the direction, and the box's
        const int across = vertical ? overlapOf(t.xmin, t.xmax, c.xmin, c.xmax)
                                    : overlapOf(t.ymin, t.ymax, c.ymin, c.ymax);
        if (across <= 0) {
            continue;
        }
        const int tMin = vertical ? t.ymin : t.xmin;
        const int tMax = vertical ? t.ymax : t.xmax;
        const int cMin = vertical ? c.ymin : c.xmin;
        const int cMax = vertical ? c.ymax : c.xmax;
        int gap = 0;
        bool far = false;
        if (cMin > tMax) {
            gap = cMin - tMax - 1;
            far = true;
        } else if (cMax < tMin) {
            gap = tMin - cMax - 1;
        } else {
            continue;  // beside the bar in the other direction, or over it
        }
        if (gap > close) {
            continue;
        }
        (far ? n.anyFar : n.anyNear) = true;
        const int span = vertical ? widthOf(c) : heightOf(c);
        const int depth = vertical ? heightOf(c) : widthOf(c);
        // a final consonant beyond a bar's end spans most of its length across it; an
        // initial beside a bar covers a good part of it
        const bool block =
            beyondEnds ? 2 * across >= thickness && 5 * span >= 3 * length && 6 * depth >= length
                       : 5 * across >= 2 * length && 6 * depth >= length;
        if (block) {
            (far ? n.blockFar : n.blockNear) = true;
        }
    }
    return n;
}

// +1: a block on the far side only, -1 on the near side only, 0 otherwise.
int oneSide(const BarNeighbours& n)
{
    if (n.blockFar && !n.anyNear) {
        return 1;
    }
    if (n.blockNear && !n.anyFar) {
        return -1;
    }
    return 0;
}

}  // namespace

HangulShape hangulShape(const KTJMOJI* boxes, int count, int r)
{
    HangulShape shape;
    if (boxes == nullptr) {
        return shape;
    }
    const int shortest = std::max(6, r / 20);
    int* bars = shape.bars;
    for (int i = 0; i < count; ++i) {
        const KTJMOJI& b = boxes[i];
        const int w = widthOf(b);
        const int h = heightOf(b);
        if (h >= 2 * w && h >= shortest) {
            const int end = oneSide(barNeighbours(boxes, count, i, true, true));
            bars[kStandingBelow] += end > 0 ? 1 : 0;
            bars[kStandingAbove] += end < 0 ? 1 : 0;
            const int side = oneSide(barNeighbours(boxes, count, i, false, false));
            bars[kStandingRight] += side > 0 ? 1 : 0;
            bars[kStandingLeft] += side < 0 ? 1 : 0;
        } else if (w >= 2 * h && w >= shortest) {
            const int side = oneSide(barNeighbours(boxes, count, i, true, false));
            bars[kLyingBelow] += side > 0 ? 1 : 0;
            bars[kLyingAbove] += side < 0 ? 1 : 0;
            const int end = oneSide(barNeighbours(boxes, count, i, false, true));
            bars[kLyingRight] += end > 0 ? 1 : 0;
            bars[kLyingLeft] += end < 0 ? 1 : 0;
        }
    }
    return shape;
}

HangulShape& operator+=(HangulShape& sum, const HangulShape& more)
{
    for (std::size_t k = 0; k < kHangulSides; ++k) {
        sum.bars[k] += more.bars[k];
    }
    return sum;
}

namespace {

// How upright Hangul spreads its bars over the sides, per mille (set in the installed Hangul
// faces at 10.5 to 14 points, 3 to 24 lines: finals below standing vowels, initials left of
// them and above lying ones, compound vowels' standing parts beyond the lying ones' right end,
// and the top stroke of a few consonants over the rest of them); a side never seen upright is
// taken as seen once in a hundred bars.
constexpr int kUprightPerMille[kHangulSides] = {87, 0, 292, 27, 305, 119, 61, 109};
constexpr int kUnseenPerMille = 10;

// Where a turn (1-4) puts each side of upright Hangul. A clockwise quarter turn (2) makes
// standing bars lying ones and takes below to the left, left to the top, above to the right
// and right to the bottom; half a turn (3) swaps each side with the other; a counter-clockwise
// quarter turn (4) takes below to the right, left to the bottom, above to the left and right
// to the top.
constexpr std::size_t kTurned[5][kHangulSides] = {
    {},
    {0, 1, 2, 3, 4, 5, 6, 7},
    {kLyingLeft, kLyingRight, kLyingAbove, kLyingBelow, kStandingRight, kStandingLeft,
     kStandingAbove, kStandingBelow},
    {kStandingAbove, kStandingBelow, kStandingRight, kStandingLeft, kLyingBelow, kLyingAbove,
     kLyingRight, kLyingLeft},
    {kLyingRight, kLyingLeft, kLyingBelow, kLyingAbove, kStandingLeft, kStandingRight,
     kStandingBelow, kStandingAbove},
};

// The spread of upright Hangul's bars over the sides as they lie after the turn.
std::array<double, kHangulSides> spreadOfTurn(int turn)
{
    std::array<double, kHangulSides> spread{};
    for (std::size_t upright = 0; upright < kHangulSides; ++upright) {
        spread[kTurned[turn][upright]] =
            std::max(kUprightPerMille[upright], kUnseenPerMille) / 1000.0;
    }
    return spread;
}

// The natural logarithm of the likelihood of the bars' sides under a turn.
double likelihoodOfTurn(const HangulShape& shape, int turn)
{
    const std::array<double, kHangulSides> spread = spreadOfTurn(turn);
    double sum = 0;
    for (std::size_t k = 0; k < kHangulSides; ++k) {
        sum += shape.bars[k] * std::log(spread[k]);
    }
    return sum;
}

// The likeliest turn, and the odds (natural logarithm) against the next likeliest.
int likeliestTurn(const HangulShape& shape, double* odds)
{
    int best = 1;
    double likelihood[5] = {};
    for (int turn = 1; turn <= 4; ++turn) {
        likelihood[turn] = likelihoodOfTurn(shape, turn);
        best = likelihood[turn] > likelihood[best] ? turn : best;
    }
    double next = -1e300;
    for (int turn = 1; turn <= 4; ++turn) {
        next = turn != best ? std::max(next, likelihood[turn]) : next;
    }
    *odds = likelihood[best] - next;
    return best;
}

// How far the bars' spread lies from Hangul's turned by `turn`: twice the share of the bars
// that would have to move to other sides to match it (2 where there are none).
double apartFromHangul(const HangulShape& shape, int turn)
{
    const int n = shape.total();
    if (n == 0) {
        return 2.0;
    }
    const std::array<double, kHangulSides> spread = spreadOfTurn(turn);
    double apart = 0;
    for (std::size_t k = 0; k < kHangulSides; ++k) {
        apart += std::abs(static_cast<double>(shape.bars[k]) / n - spread[k]);
    }
    return apart;
}

}  // namespace

HangulOdds hangulShapeOdds(const HangulShape& shape)
{
    HangulOdds o;
    o.turn = likeliestTurn(shape, &o.odds);
    o.apart = apartFromHangul(shape, o.turn);
    o.bars = shape.total();
    return o;
}

namespace {

// The samples of a strip and their vote: 1-4, 0, 5, or -2; the samples' votes in *counted
// when asked for.
int voteStrip(const KTJBITMAP* strip, int r, const KTJMOJI* labels, int labelCount,
              const KTJ_INF& readRequest, const KTJBITMAP* gray, int wanted, int selector,
              SampleVotes* counted = nullptr)
{
    std::vector<KTJMOJI> boxes;
    for (int i = 0; i < labelCount; ++i) {
        const KTJMOJI& l = labels[i];
        if (100 * widthOf(l) <= 50 * r && 100 * heightOf(l) <= 50 * r) {
            KTJMOJI b = l;
            b.flag = 0;
            boxes.push_back(b);
        }
    }
    const int n = reduce_box_with_max(boxes.data(), static_cast<int>(boxes.size()), 50 * r);
    KTJMOJI samples[kMaxSamples];
    const int taken = slctsmpl1_1_prm2(boxes.data(), n, wanted, r, samples);
    if (taken < 2) {
        return kVoteRejected;
    }
    const int threshold = acceptance_threshold(selector);
    int votes[6] = {};
    for (int s = 0; s < taken; ++s) {
        const int v = readSample(samples[s], readRequest, gray, *strip, threshold);
        if (v < 0) {
            return kKtjNoMemory;
        }
        ++votes[v];
    }
    if (counted != nullptr) {
        std::copy(std::begin(votes), std::end(votes), std::begin(counted->count));
    }
    int best = 1;
    for (int v = 2; v <= 4; ++v) {
        if (votes[v] > votes[best]) {
            best = v;
        }
    }
    int holders = 0;
    for (int v = 1; v <= 4; ++v) {
        holders += votes[v] == votes[best] ? 1 : 0;
    }
    if (holders == 1 && votes[best] >= 2) {
        return best;
    }
    return votes[kVoteRejected] < 2 ? 0 : kVoteRejected;
}

// The label boxes of the request's area of a picture; false when labelling fails.
bool labelBoxes(const KTJ_INF& request, const KTJBITMAP& picture, std::vector<KTJMOJI>* boxes)
{
    const KTJAREA& a = request.rcgarea;
    ABITMAP bmp;
    copystruct_ktjbmp2abmp(&picture, &bmp);
    const ARECT area{static_cast<int>(a.xmin), static_cast<int>(a.ymin),
                     static_cast<int>(a.xmax - a.xmin + 1), static_cast<int>(a.ymax - a.ymin + 1)};
    CLbl_data labels;
    if (lbl_main2(&bmp, &area, &labels) != 0) {
        return false;
    }
    boxes->resize(static_cast<std::size_t>(labels.count));
    for (int i = 1; i <= labels.count; ++i) {
        const KRECT& k = labels.rects[i];
        (*boxes)[static_cast<std::size_t>(i - 1)] = {0, k.x1, k.y1, k.x2, k.y2};
    }
    return true;
}

}  // namespace

int test_chdir2(const KTJBITMAP* strip, int r, const KTJMOJI* labels, int labelCount,
                const KTJ_INF* grayRequest, const KTJBITMAP* grayPicture, int selector)
{
    return voteStrip(strip, r, labels, labelCount, *grayRequest, grayPicture, r < 200 ? 15 : 7,
                     selector);
}

int test_chdir(const KTJBITMAP* picture, int r, const KTJMOJI* labels, int labelCount,
               const KTJ_INF* request, int selector)
{
    return voteStrip(picture, r, labels, labelCount, *request, nullptr, 7, selector);
}

int test_chdirForE(const KTJBITMAP* picture, int r, const KTJMOJI* labels, int labelCount,
                   const KTJ_INF* request)
{
    return test_chdir(picture, r, labels, labelCount, request, kSelectorThreshold);
}

int slctsmpl1_1_prm(KTJMOJI* boxes, int count, int r, KTJMOJI* samples)
{
    return slctsmpl1_1_prm2(boxes, count, 7, r, samples);
}

int slctsmpl1_1_prm_ForE(KTJMOJI* boxes, int count, int r, KTJMOJI* samples)
{
    return slctsmpl1_1_prm(boxes, count, r, samples);
}

int dudoru_chdir2(KTJ_INF* request, KTJBITMAP* picture, int selector)
{
    if (request == nullptr || picture == nullptr || picture->data == nullptr) {
        return kKtjNoMemory;
    }
    std::vector<KTJMOJI> boxes;
    if (!labelBoxes(*request, *picture, &boxes)) {
        return kKtjNoMemory;
    }
    return test_chdir(picture, ktj_resolution(picture), boxes.data(),
                      static_cast<int>(boxes.size()), request, selector);
}

int dudoru_chdir3(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* grayRequest, KTJBITMAP* grayPicture,
                  int selector)
{
    return dudoru_chdir3_votes(request, strip, grayRequest, grayPicture, selector, nullptr);
}

int dudoru_chdir3_votes(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* grayRequest,
                        KTJBITMAP* grayPicture, int selector, SampleVotes* votes)
{
    if (votes != nullptr) {
        *votes = SampleVotes{};
    }
    if (request == nullptr || strip == nullptr || grayRequest == nullptr ||
        grayPicture == nullptr || strip->data == nullptr) {
        return kKtjNoMemory;
    }
    std::vector<KTJMOJI> boxes;
    if (!labelBoxes(*request, *strip, &boxes)) {
        return kKtjNoMemory;
    }
    const int r = ktj_resolution(strip);
    return voteStrip(strip, r, boxes.data(), static_cast<int>(boxes.size()), *grayRequest,
                     grayPicture, r < 200 ? 15 : 7, selector, votes);
}

HangulFinals hangulFinalsOfStrip(const KTJ_INF& request, const KTJBITMAP& strip)
{
    std::vector<KTJMOJI> labels;
    if (strip.data == nullptr || !labelBoxes(request, strip, &labels)) {
        return {};
    }
    const int r = ktj_resolution(&strip);
    std::vector<KTJMOJI> boxes;
    for (const KTJMOJI& l : labels) {
        if (100 * widthOf(l) <= 50 * r && 100 * heightOf(l) <= 50 * r) {
            KTJMOJI b = l;
            b.flag = 0;
            boxes.push_back(b);
        }
    }
    const int n = reduce_box_with_max(boxes.data(), static_cast<int>(boxes.size()), 50 * r);
    return hangulFinals(boxes.data(), n, r);
}

HangulShape hangulShapeOfStrip(const KTJ_INF& request, const KTJBITMAP& strip)
{
    std::vector<KTJMOJI> labels;
    if (strip.data == nullptr || !labelBoxes(request, strip, &labels)) {
        return {};
    }
    const int r = ktj_resolution(&strip);
    std::vector<KTJMOJI> boxes;
    for (const KTJMOJI& l : labels) {
        if (100 * widthOf(l) <= 50 * r && 100 * heightOf(l) <= 50 * r) {
            KTJMOJI b = l;
            b.flag = 0;
            boxes.push_back(b);
        }
    }
    const int n = reduce_box_with_max(boxes.data(), static_cast<int>(boxes.size()), 50 * r);
    return hangulShape(boxes.data(), n, r);
}

int check_reject_codeE(std::uint32_t code) { return inList(k_rjctlstE, code) ? 1 : 0; }

int check_reject_codeE2(std::uint32_t code, int country)
{
    const std::uint32_t* list = firstStage(country);
    return list != nullptr && inList(list, code) ? 1 : 0;
}

int check_reject_codeJ(std::uint32_t code) { return inList(k_rjctlstJ, code) ? 1 : 0; }
int check_reject_codeCHS(std::uint32_t code) { return inList(k_rjctlstCHS, code) ? 1 : 0; }
int check_reject_codeCHT(std::uint32_t code) { return inList(k_rjctlstCHT, code) ? 1 : 0; }
int check_reject_codeKRA(std::uint32_t code) { return inList(k_rjctlstKRA, code) ? 1 : 0; }

int reject_list_size(const char* name)
{
    const std::string_view n = name != nullptr ? name : "";
    const std::pair<std::string_view, const std::uint32_t*> lists[] = {
        {"rjctlstE", k_rjctlstE},         {"rjctlstE_CHS", k_rjctlstE_CHS},
        {"rjctlstE_CHT", k_rjctlstE_CHT}, {"rjctlstE_KS", k_rjctlstE_KS},
        {"rjctlstCHS", k_rjctlstCHS},     {"rjctlstCHT", k_rjctlstCHT},
        {"rjctlstKRA", k_rjctlstKRA},     {"rjctlstJ", k_rjctlstJ},
    };
    for (const auto& [listName, list] : lists) {
        if (listName == n) {
            return listSize(list);
        }
    }
    return -1;
}
