// Clean-up, size normalisation and feature extraction of one character box of a 1-bit image.
#pragma once

#include "MojiPattern.h"
#include "WorkTable.h"

#include <cstdint>

namespace lv::onechar {

/// Which neighbours a black pixel needs to count in the profiles.
enum class NoiseTest
{
    Kuro,           // at least 1 of the 4 side neighbours black
    TwoNeighbours,  // at least 2 of the 4 side neighbours
    Smooth,         // at least 4 of the 8 neighbours
};

// Noise tests of the black pixel at (x, y); neighbours outside the box do not count.
int ok_kuro(const std::uint8_t* pixels, int bytesPerRow, const Box& box, int x, int y);
int ok_kuro_2kin(const std::uint8_t* pixels, int bytesPerRow, const Box& box, int x, int y);
int ok_kuro_smth(const std::uint8_t* pixels, int bytesPerRow, const Box& box, int x, int y);

/// Shrinks box to the black pixels that have a black side neighbour: 0 and the extent in
/// *out, or -1 when there is none.
int yuko_ara(const std::uint8_t* pixels, int bytesPerRow, const Box& box, Box* out);

/// Scales the box onto the target box (0, 0)-(tx2, ty2) of a cleared target bitmap; both
/// axes independently.
int normal_size(const std::uint8_t* pixels, int bytesPerRow, const Box& box, std::uint8_t* target,
                int targetBytesPerRow, int tx2, int ty2);

/// Fills every profile of the box in one pass; only black pixels passing the noise test count.
int make_hist(const std::uint8_t* pixels, int bytesPerRow, const Box& box, NoiseTest test,
              Profiles& prof);

/// Cuts a profile of length L into `windows` overlapping windows; first/last per window.
void profileWindows(int length, int windows, int* first, int* last);

int make_pat_4sdf(const Profiles& prof, MOJI_PATTERN& pat);
int make_pat_peri(const Profiles& prof, MOJI_PATTERN& pat);
int make_pat_mesh(const Profiles& prof, MOJI_PATTERN& pat);
int make_pat_peek(const Profiles& prof, MOJI_PATTERN& pat);
/// The three outline-direction layers, from the edge arrays of the last make_hist.
int make_pat_otld(Profiles& prof, MOJI_PATTERN& pat);

int make_pat_4sdf_tywa(MOJI_PATTERN& pat);
int make_pat_4sdf_tysa(MOJI_PATTERN& pat);
int clu_bun1_inf_rec(MOJI_PATTERN& pat);
int clu_norumu_4pm(MOJI_PATTERN& pat);
int clu_norumu_otld(MOJI_PATTERN& pat);

/// 1 and the special kind in the flags when the character is a small mark, tall or flat
/// against the line size; 0 (flags cleared) for an ordinary character.
int spmoji_jug_mem(int lineSize, int w, int h, MOJI_PATTERN& pat);

/// Index of the first of n section bounds not below value (at most n - 1).
int miru_otld(const std::int32_t* bounds, int n, int value);
/// Splits a length into n sections (the first length mod n one longer): the last index of
/// each section in bounds, and index -> section in map.
void crt_rank(int length, int n, std::int32_t* bounds, std::int32_t* map);

/// Sum of n bytes; the largest of n bytes (0 for none).
std::int32_t pat_sum_uch(const std::uint8_t* v, int n);
std::int32_t pat_max_uch(const std::uint8_t* v, int n);
/// Sum of the byte at `index` of each record's file part over a list of n records (0 for an
/// index outside the 336 bytes).
std::int32_t pat_sum_uch_spj(const MOJI_PATTERN* const* list, int n, int index);
/// Smallest byte at the n listed indexes, 999 for an empty list.
std::int32_t pat_min_uch_spj(const std::uint8_t* v, const int* dims, int n);

/// What the feature pass found out about one character.
struct CharacterShape
{
    Box extent{};           // true extent in image pixels
    bool enlarged = false;  // features taken from the 54 x 54 enlargement
    int featureWidth = 0;
    int featureHeight = 0;
};

/// Steps shared by the recognizer and the dictionary tool: the true extent, the
/// enlargement of small characters, the profiles and the features 4sdf, peri, mesh, peaks,
/// gaps, tywa, tysa, the bun1 key and the norms of 4sdf, peri and mesh. Returns 0, or -1
/// when the box holds no usable ink or the ink is wider or taller than 399 pixels.
/// The box must lie inside the image.
int takeFeatures(const std::uint8_t* pixels, int bytesPerRow, const Box& box, Profiles& prof,
                 MOJI_PATTERN& pat, CharacterShape* shape);

}  // namespace lv::onechar
