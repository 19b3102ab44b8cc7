// Page initialisation of the page engine: a 1-bit picture and a request become text and
// table blocks with their lines and character boxes, in reading orientation; and the line
// finders built on it.
//
// Contents
//   ktj_pginit()          the initialisation, in named steps below
//   ktj_pgfree()          releases a request's block structure
//   get_mojilines(_g)()   one flat list of the text lines of an area
//
// Method
//   The working picture (the caller's, or a copy of the area when it is straightened or
//   laid out as a business card) is labelled once; the layout segmentation cuts it into
//   blocks and lines, tables are analysed cell by cell, and the labels that lie mostly
//   inside a line become its character boxes. Everything is finally turned so that the
//   requested character direction reads upright.
//
// Notes
//   (1) Every failure frees the partial block structure and the pictures made here, and
//       answers -2.
//   (2) The line list of the finders holds rectangles only; the character boxes stay with
//       the page initialisation and are freed with it.
#include "lvdudoru/BoxRoutines.h"
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/PageRoutines.h"
#include "lvimg/LineDirection.h"
#include "lvimg/Skew.h"
#include "lvimg/abmp.h"
#include "lvimg/lbl.h"
#include "lvlayout/LayoutParams.h"
#include "lvlayout/Segmentation.h"
#include "lvlayout/TableAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The picture of the last page initialisation.
KTJBITMAP g_mntbmp;

// The numbers match the request's linedir values 1 and 2, which initPage casts straight to this
// type, so they can't be renumbered. None arises for a business-card request that names no
// direction; it has its own row in orientationFor and passes 0 to the segmentation.
enum class Dir
{
    None = 0,
    Horizontal = 1,
    Vertical = 2,
};

// The working picture and whether this initialisation made (and owns) it.
struct Working
{
    // While owned is false this is a borrowed header over the caller's pixels, with hDATA null.
    // Once owned is true, hDATA must be disposed exactly once, by release() or by whoever receives
    // the prepared picture.
    KTJBITMAP pic;
    bool owned = false;

    // Disposes of the pixels if they were made here. Clearing hDATA and owned makes a second call
    // do nothing, so the failure path can call it whatever stage was reached. There is no
    // destructor: ownership can pass to the caller of ktj_pginit without the pixels being freed on
    // return.
    void release()
    {
        if (owned) {
            abmp_dispose(pic.hDATA);
        }
        pic.hDATA = nullptr;
        owned = false;
    }
    // Replaces the picture by a new engine-made one.
    void adopt(const ABITMAP& rec, ABMPHANDLE handle, int r)
    {
        // The old picture goes first, so the new one must be finished by now and must not depend
        // on the old pixels. Callers therefore run the rotation to its end before they call this.
        release();
        KTJBITMAP next{};
        copystruct_abmp2ktjbmp(&rec, &next);
        next.hDATA = handle;
        // The resolution is set by hand because later steps take it from the working picture when
        // they fill the prepared one.
        next.h_dpi = next.v_dpi = static_cast<std::uint16_t>(r);
        pic = next;
        owned = true;
    }
};

ABITMAP asAbitmap(const KTJBITMAP& k)
{
    ABITMAP a;
    bmpKTJtoA(&k, &a);
    return a;
}

using Turner = ABMPHANDLE (*)(ABITMAP*, const ABITMAP*);

// Runs the given rotation on the current picture and swaps in the result. If the rotation fails, w
// is left as it was, still holding the old picture. After success the width and height may have
// changed places, so a caller that needs the old size must read it beforehand.
bool turnPicture(Working& w, Turner turn, int r)
{
    const ABITMAP src = asAbitmap(w.pic);
    ABITMAP out;
    ABMPHANDLE h = turn(&out, &src);
    if (h == nullptr) {
        return false;
    }
    w.adopt(out, h, r);
    return true;
}

// Area turned with a 270-degree turn of a picture of width W.
KTJAREA turnArea270(const KTJAREA& a, int W)
{
    // Bounds are inclusive, so column x becomes row W-1-x and the right edge turns into the top.
    // With W = 100, an area of x 10-29 and y 5-14 becomes x 5-14 and y 70-89: the 20-pixel width
    // is now the height.
    return {a.ymin, static_cast<std::uint32_t>(W - 1) - a.xmax, a.ymax,
            static_cast<std::uint32_t>(W - 1) - a.xmin};
}

// Frees the character array of each line before the line array that points to them. A null array
// is accepted, as blocks without lines have one.
void freeLines(KTJLINE* lines, int n)
{
    for (int i = 0; lines != nullptr && i < n; ++i) {
        std::free(lines[i].moji);
    }
    std::free(lines);
}

