// Localizable.strings tables of the main bundle, and the safe filler for their formats.
//
// Contents
//   decodeText()          UTF-8 (BOM optional) or UTF-16 LE/BE with BOM, to UTF-8
//   StringsParser         `"key" = "value";` entries, comments, escapes
//   localizedString()     cached tables under <mainBundle>/Contents/Resources/<lang>.lproj
//   fillFormat()          conversions replaced by argument texts; nothing else is read
//
// Notes
//   (1) A localized text comes from a file anyone could edit, so it is never handed to
//       printf: fillFormat() understands a few conversions and copies the rest.
//   (2) The language is chosen once per cache: LV_LANG, else LANG ("ja_JP.UTF-8" tries
//       ja_JP.lproj, ja.lproj and Japanese.lproj), then English.lproj and en.lproj.
#include "lvplat/Strings.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <mutex>

namespace lv::plat {

namespace {

// Looks up texts in the user's language and fills arguments into them. StringsTable::load() sends
// a file's bytes through decodeText() and then StringsParser, and keeps the entries only when both
// succeed. localizedString() takes the first language folder with a loadable table and remembers
// the outcome, found or not, in a shared cache under its mutex. fillFormat() is independent of the
// tables and works on whatever format it is given. decodeCodePage() is a separate path that
// converts bytes to UTF-16 through iconv.
constexpr std::size_t kMaxTableBytes = 16u << 20;

// Expects a finished code point, not half of a surrogate pair; callers join pairs first. For
// example U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void appendUtf8(std::string* out, char32_t cp)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes each sequence in full rather than only checking its byte pattern, because overlong
// forms, surrogates and values above 0x10FFFF have well-formed patterns too.
bool validUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop below, which reads len - 1 bytes after the lead byte.
        if (i + len > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest value that needs this many bytes. C0 80 decodes to 0, which is below 0x80,
        // so it is refused as an overlong form.
        const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

// Only a byte order mark selects UTF-16; anything else has to be valid UTF-8. On failure *out may
// hold the part decoded so far, so callers must not use it.
bool decodeText(std::string_view bytes, std::string* out)
{
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 &&
        ((byteAt(0) == 0xFF && byteAt(1) == 0xFE) || (byteAt(0) == 0xFE && byteAt(1) == 0xFF))) {
        const bool little = byteAt(0) == 0xFF;
        if (bytes.size() % 2 != 0) {
            return false;
        }
        out->clear();
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            const auto unit = [&](std::size_t at) -> char32_t {
                return little ? byteAt(at) | (byteAt(at + 1) << 8)
                              : (byteAt(at) << 8) | byteAt(at + 1);
            };
            char32_t u = unit(i);
            if (isHighSurrogate(u)) {
                // The low half occupies bytes i + 2 and i + 3, and the bounds test must run before
                // unit() reads them.
                if (i + 3 >= bytes.size() || !isLowSurrogate(unit(i + 2))) {
                    return false;
                }
                // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step of i then skips the low half, which would otherwise be
                // refused as a lone one.
                u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
                i += 2;
            } else if (isLowSurrogate(u)) {
                return false;
            }
            appendUtf8(out, u);
        }
        return true;
    }
    if (bytes.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
        bytes.remove_prefix(3);
    }
    if (!validUtf8(bytes)) {
        return false;
    }
    out->assign(bytes);
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Characters allowed in a key or value written without quotes. Comments are recognised only
// between tokens, so a // inside a bare word belongs to the word.
bool isBareChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$' || c == ':' || c == '/' || c == '-';
}

// One pass over the decoded text; every method returns false on malformed input.
class StringsParser
{
public:
    explicit StringsParser(std::string_view text) : m_text(text) {}

