// Stand-in for the processing entry points until the uniting routines are built: they make
// nothing and say so.
#include "lvp2i/CarrierSheetProcessing.h"
#include "lvp2i/P2iErrors.h"

namespace lv::p2i {

int p2iunite_processCarrierSheetImage(_P2IIMG*, ABMPHANDLE*, int*, _P2IIMG, _P2IIMG, int, int, int,
                                      int, unsigned short)
{
    return kP2iUnitingNotBuilt;
}

int p2iunite_processCarrierSheetImage2(_P2IIMG*, ABMPHANDLE*, int*, _P2IIMG, _P2IIMG, int, int, int,
                                       OFFSET_OPT*, int, bool*)
{
    return kP2iUnitingNotBuilt;
}

}  // namespace lv::p2i
