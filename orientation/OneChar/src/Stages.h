// Classification stages: the coarse class and its window (bun1), the kind filter, the
// shape-group comparison (bun2), the refinement (bun3) and the path of special marks.
#pragma once

#include "MojiPattern.h"
#include "WorkTable.h"

#include <cstdint>

namespace lv::onechar {

enum ShapeGroup
{
    kGroupKana = 0,  // few strokes
    kGroupTubu = 1,  // few strokes, dense centre
    kGroupKanj = 2,  // many strokes
    kGroupFuto = 3,  // many strokes, dense centre
};

/// Kind bit of a class byte.
std::uint32_t moji_kind_dic2mem(int classByte);

/// Coarse classes a dictionary entry's ranges can fall into, each once: count in *n.
void bun1_jug_dic(const MOJI_PATTERN& entry, int classes[kClassCount], int* n);
/// Coarse class (0-15) of an input character.
int bun1_jug_rec(const MOJI_PATTERN& input);
/// Shape group of an input character.
int bun1_jug_rec_gr(const MOJI_PATTERN& input);

/// Run of a class list (ascending by bun1 key) with keys in [lo, hi]: first index and
/// length (0 when none).
void bun1_1(MOJI_PATTERN* const* list, int count, int lo, int hi, int* first, int* length);
/// Window of the class list around the input's key, widened until it holds more than
/// count / 20 + 1 entries or all it can.
void onechar_rec_bun1(const REC_WORKTABLE& wt, MOJI_PATTERN* const* list, int count,
                      const MOJI_PATTERN& input, int group, int* first, int* length);

/// Acceptance bounds of 4sdf, peri and mesh around the input's values.
void maxmin_ara(REC_WORKTABLE& wt, const MOJI_PATTERN& input, int group);

/// Keeps, in place and in order, the entries the kind mask and the user-dictionary flag
/// allow; returns the new count.
int dic_cuttoff(std::int32_t kindMask, std::int32_t userFlag, MOJI_PATTERN** list, int count);

/// Stage bun2 of a group over the candidates, with tysa tolerance t and allowed misses k:
/// fills the three stage lists of the table.
void onechar_rec_bun2(REC_WORKTABLE& wt, const MOJI_PATTERN& input, int group,
                      MOJI_PATTERN* const* candidates, int count, int t, int k);

/// Stage bun3 of a group: the result list and the agreement status of the table. The input's
/// otld is taken here when the rankings disagree.
void onechar_rec_bun3(REC_WORKTABLE& wt, MOJI_PATTERN& input, int group);

/// Special marks: result list and status from the special list of the input's kind.
void rec_spmoji(REC_WORKTABLE& wt, MOJI_PATTERN& input, std::int32_t kindMask,
                std::int32_t userFlag);

/// One (dimension, difference) pair of the difference re-ranking.
struct JIGEN_DIS
{
    std::int32_t jigen;  // index of the byte
    std::int32_t dis;    // its difference
};
/// The difference of each of the n bytes of a and b: 0 when both are 0, abs(a - b) when both
/// are non-zero, trunc(1.5 x abs(a - b)) when exactly one is 0; out[i] = (i, difference).
void set_sabun_box(const std::uint8_t* a, const std::uint8_t* b, int n, JIGEN_DIS* out);

/// One 12-byte record of the loader's class scratch, and the stack that holds them.
struct BUN1_TABLE
{
    std::int32_t value[3];
};
inline constexpr int kBun1TableRoom = 16;  // the scratch holds 16 records
/// Pushes a record onto a stack of `count` records: 0, or -1 (nothing written) when it holds
/// `room` already.
int bun1_table_add(BUN1_TABLE* stack, std::int32_t* count, int room, const BUN1_TABLE& record);
/// Pops the last record pushed into *out: 0, or -1 when the stack is empty.
int bun1_table_get(BUN1_TABLE* stack, std::int32_t* count, BUN1_TABLE* out);

/// Takes the input's outline-direction layers and their norms.
void takeOtld(REC_WORKTABLE& wt, MOJI_PATTERN& input);

}  // namespace lv::onechar
