// Final judgement of confusable characters and the confidence score.
//
// Contents
//   last_jug()                 pair rules over the first candidates of the final list
//   jug_eiji_small(), jug_ueue_sita()   size and position of the character in its line
//   clu_dis_rec_point_kaku()   confidence distance of the best candidate
//
// Method
//   Each pair rule looks at the first two or three candidates; when they belong to a
//   confusable group it re-scores them on the few feature values that tell that pair
//   apart, weighs the scores by the character's place in its line and the kind of the
//   previous character, and re-orders them, or puts the other member of the pair next to
//   the first. The rules run in a fixed order; most of them end the judgement.
//
// Notes
//   (1) Score adjustments saturate at 0 and at the largest 32-bit value.
//   (2) The distance is worked out in single precision, so the documented figures (2100 for
//       a unanimous kanji at 26500, 1080 for a voiced hiragana at 27000) come out exactly.
#include "Judgement.h"

#include "CodeTables.h"
#include "Features.h"
#include "Measures.h"
#include "Stages.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace lv::onechar {

namespace {

// --- feature subsets ---------------------------------------------------------------------

constexpr int countRanges(std::initializer_list<std::array<int, 2>> ranges)
{
    int n = 0;
    for (const auto& r : ranges) {
        n += r[1] - r[0] + 1;
    }
    return n;
}

template <int N>
constexpr std::array<int, N> dims(std::initializer_list<std::array<int, 2>> ranges)
{
    std::array<int, N> out{};
    int k = 0;
    for (const auto& r : ranges) {
        for (int i = r[0]; i <= r[1]; ++i) {
            out[k++] = i;
        }
    }
    return out;
}

#define LV_DIMS(name, ...)                                 \
    constexpr int name##_num = countRanges({__VA_ARGS__}); \
    constexpr std::array<int, name##_num> name = dims<name##_num>({__VA_ARGS__})

// otld indexes: layer 1 from 0 (5 x 5 cells x 4 bins), layer 2 from 100, layer 3 from 200.
LV_DIMS(sp_jigen_otld_ueue, {0, 39});
LV_DIMS(sp_jigen_otld_ueue1, {4, 15}, {24, 35}, {104, 115}, {124, 135});
LV_DIMS(sp_jigen_otld_ueue2, {132, 139}, {152, 159}, {172, 179});
LV_DIMS(sp_jigen_otld_ueue3, {120, 179});
LV_DIMS(sp_jigen_otld_sita, {60, 99});
LV_DIMS(sp_jigen_otld_uesi, {0, 19}, {80, 99});
LV_DIMS(sp_jigen_otld_miue, {12, 19}, {32, 39}, {112, 119}, {132, 139});
LV_DIMS(sp_jigen_otld_himi, {0, 3}, {16, 23}, {36, 43}, {56, 63}, {76, 83}, {96, 99});
LV_DIMS(sp_jigen_otld_hida, {0, 3}, {20, 23}, {40, 43}, {60, 63}, {80, 83});
LV_DIMS(sp_jigen_otld_kokan, {64, 75}, {84, 95}, {164, 175}, {184, 195}, {236, 243}, {252, 259});
LV_DIMS(sp_jigen_otld_layers23, {100, 263});
LV_DIMS(sp_jigen_4sdf_tate, {1, 4});
LV_DIMS(sp_jigen_4sdf_tate1, {0, 2});
LV_DIMS(sp_jigen_4sdf_tayo, {1, 4}, {7, 10});
LV_DIMS(sp_jigen_peri_ueue, {0, 3});
LV_DIMS(sp_jigen_mesh_naka, {5, 6}, {9, 10});

#undef LV_DIMS

static_assert(sp_jigen_otld_ueue1_num == 48 && sp_jigen_otld_kokan_num == 64 &&
              sp_jigen_otld_himi_num == 40 && sp_jigen_otld_hida_num == 20);

enum class Block
{
    Otld,
    Sdf,
    Peri,
    Mesh,
};

const std::uint8_t* blockOf(const MOJI_PATTERN& p, Block b)
{
    switch (b) {
        case Block::Otld:
            return p.otld;
        case Block::Sdf:
            return p.sdf;
        case Block::Peri:
            return p.peri;
        default:
            return p.mesh;
    }
}

// What a rule did.
enum class Outcome
{
    NotApplied,
    Continue,  // re-ordered; later rules see the new order
    Ended,     // candidates sorted ascending by score 4; last_jug returns 0
    Changed,   // codes were changed; last_jug returns 1
};

class PairRules
{
public:
    PairRules(REC_WORKTABLE& wt, MOJI_PATTERN& input)
        : m_wt(wt), m_in(input), m_list(wt.finalList), m_count(wt.finalCount)
    {
    }

