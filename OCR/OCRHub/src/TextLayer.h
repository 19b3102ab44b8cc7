// The text layer of a searchable page: each recognised line drawn in the language's font,
// stretched to the line's box, in an invisible (or another) text render mode.
#pragma once

#include "lvplat/PdfFont.h"
#include "lvplat/PdfWriter.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

/// The fonts of one output file: the language's main font and the fallback list, loaded on
/// the first line drawn, written once the file's pages are done.
class TextLayerFonts
{
public:
    /// 0, or kOcrFontMissing when the main font, Helvetica or (for Japanese) the Japanese
    /// fallback is not installed.
    [[nodiscard]] int load(int language);
    bool loaded() const { return m_main != nullptr; }
    /// Index of the font that draws c: the main font, else the first fallback that has it,
    /// else the main font (the character then still reads and copies as text).
    std::size_t fontFor(char32_t c) const;
    lv::plat::PdfEmbeddedFont& font(std::size_t index) const;
    /// Writes every used font's objects. Before the writer closes.
    [[nodiscard]] std::int32_t writeObjects(lv::plat::PdfWriter& writer);

private:
    std::unique_ptr<lv::plat::PdfEmbeddedFont> m_main;
    std::vector<std::unique_ptr<lv::plat::PdfEmbeddedFont>> m_fallbacks;
};

/// One output page's text being collected.
struct TextPage
{
    lv::plat::PdfWriter* writer = nullptr;
    TextLayerFonts* fonts = nullptr;
    int language = 0;
    int renderMode = 3;   // 3 invisible
    std::string content;  // operators drawn over the image
    std::set<std::size_t> fontsUsed;
    /// The page's /Font resource entry ("" when no text was drawn).
    std::string resources() const;
    /// content wrapped in BT ... ET with the render mode ("" when no text).
    std::string overlay() const;
};

/// Draws the list's lines into page. 0, 6 null list, 10 font missing.
int DrawPDF(const tagPAGEOCRWORDRESULT* list, TextPage& page);

}  // namespace lv::ocr
