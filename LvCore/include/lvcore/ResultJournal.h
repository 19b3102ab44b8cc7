// Result files that a job has begun but not yet put in place under their final names, noted
// on disk so that a start after an abrupt end (kill, crash, power cut) finishes what the
// earlier process left instead of losing its pages or leaving a damaged file.
//
// Threads: any; each note is one small file written atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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

/// The next free name for a result: `name` itself, else name000.ext, name001.ext... (a
/// writer's partial file takes a name too). Empty when none is free.
std::filesystem::path freeResultName(const std::filesystem::path& name);

/// A result whose own folder could not take it (it can no longer be written to, or is gone):
/// its pages are copied into the first of the user's Pictures, Documents and Desktop folders
/// and the home folder (never `name`'s own folder) that is a folder the user can write to,
/// under the next free name there. `copy(target)` makes the copy whole or not at all: 0, -48
/// when the name was taken meanwhile, or another code (the next folder is tried). Returns
/// the name the pages got, or empty when no folder took them. Logs either way.
std::filesystem::path keepResultElsewhere(
    const std::filesystem::path& name,
    const std::function<std::int32_t(const std::filesystem::path&)>& copy);

/// The pages of `file` were kept at `keptAt` by keepResultElsewhere. With `partialLeft` (its
/// partial file could not be removed from a folder that cannot be written to) the note stays,
/// so that a later start removes the partial file once it can, without putting the pages in
/// place a second time; otherwise the note goes.
void resultKeptElsewhere(const std::filesystem::path& file, const std::filesystem::path& keptAt,
                         bool partialLeft);

struct RecoveredResult
{
    std::filesystem::path file;  // where the pages are now
    std::size_t pages = 0;       // 0: taken from a complete file, not counted
    /// Empty when the file is where it belongs; else the name it belonged at, whose folder
    /// could not take it (file is then in a folder of keepResultElsewhere).
    std::filesystem::path wanted;
};

/// For every note: a partial file is completed with the pages that reached it whole (or
/// removed when none did) and takes its name, and a complete file that has not reached its
/// destination is copied there. Names already taken are never replaced: the file gets the
/// next free name with "000", "001"... before its extension. A folder that cannot take the
/// file (read-only, gone) sends it to keepResultElsewhere; a partial file that cannot be
/// completed where it is (its file or disk cannot be written) is completed as a copy there.
/// A note goes once its file is in place or nothing of it is left; a note whose file no folder
/// took stays for the next start and is listed in *waiting (optional): file is where its pages
/// are now, wanted the name it belongs at. A partial file that cannot be read (an I/O error,
/// not a torn last page) is left unchanged with its note, logged and listed in *waiting; a
/// note that cannot be read is kept and logged. Returns the files put in place.
std::vector<RecoveredResult> recoverInterruptedResults(
    std::vector<RecoveredResult>* waiting = nullptr);

/// A result that its folder could not take while the program was ending, when nobody sees an
/// alert: kept (one small file in the notes' folder) to be told at the next start.
struct ResultNotice
{
    std::filesystem::path wanted;  // where it belonged
    std::filesystem::path placed;  // where its pages are; empty: no folder took them
    bool folderGone = false;       // its folder was gone; else it could not be written to
};
void keepNoticeForNextStart(const ResultNotice& notice);
/// The notices kept by earlier runs, oldest first; they are forgotten as they are returned.
std::vector<ResultNotice> takeNoticesOfEarlierRuns();

/// The folder of the notes.
std::filesystem::path resultJournalDir();

}  // namespace lv::core