    int run();

private:
    std::uint16_t code(int i) const { return i < m_count ? codeOf(*m_list[i]) : 0; }
    bool in(int i, const std::uint16_t* table) const
    {
        return i < m_count && find_code(code(i), table) >= 0;
    }
    bool topTwoIn(const std::uint16_t* table) const { return in(0, table) && in(1, table); }
    bool oneEach(const std::uint16_t* a, const std::uint16_t* b) const
    {
        return (in(0, a) && in(1, b)) || (in(0, b) && in(1, a));
    }
    bool gated() const { return m_wt.status >= 2; }
    bool horizontal() const { return m_wt.lineVertical == 0; }
    int firstN(int n) const { return std::min(m_count, n); }
    int kindOf(int i) const { return moji_kind_jug(code(i)); }

    template <std::size_t N>
    void scoreCity(int n, Block b, const std::array<int, N>& d)
    {
        for (int i = 0; i < n; ++i) {
            m_list[i]->score[3] = clu_dis_cty_spj(blockOf(m_in, b), blockOf(*m_list[i], b),
                                                  d.data(), static_cast<int>(N));
        }
    }
    template <std::size_t N>
    void scoreSquares(int n, Block b, const std::array<int, N>& d)
    {
        for (int i = 0; i < n; ++i) {
            m_list[i]->score[3] = clu_dis_euc_spj(blockOf(m_in, b), blockOf(*m_list[i], b),
                                                  d.data(), static_cast<int>(N));
        }
    }
    void times(int i, double f)
    {
        const double v = std::trunc(static_cast<double>(m_list[i]->score[3]) * f);
        m_list[i]->score[3] = static_cast<std::int32_t>(std::clamp(v, 0.0, double(INT32_MAX)));
    }
    // x 0.7 for every candidate whose kind is that of the previous character
    void favourPreviousKind(int n)
    {
        for (int i = 0; i < n; ++i) {
            if (kindOf(i) == m_wt.prevClass) {
                times(i, 0.7);
            }
        }
    }
    Outcome end(int n)
    {
        sortAscending(m_list, n, 3);
        return Outcome::Ended;
    }
    // Any of rows 0 .. 0.4 h of the character holds fewer than 2 black pixels.
    bool thinTop() const
    {
        const Profiles& p = *m_wt.profiles;
        const int last = static_cast<int>(0.4 * m_wt.featureHeight);
        for (int r = 0; r <= last && r < p.h; ++r) {
            if (p.rowBlack[r] < 2) {
                return true;
            }
        }
        return false;
    }
    double heightOverWidth() const
    {
        return static_cast<double>(m_wt.charBox.height()) / m_wt.charBox.width();
    }

    template <std::size_t N>
    Outcome cityEnd(bool applies, int n, const std::array<int, N>& d, Block b, bool prevKind);
    template <std::size_t N>
    Outcome citySort(bool applies, const std::array<int, N>& d, Block b);
    bool samePlace(const std::uint16_t* a, const std::uint16_t* b) const;
    Outcome pairInsertion(const std::uint16_t* large, const std::uint16_t* small);

