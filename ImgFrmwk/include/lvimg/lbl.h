// Connected-component labelling of 1-bit bitmaps: the bounding box of every 8-connected group
// of black pixels (set bits) inside a rectangle.
//
// Codes: 0 success; -1 no memory, a null argument, pixels that cannot be read (no data, rows
// shorter than the width), or an area reaching column or row 32767 (the boxes are 16-bit).
// After -1 the result record is all zero and nothing stays allocated. Nothing throws.
//
// Threads: no shared state; one call works on one bitmap, which it only reads.
#pragma once

#include "lvimg/ABitmap.h"
#include "lvimg/CABitmap.h"

#include <cstdint>

/// One component, 16 bytes.
struct KRECT
{
    std::uint16_t x1;       // leftmost pixel, bitmap coordinates
    std::uint16_t y1;       // top row
    std::uint16_t x2;       // rightmost pixel, inclusive
    std::uint16_t y2;       // bottom row, inclusive
    std::int32_t label;     // the entry's index after labelling; callers overwrite it freely
    std::uint8_t spare[4];  // zero after labelling; callers keep flags here
};
static_assert(sizeof(KRECT) == 16);

/// Work box of one provisional label (signed 16-bit corners).
struct x1y1x2y2
{
    std::int16_t x1;
    std::int16_t y1;
    std::int16_t x2;
    std::int16_t y2;
};

struct RunLabelWork;  // lvimg/RunLabel.h

/// Result of a labelling. Zero it before the call or let the entry zero it; release it with
/// lbl_free / lbl_free2 (or hold it in a CLbl_data).
struct LBL_DATA
{
    std::int32_t x1 = 0;  // the labelled area after clipping, inclusive corners
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    KRECT* rects = nullptr;    // count + 1 entries on the heap; entry 0 is all zero
    std::int32_t count = 0;    // entries after entry 0
    std::int32_t maxsize = 0;  // largest ((x2 - x1 + 8) / 8) x (y2 - y1 + 1) of the entries
    /// Reserved tail: always null after lbl_main2 / lbl_main3. img_mono2label (RunLabel.h)
    /// takes a caller-owned work record from here; null makes it allocate its own buffers.
    RunLabelWork* work = nullptr;
};

/// Holder of a labelling result: released by Free() and by the destructor.
class CLbl_data : public LBL_DATA
{
public:
    CLbl_data() = default;
    ~CLbl_data();
    // The rects array has one owner; a copy would free it twice.
    CLbl_data(const CLbl_data&) = delete;
    CLbl_data& operator=(const CLbl_data&) = delete;

    void Free();

private:
    [[maybe_unused]] std::int32_t m_reserved[4] = {};  // zeroed by the constructor, not used
};

/// Labels the area (inclusive corners, clipped to the bitmap with CABitmap::clip). Components
/// are numbered by their first pixel in row-major order. One pass holds at most
/// min(((x2 - x1 + 2) / 2) x ((y2 - y1 + 2) / 2 + 1), 64000) provisional labels; when a pass
/// fills up, the next pass starts again at the last row it labelled, so a component crossing
/// that row has one entry from each pass. An empty area gives 0 with count 0 and a rects array
/// holding only entry 0. The bitmap is read as 1 bit deep whatever its depth.
[[nodiscard]] int lbl_main2(const CABitmap& bmp, LBL_DATA& data, const ARECT2& area);
/// The whole bitmap.
[[nodiscard]] int lbl_main2(const CABitmap& bmp, LBL_DATA& data);
/// Flat entry: area x, y, width, height, or null for the whole bitmap.
[[nodiscard]] int lbl_main2(const ABITMAP* bmp, const ARECT* area, LBL_DATA* data);

/// As lbl_main2, in one pass only, and also builds a 16-bit label image of the clipped area
/// into `labels`: pixel (x - x1, y - y1) holds the component number of bitmap pixel (x, y),
/// 0 for white. When the pass fills up, the rows from the one where it ended stay 0 and their
/// components have no entries. On -1 `labels` is empty.
[[nodiscard]] int lbl_main3(const CABitmap& bmp, LBL_DATA& data, CABitmap& labels,
                            const ARECT2& area);
[[nodiscard]] int lbl_main3(const CABitmap& bmp, LBL_DATA& data, CABitmap& labels);

/// Frees rects (when not null) and zeroes the record; 0. A null record is ignored.
int lbl_free(LBL_DATA* data);
int lbl_free2(LBL_DATA* data);