// Copies b into the list, so its line and table pointers belong to the list from then on. On false
// nothing was added and the caller still owns them. The array may move when it grows, which
// invalidates earlier references to its blocks.
bool addBlock(KTJ_INF* R, const KTJBLOCK& b)
{
    KTJBLOCKMNG& m = R->blockmng;
    if (m.e_num == m.a_num) {
        // Room grows 16, 32, 64 and so on, so the array is not reallocated for each block added.
        const int grow = m.a_num == 0 ? 16 : m.a_num * 2;
        auto* more = static_cast<KTJBLOCK*>(
            std::realloc(m.block, sizeof(KTJBLOCK) * static_cast<std::size_t>(grow)));
        // The old array is still valid and still in m.block here, so the normal cleanup can free
        // it.
        if (more == nullptr) {
            return false;
        }
        m.block = more;
        m.a_num = static_cast<std::uint16_t>(grow);
    }
    m.block[m.e_num++] = b;
    return true;
}

// Cells of a table block: the analysis of the table's box, each cell segmented on its own.
// False on a failure.
bool analyseTable(KTJBLOCK& blk, const KTJBITMAP& pic, int r, bool latin, const char* folder)
{
    // Zeroed, so a table that gets no further has a null cell array, which the later passes test
    // for.
    auto* table = static_cast<KTJTABLE*>(std::calloc(1, sizeof(KTJTABLE)));
    if (table == nullptr) {
        return false;
    }
    // Attached to the block before anything can fail, so ktj_pgfree finds and frees a half-built
    // table.
    blk.table = table;
    TABLE_C para;
    (void)table_set_para(&para, folder);
    const ABITMAP page = asAbitmap(pic);
    // Blocks store inclusive edges while ARECT takes a width and a height, hence the +1: edges 10
    // and 19 make a width of 10.
    const ARECT box{blk.xmin, blk.ymin, blk.xmax - blk.xmin + 1, blk.ymax - blk.ymin + 1};
    ATABLE found;
    const int t = table_main(&page, &box, r, &found, &para);
    if (t == -1) {
        return false;
    }
    // No usable grid is not a failure. The block stays a table with no cells, and linechar is
    // skipped for it.
    if (t == -2 || found.rowCount == 0) {
        table_free(&found);
        return true;
    }
    // Two forms are needed: grid has a cell at every row and column and supplies the geometry,
    // while found keeps the table entries with their spans, which are applied in the last loop.
    ATABLE grid;
    if (table_convert2(&grid, &found) != 0) {
        table_free(&found);
        return false;
    }
    const int cells = grid.rowCount * grid.colCount;
    table->cols = grid.colCount;
    table->rows = grid.rowCount;
    // At least one cell is requested so that an empty grid is not taken for a failed allocation.
    // The zeroed cells also matter on failure: those not reached yet have null lines and can be
    // freed like the rest.
    table->cell = static_cast<KTJCELL*>(
        std::calloc(static_cast<std::size_t>(std::max(cells, 1)), sizeof(KTJCELL)));
    bool ok = table->cell != nullptr;
    for (int row = 0; ok && row < grid.rowCount; ++row) {
        for (int col = 0; ok && col < grid.colCount; ++col) {
            const ACELL& g = grid.rows[row].cells[col];
            KTJCELL& c = table->cell[row * grid.colCount + col];
            c.xmin = g.left;
            c.ymin = g.top;
            c.xmax = g.right;
            c.ymax = g.bottom;
            c.empty = 1;  // until a table entry names it
            // Latin cells and cells with crossed edges keep their box but get no lines.
            if (latin || c.xmax < c.xmin || c.ymax < c.ymin) {
                continue;
            }
            // Labels are made anew for this cell's rectangle, so its segmentation works from the
            // cell's own content and not from the page's labels.
            const ARECT area{c.xmin, c.ymin, c.xmax - c.xmin + 1, c.ymax - c.ymin + 1};
            CLbl_data labels;
            SEG_OUT seg;
            if (lbl_main2(&page, &area, &labels) != 0 ||
                seg_main(&page, r, &area, &labels, 1, 0, &seg) != 0) {
                ok = false;
                break;
            }
            // every line the segmentation found, whichever of its blocks holds it
            if (linesOfSegmentation(seg.blocks, seg.blockCount, &c.line, &c.e_num, &c.a_num) != 0) {
                ok = false;
            }
            seg_free(&seg);
        }
    }
    // cells named by a table entry are not empty and take its spans
    for (int row = 0; ok && row < found.rowCount; ++row) {
        for (int k = 0; k < found.rows[row].count; ++k) {
            const ACELL& e = found.rows[row].cells[k];
            // An entry outside the grid is ignored. The cell array is stored row by row: with 3
            // columns, row 1 and column 2 is cell 5.
            if (e.row >= 0 && e.row < table->rows && e.col >= 0 && e.col < table->cols) {
                KTJCELL& c = table->cell[e.row * table->cols + e.col];
                c.empty = 0;
                c.colspan = e.colspan;
                c.rowspan = e.rowspan;
            }
        }
    }
    table_free(&grid);
    table_free(&found);
    return ok;
}

