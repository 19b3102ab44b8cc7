// Smaller routines of the page engine: the lines a segmentation hands to the blocks, the
// single-character block, character frames measured on a scaled picture, user-character
// records and half-width voiced katakana, and rectangles drawn on 4-bit debug pictures.
#pragma once

#include "lvdudoru/KtjRecords.h"
#include "lvimg/ABitmap.h"
#include "lvlayout/Segmentation.h"

#include <cstdint>

/// Most line entries a segmentation's lines may make with their sub-line copies.
inline constexpr int kMaxLineEntries = 1024;

/// Line entries of a segmentation block: the sum over its lines of (sub-line count + 1).
int cnt_tline(const SEG_BLOCK* block);
/// The lines of n segmentation blocks, in order, as one new std::malloc'ed line array
/// (rectangles only). When the entries of all of them together (cnt_tline) stay at most
/// 1,024, each line is followed by as many copies of itself, marked adjust_f 1, as its
/// sub-line count says; otherwise the lines come alone. No block: *out null and both
/// counts 0. 0, or -2 when memory runs out or the lines exceed a 16-bit count (nothing is
/// allocated then).
int linesOfSegmentation(const SEG_BLOCK* blocks, int n, KTJLINE** out, std::uint16_t* e_num,
                        std::uint16_t* a_num);

/// A single-character block covering the area: a text block (id 1) holding one line whose
/// one character box is the area. 0, or -1 when memory runs out (out left empty). Release
/// it with seg_onechar_free.
int seg_onechar(const KTJAREA* area, KTJBLOCK* out);
/// Frees what seg_onechar made and clears the block; a null or empty block is ignored.
void seg_onechar_free(KTJBLOCK* block);

/// Character frames measured on a copy of the area scaled by r' / 100, whose coordinates
/// begin at (originX, originY), back in page coordinates: v becomes the area's left (top)
/// + (v - origin) x 100 / r', with r' = 100 when r < 150, else r; held inside the area. 0,
/// or -1 for a null area or a resolution of 0 or less.
int mojiwaku_rwrt(KTJMOJI* frames, int n, const KTJAREA* area, int originX, int originY, int r);

/// A user-character record: a one-byte (half-width) code a reading may give, and the
/// full-width Shift_JIS letter it stands for. Tables of them are sorted by code.
struct USERCD
{
    std::uint16_t code;
    std::uint16_t sjis;
};
/// The built-in records: the half-width katakana letters.
inline constexpr int kUserCodeCount = 55;
/// Index of the record with the code in a table of n records sorted by code, -1 when absent.
int ktj_stgchk(std::uint16_t code, const USERCD* table, int n);
/// Copies the 55 built-in records into the table from `index` on: index + 55, or -1
/// (nothing copied) when they do not fit its `room` records.
int usercd_add(USERCD* table, int index, int room);
/// The full-width voiced letter of a half-width katakana letter and its voicing mark (two
/// Shift_JIS bytes: the letter, then 0xDE or 0xDF), 0 when the pair is not one.
std::uint16_t tohopobo(const std::uint8_t* letterAndMark);

/// Rectangles (inclusive, clipped to the picture) on a 4-bit picture, two pixels a byte,
/// the left one in the high half: putpixel draws the outline in a colour (0-15), xorpixel
/// inverts the outline, paintpixel inverts every pixel inside. 0, or -1 when the picture
/// is not a 4-bit one.
int putpixel(ABITMAP* picture, int x1, int y1, int x2, int y2, int colour);
int xorpixel(ABITMAP* picture, int x1, int y1, int x2, int y2);
int paintpixel(ABITMAP* picture, int x1, int y1, int x2, int y2);
