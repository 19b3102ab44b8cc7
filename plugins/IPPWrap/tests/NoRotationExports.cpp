// A library in the rotation library's place that exports none of its entry points, as an older
// or damaged build would: the crop must fail the cut instead of turning the page.
#include "lvplat/Export.h"

LV_EXPORT int LvNoRotationEntryPoints() { return 0; }
