// Property-list values and the XML property-list file codec (preference domains,
// Info.plist, setting files, engine profiles).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lv::plist {

class Value;
using Array = std::vector<Value>;
using Dict = std::map<std::string, Value, std::less<>>;
using Data = std::vector<std::uint8_t>;

/// Seconds since 2001-01-01 00:00:00 UTC, as property lists store dates.
struct Date
{
    double seconds = 0;
    bool operator==(const Date&) const = default;
};

/// One property-list value. Integers keep their sign: a negative number is written back
/// as negative. Strings are UTF-8.
class Value
{
public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Data,
                                 Date, Array, Dict>;

    Value() = default;
    Value(bool b) : m_v(b) {}
    Value(int i) : m_v(std::int64_t{i}) {}
    Value(unsigned i) : m_v(std::int64_t{i}) {}
    Value(long i) : m_v(std::int64_t{i}) {}
    Value(long long i) : m_v(std::int64_t{i}) {}
    Value(unsigned long i) : m_v(static_cast<std::int64_t>(i)) {}
    Value(double d) : m_v(d) {}
    Value(const char* s) : m_v(std::string(s)) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(std::string_view s) : m_v(std::string(s)) {}
    Value(Data d) : m_v(std::move(d)) {}
    Value(Date d) : m_v(d) {}
    Value(Array a) : m_v(std::move(a)) {}
    Value(Dict d) : m_v(std::move(d)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_v); }
    bool isBool() const { return std::holds_alternative<bool>(m_v); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(m_v); }
    bool isReal() const { return std::holds_alternative<double>(m_v); }
    bool isNumber() const { return isInt() || isReal(); }
    bool isString() const { return std::holds_alternative<std::string>(m_v); }
    bool isData() const { return std::holds_alternative<Data>(m_v); }
    bool isDate() const { return std::holds_alternative<Date>(m_v); }
    bool isArray() const { return std::holds_alternative<Array>(m_v); }
    bool isDict() const { return std::holds_alternative<Dict>(m_v); }

    /// Typed reads; the pointer forms return null for another type.
    const bool* asBool() const { return std::get_if<bool>(&m_v); }
    const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&m_v); }
    const double* asReal() const { return std::get_if<double>(&m_v); }
    const std::string* asString() const { return std::get_if<std::string>(&m_v); }
    const Data* asData() const { return std::get_if<Data>(&m_v); }
    const Date* asDate() const { return std::get_if<Date>(&m_v); }
    const Array* asArray() const { return std::get_if<Array>(&m_v); }
    const Dict* asDict() const { return std::get_if<Dict>(&m_v); }
    Array* asArray() { return std::get_if<Array>(&m_v); }
    Dict* asDict() { return std::get_if<Dict>(&m_v); }

    /// A number as a signed 32-bit value the way the settings read numbers: integers are
    /// truncated to their low 32 bits, reals truncated toward zero. False for a non-number
    /// and for a real outside the 32-bit range (NaN and infinities included); *out is then
    /// unchanged.
    bool toInt32(std::int32_t* out) const;

    /// Dictionary member, or null when this is not a dictionary or has no such key.
    const Value* find(std::string_view key) const;

    const Storage& storage() const { return m_v; }
    bool operator==(const Value& other) const { return m_v == other.m_v; }

private:
    Storage m_v;
};

/// Result codes: 0, -43 missing file, -50 bad argument, -4960 unreadable or malformed,
/// -34 disk full. Any root type is accepted; callers that need a dictionary check it.
/// *out is set on every path (a null value on failure). Any thread; no shared state.
///
/// parseXml: -4960 for malformed or truncated text, an unknown root element, a NUL byte
/// before the last tag, or nesting deeper than 256 elements (a bare <dict> root is read
/// like one inside <plist>). Scalar
/// texts are read as libplist reads them (a non-numeric <integer> reads as 0).
[[nodiscard]] std::int32_t parseXml(std::string_view text, Value* out);
/// -50 when the value holds a null or a date outside libplist's range (1933-2069).
/// Characters that XML 1.0 cannot hold (controls other than tab and line ends) are dropped.
[[nodiscard]] std::int32_t toXml(const Value& value, std::string* out);
/// -43 missing file; -4960 unreadable, not a regular file, over 64 MiB, binary, malformed.
[[nodiscard]] std::int32_t readFile(const std::filesystem::path& path, Value* out);
/// Writes atomically with mode 0600 (temporary file in the same folder, fsync, rename);
/// returns toXml's codes or lv::plat::replaceFileAtomically's.
[[nodiscard]] std::int32_t writeFile(const std::filesystem::path& path, const Value& value);

