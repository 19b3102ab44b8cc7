// What a recognised carrier sheet becomes: the decision between a united page and one-sided
// pages, the blank test of the back, and the offset road that cuts the page out of the
// straightened face below the header line.
//
// Contents
//   p2iunite_processCarrierSheetImage()            decision table of the main road
//   isBlankBack()                                   middle of the back judged blank or not
//   __p2iunite_processCarrierSheetImageForEScan()   the offset road
//   calcCarrierSheetOffsetForEScan()                the sheet's top edge below the frame top
#include "lvp2i/CarrierSheetProcessing.h"

#include "lvimg/BlankJudge.h"
#include "lvimg/CABitmap.h"
#include "lvimg/Gray2Mono.h"
#include "lvimg/lbl.h"
#include "lvp2i/A3Attach.h"
#include "lvp2i/CarrierSheetRecognition.h"
#include "lvp2i/HeaderErase.h"
#include "lvp2i/MarkMeasure.h"
#include "lvp2i/UniteLog.h"
#include "lvp2i/UnitePages.h"
#include "lvp2i/UniteRecords.h"
#include "lvpageproc/ShadowErase.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lv::p2i {

namespace {

// A failure note of the plug-in: the console log keeps it, the terminal never sees it.
void note(const char* format, long value)
{
    // The formats passed in must hold one %ld and nothing else to fill, since value is the only
    // argument; a message longer than 159 characters is cut, not overrun.
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    lv::plat::console().write(lv::plat::SysLogPriority::Warning, text);
}

// These answers share the int return of isBlankBack() with its error codes (1004, 1005, -1002), so
// the caller compares with both constants before it treats the number as a failure.
constexpr int kBlank = 1;
constexpr int kNotBlank = 0;

int trunc(double v) { return static_cast<int>(v); }

// 8-bit gray of a 32-bit (x, R, G, B) or 8-bit image, through the table when one is given.
bool grayOf(const CABitmap& src, CABitmap* gray, const unsigned char* table)
{
    if (gray->alloc(src.m_width, src.m_height, 8, 0) != 0) {
        return false;
    }
    for (int y = 0; y < src.m_height; ++y) {
        const unsigned char* s = src.row(y);
        unsigned char* d = gray->row(y);
        for (int x = 0; x < src.m_width; ++x) {
            if (src.m_depth == 32) {
                const unsigned char* p = s + static_cast<std::size_t>(x) * 4;
                const int r = table != nullptr ? table[p[1]] : p[1];
                const int g = table != nullptr ? table[p[2]] : p[2];
                const int b = table != nullptr ? table[p[3]] : p[3];
                // The weights add up to 256, so the shift by 8 keeps the result in 0 to 255 and
                // pure white stays 255. Byte 0 of the pixel is skipped, and the table acts on each
                // channel before the mix, not on the mixed gray.
                d[x] = static_cast<unsigned char>((77 * r + 150 * g + 29 * b) >> 8);
            } else {
                d[x] = table != nullptr ? table[s[x]] : s[x];
            }
        }
    }
    gray->m_xres = src.m_xres;
    gray->m_yres = src.m_yres;
    return true;
}

// The middle of the back (45.00 mm below its top to 40.30 mm above its bottom) judged by the
// blank-page test: kBlank, kNotBlank, or a code to return; *decided false for an answer the
// test does not give, which ends the call with nothing made.
int isBlankBack(const _P2IIMG& back, bool* decided)
{
    *decided = true;
    if (back.data == nullptr || (back.depth != 32 && back.depth != 8)) {
        return 1004;
    }
    CABitmap view;
    changeCABitmap(&view, &back);
    const double perMm = back.yRes / 25.4;
    // At 300 dpi a back of 3508 rows gives rows 531 to 3032: 45.00 mm is 531 dots, 40.30 mm is
    // 475, and 3508 - 475 - 1 = 3032.
    const ARECT2 middle{0, trunc(perMm * 4500 / 100), back.width - 1,
                        back.height - trunc(perMm * 4030 / 100) - 1};
    CABitmap area;
    if (area.copy(view, middle) != 0) {
        note("cropCaBackImage.copy L276 error:%ld", -1L);
        return -1002;
    }
    // The resolution is carried over by hand from the view; grayOf() then hands it on to the image
    // that the blank test gets.
    area.m_xres = view.m_xres;
    area.m_yres = view.m_yres;
    // the back's pixels are 32 bits deep: the gray copy reads them as such
    CABitmap gray;
    if (!grayOf(area, &gray, nullptr)) {
        note("cropCaBackGrayImage.full2gray L293 error:%ld", -1L);
        return -1002;
    }
    _P2IIMG judged;
    changeP2IIMG(&judged, &gray);
    int level = 0;
    const int rc = P2iJugWhitePaper(&judged, &level);
    switch (rc) {
        case 1:
            return kBlank;
        case 0:
            return kNotBlank;
        case -1001:
            note("P2iJugWhitePaper L426 error:%ld", static_cast<long>(rc));
            return 1005;
        case -1002:
            note("P2iJugWhitePaper L432 error:%ld", static_cast<long>(rc));
            return -1002;
        case -1003:
            note("P2iJugWhitePaper L438 error:%ld", static_cast<long>(rc));
            return 1005;
        // The 0 returned here equals kNotBlank, so only *decided tells the two apart; the caller
        // has to look at it before the return value.
        default:
            *decided = false;
            return 0;
    }
}

int report(int rc, const char* text)
{
    if (rc != 0) {
        note(text, static_cast<long>(rc));
    }
    return rc;
}

void gammaTable(int gammaTimesTen, unsigned char* table)
{
    // The setting is ten times the gamma: 20 gives the exponent 0.5, which lifts the value 64 to
    // 127, so fewer pixels fall at or below a dark threshold. Zero or a negative setting falls
    // back to the exponent 1 instead of dividing by zero.
    const double exponent = gammaTimesTen > 0 ? 1.0 / (gammaTimesTen / 10.0) : 1.0;
    for (int i = 0; i < 256; ++i) {
        const double v = 255.0 * std::pow(i / 255.0, exponent);
        table[i] = static_cast<unsigned char>(v <= 255.0 ? static_cast<int>(v) : 255);
    }
}

// A 1-bit image of the rectangle's dark pixels (x2 and y2 excluded) through the gamma table.
bool markBand(const _P2IIMG& page, ARECT2 r, const unsigned char* table, CABitmap* mono)
{
    // Clipping comes before the size is worked out, so the band may be smaller than asked for and
    // its row 0 is the clipped top. A rectangle wholly off the page fails here, before anything is
    // allocated.
    r.x1 = std::max(r.x1, 0);
    r.y1 = std::max(r.y1, 0);
    r.x2 = std::min(r.x2, page.width);
    r.y2 = std::min(r.y2, page.height);
    if (r.x2 <= r.x1 || r.y2 <= r.y1) {
        return false;
    }
    const int w = r.x2 - r.x1;
    // Rows of the 1-bit image are padded to whole 32-bit words: 33 pixels need 8 bytes.
    if (mono->alloc(w, r.y2 - r.y1, 1, ((w + 31) / 32) * 4) != 0) {
        return false;
    }
    mono->m_xres = static_cast<std::uint16_t>(page.xRes);
    mono->m_yres = static_cast<std::uint16_t>(page.yRes);
    _P2IIMG view;
    changeP2IIMG(&view, mono);
    // A pixel counts as dark when its value after the gamma table is 128 or less. The call only
    // sets bits and never clears one, so the band has to start out zeroed.
    MarkCropToMonoEx(&page, &view, 128, table, r);
    return true;
}

bool countsAtLeast(const KRECT& r, int size)
{
    // The rectangle's ends are inclusive, hence the + 1. One side of the needed size is enough, so
    // a long hairline counts while a small speck does not.
    return r.x2 - r.x1 + 1 >= size || r.y2 - r.y1 + 1 >= size;
}

int lowestBottom(const LBL_DATA& labels, int size)
{
    int lowest = -1;
    // Labels are numbered from 1, so slot 0 is not read. The result stays -1 when no label is
    // large enough, because 0 is a valid bottom row.
    for (int n = 1; n <= labels.count; ++n) {
        if (countsAtLeast(labels.rects[n], size)) {
            lowest = std::max<int>(lowest, labels.rects[n].y2);
        }
    }
    return lowest;
}

struct HandleHolder
{
    ABMPHANDLE* handle;
    bool keep = false;
    ~HandleHolder()
    {
        if (!keep && handle != nullptr) {
            abmp_dispose(*handle);
            *handle = nullptr;
        }
    }
};

}  // namespace

