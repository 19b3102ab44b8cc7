// Whole-file replacement that never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace lv::plat {

/// Writes bytes to a temporary file beside path (created 0600 with O_EXCL|O_NOFOLLOW, given
/// `mode` exactly before the rename), fsyncs it, renames it over path and fsyncs the folder.
/// Returns 0, -50 bad argument, -34 disk full, -43 missing folder, -54 permission, -44
/// read-only volume, -36 I/O error, -4960 other failure (errno through lv::os::fromErrno);
/// on failure path is unchanged and no temporary file is left. Any thread.
[[nodiscard]] std::int32_t replaceFileAtomically(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes,
                                                 unsigned mode = 0644);

}  // namespace lv::plat
