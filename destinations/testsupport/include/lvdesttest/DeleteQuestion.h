// The keys of a question that deletes files, checked on the request the alert port was given.
#pragma once

#include "lvplat/AlertPort.h"

#include <string>

namespace lv::desttest {

/// "" when neither Return (the request's default button) nor Esc (its escape button) presses
/// the button titled `deleting`, and Esc presses one; else which key is wrong.
inline std::string keysThatDelete(const lv::plat::AlertRequest& request,
                                  const std::string& deleting)
{
    const auto titleOf = [&](int index) {
        return index >= 1 && index <= static_cast<int>(request.buttons.size())
                   ? request.buttons[static_cast<std::size_t>(index - 1)]
                   : std::string();
    };
    std::string wrong;
    if (titleOf(request.defaultButton >= 1 ? request.defaultButton : 1) == deleting) {
        wrong += "Return presses " + deleting + "; ";
    }
    const std::string onEsc = titleOf(request.escapeButton);
    if (onEsc.empty()) {
        wrong += "Esc presses no button; ";
    } else if (onEsc == deleting) {
        wrong += "Esc presses " + deleting + "; ";
    }
    return wrong;
}

}  // namespace lv::desttest
