// Classification stages of one character against the loaded dictionary.
//
// Contents
//   bun1_jug_dic()      coarse classes of a dictionary entry (used by the loader)
//   onechar_rec_bun1()  window of a coarse class list around the input's bun1 key
//   maxmin_ara(), dic_cuttoff()   acceptance bounds and the kind filter
//   onechar_rec_bun2()  candidates near the input, ranked three ways
//   onechar_rec_bun3()  the rankings merged, outlines compared, agreement status
//   rec_spmoji()        the short path of small, flat and tall marks
//   set_sabun_box()     byte differences of the re-ranking
//   bun1_table_add(), bun1_table_get()   stack of the loader's class scratch records
//
// Method
//   bun1 narrows the dictionary to a window of one of 16 coarse classes (column and row
//   peaks, stroke total, stroke balance). bun2 keeps the candidates whose 4sdf, peri or
//   mesh lie within the group's margins and ranks them by three measures. When the three
//   first places agree that is the answer; otherwise the outline-direction feature ranks
//   all of them, and where it still disagrees with every ranking the bytes that separate
//   the first two candidates most decide.
//
// Notes
//   (1) Acceptance bounds are held to 0..255, where a bound past either end excludes nothing:
//       an upper bound past 127 stays a bound instead of wrapping to a negative byte that
//       would refuse every candidate.
//   (2) The coarse window stops widening once neither end can grow, so a dictionary whose
//       keys sit below the window's floor cannot keep it searching.
#include "Stages.h"

#include "Features.h"
#include "Measures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lv::onechar {

