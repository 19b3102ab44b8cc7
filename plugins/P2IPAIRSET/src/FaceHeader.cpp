// The header measurement shared by the joined-page and the one-sided roads.
//
// Method
//   The top 41 mm are smoothed along the rows and binarised at 128; the carrier sheet's top
//   edge and the row of its header line give a strip around the line whose slope is the
//   skew (the image library's skew detector when the line gives no reliable slope). The whole
//   face is then binarised, turned upright by the skew, and measured again on the upright
//   face: the row below the header line, the usable bottom and (joined pages) the vertical
//   line along the fold. Finally the header is painted white.
#include "FaceHeader.h"

#include "lvimg/Gray2Mono.h"
#include "lvimg/Skew.h"
#include "lvp2i/FormalPaper.h"
#include "lvp2i/HeaderErase.h"
#include "lvp2i/MarkMeasure.h"
#include "lvp2i/MeasureHelpers.h"
#include "lvp2i/UniteLog.h"
#include "lvpageproc/ShadowErase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace lv::p2i::detail {

namespace {

constexpr double kMaxSkew = 5.3;  // a steeper line is not the sheet's: taken as straight

struct SmoothHolder
{
    _P2IIMG image;
    ~SmoothHolder() { freeSmoothImage(&image); }
};

struct MonoHolder
{
    _P2IIMG image;
    ~MonoHolder() { P2i_gray2mono_free(nullptr, nullptr, &image); }
};

}  // namespace

MeasuredFace::~MeasuredFace() { free_p2iunite_Image(&deskewed); }

void logValue(const char* format, int value)
{
    if (g_uniteLogMode >= 1) {
        char text[160];
        std::snprintf(text, sizeof text, format, value);
        DebugText(text);
    }
}

void logValue(const char* format, double value)
{
    if (g_uniteLogMode >= 1) {
        char text[160];
        std::snprintf(text, sizeof text, format, value);
        DebugText(text);
    }
}

bool countsAsObject(int x1, int y1, int x2, int y2, int noise)
{
    return x2 - x1 + 1 >= noise || y2 - y1 + 1 >= noise;
}

