// Trace records of the ESC-command models' buffers and imaging engine.
#pragma once

#include <cstdint>

namespace lv::esc {

/// Start and end marks are written while any trace bit above the lowest four is set.
bool traceMarksOn();
/// One start or end mark (record 0xFFF0) with `length` bytes of data (8 zero bytes when
/// data is null), when traceMarksOn().
void traceMark(const char* text, const void* data = nullptr, std::uint32_t length = 8);
/// The trace mask shares a bit with `mask`.
bool traceOn(std::uint32_t mask);
/// One data record, when the trace mask shares a bit with `mask`.
void traceRecord(std::uint16_t id, std::uint32_t mask, const void* data, std::uint32_t length);

/// Record masks of the imaging threads.
inline constexpr std::uint32_t kTraceMaskAppend = 0x04000302;
inline constexpr std::uint32_t kTraceMaskAppended = 0x02000303;
inline constexpr std::uint32_t kTraceMaskRead = 0x01000304;
inline constexpr std::uint32_t kTraceMaskReadDone = 0x00800305;
inline constexpr std::uint32_t kTraceMaskStep = 0x00200401;

}  // namespace lv::esc
