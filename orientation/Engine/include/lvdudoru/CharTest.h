// Character-direction test of Japanese, Chinese and Korean strips: sample selection, the
// reading of each sample in four orientations, the reject lists and the vote.
#pragma once

#include "lvdudoru/KtjRecords.h"

#include <cstdint>

/// Flags of the label boxes during sample selection.
inline constexpr std::uint16_t kSmplSquare = 1;
inline constexpr std::uint16_t kSmplChosen = 2;
inline constexpr std::uint16_t kSmplAligned = 4;

/// Most samples of a strip.
inline constexpr int kMaxSamples = 15;
/// Distance of a reading that does not count.
inline constexpr std::int32_t kNoDistance = 0x7FFFFFFF;

/// Reading of one sample: certainty class, candidate count, the sample box and the
/// distinct candidate codes (at most 10).
struct SMPL_RESULT
{
    std::uint8_t certainty;
    std::uint8_t count;
    std::uint16_t xmin;
    std::uint16_t ymin;
    std::uint16_t xmax;
    std::uint16_t ymax;
    std::uint16_t code[10];
};

/// Long bars of a strip (a Hangul vowel's stroke: at least twice as long as thick) counted by the
/// end beyond which a final consonant's block sits close by: below or above a bar along the
/// columns, right or left of a bar along the rows. In upright Hangul the finals sit below the
/// vowels' strokes.
struct HangulFinals
{
    int below = 0;
    int above = 0;
    int right = 0;
    int left = 0;
};
/// The finals of a strip's boxes at resolution r.
HangulFinals hangulFinals(const KTJMOJI* boxes, int count, int r);
/// The finals of the request's area of a 1-bit strip (its labels, character-sized and
/// merged as the samples are chosen from); none when it cannot be labelled.
HangulFinals hangulFinalsOfStrip(const KTJ_INF& request, const KTJBITMAP& strip);
HangulFinals& operator+=(HangulFinals& sum, const HangulFinals& more);
/// The shape of Hangul syllables in a strip's boxes: the bars (strokes at least twice as long
/// as thick), standing or lying, counted by the side on which a block of the syllable sits
/// close by with nothing on the other side. Upright, a standing vowel has its initial
/// consonant on its left and its final below its end, a lying vowel its initial above and, in
/// a compound vowel, the standing part beyond its right end. Each turn takes these sides with
/// it.
enum HangulSide : std::size_t
{
    kStandingBelow,  // beyond a standing bar's lower end
    kStandingAbove,
    kStandingLeft,  // beside its left side
    kStandingRight,
    kLyingAbove,  // beside a lying bar's upper side
    kLyingBelow,
    kLyingLeft,  // beyond its left end
    kLyingRight,
    kHangulSides
};
struct HangulShape
{
    int bars[kHangulSides] = {};
    int total() const
    {
        int n = 0;
        for (const int b : bars) {
            n += b;
        }
        return n;
    }
};
HangulShape hangulShape(const KTJMOJI* boxes, int count, int r);
/// The shape of the request's area of a 1-bit strip (its labels, character-sized and merged
/// as the samples are chosen from); none when it cannot be labelled.
HangulShape hangulShapeOfStrip(const KTJ_INF& request, const KTJBITMAP& strip);
HangulShape& operator+=(HangulShape& sum, const HangulShape& more);
/// What the sides of the shape's bars tell: the turn (1-4) under which they are likeliest, the
/// odds (natural logarithm) against the next likeliest, how far their spread lies from upright
/// Hangul's turned so (twice the share of the bars that would have to move to other sides), and
/// the bars counted. The rule of what that makes of the page is hangulShapeSure (TurnRules.h).
struct HangulOdds
{
    int turn = 0;
    double odds = 0;
    double apart = 0;
    int bars = 0;
};
HangulOdds hangulShapeOdds(const HangulShape& shape);

/// Chooses up to `wanted` samples from the boxes (flags are rewritten): their number, the
/// sample boxes in `samples` (kMaxSamples entries).
int slctsmpl1_1_prm2(KTJMOJI* boxes, int count, int wanted, int r, KTJMOJI* samples);
/// Row and column neighbours of box i among the boxes with a nonzero flag.
int cnt_lbl_tateyoko(const KTJMOJI* boxes, int count, int i);
/// The test over the labels of a strip: the vote of the samples (as dudoru_chdir3).
int test_chdir2(const KTJBITMAP* strip, int r, const KTJMOJI* labels, int labelCount,
                const KTJ_INF* grayRequest, const KTJBITMAP* grayPicture, int selector);
/// The same test of a 1-bit picture alone (samples cut straight from it, seven at every
/// resolution; the request's country selects the reject lists).
int test_chdir(const KTJBITMAP* picture, int r, const KTJMOJI* labels, int labelCount,
               const KTJ_INF* request, int selector);
/// test_chdir with the one-character recogniser's threshold.
int test_chdirForE(const KTJBITMAP* picture, int r, const KTJMOJI* labels, int labelCount,
                   const KTJ_INF* request);
/// Seven samples at every resolution.
int slctsmpl1_1_prm(KTJMOJI* boxes, int count, int r, KTJMOJI* samples);
int slctsmpl1_1_prm_ForE(KTJMOJI* boxes, int count, int r, KTJMOJI* samples);
/// Character-direction test of the request's area of a 1-bit picture alone: as
/// dudoru_chdir3.
int dudoru_chdir2(KTJ_INF* request, KTJBITMAP* picture, int selector);
/// Reads a sample picture (whole picture) in one orientation: 0, 5 (first-stage reject),
/// 6 (second-stage reject), -2 (recogniser out of memory) or -3 (recogniser failure).
int smplrcg(const KTJ_INF* request, const KTJBITMAP* sample, SMPL_RESULT* out,
            std::int32_t* distance, std::int32_t* score, int orientation, int threshold);
/// The engine's entry to the same reading.
int dudoru_smplrcg(const KTJ_INF* request, const KTJBITMAP* sample, SMPL_RESULT* out,
                   std::int32_t* distance, std::int32_t* score, int orientation, int threshold);
/// Acceptance threshold of the readings for a selector argument.
int acceptance_threshold(int selector);

/// 1 when d <= 400, else min(255, (d - 400) / 4 + 2); and back: 4 c + 396.
int dist2cert(int d);
int cert2dist(int c);
/// The recogniser's category word of a request's character categories.
std::uint32_t cnvcateg(std::uint32_t chcategory);
std::uint32_t cnvcategkk(std::uint32_t chcategory);

/// Membership of a code in the reject lists: 1 or 0. The E lists by country (0, 2, 3, 4).
int check_reject_codeE(std::uint32_t code);
int check_reject_codeE2(std::uint32_t code, int country);
/// Japanese characters that read alike turned (a list no judgement uses).
int check_reject_codeJ(std::uint32_t code);
int check_reject_codeCHS(std::uint32_t code);
int check_reject_codeCHT(std::uint32_t code);
int check_reject_codeKRA(std::uint32_t code);
/// Entries of each reject list (the terminating 0 not counted), for the lists' checks.
int reject_list_size(const char* name);
