// The image test mode's settings: the test preference file, parsed whole at the start of a
// run and released at its end, and the typed reads of its sections.
//
// A root entry is either a plain value (read with a null key) or a section dictionary of
// keyed values. Process-wide state, one run at a time (the device's transfer thread, or the
// command-line program's only thread).
#pragma once

#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

/// The parsed root dictionary of the running test; empty outside a run.
extern std::optional<lv::plist::Value> g_dictTestInfo;

/// Name of the test preference file in the preferences folder.
inline constexpr const char* kImageTestPlistName = "jp.co.orv.Lumivane.ImageTest.plist";

/// The test preference file's full path.
std::filesystem::path ImageTestPlistPath();

/// Reads and parses the test file into g_dictTestInfo (an earlier dictionary is released
/// first): 0; the read's code (-43 missing file); -108 when the text is not a property list
/// with a dictionary at its root (g_dictTestInfo stays empty).
[[nodiscard]] std::int32_t OpenTestInfoPlist();
/// Makes root the running test's dictionary (the command-line program builds its own from
/// the file it is given): 0, or -108 when it is not a dictionary. `source` is the file root
/// was read from, where the keys read through the profile readers (the LOG section) are
/// read too; empty when root comes from no file (those keys then take their defaults).
[[nodiscard]] std::int32_t SetTestInfo(lv::plist::Value root, std::filesystem::path source = {});
/// Releases the dictionary.
void CloseTestInfoPlist();
/// The file the running test's settings come from (OpenTestInfoPlist: the user's test
/// file); empty outside a run or when they come from no file.
std::filesystem::path TestInfoFilePath();

/// 0 and the value, or -50: null out or section, a missing section, a section dictionary
/// read with a null or missing key, or a value of the wrong type (a number for the first
/// two, read as signed 32-bit and as double; a string for the third). A plain root value is
/// read whatever the key. *out is left alone on failure.
[[nodiscard]] std::int32_t GetTestParamIntValue(const char* section, const char* key,
                                                std::int32_t* out);
[[nodiscard]] std::int32_t GetTestParamDoubleValue(const char* section, const char* key,
                                                   double* out);
[[nodiscard]] std::int32_t GetTestParamStrValue(const char* section, const char* key,
                                                std::string* out);

/// The integer, or def when it cannot be read.
std::int32_t testParamInt(const char* section, const char* key, std::int32_t def);
