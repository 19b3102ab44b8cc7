// Console and trace lines of the ESC device classes, named after the class that writes them.
#pragma once

#include "lvcore/TraceLog.h"

#include <cstdint>
#include <string>

namespace lv::esc::detail {

/// The class's name, "::" and the function's name.
inline std::string escName(const char* cls, const char* function)
{
    return std::string(cls) + "::" + function;
}

/// One console line with the code and its level-3 trace line.
inline void escConsole(const char* cls, int line, const char* function, std::uint32_t code,
                       const char* text)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), cls, function,
                    static_cast<std::int32_t>(code), text);
    LvTraceFailure(escName(cls, function).c_str(), 2, static_cast<std::int32_t>(code), text);
}

/// "Enter Function" and "Exit Function" around an operation.
class EscScope
{
public:
    EscScope(const char* cls, const char* function) : m_name(escName(cls, function))
    {
        LvTraceEnter(m_name.c_str());
    }
    ~EscScope() { LvTraceExit(m_name.c_str()); }
    EscScope(const EscScope&) = delete;
    EscScope& operator=(const EscScope&) = delete;

private:
    std::string m_name;
};

}  // namespace lv::esc::detail

// In the shared ESC device base: named after the model's source class.
#define ESC_SCOPE() const ::lv::esc::detail::EscScope escScope_(sourceName(), __func__)
#define ESC_CONSOLE(code, text) \
    ::lv::esc::detail::escConsole(sourceName(), __LINE__, __func__, (code), (text))
#define ESC_TRACE_FAILURE(code, text)                                             \
    LvTraceFailure(::lv::esc::detail::escName(sourceName(), __func__).c_str(), 0, \
                   static_cast<std::int32_t>(code), (text))
