// Confusable-pair rules and the confidence distance on hand-made candidates.
#include "Judgement.h"

#include "CodeTables.h"
#include "OneCharTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace {

using lv::onechar::Box;
using lv::onechar::codeOf;
using lv::onechar::MOJI_PATTERN;
using lv::onechar::test::BareTable;
using lv::onechar::test::entry;
using lv::onechar::test::fill;
using lv::onechar::test::finish;

// Builds small work tables by hand and compares last_jug, clu_dis_rec_point_kaku and the code
// weight lookup with figures worked out beforehand. A case adds entries to Candidates, fills in
// their features and calls place, which computes the norms and points finalList at the entries;
// setLine then gives the geometry. The judgement reads that table together with the input pattern
// and may reorder finalList, which codes reads back. Features have to be set before place, because
// a later change would leave the norms stale, and the Candidates object must outlive every read
// through the table.
constexpr std::uint16_t kSmallO = 0x828F;      // ｏ
constexpr std::uint16_t kCapitalO = 0x826E;    // Ｏ
constexpr std::uint16_t kZero = 0x824F;        // ０
constexpr std::uint16_t kBa = 0x82CE;          // ば
constexpr std::uint16_t kPa = 0x82CF;          // ぱ
constexpr std::uint16_t kYa = 0x96EE;          // 矢
constexpr std::uint16_t kShitsu = 0x8EB8;      // 失
constexpr std::uint16_t kKuchi = 0x8CFB;       // 口
constexpr std::uint16_t kCornerOpen = 0x8175;  // 「
constexpr std::uint16_t kSmallR = 0x8292;      // ｒ
constexpr std::uint16_t kGa = 0x82AA;          // が
constexpr std::uint16_t kBoku = 0x966D;        // 卜
constexpr std::uint16_t kKawa = 0x90EC;        // 川
constexpr std::uint16_t kNo = 0x836D;          // ノ
constexpr std::uint16_t kHa = 0x836E;          // ハ

// The input pattern every case compares with: 4sdf (0,0,1), peri (0,0,1), mesh (0,1,1).
MOJI_PATTERN input()
{
    MOJI_PATTERN in{};
    fill(in.sdf, {0, 0, 1});
    fill(in.peri, {0, 0, 1});
    fill(in.mesh, {0, 1, 1});
    // The norms depend on the vectors filled above, so this has to come last. Here they rest on
    // sums of squares of 1, 1 and 2.
    finish(in);
    return in;
}

// Owns the entries that finalList points to. A deque keeps references valid across push_back, so a
// test can hold the result of one add while it adds more; a vector could move the entries and
// leave both the reference and the list dangling.
class Candidates
{
public:
    MOJI_PATTERN& add(std::uint16_t code, int classByte)
    {
        m_entries.push_back(entry(code, classByte));
        return m_entries.back();
    }
    void place(REC_WORKTABLE& wt)
    {
        int i = 0;
        for (MOJI_PATTERN& e : m_entries) {
            // Norms are worked out here rather than in add, since callers fill the features
            // through the reference that add returned.
            finish(e);
            wt.finalList[i++] = &e;
        }
        wt.finalCount = i;
    }

private:
    std::deque<MOJI_PATTERN> m_entries;  // stable addresses
};

// Follows the list pointers rather than the Candidates storage, so it also shows entries that
// last_jug put in from the table's spare slots.
std::vector<std::uint16_t> codes(const REC_WORKTABLE& wt)
{
    std::vector<std::uint16_t> out;
    for (int i = 0; i < wt.finalCount; ++i) {
        out.push_back(codeOf(*wt.finalList[i]));
    }
    return out;
}

void setLine(REC_WORKTABLE& wt, Box line, Box character, bool vertical = false)
{
    wt.line = line;
    wt.lineVertical = vertical ? 1 : 0;
    wt.charBox = character;
}

// Layer-1 top-right outline bytes (the ones that tell ば from ぱ) set to v.
void setTopRight(MOJI_PATTERN& e, int v)
{
    for (int i : {12, 13, 14, 15, 16, 17, 18, 19, 32, 33, 34, 35, 36, 37, 38, 39}) {
        e.otld[i] = static_cast<std::uint8_t>(v);
    }
}

