// Output preparation of an 8-bit gray page: a level stretch for pages with dark content; a
// tone curve (fitted on a 50-dpi reduction) plus sharpening for faint pages.
//
// Any thread, one page at a time; nothing throws; changes are made in place.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

namespace lv::pageproc {
/// Tests: true keeps the level tables to the 16-byte and per-pixel forms, false lets them use
/// the processor's 256-bit vectors (AVX2) or 512-bit byte permutes where it has them and
/// lv::plat::setVectorWidthForTesting lets them (the same bytes).
void setNarrowGrayRowsForTesting(bool narrow);
}  // namespace lv::pageproc

/// Mode 0: chooses by the darkest 1 % of the page; 1: level stretch; 2: tone curve and
/// sharpening; other modes change nothing (0). 0; -50 for a null page or desc, a page that
/// is not 8-bit gray (depth 8 or 40) or has no pixels, or when memory runs out (the page is
/// then unchanged).
[[nodiscard]] std::int32_t AdjustGrayImage(LVIMG** page, const ImageDescription* desc,
                                           std::uint8_t black, std::uint8_t white,
                                           std::int32_t mode, std::uint8_t mild);
/// A page on grey paper with a grain (a recycled sheet) made the page it would be on white
/// paper, as a person sees it: where the page's paper is grey and its grain reaches below
/// `white` (the level a black-and-white page's stretch makes white), every level is scaled so
/// that the paper and its grain become 255 and the print keeps its contrast to the paper. The
/// grain is told from a picture's or a shaded area's tones by the page's half-millimetre block
/// means, over which a grain averages out and tones do not. A page on white paper, a flat tone
/// without grain, a picture, and a page whose print the whitening would take with it
/// (GreyPaperHidesPrint) are left alone. 1 when the page was changed, 0 when not; -50 for a
/// null page or desc, or a page that is not 8-bit gray (depth 8 or 40) or has no pixels.
[[nodiscard]] std::int32_t WhitenGreyPaper(LVIMG* page, const ImageDescription* desc,
                                           std::uint8_t white);
/// 1 when the page is printed on grey paper with a grain that black and white cannot show
/// apart from its print: paper too dark to be made white, or print so faint that making the
/// paper white would take a quarter of it with it. Such a page keeps its tones (gray) rather
/// than become dots or lose its print. 0 otherwise; -50 as WhitenGreyPaper.
[[nodiscard]] std::int32_t GreyPaperHidesPrint(const LVIMG* page, const ImageDescription* desc,
                                               std::uint8_t white);
/// Tone curve on the reduction, then the normal unsharp mask at 150 %. False when the
/// reduction cannot be allocated (the page is unchanged).
bool DoUSM_BW(_P2IIMG* page, std::uint8_t black, std::uint8_t white, std::uint8_t mild);
/// Fills the reduced image with the means of block x block page pixels and counts them; 1.
int DoUSM_BW_SML(const _P2IIMG* page, _P2IIMG* reduced, std::int32_t block,
                 std::uint32_t histogram[256]);
/// 1 when the tone curve was applied or not needed; 0 when the histogram is empty or the
/// dark-tail mean is 255.
int DoUSM_BW_BRIGHTNESS(_P2IIMG* page, const _P2IIMG* reduced, std::int32_t block,
                        const std::uint32_t histogram[256], std::uint8_t black, std::uint8_t white,
                        std::uint8_t mild);
