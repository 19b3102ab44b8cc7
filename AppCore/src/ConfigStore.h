// Internals shared by the parts of the settings store: the open store, the domain name,
// typed access to its values and the fatal alert.
#pragma once

#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lv::core::config {

using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

/// The open store (null while closed). Main thread only.
extern std::unique_ptr<Dict> gPropertyList;
/// Set by the first whole-store reset of an open; the second one saves and adds profiles.
extern bool gbNeedAddDefaultSetting;

inline Dict* store() { return gPropertyList.get(); }

/// The main bundle identifier ("CFBundleIdentifier" of its Info.plist), naming the domain.
std::optional<std::string> mainBundleIdentifier();
/// The domain's value of a key, or none.
std::optional<Value> domainValue(std::string_view key);
/// Sets (null: removes) a key in the domain; synchronise to write it.
void setDomainValue(std::string_view key, const Value* value);
bool synchronizeDomain();

/// A number read as a signed 32-bit value; false for a missing value or another type.
bool readInt(const Value* v, std::int32_t* out);
bool readInt(const Dict& d, std::string_view key, std::int32_t* out);
/// A number as a 64-bit float; false for a missing value or another type.
bool readDouble(const Value* v, double* out);
/// Numbers are stored as signed 32-bit values.
inline Value number(long v) { return Value(static_cast<std::int32_t>(v)); }

/// A member of a dictionary, or null.
const Value* member(const Dict& d, std::string_view key);
Dict* dictAt(Dict& d, std::string_view key);
const Dict* dictAt(const Dict& d, std::string_view key);
Array* arrayAt(Dict& d, std::string_view key);
const Array* arrayAt(const Dict& d, std::string_view key);
const std::string* stringAt(const Dict& d, std::string_view key);

/// Length in UTF-16 units, the way the stored limits count characters.
std::size_t utf16Length(std::string_view text);
/// The text cut to at most `units` UTF-16 units, never inside a character.
std::string truncateUtf16(std::string_view text, std::size_t units);

/// How a list of custom paper sizes (the main store's, the carrier sheet's) keeps its entries:
/// the keys of their values, which unit number means millimetres (the other one is inches)
/// and the longest length the list takes, in thousandths of each unit.
struct CustomSizeLayout
{
    const char* nameKey;
    const char* widthKey;
    const char* heightKey;
    const char* unitKey;
    const char* idKey;  // optional in an entry
    std::int32_t millimetres;
    long long longestMillimetres;
    long long longestInches;
};
/// An entry of such a list holds a custom size: a name of at most 62 UTF-16 units, a width
/// and a length that, truncated to thousandths, lie from 25.399 mm (0.999 in) to 216.001 mm
/// (8.504 in) wide and from 25.399 mm (0.999 in) to the list's longest long, a known unit,
/// and a whole id where it has one.
bool validCustomSize(const Value& entry, const CustomSizeLayout& layout);

/// ASCII case-insensitive comparisons, as bundle ids and paths are compared.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view text, std::string_view part);

/// A localized string of the main bundle, or the key itself when it has none.
std::string localized(std::string_view key);
/// "FileNameNoTitle", or "" when the localisation has none.
std::string defaultFileNameHead();
/// Tells the user, once per run of the program each, of the file-name heads the last reading
/// of the settings refused (main thread).
void tellRefusedFileNameHeads();

/// The fatal store alert: shows it, marks the exit error and asks the application to end
/// (through the engine release when `withEngine`). Returns kPreferencesInaccessible.
std::int32_t fatalStoreAlert(bool withEngine);

/// The active profile: saved profile k for a "Setting Index" k of 1 to count - 1, else the
/// top level. Null only when that saved profile is not a dictionary.
Dict* activeProfile(Dict& top);
/// Saved profile k of "Scanning Settings" (1-based), or null.
Dict* savedProfile(Dict& top, long k);
long savedProfileCount(const Dict& top);

/// Profile defaults and the first-start destination profiles.
std::int32_t addDefaultDestinationProfiles();

/// Where a predefined viewer is installed: the application of that bundle id, else the first
/// installed desktop program that stands in for it; any other bundle id is looked up alone.
/// 0 with *location set, or the registry's code (-10814 none installed).
std::int32_t findPredefinedViewer(std::string_view bundleId, std::filesystem::path* location);

/// The next id after `last` in [lo, hi]: last + 1 when last is lo - 1 to hi - 1, else lo.
inline std::int32_t nextId(std::int32_t last, std::int32_t lo, std::int32_t hi)
{
    return (last >= lo - 1 && last <= hi - 1) ? last + 1 : lo;
}

}  // namespace lv::core::config
