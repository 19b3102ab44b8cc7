// Whole-file replacement that never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace lv::plat {

/// Writes bytes to a temporary file beside path (0600 unless mode is given), fsyncs it and
/// renames it over path. Returns 0, -50 bad argument, -34 disk full, -43 missing folder,
/// -54 permission, -4960 other failure; on failure path is unchanged.
[[nodiscard]] std::int32_t replaceFileAtomically(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes,
                                                 unsigned mode = 0644);

}  // namespace lv::plat
