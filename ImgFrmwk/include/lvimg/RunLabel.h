// Run-based labelling of 1-bit images with a region table: 32-bit labels, one bounding box per
// label, boxes of labels found to be the same merged at the end. No ceiling on the number of
// labels other than the region table's capacity, and it can work in caller-owned buffers.
//
// Codes: 0 success (callers test for a negative result); -1 no memory, a null argument, or an
// area that is empty, leaves the image or reaches beyond column or row 65535; -2 the region
// table is full. After a negative code the record is unchanged and nothing the routine
// allocated stays allocated. Nothing throws. No shared state; a work record belongs to one
// call at a time.
#pragma once

#include "lvimg/ABitmap.h"
#include "lvimg/lbl.h"

#include <cstdint>

/// Image record of lbl_main2_k (1 bit a pixel, most significant bit first, set = black).
struct RunLabelImage
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bpl = 0;  // bytes per line
    const unsigned char* data = nullptr;
};

/// Caller-owned buffers, handed over in LBL_DATA::work. For an area of W x H pixels: region
/// table and equivalence table `capacity` entries (labels stay below capacity; the routine's
/// own tables have ((W + 1)(H + 1) / 4 + 2) / 10 entries, or W + H + 10 when that is below
/// W + H), each
/// row buffer W entries, each list (W / 2) + 10 entries. The routine never frees them; on
/// success rects points at the region table.
struct RunLabelWork
{
    std::int32_t capacity = 0;
    KRECT* region = nullptr;
    std::uint32_t* row2 = nullptr;   // second row buffer
    std::uint32_t* row1 = nullptr;   // first row buffer (receives the first row)
    std::uint32_t* table = nullptr;  // equivalence table
    std::uint32_t* list = nullptr;   // neighbour list
    std::uint32_t* sort = nullptr;   // sort list
};

/// Labels x, y, x + width - 1, y + height - 1 of the image with img_mono2label.
[[nodiscard]] int lbl_main2_k(const RunLabelImage* image, const ARECT* area, LBL_DATA* data);

/// Labels x1..x2, y1..y2 (inclusive; not clipped: an area outside the image is refused).
/// On success data->rects holds entries 1..count in the KRECT layout (entry 0 unused), one
/// per component in the order of its smallest label, each carrying that label number (the
/// numbers are not consecutive), and data->count their number; nothing else of the record is
/// written. Own buffers are used unless data->work points at a work record.
[[nodiscard]] int img_mono2label(const unsigned char* data, int bpl, int width, int height, int x1,
                                 int y1, int x2, int y2, LBL_DATA* out);

/// Frees the region table (rects) and forgets the pointer; the other fields stay. 0.
int img_mono2label_free(LBL_DATA* data);
int lbl_free2_k(LBL_DATA* data);

/// Writes the label into row[first..last].
void set_label_no(std::uint32_t* row, int first, int last, std::uint32_t label);
/// The distinct non-zero labels of row[max(from, 0) .. min(to, width - 1)], ascending, into
/// `labels`; their number goes to *count and is returned. `labels` and `work` need room for
/// one entry per run of that span.
int see_bf_line_no(const std::uint32_t* row, int width, int from, int to, int* count,
                   std::uint32_t* labels, std::uint32_t* work);
/// First minus second, for sorting 32-bit labels in ascending order.
int bodycomp_num(const void* a, const void* b);

/// region[run.label]: y2 := run.y1, x1 and x2 widened to the run; 0.
int kanri_ara_upd(int* counter, KRECT* region, const KRECT& run);
/// region[dst] becomes the box around region[dst] and region[src]; 0.
int kanri_ara_inh(int* counter, KRECT* region, std::uint32_t dst, std::uint32_t src);
/// Copies the entry and adds 1 to the counter; 0.
int kanri_ara_add(int* counter, KRECT* dst, const KRECT& src);
/// Joins the label chains of a and b (the smaller is taken as a) so that every entry stays
/// smaller than its index; 0.
int kanri_same_add(int* counter, std::uint32_t* table, std::uint32_t a, std::uint32_t b);
/// Replaces every non-zero entry of labels 1..count by its root; 0.
int kanri_same_origin(std::uint32_t count, std::uint32_t* table);
