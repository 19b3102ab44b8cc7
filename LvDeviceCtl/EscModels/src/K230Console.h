// Console and trace lines of the K230 device class (source name LvDevCtlK230).
#pragma once

#include "EscConsole.h"

#define K230_SCOPE() const ::lv::esc::detail::EscScope k230Scope_("LvDevCtlK230", __func__)
#define K230_CONSOLE(code, text) \
    ::lv::esc::detail::escConsole("LvDevCtlK230", __LINE__, __func__, (code), (text))
#define K230_TRACE_FAILURE(code, text)                                              \
    LvTraceFailure(::lv::esc::detail::escName("LvDevCtlK230", __func__).c_str(), 0, \
                   static_cast<std::int32_t>(code), (text))
