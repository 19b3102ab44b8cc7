// Fonts of a PDF's text layer: an installed font that stands for a PostScript name, embedded
// as a subset of the characters one file uses, with widths and a ToUnicode map so that the
// text can be searched and copied.
#pragma once

#include "lvplat/PdfWriter.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace lv::plat {

/// Where the installed fonts are looked up (/usr/share/fonts); empty restores it.
void setFontRootForTesting(const std::filesystem::path& root);

/// One font of one PDF file: a Type0 font with the Identity-H encoding whose two-byte codes
/// are numbered in the order the characters are first used in the file. Its objects are
/// written by writeObjects once the file's pages are done. One thread at a time.
class PdfEmbeddedFont
{
public:
    /// The installed font standing for postScriptName (e.g. "Helvetica", "HiraKakuProN-W3");
    /// null when the name is not known or its font is not installed.
    static std::unique_ptr<PdfEmbeddedFont> load(std::string_view postScriptName);
    ~PdfEmbeddedFont();
    PdfEmbeddedFont(const PdfEmbeddedFont&) = delete;
    PdfEmbeddedFont& operator=(const PdfEmbeddedFont&) = delete;

    bool hasChar(char32_t c) const;
    /// Advance width of c in thousandths of the font size; 0 for a character it lacks.
    int advance(char32_t c) const;
    /// The code that draws c in this file; assigned on first use. c must be hasChar.
    std::uint16_t code(char32_t c);
    bool used() const { return !m_codes.empty(); }
    /// The font's object, for the pages' /Font resources; reserved on the first call.
    std::uint32_t objectNumber(PdfWriter& writer);
    /// Writes the subset font and its dictionaries for the codes used so far. 0, the
    /// writer's codes, -108 when the subset cannot be made.
    [[nodiscard]] std::int32_t writeObjects(PdfWriter& writer);

private:
    struct Face;
    explicit PdfEmbeddedFont(std::unique_ptr<Face> face);

    std::unique_ptr<Face> m_face;
    std::map<char32_t, std::uint16_t> m_codes;  // character -> code, codes from 1
    std::uint32_t m_object = 0;
};

}  // namespace lv::plat
