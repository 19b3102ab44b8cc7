// Text pages rendered with real fonts for the tests and benchmarks of the orientation
// engine: lines of text set on an 8-bit page, quarter turns and the decision code that rights
// each, binarisation, and the glyph images of single characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv::orienttest {

/// Installed fonts (Debian packages fonts-dejavu-core, fonts-ipafont-gothic, fonts-wqy-zenhei
/// and fonts-unfonts-core).
std::string serifFont();
std::string sansFont();
std::string japaneseFont();
/// Chinese (simplified and traditional) and Korean.
std::string cjkFont();
/// A second common Hangul face, with serifs (Un Batang).
std::string hangulFont();

/// 8-bit gray page, 0 black .. 255 white, rows a multiple of 16 bytes.
struct GrayPage
{
    int width = 0;
    int height = 0;
    int bpl = 0;
    int dpi = 0;
    std::vector<std::uint8_t> pixels;
};

/// 1-bit page, set bit black, most significant bit first, rows a multiple of 16 bytes.
struct MonoPage
{
    int width = 0;
    int height = 0;
    int bpl = 0;
    int dpi = 0;
    std::vector<std::uint8_t> bits;
};

struct TextPageSpec
{
    std::vector<std::u32string> lines;  // an empty line leaves one line space blank
    std::string font;
    int face = 0;  // the face of a font collection (wqy-zenhei.ttc: 0 Zen Hei, 2 Zen Hei Sharp)
    int dpi = 300;
    double points = 11;  // font size
    int width = 2480;    // A4 at 300 dpi
    int height = 3508;
    int marginLeft = 0;  // 0: an inch
    int marginTop = 0;
    double leading = 1.5;  // line pitch in font sizes
    /// Set top to bottom in columns from the right (each character an em square), as
    /// Japanese is set vertically; the margins are then the right and top ones.
    bool vertical = false;
};

/// A box of page pixels, x1 and y1 past its last column and row; empty when nothing is in it.
struct InkBox
{
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    /// Grows the box to hold `other` too.
    void add(const InkBox& other);
};

/// One face of a font at one pixel size, setting runs of text where a layout puts them: the
/// glyphs' coverage darkens the page (the darker of page and ink is kept). Not thread-safe;
/// throws std::runtime_error when the font cannot be loaded.
class Typesetter
{
public:
    Typesetter(const std::string& font, int face, int pixelSize);
    ~Typesetter();
    Typesetter(const Typesetter&) = delete;
    Typesetter& operator=(const Typesetter&) = delete;

    int pixelSize() const { return m_pixelSize; }
    /// The width of the text set on one line, in pixels.
    int advance(std::u32string_view text) const;
    /// Sets the text on one line, its baseline's left end at (x, baseline); the ink box drawn.
    InkBox draw(GrayPage& page, std::u32string_view text, int x, int baseline) const;
    /// Sets one character in the em square of a vertical column: centred on the column's
    /// middle `centre`, and in the square's height below `top`; the ink box drawn.
    InkBox drawInCell(GrayPage& page, char32_t c, int centre, int top) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_pixelSize;
};

/// Sets the lines left-aligned (ragged on the right), or top-aligned in columns when
/// vertical. Throws std::runtime_error when the font cannot be loaded.
GrayPage renderTextPage(const TextPageSpec& spec);
/// The page turned clockwise by 0, 90, 180 or 270 degrees.
GrayPage turnPage(const GrayPage& page, int degrees);
/// The code of the orientation decision that rights a page turned clockwise by `degrees` (0,
/// 90, 180 or 270): 1 upright, 2 a quarter turn, 3 a half turn, 4 three quarters.
inline int codeForTurn(int degrees)
{
    switch (degrees) {
        case 90:
            return 2;
        case 180:
            return 3;
        case 270:
            return 4;
        default:
            return 1;
    }
}
/// The page turned by a few degrees (counter-clockwise) about its centre (bilinear, white
/// where nothing of the page falls), as a sheet fed a little askew is scanned.
GrayPage askew(const GrayPage& page, double degrees);
/// The page printed on gray paper with a grain (level 242, a spread of about five levels, a
/// little blur), as a recycled sheet scans; the same grain on every run.
GrayPage onGrainyPaper(const GrayPage& page);
/// The same with the paper's level and the spread of its grain given.
GrayPage onGrainyPaper(const GrayPage& page, double paper, double grain);
/// Black where darker than the threshold.
MonoPage toMono(const GrayPage& page, int threshold = 128);

/// The page as a binary PGM file (P5), or a 1-bit page as a binary PBM file (P4), set bits
/// black.
void writePgm(const std::string& file, const GrayPage& page);
void writePbm(const std::string& file, const MonoPage& page);

/// Coverage image of one character (0 white .. 255 ink), tight box; empty when the font has
/// no glyph for it.
struct Glyph
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink;
};
Glyph renderGlyph(const std::string& font, char32_t c, int pixelSize);

/// Decodes UTF-8.
std::u32string utf32(const std::string& utf8);
/// Encodes as UTF-8.
std::string utf8(const std::u32string& text);

}  // namespace lv::orienttest
