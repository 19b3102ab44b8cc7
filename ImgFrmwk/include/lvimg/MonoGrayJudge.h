// Gray-or-mono judgement of an 8-bit page: text and line art become black-and-white (1),
// photographs and shaded areas stay gray (8).
//
// Codes: 0 with the result; -1003 a page that is not 8 bits deep (or has no readable pixels),
// -1002 out of memory or a labelling failure (every work image is freed). The input is only
// read. Nothing throws; no state is kept; any thread, one page per call.
#pragma once

#include "lvimg/ColorJudge.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>

/// *result = 8 or 1.
int JudgeMonoOrGray(const _P2IIMG* gray, _P2IDOptG option, int* result);

/// Otsu threshold (first largest between-class variance) of all pixels; 0..255.
int GM_Threshold_Otsu(const _P2IIMG* gray);
/// Marks dark (below threshold) areas at least 8 pixels wide and high in the 1-bit mono
/// image of the same size; the dark run touching the left edge and runs reaching the right
/// edge are never marked. 0 or -1002.
int GM_Gray2BW_Table(const _P2IIMG* gray, _P2IIMG* mono, int threshold);
/// Clears the central 10-mm gutter of a two-page spread.
void GM_A3FacingPage(_P2IIMG* mono);
/// Labels the marks inside the 4/25-inch border; *result = 8 when a component exceeds
/// longMm x shortMm in either orientation, else 1. Small components are erased from the
/// image. The image's valid area is set to the labelled rectangle. 0 or -1002.
int GM_Labeling(_P2IIMG* mono, double longMm, double shortMm, int* result, bool stopAtFirst);
/// Half-size mono: a pixel is set when its whole 2 x 2 block is.
void GM_ReductionResolution_Bw(const _P2IIMG* mono, _P2IIMG* halfMono);
/// Half-size gray of the marked areas only, light transitions along their borders whitened.
void GM_ReductionResolution(const _P2IIMG* gray, _P2IIMG* halfGray, const _P2IIMG* halfMono,
                            unsigned char step);
/// Keeps the marks of textured or light areas; flat dark areas lose theirs.
void GM_EdgeExtraction(const _P2IIMG* halfGray, _P2IIMG* halfMono, unsigned char step);
/// Removes marked structures thinner than minRun pixels and bridges one-pixel gaps.
int GM_DeleteTable(_P2IIMG* mono, unsigned char minRun);
