// Formal paper sizes of the carrier-sheet uniting and the working records around them.
//
// Contents
//   init/free/alloc_p2iunite_Image, init/free_p2iunite_ImageControlInf   records
//   createFormalPaperInf(), reCalcFormalPaperInf()                        size table
//   calc4CoorsFormalPaper(), calcSpecifiedSizeCoor()                      rectangles of sizes
//   calcPaperSizeContentsPutin(), calcContentSize()                       what the content fits
//   calcFittestPaperSize()                                                the size to use
//
// Notes
//   (1) A face's content image starts at the carrier sheet's header line; joined pages
//       anchor each size at the fold side, one-sided pages measure the content's bounds.
//   (2) Rows 20 to 24 (the user's custom sizes) are only used when the size code names them.
#include "lvp2i/FormalPaper.h"

#include "lvp2i/A3Attach.h"
#include "lvp2i/UniteLog.h"
#include "lvp2i/UniteSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace lv::p2i {

namespace {

// Chooses the paper size for a scanned carrier sheet and keeps the image and control records this
// needs. createFormalPaperInf builds the size table; a rectangle step then places sizes or content
// on a face, and a fit step sets one contentPutinPaper flag per table row. Joined pages use
// calc4CoorsFormalPaper before calcPaperSizeContentsPutin, while calcContentSize does both steps
// for a one-sided page. calcFittestPaperSize reads the flags of both faces and picks the smallest
// allowed size. Table, corners and flags share one row index, which is also the size code.
struct FixedSize
{
    double width;
    double height;
    std::int32_t state;
};

// The position of a row is its size code, so rows must not be reordered. State 2 marks a candidate
// for one-sided pages, 3 one for joined pages, and 0 a size that is not chosen automatically.
constexpr FixedSize kFixedSizes[20] = {
    {105.0, 148.0, 2}, {148.0, 210.0, 2}, {210.0, 297.0, 2}, {297.0, 420.0, 3}, {128.0, 182.0, 2},
    {182.0, 257.0, 2}, {257.0, 364.0, 3}, {216.0, 279.4, 2}, {279.4, 432.0, 3}, {216.0, 355.6, 0},
    {355.6, 432.0, 0}, {100.0, 148.0, 2}, {55.0, 90.0, 2},   {90.0, 55.0, 2},   {83.0, 117.0, 2},
    {117.0, 83.0, 2},  {89.0, 127.0, 2},  {127.0, 89.0, 2},  {127.0, 178.0, 2}, {178.0, 127.0, 2},
};
constexpr int kCandidateRows = 20;  // the custom rows are never chosen automatically
// These constants index kFixedSizes and must follow it: row 3 is 297 x 420, row 8 is 279.4 x 432,
// row 0 is 105 x 148 and row 11 is 100 x 148.
constexpr int kRowA3 = 3;
constexpr int kRowLedger = 8;
constexpr int kRowA6 = 0;
constexpr int kRowPostcard = 11;

// One side reaching the noise size is enough, so a long thin line counts. Coordinates are
// inclusive, hence the + 1: x from 10 to 19 is 10 dots wide.
bool counts(const KRECT& r, int noise)
{
    return r.x2 - r.x1 + 1 >= noise || r.y2 - r.y1 + 1 >= noise;
}

// Noise size of the uniting in millimetres: "NOISE_SIZE" hundredths, never negative.
double noiseMillimetres(const char* section)
{
    return std::max(0.0, getPrivateProfileInt_UNITE(section, "NOISE_SIZE", 100) / 100.0);
}

// The file is opened for appending and closed on each call, and a failed open just drops the
// entry. The side printed with its margin is the one the fit test widens: left for position 2,
// otherwise right.
void appendOutside(int i, const CornerCoors& c, const KRECT& r, int pos, int marginW, int marginH)
{
    const std::filesystem::path path = uniteLogFolder() / "Lumivane_calcPaperSizeContentPutin.log";
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) {
        return;
    }
    std::fprintf(f, "OUTSIDE_CONTENT\n");
    std::fprintf(f, "controlInf->cornerCoors[%d].upperLeft.x : %d\n", i, c.upperLeft.x);
    std::fprintf(f, "controlInf->cornerCoors[%d].upperLeft.y : %d\n", i, c.upperLeft.y);
    if (pos == 2) {
        std::fprintf(f, "controlInf->cornerCoors[%d].lowerLeft.x - lblCheckRangeMarginWidth : %d\n",
                     i, c.lowerLeft.x - marginW);
        std::fprintf(f, "controlInf->cornerCoors[%d].lowerRight.x : %d\n", i, c.lowerRight.x);
    } else {
        std::fprintf(f,
                     "controlInf->cornerCoors[%d].lowerRight.x + lblCheckRangeMarginWidth : %d\n",
                     i, c.lowerRight.x + marginW);
    }
    std::fprintf(f, "controlInf->cornerCoors[%d].lowerRight.y + lblCheckRangeMarginHeight : %d\n",
                 i, c.lowerRight.y + marginH);
    std::fprintf(f, ">>\n");
    std::fprintf(f, "rectPt->xmin : %d\n", r.x1);
    std::fprintf(f, "rectPt->ymin : %d\n", r.y1);
    std::fprintf(f, "rectPt->xmax : %d\n", r.x2);
    std::fprintf(f, "rectPt->ymax : %d\n", r.y2);
    std::fclose(f);
}