int p2iunite_processCarrierSheetImage(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind, _P2IIMG front,
                                      _P2IIMG back, int side, int duplex, int direction,
                                      int unitingMode, unsigned short languageId)
{
    if (g_iLogMode > 1) {
        (void)ProcessCS_LogInput(&front);
        (void)ProcessCS_LogInput(&back);
    }
    const int pm = processMode();
    readUniteLogMode();
    // The two page makers are wrapped rather than called, so the table below runs one of them at
    // most. *kind is set before the call and keeps its value even if the maker fails.
    auto simplex = [&] {
        return p2iunite_getSimplexImage(out, outPixels, &front, &back, direction, side, unitingMode,
                                        languageId);
    };
    auto unite = [&] {
        return p2iunite_getUniteFBImage(out, outPixels, &front, &back, direction, unitingMode,
                                        languageId);
    };
    switch (pm) {
        case 0:
            if (duplex == 0) {
                *kind = 1;
                return report(simplex(), "p2iunite_getSimplexImage L541 error:%ld");
            }
            if (duplex == 1) {
                *kind = 2;
                return report(unite(), "p2iunite_getUniteFBImage L615 error:%ld");
            }
            // Any other duplex value ends as a success with *kind and the output left untouched.
            return 0;
        case 1:
            *kind = 1;
            return report(simplex(), "p2iunite_getSimplexImage L476 error:%ld");
        case 2: {
            if (duplex == 0) {
                // Without duplex this mode makes a page for side 0 only; side 1 reports kind 0 and
                // succeeds with no page.
                if (side == 1) {
                    *kind = 0;
                    return 0;
                }
                *kind = side == 0 ? 1 : 0;
                return report(simplex(), "p2iunite_getSimplexImage L220 error:%ld");
            }
            bool decided = true;
            const int blank = isBlankBack(back, &decided);
            if (!decided) {
                return 0;
            }
            // A blank back drops the pair to a one-sided page. The page is made for either side,
            // but only side 0 reports kind 1; the other reports 0.
            if (blank == kBlank) {
                *kind = side == 0 ? 1 : 0;
                return report(simplex(), "p2iunite_getSimplexImage L324 error:%ld");
            }
            if (blank != kNotBlank) {
                return blank;
            }
            *kind = 2;
            return report(unite(), "p2iunite_getUniteFBImage L390 error:%ld");
        }
        default:
            lv::plat::console().write(lv::plat::SysLogPriority::Warning,
                                      "L651 P2IUNITE_PCSI_TOOL_PARAM_ERROR");
            return 1003;
    }
}

