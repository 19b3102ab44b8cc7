// Console and trace lines of the K6200 device class (source name LvDevCtlK6200).
#pragma once

#include "lvcore/TraceLog.h"

#include <cstdint>
#include <string>

namespace lv::esc::detail {

inline std::string k6200Name(const char* function)
{
    return std::string("LvDevCtlK6200::") + function;
}

/// One console line with the code and its trace line.
inline void k6200Console(int line, const char* function, std::uint32_t code, const char* text)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), "LvDevCtlK6200", function,
                    static_cast<std::int32_t>(code), text);
    LvTraceFailure(k6200Name(function).c_str(), 2, static_cast<std::int32_t>(code), text);
}

/// A level-3 trace-log error of the calibration code.
inline void k6200TraceError(const char* function, std::int16_t kind, std::uint32_t code,
                            const char* text)
{
    if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
        WriteLog(3, k6200Name(function).c_str(), kind, static_cast<std::int32_t>(code), text);
    }
}

/// "Enter Function" and "Exit Function" around an operation.
class K6200Scope
{
public:
    explicit K6200Scope(const char* function) : m_name(k6200Name(function))
    {
        LvTraceEnter(m_name.c_str());
    }
    ~K6200Scope() { LvTraceExit(m_name.c_str()); }
    K6200Scope(const K6200Scope&) = delete;
    K6200Scope& operator=(const K6200Scope&) = delete;

private:
    std::string m_name;
};

}  // namespace lv::esc::detail

#define K6200_SCOPE() const ::lv::esc::detail::K6200Scope k6200Scope_(__func__)
#define K6200_CONSOLE(code, text) \
    ::lv::esc::detail::k6200Console(__LINE__, __func__, (code), (text))
#define K6200_TRACE_FAILURE(code, text)                               \
    LvTraceFailure(::lv::esc::detail::k6200Name(__func__).c_str(), 0, \
                   static_cast<std::int32_t>(code), (text))