    // The rules in the order they are tried.
    Outcome rule1();
    Outcome rule2();
    Outcome rule3();
    Outcome rule4();
    Outcome rule5();
    Outcome rule6();
    Outcome rule7();
    Outcome rule8();
    Outcome rule9();
    Outcome rule10();
    Outcome rule11();
    Outcome rule12();
    Outcome rule13();
    Outcome rule14();
    Outcome rule15();
    Outcome rule16();
    Outcome rule17();
    Outcome rule18();
    Outcome rule19();
    Outcome rule20();
    Outcome rule21();
    Outcome rule22();
    Outcome rule23();
    Outcome rule24();
    Outcome rule25();
    Outcome rule26();
    Outcome rule27();
    Outcome rule28();
    Outcome rule29();
    Outcome rule30();
    Outcome rule31();

    REC_WORKTABLE& m_wt;
    MOJI_PATTERN& m_in;
    MOJI_PATTERN** m_list;
    int m_count;
};

Outcome PairRules::pairInsertion(const std::uint16_t* large, const std::uint16_t* small)
{
    int i = find_code(code(0), large);
    if (i < 0) {
        i = find_code(code(0), small);
    }
    const MOJI_PATTERN top = *m_list[0];
    for (int j = m_count - 1; j >= 2; --j) {
        m_list[j] = m_list[j - 1];
    }
    m_wt.spare[0] = top;
    m_wt.spare[1] = top;
    setCode(m_wt.spare[0], large[i]);
    setCode(m_wt.spare[1], small[i]);
    const bool smallFirst = jug_eiji_small(m_wt) == 1;
    m_list[0] = &m_wt.spare[smallFirst ? 1 : 0];
    m_list[1] = &m_wt.spare[smallFirst ? 0 : 1];
    return Outcome::Changed;
}

Outcome PairRules::rule1()
{
    if (!gated() || !topTwoIn(jug_11)) {
        return Outcome::NotApplied;
    }
    const int n = firstN(3);
    const bool thin = thinTop();
    if (thin) {
        scoreCity(n, Block::Otld, sp_jigen_otld_sita);
    } else {
        scoreCity(n, Block::Otld, sp_jigen_otld_uesi);
    }
    for (int i = 0; i < n; ++i) {
        if (code(i) == kCodeSmallI || code(i) == kCodeSmallJ) {
            times(i, thin ? 0.2 : 5.0);
        }
    }
    return end(n);
}

Outcome PairRules::rule2()
{
    if (!gated() || !in(0, jug_21)) {
        return Outcome::NotApplied;
    }
    const int n = firstN(3);
    scoreCity(n, Block::Otld, sp_jigen_otld_himi);
    const int prev = m_wt.prevClass;
    for (int i = 0; i < n; ++i) {
        if ((prev == kClassKanji || prev == kClassKanji2) && kindOf(i) == 51) {
            times(i, 0.7);
        } else if (prev == kClassKatakana && code(i) == kCodeLongVowel) {
            times(i, 0.7);
        } else if (prev != kClassKanji && kindOf(i) == 11) {
            times(i, 0.7);
        }
    }
    return end(n);
}

Outcome PairRules::rule3()
{
    if (!in(0, jug_31)) {
        return Outcome::NotApplied;
    }
    const int n = firstN(3);
    const double a = heightOverWidth();
    for (int i = 0; i < n; ++i) {
        m_list[i]->score[3] = similaritySum(m_in, *m_list[i]);
        const int kind = kindOf(i);
        if (a > 1.18) {
            if (a >= 1.28 && kind == 41) {
                times(i, 2.0);
            }
        } else if (kind == 31 || kind == 32) {
            times(i, 2.0);
        }
    }
    sortDescending(m_list, n, 3);
    return Outcome::Continue;
}

Outcome PairRules::rule10()
{
    if (!horizontal() || !topTwoIn(jug_101)) {
        return Outcome::NotApplied;
    }
    const int n = firstN(2);
    scoreSquares(n, Block::Peri, sp_jigen_peri_ueue);
    const int place = jug_ueue_sita(m_wt);
    const int size = jug_eiji_small(m_wt);
    for (int i = 0; i < n; ++i) {
        const bool corner = code(i) == kCodeCornerOpen || code(i) == kCodeWhiteCornerOpen;
        if (place == 1) {
            if (corner) {
                times(i, 0.2);
            }
        } else if (size == 1) {
            if (code(i) == kCodeSmallR) {
                times(i, 0.2);
            }
        } else if (size == 2) {
            if (corner) {
                times(i, 0.2);
            }
        }
    }
    sortAscending(m_list, n, 3);
    return Outcome::Continue;
}

Outcome PairRules::rule12()
{
    if (!gated() || !topTwoIn(jug_121)) {
        return Outcome::NotApplied;
    }
    const int n = firstN(2);
    scoreCity(n, Block::Otld, sp_jigen_otld_sita);
    const double f = thinTop() ? 0.2 : 5.0;
    for (int i = 0; i < n; ++i) {
        if (code(i) == kCodeSmallJ) {
            times(i, f);
        }
    }
    return end(n);
}

Outcome PairRules::rule20()
{
    if (!gated() || !topTwoIn(jug_201)) {
        return Outcome::NotApplied;
    }
    const int n = firstN(2);
    scoreSquares(n, Block::Mesh, sp_jigen_mesh_naka);
    if (m_wt.option == 1) {
        for (int i = 0; i < n; ++i) {
            if (code(i) == kCodeHigashi) {
                times(i, 0.8);
            }
        }
    }
    return end(n);
}

Outcome PairRules::rule28()
{
    if (horizontal() || !topTwoIn(jug_281)) {
        return Outcome::NotApplied;
    }
    const int n = firstN(2);
    const bool narrow = 1.0 / heightOverWidth() < 1.1;
    for (int i = 0; i < n; ++i) {
        m_list[i]->score[3] = clu_dis_ruijido_rec_16(m_in.sdf, m_list[i]->sdf, m_in.norm[kNorm4sdf],
                                                     m_list[i]->norm[kNorm4sdf]);
        if (code(i) == (narrow ? kCodeCapitalL : kCodeVerticalL)) {
            times(i, 4.0);
        }
    }
    sortDescending(m_list, n, 3);
    return Outcome::Continue;
}

Outcome PairRules::rule30()
{
    const int i = find_code(code(0), jug_301);
    if (!gated() || i < 0) {
        return Outcome::NotApplied;
    }
    const MOJI_PATTERN top = *m_list[0];
    for (int j = m_count - 1; j >= 2; --j) {
        m_list[j] = m_list[j - 1];
    }
    m_wt.spare[0] = top;
    setCode(m_wt.spare[0], jug_301[1 - i]);
    m_list[1] = &m_wt.spare[0];
    return Outcome::Changed;
}

Outcome PairRules::rule31()
{
    if (!gated()) {
        return Outcome::NotApplied;
    }
    const int n = firstN(3);
    bool hollow = false;
    bool filled = false;
    for (int i = 0; i < n; ++i) {
        hollow = hollow || in(i, jug_311);
        filled = filled || in(i, jug_312);
    }
    if (!hollow || !filled) {
        return Outcome::NotApplied;
    }
    scoreSquares(n, Block::Sdf, sp_jigen_4sdf_tayo);
    return end(n);
}

// A city-block rule over the first n candidates that ends the judgement.
template <std::size_t N>
Outcome PairRules::cityEnd(bool applies, int n, const std::array<int, N>& d, Block b, bool prevKind)
{
    if (!applies) {
        return Outcome::NotApplied;
    }
    const int k = firstN(n);
    scoreCity(k, b, d);
    if (prevKind) {
        favourPreviousKind(k);
    }
    return end(k);
}

// A city-block rule over the first two candidates that only re-orders them.
template <std::size_t N>
Outcome PairRules::citySort(bool applies, const std::array<int, N>& d, Block b)
{
    if (!applies) {
        return Outcome::NotApplied;
    }
    const int k = firstN(2);
    scoreCity(k, b, d);
    sortAscending(m_list, k, 3);
    return Outcome::Continue;
}

bool PairRules::samePlace(const std::uint16_t* a, const std::uint16_t* b) const
{
    const int i = find_code(code(0), a);
    return i >= 0 && code(1) == b[i];
}

Outcome PairRules::rule4()
{
    return in(0, jug_41) || in(0, jug_42) ? pairInsertion(jug_41, jug_42) : Outcome::NotApplied;
}

Outcome PairRules::rule5()
{
    return in(0, jug_51) || in(0, jug_52) ? pairInsertion(jug_51, jug_52) : Outcome::NotApplied;
}

Outcome PairRules::rule6()
{
    return in(0, jug_61) || in(0, jug_62) ? pairInsertion(jug_61, jug_62) : Outcome::NotApplied;
}

Outcome PairRules::rule7()
{
    return cityEnd(gated() && samePlace(jug_71, jug_72), 2, sp_jigen_otld_miue, Block::Otld, false);
}

Outcome PairRules::rule8()
{
    return cityEnd(gated() && samePlace(jug_81, jug_82), 2, sp_jigen_otld_miue, Block::Otld, false);
}

Outcome PairRules::rule9()
{
    return cityEnd(gated() && topTwoIn(jug_91), 2, sp_jigen_otld_sita, Block::Otld, true);
}

Outcome PairRules::rule11()
{
    return cityEnd(gated() && topTwoIn(jug_111), 2, sp_jigen_otld_ueue1, Block::Otld, true);
}

Outcome PairRules::rule13()
{
    return cityEnd(gated() && topTwoIn(jug_131), 2, sp_jigen_otld_hida, Block::Otld, false);
}

Outcome PairRules::rule14()
{
    if (!topTwoIn(jug_141)) {
        return Outcome::NotApplied;
    }
    if (m_wt.status == 1) {
        takeOtld(m_wt, m_in);  // the stages agreed, so the outline was not taken yet
    }
    return cityEnd(true, 2, sp_jigen_otld_miue, Block::Otld, true);
}

Outcome PairRules::rule15()
{
    return cityEnd(gated() && topTwoIn(jug_151), 2, sp_jigen_otld_ueue2, Block::Otld, true);
}

Outcome PairRules::rule16()
{
    return citySort(gated() && oneEach(jug_161, jug_162), sp_jigen_otld_ueue, Block::Otld);
}

Outcome PairRules::rule17()
{
    return citySort(gated() && oneEach(jug_161, jug_172), sp_jigen_otld_himi, Block::Otld);
}

Outcome PairRules::rule18()
{
    return citySort(gated() && oneEach(jug_161, jug_182), sp_jigen_otld_hida, Block::Otld);
}

Outcome PairRules::rule19()
{
    return cityEnd(gated() && topTwoIn(jug_191), 2, sp_jigen_4sdf_tate, Block::Sdf, false);
}

Outcome PairRules::rule21()
{
    return cityEnd(gated() && topTwoIn(jug_211), 3, sp_jigen_otld_kokan, Block::Otld, false);
}

Outcome PairRules::rule22()
{
    return citySort(gated() && topTwoIn(jug_221), sp_jigen_4sdf_tate1, Block::Sdf);
}

Outcome PairRules::rule23()
{
    return citySort(gated() && topTwoIn(jug_231), sp_jigen_4sdf_tate, Block::Sdf);
}

Outcome PairRules::rule24()
{
    return cityEnd(gated() && topTwoIn(jug_241), 3, sp_jigen_otld_layers23, Block::Otld, false);
}

Outcome PairRules::rule25()
{
    return cityEnd(gated() && topTwoIn(jug_251), 3, sp_jigen_otld_ueue1, Block::Otld, false);
}

Outcome PairRules::rule26()
{
    return cityEnd(gated() && topTwoIn(jug_261), 2, sp_jigen_otld_ueue3, Block::Otld, true);
}

Outcome PairRules::rule27()
{
    return cityEnd(gated() && topTwoIn(jug_271), 2, sp_jigen_4sdf_tate, Block::Sdf, false);
}

Outcome PairRules::rule29()
{
    return citySort(gated() && topTwoIn(jug_291), sp_jigen_4sdf_tate1, Block::Sdf);
}

int PairRules::run()
{
    if (m_count < 2) {
        return 0;
    }
    using Rule = Outcome (PairRules::*)();
    static constexpr Rule kRules[] = {
        &PairRules::rule1,  &PairRules::rule2,  &PairRules::rule3,  &PairRules::rule4,
        &PairRules::rule5,  &PairRules::rule6,  &PairRules::rule7,  &PairRules::rule8,
        &PairRules::rule9,  &PairRules::rule10, &PairRules::rule11, &PairRules::rule12,
        &PairRules::rule13, &PairRules::rule14, &PairRules::rule15, &PairRules::rule16,
        &PairRules::rule17, &PairRules::rule18, &PairRules::rule19, &PairRules::rule20,
        &PairRules::rule21, &PairRules::rule22, &PairRules::rule23, &PairRules::rule24,
        &PairRules::rule25, &PairRules::rule26, &PairRules::rule27, &PairRules::rule28,
        &PairRules::rule29, &PairRules::rule30, &PairRules::rule31,
    };
    for (Rule rule : kRules) {
        switch ((this->*rule)()) {
            case Outcome::Ended:
                return 0;
            case Outcome::Changed:
                return 1;
            default:
                break;
        }
    }
    return 0;
}

}  // namespace