int p2iunite_processCarrierSheetImage2(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind,
                                       _P2IIMG front, _P2IIMG back, int side, int duplex,
                                       int direction, OFFSET_OPT* frame, int gammaTimesTen,
                                       bool* blankResult)
{
    // The offset road ignores kind and direction, so *kind stays as the caller left it.
    return __p2iunite_processCarrierSheetImageForEScan(out, outPixels, kind, front, back, side,
                                                       duplex, direction, frame, gammaTimesTen,
                                                       blankResult);
}

// Scans down from the top for the first row where a colour channel differs by more than 50 from
// the pixel two to the right, and subtracts the expected top from that row. At 300 dpi with a top
// of 10 mm, 295 rows are scanned and 118 subtracted: an edge in row 150 gives 32, one in row 100
// gives 0. The return value is 0 even for an unusable image, which simply leaves the offset at 0.
int calcCarrierSheetOffsetForEScan(int* offset, const _P2IIMG* image, double topMillimetres)
{
    *offset = 0;
    if (image == nullptr || image->data == nullptr || image->depth != 32) {
        return 0;
    }
    const int rows = trunc(image->xRes * (topMillimetres + 15) / 25.4);
    if (image->height < rows) {
        return 0;
    }
    const int skip = trunc(image->xRes * topMillimetres / 25.4);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = image->data + static_cast<std::size_t>(y) * image->rowBytes;
        // The loop stops two pixels short of the row's end because p[c + 8] reads the same channel
        // two 4-byte pixels further on.
        for (int x = 0; x + 2 < image->width; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            for (int c = 1; c < 4; ++c) {
                if (std::abs(p[c] - p[c + 8]) > 50) {
                    *offset = y > skip ? y - skip : 0;
                    return 0;
                }
            }
        }
    }
    return 0;
}

