// Layout segmentation of a 1-bit page: text blocks with their text lines, and the boxes of
// the tables found on the way, in reading order.
//
// Codes: 0 success (also for a page without text: no blocks); -1 no memory, a null
// argument, a failed labelling or a page of 32767 pixels or more in either direction.
// Nothing throws. The segmentation keeps process-wide class data (the parameters of
// dudoru_set_para) and work state: one segmentation at a time.
#pragma once

#include "lvimg/ABitmap.h"
#include "lvimg/lbl.h"

#include <cstdint>

/// One text line, inclusive page pixels.
struct SEG_LINE
{
    std::uint16_t left;
    std::uint16_t top;
    std::uint16_t right;
    std::uint16_t bottom;
    std::uint16_t height;      // largest character height of the line
    std::uint16_t blankAfter;  // blank lines after this one (seg_format)
    std::uint16_t subLines;    // always 0
};

/// One text block.
struct SEG_BLOCK
{
    std::uint16_t left;
    std::uint16_t top;
    std::uint16_t right;
    std::uint16_t bottom;
    SEG_LINE* lines;
    std::uint16_t lineCount;
    std::uint16_t spare1;
    std::uint16_t order;  // reading-order number
    std::uint16_t spare2;
};

/// One table box.
struct SEG_TABLE
{
    std::uint16_t left;
    std::uint16_t top;
    std::uint16_t right;
    std::uint16_t bottom;
    std::uint16_t spare;
    std::uint16_t order;  // reading-order number
};

/// Most tables stored for one page; further ones are left out.
inline constexpr int kSegMaxTables = 100;
/// Most lines returned for one block.
inline constexpr int kSegMaxLines = 120;

class CABunsyoKiridasi;

/// Result of seg_main; owned by the segmentation object until seg_free.
struct SEG_OUT
{
    SEG_BLOCK* blocks = nullptr;
    std::int32_t blockCount = 0;
    SEG_TABLE* tables = nullptr;
    std::int32_t tableCount = 0;
    CABunsyoKiridasi* object = nullptr;
};

/// Segments the area (x, y, width, height; clipped to the page) of a 1-bit page. `factor` is
/// the page's resolution in dpi (the parameters are tuned for 100). `labels` may be null: the
/// area is labelled here. direction >= 1 horizontal writing; <= 0 vertical (boxes are turned
/// 270 degrees for the projections; with a negative direction the results are turned back
/// into page coordinates, with 0 blocks and lines stay in the turned frame). blockMode 1
/// divides the area into blocks, any other value makes one block of the whole area.
/// On success `out` is filled and must be released with seg_free; on failure it is left
/// empty.
int seg_main(const ABITMAP* page, int factor, const ARECT* area, const LBL_DATA* labels,
             int direction, int blockMode, SEG_OUT* out);
/// Fills the blank-line counts of every line; 0 (-1 for a null or empty result).
int seg_format(SEG_OUT* out);
/// Releases everything and clears the record; a null or empty record is ignored.
void seg_free(SEG_OUT* out);

/// Result of a business-card segmentation: its block records with the two counts that
/// follow them (in use, allocated), then one array holding the lines of those blocks. Both
/// arrays are std::malloc'ed.
struct MEISI_SEG_OUT
{
    void* blocks = nullptr;
    std::uint16_t e_num = 0;
    std::uint16_t a_num = 0;
    void* lines = nullptr;
};
/// Frees the block array, then the line array, and clears both pointers and both counts;
/// a null record is ignored.
void meisi_seg_free(MEISI_SEG_OUT* result);
