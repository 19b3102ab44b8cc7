// Classification stages on hand-made dictionary entries.
#include "Stages.h"

#include "Measures.h"
#include "OneCharTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace {

using lv::onechar::codeOf;
using lv::onechar::MOJI_PATTERN;
using lv::onechar::test::BareTable;
using lv::onechar::test::entry;
using lv::onechar::test::finish;

// Expected sets read as sums of four parts: a column peak of 20 or more adds 8, a tywa past its
// limit adds 2 and a negative tysa adds 1, which leaves 4 for the row peak. A value near a limit
// is filed on both sides of it, so column peaks of 19 give {0, 8}, while 20 to 21 gives 8 alone.
// With four values on the border the sides multiply to 2 x 2 x 2 x 2 = 16 classes.
TEST(CoarseClass, EntryIsFiledInEveryClassItsRangesReach)
{
    struct Case
    {
        const char* name;
        int colPeak[2];
        int rowPeak[2];
        int tywa[2];
        int tysa[2];
        std::set<int> classes;
    };
    const Case cases[] = {
        {"column_peak_19_either_side", {19, 19}, {0, 0}, {50, 50}, {10, 10}, {0, 8}},
        {"column_peak_from_20", {20, 21}, {0, 0}, {50, 50}, {10, 10}, {8}},
        {"tysa_clearly_negative", {0, 0}, {0, 0}, {50, 50}, {-5, -4}, {1}},
        {"tywa_near_the_limit", {0, 0}, {0, 0}, {99, 99}, {10, 10}, {0, 2}},
        {"everything_on_the_border",
         {19, 19},
         {19, 19},
         {99, 99},
         {0, 0},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MOJI_PATTERN e = entry(0x8F91);
        e.colPeakLo = static_cast<std::uint8_t>(c.colPeak[0]);
        e.colPeakHi = static_cast<std::uint8_t>(c.colPeak[1]);
        e.rowPeakLo = static_cast<std::uint8_t>(c.rowPeak[0]);
        e.rowPeakHi = static_cast<std::uint8_t>(c.rowPeak[1]);
        e.tywaLo = static_cast<std::int16_t>(c.tywa[0]);
        e.tywaHi = static_cast<std::int16_t>(c.tywa[1]);
        e.tysaLo = static_cast<std::int16_t>(c.tysa[0]);
        e.tysaHi = static_cast<std::int16_t>(c.tysa[1]);
        // Sixteen slots are just enough for the border case, which fills each of them.
        int classes[16];
        int n = 0;
        lv::onechar::bun1_jug_dic(e, classes, &n);
        // The set ignores the order in which classes are reported, so the test does not fix that
        // order.
        EXPECT_EQ(c.classes, std::set<int>(classes, classes + n));
        // A set also swallows repeats, so the raw count is compared on its own.
        EXPECT_EQ(static_cast<int>(c.classes.size()), n) << "a class was filed twice";
    }
}

// The search returns a run of the key-sorted list as a start index and a length. It begins with a
// narrow window around the input's key and widens it until the run holds more than a share of the
// list, here 40 / 20 + 1 = 3 entries, or until the window can grow no further.
TEST(CoarseClass, WindowWidensUntilItHoldsEnoughAndStopsWhenItCannotGrow)
{
    BareTable wt;
    // A deque keeps its elements in place when more are pushed at the end, so the pointers
    // collected in list stay valid; a growing vector would move them.
    std::deque<MOJI_PATTERN> store;
    std::vector<MOJI_PATTERN*> list;
    for (int i = 0; i < 40; ++i) {
        store.push_back(entry(static_cast<std::uint16_t>(0x8F40 + i)));
        // Entry i has key 20 * i, so the list is sorted and an index can be read off a key: 360
        // stands at 18, 400 at 20 and 440 at 22.
        store.back().bun1Key = static_cast<std::int16_t>(20 * i);
        list.push_back(&store.back());
    }
    MOJI_PATTERN in{};
    in.bun1Key = 400;
    // Starting at -1 keeps an output that was never written from passing as a real index or
    // length.
    int first = -1;
    int length = -1;
    lv::onechar::onechar_rec_bun1(*wt, list.data(), 40, in, lv::onechar::kGroupKana, &first,
                                  &length);
    // +-27 holds 380..420, which is no more than 40 / 20 + 1; four widenings take in 360 and 440
    EXPECT_EQ(18, first);
    EXPECT_EQ(5, length);

    // keys below the window's floor of 1 can never be reached; the search still ends
    for (MOJI_PATTERN* e : list) {
        // Equal keys keep the list sorted, so only the unreachable value is being tested here.
        e->bun1Key = -5;
    }
    lv::onechar::onechar_rec_bun1(*wt, list.data(), 40, in, lv::onechar::kGroupKana, &first,
                                  &length);
    // Only the length is checked, as an empty run has no first entry to speak of.
    EXPECT_EQ(0, length);
}

// One feature with few enough misses is enough to accept a candidate, however badly the other two
// do. The first two cases differ by a single peri miss, 1 against 2, and that alone turns
// acceptance into refusal.
TEST(ShapeStage, CandidateNeedsOneFeatureWithinItsAllowedMisses)
{
    struct Case
    {
        const char* name;
        int base;  // every feature value of the input and of the candidate where it does not miss
        int sdfMisses;
        int periMisses;
        int meshMisses;
        bool accepted;
    };
    // In the last case the upper bounds are 125 + 4 = 129 and 125 + 6 = 131. Held in a signed
    // byte, 131 would turn into -125, the unchanged peri values of 125 would all count as misses,
    // and the candidate would be refused.
    const Case cases[] = {
        {"4sdf_misses_two_peri_one", 10, 2, 1, 2, true},
        {"all_miss_two", 10, 2, 2, 2, false},
        {"mesh_alone_within", 10, 5, 5, 0, true},
        {"values_past_127_keep_their_bounds", 125, 16, 0, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareTable wt;
        MOJI_PATTERN in{};
        std::fill(std::begin(in.sdf), std::end(in.sdf), c.base);
        std::fill(std::begin(in.peri), std::end(in.peri), c.base);
        std::fill(std::begin(in.mesh), std::end(in.mesh), c.base);
        // The features must have their last values before finish runs, here and again for the
        // candidate below.
        finish(in);
        // The allowed range around each input value goes into the work table here, so this has to
        // come before the candidate is compared.
        lv::onechar::maxmin_ara(*wt, in, lv::onechar::kGroupKana);
        // Starting from a copy of the input makes the untouched features agree exactly, so the
        // misses are just the ones planted below.
        MOJI_PATTERN cand = in;
        lv::onechar::setCode(cand, 0x8F91);
        for (int i = 0; i < c.sdfMisses; ++i) {
            // With base 10 this gives 30 against a bound of 14; with base 125 it gives 145 against
            // 129, which still fits the byte.
            cand.sdf[i] = static_cast<std::uint8_t>(c.base + 20);  // beyond + 4
        }
        for (int i = 0; i < c.periMisses; ++i) {
            cand.peri[i] = static_cast<std::uint8_t>(c.base + 20);  // beyond + 6
        }
        for (int i = 0; i < c.meshMisses; ++i) {
            // The mesh misses go downwards, so the lower bound is tested too: 0 against 5, or 115
            // against 120.
            cand.mesh[i] = static_cast<std::uint8_t>(c.base - 10);  // below - 5
        }
        finish(cand);
        MOJI_PATTERN* list[] = {&cand};
        lv::onechar::onechar_rec_bun2(*wt, in, lv::onechar::kGroupKana, list, 1, 10, 1);
        // The list holds one candidate, so the count of the first stage list is 1 when it was
        // accepted and 0 when not.
        EXPECT_EQ(c.accepted ? 1 : 0, wt->stageCount[0]);
    }
}

// Similarity is the squared dot product over the product of both norms, scaled to 10000. Here the
// norm is 16 x 65025 = 1040400 and its square is about 1.08 x 10^12, far beyond 32 bits, so the
// products need a wider type.
TEST(ShapeStage, SimilarityOfLargeValuesDoesNotWrap)
{
    std::uint8_t a[16];
    std::fill(std::begin(a), std::end(a), 255);
    const std::int32_t norm = 16 * 255 * 255;
    // A vector compared with itself should reach 10000; the two bounds leave one unit for rounding
    // down.
    EXPECT_GE(lv::onechar::clu_dis_ruijido_rec_16(a, a, norm, norm), 9999);
    EXPECT_LE(lv::onechar::clu_dis_ruijido_rec_16(a, a, norm, norm), 10000);
}

// The list has room for 14. While there is room an offer is taken; once full, an offer must beat
// the worst kept score, and the worst entry then leaves. finishTop puts the best entry first.
TEST(ShapeStage, FullListTakesOnlyAStrictlyBetterCandidate)
{
    // The list keeps pointers into this store, so it must be a container that does not move its
    // elements on push_back.
    std::deque<MOJI_PATTERN> store;
    std::vector<MOJI_PATTERN*> list(14);
    std::int32_t count = 0;
    const lv::onechar::TopList top{list.data(), &count, 14, 0, true};
    for (int i = 0; i < 14; ++i) {
        store.push_back(entry(static_cast<std::uint16_t>(0x8F40 + i)));
        EXPECT_EQ(1, lv::onechar::offerTop(top, &store.back(), 5000 + i));
    }
    store.push_back(entry(0x9040));
    EXPECT_EQ(0, lv::onechar::offerTop(top, &store.back(), 5000));  // equals the worst
    store.push_back(entry(0x9041));
    // 5007 ties with an entry already kept, which does not matter: only the worst score, 5000, has
    // to be beaten.
    EXPECT_EQ(1, lv::onechar::offerTop(top, &store.back(), 5007));
    lv::onechar::finishTop(top);
    // A short list would leave null pointers at its end, so the test must stop here before
    // list[13] is read.
    ASSERT_EQ(14, count);
    EXPECT_EQ(0x8F4D, codeOf(*list[0]));  // 5013 stays best
    EXPECT_EQ(5001, list[13]->score[0]);  // 5000 was pushed out
    EXPECT_TRUE(std::none_of(list.begin(), list.end(),
                             [](const MOJI_PATTERN* e) { return codeOf(*e) == 0x9040; }));
}

// Each case hands the third stage three ranked lists and checks the status and the first result.
// The three shapes are chosen so that ranking by similarity and ranking by byte difference name
// different winners.
TEST(RefineStage, StatusTellsHowTheRankingsAgree)
{
    // Compact shapes rank outlines by similarity. The input's outline is 10 everywhere. A
    // (20 everywhere) points the same way and ranks first; D (10, but 30 in ten bytes) is
    // nearer byte by byte; C (0 and 40 in turn) is far either way.
    MOJI_PATTERN a = entry(0x8F40);
    MOJI_PATTERN c = entry(0x8F41);
    MOJI_PATTERN d = entry(0x8F42);
    // Against the input's 10s, similarity gives A 10000, D about 8880 and C 5000. Plain sums of
    // byte differences over the 264 bytes give D 10 x 20 = 200, A 264 x 10 = 2640 and C 132 x 10 +
    // 132 x 30 = 5280, so D overtakes A.
    std::fill(std::begin(a.otld), std::end(a.otld), 20);
    std::fill(std::begin(d.otld), std::end(d.otld), 10);
    std::fill(std::begin(d.otld), std::begin(d.otld) + 10, 30);
    for (int i = 0; i < lv::onechar::kOtldBytes; ++i) {
        c.otld[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 40);
    }
    for (MOJI_PATTERN* e : {&a, &c, &d}) {
        finish(*e);
    }
    struct Case
    {
        const char* name;
        std::vector<MOJI_PATTERN*> lists[3];
        int status;
        std::uint16_t first;
    };
    // Status 1: the three lists start with the same code. Status 2: the lists start with C, A and
    // C, and the outline ranking, led by A, agrees with the second. Status 4: A leads by
    // similarity but heads no list, while the difference ranking is led by D, which heads two of
    // them.
    const Case cases[] = {
        {"same_first_codes", {{&a, &c}, {&a, &d}, {&a, &c}}, 1, 0x8F40},
        {"outline_agrees_with_a_list", {{&c, &a}, {&a, &c}, {&c, &d}}, 2, 0x8F40},
        {"difference_reranking_agrees_with_two",
         {{&d, &a, &c}, {&d, &c, &a}, {&c, &a, &d}},
         4,
         0x8F42},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh table for each case keeps status and results of the case before from showing
        // through.
        BareTable wt;
        for (int l = 0; l < 3; ++l) {
            // The lists and their counts are set by hand in place of the second stage, so this
            // test does not depend on what that stage accepts.
            std::copy(k.lists[l].begin(), k.lists[l].end(), wt->stage[l]);
            wt->stageCount[l] = static_cast<std::int32_t>(k.lists[l].size());
        }
        MOJI_PATTERN in{};
        std::fill(std::begin(in.otld), std::end(in.otld), 10);
        finish(in);
        lv::onechar::onechar_rec_bun3(*wt, in, lv::onechar::kGroupTubu);
        EXPECT_EQ(k.status, wt->status);
        // Without a result there is no entry to read below, so the test must stop here.
        ASSERT_GT(wt->resultCount, 0);
        EXPECT_EQ(k.first, codeOf(*wt->result[0]));
    }
}

// The filter looks at the kind of an entry and at the dictionary it came from. With user 0 the
// user entry is dropped even when its kind is asked for. With user 1 the digit mask keeps both
// digits, but the mask for all kinds keeps nothing.
TEST(KindFilter, KeepsTheKindsAndDictionariesAsked)
{
    MOJI_PATTERN digit = entry(0x8256, lv::onechar::kClassDigit);
    MOJI_PATTERN kanji = entry(0x8F91, lv::onechar::kClassKanji);
    MOJI_PATTERN userDigit = entry(0xF040, lv::onechar::kClassDigit);
    for (MOJI_PATTERN* e : {&digit, &kanji, &userDigit}) {
        // The kind is worked out from the class byte, so it has to be set before the filter sees
        // the entries.
        e->kind = lv::onechar::moji_kind_dic2mem(e->classByte);
    }
    // This marks the entry as one of the user dictionary; its kind stays that of a digit.
    userDigit.origin = 1;
    struct Case
    {
        std::int32_t mask;
        std::int32_t user;
        std::vector<std::uint16_t> kept;
    };
    const Case cases[] = {
        {kRecKindAll, 0, {0x8256, 0x8F91}},
        {kRecKindAll, 1, {}},
        {kRecKindDigit, 1, {0x8256, 0xF040}},
        {kRecKindDigit, 0, {0x8256}},
        {kRecKindKanji | kRecKindDigit, 0, {0x8256, 0x8F91}},
    };
    for (const Case& c : cases) {
        // The filter moves the kept entries to the front of the list it is given, so each case
        // needs a new one.
        MOJI_PATTERN* list[] = {&digit, &kanji, &userDigit};
        const int n = lv::onechar::dic_cuttoff(c.mask, c.user, list, 3);
        std::vector<std::uint16_t> kept;
        for (int i = 0; i < n; ++i) {
            kept.push_back(codeOf(*list[i]));
        }
        EXPECT_EQ(c.kept, kept) << c.mask << " " << c.user;
    }
}

TEST(Measures, DistancesAndSimilaritiesOfByteVectors)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> a;
        std::vector<std::uint8_t> b;
        std::int32_t euc;
        std::int32_t cty;
        std::int32_t ruijido;
    };
    // The Euclidean measure is the squared distance, with no root taken: {5, 0, 0} against {0, 7,
    // 0} gives 25 + 49 = 74. Parallel vectors give 10 x 10 / (5 x 20) = 1, which is 10000. A zero
    // vector has norm 0, so the quotient does not exist and 0 is expected instead.
    const Case cases[] = {
        {"one_side_differs", {3, 0, 4}, {0, 0, 4}, 9, 3, 6400},  // 16^2 / (25 x 16)
        {"parallel_vectors_are_alike", {1, 2, 0}, {2, 4, 0}, 5, 3, 10000},
        {"orthogonal_vectors_share_nothing", {5, 0, 0}, {0, 7, 0}, 74, 12, 0},
        {"a_zero_vector_is_like_nothing", {0, 0, 0}, {1, 1, 1}, 3, 3, 0},
        {"large_values_do_not_wrap", {255, 255, 255}, {0, 0, 0}, 3 * 255 * 255, 765, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.euc, lv::onechar::clu_dis_euc(c.a.data(), c.b.data(), 3));
        EXPECT_EQ(c.cty, lv::onechar::clu_dis_cty(c.a.data(), c.b.data(), 3));
        EXPECT_EQ(c.ruijido, lv::onechar::clu_dis_ruijido(c.a.data(), c.b.data(), 3));
    }

    // the otld layers end at bytes 99, 199 and 263, each with its weight
    MOJI_PATTERN a{};
    MOJI_PATTERN b{};
    // Bytes 99 and 100 lie on either side of a layer border, so a border shifted by one would give
    // one of them the wrong weight. The expected sums are 36 + 12 + 2 = 50 and 12 + 6 + 2 = 20.
    a.otld[99] = 3;    // layer 1
    a.otld[100] = 2;   // layer 2
    b.otld[263] = 1;   // layer 3
    a.colPeakHi = 50;  // the byte after otld is not part of it
    EXPECT_EQ(4 * 9 + 3 * 4 + 2 * 1, lv::onechar::clu_dis_euc_otld123(a.otld, b.otld, 4, 3, 2));
    EXPECT_EQ(4 * 3 + 3 * 2 + 2 * 1, lv::onechar::clu_dis_cty_otld123(a.otld, b.otld, 4, 3, 2));
}

