// The manager's windows' forms: one .ui file per window in forms/, compiled in and listed by
// the build (FormIncludes.inc, FormEntries.inc).
#include "lvui/Forms.h"

#include "FormIncludes.inc"

namespace lv::ui {

const lv::plat::FormTable& forms()
{
    static const lv::plat::FormTable table = {
#include "FormEntries.inc"
    };
    return table;
}

}  // namespace lv::ui