// One block covering the area (the table-only and Latin-only segmentations).
bool singleBlock(KTJ_INF* R, const KTJAREA& a, std::uint8_t kind)
{
    // The block gets no lines, and segflag is set as it is for segmented Latin blocks. The edges
    // are narrowed to 16 bits.
    KTJBLOCK b;
    b.id = 1;
    b.xmin = static_cast<std::uint16_t>(a.xmin);
    b.ymin = static_cast<std::uint16_t>(a.ymin);
    b.xmax = static_cast<std::uint16_t>(a.xmax);
    b.ymax = static_cast<std::uint16_t>(a.ymax);
    b.kind = kind;
    b.segflag = 1;
    if (kind == kBlockTable) {
        // An empty table without cells: the cell analysis is not run for this block, and the
        // character-box pass steps over it.
        b.table = static_cast<KTJTABLE*>(std::calloc(1, sizeof(KTJTABLE)));
        if (b.table == nullptr) {
            return false;
        }
    }
    return addBlock(R, b);
}

// One outcome of the orientation choice: two values reported in the request, and the turn that
// must be applied to the boxes and the picture to make them true.
struct Turn
{
    std::uint8_t o_dir;
    std::uint8_t linedir;
    int degrees;  // 0, 90, 180 or 270
};

// Orientation by the line direction (row) and the character direction c = 1-4 (column).
Turn orientationFor(Dir d, int c)
{
    // The vertical row is used when the picture was already turned by 270 degrees before
    // segmentation. Its first entry therefore turns by 90, which completes the circle and restores
    // the original position, and its second entry leaves the picture as it stands.
    static constexpr Turn kHorizontal[4] = {{1, 1, 0}, {2, 2, 270}, {3, 1, 180}, {4, 2, 90}};
    static constexpr Turn kVertical[4] = {{1, 2, 90}, {2, 1, 0}, {3, 2, 270}, {4, 1, 180}};
    static constexpr Turn kNone[4] = {{2, 1, 0}, {3, 2, 270}, {4, 1, 180}, {1, 2, 90}};
    const Turn* row = d == Dir::Horizontal ? kHorizontal : d == Dir::Vertical ? kVertical : kNone;
    // c must be 1 to 4, or the index leaves the row; initPage maps larger values to 1 and does not
    // call this with 0. Horizontal lines with c = 2 give o_dir 2, linedir 2 and a turn of 270
    // degrees.
    return row[c - 1];
}

// Turns the block structure and the working picture together so that the boxes still fit the
// pixels. If the picture can't be turned the boxes have already moved, so a false result must end
// the initialisation. Zero degrees changes nothing.
bool applyTurn(KTJ_INF* R, Working& w, int degrees, int r)
{
    // Size before the turn, which the box rotations need; turnPicture replaces w.pic.
    const int W = w.pic.width;
    const int H = w.pic.height;
    KTJBLOCKMNG& m = R->blockmng;
    if (degrees == 270) {
        // The boxes are turned before the sorts, so blocks, lines and characters are ordered by
        // their new coordinates.
        rect_rot270(R, W, H);
        ktjblk_sort270(m.block, m.e_num);
        for (int b = 0; b < m.e_num; ++b) {
            KTJBLOCK& blk = m.block[b];
            // Latin and table blocks have no line array of their own, hence the null test.
            for (int i = 0; blk.line != nullptr && i < blk.e_num; ++i) {
                ktjmup_sort(blk.line[i].moji, blk.line[i].e_num, 0);
            }
            ktjln_sort270(blk.line, blk.e_num);
        }
        return turnPicture(w, abmp_rotate270, r);
    }
    if (degrees == 180) {
        rect_rot180(R, W, H);
        ktjblk_sort(m.block, m.e_num, 0);
        for (int b = 0; b < m.e_num; ++b) {
            KTJBLOCK& blk = m.block[b];
            for (int i = 0; blk.line != nullptr && i < blk.e_num; ++i) {
                ktjmleft_sort(blk.line[i].moji, blk.line[i].e_num, 0);
            }
            ktjln_sort(blk.line, blk.e_num, 0);
        }
        return turnPicture(w, abmp_rotate180, r);
    }
    if (degrees == 90) {
        // Here the order of blocks, lines and characters is kept; just the coordinates change.
        rect_rot90(R, W, H);
        return turnPicture(w, abmp_rotate90, r);
    }
    return true;
}

