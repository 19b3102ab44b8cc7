/*
 * Checks how text tables are parsed, how a localized string is chosen and how a format is filled,
 * by running the library on small files written under a temporary home. The parser tests load one
 * table in four encodings, then a set of malformed files that must each be refused. The lookup
 * test lays out language folders, sets environment variables through a scoped helper and drops the
 * cached tables before each case, since a table already loaded would otherwise answer. The format
 * test needs no files and compares each result with a fixed text.
 */
#include "lvplat/Strings.h"

#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::plat::StringsTable;

// Ten live entries but nine distinct keys, because "dup" occurs twice. The entries inside the two
// comments must not load, and the semicolon and slashes inside quotes must stay plain text. The
// last entry holds a raw two-byte character, so the UTF-16 conversions have more than ASCII to
// carry.
const char kTableText[] =
    "/* Localized texts.\n   \"commented\" = \"out\"; */\n"
    "// \"line\" = \"comment\";\n"
    "\"plain\" = \"value\";\n"
    "\"quote\" = \"say \\\"hi\\\" \\\\ done\";\n"
    "\"lines\"=\"a\\nb\\tc\";\n"
    "\"uni\" = \"\\U00e9\\U65E5\";\n"
    "\"pair\" = \"\\UD83D\\UDE00\";\n"
    "bare_key = \"bare\";\n"
    "\"dup\" = \"first\"; \"dup\" = \"second\";\n"
    "\"semi;in\" = \"x = y; // not a comment\"; // trailing\n"
    "\"raw\" = \"caf\xc3\xa9\";";

void writeBytes(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before any caller loads it. Binary mode keeps the bytes exactly as given.
    std::ofstream(p, std::ios::binary) << bytes;
}