    // Reads entries until only blanks and comments remain, so an empty text succeeds with no
    // entries. A repeated key keeps its last value. Entries read before an error stay in the map,
    // so the caller has to discard it on failure.
    bool parse(std::map<std::string, std::string, std::less<>>* entries)
    {
        for (;;) {
            if (!skipBlanks()) {
                return false;
            }
            if (m_pos == m_text.size()) {
                return true;
            }
            std::string key;
            std::string value;
            // The short-circuit chain fixes the grammar order, as each call moves m_pos for the
            // next one. The final semicolon is required on the last entry too.
            if (!token(&key) || !skipBlanks() || !expect('=') || !skipBlanks() || !token(&value) ||
                !skipBlanks() || !expect(';')) {
                return false;
            }
            (*entries)[std::move(key)] = std::move(value);
        }
    }

private:
    bool expect(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Consumes any mix of white space and comments, possibly nothing. It fails only on a block
    // comment without an end.
    bool skipBlanks()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.substr(m_pos).starts_with("/*")) {
                const std::size_t end = m_text.find("*/", m_pos + 2);
                if (end == std::string_view::npos) {
                    return false;  // unterminated comment
                }
                m_pos = end + 2;
            } else if (m_text.substr(m_pos).starts_with("//")) {
                const std::size_t end = m_text.find('\n', m_pos);
                m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    // A bare token needs at least one character, while a quoted one may be empty: "" is a valid
    // key or value.
    bool token(std::string* out)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == '"') {
            ++m_pos;
            return quoted(out);
        }
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && isBareChar(m_text[m_pos])) {
            ++m_pos;
        }
        out->assign(m_text.substr(start, m_pos - start));
        return m_pos > start;
    }

    // Entered with m_pos just past the opening quote and leaves it just past the closing one. Raw
    // line breaks inside the quotes are kept as text.
    bool quoted(std::string* out)
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (m_pos == m_text.size()) {
                return false;
            }
            const char e = m_text[m_pos++];
            switch (e) {
                case 'n':
                    out->push_back('\n');
                    break;
                case 't':
                    out->push_back('\t');
                    break;
                case 'r':
                    out->push_back('\r');
                    break;
                case 'U':
                case 'u':
                    if (!unicodeEscape(out)) {
                        return false;
                    }
                    break;
                default:  // \" \\ \' and any other character stand for themselves
                    out->push_back(e);
                    break;
            }
        }
        return false;  // unterminated string
    }

    // Takes exactly four digits and moves m_pos only on success. In \U0001F600 it therefore reads
    // 0001 and leaves F600 as ordinary text; that character has to be written \UD83D\UDE00.
    bool hex4(char32_t* out)
    {
        if (m_pos + 4 > m_text.size()) {
            return false;
        }
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hexValue(m_text[m_pos + k]);
            if (h < 0) {
                return false;
            }
            v = (v << 4) | static_cast<char32_t>(h);
        }
        m_pos += 4;
        *out = v;
        return true;
    }

    // \UXXXX; a surrogate pair arrives as two escapes in a row.
    bool unicodeEscape(std::string* out)
    {
        char32_t u = 0;
        if (!hex4(&u) || isLowSurrogate(u)) {
            return false;
        }
        if (isHighSurrogate(u)) {
            char32_t low = 0;
            // A high half is meaningless alone, so the next escape must follow at once and must
            // hold a low half. Upper and lower case U may be mixed.
            if (!m_text.substr(m_pos).starts_with("\\U") &&
                !m_text.substr(m_pos).starts_with("\\u")) {
                return false;
            }
            m_pos += 2;
            if (!hex4(&low) || !isLowSurrogate(low)) {
                return false;
            }
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, u);
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// State shared by all localizedString() callers. A table name ends up in either tables or missing
// after its first lookup, never in both, and stays there until the reset.
struct Cache
{
    std::mutex mutex;
    bool languagesChosen = false;                             // guarded by mutex
    std::vector<std::string> folders;                         // guarded by mutex
    std::map<std::string, StringsTable, std::less<>> tables;  // guarded by mutex
    // Only the presence of a name counts; the stored value is always true.
    std::map<std::string, bool, std::less<>> missing;         // guarded by mutex
};

Cache& cache()
{
    static Cache* c = new Cache;  // outlives static destructors that may still log
    return *c;
}

const char* legacyFolderName(std::string_view code)
{
    static const std::pair<const char*, const char*> kNames[] = {
        {"en", "English"}, {"fr", "French"},   {"de", "German"}, {"it", "Italian"},
        {"es", "Spanish"}, {"ja", "Japanese"}, {"nl", "Dutch"},  {"pt", "Portuguese"},
    };
    for (const auto& [c, name] : kNames) {
        if (code == c) {
            return name;
        }
    }
    return nullptr;
}

// Builds the search order, most specific first. With "pt_BR.UTF-8" it gives pt_BR, pt, Portuguese,
// English, en. An English locale lists some folders twice, which costs only a repeated attempt.
std::vector<std::string> chooseFolders()
{
    std::vector<std::string> folders;
    const char* lvLang = std::getenv("LV_LANG");
    // An empty LV_LANG counts as unset, so LANG is then used.
    const char* lang = lvLang && *lvLang ? lvLang : std::getenv("LANG");
    std::string locale = lang ? lang : "";
    locale = locale.substr(0, locale.find_first_of(".@"));
    // The encoding suffix is already cut, so "C.UTF-8" also ends here as "C" and leaves just the
    // English fallbacks.
    if (!locale.empty() && locale != "C" && locale != "POSIX") {
        folders.push_back(locale);
        const std::string code = locale.substr(0, locale.find_first_of("_-"));
        if (code != locale) {
            folders.push_back(code);
        }
        if (const char* name = legacyFolderName(code)) {
            folders.push_back(name);
        }
    }
    folders.push_back("English");
    folders.push_back("en");
    return folders;
}

}  // namespace