int measureFaceHeader(p2iunite_ImageControlInf* record, const p2iunite_Image& face,
                      const FaceDumpNames& names, bool findVLine, int notThirtyTwo,
                      MeasuredFace* out)
{
    readUniteLogMode();
    const CABitmap& img = *face.image;
    const int w = img.m_width;
    const int h = img.m_height;
    const int xr = img.m_xres;
    const int yr = img.m_yres;
    if (img.m_depth != 32 || w <= 0 || h <= 0) {
        return notThirtyTwo;
    }
    _P2IIMG colour;
    changeP2IIMG(&colour, &img);

    // the header band, smoothed along its rows
    const int bandHeight = std::min(mmDots(41, yr), h);
    const int frame[4] = {0, bandHeight - 1, 0, w - 1};
    SmoothHolder smooth;
    if (const int rc = getSmoothImage(&colour, &smooth.image, frame); rc != 0) {
        return rc;
    }
    DebugImage(smooth.image, names.smooth);
    CABitmap smoothView;
    changeCABitmap(&smoothView, &smooth.image);
    int offsetDot = 0;
    (void)calcCarrierSheetOffset(&offsetDot, &smoothView);
    logValue("[RESULT]carrierSheet Offset (dot) :%d", offsetDot);
    if (names.offset != nullptr) {
        DebugImage(img, names.offset);
    }

    CABitmap band;
    if (band.alloc(w, bandHeight, 1, ((w + 31) / 32) * 4) != 0) {
        return -1002;
    }
    simple_RGBToMonoImg2(smooth.image.data, smooth.image.width, smooth.image.height,
                         smooth.image.rowBytes, 128, band.m_data, band.m_bpl);
    band.m_xres = img.m_xres;
    band.m_yres = img.m_yres;
    DebugImage(band, names.mark);
    freeSmoothImage(&smooth.image);

    int hLine = 0;
    if (const int rc = calcBlackHLineOffset(band, offsetDot, &hLine); rc != 0 && rc != 1002) {
        return rc;
    }

    // the strip around the header line, and its skew
    const int inset = mmDots(15, xr) - 1;
    ARECT2 strip{inset, mmDots(14, yr) - 1, band.m_width - inset, band.m_height - 1};
    if (hLine != 0) {
        strip.y1 = hLine - mmDots(3, yr);
        strip.y2 = hLine + mmDots(3, yr);
    }
    strip.y1 = std::max(strip.y1, 0);
    strip.y2 = std::min(strip.y2, band.m_height - 1);
    CABitmap stripImage;
    if (stripImage.copy(band, strip) != 0) {
        return -1002;
    }
    stripImage.m_xres = img.m_xres;
    stripImage.m_yres = img.m_yres;
    DebugImage(stripImage, names.skew);
    band.Free();

    double skew = 0;
    int rc = calcCarrierSheetSkew(&skew, stripImage);
    if (rc == 1) {
        if (abmp_skew(stripImage, stripImage.m_xres, skew, 0, const_cast<char*>("P2IUNITE.INI"),
                      10) < 0) {
            return -1002;
        }
    } else if (rc != 0) {
        return -1002;
    }
    logValue("[RESULT]carrierSheetSkew :%lf", skew);
    if (skew < -kMaxSkew || skew > kMaxSkew) {
        skew = 0;
    }
    record->carrierSheetSkew = skew;

    // the whole face in black and white, turned upright
    MonoHolder mono;
    if (pv_ColorToMono(&colour, &mono.image) != 0) {
        return -1002;
    }
    CABitmap monoView;
    changeCABitmap(&monoView, &mono.image);
    if (out->mono.duplicate(monoView) != 0) {
        return -1002;
    }
    out->mono.m_xres = img.m_xres;
    out->mono.m_yres = img.m_yres;
    DebugImage(out->mono, names.mono);
    if (init_p2iunite_Image(&out->deskewed) != 0) {
        return -1002;
    }
    out->deskewed.side = face.side;
    CABitmap& upright = *out->deskewed.image;
    if (upright.rotate(out->mono, -skew, 0) != 0) {
        return -1002;
    }
    upright.m_xres = img.m_xres;
    upright.m_yres = img.m_yres;
    DebugImage(upright, names.deskewed);

    const int wr = upright.m_width;
    const int hr = upright.m_height;
    const double s = skew * 3.141592653589793 / 180.0;
    const int hw = w / 2;
    const int hh = h / 2;
    int y1 = mmDots(14, yr) - 1 + offsetDot;
    int y2 = static_cast<int>((offsetDot + mmDots(20, yr) - 1 - hh) * std::cos(s) +
                              std::fabs(hw * std::sin(s)) + hh);
    if (hLine != 0) {
        const int y0 =
            static_cast<int>(hh + std::cos(s) * (hLine - hh) + std::fabs(hw * std::sin(s)));
        y1 = y0 - mmDots(3, yr);
        y2 = y0 + mmDots(2, yr);
    }
    y1 = std::max(y1, 0);
    y2 = std::min(y2, hr - 1);
    if ((rc = calcInsideYCoorBlackHLine(record, out->deskewed, {0, y1}, {wr - 1, y2})) != 0) {
        return rc;
    }
    record->paperHeightMaxCoor = hr - (mmDots(16.8, yr) - 1);
    logValue("[RESULT]CS Mark Y position :%d", record->basePoint.y);
    if (findVLine) {
        if ((rc = calcXCoorBlackVLine(record, out->deskewed)) != 0) {
            return rc;
        }
        logValue("[RESULT]CS Mark X position :%d", record->basePoint.x);
    }
    return eraseHLine(&out->deskewed, *record);
}

}  // namespace lv::p2i::detail