int last_jug(REC_WORKTABLE& wt, MOJI_PATTERN& input)
{
    PairRules rules(wt, input);
    return rules.run();
}

int jug_eiji_small(const REC_WORKTABLE& wt)
{
    const bool vertical = wt.lineVertical != 0;
    const int lineStart = vertical ? wt.line.x1 : wt.line.y1;
    const int lineEnd = vertical ? wt.line.x2 : wt.line.y2;
    const int charStart = vertical ? wt.charBox.x1 : wt.charBox.y1;
    const int charEnd = vertical ? wt.charBox.x2 : wt.charBox.y2;
    const int l = lineEnd - lineStart + 1;
    const int e = charEnd - charStart + 1;
    if (e >= static_cast<int>(0.8 * l)) {
        return 2;
    }
    if (e <= static_cast<int>(0.6 * l)) {
        return 1;
    }
    const int g1 = std::abs(lineStart - charStart) + 1;
    const int g2 = std::abs(lineEnd - charEnd) + 1;
    return (g1 >= 2.5 * g2 || g1 >= 0.25 * l) ? 1 : 0;
}

int jug_ueue_sita(const REC_WORKTABLE& wt)
{
    if (wt.lineVertical != 0) {
        return 0;
    }
    const double l = 0.2 * wt.line.height();
    const int gt = std::abs(wt.line.y1 - wt.charBox.y1) + 1;
    const int gb = std::abs(wt.line.y2 - wt.charBox.y2) + 1;
    if (l >= gt && gb >= 3 * gt) {
        return 1;
    }
    if (l >= gb && gt >= 3 * gb) {
        return 2;
    }
    return 0;
}

