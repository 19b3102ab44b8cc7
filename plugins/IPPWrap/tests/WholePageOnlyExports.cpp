// A rotation library that turns whole pages only, as one built before the kept-part turn: the
// tests' reference for the crop's kept part and its way back to the whole-page turn.
#include "lvipp/IPPWrap.h"
#include "lvplat/Export.h"

LV_EXPORT std::int32_t DeskewImageWithIPPEx(LVIMG* page, ImageDescription* description, LVIMG** out,
                                            double angle, std::int32_t interpolation,
                                            bool fillWhite, Rect* cropRect)
{
    return lv::ipp::DeskewImageWithIPPEx(page, description, out, angle, interpolation, fillWhite,
                                         cropRect);
}
