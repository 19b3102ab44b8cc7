// Final judgement of confusable characters and the confidence score of a result.
#pragma once

#include "MojiPattern.h"
#include "WorkTable.h"

#include <cstdint>

namespace lv::onechar {

/// Applies the pair rules to the final list of the table (in place): 1 when entries with a
/// changed code were put into it, else 0.
int last_jug(REC_WORKTABLE& wt, MOJI_PATTERN& input);

/// Size of the character in its line: 2 large, 1 small or low, 0 neither.
int jug_eiji_small(const REC_WORKTABLE& wt);
/// Position in a horizontal line: 1 hangs at the top, 2 sits at the bottom, 0 otherwise.
int jug_ueue_sita(const REC_WORKTABLE& wt);

/// Distance 0-32000 of the input from the first entry of the final list; 0 for none.
std::int32_t clu_dis_rec_point_kaku(const REC_WORKTABLE& wt, const MOJI_PATTERN& input);

}  // namespace lv::onechar