// Picks one face, measures the skew of its header line, turns the face upright, finds the line
// again there, judges the content below it and shifts the page up inside the turned pixels. *out
// is written only at the very end, so a failed call leaves it alone, whereas *blankResult may
// already have changed.
int __p2iunite_processCarrierSheetImageForEScan(_P2IIMG* out, ABMPHANDLE* outPixels, int* /*kind*/,
                                                _P2IIMG front, _P2IIMG back, int side, int duplex,
                                                int /*direction*/, OFFSET_OPT* frame,
                                                int gammaTimesTen, bool* blankResult)
{
    if (g_iLogMode > 1) {
        (void)ProcessCS_LogInput(&front);
        (void)ProcessCS_LogInput(&back);
    }
    if (frame == nullptr || blankResult == nullptr || out == nullptr || outPixels == nullptr) {
        return 1004;
    }
    // The frame is given in tenths of a millimetre: 140 means 14.0 mm.
    const double top = frame->top / 10.0;
    const double bottom = frame->bottom / 10.0;
    const double left = frame->left / 10.0;
    const double right = frame->right / 10.0;
    *blankResult = false;
    const _P2IIMG* chosen = nullptr;
    // Without duplex the front is taken whatever the side says. A duplex or side value outside 0
    // and 1 in the duplex case leaves chosen null and ends in 1004.
    if (duplex == 0 || (duplex == 1 && side == 0)) {
        chosen = &front;
    } else if (duplex == 1 && side == 1) {
        chosen = &back;
    }
    if (chosen == nullptr || chosen->data == nullptr || chosen->xRes <= 0 || chosen->yRes <= 0) {
        return 1004;
    }
    const int w = chosen->width;
    const int h = chosen->height;
    const int hdpi = chosen->xRes;
    const int vdpi = chosen->yRes;
    unsigned char table[256];
    gammaTable(gammaTimesTen, table);
    int offset = 0;
    (void)calcCarrierSheetOffsetForEScan(&offset, chosen, top);

    // the skew of the header line in the mark band
    CABitmap band;
    if (!markBand(
            *chosen,
            ARECT2{trunc(hdpi * (left + 15) / 25.4), offset + trunc(vdpi * (top + 14) / 25.4),
                   trunc(hdpi * (left + 202) / 25.4), offset + trunc(vdpi * (top + 19.5) / 25.4)},
            table, &band)) {
        return -1002;
    }
    double a = 0;
    int rc = calcCarrierSheetSkew(&a, band);
    if (rc == 1) {
        return 1005;
    }
    if (rc != 0) {
        return -1002;
    }

    // the face turned upright onto a canvas that holds it whole
    IN_PARA_BSKEW turn{static_cast<float>(a), 4};
    OUT_PARA_BSKEW turned;
    _P2IIMG upright;
    rc = p2i_rotate_f(chosen, &turn, &upright, &turned);
    *outPixels = turned.pixels;
    // The holder is set up before rc is read, so a failed turn and each early return below dispose
    // of the turned pixels and clear the caller's handle.
    HandleHolder holder{outPixels};
    if (rc != 0) {
        return rc == -1002 ? -1002 : (rc == -1001 || rc == -1003 ? 1004 : 1005);
    }
    upright.startX = 0;
    upright.startY = 0;
    upright.endX = upright.width - 1;
    upright.endY = upright.height - 1;

    // the header line's inner edge
    CABitmap lineBand;
    if (!markBand(upright,
                  ARECT2{trunc(hdpi * left / 25.4), trunc(vdpi * top / 25.4),
                         trunc(hdpi * right / 25.4), trunc(vdpi * bottom / 25.4)},
                  table, &lineBand)) {
        return -1002;
    }
    const double ar = a * 3.141592653589793 / 180.0;
    p2iunite_ImageControlInf record{};
    p2iunite_Image lineFace{&lineBand, 0, 0};
    const Coor p1{0, offset + trunc(vdpi * 14 / 25.4 - 1)};
    // The lower search limit is carried through the turn about the page centre, and fabs pushes it
    // down for either direction of skew. With w 2550, h 3300, 300 dpi, offset 0 and 1 degree, row
    // 235 becomes 257; without skew it stays 235.
    const Coor p2{lineBand.m_width - 1,
                  trunc((offset + trunc(vdpi * 20 / 25.4 - 1) - h / 2) * std::cos(ar) +
                        std::fabs(w / 2 * std::sin(ar)) + h / 2)};
    rc = calcInsideYCoorBlackHLine(&record, lineFace, p1, p2);
    if (rc != 0) {
        return rc == 1002 ? 1004 : (rc == -1002 ? -1002 : 1005);
    }
    const int lineY = record.basePoint.y;

    // blank test of the content below the line
    CABitmap uprightView;
    changeCABitmap(&uprightView, &upright);
    CABitmap gray;
    if (!grayOf(uprightView, &gray, table)) {
        return -1002;
    }
    _P2IIMG grayImage;
    changeP2IIMG(&grayImage, &gray);
    const IN_PARA_GR2MO para{};
    _P2IIMG mono;
    if (P2i_gray2mono(&grayImage, &para, &mono) != 0) {
        return -1002;
    }
    struct MonoFree
    {
        _P2IIMG* m;
        ~MonoFree() { P2i_gray2mono_free(nullptr, nullptr, m); }
    } monoFree{&mono};
    gray.Free();
    // The content starts 9 mm below the line and runs 294 mm, both clamped so that the move stays
    // inside the image. At 300 dpi with lineY 40 and 3600 rows, from is 146 and count is cut from
    // 3472 to 3454. Source and target overlap, hence memmove.
    const int from = std::clamp(lineY + trunc(vdpi * 9 / 25.4), 0, mono.height);
    const int count = std::clamp(trunc(vdpi * 294 / 25.4), 0, mono.height - from);
    std::memmove(mono.data, mono.data + static_cast<std::size_t>(from) * mono.rowBytes,
                 static_cast<std::size_t>(count) * mono.rowBytes);
    CABitmap monoView;
    changeCABitmap(&monoView, &mono);
    const ARECT2 area{0, 0, mono.width - 1, std::min(count, mono.height - 1)};
    CLbl_data labels;
    if (lbl_main2(monoView, labels, area) != 0) {
        return -1002;
    }
    const int size = trunc(hdpi / 25.4);
    const int lowest = lowestBottom(labels, size);
    // Marks that end within about the first 10 mm (row 119 at 300 dpi) do not make the sheet count
    // as used. Lower ones may be shadow, so the shadow is erased and the labels are made afresh
    // before the verdict.
    if (lowest >= 0 && lowest > trunc(vdpi / 25.4 * 10) + 1) {
        _P2IIMG band2 = mono;
        band2.xRes = hdpi;
        band2.yRes = vdpi;
        // Only the out-of-memory code ends the call; after any other result the labelling below
        // still decides.
        if (eraseShadow(&band2, 2, lowest) == -1002) {
            return -1002;
        }
        labels.Free();
        if (lbl_main2(monoView, labels, area) != 0) {
            return -1002;
        }
        *blankResult = lowestBottom(labels, size) < 0;
    } else {
        *blankResult = true;
    }

    // the page: 306 mm from the header line, moved to the top of the turned pixels
    int n = trunc(vdpi * 306 / 25.4 + 1);
    if (upright.height < n + lineY) {
        n = upright.height;
    }
    // The height is rounded up to a multiple of 8, then down if that passes the turned block. At
    // 300 dpi 306 mm gives 3615, then 3616; with 3620 rows and lineY 40, n becomes 3620, then
    // 3624, and ends at 3616.
    n = (n + 7) / 8 * 8;
    if (n > upright.height) {
        n = upright.height / 8 * 8;  // the turned block holds no more rows
    }
    // The first term is half the height the canvas gained in the turn. With 3344 rows from 3300,
    // 300 dpi, a top of 10 mm and lineY 40, start is 22 + 59 + 118 + 40 = 239.
    const int start =
        (upright.height - h) / 2 + trunc(vdpi * 5 / 25.4) + trunc(vdpi * top / 25.4) + lineY;
    const int available = std::clamp(upright.height - std::max(start, 0), 0, n);
    if (start > 0 && available > 0) {
        std::memmove(upright.data,
                     upright.data + static_cast<std::size_t>(start) * upright.rowBytes,
                     static_cast<std::size_t>(available) * upright.rowBytes);
    }
    // Rows the move could not supply still hold old content and are painted white. In the case
    // above n is 3344 and 3105 rows are available, so the last 239 are filled.
    if (available < n) {
        std::memset(upright.data + static_cast<std::size_t>(available) * upright.rowBytes, 0xFF,
                    static_cast<std::size_t>(n - available) * upright.rowBytes);
    }
    // A turned face of fewer than 8 rows is rounded down to nothing.
    if (n <= 0) {
        return 1004;
    }
    *out = upright;
    // The page uses the same pixel block as the turned face; only its described height and size
    // shrink, so the handle still stands for the whole block.
    out->height = n;
    out->size = static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(upright.rowBytes);
    out->startX = 0;
    out->startY = 0;
    out->endX = upright.width - 1;
    out->endY = n - 1;
    // Ownership passes to the caller here, after the last return that can fail; set earlier, a
    // failure would leak the pixels.
    holder.keep = true;
    return 0;
}

}  // namespace lv::p2i
