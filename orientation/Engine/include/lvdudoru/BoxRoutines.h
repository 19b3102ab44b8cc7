// Geometry routines of the page engine: character boxes of a line, box merging, dust
// removal, sorting in reading order and rectangle turning.
//
// Box lists are arrays with a count; the merging and removal routines work in place and
// return the new count (entries flagged 8 or 16 at the end of a routine are removed, the
// others move up in order). Nothing allocates except where said.
#pragma once

#include "lvdudoru/KtjRecords.h"

/// Builds the character boxes of every line of `lines` (lines with adjust_f 1 are skipped)
/// from the label boxes: 0, or -2 when memory runs out (boxes made so far stay attached).
int linechar(KTJLINE* lines, int count, const KTJMOJI* boxes, int boxCount, int faint, int card,
             int condition, int r);
/// The same, each line becoming one character box.
int lineonechar(KTJLINE* lines, int count, const KTJMOJI* boxes, int boxCount, int faint, int card,
                int condition, int r);
/// The label boxes belonging to a line, copied into a new std::malloc'ed array (count in
/// *found): 0, or -2 when memory runs out.
int gather_chinb(const KTJLINE& line, const KTJMOJI* boxes, int boxCount, KTJMOJI** out,
                 int* found);
/// Area of the overlap of two inclusive boxes (0 when they do not overlap).
long dblsqr(const KTJMOJI& a, const KTJMOJI& b);

/// Merges boxes whose horizontal ranges overlap into their union, until nothing changes.
int reduce_ktjm_h(KTJMOJI* boxes, int n);
/// Unites all boxes into one; the new count (1, or 0 for none).
int reduce_ktjm_one(KTJMOJI* boxes, int n);
/// Boxes sorted by left edge: each box merges into the next when the gap (next left minus
/// this right) is below 2; merges chain along the line.
int reduce_near_h(KTJMOJI* boxes, int n);
/// As reduce_near_h with the gap limit 4, for boxes below r / 3 and at least 3 pixels (r < 24)
/// or r / 8 pixels in both directions.
int reduce_near_near(KTJMOJI* boxes, int n, int r);
/// Overlapping boxes merge while the union stays at most limit / 100 pixels in both
/// directions (100 x size <= limit).
int reduce_box_with_max(KTJMOJI* boxes, int n, int limit);
/// As reduce_box_with_max scanning every following box and limiting the union's height.
int reduce_box_y_with_max(KTJMOJI* boxes, int n, int limit);
/// Overlapping boxes merge without a size limit.
int reduce_box(KTJMOJI* boxes, int n);
/// Order of sort_cmpb: top edge, ties by left edge.
int sort_cmpb(const KTJMOJI& a, const KTJMOJI& b);

/// Removes boxes of at most DUSTSQ pixels (character and label boxes).
int ktjremove_dust_sq(KTJMOJI* boxes, int n);
int remove_dust_sq(KTJMOJI* boxes, int n);
/// Removes boxes more than half as wide and half as tall as the reference.
int remove_dust(KTJMOJI* boxes, int n, const KTJMOJI& reference);
/// Removes boxes larger than 5 x the reference's width or height whose side ratio (sides as
/// size - 1, integer division) is 3 or more.
int remove_vp(KTJMOJI* boxes, int n, int refWidth, int refHeight);

/// Reading order of blocks and lines (the order tolerates comparisons that are not a strict
/// weak ordering: a stable insertion sort). A nonzero `skip` leaves the order alone.
void ktjblk_sort(KTJBLOCK* blocks, int n, int skip);
void ktjln_sort(KTJLINE* lines, int n, int skip);
/// The same for vertical text (axes exchanged, right to left).
void ktjblk_sort270(KTJBLOCK* blocks, int n);
void ktjln_sort270(KTJLINE* lines, int n);
/// Character boxes: by left edge when their vertical ranges overlap, else by top.
void ktjmoji_sort(KTJMOJI* boxes, int n, int skip);
void ktjmleft_sort(KTJMOJI* boxes, int n, int skip);
void ktjmup_sort(KTJMOJI* boxes, int n, int skip);
/// Blocks by identifier, ascending.
int blkidcmp(const KTJBLOCK& a, const KTJBLOCK& b);

/// Turns every block, table cell, line and character box of the request's block manager
/// within a picture of the given size (90: S = height; 270: S = width).
void rect_rot90(KTJ_INF* request, int width, int height);
void rect_rot180(KTJ_INF* request, int width, int height);
void rect_rot270(KTJ_INF* request, int width, int height);
/// One line and its characters; one box; a list of label boxes.
void lrect_rot90(KTJLINE* line, int height);
void lrect_rot270(KTJLINE* line, int width);
void mrect_rot90(KTJMOJI* box, int height);
void mrect_rot270(KTJMOJI* box, int width);
void myrect_rot90(KTJMOJI* boxes, int n, int height);
/// One signed rectangle, turned by 90 degrees within a picture of the given height.
void pv_rect_rot90(ARECT2* rect, int height);
void myrect_rot270(KTJMOJI* boxes, int n, int width);

/// Every line becomes the union of its character boxes, a text block the union of its
/// lines, a table block widened over the lines of its cells.
void rwrt_rect(KTJ_INF* request);
/// 1 when the request's area is the whole picture, else 0.
int select_or_whole(const KTJ_INF* request, const KTJBITMAP* picture);
/// Copies a rectangle of a 1-bit picture into a new picture (rows (width + 7) / 8 bytes,
/// the rectangle's first pixel at bit 7 of each row's first byte, bits past the width
/// cleared): 0, or -2 when memory runs out. The new picture owns its pixels (hDATA).
int copy_part_of_ktjbmp(const KTJBITMAP* src, int x1, int y1, int x2, int y2, KTJBITMAP* out);
/// Field copies between the engine's picture and the image library's bitmap record.
void copystruct_ktjbmp2abmp(const KTJBITMAP* in, ABITMAP* out);
void bmpKTJtoA(const KTJBITMAP* in, ABITMAP* out);
void copystruct_abmp2ktjbmp(const ABITMAP* in, KTJBITMAP* out);
/// Resolution of a picture: h_dpi, or by its resolution code (200, 240, 300, 400).
int ktj_resolution(const KTJBITMAP* picture);
