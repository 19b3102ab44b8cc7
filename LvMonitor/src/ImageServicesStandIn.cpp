// STAND-IN, to be replaced: the image library (P2i_gray_scale, P2i_gray2mono,
// P2i_gray2mono_free, pv_copystruct_P2I2abmp, abmp_skew, color_skew_degree) provides these
// entry points in later work; that work deletes this file and links its own definitions.
// Until then each one does nothing and answers kImageLibraryNotAvailable, so no caller
// mistakes it for a judgement or a result.
// The definitions are weak: a real definition linked into the same program takes their place.
#include "lvcore/ImageServicesEntryPoints.h"

#define LV_STAND_IN __attribute__((weak))

LV_STAND_IN int P2i_gray_scale(const _P2IIMG*, const std::uint32_t[4], _P2IIMG*)
{
    return kImageLibraryNotAvailable;
}

LV_STAND_IN int P2i_gray2mono(const _P2IIMG*, const std::int32_t[2], _P2IIMG*)
{
    return kImageLibraryNotAvailable;
}

LV_STAND_IN int P2i_gray2mono_free(int, int, _P2IIMG*)
{
    return 0;  // the stand-in of P2i_gray2mono never hands out a buffer
}

LV_STAND_IN int pv_copystruct_P2I2abmp(const _P2IIMG*, ABITMAP*, int)
{
    return kImageLibraryNotAvailable;
}

LV_STAND_IN int abmp_skew(ABITMAP*, int, double*, int, int, int)
{
    return kImageLibraryNotAvailable;
}

LV_STAND_IN int color_skew_degree(const _P2IIMG*, double*, int)
{
    return kImageLibraryNotAvailable;
}
