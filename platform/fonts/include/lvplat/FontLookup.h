// Which installed font answers a font name, as text drawing would pick it. Linux:
// systemFontLookup() over fontconfig; tests: fontLookupOver() with font files of their own,
// or a fake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::plat {

/// One installed font face.
struct FontFace
{
    std::filesystem::path file;
    std::string format;          // "TrueType", "CFF", "Type 1"...; empty when unknown
    std::string postscriptName;  // empty when the font has none
    std::string fullName;        // the first of its full names
    std::string family;          // the first of its family names
    std::int32_t version = 0;    // the font's version, 16.16 fixed point; 0 unknown
    bool outline = false;        // scalable
    /// The font is the one asked for: the name is one of its family, full or PostScript
    /// names (case, blanks, hyphens and underscores aside), not a substitute.
    bool sameFont = false;
    /// Installed files that carry the face's PostScript name (1 when it is unique).
    int copies = 1;
};

/// Thread-safe.
class FontLookup
{
public:
    virtual ~FontLookup() = default;
    /// The face that answers `name` (a PostScript, family or full name): a face of that
    /// PostScript name when one is installed, else the system's best match for the family,
    /// which may be a substitute. nullopt when no font is installed at all.
    virtual std::optional<FontFace> match(std::string_view name) = 0;
};

/// fontconfig with the system's and the user's configuration.
FontLookup& systemFontLookup();
/// fontconfig over the given font files alone, without any configuration (tests).
std::unique_ptr<FontLookup> fontLookupOver(const std::vector<std::filesystem::path>& files);

}  // namespace lv::plat