namespace {

// Margins per shape group: 4sdf +/-, peri +/-, mesh +/-.
constexpr int limit_ara[4][6] = {
    {4, 4, 6, 6, 5, 5},
    {6, 2, 8, 4, 3, 7},
    {4, 4, 6, 6, 5, 5},
    {5, 3, 7, 5, 4, 6},
};

// Indexes into the 4 x 4 mesh, which runs row by row: these twelve are its border cells. bun2
// measures list 3 over them alone for the tubu and futo groups.
constexpr int sp_jigen_mesh_out[] = {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15};
constexpr int sp_jigen_mesh_out_num = 12;
// The four middle cells of the same grid, used only to choose the shape group in
// bun1_jug_rec_gr().
constexpr int sp_jigen_mesh_naka[] = {5, 6, 9, 10};
constexpr int sp_jigen_mesh_naka_num = 4;

struct Bun2Setup
{
    // Entries kept in each of the three lists. 28 is the largest value and must match
    // kLargestStageList: the loader sizes every list for at least 3 * 28 = 84 pointers, so that
    // the three lists fit into wt.result one after another.
    int room;
    bool tysaWindow;         // tubu has none and does not test 4sdf
    bool outerMeshDistance;  // list 3 by the outer mesh distance instead of mesh similarity
};

// tubu is the default case: it gets the longest lists because it skips both the coarse window and
// the tysa test, so more candidates reach bun2.
Bun2Setup bun2Setup(int group)
{
    switch (group) {
        case kGroupKana:
            return {14, true, false};
        case kGroupKanj:
            return {18, true, false};
        case kGroupFuto:
            return {24, true, true};
        default:
            return {28, false, true};
    }
}

// At most k of the 16 values outside [lower, upper]: all 16 compared at once.
bool withinMisses(const std::uint8_t* values, const std::uint8_t* lower, const std::uint8_t* upper,
                  int k)
{
    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    // The vectors are filled by memcpy because the feature arrays inside a record have no 16-byte
    // alignment. The lanes are unsigned, as are the clamped bounds of maxmin_ara().
    Bytes16 v;
    Bytes16 lo;
    Bytes16 up;
    std::memcpy(&v, values, 16);
    std::memcpy(&lo, lower, 16);
    std::memcpy(&up, upper, 16);
    const auto outside = (v < lo) | (v > up);  // 0xFF in every lane outside its bounds
    std::uint64_t halves[2];
    std::memcpy(halves, &outside, 16);
    // one bit per lane, then every lane added up into the top byte
    constexpr std::uint64_t kLaneBits = 0x0101010101010101ULL;
    // Each lane leaves a 1 for a miss, and adding the halves gives bytes of 0 to 2. The
    // multiplication sums all eight bytes into the top one; the total is at most 16, so nothing
    // carries over. Three misses give 3, which passes for k = 3 and fails for k = 2.
    const std::uint64_t lanes = (halves[0] & kLaneBits) + (halves[1] & kLaneBits);
    return static_cast<int>((lanes * kLaneBits) >> 56) <= k;
}

// Special marks are tested for direction before they are ranked, whereas ordinary characters go
// through tate_yoko() only after bun3.
bool validInLine(const MOJI_PATTERN& e, bool vertical)
{
    return (e.flag & (vertical ? kNotInVertical : kNotInHorizontal)) == 0;
}

// An empty list yields code 0, so callers check that stage list 1 holds something before they read
// an agreement out of it.
std::uint16_t firstCode(MOJI_PATTERN* const* list, int count)
{
    return count > 0 ? codeOf(*list[0]) : 0;
}

// An entry ranked in several lists appears here up to three times. The repeats stay until
// rec_out_123() drops later entries with a code already seen.
int concatStageLists(REC_WORKTABLE& wt)
{
    int n = 0;
    for (int l = 0; l < 3; ++l) {
        for (int i = 0; i < wt.stageCount[l]; ++i) {
            wt.result[n++] = wt.stage[l][i];
        }
    }
    wt.resultCount = n;
    return n;
}

// Fills score[3] for the merged list, running the costly measure about once per entry although the
// same pointer may occur three times.
template <typename Measure>
void scoreOncePerEntry(REC_WORKTABLE& wt, Measure measure)
{
    // Scores live in the dictionary entries themselves and survive from earlier characters, so all
    // must be cleared before the second loop can read 0 as "not measured yet".
    for (int i = 0; i < wt.resultCount; ++i) {
        wt.result[i]->score[3] = 0;
    }
    for (int i = 0; i < wt.resultCount; ++i) {
        MOJI_PATTERN* e = wt.result[i];
        // A measure that really is 0 is worked out again for a repeated entry, with the same
        // result.
        if (e->score[3] == 0) {
            e->score[3] = measure(*e);
        }
    }
}

// The first otld bytes that separate the two leading candidates most decide among them.
void bun3_last_jug(REC_WORKTABLE& wt, const MOJI_PATTERN& input, int chosenWanted, int bytes)
{
    // Takes the leading entries with different codes. The array holds three, so chosenWanted must
    // not exceed 3.
    MOJI_PATTERN* chosen[3] = {};
    int n = 0;
    for (int i = 0; i < wt.resultCount && n < chosenWanted; ++i) {
        const std::uint16_t code = codeOf(*wt.result[i]);
        bool seen = false;
        for (int j = 0; j < n; ++j) {
            seen = seen || codeOf(*chosen[j]) == code;
        }
        if (!seen) {
            chosen[n++] = wt.result[i];
        }
    }
    // With a single code there is nothing to separate; the status 3 set by the caller stands.
    if (n < 2) {
        return;
    }
    JIGEN_DIS diffs[kOtldBytes];
    // Only the two leading candidates choose the bytes, even when a third one is scored on them
    // afterwards.
    set_sabun_box(chosen[0]->otld, chosen[1]->otld, bytes, diffs);
    std::stable_sort(diffs, diffs + bytes,
                     [](const JIGEN_DIS& x, const JIGEN_DIS& y) { return x.dis > y.dis; });
    // Keeps the bytes whose difference is at least a quarter of the largest. A largest difference
    // of 90 gives 22, so 22 and above stay; a largest one below 4 gives 0 and keeps all the bytes.
    const int keepFrom = diffs[0].dis / 4;
    int kept = 0;
    while (kept < bytes && diffs[kept].dis >= keepFrom) {
        ++kept;
    }
    for (int c = 0; c < n; ++c) {
        std::int32_t s = 0;
        for (int i = 0; i < kept; ++i) {
            s += std::abs(input.otld[diffs[i].jigen] - chosen[c]->otld[diffs[i].jigen]);
        }
        // This overwrites the ranking score with a distance, so the sort is ascending for every
        // group, also for tubu, whose earlier score was a similarity.
        chosen[c]->score[3] = s;
    }
    sortAscending(chosen, n, 3);

    const std::uint16_t newFirst = codeOf(*chosen[0]);
    // The closer look confirms the outline ranking's first place, so the result order stays and
    // the status improves from 3 to 2.
    if (newFirst == codeOf(*wt.result[0])) {
        wt.status = 2;
        return;
    }
    int agree = 0;
    for (int l = 0; l < 3; ++l) {
        agree += firstCode(wt.stage[l], wt.stageCount[l]) == newFirst ? 1 : 0;
    }
    // A new first place needs the backing of two of the three bun2 lists. Otherwise the order is
    // left alone with status 3.
    if (agree >= 2) {
        wt.status = 4;
        // The old leaders are saved before slots 0 and 1 are overwritten, then follow the new
        // ones. Codes that now occur twice are removed later by rec_out_123().
        MOJI_PATTERN* oldFirst = wt.result[0];
        MOJI_PATTERN* oldSecond = wt.result[1];
        wt.result[0] = chosen[0];
        wt.result[1] = chosen[1];
        wt.result[2] = oldFirst;
        wt.result[3] = oldSecond;
        wt.resultCount = std::max(wt.resultCount, 4);
    } else {
        wt.status = 3;
    }
}

// Compares codes rather than pointers, so two entries for the same character, such as one from
// each dictionary, count as agreement. The result list must not be empty.
bool firstAgreesWithAList(const REC_WORKTABLE& wt)
{
    const std::uint16_t first = codeOf(*wt.result[0]);
    for (int l = 0; l < 3; ++l) {
        if (firstCode(wt.stage[l], wt.stageCount[l]) == first) {
            return true;
        }
    }
    return false;
}

bool stageFirstsAgree(const REC_WORKTABLE& wt)
{
    const std::uint16_t f = firstCode(wt.stage[0], wt.stageCount[0]);
    return f == firstCode(wt.stage[1], wt.stageCount[1]) &&
           f == firstCode(wt.stage[2], wt.stageCount[2]);
}

void copyList(MOJI_PATTERN* const* from, int count, REC_WORKTABLE& wt)
{
    std::copy(from, from + count, wt.result);
    wt.resultCount = count;
}

}  // namespace

