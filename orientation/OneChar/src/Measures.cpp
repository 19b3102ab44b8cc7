// Similarity and distance measures, the stable sorts of entry lists and the top-N lists.
//
// Notes
//   (1) Similarities run from 0 to 10000, larger is more alike; distances are 0 or more,
//       smaller is more alike. A zero norm gives similarity 0.
//   (2) The 16-value similarity squares its dot product in 64 bits: bytes near 255 would
//       overflow 32 bits and turn a close match into a poor one.
//   (3) Every sort is stable, so equal scores keep list order and a result never depends
//       on the sorting routine.
#include "Measures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace lv::onechar {

namespace {

std::int64_t dot(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    std::int64_t s = 0;
    for (int i = 0; i < n; ++i) {
        s += a[i] * b[i];
    }
    return s;
}

std::int32_t saturate32(double v)
{
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= static_cast<double>(INT32_MAX)) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t clu_dis_cty(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i) {
        s += std::abs(a[i] - b[i]);
    }
    return s;
}

std::int32_t clu_dis_euc(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i) {
        const int d = a[i] - b[i];
        s += d * d;
    }
    return s;
}

std::int32_t clu_dis_euc_spj(const std::uint8_t* a, const std::uint8_t* b, const int* dims, int n)
{
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i) {
        const int d = a[dims[i]] - b[dims[i]];
        s += d * d;
    }
    return s;
}

std::int32_t clu_dis_cty_spj(const std::uint8_t* a, const std::uint8_t* b, const int* dims, int n)
{
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i) {
        s += std::abs(a[dims[i]] - b[dims[i]]);
    }
    return s;
}

std::int32_t clu_dis_ruijido_rec(const std::uint8_t* a, const std::uint8_t* b, int n,
                                 std::int32_t normA, std::int32_t normB)
{
    if (normA == 0 || normB == 0) {
        return 0;
    }
    const double ab = static_cast<double>(dot(a, b, n));
    return saturate32(ab / normA * ab / normB * 10000.0);
}

std::int32_t clu_dis_ruijido(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    const double aa = static_cast<double>(dot(a, a, n));
    const double bb = static_cast<double>(dot(b, b, n));
    if (aa == 0.0 || bb == 0.0) {
        return 0;
    }
    const double ab = static_cast<double>(dot(a, b, n));
    return saturate32(ab * ab / (aa * bb) * 10000.0);
}

std::int32_t clu_dis_ruijido_rec_16(const std::uint8_t* a, const std::uint8_t* b,
                                    std::int32_t normA, std::int32_t normB)
{
    if (normA == 0 || normB == 0) {
        return 0;
    }
    const std::int64_t ab = dot(a, b, 16);
    const float r = static_cast<float>(ab * ab) / static_cast<float>(normA) /
                    static_cast<float>(normB) * 10000.0f;
    return saturate32(r);
}

std::int32_t clu_dis_cty_otld123(const std::uint8_t* a, const std::uint8_t* b, int w1, int w2,
                                 int w3)
{
    return w1 * clu_dis_cty(a, b, 100) + w2 * clu_dis_cty(a + 100, b + 100, 100) +
           w3 * clu_dis_cty(a + 200, b + 200, 64);
}

std::int32_t clu_dis_euc_otld123(const std::uint8_t* a, const std::uint8_t* b, int w1, int w2,
                                 int w3)
{
    return w1 * clu_dis_euc(a, b, 100) + w2 * clu_dis_euc(a + 100, b + 100, 100) +
           w3 * clu_dis_euc(a + 200, b + 200, 64);
}

std::int32_t similaritySum(const MOJI_PATTERN& a, const MOJI_PATTERN& b)
{
    return clu_dis_ruijido_rec_16(a.sdf, b.sdf, a.norm[kNorm4sdf], b.norm[kNorm4sdf]) +
           clu_dis_ruijido_rec_16(a.peri, b.peri, a.norm[kNormPeri], b.norm[kNormPeri]) +
           clu_dis_ruijido_rec_16(a.mesh, b.mesh, a.norm[kNormMesh], b.norm[kNormMesh]);
}

void sortAscending(MOJI_PATTERN** list, int n, int score)
{
    std::stable_sort(list, list + n, [score](const MOJI_PATTERN* a, const MOJI_PATTERN* b) {
        return a->score[score] < b->score[score];
    });
}

void sortDescending(MOJI_PATTERN** list, int n, int score)
{
    std::stable_sort(list, list + n, [score](const MOJI_PATTERN* a, const MOJI_PATTERN* b) {
        return a->score[score] > b->score[score];
    });
}

namespace {

bool better(const TopList& top, std::int32_t a, std::int32_t b)
{
    return top.higherIsBetter ? a > b : a < b;
}

void sortWorstFirst(const TopList& top)
{
    if (top.higherIsBetter) {
        sortAscending(top.list, *top.count, top.score);
    } else {
        sortDescending(top.list, *top.count, top.score);
    }
}

// A full list, worst first: the candidate pushes out the worst entry when strictly better
// and takes its place among the rest.
int takeIntoFullList(const TopList& top, MOJI_PATTERN* candidate, std::int32_t measure)
{
    if (!better(top, measure, top.list[0]->score[top.score])) {
        return 0;
    }
    candidate->score[top.score] = measure;
    int i = 1;
    while (i < top.room && better(top, measure, top.list[i]->score[top.score])) {
        ++i;
    }
    for (int j = 1; j < i; ++j) {
        top.list[j - 1] = top.list[j];
    }
    top.list[i - 1] = candidate;
    return 1;
}

int orderUpdate(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry, int score, bool higherIsBetter)
{
    if (n <= 0) {
        return 0;
    }
    std::int32_t count = n;
    const TopList top{list, &count, n, score, higherIsBetter};
    return takeIntoFullList(top, entry, entry->score[score]);
}

}  // namespace

int offerTop(const TopList& top, MOJI_PATTERN* candidate, std::int32_t measure)
{
    std::int32_t& count = *top.count;
    if (count < top.room) {
        candidate->score[top.score] = measure;
        top.list[count++] = candidate;
        if (count == top.room) {
            sortWorstFirst(top);
        }
        return 1;
    }
    return takeIntoFullList(top, candidate, measure);
}

void finishTop(const TopList& top)
{
    if (top.higherIsBetter) {
        sortDescending(top.list, *top.count, top.score);
    } else {
        sortAscending(top.list, *top.count, top.score);
    }
}

int order_upd_dis1_r(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry)
{
    return orderUpdate(list, n, entry, 0, true);
}

int order_upd_dis2_r(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry)
{
    return orderUpdate(list, n, entry, 1, true);
}

int order_upd_dis3_r(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry)
{
    return orderUpdate(list, n, entry, 2, true);
}

int order_upd_dis1_e(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry)
{
    return orderUpdate(list, n, entry, 0, false);
}

int order_upd_dis3_e(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry)
{
    return orderUpdate(list, n, entry, 2, false);
}

}  // namespace lv::onechar
