// Checks on names read from settings, descriptions and bundles before they reach a path, and
// the comparison of names that ignores letter case.
#pragma once

#include <string_view>

namespace lv::plat {

/// True for a name that stands for one entry of a folder and nothing else: not empty, not
/// "." or "..", and no '/'.
bool isPlainFileName(std::string_view name);

/// isPlainFileName, and the file system takes the name as it is: at most 255 bytes and no
/// NUL byte (which would cut the name short on its way to the system).
bool isStrictPlainFileName(std::string_view name);

/// True when a and b differ at most in the case of ASCII letters (bundle ids, setting keys,
/// file suffixes); every other byte must be equal.
bool sameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace lv::plat
