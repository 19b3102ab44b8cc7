// The recognition the note document destination uses in the product: the OCR controller
// over the recognition library.
#pragma once

#include "lvstnb2/NoteRecognizer.h"

namespace lv::stnb2 {

/// The product's recognition for one run.
RecognizerFactory libraryRecognizer();

}  // namespace lv::stnb2
