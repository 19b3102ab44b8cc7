// Trace records of the ESC-command models' buffers and imaging engine.
#include "EscTrace.h"

#include "lvcore/TraceLog.h"

namespace lv::esc {

namespace {
// Filters trace output by the global flag word before anything reaches WriteTraceLog(). The flag
// is loaded afresh on each test, so a changed mask applies from the next record on.
constexpr std::uint16_t kMarkRecord = 0xFFF0;
constexpr std::uint32_t kMarkMask = 0xFFFFFFF0;
}  // namespace

bool traceMarksOn() { return (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kMarkMask) != 0; }

bool traceOn(std::uint32_t mask)
{
    return (dwTrcOnOffFlg.load(std::memory_order_relaxed) & mask) != 0;
}

void traceMark(const char* text, const void* data, std::uint32_t length)
{
    if (!traceMarksOn()) {
        return;
    }
    static constexpr std::uint8_t kZeros[8] = {};
    if (data == nullptr) {
        // Pointer and length are replaced together, so a longer length from the caller cannot read
        // past the eight zeros.
        data = kZeros;
        length = sizeof kZeros;
    }
    WriteTraceLog(kMarkRecord, length, data, text);
}

void traceRecord(std::uint16_t id, std::uint32_t mask, const void* data, std::uint32_t length)
{
    if (traceOn(mask)) {
        WriteTraceLog(id, length, data, nullptr);
    }
}

}  // namespace lv::esc