// Smallest-area row among the candidates (a later row only with a strictly smaller area).
template <typename Accept>
int smallestRow(const p2iunite_FormalPaperInf* table, Accept accept, int best, double bestArea)
{
    // A negative best means no choice yet, so the first accepted row is taken whatever bestArea
    // holds. Equal areas keep the earlier row: 55 x 90 (row 12) stays ahead of 90 x 55 (row 13).
    for (int i = 0; i < kCandidateRows; ++i) {
        if (!accept(i)) {
            continue;
        }
        const double area = table[i].width * table[i].height;
        if (best < 0 || area < bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

}  // namespace

int init_p2iunite_Image(p2iunite_Image* image)
{
    image->image = new (std::nothrow) CABitmap;
    image->side = 0;
    // Marks the bitmap as owned by this record, so that free_p2iunite_Image deletes it.
    image->deleteFlag = 1;
    return image->image != nullptr ? 0 : -1002;
}

int free_p2iunite_Image(p2iunite_Image* image)
{
    // With deleteFlag 0 the bitmap belongs to someone else and is left alone. The pointer is
    // cleared after a delete, so a second call ends here.
    if (image == nullptr || image->deleteFlag == 0 || image->image == nullptr) {
        return 0;
    }
    image->image->Free();
    delete image->image;
    image->image = nullptr;
    return 0;
}

int alloc_p2iunite_Image(p2iunite_Image* image, int width, int height, int depth, int xRes,
                         int yRes)
{
    if (depth != 1 && depth != 32) {
        return 1001;
    }
    // The record must have been through init_p2iunite_Image first; without a bitmap object the
    // call fails like a failed allocation.
    if (image->image == nullptr || image->image->alloc(width, height, depth, 0) != 0) {
        return -1002;
    }
    // The blank fill depends on the depth: zero bits for 1-bit images, 255 in every byte for
    // 32-bit ones.
    std::memset(image->image->m_data, depth == 1 ? 0 : 255, image->image->m_size);
    image->image->m_xres = static_cast<std::uint16_t>(xRes);
    image->image->m_yres = static_cast<std::uint16_t>(yRes);
    return 0;
}

// The record is overwritten without freeing its arrays, so pass one that owns nothing yet.
int init_p2iunite_ImageControlInf(p2iunite_ImageControlInf* record, int kindOfProc)
{
    *record = p2iunite_ImageControlInf{};
    record->kindOfProc = kindOfProc;
    record->cornerCoors = new (std::nothrow) CornerCoors[kFormalPaperCount]{};
    // The flags start at 0, so a size counts as not fitting until a fit step sets it.
    record->contentPutinPaper = new (std::nothrow) std::int32_t[kFormalPaperCount]{};
    if (record->cornerCoors == nullptr || record->contentPutinPaper == nullptr) {
        // One of the two arrays may exist; deleting the other, null, pointer does nothing.
        free_p2iunite_ImageControlInf(record);
        return -1002;
    }
    return 0;
}

int free_p2iunite_ImageControlInf(p2iunite_ImageControlInf* record)
{
    delete[] record->cornerCoors;
    delete[] record->contentPutinPaper;
    // cleared so that a second free on another way out frees nothing twice
    record->cornerCoors = nullptr;
    record->contentPutinPaper = nullptr;
    return 0;
}

void createFormalPaperInf(p2iunite_FormalPaperInf* table, int sizeCode)
{
    for (int i = 0; i < kCandidateRows; ++i) {
        table[i] = {kFixedSizes[i].width, kFixedSizes[i].height, i, kFixedSizes[i].state};
    }
    // Custom sizes n = 1 to 5 land in rows 20 to 24; true asks for the width and false for the
    // height.
    for (int n = 1; n <= 5; ++n) {
        table[19 + n] = {getP2IPAIRSET_CustomParam(n, true), getP2IPAIRSET_CustomParam(n, false),
                         19 + n, 2};
    }
    // Also refreshes the global log mode, which calcPaperSizeContentsPutin tests before it writes
    // its log.
    g_uniteLogMode = getPrivateProfileInt_UNITE("COMMON", "LOG_MODE", 0);
    const int special =
        getPrivateProfileInt_UNITE("COMPOSITE_SPECIAL_MODE", "SPECIAL_CUSTOM_MODE", 0);
    if (sizeCode != kSizeCodeAuto && special == 1) {
        int width =
            getPrivateProfileInt_UNITE("COMPOSITE_SPECIAL_MODE", "SPECIAL_CUSTOM_WIDTH", 4320);
        int height =
            getPrivateProfileInt_UNITE("COMPOSITE_SPECIAL_MODE", "SPECIAL_CUSTOM_HEIGHT", 2794);
        // The keys are in tenths of a millimetre, so 4320 is 432.0 mm. One value out of range
        // resets both, so that a custom side is never paired with a default one.
        if (height < 508 || height > 2970 || width < 1016 || width > 4320) {
            width = 4320;
            height = 2794;
        }
        // the width key fills the larger dimension
        table[kRowLedger].height = width / 10.0;
        table[kRowLedger].width = height / 10.0;
    }
    if (sizeCode != kSizeCodeAuto) {
        // A named size leaves its own row at state 1 and sets the others to 0; state 1 is accepted
        // for one-sided and joined pages alike.
        for (int i = 0; i < kFormalPaperCount; ++i) {
            table[i].state = table[i].sizeCode == sizeCode ? 1 : 0;
        }
    }
}

// Turns each full sheet into the half that one face covers: 297 x 420 becomes 210 x 297. The table
// is changed in place, so a second call would halve it again.
void reCalcFormalPaperInf(p2iunite_FormalPaperInf* table)
{
    for (int i = 0; i < kFormalPaperCount; ++i) {
        // Saved first because the next statement overwrites the width that becomes the new height.
        const double width = table[i].width;
        table[i].width = table[i].height / 2;
        table[i].height = width;
    }
}

int calc4CoorsFormalPaper(p2iunite_ImageControlInf* record, const p2iunite_FormalPaperInf* table,
                          p2iunite_Image face)
{
    if (record->basePointPos != 1 && record->basePointPos != 2) {
        return 1001;
    }
    const CABitmap& img = *face.image;
    for (int i = 0; i < kFormalPaperCount; ++i) {
        const int w = mmDots(table[i].width, img.m_xres);
        const int h = mmDots(table[i].height, img.m_yres);
        // Position 1 anchors the size at the left edge, position 2 at the right. On a face 1200
        // dots wide, a 1000-dot size spans 0 to 999 or 200 to 1199. For position 2, a size wider
        // than the face gives a negative x0.
        const int x0 = record->basePointPos == 1 ? 0 : img.m_width - w;
        const int x1 = record->basePointPos == 1 ? w - 1 : img.m_width - 1;
        record->cornerCoors[i] = {{x0, 0}, {x1, 0}, {x0, h - 1}, {x1, h - 1}};
    }
    return 0;
}

// Fills only cornerCoors[0]. sizeCode is used directly as a row index, so the automatic code must
// not be passed.
int calcSpecifiedSizeCoor(p2iunite_ImageControlInf* record, int sizeCode,
                          const p2iunite_FormalPaperInf* table, p2iunite_Image face, int x)
{
    const CABitmap& img = *face.image;
    const double a = record->contentSkew * 3.141592653589793 / 180.0;
    // The centre column lies 106 mm from the left, corrected for the content skew at distance x;
    // with no skew it is just the 106 mm.
    const int m = static_cast<int>(mmDots(106, img.m_xres) * std::cos(a) + x * std::sin(a));
    // Half the width is cut to whole millimetres before conversion: 105 mm gives 52, not 52.5.
    const int hw = mmDots(static_cast<int>(table[sizeCode].width * 0.5), img.m_xres);
    const int h = mmDots(table[sizeCode].height, img.m_yres);
    record->cornerCoors[0] = {{m - hw, 0}, {m + hw, 0}, {m - hw, h}, {m + hw, h}};
    return 0;
}

// Needs basePointPos and the corners from calc4CoorsFormalPaper. Labels are read from index 1 to
// count, so entry 0 is not used.
int calcPaperSizeContentsPutin(p2iunite_ImageControlInf* record, const LBL_DATA& labels, int xRes,
                               int yRes)
{
    const int noise = mmDots(noiseMillimetres("COMPOSITE_MODE"), xRes);
    const int marginW = mmDots(3, xRes);
    const int marginH = mmDots(7, yRes);
    const int t3 = mmDots(3, yRes);
    int eraseOverlap = getPrivateProfileInt_UNITE("COMPOSITE_MODE", "ERASE_OVERLAP_SHADOW", 1);
    // The height key is in hundredths of a millimetre, and the result is capped at 3 mm so that
    // taller objects are not dropped as shadow.
    const int overlapHeight = std::min(
        mmDots(getPrivateProfileInt_UNITE("COMPOSITE_MODE", "OVERLAP_SHADOW_HEIGHT", 100) / 100.0,
               yRes),
        t3);
    // With the shadow this near the top, the limit shadowUpperCoorY - t3 would be negative and
    // flat objects anywhere on the face would pass as shadow.
    if (record->shadowUpperCoorY < t3) {
        eraseOverlap = 0;
    }
    const int pos = record->basePointPos;
    for (int i = 0; i < kFormalPaperCount; ++i) {
        const CornerCoors& c = record->cornerCoors[i];
        for (int n = 1; n <= labels.count; ++n) {
            const KRECT& r = labels.rects[n];
            if (!counts(r, noise)) {
                continue;
            }
            // Set before the shadow test, so a face holding only shadow still counts as having
            // content, though its fit flags stay as they were.
            record->hasContent = 1;
            if (eraseOverlap == 1 && r.y2 - r.y1 + 1 < overlapHeight &&
                r.y1 > record->shadowUpperCoorY - t3) {
                continue;  // the shadow of the carrier sheet's other layer
            }
            // Nothing may lie above the top edge, but 7 mm of overhang is allowed at the bottom.
            bool outside = r.y1 < c.upperLeft.y || r.y1 < c.upperRight.y ||
                           r.y2 > c.lowerLeft.y + marginH || r.y2 > c.lowerRight.y + marginH;
            // The anchored side is strict and the opposite side may overhang by 3 mm: right for
            // position 1, left otherwise.
            if (pos == 1) {
                outside = outside || r.x1 < c.upperLeft.x || r.x1 < c.lowerLeft.x ||
                          r.x2 > c.upperRight.x + marginW || r.x2 > c.lowerRight.x + marginW;
            } else {
                outside = outside || r.x1 < c.upperLeft.x - marginW ||
                          r.x1 < c.lowerLeft.x - marginW || r.x2 > c.upperRight.x ||
                          r.x2 > c.lowerRight.x;
            }
            if (outside) {
                record->contentPutinPaper[i] = 0;
                if (g_uniteLogMode >= 2) {
                    appendOutside(i, c, r, pos, marginW, marginH);
                }
                // One object outside rules the size out; going on could let a later object that
                // fits set the flag back to 1.
                break;
            }
            record->contentPutinPaper[i] = 1;
        }
    }
    return 0;
}

// Puts the bounds of all objects above noise size in cornerCoors[0] and compares their width and
// height with each table row, wherever the content lies on the face.
int calcContentSize(p2iunite_ImageControlInf* record, const LBL_DATA& labels,
                    const p2iunite_FormalPaperInf* table, p2iunite_Image content)
{
    const CABitmap& img = *content.image;
    const int margin = getPrivateProfileInt_UNITE("CS_MARGIN", "MARGIN", 0);
    const int noise = mmDots(noiseMillimetres("SIMPLEX_MODE"), img.m_xres);
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool any = false;
    for (int n = 1; n <= labels.count; ++n) {
        const KRECT& r = labels.rects[n];
        if (!counts(r, noise)) {
            continue;
        }
        left = any ? std::min<int>(left, r.x1) : r.x1;
        top = any ? std::min<int>(top, r.y1) : r.y1;
        right = any ? std::max<int>(right, r.x2) : r.x2;
        bottom = any ? std::max<int>(bottom, r.y2) : r.y2;
        any = true;
    }
    if (!any) {
        // nothing on the face: an empty rectangle, as for show-through, which every size holds
        record->cornerCoors[0] = CornerCoors{};
        std::fill_n(record->contentPutinPaper, kFormalPaperCount, 1);
        return 0;
    }
    // Leaves 2 mm above the topmost object, stopping at the face's first row.
    top = std::max(top - mmDots(2, img.m_yres), 0);
    right = std::min(right, img.m_width - 1);
    bottom = std::min(bottom, img.m_height - 1);
    record->cornerCoors[0] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    const int cw = right - left + 1;
    const int ch = bottom - top + 1;
    for (int i = 0; i < kFormalPaperCount; ++i) {
        // The extra dot goes with the strict comparison below: content exactly as wide as the
        // paper still fits.
        const int fw = mmDots(table[i].width, img.m_xres) + 1;
        const int fh = mmDots(table[i].height, img.m_yres) + 1;
        int widthLimit = 0;
        int heightLimit = 0;
        // Row 5 (182 x 257) gets no tolerance unless a margin is configured.
        if (i == 5 && margin == 0) {
            widthLimit = fw;
            heightLimit = fh;
        } else {
            // Row 18 (127 x 178) loses the fixed 1 mm and 2 mm allowances but keeps the
            // proportional ones.
            const int ex = i == 18 ? 0 : mmDots(1, img.m_xres);
            const int ey = i == 18 ? 0 : mmDots(2, img.m_yres);
            // The allowance grows with the content: for cw = 1000 and fw = 985 the limit is 1005
            // plus ex, so the content fits.
            widthLimit = ex + static_cast<int>(cw * 0.02 + fw);
            heightLimit = ey + static_cast<int>(fh + ch * 0.01);
        }
        record->contentPutinPaper[i] = cw < widthLimit && ch < heightLimit ? 1 : 0;
    }
    // The cut is in dots and comes after the fit flags, so it shortens the rectangle without
    // affecting the choice of size.
    const int cut = getPrivateProfileInt_UNITE("SIMPLEX_MODE", "LENGTH_CUT_IMAGE_LOWER_END", 0);
    record->cornerCoors[0].lowerLeft.y = bottom - cut;
    record->cornerCoors[0].lowerRight.y = bottom - cut;
    return 0;
}

int calcFittestPaperSize(int* sizeOut, const p2iunite_ImageControlInf& front,
                         const p2iunite_ImageControlInf& back, const p2iunite_FormalPaperInf* table,
                         int sizeCode, unsigned short languageId)
{
    // Kind 2, joined pages, needs both faces to be of that kind; kind 0 on the front is refused.
    if (front.kindOfProc == 0 || (front.kindOfProc == 2 && back.kindOfProc != 2)) {
        return 1001;
    }
    // A named size is returned as it is, without looking at the fit flags.
    if (sizeCode != kSizeCodeAuto) {
        *sizeOut = sizeCode;
        return 0;
    }
    const std::int32_t* fFit = front.contentPutinPaper;
    const std::int32_t* bFit = back.contentPutinPaper;
    if (front.kindOfProc == 1) {
        if (back.kindOfProc != 1 && back.kindOfProc != 3) {
            return 1001;
        }
        // With a back of kind 3 only the front's flags decide; with kind 1 the size must hold both
        // faces.
        const bool both = back.kindOfProc == 1;
        const int best = smallestRow(
            table,
            [&](int i) {
                return (table[i].state == 1 || table[i].state == 2) && fFit[i] == 1 &&
                       (!both || bFit[i] == 1);
            },
            -1, 0);
        // No size fits: the call still returns 0 and *sizeOut keeps the caller's value, so set it
        // beforehand.
        if (best < 0) {
            return 0;
        }
        const int pm = processMode();
        *sizeOut = best == kRowA6 && (pm == 1 || pm == 2) ? kRowPostcard : best;
        return 0;
    }
    if (front.kindOfProc != 2) {
        return 1001;
    }
    const auto joined = [&](int i) { return table[i].state == 1 || table[i].state == 3; };
    int best = smallestRow(
        table, [&](int i) { return joined(i) && fFit[i] == 1 && bFit[i] == 1; }, -1, 0);
    const bool us = languageId == kLanguageUsEnglish;
    // By area alone row 8 (120700.8) would beat row 3 (124740) whenever both fit, so the language
    // decides between them. A smaller winner such as row 6 is left as it is.
    if ((best == kRowA3 || best == kRowLedger) && fFit[kRowA3] == 1 && bFit[kRowA3] == 1 &&
        fFit[kRowLedger] == 1 && bFit[kRowLedger] == 1) {
        best = us ? kRowLedger : kRowA3;
    }
    // Taken after the language choice, which may have changed the row.
    const double bestArea = best >= 0 ? table[best].width * table[best].height : 0;
    // A face without objects keeps its flags at 0 and would block every size, so the scan is
    // repeated with the filled face alone. It starts from the current best, which only a smaller
    // area replaces.
    if (front.hasContent == 1 && back.hasContent == 0) {
        best = smallestRow(
            table, [&](int i) { return joined(i) && fFit[i] == 1; }, best, bestArea);
    } else if (front.hasContent == 0 && back.hasContent == 1) {
        best = smallestRow(
            table, [&](int i) { return joined(i) && bFit[i] == 1; }, best, bestArea);
    }
    *sizeOut = best >= 0 ? best : (us ? kRowLedger : kRowA3);
    return 0;
}

}  // namespace lv::p2i
