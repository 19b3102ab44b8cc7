// Console and trace lines of the command-block sources (source file name LvDevCtl8830).
#pragma once

#include "lvcore/TraceLog.h"

#include <cstdint>

namespace lv::cmdblock::detail {

/// One console line with the code and its level-3 trace line.
inline void console(int line, const char* function, std::uint32_t code, const char* text)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), "LvDevCtl8830", function,
                    static_cast<std::int32_t>(code), text);
    LvTraceFailure(function, 2, static_cast<std::int32_t>(code), text);
}

}  // namespace lv::cmdblock::detail

#define LV_CONSOLE(code, text) ::lv::cmdblock::detail::console(__LINE__, __func__, (code), (text))