// A byte that is zero in only one of the vectors counts one and a half times: 10 against 4 gives
// 6, while 0 against 5 gives 15 / 2 = 7. The index is stored with the difference because the
// caller sorts the records.
void set_sabun_box(const std::uint8_t* a, const std::uint8_t* b, int n, JIGEN_DIS* out)
{
    for (int i = 0; i < n; ++i) {
        int d = 0;
        if (a[i] != 0 && b[i] != 0) {
            d = std::abs(a[i] - b[i]);
        } else if (a[i] != 0 || b[i] != 0) {
            d = std::abs(a[i] - b[i]) * 3 / 2;
        }
        out[i] = {i, d};
    }
}

// The count is also the index of the next free slot. A full stack or a negative count gives -1 and
// changes nothing.
int bun1_table_add(BUN1_TABLE* stack, std::int32_t* count, int room, const BUN1_TABLE& record)
{
    if (*count < 0 || *count >= room) {
        return -1;
    }
    stack[(*count)++] = record;
    return 0;
}

// Last in, first out; on an empty stack the result is -1 and out is not written.
int bun1_table_get(BUN1_TABLE* stack, std::int32_t* count, BUN1_TABLE* out)
{
    if (*count <= 0) {
        return -1;
    }
    *out = stack[--(*count)];
    return 0;
}

// The result is a bit that dic_cuttoff() tests against the caller's mask. Class bytes not listed
// here share the "other" bit.
std::uint32_t moji_kind_dic2mem(int classByte)
{
    switch (classByte) {
        case kClassSymbol:
            return kRecKindSymbol;
        case kClassHiragana:
            return kRecKindHiragana;
        case kClassKatakana:
            return kRecKindKatakana;
        case kClassUpperLatin:
            return kRecKindUpperLatin;
        case kClassLowerLatin:
            return kRecKindLowerLatin;
        case kClassDigit:
            return kRecKindDigit;
        case kClassKanji:
            return kRecKindKanji;
        case kClassKanji2:
            return kRecKindKanji2;
        default:
            return kRecKindOther;
    }
}

