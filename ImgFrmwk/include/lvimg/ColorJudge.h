// Colour judgement of a 32-bit page: does it need colour (32), or, given its 8-bit gray copy,
// should it stay gray (8) or become black-and-white (1)?
//
// Codes: 32, 8 or 1; -1003 a page that is not 32 bits deep (or has no readable pixels),
// -1002 out of memory or a labelling failure, and the errors of JudgeMonoOrGray. Nothing
// throws; no state is kept; any thread, one page per call.
#pragma once

#include "lvimg/P2IIMG.h"

#include <cstdint>

/// Option record of the gray-or-mono judgement; only word 0 is read (1: the page is an A3
/// spread of two facing pages, whose gutter is ignored).
struct _P2IDOptG
{
    std::uint32_t word[5] = {};
};

/// Colour or mono only. A null page gives 1 without judging; a null level acts as level 0.
/// The two trailing words are not read.
int P2iGetBestDepth(const _P2IIMG* colour, std::int32_t* level, int, int);
/// Colour, then (when the page has no colour and a gray copy is given) gray or mono.
int P2iGetBestDepthEx(const _P2IIMG* colour, std::int32_t* level, const _P2IIMG* gray,
                      _P2IDOptG option);
/// As P2iGetBestDepthEx with the level by value; sensor type 16 selects the contact-sensor
/// rule of the dot search. The two reserved words are not read.
int P2iGetBestDepthEx2(const _P2IIMG* colour, int sensorType, int level, std::uint32_t,
                       std::uint32_t, const _P2IIMG* gray, _P2IDOptG option);

/// The colour judgement proper: *result = 32 or 1. 0 or an error code.
int JudgeMonoOrColor(const _P2IIMG* page, int minSize, unsigned char threshold, int sensorType,
                     int* result);
/// Block means at about 50 dpi into mini (whose buffer this allocates with new[]; release
/// with delete[] mini->data). 0 or -1002.
int ResizeImage(const _P2IIMG* page, _P2IIMG* mini);
/// Marks colour dots of the mini image into a new 1-bit image in dots (buffer from new[]).
int FindColorDot(const _P2IIMG* mini, _P2IIMG* dots, unsigned char threshold, unsigned long* count);
int FindColorDotCIS(const _P2IIMG* mini, _P2IIMG* dots, unsigned char threshold,
                    const unsigned char table[256], unsigned long* count);
/// *result = 32 when the dots are many or form a patch of minSize x minSize inside the border.
int JudgeColor(const _P2IIMG* dots, int count, int minSize, int* result);
