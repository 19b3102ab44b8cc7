// For device tests that run without a trace file: the trace switched off while one lives.
// With the trace on and no file, every trace line of every transfer says so in the console
// log, a file opened again for each line: most of the work of a test that polls a scanner.
#pragma once

#include "lvcore/TraceLog.h"

#include <cstdint>

class NoTraceFile
{
public:
    NoTraceFile() : m_mask(dwTrcOnOffFlg.exchange(0)) {}
    ~NoTraceFile() { dwTrcOnOffFlg = m_mask; }
    NoTraceFile(const NoTraceFile&) = delete;
    NoTraceFile& operator=(const NoTraceFile&) = delete;

private:
    std::uint32_t m_mask;
};
