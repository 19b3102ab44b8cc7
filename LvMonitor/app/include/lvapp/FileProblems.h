// What is wrong with a file the application needs, in words for the user and the log, so
// that a damaged file is named with its fault instead of a general failure.
#pragma once

#include <filesystem>
#include <string>

namespace lv::app {

/// Why the property list at `file` cannot serve as a dictionary ("" when it can): missing,
/// not a regular file (a FIFO, a folder), unreadable, not a property list (damaged,
/// truncated, too large), or another root than a dictionary. Never waits on the file.
std::string plistProblem(const std::filesystem::path& file);

}  // namespace lv::app
