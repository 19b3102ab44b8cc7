// The trace ring shared with the log tool, text trace lines and console lines.
#pragma once

#include <atomic>
#include <cstdint>

/// Every record category switched on: the mask's value unless "LvLogLevel" says otherwise.
inline constexpr std::uint32_t kTraceFlagsAllOn = 0xFFFF0000;

/// Trace switch mask: callers test (dwTrcOnOffFlg & mask) != 0 before building a record,
/// e.g. kTraceMaskWriteLog before WriteLog. 0xFFFF0000 unless "LvLogLevel" says otherwise.
extern std::atomic<std::uint32_t> dwTrcOnOffFlg;

inline constexpr std::uint32_t kTraceMaskWriteLog = 0x80000601;
inline constexpr std::uint32_t kTraceMaskSysLog = 0x40000701;

/// Results of WriteTraceLog (callers may ignore them) and TerminateLog without a trace.
inline constexpr int kTraceStored = 0;
inline constexpr int kTraceNoFile = -1;   // no trace file in this process
inline constexpr int kTraceTooLong = -2;  // the record would exceed 65,535 bytes
inline constexpr int kTraceBusy = -3;     // the lock stayed busy for three tries

/// Creates the trace file (logsDir()/".lvlogbuf.sharemem0001", mode 0600), its two per-user
/// semaphores and header, and reads "LvLogLevel" from the main bundle's Info.plist. Failures
/// are printed and leave the process without a trace (every later write is skipped). Call
/// on the main thread at start-up; a second call replaces the first trace.
void InitLog();
/// Unmaps and deletes the trace file once no other thread is writing; result of the last
/// library call (callers ignore it), kTraceNoFile without a trace. Main thread, at the end.
int TerminateLog();
/// Appends one record; dropped when the lock is busy for three tries, there is no trace
/// file, or the record would exceed 65,535 bytes. Never blocks longer than about 6 ms. Any
/// thread. A null data pointer with a length stores zero bytes.
int WriteTraceLog(std::uint16_t recordId, std::uint32_t dataLength, const void* data,
                  const char* text);
/// Walks the ring from the newest record (prev == nullptr) to older ones. The caller holds
/// the trace lock. *contiguous receives the bytes of the record before the end of the file;
/// the rest continues at file offset 316. Null at the end of the walk or a record length
/// below 24. It does not stop by itself once the walk has gone round the ring: callers
/// stop when the lengths they visited would exceed 1 MiB.
void* TraceLogDataPop(const void* prev, std::uint16_t* contiguous);
/// Formats one dated text line and stores it as record 0x601. Kind: 0 plain, 1 errno,
/// 2 hexadecimal, 3 localized message of the code.
void WriteLog(std::uint16_t level, const char* function, std::int16_t kind, std::int32_t code,
              const char* text);
/// One console line, not gated by the mask.
void ConsoleLogPrint(std::uint16_t line, const char* file, const char* function, std::int32_t code,
                     const char* text);
/// Fills 12 bytes: processor count, system version bytes, kernel release bytes. 0, the
/// errno of uname, or Str2Int's result; a null pointer stores nothing.
int GetSysInfo(std::uint8_t* info12);
/// Dotted version text to four bytes (the low byte of each of the first four numbers,
/// missing ones 0). 0, 1 for a null text or output.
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
