// Whole-file reads, and whole-file replacement that never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace lv::plat {

/// Writes bytes to a temporary file beside path (created 0600 with O_EXCL|O_NOFOLLOW, given
/// `mode` exactly before the rename), fsyncs it, renames it over path and fsyncs the folder.
/// Returns 0, -50 bad argument, -34 disk full, -43 missing folder, -54 permission, -44
/// read-only volume, -36 I/O error, -4960 other failure (errno through lv::os::fromErrno);
/// on failure path is unchanged and no temporary file is left. Any thread.
[[nodiscard]] std::int32_t replaceFileAtomically(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes,
                                                 unsigned mode = 0644);

/// The same for a new file: the bytes appear under path whole or not at all, and an existing
/// file (or link) of that name is never replaced (-48). The file gets 0666 less the umask.
[[nodiscard]] std::int32_t createFileAtomically(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes);

/// Renames from to to in one step, never over an existing file or link (-48); both in one
/// folder or at least on one volume. 0 or the codes above. Any thread.
[[nodiscard]] std::int32_t renameNoReplace(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

/// Makes the folder's own changes (files made, renamed or removed in it) durable. 0 (also on
/// a file system that has no such state to sync), -43 missing folder, -50 not a folder, or the
/// failure's code (-36 I/O error...). Any thread.
[[nodiscard]] std::int32_t syncFolder(const std::filesystem::path& dir);

/// Copies the regular file `from` to `to` through a temporary file beside `to` that is synced
/// before it takes the name, so `to` holds the old file or the whole copy, never part of one.
/// With `replace` an existing `to` is replaced, otherwise the copy fails with -48. The copy
/// gets 0666 less the umask. 0, -43 missing source, -50 source not a regular file, or the
/// codes above. Any thread.
[[nodiscard]] std::int32_t copyFileAtomically(const std::filesystem::path& from,
                                              const std::filesystem::path& to, bool replace);

/// Opens a file for reading without waiting on it: a FIFO, a device or a socket is refused
/// before anything is read, as is a link when `followLinks` is false. The descriptor (close
/// it) in *fd and the size in *size. 0, -43 missing file or folder, -50 not a regular file
/// or null outputs, -54 permission, -4960 other failure. Any thread.
[[nodiscard]] std::int32_t openRegularFile(const std::filesystem::path& path, int* fd,
                                           std::uint64_t* size, bool followLinks = true);

/// Reads a whole regular file of at most maxBytes into *out (cleared first). Returns 0,
/// -43 missing file or folder, -50 null out, -4960 anything else (unreadable, not a
/// regular file, larger than maxBytes). A FIFO or device is refused without waiting on it.
/// Any thread.
[[nodiscard]] std::int32_t readWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                                         std::string* out);

}  // namespace lv::plat
