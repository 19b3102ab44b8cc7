// The found document's sides checked against its print.
#pragma once

#include "lvcrop/CropTypes.h"
#include "lvimg/P2IIMG.h"

namespace lv::crop::detail {

/// Moves out every side of the found document (pos, upward frame) that has the document's
/// print beyond it to the edge the page shows further out. kCropOk, or kCropFewEdges when a
/// side runs through the print and paper and backing are too alike there to show an edge
/// (the page is then kept whole). Pages of other depths than 8 and 32 are left alone.
std::int32_t checkSides(const _P2IIMG& page, _P2IDOCPOS* pos);

}  // namespace lv::crop::detail
