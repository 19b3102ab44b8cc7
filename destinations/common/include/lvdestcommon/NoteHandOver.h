// The hand-over to the note application shared by the note destinations: the application is
// found by the bundle id their launcher description names ("AppBundleID"), and its importer
// command runs once per file with the file's path as one argument (an argument vector, never
// a shell) and is waited for, so the caller may delete the files once the call returns.
// Any thread (the destinations call it on their worker thread); no shared state.
#pragma once

#include "lvplat/AppRegistry.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::dest {

/// The results each destination's build answers with.
struct NoteHandOverCodes
{
    std::int32_t missingFile;  // a file to hand over is missing (its path is given back)
    std::int32_t failed;       // the application cannot be started or an import failed
    std::int32_t cancelled;    // the user stopped waiting for the importer
};
inline constexpr NoteHandOverCodes kDocumentNoteCodes{0x100, 0x102, 0x103};  // the STNB2 bundle
inline constexpr NoteHandOverCodes kImageNoteCodes{-42, -41, -128};          // EvernoteNote

/// The note application registered for bundleId (a `.app` under the install root, or a
/// desktop entry whose X-Lumivane-BundleId or desktop-file id is bundleId); none when there
/// is no such application or it lies in the trash.
std::optional<lv::plat::AppInfo> createGetAppURLWithBundleIDs(std::string_view bundleId);

/// The argument vector that imports one file: a `.app`'s executable with the path, or the
/// desktop entry's Exec with its file code filled by the path. Empty when the application
/// has neither.
std::vector<std::string> importCommand(const lv::plat::AppInfo& app,
                                       const std::filesystem::path& file);

/// Starts the application: without documents it checks that the importer can be started
/// (an import of it still running counts as started). With flag 1 and documents, each
/// document must exist and the importer is started for each (not waited for).
/// 0; -50 no application or an empty document list; codes.missingFile with *missing set when
/// a document is missing; -10814 no importer command; -43 / -54 its program is missing or
/// not executable; other start failures as the process launcher answers them.
std::int32_t launchApplication(const lv::plat::AppInfo* app,
                               const std::vector<std::filesystem::path>* documents, int flag,
                               const NoteHandOverCodes& codes, std::string* missing = nullptr);

/// Runs the importer for each file in order and waits for it: 0 when every run exits with 0;
/// -50 nothing to run; codes.failed (logged with the file and exit status) at the first run
/// that cannot be started or does not exit with 0, the later files are not imported. Once
/// *cancel turns true (the user stopped waiting) the running importer is asked to end and
/// the answer is codes.cancelled.
std::int32_t ExecuteImportCommands(const lv::plat::AppInfo& app,
                                   const std::vector<std::filesystem::path>& files,
                                   const NoteHandOverCodes& codes,
                                   const std::atomic<bool>* cancel = nullptr);

/// One note per file, in list order: 0; -50 (logged) no files or no application;
/// codes.missingFile with *missing set (logged) when a file is missing, nothing is started
/// then; codes.failed when the application cannot be started or an import fails;
/// codes.cancelled when *cancel turned true meanwhile.
std::int32_t LaunchEvernoteWithAS(const std::vector<std::filesystem::path>* files,
                                  const lv::plat::AppInfo* app, const NoteHandOverCodes& codes,
                                  std::string* missing = nullptr,
                                  const std::atomic<bool>* cancel = nullptr);

}  // namespace lv::dest
