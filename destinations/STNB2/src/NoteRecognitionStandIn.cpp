// Stand-in until the shared OCR controller is in this tree: no recognition is offered, so a
// run that needs it ends with 7 ("FAIL_TO_INIT_OCR_ENGINE") and nothing is handed over
// unrecognised.
#include "lvstnb2/NoteRecognition.h"

namespace lv::stnb2 {

RecognizerFactory libraryRecognizer() { return {}; }

}  // namespace lv::stnb2
