// Records of the page engine: page pictures, the page request with its block manager, text
// and table blocks, table cells, text lines and character boxes.
//
// The records are plain: arrays hang off them as std::malloc'ed blocks with an entry count
// (e_num) and the allocated count (a_num), released by the engine routine that documents
// it (ktj_pgfree for a page's block structure, free_mojilines for a line list).
#pragma once

#include "lvimg/ABitmap.h"

#include <cstdint>

/// Codes of the page engine.
inline constexpr int kKtjNoMemory = -2;  // also any failure of a page initialisation

/// Page picture.
struct KTJBITMAP
{
    std::uint16_t width = 0;  // pixels
    std::uint16_t height = 0;
    std::uint16_t bpl = 0;         // bytes per line
    std::uint8_t* data = nullptr;  // top row; 1-bit pixels most significant bit first, 1 = black
    ABMPHANDLE hDATA = nullptr;    // owner of data when the engine made the picture
    std::uint16_t h_dpi = 0;       // resolution
    std::uint16_t v_dpi = 0;
    std::uint32_t length = 0;  // height x bpl
    std::uint8_t depth = 0;    // 1 (8 for the gray pictures of the character test)
    std::uint8_t rescode = 0;  // read when h_dpi is 0: 1 -> 200, 2 -> 240, 4 -> 400, else 300
};

/// Character box, and the label box of a labelled component: a flag word and the
/// inclusive rectangle.
struct KTJMOJI
{
    std::uint16_t flag = 0;
    std::uint16_t xmin = 0;
    std::uint16_t ymin = 0;
    std::uint16_t xmax = 0;
    std::uint16_t ymax = 0;
};
using KTJLBOX = KTJMOJI;

/// Flag values of the merging routines: marked for merging, merged away.
inline constexpr std::uint16_t kBoxMarked = 8;
inline constexpr std::uint16_t kBoxMerged = 16;

/// Text line.
struct KTJLINE
{
    std::uint8_t adjust_f = 0;  // 1: a copy made for a sub-line; it gets no character boxes
    std::uint16_t xmin = 0;
    std::uint16_t ymin = 0;
    std::uint16_t xmax = 0;
    std::uint16_t ymax = 0;
    KTJMOJI* moji = nullptr;  // character boxes
    std::uint16_t e_num = 0;
    std::uint16_t a_num = 0;
    std::uint8_t linedir = 0;  // in line lists: the direction the line finder was asked for
};

/// Table cell.
struct KTJCELL
{
    std::uint8_t empty = 0;  // 1: no table entry names the cell
    std::uint16_t colspan = 0;
    std::uint16_t rowspan = 0;
    std::uint16_t xmin = 0;
    std::uint16_t ymin = 0;
    std::uint16_t xmax = 0;
    std::uint16_t ymax = 0;
    KTJLINE* line = nullptr;
    std::uint16_t e_num = 0;
    std::uint16_t a_num = 0;
};

/// The table record of a table block: rows x cols cells, row by row.
struct KTJTABLE
{
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    KTJCELL* cell = nullptr;
};

inline constexpr std::uint8_t kBlockText = 0;
inline constexpr std::uint8_t kBlockTable = 1;

/// Text or table block. A text block holds lines; a table block holds one table record.
/// A line list made by the line finders is a block too (kind text, its array the lines).
struct KTJBLOCK
{
    std::uint16_t id = 0;  // from the segmentation; blocks are sorted by it
    std::uint8_t linedir = 0;
    std::uint8_t chardir = 0;
    std::uint16_t xmin = 0;
    std::uint16_t ymin = 0;
    std::uint16_t xmax = 0;
    std::uint16_t ymax = 0;
    KTJLINE* line = nullptr;    // text block
    KTJTABLE* table = nullptr;  // table block
    std::uint16_t e_num = 0;
    std::uint16_t a_num = 0;
    std::uint8_t kind = kBlockText;
    std::uint8_t segflag = 0;  // 1: from a table-only or Latin-script segmentation
};

struct KTJBLOCKMNG
{
    KTJBLOCK* block = nullptr;
    std::uint16_t e_num = 0;  // in use
    std::uint16_t a_num = 0;  // allocated
};

/// Inclusive recognition area in picture pixels.
struct KTJAREA
{
    std::uint32_t xmin = 0;
    std::uint32_t ymin = 0;
    std::uint32_t xmax = 0;
    std::uint32_t ymax = 0;
};

/// Scripts of the request.
inline constexpr std::uint8_t kCountryJapanese = 0;
inline constexpr std::uint8_t kCountryLatin = 1;
inline constexpr std::uint8_t kCountrySimplifiedChinese = 2;
inline constexpr std::uint8_t kCountryTraditionalChinese = 3;
inline constexpr std::uint8_t kCountryKorean = 4;

/// Every character category; the value every caller sets.
inline constexpr std::uint32_t kAllCategories = 0x73F;

/// The page request and block manager. Zero it (value-initialise) before setting fields.
struct KTJ_INF
{
    std::uint8_t namecardf = 0;  // 1: business-card layout
    std::uint8_t karcf = 0;      // straighten the picture before segmentation
    std::uint8_t dustf = 0;      // parameter dump only
    std::uint8_t linedir = 0;    // 0 judge it, 1 horizontal, 2 vertical
    std::uint8_t chardir = 0;    // 1-4 as the orientation codes; 0 let the engine decide
    std::uint8_t onlyblk = 0;    // 1: the whole area is one block
    std::uint8_t onlyline = 0;
    std::uint8_t diclrn = 0;
    std::uint32_t chcategory = 0;
    std::uint16_t blkid = 0;  // current block, cell and line (parameter dump)
    std::uint16_t lineid = 0;
    std::uint8_t o_dir = 0;         // result: how the page picture was turned
    std::uint8_t bmpcondition = 0;  // 1 keeps small character boxes and joins touching ones
    std::uint16_t cellid = 0;
    std::uint8_t chspace_f = 0;
    std::uint8_t lnspace_f = 0;  // 1 formats the line spacing of the segmentation
    std::uint8_t cellonly = 0;   // 1: table cells only
    std::uint8_t layoutlvl = 0;  // bit of value 1 also keeps the table blocks
    std::uint8_t userdicno = 0;
    std::uint8_t country = kCountryJapanese;
    std::uint8_t showgauge = 0;
    KTJAREA rcgarea;
    KTJBLOCKMNG blockmng;
    KTJBITMAP* pagebmp = nullptr;  // picture of the last page initialisation
    std::uint8_t distcert_f = 0;   // the character test derives its certainty from the distance
};
