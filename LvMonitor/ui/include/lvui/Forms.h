// The forms of the manager's windows (this library's forms/ folder), by name.
#pragma once

#include "lvplat/Forms.h"

namespace lv::ui {

const lv::plat::FormTable& forms();

}  // namespace lv::ui