// These lists stay full and sorted worst first, which means rising for similarities and falling
// for distances. Offering 25 to {10, 20, 30, 40} drops the 10, moves 20 to the front and puts 25
// behind it. An offer equal to the worst is refused, but one equal to a better entry goes in.
TEST(Measures, FullListUpdateTakesOnlyAStrictlyBetterEntryByItsOwnScore)
{
    using Update = int (*)(MOJI_PATTERN**, int, MOJI_PATTERN*);
    struct Case
    {
        const char* name;
        Update update;
        int score;                       // which working score the list keeps
        std::vector<std::int32_t> kept;  // worst first
        std::int32_t offered;
        int taken;
        std::vector<std::int32_t> after;  // worst first
    };
    const Case cases[] = {
        {"similarity_1_between",
         lv::onechar::order_upd_dis1_r,
         0,
         {10, 20, 30, 40},
         25,
         1,
         {20, 25, 30, 40}},
        {"similarity_2_best",
         lv::onechar::order_upd_dis2_r,
         1,
         {10, 20, 30, 40},
         50,
         1,
         {20, 30, 40, 50}},
        {"similarity_3_equal_to_worst",
         lv::onechar::order_upd_dis3_r,
         2,
         {10, 20, 30, 40},
         10,
         0,
         {10, 20, 30, 40}},
        {"similarity_equal_to_a_kept_one",
         lv::onechar::order_upd_dis1_r,
         0,
         {10, 20, 30, 40},
         30,
         1,
         {20, 30, 30, 40}},
        {"distance_1_between",
         lv::onechar::order_upd_dis1_e,
         0,
         {40, 30, 20, 10},
         25,
         1,
         {30, 25, 20, 10}},
        {"distance_3_worse_than_all",
         lv::onechar::order_upd_dis3_e,
         2,
         {40, 30, 20, 10},
         45,
         0,
         {40, 30, 20, 10}},
        {"distance_3_best",
         lv::onechar::order_upd_dis3_e,
         2,
         {40, 30, 20, 10},
         5,
         1,
         {30, 20, 10, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<MOJI_PATTERN> store;
        std::vector<MOJI_PATTERN*> list;
        for (const std::int32_t v : c.kept) {
            store.push_back(entry(0x8F40));
            for (std::int32_t& other : store.back().score) {
                // Since 1000 - v reverses the order, an update that read the wrong score would put
                // the entry elsewhere or decide differently.
                other = 1000 - v;  // the other scores say the opposite
            }
            store.back().score[c.score] = v;
            list.push_back(&store.back());
        }
        MOJI_PATTERN offered = entry(0x9040);
        for (std::int32_t& other : offered.score) {
            other = 1000 - c.offered;
        }
        offered.score[c.score] = c.offered;
        EXPECT_EQ(c.taken, c.update(list.data(), static_cast<int>(list.size()), &offered));
        std::vector<std::int32_t> after;
        for (const MOJI_PATTERN* e : list) {
            after.push_back(e->score[c.score]);
        }
        EXPECT_EQ(c.after, after);
        // The scores alone cannot tell equal entries apart, so the pointer is counted: once when
        // the offer was taken, not at all when it was refused.
        EXPECT_EQ(c.taken, std::count(list.begin(), list.end(), &offered));
    }
}

// Where both bytes are set the result is the plain difference, 5 against 2 giving 3. Where just
// one side is zero the difference counts one and a half times, with the fraction cut off.
TEST(RefineStage, ByteDifferencesWeighAByteOnlyOneSideHasMore)
{
    const std::uint8_t a[] = {0, 5, 0, 7, 10, 1};
    const std::uint8_t b[] = {0, 2, 4, 0, 10, 3};
    lv::onechar::JIGEN_DIS out[6];
    lv::onechar::set_sabun_box(a, b, 6, out);
    const std::int32_t expected[] = {0, 3, 6, 10, 0, 2};  // 4 x 1.5 = 6, 7 x 1.5 = 10.5 -> 10
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Each record carries the index of its byte, so the byte is still known if the records are
        // reordered.
        EXPECT_EQ(i, out[i].jigen);
        EXPECT_EQ(expected[i], out[i].dis);
    }
}

TEST(CoarseClass, ScratchStackGivesRecordsBackLastFirstAndRefusesBeyondItsRoom)
{
    // The extra record at the end stands outside the room given to the stack and shows whether a
    // refused add wrote there.
    lv::onechar::BUN1_TABLE stack[lv::onechar::kBun1TableRoom + 1] = {};
    std::int32_t count = 0;
    lv::onechar::BUN1_TABLE out{};
    EXPECT_EQ(-1, lv::onechar::bun1_table_get(stack, &count, &out));
    for (int i = 0; i < lv::onechar::kBun1TableRoom; ++i) {
        // The three values depend on i, so a record that comes back can be matched to the add that
        // stored it.
        ASSERT_EQ(0, lv::onechar::bun1_table_add(stack, &count, lv::onechar::kBun1TableRoom,
                                                 {{i, 2 * i, 3 * i}}));
    }
    EXPECT_EQ(
        -1, lv::onechar::bun1_table_add(stack, &count, lv::onechar::kBun1TableRoom, {{99, 0, 0}}));
    // A refused add must leave the count alone, or the next get would read a record that was never
    // stored.
    EXPECT_EQ(lv::onechar::kBun1TableRoom, count);
    EXPECT_EQ(0, stack[lv::onechar::kBun1TableRoom].value[0]);  // nothing written past the room
    // Records come back in reverse order of adding, so i runs down from the last one stored.
    for (int i = lv::onechar::kBun1TableRoom - 1; i >= 0; --i) {
        ASSERT_EQ(0, lv::onechar::bun1_table_get(stack, &count, &out));
        EXPECT_EQ(i, out.value[0]);
        EXPECT_EQ(3 * i, out.value[2]);
    }
    EXPECT_EQ(0, count);
    EXPECT_EQ(-1, lv::onechar::bun1_table_get(stack, &count, &out));
}

}  // namespace