std::string profileFolder()
{
    // Takes what precedes the last slash: "/a/b/x.ini" gives "/a/b", while a bare "x.ini" gives an
    // empty string, which is passed to dudoru_set_para as null.
    const std::string ini = dudoru_state().iniflpt;
    const std::size_t slash = ini.find_last_of('/');
    return slash == std::string::npos ? std::string() : ini.substr(0, slash);
}

// The initialisation proper; on false the caller frees what was built.
bool initPage(KTJ_INF* R, KTJBITMAP* P, Working& w)
{
    const bool card = R->namecardf == 1 && R->onlyblk == 0;
    const bool latin = R->country == kCountryLatin;
    KTJAREA area = R->rcgarea;
    // The area has inclusive edges and must lie wholly inside the picture. It is checked before
    // anything is allocated.
    if (area.xmax < area.xmin || area.ymax < area.ymin || area.xmax >= P->width ||
        area.ymax >= P->height) {
        return false;
    }

    // working picture
    w.pic = *P;
    // The header still points to the caller's pixels, but without the handle they can't be
    // disposed of as if they were ours.
    w.pic.hDATA = nullptr;
    bool made = false;
    // Straightening and the card layout work on a picture of their own when the request covers a
    // part of the page. The area then restarts at the origin, so x 100-299 and y 50-149 become
    // 0-199 and 0-99, and the resulting boxes are relative to the copy, not to the page.
    if (select_or_whole(R, P) == 0 && (R->karcf != 0 || card)) {
        KTJBITMAP copy;
        if (copy_part_of_ktjbmp(P, static_cast<int>(area.xmin), static_cast<int>(area.ymin),
                                static_cast<int>(area.xmax), static_cast<int>(area.ymax),
                                &copy) != 0) {
            return false;
        }
        w.pic = copy;
        w.owned = true;
        made = true;
        area = {0, 0, static_cast<std::uint32_t>(copy.width - 1),
                static_cast<std::uint32_t>(copy.height - 1)};
    }

    // resolution
    const int r = ktj_resolution(P);
    // The resolution found is written back to the caller's picture as well, so both headers agree
    // with the value used below.
    P->h_dpi = P->v_dpi = static_cast<std::uint16_t>(r);
    w.pic.h_dpi = w.pic.v_dpi = static_cast<std::uint16_t>(r);

    // line direction
    Dir d = Dir::Horizontal;
    // A direction given in the request wins. A card without one stays undecided, and other pages
    // are judged from the pixels: a negative answer is a failure, 2 means vertical, and the rest
    // count as horizontal.
    if (R->linedir == 1 || R->linedir == 2) {
        d = static_cast<Dir>(R->linedir);
    } else if (R->namecardf == 1) {
        d = Dir::None;
    } else {
        const ABITMAP a = asAbitmap(w.pic);
        const ARECT rect{static_cast<int>(area.xmin), static_cast<int>(area.ymin),
                         static_cast<int>(area.xmax - area.xmin + 1),
                         static_cast<int>(area.ymax - area.ymin + 1)};
        const int judged = mojiretu_no_muki(&a, &rect, r);
        if (judged < 0) {
            return false;
        }
        d = judged == 2 ? Dir::Vertical : Dir::Horizontal;
    }

    // turns for vertical text before segmentation
    if (latin) {
        R->o_dir = 0;
        // A vertical Latin page is turned up front when no character direction was asked for. In
        // either case Latin text is handled as horizontal from here on, so the later branches for
        // vertical text do not apply to it.
        if (d == Dir::Vertical && R->chardir == 0) {
            // Read before the turn, because turnArea270 needs the width of the unturned picture.
            const int W = w.pic.width;
            if (!turnPicture(w, abmp_rotate270, r)) {
                return false;
            }
            area = turnArea270(area, W);
            R->o_dir = 2;
        }
        // Other vertical pages are turned here when they are cards or are to be straightened. The
        // rest keep their picture and are segmented as vertical; their boxes alone are turned for
        // a while further down, which spares two picture rotations.
        d = Dir::Horizontal;
    } else if (d == Dir::Vertical && (card || R->karcf != 0)) {
        const int W = w.pic.width;
        if (!turnPicture(w, abmp_rotate270, r)) {
            return false;
        }
        area = turnArea270(area, W);
    }

    // straightening
    if (R->karcf != 0) {
        const ABITMAP a = asAbitmap(w.pic);
        double angle = 0;
        // An answer of -1 is a failure, and 3 leaves the picture as it is.
        const int skew = abmp_skew(&a, r, &angle, 1, nullptr, 4);
        if (skew == -1) {
            return false;
        }
        // Angles below 0.05 either way are not worth a rotation. The turn is by the negative of
        // the measured angle, so 1.2 is undone by -1.2.
        if (skew != 3 && std::fabs(angle) >= 0.05) {
            ABITMAP out;
            ABMPHANDLE h = abmp_rotate_f(&out, &a, -angle, 0);
            if (h == nullptr) {
                return false;
            }
            w.adopt(out, h, r);
            // The rotated picture can differ in size, so the far edges are held inside it: a width
            // of 800 allows an xmax of at most 799.
            area.xmax =
                std::min<std::uint32_t>(area.xmax, static_cast<std::uint32_t>(w.pic.width - 1));
            area.ymax =
                std::min<std::uint32_t>(area.ymax, static_cast<std::uint32_t>(w.pic.height - 1));
        }
    }
    (void)made;

    // labels of the area (at least 2 pixels wide)
    const ABITMAP page = asAbitmap(w.pic);
    ARECT lblArea{static_cast<int>(area.xmin), static_cast<int>(area.ymin),
                  static_cast<int>(area.xmax - area.xmin + 1),
                  static_cast<int>(area.ymax - area.ymin + 1)};
    // A one-pixel area is widened, and moved left if it would pass the edge: x = 99 in a picture
    // 100 wide becomes x = 98 with width 2. The segmentation area below is not widened.
    if (lblArea.w < 2) {
        lblArea.w = 2;
        if (lblArea.x + 2 > w.pic.width) {
            lblArea.x = std::max(0, w.pic.width - 2);
        }
    }
    CLbl_data labels;
    if (lbl_main2(&page, &lblArea, &labels) != 0) {
        return false;
    }

    // segmentation into blocks
    const int direction = d == Dir::Horizontal ? 1 : d == Dir::Vertical ? -1 : 0;
    const std::string folder = profileFolder();
    if (!card) {
        (void)dudoru_set_para(folder.empty() ? nullptr : folder.c_str());
        // Three ways to get blocks: one table over the whole area, one Latin text block over the
        // whole area, or a real segmentation. The first two make blocks without lines.
        if (R->cellonly != 0) {
            if (!singleBlock(R, area, kBlockTable)) {
                return false;
            }
        } else if (latin && R->onlyblk != 0) {
            if (!singleBlock(R, area, kBlockText)) {
                return false;
            }
        } else {
            SEG_OUT seg;
            const int blockFlag = (R->onlyblk != 0 && !latin) ? 0 : 1;
            const ARECT segArea{static_cast<int>(area.xmin), static_cast<int>(area.ymin),
                                static_cast<int>(area.xmax - area.xmin + 1),
                                static_cast<int>(area.ymax - area.ymin + 1)};
            if (seg_main(&page, r, &segArea, &labels, direction, blockFlag, &seg) != 0) {
                return false;
            }
            if (!latin && R->lnspace_f == 1 && seg.blockCount > 0) {
                (void)seg_format(&seg);
            }
            bool ok = true;
            for (int i = 0; ok && i < seg.blockCount; ++i) {
                const SEG_BLOCK& sb = seg.blocks[i];
                KTJBLOCK b;
                b.id = sb.order;
                b.xmin = sb.left;
                b.ymin = sb.top;
                b.xmax = sb.right;
                b.ymax = sb.bottom;
                // Latin blocks are kept as bare boxes; other text blocks get their lines from the
                // segmentation.
                if (latin) {
                    b.segflag = 1;
                } else if (linesOfSegmentation(&sb, 1, &b.line, &b.e_num, &b.a_num) != 0) {
                    ok = false;
                    break;
                }
                if (!addBlock(R, b)) {
                    // The block did not enter the list, so ktj_pgfree would not reach these lines;
                    // they are freed here.
                    freeLines(b.line, b.e_num);
                    ok = false;
                }
            }
            // Tables are added when the lowest bit of layoutlvl is set; findLines sets it so that
            // lines inside cells are found too.
            for (int i = 0; ok && (R->layoutlvl & 1) != 0 && i < seg.tableCount; ++i) {
                const SEG_TABLE& st = seg.tables[i];
                KTJBLOCK b;
                b.id = st.order;
                b.xmin = st.left;
                b.ymin = st.top;
                b.xmax = st.right;
                b.ymax = st.bottom;
                b.kind = kBlockTable;
                if (!addBlock(R, b)) {
                    ok = false;
                    break;
                }
                // Taken after the block was added, since adding can move the array, and no further
                // block is added while it is in use. The analysis must fill the listed block, not
                // the local copy b.
                KTJBLOCK& added = R->blockmng.block[R->blockmng.e_num - 1];
                if (!analyseTable(added, w.pic, r, latin, folder.c_str())) {
                    ok = false;
                }
            }
            // Released on success and failure alike, which is why the loops above record ok
            // instead of returning.
            seg_free(&seg);
            if (!ok) {
                return false;
            }
        }
        KTJBLOCKMNG& m = R->blockmng;
        // ascending identifiers: a valid ordering, so a plain stable sort serves
        std::stable_sort(m.block, m.block + m.e_num,
                         [](const KTJBLOCK& a, const KTJBLOCK& b) { return blkidcmp(a, b) < 0; });
    } else {
        KTJBLOCKMNG& m = R->blockmng;
        ktjblk_sort(m.block, m.e_num, 0);
        for (int i = 0; i < m.e_num; ++i) {
            ktjln_sort(m.block[i].line, m.block[i].e_num, 0);
        }
    }

    // character boxes from the labels
    std::vector<KTJMOJI> boxes(static_cast<std::size_t>(labels.count));
    // Labels are numbered from 1 and boxes from 0, so label i goes to box i-1.
    for (int i = 1; i <= labels.count; ++i) {
        const KRECT& k = labels.rects[i];
        boxes[static_cast<std::size_t>(i - 1)] = {0, k.x1, k.y1, k.x2, k.y2};
    }
    // True when vertical text was segmented in a picture that was not turned. Lines and label
    // boxes are then both turned by 270 degrees, so linechar meets them in the same frame as on
    // pages whose picture was turned. Turning one without the other would leave the labels outside
    // their lines.
    const bool turnedFrame = d == Dir::Vertical && !card && R->karcf == 0;
    if (turnedFrame) {
        rect_rot270(R, w.pic.width, w.pic.height);
        myrect_rot270(boxes.data(), static_cast<int>(boxes.size()), w.pic.width);
    }
    const DudoruState& s = dudoru_state();
    KTJBLOCKMNG& m = R->blockmng;
    for (int b = 0; b < m.e_num; ++b) {
        KTJBLOCK& blk = m.block[b];
        if (blk.kind == kBlockTable) {
            // Tables without cells, from a table-only request or an analysis that found no grid,
            // have nothing to fill.
            if (blk.table == nullptr || blk.table->cell == nullptr) {
                continue;
            }
            for (int c = 0; c < blk.table->cols * blk.table->rows; ++c) {
                KTJCELL& cell = blk.table->cell[c];
                // The full set of page boxes is offered to the lines of each cell; linechar picks
                // those that belong there.
                if (linechar(cell.line, cell.e_num, boxes.data(), static_cast<int>(boxes.size()),
                             s.ktjkasure_f, R->namecardf, R->bmpcondition, r) != 0) {
                    return false;
                }
            }
        } else if (linechar(blk.line, blk.e_num, boxes.data(), static_cast<int>(boxes.size()),
                            s.ktjkasure_f, R->namecardf, R->bmpcondition, r) != 0) {
            return false;
        }
    }
    rwrt_rect(R);

    // reading orientation
    if (turnedFrame) {
        // Undoes the 270-degree turn of the boxes. Width and height are swapped because the turned
        // frame has them so: a 600 by 800 picture was turned with (600, 800) and is turned back
        // with (800, 600). The picture itself never moved.
        rect_rot90(R, w.pic.height, w.pic.width);
        R->o_dir = 1;
        R->linedir = 2;
    } else {
        int c = R->chardir;
        // Values above 4 have no column in the orientation table and are treated as 1.
        if (c > 4) {
            c = 1;
        }
        if (c == 0) {
            c = 1;
            if (R->namecardf == 1) {
                (void)get_chdir();  // the engine's own character reader has no answer
                R->o_dir = 1;
                R->linedir = d == Dir::Horizontal ? 1 : 2;
                if (d != Dir::Horizontal && !applyTurn(R, w, 90, r)) {
                    return false;
                }
                // Marks the orientation as settled, so the table below is skipped and no second
                // turn is applied.
                c = 0;
            }
        }
        if (c != 0) {
            const Turn t = orientationFor(d, c);
            R->o_dir = t.o_dir;
            R->linedir = t.linedir;
            if (!applyTurn(R, w, t.degrees, r)) {
                return false;
            }
        }
    }
    // Blocks take the direction of the finished orientation, which can differ from the one used
    // for segmentation.
    for (int b = 0; b < m.e_num; ++b) {
        m.block[b].linedir = R->linedir == 1 ? 1 : 2;
    }
    // The turns are done, so the request now describes the result and no longer what was asked
    // for.
    R->chardir = 1;
    return true;
}

}  // namespace

