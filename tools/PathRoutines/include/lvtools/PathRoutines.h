// Where the product keeps its files (install tree, preference files, save folders, work
// folders), the standard mode of an installed file, and the checks and changes the
// command-line support tools make. Plain functions without state; main thread only.
//
// Codes: 0; -3 an owner change left another owner; -43 missing file; -50 bad argument or
// not the expected kind of object; -61 a mode change was refused; -108 no memory; -120
// folder missing or not listable; 20002 a required program is missing; a program's
// non-zero exit status as it is.
#pragma once

#include "lvplat/Clock.h"
#include "lvplat/CommandRunner.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::tools {

namespace fs = std::filesystem;

inline constexpr std::int32_t kOwnerUnchanged = -3;
inline constexpr std::int32_t kFileNotFound = -43;
inline constexpr std::int32_t kParamErr = -50;
inline constexpr std::int32_t kModeChangeFailed = -61;
inline constexpr std::int32_t kMemFull = -108;
inline constexpr std::int32_t kFolderNotFound = -120;
inline constexpr std::int32_t kProgramMissing = 20002;
/// What a refused owner change gives: the exit status of the system's owner-change program.
inline constexpr std::int32_t kOwnerChangeRefused = 1;

/// Volume kinds of CheckPathType.
inline constexpr int kPathTypeUnknown = -1;  // no path, or no file-system information
inline constexpr int kPathTypeLocal = 0;
inline constexpr int kPathTypeAfp = 1;
inline constexpr int kPathTypeSmb = 2;
inline constexpr int kPathTypeWebDav = 3;

/// The main application's settings file, in the preferences folder.
inline constexpr const char* kMainSettingsFile = "jp.co.orv.Lumivane.V10L10.plist";
inline constexpr const char* kConfigFilePrefix = "jp.co.orv.Lumivane.";

/// The install tree (the product's installation folder).
fs::path GetLumivaneFolder();
/// The user's preferences folder, not created; none when it cannot be named.
std::optional<fs::path> GetPrefsPath();

/// True when the system version with its bug-fix digit cleared equals `version` (0x1040 for
/// any 10.4).
bool isSpecialSystemVersion(std::uint32_t version);

/// Volume kind of the file system holding path (type names compared without case).
int CheckPathType(const fs::path& path);
/// *writable: whether files can be made in the folder (on an SMB volume by making and
/// removing an empty ".test.dat"). 0, or -50 when path is no existing folder.
[[nodiscard]] std::int32_t CheckDestPath(const fs::path& folder, bool* writable);

/// Entries directly in the preferences folder whose names begin with prefix and end with
/// suffix (either may be empty). A preferences folder that does not exist yet holds none;
/// one that cannot be listed gives -120.
[[nodiscard]] std::int32_t GetFilesArrayInPref(const std::string& prefix, const std::string& suffix,
                                               std::vector<fs::path>* list);
/// The product's preference files ("jp.co.orv.Lumivane.*plist").
[[nodiscard]] std::int32_t GetLumivaneConfigFiles(std::vector<fs::path>* list);
/// Save folders named in the main application's settings: "Hopdeck", each active setting
/// name, each profile name + "_profiler". -43 when the settings file is missing or a folder.
[[nodiscard]] std::int32_t GetLumivaneSaveFolder(std::map<std::string, std::string>* folders);
/// Folders holding the product's logs and temporary files, in report order; entries that
/// start with "~" are for the caller to expand.
[[nodiscard]] std::int32_t GetLumivaneWorkFolders(std::vector<std::string>* list);

/// The account owning path itself (never a link's target) is userName (the current user's
/// when empty), compared without case. False for a missing path.
bool IsSpecifiedFileOwner(const fs::path& path, const std::string& userName = {});
/// The mode a file of the install tree should have; *mode set only on success.
/// 0, -50 empty path, -43 missing (following links).
[[nodiscard]] std::int32_t GetStandardPermWithFile(unsigned* mode, const fs::path& path);
/// 0755 -> 755; 0 for modes of 0x8000 and above.
int ConvertDecToOct(unsigned mode, int* out = nullptr);
/// Appends the folder (when it is one) and everything below it, never entering a linked
/// folder and leaving out links that point nowhere. False only for a null list.
bool GetFolderFilesPath(std::vector<fs::path>* list, const fs::path& folder);
/// True when the file needs no mode repair: missing, a link (whose own bits mean nothing
/// here), or holding every bit of mode and no write access for others.
bool CheckPermission(const fs::path& path, unsigned mode);
/// The file carries the immutable ("locked") flag.
bool isLocked(const fs::path& path);
/// Deletes the folder with everything in it: up to ten attempts 20 ms apart. 0 once tried,
/// -50 empty path, -120 not an existing folder (nothing removed).
[[nodiscard]] std::int32_t RemoveFolder(const fs::path& folder, lv::Clock& clock = lv::clock());

/// The real numeric user id of an account, as the system's "id" program reports it. 0, -50
/// empty name, 20002 no "id" program, -108 it could not be started, or its non-zero exit
/// status; *uid is set only on success.
[[nodiscard]] std::int32_t GetUserID(lv::plat::CommandRunner& runner, const std::string& name,
                                     std::uint32_t* uid);

/// Runs the program with the arguments (none when the list is empty), each passed as it is
/// (no shell), with this process's standard input and output, and waits for it. Its exit
/// status (128 + signal number for a killed program); -50 empty program path; -108 it could
/// not be started. Callers make sure the program exists first.
[[nodiscard]] std::int32_t ExecuteCmd(lv::plat::CommandRunner& runner, const std::string& program,
                                      const std::vector<std::string>& args = {});

/// Text comparison without regard to ASCII case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view text, std::string_view part);

}  // namespace lv::tools
