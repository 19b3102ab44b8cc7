// Localizable.strings tables and a safe filler for their format texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::plat {

/// One parsed `"key" = "value";` file (UTF-8 or UTF-16 with BOM; comments allowed).
class StringsTable
{
public:
    /// 0, -43 missing file, -4960 malformed (the table is left empty).
    [[nodiscard]] std::int32_t load(const std::filesystem::path& file);
    std::optional<std::string> lookup(std::string_view key) const;
    std::size_t size() const { return m_entries.size(); }

private:
    std::map<std::string, std::string, std::less<>> m_entries;
};

/// The main bundle's tables: <mainBundle>/Contents/Resources/<lang>.lproj/<table>.strings,
/// English unless LV_LANG/LANG picks another available one. Thread-safe; loaded once.
/// lookup returns nullopt when the key (or the table) is missing.
std::optional<std::string> localizedString(std::string_view key,
                                           std::string_view table = "Localizable");
/// Drops the cached tables (tests change the bundle between cases).
void resetLocalizedStringsForTesting();
/// The main bundle's localisation folders (without ".lproj") in the order the tables are
/// searched: LV_LANG (else LANG) as given, its language code and its older English name,
/// then "English" and "en".
std::vector<std::string> preferredLocalizationFolders();

/// Fills a localized format text with arguments, safely: only the conversions
/// %@ %s %d %i %u %ld %lu %x %lx %.Nd %% and positional %N$@ forms are understood; each
/// takes the next (or named) argument as text; a conversion without an argument, or any
/// other conversion, is copied literally. Never reads beyond the given arguments.
std::string fillFormat(std::string_view format, const std::vector<std::string>& args);

/// Text in the Windows Japanese code page (CP932) as UTF-16; false when it does not decode.
/// Thread-safe.
bool decodeCp932(std::string_view bytes, std::u16string* out);

/// Text in a code page known to iconv ("CP932", "CP936", "CP950", "CP949") as UTF-16; false
/// when it does not decode or the code page is unknown. Thread-safe.
bool decodeCodePage(const char* codePage, std::string_view bytes, std::u16string* out);

}  // namespace lv::plat
