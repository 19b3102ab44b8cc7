// Common routines every floor may use: paths in the install tree and the home folder, small
// file operations, the creator text of output files and the hand-over of a preview image to
// the scan controller.
//
// Conventions: a path stands for a file URL, FSSpec or FSRef, and an empty path for a null
// one. Results are 0, -50 bad argument, -43 missing file, -4960 any other failure, or the
// code of the call that failed. Any thread may call them.
#pragma once

#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Paths ----

/// $HOME. 0, -50 for a null output.
std::int32_t CreateUserHomeFolderPath(std::string* out);
/// The folder that holds the main application bundle (the install root). 0; -50 for null.
std::int32_t GetLvMainAppFolderURL(std::filesystem::path* out);
/// The relative path inside the install root. 0, -50 for a null argument.
std::int32_t GetDylibPath(const char* relative, std::string* out);
/// <main bundle>/Contents/Resources/<first preferred localisation>.lproj.
/// 0, -43 without a main bundle, -50 for a null output or without any localisation.
std::int32_t GetPreferLocalResourcePath(std::string* out);
/// <main bundle>/Contents/Resources/Pictures/[<model folder>/]<name>; none for a null
/// name or without a main bundle.
std::optional<std::string> CreatePicturePath(std::uint8_t hardwareType, const char* name,
                                             bool byModel);
/// The path with the component appended (with a trailing separator when `directory`);
/// none for a null or empty argument.
std::optional<std::filesystem::path> LvCreateURLFromStringAppendingPathComponent(
    const char* path, const char* component, bool directory);

// ---- Files ----

/// True when text, put into a file name inside a folder, keeps the file in that folder: no
/// path separator, no control character, and not "." or "..". The empty text passes.
bool IsSafeFileNamePart(std::string_view text);

/// Why the head of the result files' names cannot be used, as the key of the text that
/// says so; none when it can. One rule for a head typed in the settings window and one read
/// from the settings: empty with no counter digits, or beginning with "."
/// ("SysFileCantBeUsed": the file would be hidden or have no name); ':', '/' or a control
/// character ("InvalidFileNameHead"); beginning with "-" ("FileNameHeadLeadingDash":
/// programs given the file would read its name as an option).
std::optional<std::string> FileNameHeadRefusal(std::string_view head, long digits);

/// *spec = the existing item; *url is cleared in every case. 0, -43, -50 null arguments.
std::int32_t ConvAvailCFURL2FSSpec(std::filesystem::path* url, std::filesystem::path* spec);
/// 0 when the item exists (a dangling link counts), -43, -50 for an empty path, or the
/// file system's code.
std::int32_t CheckFileExistence(const std::filesystem::path& url);
/// Creates an empty file; an existing name is an error (-48). 0, -50, -43 when the
/// folder does not exist, -4960, or the file system's code. *spec = the file.
std::int32_t CreateFileWithUrl(const std::filesystem::path& url, std::filesystem::path* spec);
/// The same without trace lines.
std::int32_t CreateFile(const std::filesystem::path& url, std::filesystem::path* spec);
/// Removes the file when it exists (up to 50 tries, 20 ms apart) and clears *url. -43.
std::int32_t DeleteFile(std::filesystem::path* url);
/// Free bytes of the volume for this user; 0 on failure.
std::uint64_t GetFreeDiskSize(const char* path);
/// Size of the file, following a link; 0 on failure.
std::uint64_t GetFileSize(const std::filesystem::path& url);
/// Bit 0 readable, bit 1 writable for the current user; 0 for null.
int CheckFolderAccessProperty(const char* path);
/// Writes the list as an XML property list. 0, -50 null argument, -4960.
std::int32_t WritePropertyListToFile(const lv::plist::Value* list,
                                     const std::filesystem::path& url);

// ---- Output files and the scan controller ----

/// Creator text of output files for a hardware type, or for the connected scanner.
const char* GetCommentWithHardWareType(const std::uint8_t* hardwareType);
/// Hands a page's preview to the scan controller: {"ScanPreviewData": the JPEG bytes, which
/// the receiver owns from then on, "ScanPreviewHandleSize": their size}; no bytes mark a
/// blank page. 0. Any thread.
std::int32_t SetPreview2Monitor(std::vector<std::uint8_t> jpeg);

namespace lv::core {

/// Hooks the application installs; each is thread-safe to set and to call. Until one is
/// installed: no connected-scanner type (the default device type 30 is used) and previews
/// are dropped.
void setConnectedHardwareTypeProvider(std::function<std::uint8_t()> f);
void setPreviewHandler(std::function<void(const lv::plist::Dict& preview)> f);

}  // namespace lv::core