// Settings files (preference domains, destination and plug-in settings). Another program
// may write one in place (truncate, then write) while we read it, so a settings writer reads
// through readSettingsFile and writes through writeSettingsFile or updateSettingsFile, which
// never start a write from a failed read. One rule holds for all of them: only a file that
// is not there is a first start (known at once); a file that is there but does not read is
// waited for, and when it stays unreadable the values this process last had of it stand in
// for it. Defaults never replace what was read.

/// The dictionary of a settings file. A missing file answers -43 at once. A file that is
/// empty or holds text that does not read (another program may be writing it in place) is
/// tried again, 1, 2, 4... up to 20 ms apart on the process's clock, until it has stood still
/// for 2 s (damaged: a file found damaged is not waited for again until it changes) or for
/// 10 s while it keeps changing (busy); what no wait can mend (not a regular file, not
/// readable, binary, over 64 MiB, another root) is answered at once. When the file stays
/// unreadable, the last dictionary this process read from it or wrote to it is the answer:
/// 0 with *remembered (optional) set true. Otherwise -4960 damaged or unusable, -49 busy.
/// -50 bad argument. *out is empty unless 0 is returned. A failed read is remembered, so that
/// writeSettingsFile knows a value made after it was not made from the file. Any thread.
[[nodiscard]] std::int32_t readSettingsFile(const std::filesystem::path& path, Dict* out,
                                            bool* remembered = nullptr);

/// Puts the last dictionary this process read from or wrote to a settings file back in
/// place of the file when the file, at one look, stands as it stood when readSettingsFile
/// found it damaged, or is nothing a wait could mend (not a regular file, binary, another
/// root...), the unusable file set aside first (setAsideSettingsFile); so the next reader, in
/// this process or another, reads those values instead of finding the file damaged. 0 when
/// the file reads (nothing is written) or was put back; -43 no file; -49 the file is being
/// written (empty or cut short, but changed since it was found damaged, or never found so):
/// nothing is written; -4960 no values to put back; writeFile's or the set-aside's codes.
/// Main thread or one writer per file.
[[nodiscard]] std::int32_t restoreSettingsFile(const std::filesystem::path& path);

/// How setAsideSettingsFile keeps a file.
enum class SetAside
{
    Move,  // renamed as it stands: a link, a FIFO or a file of any size alike
    Copy,  // a regular file copied; the file itself stays
};

/// Keeps the settings file at `path` beside itself under the first free name of "NAME.bak",
/// "NAME.bak.1", "NAME.bak.2"... (an older kept file is never replaced) and logs where it went.
/// Nothing is kept when there is no file, when it is an empty file or the file this process
/// last wrote there (neither holds anything of the user's), or when this process has kept it
/// already as it stands. 0 with *kept (optional) set to the name, or left empty
/// when nothing was kept; otherwise the rename's or copy's code (-48 when no name is free).
/// Main thread or one writer per file.
[[nodiscard]] std::int32_t setAsideSettingsFile(const std::filesystem::path& path, SetAside how,
                                                std::filesystem::path* kept = nullptr);

/// writeFile for a whole settings value, so settings the user had are never written over
/// without a copy: a file at `path` that stays unreadable as readSettingsFile reads it
/// (malformed, truncated, another root, too large, a FIFO, a device or a link to one, not
/// readable) is first set aside by setAsideSettingsFile (a plain file as a copy, so the name
/// holds a whole file throughout; anything else moved), and so is a file that reads although
/// this process's last readSettingsFile of it found no dictionary there (the value was not
/// made from it). A file another program keeps writing (busy) is not kept, and such a value
/// is not written over it (-49). writeFile's codes, or the set-aside's (nothing is written
/// then). Main thread or one writer per file.
[[nodiscard]] std::int32_t writeSettingsFile(const std::filesystem::path& path, const Value& value);

/// Changes a settings file on top of its current values: the file is read as
/// readSettingsFile reads it, `change` edits the dictionary, and the result replaces the file
/// atomically (when `change` returns false nothing is written, and the answer is 0). A write
/// never starts from a failed read. A missing file starts from an empty dictionary. A file
/// that stays unreadable is set aside as writeSettingsFile does, and the change is made on top
/// of the last values this process read from the file or wrote to it (none: an empty
/// dictionary); a busy file (another program's unfinished write) is not set aside, and
/// without such values nothing is written (-49). So a passing read failure
/// never leaves the file with fewer keys than were read. 0, -49, -50 bad argument, writeFile's
/// codes or the set-aside's (nothing is written then). Main thread or one writer per file.
[[nodiscard]] std::int32_t updateSettingsFile(const std::filesystem::path& path,
                                              const std::function<bool(Dict&)>& change);

/// Forgets what the process knows of its settings files (tests start from the files alone).
void forgetSettingsFilesForTesting();

}  // namespace lv::plist
