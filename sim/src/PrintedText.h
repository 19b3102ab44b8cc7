// Lines of print for the typed sheets the simulator draws: a page of text shows which way up it
// is as a printed page does (ascenders, capitals, descenders, indents and ragged line ends), so
// that what a scan makes of it is what it makes of a user's own page. The letters are the
// simulator's own: pen strokes of a plain upright sans face, drawn at any size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv::sim {

/// Where a glyph covers the page: `cover` 1..255 of pixel (x, y).
using InkPlot = std::function<void(std::uint32_t x, std::uint32_t y, std::uint8_t cover)>;

/// The face at one size, its glyphs drawn once, on first use. Not thread-safe; each page makes
/// its own.
class Typeface
{
public:
    enum class Weight
    {
        Regular,  // body text
        Bold,     // headings and names
    };

    /// The face at `pixels` pixels to the em (at least 4).
    Typeface(Weight weight, std::uint32_t pixels);
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    std::uint32_t pixels() const { return m_pixels; }
    /// The distance from one line's baseline to the next.
    std::uint32_t lineSpacing() const { return m_lineSpacing; }
    /// How far the text advances the pen.
    std::uint32_t width(std::string_view text);
    /// Sets the text (ASCII; any other byte shows as '?') with its baseline at `baseline` from
    /// `left` on; a glyph's pixels outside [0, right) x [0, bottom) are not plotted.
    void draw(std::string_view text, std::int64_t left, std::int64_t baseline, std::uint32_t right,
              std::uint32_t bottom, const InkPlot& plot);
    /// The paragraph's words in lines no wider than `width` (a word wider than that stands on
    /// a line of its own).
    std::vector<std::string> wrap(std::string_view paragraph, std::uint32_t width);

private:
    struct Glyph;
    const Glyph& glyph(char c);

    Weight m_weight;
    std::uint32_t m_pixels;
    std::uint32_t m_lineSpacing;
    std::array<std::unique_ptr<Glyph>, 128> m_glyphs;  // by character code, made on first use
};

}  // namespace lv::sim