// Files an entry under every class that an input within its value ranges, plus a margin, could get
// from bun1_jug_rec(). The thresholds and bit weights of the two functions must be changed
// together, or inputs will look in lists that lack their entry.
void bun1_jug_dic(const MOJI_PATTERN& e, int classes[kClassCount], int* n)
{
    // Each bit may be 0, 1 or both; values listed per bit.
    int values[4][2];
    int counts[4];
    auto peakBit = [](int lo, int hi, int* v) {
        if (lo >= 20) {
            v[0] = 1;
            return 1;
        }
        if (hi >= 19) {
            v[0] = 0;
            v[1] = 1;
            return 2;
        }
        v[0] = 0;
        return 1;
    };
    // The input's bit turns to 1 at 19. A range of 20 to 25 therefore gives only 1, 17 to 19 gives
    // both, and 12 to 18 gives only 0.
    counts[0] = peakBit(e.colPeakLo, e.colPeakHi, values[0]);
    counts[1] = peakBit(e.rowPeakLo, e.rowPeakHi, values[1]);
    // A margin of 4 around the input's threshold of 103: a low end of 108 gives only 1, a high end
    // of 98 gives only 0, and anything between gives both.
    if (e.tywaLo - 4 > 103) {
        values[2][0] = 1;
        counts[2] = 1;
    } else if (e.tywaHi + 4 >= 103) {
        values[2][0] = 0;
        values[2][1] = 1;
        counts[2] = 2;
    } else {
        values[2][0] = 0;
        counts[2] = 1;
    }
    // This bit is inverted, being 1 for small values. With the margin of 3, a low end of 4 gives
    // only 0 and a high end of -4 gives only 1.
    if (e.tysaLo - 3 >= 1) {
        values[3][0] = 0;
        counts[3] = 1;
    } else if (e.tysaHi + 3 < 0) {
        values[3][0] = 1;
        counts[3] = 1;
    } else {
        values[3][0] = 0;
        values[3][1] = 1;
        counts[3] = 2;
    }
    *n = 0;
    // Every combination of the open bits is a different class, from 1 to 16 in all. Column {0, 1},
    // row {0}, tywa {1} and tysa {0} give classes 2 and 10.
    for (int a = 0; a < counts[0]; ++a) {
        for (int b = 0; b < counts[1]; ++b) {
            for (int c = 0; c < counts[2]; ++c) {
                for (int d = 0; d < counts[3]; ++d) {
                    classes[(*n)++] =
                        8 * values[0][a] + 4 * values[1][b] + 2 * values[2][c] + values[3][d];
                }
            }
        }
    }
}

// An input has single values, held in the Lo fields, so it falls into exactly one class. Peaks of
// 20 and 10, tywa 110 and tysa 0 give 8 + 0 + 2 + 1 = 11.
int bun1_jug_rec(const MOJI_PATTERN& in)
{
    return 8 * (in.colPeakLo >= 19 ? 1 : 0) + 4 * (in.rowPeakLo >= 19 ? 1 : 0) +
           2 * (in.tywaLo >= 103 ? 1 : 0) + (in.tysaLo < 1 ? 1 : 0);
}

// tywa chooses between groups 0 and 2, and a dense middle adds 1. Dense means a sum of at least 68
// with no cell below 13: 20, 18, 17, 14 qualifies, but 30, 30, 30, 12 does not.
int bun1_jug_rec_gr(const MOJI_PATTERN& in)
{
    const int base = in.tywaLo >= 104 ? 2 : 0;
    int sum = 0;
    int least = 255;
    for (int i = 0; i < sp_jigen_mesh_naka_num; ++i) {
        const int v = in.mesh[sp_jigen_mesh_naka[i]];
        sum += v;
        least = std::min(least, v);
    }
    if (sum < 68) {
        return base;
    }
    return least >= 13 ? base + 1 : base;
}