// Builds the block structure in R and describes the prepared picture in Q. An unusable argument, a
// bad area and a failed step all give the same code. On success the caller releases the structure
// with ktj_pgfree and, if Q's hDATA is not null, disposes of that picture.
int ktj_pginit(KTJ_INF* R, KTJBITMAP* P, KTJBITMAP* Q)
{
    if (R == nullptr || P == nullptr || Q == nullptr || P->data == nullptr || P->width == 0 ||
        P->height == 0) {
        return kKtjNoMemory;
    }
    if (dudoru_state().putparam_f != 0) {
        (void)putparam(1, R, P);
    }
    // The old structure is dropped without being freed, so a request used before must go through
    // ktj_pgfree first. The reset also means that cleanup after a failure meets just the blocks
    // built in this call.
    R->blockmng = KTJBLOCKMNG{};
    R->pagebmp = nullptr;
    Working w;
    if (!initPage(R, P, w)) {
        (void)ktj_pgfree(R);
        w.release();
        return kKtjNoMemory;
    }
    const bool card = R->namecardf == 1 && R->onlyblk == 0;
    // A card page that is not straightened and still borrows the caller's pixels gets a copy of
    // its own. The resolution is carried over by hand.
    if (card && R->karcf == 0 && !w.owned) {
        KTJBITMAP copy;
        if (copy_part_of_ktjbmp(&w.pic, 0, 0, w.pic.width - 1, w.pic.height - 1, &copy) != 0) {
            (void)ktj_pgfree(R);
            return kKtjNoMemory;
        }
        copy.h_dpi = w.pic.h_dpi;
        copy.v_dpi = w.pic.v_dpi;
        w.pic = copy;
        w.owned = true;
    }
    *Q = KTJBITMAP{};
    Q->width = w.pic.width;
    Q->height = w.pic.height;
    Q->bpl = w.pic.bpl;
    Q->data = w.pic.data;
    Q->length = static_cast<std::uint32_t>(w.pic.height) * w.pic.bpl;
    Q->depth = 1;
    Q->h_dpi = w.pic.h_dpi;
    Q->v_dpi = w.pic.v_dpi;
    // A null handle means that Q shares the caller's pixels, which must then outlive Q. Otherwise
    // ownership passes to Q here, and w must not be released afterwards.
    Q->hDATA = w.owned ? w.pic.hDATA : nullptr;
    g_mntbmp = *Q;
    // There is a single stored picture, so pagebmp describes this page until the next successful
    // initialisation overwrites it, even one for another request.
    R->pagebmp = &g_mntbmp;
    return 0;
}

