// Engine-internal helpers for log records and pixel buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lv::crop::detail {

// Source unit names of the log records.
inline constexpr const char* kUnitCore = "P2iCrppr_core";
inline constexpr const char* kUnitSub = "P2iCrppr_sub";
inline constexpr const char* kUnitK6200 = "P2iCrppr_k6200";

/// The "[ERROR]" "MemoryAllocate" record, written at log level 3 or more.
void logMemoryError(const char* unit, int line);

/// A cleared pixel buffer of size bytes (delete[]), or null when memory runs out.
std::uint8_t* allocPixels(std::size_t size);

}  // namespace lv::crop::detail