// UTF-8 (no characters above U+FFFF in the input) to UTF-16 with a BOM.
std::string toUtf16(const std::string& utf8, bool little)
{
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    // Expects well-formed UTF-8: the lead byte alone decides how many bytes are taken, and i
    // advances by that length inside the branches.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned cp = c;
        if (c >= 0xE0) {
            cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            i += 3;
        } else if (c >= 0xC0) {
            // For C3 A9 this gives (3 << 6) | 0x29 = 0xE9, which is written as E9 00 in
            // little-endian order and 00 E9 in big-endian order.
            cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            i += 2;
        } else {
            ++i;
        }
        const char hi = static_cast<char>(cp >> 8);
        const char lo = static_cast<char>(cp & 0xFF);
        // The braces build a string of exactly two chars, so the zero high byte of an ASCII
        // character is kept; appending it as a C string would stop there.
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

TEST(Strings, LoaderReadsCommentsEscapesAndEveryEncoding)
{
    lv::test::TempHome home;
    const std::vector<std::pair<const char*, std::string>> kFiles = {
        {"utf8", kTableText},
        {"utf8_bom", std::string("\xEF\xBB\xBF") + kTableText},
        {"utf16le", toUtf16(kTableText, true)},
        {"utf16be", toUtf16(kTableText, false)},
    };
    for (const auto& [name, bytes] : kFiles) {
        SCOPED_TRACE(name);
        const fs::path file = home.root() / (std::string(name) + ".strings");
        writeBytes(file, bytes);
        StringsTable table;
        ASSERT_EQ(0, table.load(file));
        // The repeated key counts once, and its later value wins in the lookup below.
        EXPECT_EQ(9u, table.size());
        EXPECT_EQ("value", table.lookup("plain"));
        EXPECT_EQ("say \"hi\" \\ done", table.lookup("quote"));
        EXPECT_EQ("a\nb\tc", table.lookup("lines"));
        EXPECT_EQ("\xc3\xa9\xe6\x97\xa5", table.lookup("uni"));
        // The surrogates D83D and DE00 join into one code point, 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, which takes four bytes in UTF-8. Encoding each half by itself would give six
        // bytes.
        EXPECT_EQ("\xf0\x9f\x98\x80", table.lookup("pair"));
        EXPECT_EQ("bare", table.lookup("bare_key"));
        EXPECT_EQ("second", table.lookup("dup"));
        EXPECT_EQ("x = y; // not a comment", table.lookup("semi;in"));
        EXPECT_EQ("caf\xc3\xa9", table.lookup("raw"));
        EXPECT_EQ(std::nullopt, table.lookup("commented"));
        EXPECT_EQ(std::nullopt, table.lookup("line"));
    }
}

TEST(Strings, BrokenFilesAreRefusedAndLeaveTheTableEmpty)
{
    lv::test::TempHome home;
    // The two UTF-16 entries pass an explicit length because they contain zero bytes, at which the
    // plain constructor would cut them short. The first ends halfway through a two-byte unit; the
    // second holds the single unit D800 with no partner.
    const std::vector<std::pair<const char*, std::string>> kBroken = {
        {"unterminated_string", "\"a\" = \"b;\n"},
        {"missing_semicolon", "\"a\" = \"b\"\n\"c\" = \"d\";"},
        {"missing_equals", "\"a\" \"b\";"},
        {"missing_value", "\"a\" = ;"},
        {"unterminated_comment", "\"a\" = \"b\"; /* open"},
        {"bad_escape", "\"a\" = \"\\U12\";"},
        {"lone_surrogate", "\"a\" = \"\\UD800\";"},
        {"invalid_utf8", "\"a\" = \"\xC3\x28\";"},
        {"odd_utf16", std::string("\xFF\xFE\x22\x00\x61", 5)},
        {"utf16_lone_surrogate", std::string("\xFF\xFE\x00\xD8", 4)},
        {"trailing_backslash", "\"a\" = \"\\"},
    };
    const fs::path good = home.root() / "good.strings";
    writeBytes(good, "\"k\" = \"v\";");
    for (const auto& [name, bytes] : kBroken) {
        SCOPED_TRACE(name);
        const fs::path file = home.root() / (std::string(name) + ".strings");
        writeBytes(file, bytes);
        StringsTable table;
        // Loading a good file first gives the table an entry, so the size of 0 below proves that a
        // refused load also discards what was there before.
        ASSERT_EQ(0, table.load(good));
        EXPECT_EQ(-4960, table.load(file));
        EXPECT_EQ(0u, table.size());
    }
    StringsTable table;
    // A missing file has its own result code, while a folder gets the same one as malformed
    // content.
    EXPECT_EQ(-43, table.load(home.root() / "missing.strings"));
    EXPECT_EQ(-4960, table.load(home.root()));  // a folder
}

// Sets or unsets one environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        // The old value is copied because the pointer from getenv may become invalid once the
        // variable is changed.
        m_old = old ? old : "";
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // m_had tells a variable that was unset from one that was set but empty, so each is restored
    // as it was.
    ~ScopedEnv() { m_had ? ::setenv(m_name, m_old.c_str(), 1) : ::unsetenv(m_name); }

private:
    // Borrowed, not copied: the name must outlive the object, as the string literals used here do.
    const char* m_name;
    bool m_had;
    std::string m_old;
};