// Plain forwarding, with the same results and ownership as ktj_pginit.
int dudoru_pginit(KTJ_INF* request, KTJBITMAP* picture, KTJBITMAP* prepared)
{
    return ktj_pginit(request, picture, prepared);
}

// Frees from the inside out: characters, lines, cells, tables, then the block array. namecardf and
// onlyblk choose how the array is released, so they must not change between initialisation and
// this call. The prepared picture is not touched.
int ktj_pgfree(KTJ_INF* R)
{
    if (R == nullptr) {
        return 0;
    }
    if (dudoru_state().putparam_f != 0) {
        (void)putparam(3, R, nullptr);
    }
    KTJBLOCKMNG& m = R->blockmng;
    for (int b = 0; m.block != nullptr && b < m.e_num; ++b) {
        KTJBLOCK& blk = m.block[b];
        if (blk.table != nullptr) {
            const int cells = blk.table->cols * blk.table->rows;
            // The null test is needed because analyseTable stores the column and row counts before
            // it knows whether the cells could be allocated.
            for (int c = 0; blk.table->cell != nullptr && c < cells; ++c) {
                freeLines(blk.table->cell[c].line, blk.table->cell[c].e_num);
            }
            std::free(blk.table->cell);
            std::free(blk.table);
        }
        freeLines(blk.line, blk.e_num);
    }
    if (R->namecardf == 1 && R->onlyblk == 0) {
        // a business-card page's blocks are the card segmentation's result; the engine made
        // the lines of its blocks here, so only the block array is the card's to release
        MEISI_SEG_OUT card;
        card.blocks = m.block;
        card.e_num = m.e_num;
        card.a_num = m.a_num;
        meisi_seg_free(&card);
    } else {
        std::free(m.block);
    }
    // Leaves no stale pointers, so the request can be initialised again.
    m = KTJBLOCKMNG{};
    return 0;
}

