// The exported entry points of libIPPWrap.so, found by name with dlsym.
#include "lvipp/IPPWrap.h"
#include "lvplat/Bands.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"

namespace {

// The library is linked to stay loaded once opened, so its page steps keep their band
// helpers (threads running its code) for the next page.
[[maybe_unused]] const bool g_bandHelpersKept = (lv::plat::keepBandHelpers(), true);

}  // namespace

// Hands its arguments unchanged to the function of the same name in lv::ipp, through guardCall
// with the entry's name and kRotateFailed. The lv::ipp:: qualifier is needed: the bare name would
// find this global function and call it again without end.
LV_EXPORT std::int32_t DeskewImageWithIPP(LVIMG* page, ImageDescription* description, LVIMG** out,
                                          double angle, std::int32_t interpolation, bool fillWhite)
{
    return lv::guardCall("DeskewImageWithIPP", lv::ipp::kRotateFailed, [&] {
        return lv::ipp::DeskewImageWithIPP(page, description, out, angle, interpolation, fillWhite);
    });
}

// Turns the page onto itself. On kNotInPlace the page is untouched, so the caller can still use
// DeskewImageWithIPP. A non-null drawn gets each finished row, possibly from several threads at
// once and not in page order; its row pointer is good only during the call, since the line buffer
// is reused.
LV_EXPORT std::int32_t DeskewImageInPlaceWithIPP(LVIMG* page, ImageDescription* description,
                                                 double angle, std::int32_t interpolation,
                                                 bool fillWhite, lv::ipp::DrawnRow drawn,
                                                 void* context)
{
    return lv::guardCall("DeskewImageInPlaceWithIPP", lv::ipp::kRotateFailed, [&] {
        return lv::ipp::DeskewImageInPlaceWithIPP(page, description, angle, interpolation,
                                                  fillWhite, drawn, context);
    });
}

// cropRect is read and, on success alone, rewritten in the new canvas's frame.
LV_EXPORT std::int32_t DeskewImageWithIPPEx(LVIMG* page, ImageDescription* description, LVIMG** out,
                                            double angle, std::int32_t interpolation,
                                            bool fillWhite, Rect* cropRect)
{
    return lv::guardCall("DeskewImageWithIPPEx", lv::ipp::kRotateFailed, [&] {
        return lv::ipp::DeskewImageWithIPPEx(page, description, out, angle, interpolation,
                                             fillWhite, cropRect);
    });
}

// The caller owns kept and must size it exactly to the crop rectangle.
LV_EXPORT std::int32_t DeskewKeptPartWithIPP(LVIMG* page, ImageDescription* description,
                                             LVIMG* kept, double angle, std::int32_t interpolation,
                                             bool fillWhite, Rect* cropRect)
{
    return lv::guardCall("DeskewKeptPartWithIPP", lv::ipp::kRotateFailed, [&] {
        return lv::ipp::DeskewKeptPartWithIPP(page, description, kept, angle, interpolation,
                                              fillWhite, cropRect);
    });
}

// Takes quarter and half turns only; any other angle gives kNotQuarterTurn.
LV_EXPORT std::int32_t RotateImageWithIPP(LVIMG* page, ImageDescription* description, LVIMG** out,
                                          double angle, std::int32_t interpolation)
{
    return lv::guardCall("RotateImageWithIPP", lv::ipp::kRotateFailed, [&] {
        return lv::ipp::RotateImageWithIPP(page, description, out, angle, interpolation);
    });
}

// On success destination->data and *out share the same pixels, so disposing of *out also ends
// destination's.
LV_EXPORT std::int32_t UniteImageIplRotateImage(ABITMAP* destination, const ABITMAP* source,
                                                double angle, LVIMG** out)
{
    return lv::guardCall("UniteImageIplRotateImage", lv::ipp::kUniteFailed, [&] {
        return lv::ipp::UniteImageIplRotateImage(destination, source, angle, out);
    });
}

// Needs no guardCall, as it only assigns four numbers and returns bottom.
LV_EXPORT std::int16_t LvSetRect(Rect* rect, std::int16_t left, std::int16_t top,
                                 std::int16_t right, std::int16_t bottom)
{
    return lv::ipp::LvSetRect(rect, left, top, right, bottom);
}