// Clears the old entries first, so after any failure the table is empty rather than stale. A file
// that reads but does not decode or parse gives genericFailure, which keeps it distinct from a
// missing one.
std::int32_t StringsTable::load(const std::filesystem::path& file)
{
    m_entries.clear();
    std::string bytes;
    if (const std::int32_t rc = readWholeFile(file, kMaxTableBytes, &bytes); rc != os::noErr) {
        return rc;
    }
    std::string text;
    // Parsing into a local map keeps the entries of a half-read file out of m_entries.
    std::map<std::string, std::string, std::less<>> entries;
    if (!decodeText(bytes, &text) || !StringsParser(text).parse(&entries)) {
        return os::genericFailure;
    }
    m_entries = std::move(entries);
    return os::noErr;
}

// Returns a copy, so the text stays valid after the cache is unlocked or reset.
std::optional<std::string> StringsTable::lookup(std::string_view key) const
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        return std::nullopt;
    }
    return it->second;
}

// The whole table comes from one folder. A key absent from it gives nullopt, even if a later
// folder's table has that key.
std::optional<std::string> localizedString(std::string_view key, std::string_view table)
{
    Cache& c = cache();
    // Held during the file reads as well, so two threads asking for the same new table do not both
    // load it.
    std::lock_guard lock(c.mutex);
    if (!c.languagesChosen) {
        c.folders = chooseFolders();
        c.languagesChosen = true;
    }
    auto it = c.tables.find(table);
    if (it == c.tables.end()) {
        // Without this record, each lookup in an absent table would try every folder on disk
        // again.
        if (c.missing.contains(table)) {
            return std::nullopt;
        }
        const std::filesystem::path resources = paths::mainBundle() / "Contents/Resources";
        const std::string fileName = std::string(table) + ".strings";
        for (const std::string& folder : c.folders) {
            const std::filesystem::path file = resources / (folder + ".lproj") / fileName;
            StringsTable loaded;
            const std::int32_t rc = loaded.load(file);
            if (rc == os::noErr) {
                it = c.tables.emplace(std::string(table), std::move(loaded)).first;
                break;
            }
            // A missing file is the normal case while going through the folders and stays silent.
            // Other errors are reported, and the search still goes on to the next folder.
            if (rc != os::fnfErr) {
                console().write(SysLogPriority::Warning,
                                "[Lumivane Manager] unreadable strings table " + file.string());
            }
        }
        if (it == c.tables.end()) {
            c.missing.emplace(std::string(table), true);
            return std::nullopt;
        }
    }
    return it->second.lookup(key);
}

// Reads the environment afresh, so after a change to it the result can differ from the folders the
// cache is already using.
std::vector<std::string> preferredLocalizationFolders() { return chooseFolders(); }

// The next lookup chooses the languages again, so a test can change LV_LANG or LANG and then call
// this.
void resetLocalizedStringsForTesting()
{
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.languagesChosen = false;
    c.folders.clear();
    c.tables.clear();
    c.missing.clear();
}

namespace {

// A minus sign is accepted for decimal only, and a sign with no digits after it is refused.
bool isNumberText(std::string_view s, bool hex)
{
    if (!hex && !s.empty() && s[0] == '-') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return false;
    }
    for (char ch : s) {
        if (hex ? hexValue(ch) < 0 : (ch < '0' || ch > '9')) {
            return false;
        }
    }
    return true;
}

// Reads up to maxDigits decimal digits at pos; -1 when there are none or too many.
int readNumber(std::string_view f, std::size_t* pos, int maxDigits)
{
    int value = 0;
    int digits = 0;
    while (*pos < f.size() && f[*pos] >= '0' && f[*pos] <= '9') {
        // The digit limit also keeps value far from overflowing an int, however long the run of
        // digits is.
        if (++digits > maxDigits) {
            return -1;
        }
        value = value * 10 + (f[*pos] - '0');
        ++*pos;
    }
    return digits == 0 ? -1 : value;
}

