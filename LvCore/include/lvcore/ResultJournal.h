// Result files that a job has begun but not yet put in place under their final names, noted
// on disk so that a start after an abrupt end (kill, crash, power cut) finishes what the
// earlier process left instead of losing its pages or leaving a damaged file.
//
// Threads: any; each note is one small file written atomically.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace lv::core {

/// Notes that `file` is being written (its pages under the writer's partial name until it
/// is complete) and belongs at `destination` once complete (the same path when it is
/// written in place). A later note of the same file replaces this one.
void noteResultPending(const std::filesystem::path& file, const std::filesystem::path& destination);

/// `file` was completed by its writer: a file written in place is done and its note goes; a
/// file that still has to reach another destination keeps its note.
void resultFileCompleted(const std::filesystem::path& file);

/// `file` reached its destination or was given up: its note goes.
void forgetResult(const std::filesystem::path& file);

struct RecoveredResult
{
    std::filesystem::path file;  // where the pages are now
    std::size_t pages = 0;       // 0: taken from a complete file, not counted
};

/// For every note: a partial file is completed with the pages that reached it whole (or
/// removed when none did) and takes its name, and a complete file that has not reached its
/// destination is copied there. Names already taken are never replaced: the file gets the
/// next free name with "000", "001"... before its extension. Every note is gone afterwards.
/// Returns the files put in place.
std::vector<RecoveredResult> recoverInterruptedResults();

/// The folder of the notes.
std::filesystem::path resultJournalDir();

}  // namespace lv::core
