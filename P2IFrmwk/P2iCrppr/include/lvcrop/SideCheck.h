// The found document's sides checked against its print.
#pragma once

#include "lvcrop/CropTypes.h"
#include "lvimg/P2IIMG.h"

namespace lv::crop::detail {

/// Moves out every side of the found document (pos, upward frame) that has the document's
/// print beyond it to the edge the page shows further out. kCropOk, or kCropFewEdges when a
/// side runs through the print and paper and backing are too alike there to show an edge
/// (the page is then kept whole). Pages of other depths than 8 and 32 are left alone.
/// *sheetUnseen, when given, tells whether the page was kept whole because no side of the
/// sheet was found at all (bare paper beyond a side, no edge further out): the found skew is
/// then the print's, not the sheet's.
std::int32_t checkSides(const _P2IIMG& page, _P2IDOCPOS* pos, bool* sheetUnseen = nullptr);

}  // namespace lv::crop::detail