// Finds the entries with lo <= key <= hi, both ends included, by halving; the list must be sorted
// by bun1Key, as the loader leaves it. Keys 3, 5, 5, 9 with bounds 4 and 6 give first 1 and length
// 2.
void bun1_1(MOJI_PATTERN* const* list, int count, int lo, int hi, int* first, int* length)
{
    *first = 0;
    *length = 0;
    if (count == 0 || list[0]->bun1Key > hi || list[count - 1]->bun1Key < lo) {
        return;
    }
    MOJI_PATTERN* const* begin = std::partition_point(
        list, list + count, [lo](const MOJI_PATTERN* e) { return e->bun1Key < lo; });
    MOJI_PATTERN* const* end = std::partition_point(
        begin, list + count, [hi](const MOJI_PATTERN* e) { return e->bun1Key <= hi; });
    *first = static_cast<int>(begin - list);
    *length = static_cast<int>(end - begin);
}

void onechar_rec_bun1(const REC_WORKTABLE& wt, MOJI_PATTERN* const* list, int count,
                      const MOJI_PATTERN& input, int group, int* first, int* length)
{
    const int w = wt.bun1Window;
    int below = w;
    int above = w;
    if (group == kGroupFuto) {
        // futo looks further up than down: a window of 19 becomes 12 below and 28 above.
        below = static_cast<int>(static_cast<float>(w) / 1.5f);
        above = static_cast<int>(1.5f * static_cast<float>(w));
    }
    const int key = input.bun1Key;
    int lo = key - below;
    if (lo < 0) {
        lo = 1;
    }
    int hi = key + above;
    bun1_1(list, count, lo, hi, first, length);
    // Widening goes on until more than a twentieth of the class plus one is inside, or the whole
    // class. For 200 entries that means at least 12.
    const int enough = count / 20 + 1;
    const int lastKey = count > 0 ? list[count - 1]->bun1Key : 0;
    while (*length <= enough && *length < count) {
        int nextLo = lo - 4;
        if (nextLo < 0) {
            nextLo = 1;
        }
        if (nextLo >= lo && hi >= lastKey) {
            break;  // neither end can take in more entries
        }
        lo = nextLo;
        hi += 4;
        bun1_1(list, count, lo, hi, first, length);
    }
}

// Must run before bun2, which reads these bounds from the work table. For tubu, a value of 10
// accepts 8 to 16 in 4sdf, 6 to 18 in peri and 3 to 13 in mesh.
void maxmin_ara(REC_WORKTABLE& wt, const MOJI_PATTERN& in, int group)
{
    const int* m = limit_ara[group];
    // A bound beyond 0..255 excludes nothing, so holding it to 0..255 keeps its meaning.
    const auto bound = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    for (int i = 0; i < 16; ++i) {
        wt.upper4sdf[i] = bound(in.sdf[i] + m[0]);
        wt.lower4sdf[i] = bound(in.sdf[i] - m[1]);
        wt.upperPeri[i] = bound(in.peri[i] + m[2]);
        wt.lowerPeri[i] = bound(in.peri[i] - m[3]);
        wt.upperMesh[i] = bound(in.mesh[i] + m[4]);
        wt.lowerMesh[i] = bound(in.mesh[i] - m[5]);
    }
}

int dic_cuttoff(std::int32_t kindMask, std::int32_t userFlag, MOJI_PATTERN** list, int count)
{
    // Here 0 means that no filter applies, not that the list is empty. Callers test the same
    // condition first and skip the call, since taking this 0 as a count would lose every
    // candidate.
    if (kindMask == kRecKindAll && userFlag != 0) {
        return 0;
    }
    // Survivors move forward within the same array and keep their order, so the caller must pass a
    // copy and not a list of the dictionary.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        MOJI_PATTERN* e = list[i];
        bool keep = true;
        if (userFlag == 0 && e->origin != 0) {
            keep = false;
        }
        if (kindMask != kRecKindAll && (e->kind & static_cast<std::uint32_t>(kindMask)) == 0) {
            keep = false;
        }
        if (keep) {
            list[kept++] = e;
        }
    }
    return kept;
}

