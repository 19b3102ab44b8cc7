// Console and trace lines of the K230 device class (source name LvDevCtlK230).
#pragma once

#include "lvcore/TraceLog.h"

#include <cstdint>
#include <string>

namespace lv::esc::detail {

/// "LvDevCtlK230::" and the function's name.
inline std::string k230Name(const char* function)
{
    return std::string("LvDevCtlK230::") + function;
}

/// One console line with the code and its level-3 trace line.
inline void k230Console(int line, const char* function, std::uint32_t code, const char* text)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), "LvDevCtlK230", function,
                    static_cast<std::int32_t>(code), text);
    LvTraceFailure(k230Name(function).c_str(), 2, static_cast<std::int32_t>(code), text);
}

/// "Enter Function" and "Exit Function" around an operation.
class K230Scope
{
public:
    explicit K230Scope(const char* function) : m_name(k230Name(function))
    {
        LvTraceEnter(m_name.c_str());
    }
    ~K230Scope() { LvTraceExit(m_name.c_str()); }
    K230Scope(const K230Scope&) = delete;
    K230Scope& operator=(const K230Scope&) = delete;

private:
    std::string m_name;
};

}  // namespace lv::esc::detail

#define K230_SCOPE() const ::lv::esc::detail::K230Scope k230Scope_(__func__)
#define K230_CONSOLE(code, text) ::lv::esc::detail::k230Console(__LINE__, __func__, (code), (text))
#define K230_TRACE_FAILURE(code, text)                               \
    LvTraceFailure(::lv::esc::detail::k230Name(__func__).c_str(), 0, \
                   static_cast<std::int32_t>(code), (text))
