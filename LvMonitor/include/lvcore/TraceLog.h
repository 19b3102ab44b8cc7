// The trace ring shared with the log tool, text trace lines and console lines.
#pragma once

#include <atomic>
#include <cstdint>

/// Trace switch mask: callers test (dwTrcOnOffFlg & mask) != 0 before building a record,
/// e.g. kTraceMaskWriteLog before WriteLog. 0xFFFF0000 unless "LvLogLevel" says otherwise.
extern std::atomic<std::uint32_t> dwTrcOnOffFlg;

inline constexpr std::uint32_t kTraceMaskWriteLog = 0x80000601;
inline constexpr std::uint32_t kTraceMaskSysLog = 0x40000701;

/// Creates the trace file, its semaphores and header. Failures are printed and leave the
/// process without a trace (every later write is skipped).
void InitLog();
/// Unmaps and deletes the trace file; result of the last library call (callers ignore it).
int TerminateLog();
/// Appends one record; dropped when the lock is busy for three tries, there is no trace
/// file, or the record would exceed 65,535 bytes. Never blocks longer than about 9 ms.
int WriteTraceLog(std::uint16_t recordId, std::uint32_t dataLength, const void* data,
                  const char* text);
/// Walks the ring from the newest record (prev == nullptr) to older ones. The caller holds
/// the trace lock. *contiguous receives the bytes of the record before the end of the file.
void* TraceLogDataPop(const void* prev, std::uint16_t* contiguous);
/// Formats one dated text line and stores it as record 0x601. Kind: 0 plain, 1 errno,
/// 2 hexadecimal, 3 localized message of the code.
void WriteLog(std::uint16_t level, const char* function, std::int16_t kind, std::int32_t code,
              const char* text);
/// One console line, not gated by the mask.
void ConsoleLogPrint(std::uint16_t line, const char* file, const char* function,
                     std::int32_t code, const char* text);
/// Fills 12 bytes: processor count, system version bytes, kernel release bytes.
int GetSysInfo(std::uint8_t* info12);
/// Dotted version text to four bytes. 0, 1 for a null text, 2 out of memory.
int Str2Int(const char* dotted, std::uint8_t* out4);

/// "Enter Function"/"Exit Function" lines under a function's qualified name.
inline void LvTraceEnter(const char* function)
{
    if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
        WriteLog(0, function, 0, 0, "Enter Function");
    }
}
inline void LvTraceExit(const char* function)
{
    if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
        WriteLog(0, function, 0, 0, "Exit Function");
    }
}
/// A failure line (level 3).
inline void LvTraceFailure(const char* function, std::int16_t kind, std::int32_t code,
                           const char* text)
{
    if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
        WriteLog(3, function, kind, code, text);
    }
}
