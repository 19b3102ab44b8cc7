// Glyphs of installed fonts as 1-bit character images, for the dictionary tool, the tests
// and the benchmark of the recognizer: sizes, weights, edge noise, specks, and the turned
// forms that vertical lines use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lv::onechar::glyphs {

/// Unicode character of a Shift-JIS code (code page 932, lead byte in the high half), 0
/// when the code stands for none.
char32_t unicodeOfSjis(std::uint16_t code);

/// A 1-bit image: most significant bit leftmost, a set bit black.
struct GlyphImage
{
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<std::uint8_t> bits;
    // the text line the glyph stands in (rows lineTop..lineBottom, all columns)
    int lineTop = 0;
    int lineBottom = 0;

    void reset(int w, int h);
    bool black(int x, int y) const;
    void set(int x, int y, bool value);
    /// Smallest box holding every black pixel; false when there is none.
    bool inkBox(int* x1, int* y1, int* x2, int* y2) const;
};

struct RenderOptions
{
    int emPixels = 40;
    int embolden = 0;       // outline growth in 1/64 pixel
    int threshold = 128;    // coverage (0-255) that counts as black
    int noisePermille = 0;  // share of outline pixels flipped
    int specks = 0;         // isolated black pixels scattered around the glyph
    std::uint32_t seed = 1;
    bool turnClockwise = false;  // the glyph stood on its side, as vertical lines set it
};

/// One font face. Not thread-safe; each thread opens its own.
class GlyphRenderer
{
public:
    /// nullptr when the font cannot be read.
    static std::unique_ptr<GlyphRenderer> open(const std::string& fontPath);
    ~GlyphRenderer();
    GlyphRenderer(const GlyphRenderer&) = delete;
    GlyphRenderer& operator=(const GlyphRenderer&) = delete;

    bool has(char32_t c) const;
    /// false when the font has no outline for c.
    bool render(char32_t c, const RenderOptions& options, GlyphImage* out);

private:
    struct Impl;
    explicit GlyphRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lv::onechar::glyphs
