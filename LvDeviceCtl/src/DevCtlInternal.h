// Helpers shared by the device-control sources: console and trace lines, thread records.
#pragma once

#include "lvcore/TraceLog.h"
#include "lvdevctl/LvDevCtl.h"

#include <cstdint>
#include <thread>

namespace lv::devctl::detail {

/// One console line (source file LvDevCtl) and its level-3 trace line.
inline void fail(int line, const char* function, std::uint32_t code, const char* text)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), "LvDevCtl", function,
                    static_cast<std::int32_t>(code), text);
    LvTraceFailure(function, 2, static_cast<std::int32_t>(code), text);
}

/// "Enter Function" and "Exit Function" around a scope.
class Scope
{
public:
    explicit Scope(const char* function) : m_function(function) { LvTraceEnter(m_function); }
    ~Scope() { LvTraceExit(m_function); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const char* m_function;
};

}  // namespace lv::devctl::detail

struct LvDevCtl::Threads
{
    std::thread button;
    std::thread scan;
    std::thread transfer;  // started and joined by the scan thread
};