TEST(Strings, LocalizedStringPicksTheLanguageThenFallsBackToEnglish)
{
    lv::test::TempHome home;
    const fs::path res = lv::paths::mainBundle() / "Contents/Resources";
    writeBytes(res / "English.lproj/Localizable.strings",
               "\"OrvLvMon\" = \"Lumivane Manager\"; \"AppLanguage\" = \"0\";");
    writeBytes(res / "English.lproj/OS102EvtLog.strings", "\"00200\" = \"English event\";");
    writeBytes(res / "ja.lproj/Localizable.strings", "\"AppLanguage\" = \"11\";");
    writeBytes(res / "fr.lproj/Localizable.strings", "\"AppLanguage\" = ");  // broken

    struct Case
    {
        const char* lvLang;
        const char* lang;
        const char* table;
        const char* key;
        std::optional<std::string> expected;
    };
    // LV_LANG outranks LANG, as the row with "ja" over "de_DE.UTF-8" shows, and "ja_JP.UTF-8"
    // finds the ja folder. English stands in for a whole table that is absent or broken, not for a
    // single key missing from a table that loaded.
    const Case kCases[] = {
        {nullptr, "C", "Localizable", "AppLanguage", "0"},
        {nullptr, "ja_JP.UTF-8", "Localizable", "AppLanguage", "11"},
        {"ja", "de_DE.UTF-8", "Localizable", "AppLanguage", "11"},
        {"ja", nullptr, "Localizable", "OrvLvMon", std::nullopt},  // no per-key fallback
        {"ja", nullptr, "OS102EvtLog", "00200", "English event"},  // table from English
        {"de_DE", nullptr, "Localizable", "AppLanguage", "0"},     // not available
        {"fr_FR", nullptr, "Localizable", "AppLanguage", "0"},     // broken table skipped
        {nullptr, nullptr, "Missing", "AppLanguage", std::nullopt},
    };
    for (const Case& c : kCases) {
        // A null pointer cannot be turned into a std::string, so an unset variable is shown as
        // "-".
        SCOPED_TRACE(std::string(c.lvLang ? c.lvLang : "-") + " " + (c.lang ? c.lang : "-"));
        ScopedEnv lvLang("LV_LANG", c.lvLang);
        ScopedEnv lang("LANG", c.lang);
        // Must follow the two environment changes and precede the lookup, or tables cached for the
        // previous row could answer.
        lv::plat::resetLocalizedStringsForTesting();
        EXPECT_EQ(c.expected, lv::plat::localizedString(c.key, c.table));
    }

    // Loaded once: a later change on disk is not seen until the cache is dropped.
    ScopedEnv lang("LANG", "C");
    ScopedEnv lvLang("LV_LANG", nullptr);
    lv::plat::resetLocalizedStringsForTesting();
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element without a lock and the
    // vector never reallocates under them.
    std::vector<std::optional<std::string>> seen(4);
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // The index is captured by value because the loop goes on changing t while the threads
        // run. With the cache just dropped, the four calls may compete for the first load.
        threads.emplace_back([&seen, t] { seen[t] = lv::plat::localizedString("OrvLvMon"); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const auto& s : seen) {
        EXPECT_EQ("Lumivane Manager", s);
    }
    writeBytes(res / "English.lproj/Localizable.strings", "\"OrvLvMon\" = \"changed\";");
    EXPECT_EQ("Lumivane Manager", lv::plat::localizedString("OrvLvMon"));
    lv::plat::resetLocalizedStringsForTesting();
    EXPECT_EQ("changed", lv::plat::localizedString("OrvLvMon"));
    // Drops the "changed" text so that it cannot leak into a later test in the same process.
    lv::plat::resetLocalizedStringsForTesting();
}

TEST(Strings, FillFormatSubstitutesOnlyWhatItUnderstands)
{
    struct Case
    {
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    };
    // A numbered argument does not advance the running position, so in "%1$@-%1$@ %@" the last
    // item still takes "a". A precision pads digits with zeros and leaves the sign out of the
    // count: "-7" with .3 becomes "-007", while "abc", not being a number, passes unchanged.
    // Numbering starts at 1, so %0$@ is copied as it stands, as is an item whose argument does not
    // exist.
    const Case kCases[] = {
        {"%@ and %d%%", {"A", "5"}, "A and 5%"},
        {"%2$@ %1$@", {"x", "y"}, "y x"},
        {"%1$@-%1$@ %@", {"a", "b"}, "a-a a"},
        {"%s %i %u %ld %lu %x %lx", {"s", "1", "2", "3", "4", "ff", "10"}, "s 1 2 3 4 ff 10"},
        {"%.5ld|%.3d|%.8lx|%.2d", {"42", "-7", "c0000003", "abc"}, "00042|-007|c0000003|abc"},
        // Hostile formats: one argument, the rest copied as they stand.
        {"%s%s%s%n%x", {"A"}, "A%s%s%n%x"},
        {"%n%p%f%5d%-s%ls%.99999d", {"A"}, "%n%p%f%5d%-s%ls%.99999d"},
        {"%3$@ %0$@ %99999$@", {"a"}, "%3$@ %0$@ %99999$@"},
        {"%@ %@", {"%@", "B"}, "%@ B"},  // arguments are never read as formats
        {"100%", {}, "100%"},
        {"%", {"A"}, "%"},
        {"%l", {"A"}, "%l"},
        {"%.", {"A"}, "%."},
        {"", {"A"}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.expected, lv::plat::fillFormat(c.format, c.args));
    }
}

}  // namespace