void onechar_rec_bun2(REC_WORKTABLE& wt, const MOJI_PATTERN& in, int group,
                      MOJI_PATTERN* const* candidates, int count, int t, int k)
{
    const Bun2Setup setup = bun2Setup(group);
    // The last field must follow the measure offered below: list 1 holds distances for tubu, list
    // 3 for tubu and futo, and the others similarities. The wrong direction would keep the worst
    // candidates.
    const TopList lists[3] = {
        {wt.stage[0], &wt.stageCount[0], setup.room, 0, group != kGroupTubu},
        {wt.stage[1], &wt.stageCount[1], setup.room, 1, true},
        {wt.stage[2], &wt.stageCount[2], setup.room, 2, !setup.outerMeshDistance},
    };
    for (int l = 0; l < 3; ++l) {
        // runBun2() repeats this call with wider tolerances, so each attempt has to start from
        // empty lists.
        wt.stageCount[l] = 0;
    }
    const int tysa = in.tysaLo;
    for (int i = 0; i < count; ++i) {
        MOJI_PATTERN* c = candidates[i];
        // The entry's range is widened by t on both sides: 3 to 8 with t = 10 admits inputs from
        // -7 to 18.
        if (setup.tysaWindow && !(c->tysaLo - t <= tysa && tysa <= c->tysaHi + t)) {
            continue;
        }
        // One feature within its margins is enough. From k = 16 on, every candidate passes this
        // test, which lets the widening in runBun2() come to an end.
        const bool accepted =
            (setup.tysaWindow && withinMisses(c->sdf, wt.lower4sdf, wt.upper4sdf, k)) ||
            withinMisses(c->peri, wt.lowerPeri, wt.upperPeri, k) ||
            withinMisses(c->mesh, wt.lowerMesh, wt.upperMesh, k);
        if (!accepted) {
            continue;
        }
        // tubu compares the first otld layer already here, so classify() calls takeOtld() for that
        // group before bun2.
        const std::int32_t m1 =
            group == kGroupTubu
                ? clu_dis_cty(in.otld, c->otld, kOtldLayerBytes)
                : clu_dis_ruijido_rec_16(in.sdf, c->sdf, in.norm[kNorm4sdf], c->norm[kNorm4sdf]);
        offerTop(lists[0], c, m1);
        offerTop(lists[1], c,
                 clu_dis_ruijido_rec_16(in.peri, c->peri, in.norm[kNormPeri], c->norm[kNormPeri]));
        const std::int32_t m3 =
            setup.outerMeshDistance
                ? clu_dis_euc_spj(in.mesh, c->mesh, sp_jigen_mesh_out, sp_jigen_mesh_out_num)
                : clu_dis_ruijido_rec_16(in.mesh, c->mesh, in.norm[kNormMesh], c->norm[kNormMesh]);
        offerTop(lists[2], c, m3);
    }
    // Until this point a full list is kept worst-first. The agreement tests in bun3 read entry 0
    // as the best, so they depend on this step.
    for (const TopList& l : lists) {
        finishTop(l);
    }
}

// Works from the profiles that takeFeatures() left in the work table, so it must run before
// another character's features are taken. The norms come second because they are computed from the
// finished otld block.
void takeOtld(REC_WORKTABLE& wt, MOJI_PATTERN& input)
{
    make_pat_otld(*wt.profiles, input);
    clu_norumu_otld(input);
}

void onechar_rec_bun3(REC_WORKTABLE& wt, MOJI_PATTERN& in, int group)
{
    // Status 1 means that all three lists name the same first code, 2 that the outline ranking is
    // backed by a list or by the last judgement, 3 that it is not, and 4 that the last judgement
    // replaced the first place.
    wt.status = 1;
    if (wt.stageCount[0] == 0) {
        wt.resultCount = 0;
        return;
    }
    if (stageFirstsAgree(wt)) {
        copyList(wt.stage[0], wt.stageCount[0], wt);
        return;
    }
    // The outline feature is taken only when the lists disagree; tubu already has it from before
    // bun2.
    if (group != kGroupTubu) {
        takeOtld(wt, in);
    }
    concatStageLists(wt);
    switch (group) {
        case kGroupKana:
        case kGroupKanj:
            scoreOncePerEntry(wt, [&](const MOJI_PATTERN& e) {
                return clu_dis_cty(in.otld, e.otld, kOtldBytes);
            });
            break;
        case kGroupFuto:
            scoreOncePerEntry(wt, [&](const MOJI_PATTERN& e) {
                return clu_dis_cty_otld123(in.otld, e.otld, 4, 3, 2);
            });
            break;
        default:
            // tubu uses layers 1 and 2 only, with layer 1 counting double. These are similarities,
            // up to 30000, hence the descending sort below.
            scoreOncePerEntry(wt, [&](const MOJI_PATTERN& e) {
                return 2 * clu_dis_ruijido_rec(in.otld, e.otld, kOtldLayerBytes,
                                               in.norm[kNormOtld1], e.norm[kNormOtld1]) +
                       clu_dis_ruijido_rec(in.otld + kOtldLayerBytes, e.otld + kOtldLayerBytes,
                                           kOtldLayerBytes, in.norm[kNormOtld2],
                                           e.norm[kNormOtld2]);
            });
            break;
    }
    if (group == kGroupTubu) {
        sortDescending(wt.result, wt.resultCount, 3);
    } else {
        sortAscending(wt.result, wt.resultCount, 3);
    }
    wt.status = 2;
    if (!firstAgreesWithAList(wt)) {
        wt.status = 3;
        switch (group) {
            case kGroupKanj:
                // kanj lets three candidates compete. tubu below stays within the 200 bytes its
                // ranking used.
                bun3_last_jug(wt, in, 3, kOtldBytes);
                break;
            case kGroupTubu:
                bun3_last_jug(wt, in, 2, 2 * kOtldLayerBytes);
                break;
            default:
                bun3_last_jug(wt, in, 2, kOtldBytes);
                break;
        }
    }
}