namespace {

// Weight of the agreement status per weight group.
enum WeightGroup
{
    kWeightSymbols,
    kWeightKana,
    kWeightOthers,  // Latin, digits, kanji and the special marks
};

constexpr float kStatusWeight[3][5] = {
    {0.0f, 0.64f, 0.45f, 0.4f, 0.4f},
    {0.0f, 0.5f, 0.4f, 0.37f, 0.37f},
    {0.0f, 0.6f, 0.5f, 0.45f, 0.45f},
};

float statusWeight(WeightGroup group, int status)
{
    return status >= 1 && status <= 4 ? kStatusWeight[group][status] : 0.0f;
}

}  // namespace

std::int32_t clu_dis_rec_point_kaku(const REC_WORKTABLE& wt, const MOJI_PATTERN& in)
{
    if (wt.finalCount == 0) {
        return 0;
    }
    const MOJI_PATTERN& top = *wt.finalList[0];
    const std::uint16_t topCode = codeOf(top);
    float d = 30000.0f - static_cast<float>(similaritySum(in, top));
    const float a =
        static_cast<float>(wt.charBox.height()) / static_cast<float>(wt.charBox.width());
    const float b =
        static_cast<float>(wt.charBox.width()) / static_cast<float>(wt.charBox.height());
    const int status = wt.status;
    const bool vertical = wt.lineVertical != 0;

    auto weigh = [&](WeightGroup group, const CodeWeight* table) {
        d = d * statusWeight(group, status);
        d = d * codeWeight(topCode, table);
    };
    switch (specialKind(in)) {
        case kSpecialFlat:
            weigh(kWeightOthers, data_box_yoko);
            break;
        case kSpecialTall:
            weigh(kWeightOthers, data_box_tate);
            break;
        case kSpecialSmall:
            weigh(kWeightOthers, data_box_ssss);
            break;
        default:
            switch (top.classByte) {
                case kClassSymbol:
                    weigh(kWeightSymbols, data_box_kigo);
                    break;
                case kClassHiragana:
                    weigh(kWeightKana, data_box_hkana);
                    break;
                case kClassKatakana:
                    weigh(kWeightKana, data_box_kkana);
                    break;
                case kClassUpperLatin:
                case kClassLowerLatin:
                    weigh(kWeightOthers, data_box_eiji);
                    break;
                case kClassDigit:
                    weigh(kWeightOthers, data_box_suji);
                    break;
                case kClassKanji:
                case kClassKanji2:
                    weigh(kWeightOthers, data_box_kanj);
                    break;
                default:
                    break;
            }
            break;
    }

    if (jug_eiji_small(wt) == 2) {
        if (!vertical && b >= 1.5f) {
            d += b * 900.0f;
        } else if (vertical && a >= 1.5f) {
            d += a * 900.0f;
        }
    }
    const std::uint8_t topGap = vertical ? top.rowGap : top.colGap;
    const std::uint8_t inGap = vertical ? in.rowGap : in.colGap;
    if (topGap != 2 && topGap != inGap) {
        d += 900.0f;
    }
    const int cls = top.classByte;
    if (specialKind(top) != kSpecialFlat &&
        ((cls == kClassKanji && b >= 1.6f) ||
         ((cls == kClassUpperLatin || cls == kClassLowerLatin || cls == kClassDigit) &&
          b >= 1.2f))) {
        d += b * 900.0f;
    }
    if (specialKind(top) != kSpecialTall && cls == kClassKanji && a >= 1.8f &&
        topCode != kCodeBoku) {
        d += a * 900.0f;
    }
    if (!vertical && wt.prevCode == kCodeKatakanaNo && wt.prevStatus >= 2 &&
        (topCode == kCodeKatakanaHa || topCode == kCodeKatakanaBa || topCode == kCodeKatakanaPa) &&
        status < 3) {
        d = static_cast<float>(static_cast<double>(d) * 0.4);
    }
    if (d >= 32000.0f) {
        return 32000;
    }
    return d > 0.0f ? static_cast<std::int32_t>(d) : 0;
}

}  // namespace lv::onechar
