// Reading order of a page's word-result list.
#pragma once

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

/// Joins the pieces of one printed line that stand as separate lines of the list (a layout
/// analysis that cut the line between two blocks): each joined line takes the place of its
/// earliest piece, with a space node where the cut parted two words of spaced writing. The
/// nodes are relinked, the line ends between pieces released; a list without such pieces is
/// left untouched.
void joinLineFragments(tagPAGEOCRWORDRESULT** list);

}  // namespace lv::ocr