void rec_spmoji(REC_WORKTABLE& wt, MOJI_PATTERN& in, std::int32_t kindMask, std::int32_t userFlag)
{
    const int kind = specialKind(in);
    // Must match the list order of fileEntry(): small 0, flat 1, tall 2.
    const int source = kind == kSpecialTall ? 2 : kind == kSpecialSmall ? 0 : 1;
    // Works on a copy because dic_cuttoff() compacts in place and would otherwise remove marks
    // from the loaded dictionary for all later characters.
    copyList(wt.special[source], wt.specialCount[source], wt);
    wt.status = 1;
    if (!(kindMask == kRecKindAll && userFlag != 0)) {
        wt.resultCount = dic_cuttoff(kindMask, userFlag, wt.result, wt.resultCount);
    }
    const TopList lists[3] = {
        {wt.stage[0], &wt.stageCount[0], 10, 0, true},
        {wt.stage[1], &wt.stageCount[1], 10, 1, true},
        {wt.stage[2], &wt.stageCount[2], 10, 2, true},
    };
    for (int l = 0; l < 3; ++l) {
        wt.stageCount[l] = 0;
    }
    const bool vertical = wt.lineVertical != 0;
    for (int i = 0; i < wt.resultCount; ++i) {
        MOJI_PATTERN* e = wt.result[i];
        if (!validInLine(*e, vertical) || specialKind(*e) != kind) {
            continue;
        }
        offerTop(lists[0], e,
                 clu_dis_ruijido_rec_16(in.sdf, e->sdf, in.norm[kNorm4sdf], e->norm[kNorm4sdf]));
        offerTop(lists[1], e,
                 clu_dis_ruijido_rec_16(in.peri, e->peri, in.norm[kNormPeri], e->norm[kNormPeri]));
        offerTop(lists[2], e,
                 clu_dis_ruijido_rec_16(in.mesh, e->mesh, in.norm[kNormMesh], e->norm[kNormMesh]));
    }
    // Every admitted mark is offered to all three lists, so the first count speaks for all. The
    // empty result makes recognise() report a reject.
    if (wt.stageCount[0] == 0) {
        wt.resultCount = 0;
        return;
    }
    for (const TopList& l : lists) {
        finishTop(l);
    }
    if (stageFirstsAgree(wt)) {
        // On agreement the mesh ranking supplies the order, unlike bun3, which returns list 1.
        copyList(wt.stage[2], wt.stageCount[2], wt);
        return;
    }
    takeOtld(wt, in);
    concatStageLists(wt);
    scoreOncePerEntry(wt, [&](const MOJI_PATTERN& e) {
        return clu_dis_cty(in.otld, e.otld, 2 * kOtldLayerBytes);
    });
    sortAscending(wt.result, wt.resultCount, 3);
    // Marks get no last judgement, so status 4 does not arise on this path.
    wt.status = firstAgreesWithAList(wt) ? 2 : 3;
}

}  // namespace lv::onechar
