// Text-line direction of a 1-bit page: horizontal (yoko) or vertical (tate) lines.
//
// The page is reduced by 2 (below 301 dpi) or 4; nine two-inch windows of the reduced page
// are labelled, the character-sized boxes kept, and each window votes for the axis along
// which fewer of its stretches show an empty column or row. The majority decides; a tie on a
// nearly empty page is retried with windows nearer the edges.
//
// Codes: 1 horizontal, 2 vertical, 3 undecided; -1 no memory, a failed labelling, a null
// argument, or a resolution below 4 dpi (the character size would be 0). Nothing throws; the
// page is only read.
#pragma once

#include "lvimg/ABitmap.h"
#include "lvimg/lbl.h"

/// `rect` is x, y, width, height in page pixels.
int mojiretu_no_muki(const ABITMAP* page, const ARECT* rect, int dpi);

/// Sets the label number of entries 1..n that are not character-like (cs: character size) to
/// 0: too large, or enclosed by an earlier kept entry.
void sentaku(KRECT* rects, long n, int cs);
/// Adds each kept entry's height to columns x1..x2 of the column profile.
void xr_hist(unsigned short* columns, const KRECT* rects, long n);
/// Adds each kept entry's width to rows y1..y2 of the row profile.
void yr_hist(unsigned short* rows, const KRECT* rects, long n);
/// 1 vote horizontal, 2 vertical, 0 none, from the gaps of the window's stretches of 2 cs
/// columns and rows (cs >= 1).
int yoko_or_tate(const unsigned short* columns, const unsigned short* rows, const ARECT& window,
                 int cs);
