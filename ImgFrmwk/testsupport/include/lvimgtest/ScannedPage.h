// Synthetic scanned pages for the page judgements and page processing: paper that is not
// quite white, the scanner's dark background around a document with soft edges, print
// showing through from the back, faint tints, photographs, gradients, colour stamps, text,
// marks, dust and hairs.
// Seeded and deterministic.
#pragma once

#include <cstdint>
#include <vector>

namespace lv::imgtest {

struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

/// A colour page being drawn; read it back as 32-bit x, R, G, B or 8-bit gray rows (16-byte
/// aligned, the page image layout). Gray = (77 R + 150 G + 29 B) >> 8.
class ScannedPage
{
public:
    ScannedPage(int width, int height, int dpi, Rgb paper = {246, 244, 240});

    int width() const { return m_width; }
    int height() const { return m_height; }
    int dpi() const { return m_dpi; }
    /// Millimetres to pixels at the page's resolution.
    int px(double mm) const;

    /// The document covers (x, y, w, h); outside it the scanner's background shows, with a
    /// soft transition `soft` pixels wide.
    ScannedPage& scannerBackground(int x, int y, int w, int h, Rgb background, int soft);
    /// Filled rectangle.
    ScannedPage& rect(int x, int y, int w, int h, Rgb colour);
    /// Lines of glyph-like strokes of the given ink (stroke width about 0.3 mm).
    ScannedPage& text(int x, int y, int w, int h, Rgb ink, std::uint32_t seed);
    /// Mirrored text from the back: blurred strokes that darken the paper by at most `depth`
    /// levels, with ramps several pixels wide.
    ScannedPage& showThrough(int x, int y, int w, int h, int depth, std::uint32_t seed);
    /// Flat faint colour over the area (multiplied into what is there).
    ScannedPage& tint(int x, int y, int w, int h, Rgb colour);
    /// Continuous tone: a gradient with texture varying from pixel to pixel; colour when
    /// `colour`, else neutral gray.
    ScannedPage& photo(int x, int y, int w, int h, bool colour, std::uint32_t seed);
    /// A smooth gradient over the area, from `from` at its left (top when `down`) edge to
    /// `to` at the other, without texture: a colour wash or a graded background.
    ScannedPage& gradient(int x, int y, int w, int h, Rgb from, Rgb to, bool down);
    /// A hair lying on the page: a dark curve about `width` pixels wide and `length` long,
    /// starting at (x, y), of the given gray level.
    ScannedPage& hair(int x, int y, int length, int width, int level, std::uint32_t seed);
    /// A round stamp (a ring of the given thickness) of one colour.
    ScannedPage& stamp(int cx, int cy, int radius, int thickness, Rgb colour);
    /// A square dot of side `size` and the given gray level.
    ScannedPage& dot(int x, int y, int size, int level);
    /// +- amplitude of deterministic sensor noise on every channel.
    ScannedPage& noise(int amplitude, std::uint32_t seed);

    /// Rows of 4 x width bytes rounded up to 16: x, R, G, B (x is 0).
    std::vector<std::uint8_t> colour(int* rowBytes) const;
    /// Rows of width bytes rounded up to 16.
    std::vector<std::uint8_t> gray(int* rowBytes) const;

private:
    Rgb& at(int x, int y) { return m_pixels[static_cast<std::size_t>(y) * m_width + x]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    int m_width;
    int m_height;
    int m_dpi;
    std::vector<Rgb> m_pixels;
};

}  // namespace lv::imgtest
