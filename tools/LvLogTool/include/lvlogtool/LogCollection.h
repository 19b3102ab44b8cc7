// Log collection: the current trace ring is dumped, then the connected model's dumps, the
// console log of our programs and the system log go into one tar archive in a folder the user
// chose.
#pragma once

#include "lvlogtool/LogTexts.h"
#include "lvplat/CommandRunner.h"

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
/// The archive's name for the system log taken from the journal.
inline constexpr const char* kJournalCopyName = "system.log";

/// Where the collection finds the system log: the syslog file when it exists, otherwise the
/// journal of the previous and the current boot, as text (journalctl through `journal`).
struct SystemLogSource
{
    std::filesystem::path file = kSystemLogPath;
    lv::plat::CommandRunner* journal = &lv::plat::systemCommandRunner();  // null: none
};

/// The connected model's dumps in `folder` (names "<prefix>_log_...bin", in listing order),
/// then the console log's files (lv::plat::consoleLogFiles: the lines our programs write beyond
/// their windows), then the system log file when it exists.
std::vector<std::filesystem::path> getALLogBinaryFilePath(
    const std::filesystem::path& folder, const std::filesystem::path& systemLog = kSystemLogPath);
/// Writes the journal of the previous boot (when there is one) and of the current boot as
/// text into `target`, a new file: 0, or a code (-43 no journalctl; -39 no boot's journal
/// could be read; a file error) with no file left behind.
[[nodiscard]] int writeJournalText(lv::plat::CommandRunner& runner,
                                   const std::filesystem::path& target);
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

/// The collection's first steps, on the main thread (they use the trace mapping the windows
/// share): the ring dumped into the log folder (when it can be mapped; a mapping held before
/// stays), then the files listed.
std::vector<std::filesystem::path> dumpAndListLogs(const SystemLogSource& systemLog = {});
/// The rest, the slow part, on any thread (one collection at a time): the listed files
/// archived into `destination` under a name of the time now, with the journal's text when
/// the system keeps no syslog file (a copy made in the private temporary folder and removed
/// afterwards).
CollectionResult archiveLogs(const std::filesystem::path& destination,
                             const std::vector<std::filesystem::path>& listed,
                             const LogTexts& texts, const SystemLogSource& systemLog = {});

}  // namespace lv::logtool
