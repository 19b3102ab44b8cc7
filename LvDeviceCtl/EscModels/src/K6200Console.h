// Console and trace lines of the K6200 device class (source name LvDevCtlK6200).
#pragma once

#include "EscConsole.h"

namespace lv::esc::detail {

/// A level-3 trace-log error of the calibration code.
inline void k6200TraceError(const char* function, std::int16_t kind, std::uint32_t code,
                            const char* text)
{
    if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
        WriteLog(3, escName("LvDevCtlK6200", function).c_str(), kind,
                 static_cast<std::int32_t>(code), text);
    }
}

}  // namespace lv::esc::detail

#define K6200_SCOPE() const ::lv::esc::detail::EscScope k6200Scope_("LvDevCtlK6200", __func__)
#define K6200_CONSOLE(code, text) \
    ::lv::esc::detail::escConsole("LvDevCtlK6200", __LINE__, __func__, (code), (text))
#define K6200_TRACE_FAILURE(code, text)                                              \
    LvTraceFailure(::lv::esc::detail::escName("LvDevCtlK6200", __func__).c_str(), 0, \
                   static_cast<std::int32_t>(code), (text))
