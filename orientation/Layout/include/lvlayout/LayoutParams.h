// Tuning values of the layout segmentation and of the table analysis, read from section
// "RYOUIKI" and section "HYOU" of the engine profile DUDORU.plist, and their scaling to a
// page's resolution (values are tuned for 100 dpi; a factor in percent scales them).
//
// The readers keep no state of their own besides the segmentation's class data, which
// dudoru_set_para fills before a page is segmented: one page at a time.
#pragma once

#include <cstdint>

/// Layout parameters, 77 32-bit fields in this order. Fields marked "scaled" are multiplied
/// by the page factor and divided by 100 (integer division) before use.
struct DUDORU_C
{
    std::int32_t MIN_MJSZ;           // scaled: smallest character height
    std::int32_t MAX_MJSZ;           // scaled: largest character size
    std::int32_t DEF_MJSZ;           // scaled: default character size
    std::int32_t STEP1_ALPHA;        // percent of MAX_MJSZ below which labels are merged
    std::int32_t MJSZ_HIST_BNKT;     // scaled: bin width of the size histogram
    std::int32_t MJSZ_HIST_GOSA;     // scaled: margin around the fullest bin
    std::int32_t MAX_NEST_LEVEL;     // deepest level of the block division
    std::int32_t SAI_BNKT;           // 1: re-division analysis of large blocks
    std::int32_t SAI_BNKT_KYOUSEI;   // 1: re-division analysis of every block
    std::int32_t STEP2_ALPHA;        // percent of MAX_MJSZ for the character class
    std::int32_t STEP2_ASPECT;       // height / width above which a record is tall and thin
    std::int32_t STEP2_GOMI_WIDTH;   // scaled: noise label width
    std::int32_t STEP2_GOMI_HEIGHT;  // scaled: noise label height
    std::int32_t STEP2_GOMI_AGAIN;   // scaled: height limit of the other-text class
    std::int32_t STEP2_SEP_T1;       // separator length in character sizes
    std::int32_t STEP2_SEP_T2;       // separator thickness in character sizes
    std::int32_t STEP2_FIG_T1;       // figure width in character sizes
    std::int32_t STEP2_FIG_T2;       // read, not used
    std::int32_t GOMI_PRJ_HABA0;     // scaled: noise run width in projections
    std::int32_t GOMI_PRJ_HABA1;     // scaled: noise run width for low or narrow nodes
    std::int32_t GOMI_PRJ_HIKUI;     // scaled: a node lower than this is low
    std::int32_t GOMI_PRJ_SEMAI;     // scaled: a node narrower than this is narrow
    std::int32_t GOMI_PRJ_MENSEKI;   // read, not used
    std::int32_t MIN_DAN_HABA;       // scaled, read, not used
    std::int32_t BLOCK_GOMI_WIDTH;   // scaled: smallest block width
    std::int32_t BLOCK_GOMI_HEIGHT;  // scaled: smallest block height
    std::int32_t BLOCK_SIKII_YOKO;   // row gap that cuts a block, percent of the character size
    std::int32_t BLOCK_SIKII_TATE;   // column gap that cuts a block, percent
    std::int32_t BLOCK_TATE1;        // node height in character sizes that allows a column cut
    std::int32_t BLOCK_TATE2;        // gap in character sizes that allows a column cut
    std::int32_t BLOCK_HOSOI;        // scaled: narrowest node that is cut
    std::int32_t GYOU_SIKII1;        // scaled, read, not used
    std::int32_t GYOU_SIKII2;        // vertical overlap percent of line candidates
    std::int32_t FORMAT_GYOUKAN;     // scaled: height of one blank line
    std::int32_t FORMAT_GYOUKAN_M;   // percent of FORMAT_GYOUKAN not counted as blank
    std::int32_t HYOU_WARI;          // percent of a side a frame line must cover
    std::int32_t HYOU_SEN_HABA;      // scaled: width of the strip searched for a frame line
    std::int32_t HYOU_LENGTH;        // scaled: piece length of the frame line test
    std::int32_t stageTime[7];       // diagnostics: stage times
    std::int32_t unused45[4];
    char LOGPATH[80];          // debug folder
    std::int32_t averageSize;  // diagnostic: average character size of the last page
    std::int32_t labelsFound;  // diagnostics: labels found and kept
    std::int32_t labelsKept;
    std::int32_t recordsAfterStep1;  // diagnostic
    std::int32_t unused73;
    std::int32_t LOG;                // 1 writes the debug files
    std::int32_t YOKO_BLOCK_ASPECT;  // tallest height / width of a block in horizontal writing
    std::int32_t KIRERU_KANA_SIKII;  // most records that may cross a split between two lines
};
static_assert(sizeof(DUDORU_C) == 77 * 4);

/// Table parameters, 32 32-bit fields; fields 0-8 are scaled.
struct TABLE_C
{
    std::int32_t YOKO_SENBUN_LENGTH;
    std::int32_t TATE_SENBUN_LENGTH;
    std::int32_t YOKO_SENBUN_NOBASU;
    std::int32_t TATE_SENBUN_NOBASU;
    std::int32_t YOKO_ONAJI_SEN;
    std::int32_t TATE_ONAJI_SEN;
    std::int32_t YOKO_KEISEN_NOBASU;
    std::int32_t TATE_KEISEN_NOBASU;
    std::int32_t KASOU_HABA;
    std::int32_t LOG;
    char LOGPATH[80];
    std::int32_t addedLeft;  // set by the analysis when it added a virtual border
    std::int32_t addedRight;
};
static_assert(sizeof(TABLE_C) == 32 * 4);

/// Clears the record and reads every layout key of section "RYOUIKI" (missing keys take the
/// defaults); the folder does not change where the values come from. 0.
int dudoru_read_para(DUDORU_C* para, const char* folder);
/// Reads the layout parameters into the segmentation's class data (the profile folder is
/// remembered, or cleared for null). 0.
int dudoru_set_para(const char* folder);
/// Clears the record and reads the table keys of section "HYOU". 0.
int table_set_para(TABLE_C* para, const char* folder);

/// The parameters as read by the last dudoru_set_para (defaults before the first).
const DUDORU_C& dudoru_para_org();
/// A copy of `in` with every scaled field multiplied by factor / 100 (integer division).
DUDORU_C dudoru_adjust_para(const DUDORU_C& in, int factor);
/// The same for the table parameters (fields 0-8).
void table_adjust_para(TABLE_C* out, const TABLE_C* in, int factor);
