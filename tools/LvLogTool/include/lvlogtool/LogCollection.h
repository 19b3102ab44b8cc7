// Log collection: the current trace ring is dumped, then the connected model's dumps and the
// system log go into one tar archive in a folder the user chose.
#pragma once

#include "lvlogtool/LogTexts.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lv::logtool {

inline constexpr int kArchiveOk = 0;
inline constexpr int kArchiveNoFiles = -50;      // no file list, or no destination
inline constexpr int kArchiveCreate = -48;       // the archive file could not be made
inline constexpr int kArchiveWrite = -36;        // reading a file or writing the archive failed
inline constexpr int kArchiveNameTooLong = -37;  // a file name does not fit a tar header

/// Where the system log is read from (Debian's syslog file; absent on systems without one).
inline constexpr const char* kSystemLogPath = "/var/log/syslog";

/// The connected model's dumps in `folder` (names "<prefix>_log_...bin", in listing order),
/// then the system log when it exists.
std::vector<std::filesystem::path> getALLogBinaryFilePath(
    const std::filesystem::path& folder, const std::filesystem::path& systemLog = kSystemLogPath);
/// "Log_<model>_YYYYMMDD_HHMMSS.tar" of the local time now.
std::string archiveName();
/// Writes a tar archive (POSIX ustar) of the existing files among `files`, each under its
/// own file name, to `archive` (replaced when there). A failure removes the archive.
/// kArchiveOk or a code above.
[[nodiscard]] int writeTarArchive(const std::filesystem::path& archive,
                                  const std::vector<std::filesystem::path>& files);

struct CollectionResult
{
    int code = kArchiveOk;
    std::string archive;  // the archive's file name
    std::string message;  // the text the window appends
};

/// The collection into `destination`: dumps the ring into the log folder (when it can be
/// mapped; a mapping held before stays), lists the files and archives them.
CollectionResult collectLogs(const std::filesystem::path& destination, const LogTexts& texts,
                             const std::filesystem::path& systemLog = kSystemLogPath);

}  // namespace lv::logtool