// ｏ and Ｏ have the same shape here, so only the place in the line decides. The first box covers
// rows 50 to 99, half of the 100-row line, and gives the small letter; the second fills the line's
// height and gives the capital.
TEST(LastJug, SizeInTheLinePutsTheSmallOrTheCapitalLetterFirst)
{
    struct Case
    {
        const char* name;
        Box character;
        std::vector<std::uint16_t> expected;
    };
    const Case cases[] = {
        {"half_height_on_the_baseline", {0, 50, 49, 99}, {kSmallO, kCapitalO}},
        {"full_height", {0, 0, 99, 99}, {kCapitalO, kSmallO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareTable wt;
        Candidates cands;
        cands.add(kSmallO, lv::onechar::kClassLowerLatin);
        cands.add(kCapitalO, lv::onechar::kClassUpperLatin);
        cands.add(0x8277, lv::onechar::kClassUpperLatin);  // Ｘ drops out
        cands.place(*wt);
        setLine(*wt, {0, 0, 199, 99}, c.character);
        wt->status = 1;
        MOJI_PATTERN in = input();
        EXPECT_EQ(1, lv::onechar::last_jug(*wt, in));
        // the pair takes the first two places, the old second moves down and Ｘ drops out
        std::vector<std::uint16_t> expected = c.expected;
        // Ｏ stood second before the call in both cases, so it is the code that moves to third
        // place. The full-height case therefore ends as Ｏ, ｏ, Ｏ: a repeated code is expected at
        // this stage.
        expected.push_back(kCapitalO);
        EXPECT_EQ(expected, codes(*wt));
    }
}

TEST(LastJug, TallRoundShapeFavoursTheDigitWhenItsSimilarityIsOverHalf)
{
    BareTable wt;
    Candidates cands;
    MOJI_PATTERN& o = cands.add(kCapitalO, lv::onechar::kClassUpperLatin);
    fill(o.sdf, {0, 0, 1});   // 10000
    fill(o.peri, {0, 0, 1});  // 10000
    fill(o.mesh, {1, 0, 0});  // 0
    MOJI_PATTERN& zero = cands.add(kZero, lv::onechar::kClassDigit);
    fill(zero.sdf, {0, 0, 1});   // 10000
    fill(zero.peri, {1, 0, 0});  // 0
    fill(zero.mesh, {1, 0, 0});  // 0, so 10000 x 2 = 20000 does not beat 20000
    cands.place(*wt);
    // The box is 40 wide and 52 high, hence 1.3, and takes 52 of the line's 60 rows.
    setLine(*wt, {0, 0, 99, 59}, {0, 0, 39, 51});  // h / w = 1.3, large in its line
    wt->status = 1;
    MOJI_PATTERN in = input();
    // ０ only ties Ｏ: Ｏ stays first, and its small form joins it in place of ０
    EXPECT_EQ(1, lv::onechar::last_jug(*wt, in));
    EXPECT_EQ((std::vector<std::uint16_t>{kCapitalO, kSmallO}), codes(*wt));

    BareTable wt2;
    Candidates more;
    // Assigning a whole entry replaces its code, features and norms together. Only the peri of ０
    // changes afterwards, and place recomputes the norms from it.
    more.add(kCapitalO, lv::onechar::kClassUpperLatin) = o;
    MOJI_PATTERN& zero2 = more.add(kZero, lv::onechar::kClassDigit);
    zero2 = zero;
    fill(zero2.peri, {0, 0, 1});  // now 20000, doubled to 40000
    more.place(*wt2);
    setLine(*wt2, {0, 0, 99, 59}, {0, 0, 39, 51});
    wt2->status = 1;
    // Both codes are already in the list, so they just change places and the result is 0; the tie
    // above brought in a form that was not listed and returned 1.
    EXPECT_EQ(0, lv::onechar::last_jug(*wt2, in));
    EXPECT_EQ((std::vector<std::uint16_t>{kZero, kCapitalO}), codes(*wt2));
}

TEST(LastJug, RuleAppliesOnlyToItsStatusAndOrder)
{
    struct Case
    {
        const char* name;
        std::uint16_t first;
        std::uint16_t second;
        int status;
        bool vertical;
        int expectedReturn;
        std::vector<std::uint16_t> expected;
    };
    // The second candidate's features are always the closer ones, so a rule that applies
    // puts it first.
    const Case cases[] = {
        {"voiced_pair_unanimous_is_left_alone", kBa, kPa, 1, false, 0, {kBa, kPa}},
        {"voiced_pair_rescored", kBa, kPa, 2, false, 0, {kPa, kBa}},
        {"semi_voiced_first_is_not_a_pair", kPa, kBa, 2, false, 0, {kPa, kBa}},
        {"corner_bracket_on_a_horizontal_line",
         kCornerOpen,
         kSmallR,
         1,
         false,
         0,
         {kSmallR, kCornerOpen}},
        {"corner_bracket_on_a_vertical_line",
         kCornerOpen,
         kSmallR,
         1,
         true,
         0,
         {kCornerOpen, kSmallR}},
        {"one_candidate", kBa, 0, 2, false, 0, {kBa}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareTable wt;
        Candidates cands;
        MOJI_PATTERN in = input();
        setTopRight(in, 10);
        for (const std::uint16_t code : {c.first, c.second}) {
            // A second code of 0 means that the case has a single candidate, so nothing is added
            // for it.
            if (code == 0) {
                continue;
            }
            MOJI_PATTERN& e = cands.add(code, lv::onechar::kClassHiragana);
            const bool closer = code == c.second;
            setTopRight(e, closer ? 10 : 30);
            // (0,0,9) points the same way as (0,0,1), so a similarity that divides by the norms
            // cannot tell them apart. The gap of 8 shows only when the values themselves are
            // compared.
            fill(e.peri, {0, 0, closer ? 1 : 9});
        }
        cands.place(*wt);
        setLine(*wt, {0, 0, 99, 99}, {20, 20, 59, 79}, c.vertical);
        wt->status = c.status;
        EXPECT_EQ(c.expectedReturn, lv::onechar::last_jug(*wt, in));
        EXPECT_EQ(c.expected, codes(*wt));
    }
}

TEST(LastJug, ArrowPairInsertsTheOtherCodeAndDropsTheLast)
{
    BareTable wt;
    Candidates cands;
    cands.add(kYa, lv::onechar::kClassKanji);
    cands.add(kShitsu, lv::onechar::kClassKanji);
    cands.add(kKuchi, lv::onechar::kClassKanji);
    cands.place(*wt);
    setLine(*wt, {0, 0, 99, 99}, {10, 10, 89, 89});
    wt->status = 2;
    MOJI_PATTERN in = input();
    // The return value 1 goes with an inserted entry. The list keeps its length of three: 矢 stays,
    // the inserted 失 takes second place, the listed 失 moves to third and 口 falls off the end.
    EXPECT_EQ(1, lv::onechar::last_jug(*wt, in));
    EXPECT_EQ((std::vector<std::uint16_t>{kYa, kShitsu, kShitsu}), codes(*wt));
    EXPECT_EQ(&wt->spare[0], wt->finalList[1]);  // a copy of 矢 that carries 失
}

// A similarity is the squared cosine scaled to 10000: sdf (0,1,3) against (0,0,1) gives 9 / 10, so
// 9000, and mesh (3,9,10) against (0,1,1) gives 361 / 380, so 9500. With peri at 8000 the sum is
// 26500, and 30000 - 26500 leaves 3500. The unanimous kanji ends at 0.6 of that, 2100, and the
// tall one 1800 higher, at 3900.
TEST(Distance, FollowsStatusClassShapeAndContext)
{
    struct Case
    {
        const char* name;
        std::uint16_t code;
        int classByte;
        int status;
        Box character;
        Box line;
        std::uint16_t prevCode;
        int prevStatus;
        bool fullMesh;  // mesh identical (10000) instead of 9500
        std::int32_t expected;
    };
    const Box square{0, 0, 39, 39};
    const Box tallLine{0, 0, 99, 99};
    const Case cases[] = {
        {"unanimous_kanji", kKawa, 51, 1, square, tallLine, 0, 0, false, 2100},
        {"voiced_hiragana", kGa, 21, 2, square, tallLine, 0, 0, true, 1080},
        {"wide_kanji_large_in_its_line",
         kKawa,
         51,
         1,
         {0, 0, 79, 39},
         {0, 0, 199, 39},
         0,
         0,
         false,
         5700},
        {"tall_kanji", kKawa, 51, 1, {0, 0, 19, 39}, tallLine, 0, 0, false, 3900},
        {"tall_boku_is_not_penalised", kBoku, 51, 1, {0, 0, 19, 39}, tallLine, 0, 0, false, 2100},
        {"ha_after_no", kHa, 22, 1, square, tallLine, kNo, 2, false, 700},
        {"ha_after_unsure_no", kHa, 22, 1, square, tallLine, kNo, 1, false, 1750},
        {"unweighted_class_capped",
         kKawa,
         0,
         1,
         {0, 0, 119, 39},
         {0, 0, 299, 39},
         0,
         0,
         false,
         32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareTable wt;
        Candidates cands;
        MOJI_PATTERN& top = cands.add(c.code, c.classByte);
        fill(top.sdf, {0, 1, 3});   // 9000 against the input
        fill(top.peri, {0, 1, 2});  // 8000
        if (c.fullMesh) {
            fill(top.mesh, {0, 1, 1});  // 10000
        } else {
            fill(top.mesh, {3, 9, 10});  // 9500
        }
        // This must follow the fills above, as it overwrites them. (1,0,0) shares no non-zero
        // position with the input, and the wide box would carry the 30000 past the limit, so the
        // case ends at 32000.
        if (c.classByte == 0) {
            fill(top.sdf, {1, 0, 0});  // similarities 0: the whole 30000 stays
            fill(top.peri, {1, 0, 0});
            fill(top.mesh, {1, 0, 0});
        }
        cands.place(*wt);
        setLine(*wt, c.line, c.character);
        wt->status = c.status;
        // ハ after ノ comes to 700 with prevStatus 2 but to 1750 with prevStatus 1, so the preceding
        // code alone does not earn the lower figure.
        wt->prevCode = c.prevCode;
        wt->prevStatus = static_cast<std::int16_t>(c.prevStatus);
        const MOJI_PATTERN in = input();
        EXPECT_EQ(c.expected, lv::onechar::clu_dis_rec_point_kaku(*wt, in));
    }
}

// BareTable starts zeroed, so finalCount is 0 and there is no first candidate to measure.
TEST(Distance, EmptyFinalListGivesZero)
{
    BareTable wt;
    const MOJI_PATTERN in = input();
    EXPECT_EQ(0, lv::onechar::clu_dis_rec_point_kaku(*wt, in));
}

TEST(Distance, CodeWeightTablesAreSearchedByCode)
{
    struct Case
    {
        const char* name;
        std::uint16_t code;
        const lv::onechar::CodeWeight* table;
        int found;
        float weight;
    };
    const Case cases[] = {
        {"listed_first", 0x8250, lv::onechar::data_box_tate, 1, 0.8f},  // １
        {"listed_last", 0x828C, lv::onechar::data_box_tate, 1, 0.5f},   // ｌ
        {"absent", 0x8251, lv::onechar::data_box_tate, -1, -7.0f},
        {"empty_table", 0x88EA, lv::onechar::data_box_kanj, -1, -7.0f},
        {"no_code_is_never_found", 0, lv::onechar::data_box_yoko, -1, -7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No listed weight is negative in these cases, so a -7 that survives shows that a failed
        // search did not write through the pointer.
        float weight = -7.0f;  // left alone when the code is absent
        EXPECT_EQ(c.found, lv::onechar::find_code_2_kaku(c.code, &weight, c.table));
        EXPECT_FLOAT_EQ(c.weight, weight);
        // codeWeight turns a failed search into the neutral factor 1.0, so callers can multiply by
        // it without checking whether the code was listed.
        EXPECT_FLOAT_EQ(c.found == 1 ? c.weight : 1.0f, lv::onechar::codeWeight(c.code, c.table));
    }
}

}  // namespace