// Text of one understood conversion starting after '%' at pos, or false. Moves pos past
// it on success.
bool convert(std::string_view f, std::size_t* pos, const std::vector<std::string>& args,
             std::size_t* next, std::string* out)
{
    // Parsing advances this copy, so a refused conversion leaves *pos where it was and the caller
    // can copy the text unchanged.
    std::size_t p = *pos;
    std::size_t index = 0;
    bool positional = false;
    {
        std::size_t q = p;
        const int n = readNumber(f, &q, 3);
        // Digits count as an argument number only when a $ follows. In "%5d" they are dropped
        // again, the 5 is then read as the conversion character, and the whole is refused.
        // Numbering starts at 1, so 0 is refused as well.
        if (n > 0 && q < f.size() && f[q] == '$') {
            positional = true;
            index = static_cast<std::size_t>(n - 1);
            p = q + 1;
        }
    }
    int precision = -1;
    if (p < f.size() && f[p] == '.') {
        ++p;
        precision = readNumber(f, &p, 2);
        if (precision < 0) {
            return false;
        }
    }
    const bool isLong = p < f.size() && f[p] == 'l';
    if (isLong) {
        ++p;
    }
    if (p >= f.size()) {
        return false;
    }
    const char conv = f[p];
    const bool numeric = conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x';
    // Text takes neither a length nor a precision, so "%.3s" and "%ls" are copied into the output
    // unfilled.
    const bool text = (conv == '@' || conv == 's') && !isLong && precision < 0;
    if (!numeric && !text) {
        return false;
    }
    if (!positional) {
        index = *next;
    }
    if (index >= args.size()) {
        return false;  // never reach past the arguments given
    }
    const std::string& arg = args[index];
    std::string filled = arg;
    // Precision is a minimum digit count, with the sign left out: "%.3d" turns 7 into 007 and -7
    // into -007. An argument that is not a number goes in as it stands.
    if (numeric && precision > 0 && isNumberText(arg, conv == 'x')) {
        const bool negative = arg[0] == '-';
        const std::size_t digits = arg.size() - (negative ? 1 : 0);
        if (digits < static_cast<std::size_t>(precision)) {
            filled = (negative ? "-" : "") +
                     std::string(static_cast<std::size_t>(precision) - digits, '0') +
                     arg.substr(negative ? 1 : 0);
        }
    }
    out->append(filled);
    // Numbered conversions do not use up an argument: "%2$@ %@" with a and b gives "b a".
    if (!positional) {
        ++*next;
    }
    *pos = p + 1;
    return true;
}

}  // namespace

// Makes one pass over the format. Argument texts go straight to the output and are not scanned
// again, so a percent sign inside an argument stays literal.
std::string fillFormat(std::string_view format, const std::vector<std::string>& args)
{
    std::string out;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i++];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // On refusal i still points just after the percent sign, so the following characters are
        // copied by the normal loop. A percent sign at the very end is kept in the same way.
        if (!convert(format, &i, args, &next, &out)) {
            out.push_back('%');  // not understood, or no argument: copied as it stands
        }
    }
    return out;
}

bool decodeCp932(std::string_view bytes, std::u16string* out)
{
    return decodeCodePage("CP932", bytes, out);
}

// Converts the whole input or fails. *out is cleared first and filled only after the conversion
// succeeded, so a failure leaves it empty.
bool decodeCodePage(const char* codePage, std::string_view bytes, std::u16string* out)
{
    out->clear();
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // iconv() takes a pointer to non-const input, hence the copy.
    std::string in(bytes);
    // Four bytes per input byte leave room for a surrogate pair from each one; the extra 8 keep
    // the buffer non-empty for empty input.
    std::string buffer(bytes.size() * 4 + 8, '\0');
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char* dst = buffer.data();
    std::size_t dstLeft = buffer.size();
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // An invalid or cut-off multibyte sequence makes iconv() return -1. The descriptor is closed
    // before this test so that both outcomes release it.
    if (rc == static_cast<std::size_t>(-1) || srcLeft != 0) {
        return false;
    }
    const std::size_t produced = buffer.size() - dstLeft;
    // Joins the little-endian pairs by hand, independent of the host's byte order: 42 30 becomes
    // 0x3042.
    for (std::size_t i = 0; i + 1 < produced; i += 2) {
        out->push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer[i]) |
                                             static_cast<unsigned char>(buffer[i + 1]) << 8));
    }
    return true;
}

}  // namespace lv::plat