// In business-card mode this keeps the structure and still reports success; ktj_pgfree is the call
// that frees regardless of the mode.
int dudoru_pgfree(KTJ_INF* request)
{
    if (dudoru_state().meisi_mode != 0) {
        return 0;
    }
    return ktj_pgfree(request);
}

namespace {

// Runs a full page initialisation on a private request, copies the line rectangles into one flat
// list and frees the rest. The list follows block order, with table lines cell by cell, row after
// row. A linedir other than 1 or 2 lets the initialisation judge the direction, but the result
// carries the value passed in.
int findLines(KTJBITMAP* picture, int x, int y, int width, int height, int linedir, KTJBLOCK* out)
{
    if (out == nullptr || picture == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0) {
        return kKtjNoMemory;
    }
    *out = KTJBLOCK{};
    KTJ_INF R{};
    R.linedir = static_cast<std::uint8_t>(linedir);
    R.chardir = 1;
    R.chcategory = kAllCategories;
    R.layoutlvl = 1;
    // Converts to inclusive edges: x = 10 with width 20 ends at 29. Whether the area fits the
    // picture is checked by initPage.
    R.rcgarea = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                 static_cast<std::uint32_t>(x + width - 1),
                 static_cast<std::uint32_t>(y + height - 1)};
    KTJBITMAP Q;
    const int init = ktj_pginit(&R, picture, &Q);
    // A failed initialisation has already freed its blocks and pictures, and out is still empty.
    if (init != 0) {
        return init;
    }
    // Q holds a picture of its own only when the request turned it; the lines are read
    // from the block structure, so it is not needed any more
    abmp_dispose(Q.hDATA);
    const KTJBLOCKMNG& m = R.blockmng;
    // The first pass counts and the second copies. Both must choose blocks and cells by the same
    // tests, or the copy could run past the list.
    int count = 0;
    for (int b = 0; b < m.e_num; ++b) {
        const KTJBLOCK& blk = m.block[b];
        if (blk.kind == kBlockTable) {
            if (blk.table != nullptr && blk.table->cell != nullptr) {
                for (int c = 0; c < blk.table->cols * blk.table->rows; ++c) {
                    count += blk.table->cell[c].e_num;
                }
            }
        } else {
            count += blk.e_num;
        }
    }
    // Eight spare entries, so 12 lines get room for 20, and a page without lines still yields a
    // valid array instead of a null one.
    auto* list =
        static_cast<KTJLINE*>(std::calloc(static_cast<std::size_t>(count + 8), sizeof(KTJLINE)));
    if (list == nullptr) {
        (void)dudoru_pgfree(&R);
        return kKtjNoMemory;
    }
    int k = 0;
    // Copies no character pointer: those arrays are freed with the request below, and the zeroed
    // entry keeps its own pointer null.
    const auto copyLines = [&](const KTJLINE* lines, int n) {
        for (int i = 0; lines != nullptr && i < n; ++i) {
            KTJLINE& l = list[k++];
            l.adjust_f = lines[i].adjust_f;
            l.xmin = lines[i].xmin;
            l.ymin = lines[i].ymin;
            l.xmax = lines[i].xmax;
            l.ymax = lines[i].ymax;
            l.linedir = static_cast<std::uint8_t>(linedir);
        }
    };
    for (int b = 0; b < m.e_num; ++b) {
        const KTJBLOCK& blk = m.block[b];
        if (blk.kind == kBlockTable) {
            if (blk.table != nullptr && blk.table->cell != nullptr) {
                for (int c = 0; c < blk.table->cols * blk.table->rows; ++c) {
                    copyLines(blk.table->cell[c].line, blk.table->cell[c].e_num);
                }
            }
        } else {
            copyLines(blk.line, blk.e_num);
        }
    }
    out->line = list;
    out->e_num = static_cast<std::uint16_t>(count);
    out->a_num = static_cast<std::uint16_t>(count + 8);
    out->linedir = static_cast<std::uint8_t>(linedir);
    out->kind = kBlockText;
    // the block structure goes even in business-card mode: this request never keeps it
    return ktj_pgfree(&R);
}

}  // namespace

// On success the list belongs to the caller, who releases it with free_mojilines.
int get_mojilines(KTJBITMAP* picture, int x, int y, int width, int height, int linedir,
                  KTJBLOCK* out)
{
    return findLines(picture, x, y, width, height, linedir, out);
}

int get_mojilines_g(KTJBITMAP* picture, int x, int y, int width, int height, int linedir,
                    KTJBLOCK* out)
{
    // the list is zeroed too: entries past the count are never read, but nothing
    // uninitialised leaves the engine
    return findLines(picture, x, y, width, height, linedir, out);
}

// Frees the array alone, because entries made by findLines own no characters. Lines from
// ktj_pginit do own some and must not be released this way. Clearing the block makes a repeated
// call harmless.
void free_mojilines(KTJBLOCK* list)
{
    if (list == nullptr) {
        return;
    }
    std::free(list->line);
    *list = KTJBLOCK{};
}
