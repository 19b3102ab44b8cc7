// Similarity and distance measures between feature vectors, and the ranked lists the
// classification stages keep.
#pragma once

#include "MojiPattern.h"

#include <cstdint>

namespace lv::onechar {

/// City-block distance: the sum of abs(a[i] - b[i]).
std::int32_t clu_dis_cty(const std::uint8_t* a, const std::uint8_t* b, int n);
/// Sum of squared differences.
std::int32_t clu_dis_euc(const std::uint8_t* a, const std::uint8_t* b, int n);
/// Sum of squared differences, and city-block distance, over the n listed indexes.
std::int32_t clu_dis_euc_spj(const std::uint8_t* a, const std::uint8_t* b, const int* dims, int n);
std::int32_t clu_dis_cty_spj(const std::uint8_t* a, const std::uint8_t* b, const int* dims, int n);
/// Cosine similarity squared, 0-10000, from stored squared norms; 0 when a norm is 0.
std::int32_t clu_dis_ruijido_rec(const std::uint8_t* a, const std::uint8_t* b, int n,
                                 std::int32_t normA, std::int32_t normB);
/// Cosine similarity squared, 0-10000, with the norms worked out here (double precision);
/// 0 when a vector is all zero.
std::int32_t clu_dis_ruijido(const std::uint8_t* a, const std::uint8_t* b, int n);
/// The same for 16-byte vectors in single precision.
std::int32_t clu_dis_ruijido_rec_16(const std::uint8_t* a, const std::uint8_t* b,
                                    std::int32_t normA, std::int32_t normB);
/// Weighted city-block distance of two otld blocks, layer by layer.
std::int32_t clu_dis_cty_otld123(const std::uint8_t* a, const std::uint8_t* b, int w1, int w2,
                                 int w3);
/// The same with squared differences.
std::int32_t clu_dis_euc_otld123(const std::uint8_t* a, const std::uint8_t* b, int w1, int w2,
                                 int w3);

/// 4sdf, peri and mesh similarities of two patterns added up (0-30000).
std::int32_t similaritySum(const MOJI_PATTERN& a, const MOJI_PATTERN& b);

/// Stable sorts of entry lists by one working score (score 1-4).
void sortAscending(MOJI_PATTERN** list, int n, int score);
void sortDescending(MOJI_PATTERN** list, int n, int score);

/// A ranked list of at most `room` entries while it fills: kept worst-first once full,
/// so that a better candidate can push out the worst. Larger measures are better for
/// similarities, smaller for distances.
struct TopList
{
    MOJI_PATTERN** list;
    std::int32_t* count;
    int room;
    int score;  // 0-3: which working score holds the measure
    bool higherIsBetter;
};

/// Offers a candidate with its measure: 1 when taken, 0 when it is not better than the
/// worst entry of a full list (an equal one is not taken, the earlier entry stays).
int offerTop(const TopList& top, MOJI_PATTERN* candidate, std::int32_t measure);
/// Best first, after the last offer.
void finishTop(const TopList& top);

/// A full list of n entries kept worst-first by one score takes an entry whose score holds
/// its measure when that is strictly better than the worst's: 1 when taken, 0 otherwise.
/// The _r lists keep similarities (higher is better), the _e lists distances.
int order_upd_dis1_r(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry);
int order_upd_dis2_r(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry);
int order_upd_dis3_r(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry);
int order_upd_dis1_e(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry);
int order_upd_dis3_e(MOJI_PATTERN** list, int n, MOJI_PATTERN* entry);

}  // namespace lv::onechar
