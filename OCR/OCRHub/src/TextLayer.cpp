// Invisible text layer.
//
// Contents
//   DrawPDF()          collects the list into lines and draws each
//   drawOneLine()      one line: font runs, horizontal scaling to the line's width
//   TextLayerFonts     the language's main font and the fallback list
//
// Method
//   A line's natural width is the sum of its characters' advances at its font size; the
//   horizontal scaling (Tz) makes it exactly as wide as the box the engine measured, so a
//   selection covers the scanned characters. Vertical lines are turned by -90 degrees and
//   laid along the box's height from its top.
//
// Notes
//   (1) A line that cannot be drawn is left out and the page goes on; only a missing font
//       stops the page.
#include "TextLayer.h"

#include "Engine.h"

#include "lvcore/SystemVersion.h"

#include <cstdio>

namespace lv::ocr {

namespace {

constexpr const char* kHelvetica = "Helvetica";

const char* japaneseFont()
{
    return lv::core::emulatedSystemVersion() >= 0x1050 ? "HiraKakuProN-W3" : "HiraKakuPro-W3";
}

const char* mainFontName(int language)
{
    switch (language) {
        case kLangJapanese:
            return japaneseFont();
        case kLangChineseSimplified:
        case kLangChineseTraditional:
            return "STHeiti";
        case kLangKorean:
            return "AppleGothic";
        default:
            return kHelvetica;
    }
}

std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s(text);
    // Two decimals leave a point for the loop to stop at: 12.50 gives 12.5, 100.00 gives 100, and
    // -0.001 prints as -0.00 and ends as 0.
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// The box is in points with y upwards, so top is the larger value; direction 1 is a vertical line.
struct Line
{
    std::u16string text;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    double fontSize = 0;
    int direction = 0;
};

std::vector<char32_t> codePoints(const std::u16string& text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A surrogate pair becomes one code point: D840 DC0B gives 0x10000 + (0x40 << 10) + 0xB =
        // 0x2000B. An unpaired half goes through as it is.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                          (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

// 0, 1 not drawable (logged), 10 font missing.
int drawOneLine(const Line& line, TextPage& page)
{
    // The first line drawn loads the fonts for the whole file, so a file without text needs none.
    // After a failed load loaded() stays false and the next line tries again.
    if (!page.fonts->loaded()) {
        const int rc = page.fonts->load(page.language);
        if (rc != kOcrOk) {
            return rc;
        }
    }
    const bool vertical = line.direction == 1;
    const int width = vertical ? line.top - line.bottom : line.right - line.left;
    if (width < 0) {
        logLine("\n DrawOneLine2PDFPage Error: LineWidth < 0.\n");
        logLine("LineOrient=[" + std::to_string(line.direction) + "], top:[" +
                std::to_string(line.top) + "], bottom:[" + std::to_string(line.bottom) +
                "], right:[" + std::to_string(line.right) + "], left:[" +
                std::to_string(line.left) + "],\n");
        return kOcrProcessFailed;
    }
    double size = line.fontSize;
    if (!(size > 0)) {
        // no measured size: the line's own thickness
        size = vertical ? line.right - line.left : line.top - line.bottom;
    }
    if (!(size > 0)) {
        size = 1;
    }
    const std::vector<char32_t> chars = codePoints(line.text);
    std::string runs;
    // No font has this index, so the first character opens a run without closing one before it.
    std::size_t current = static_cast<std::size_t>(-1);
    long natural = 0;  // thousandths of the size
    for (const char32_t c : chars) {
        const std::size_t index = page.fonts->fontFor(c);
        lv::plat::PdfEmbeddedFont& font = page.fonts->font(index);
        // Neighbouring characters in one font share a hex string; a change of font closes it with
        // Tj and opens the next. The index kept in fontsUsed lets resources() name the font that
        // /F refers to.
        if (index != current) {
            if (current != static_cast<std::size_t>(-1)) {
                runs += "> Tj ";
            }
            runs += "/F" + std::to_string(index) + " " + num(size) + " Tf <";
            current = index;
            page.fontsUsed.insert(index);
            (void)font.objectNumber(*page.writer);
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", font.code(c));
        runs += hex;
        natural += font.advance(c);
    }
    if (runs.empty()) {
        return kOcrOk;
    }
    runs += "> Tj\n";
    const double naturalWidth = static_cast<double>(natural) * size / 1000.0;
    // Advances adding up to 5000 at size 12 make 60 points; a box 90 wide then gives a scaling of
    // 150. A zero width on either side keeps 100.
    const double scaling = width > 0 && naturalWidth > 0 ? 100.0 * width / naturalWidth : 100.0;
    std::string text = num(scaling) + " Tz ";
    // Tm sets the position outright, so a line does not depend on those before it. The vertical
    // matrix runs the text downwards from the box's top left corner; a horizontal line starts at
    // the bottom left.
    text += vertical ? "0 -1 1 0 " + num(line.left) + " " + num(line.top) + " Tm "
                     : "1 0 0 1 " + num(line.left) + " " + num(line.bottom) + " Tm ";
    page.content += text + runs;
    return kOcrOk;
}

// One bad line does not stop the page; only a missing font does.
int Ex_DrawOneLine(const Line& line, TextPage& page)
{
    const int rc = drawOneLine(line, page);
    // A missing font would fail the other lines too, so it goes up to the caller; other codes are
    // logged and turned into kOcrOk.
    if (rc == kOcrFontMissing) {
        return rc;
    }
    if (rc != kOcrOk) {
        logLine("uppon error was ignored, while draw one line into PDF.");
    }
    return kOcrOk;
}

}  // namespace

int TextLayerFonts::load(int language)
{
    m_main = lv::plat::PdfEmbeddedFont::load(mainFontName(language));
    if (!m_main) {
        return kOcrFontMissing;
    }
    m_fallbacks.clear();
    // The order is the preference in fontFor() and sets the /F numbers: an optional font that is
    // missing is skipped and the later ones move down by one.
    for (const char* name :
         {"GeezaPro", "Geneva", kHelvetica, "LucidaGrande", "Monaco", japaneseFont()}) {
        auto font = lv::plat::PdfEmbeddedFont::load(name);
        const bool required = std::string(name) == kHelvetica ||
                              (language == kLangJapanese && std::string(name) == japaneseFont());
        if (!font && required) {
            // Cleared so that loaded() does not report a set that lacks a required font.
            m_main.reset();
            return kOcrFontMissing;
        }
        if (font) {
            m_fallbacks.push_back(std::move(font));
        }
    }
    return kOcrOk;
}

// Needs a successful load(), since m_main is used unchecked. Index 0 is the main font and i + 1 is
// m_fallbacks[i], which font() undoes.
std::size_t TextLayerFonts::fontFor(char32_t c) const
{
    if (m_main->hasChar(c)) {
        return 0;
    }
    for (std::size_t i = 0; i < m_fallbacks.size(); ++i) {
        if (m_fallbacks[i]->hasChar(c)) {
            return i + 1;
        }
    }
    return 0;
}

lv::plat::PdfEmbeddedFont& TextLayerFonts::font(std::size_t index) const
{
    return index == 0 ? *m_main : *m_fallbacks[index - 1];
}

std::int32_t TextLayerFonts::writeObjects(lv::plat::PdfWriter& writer)
{
    // No fonts were loaded, as in a file without text, so this is no error.
    if (!m_main) {
        return 0;
    }
    std::int32_t rc = m_main->writeObjects(writer);
    for (std::size_t i = 0; i < m_fallbacks.size() && rc == 0; ++i) {
        rc = m_fallbacks[i]->writeObjects(writer);
    }
    return rc;
}

std::string TextPage::resources() const
{
    if (fontsUsed.empty()) {
        return {};
    }
    std::string text = "/Font <<";
    // The set gives each font once, in ascending order: fonts 0 and 2 with object numbers 7 and 9
    // give "/Font << /F0 7 0 R /F2 9 0 R >>".
    for (const std::size_t index : fontsUsed) {
        text += " /F" + std::to_string(index) + " " +
                std::to_string(fonts->font(index).objectNumber(*writer)) + " 0 R";
    }
    return text + " >>";
}

std::string TextPage::overlay() const
{
    if (content.empty()) {
        return {};
    }
    return "BT " + std::to_string(renderMode) + " Tr\n" + content + "ET\n";
}

int DrawPDF(const tagPAGEOCRWORDRESULT* list, TextPage& page)
{
    if (list == nullptr || page.writer == nullptr || page.fonts == nullptr) {
        return kOcrParameter;
    }
    Line line;
    for (const tagPAGEOCRWORDRESULT* node = list; node != nullptr; node = node->next) {
        if (node->code == 10) {
            if (!line.text.empty()) {
                const int rc = Ex_DrawOneLine(line, page);
                if (rc != kOcrOk) {
                    return rc;
                }
            }
            line = Line{};
            continue;
        }
        if (line.text.empty()) {
            line.left = node->left;
            line.top = node->top;
            line.right = node->right;
            line.bottom = node->bottom;
            line.fontSize = node->fontSize;
            line.direction = node->direction;
        } else if (node->direction != 1) {
            line.top = std::max(line.top, node->top);
            line.right = std::max(line.right, node->right);
        } else {
            // A vertical line grows downwards from its first character's top, so bottom takes the
            // smaller value.
            line.bottom = std::min(line.bottom, node->bottom);
            line.right = std::max(line.right, node->right);
        }
        line.fontSize = std::max(line.fontSize, node->fontSize);
        // Codes are kept as UTF-16 units: a character above U+FFFF takes two nodes, which
        // codePoints() joins again.
        line.text.push_back(static_cast<char16_t>(node->code));
    }
    // The last line is drawn even when no node of code 10 closes it.
    if (!line.text.empty()) {
        return Ex_DrawOneLine(line, page);
    }
    return kOcrOk;
}

}  // namespace lv::ocr
