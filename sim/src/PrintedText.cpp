// Lines of print drawn with the simulator's own pen-stroke face.
#include "PrintedText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace lv::sim {

namespace {

// The constructor raises smaller requests to this size, so scale and line spacing never come from
// a zero.
constexpr std::uint32_t kSmallest = 4;  // pixels to the em
// With 40 pixels to the em one unit is 4 pixels, so a capital 7 units high stands 28 pixels tall.
constexpr double kUnitsPerEm = 10.0;

// The face's letters as pen strokes, in units of a tenth of the em: the baseline at 0, the
// x-height at 5, capitals and figures 7 high, ascenders to 7.5, descenders to -2.3. A path is
// "M x,y" (the pen down there), "L x,y" (a line on from the pen) and "A cx,cy,rx,ry,a0,a1" (an
// elliptic arc from angle a0 to a1 in degrees, anticlockwise where a1 > a0, on its own).
struct Letter
{
    char c;
    double advance;
    // An arc does not move the pen: an "L" after an "A" would run on from the last M or L point.
    // That is why the paths put an "M" after an arc before the next line.
    const char* path;
};

// The order is free, since letterOf() searches from the front, but '?' must stay in the table
// because it stands in for any character not listed. The space has an empty path and yields only
// an advance.
constexpr Letter kLetters[] = {
    {' ', 2.8, ""},
    {'a', 5.6, "A2.6,2.5,2,2.5,0,360 M4.6,5 L4.6,0"},
    {'b', 5.6, "M0.8,7.5 L0.8,0 A2.8,2.5,2,2.5,0,360"},
    {'c', 5.1, "A2.8,2.5,2.1,2.5,40,320"},
    {'d', 5.6, "A2.6,2.5,2,2.5,0,360 M4.6,7.5 L4.6,0"},
    {'e', 5.5, "M0.7,2.6 L4.8,2.6 A2.75,2.5,2.05,2.5,0,315"},
    {'f', 3.4, "M1.5,0 L1.5,6.2 A2.8,6.2,1.3,1.3,180,45 M0.3,5 L3.2,5"},
    {'g', 5.6, "A2.6,2.5,2,2.5,0,360 M4.6,5 L4.6,-0.8 A2.6,-0.8,2,1.4,0,-160"},
    {'h', 5.5, "M0.8,7.5 L0.8,0 A2.7,3.1,1.9,1.9,180,0 M4.6,3.1 L4.6,0"},
    {'i', 1.8, "M0.9,0 L0.9,5 M0.9,6.5 L0.9,6.7"},
    {'j', 2.3, "M1.4,5 L1.4,-1.2 A0.4,-1.2,1,1,0,-120 M1.4,6.5 L1.4,6.7"},
    {'k', 4.9, "M0.8,7.5 L0.8,0 M4.3,5 L0.8,1.8 M2.1,3 L4.5,0"},
    {'l', 1.8, "M0.9,7.5 L0.9,0"},
    {'m', 7.0,
     "M0.8,5 L0.8,0 A2.1,3.6,1.3,1.4,180,0 M3.4,3.6 L3.4,0 A4.7,3.6,1.3,1.4,180,0 "
     "M6,3.6 L6,0"},
    {'n', 5.5, "M0.8,5 L0.8,0 A2.7,3.1,1.9,1.9,180,0 M4.6,3.1 L4.6,0"},
    {'o', 5.6, "A2.8,2.5,2.1,2.5,0,360"},
    {'p', 5.6, "M0.8,5 L0.8,-2.3 A2.8,2.5,2,2.5,0,360"},
    {'q', 5.6, "A2.6,2.5,2,2.5,0,360 M4.6,5 L4.6,-2.3"},
    {'r', 3.5, "M0.8,5 L0.8,0 A2.6,3.2,1.8,1.8,180,70"},
    {'s', 4.8, "A2.4,3.75,1.7,1.25,20,270 A2.4,1.25,1.7,1.25,90,-160"},
    {'t', 3.6, "M1.5,6.4 L1.5,1 A2.5,1,1,1,180,300 M0.3,5 L3.2,5"},
    {'u', 5.5, "M0.8,5 L0.8,1.9 A2.7,1.9,1.9,1.9,180,360 M4.6,5 L4.6,0"},
    {'v', 4.8, "M0.4,5 L2.4,0 L4.4,5"},
    {'w', 6.6, "M0.4,5 L1.8,0 L3.3,4.2 L4.8,0 L6.2,5"},
    {'x', 4.8, "M0.5,5 L4.3,0 M0.5,0 L4.3,5"},
    {'y', 4.8, "M0.4,5 L2.4,0 M4.4,5 L1.6,-2.3"},
    {'z', 4.8, "M0.6,5 L4.2,5 L0.6,0 L4.2,0"},
    {'A', 6.2, "M0.4,0 L3.1,7 L5.8,0 M1.4,2.4 L4.8,2.4"},
    {'B', 6.1,
     "M0.9,0 L0.9,7 L3.4,7 A3.4,5.3,1.6,1.7,90,-90 M0.9,3.6 L3.7,3.6 A3.7,1.8,1.8,1.8,90,-90 "
     "M3.7,0 L0.9,0"},
    {'C', 6.5, "A3.5,3.5,2.8,3.5,40,320"},
    {'D', 6.6, "M0.9,0 L0.9,7 L2.8,7 A2.8,3.5,3,3.5,90,-90 M2.8,0 L0.9,0"},
    {'E', 5.6, "M4.8,7 L0.9,7 L0.9,0 L4.8,0 M0.9,3.6 L4.4,3.6"},
    {'F', 5.3, "M4.8,7 L0.9,7 L0.9,0 M0.9,3.6 L4.3,3.6"},
    {'G', 7.0, "A3.5,3.5,2.8,3.5,40,360 M3.8,3.3 L6.3,3.3 L6.3,1"},
    {'H', 6.2, "M0.9,0 L0.9,7 M5.3,0 L5.3,7 M0.9,3.6 L5.3,3.6"},
    {'I', 2.0, "M1,0 L1,7"},
    {'J', 4.2, "M3.2,7 L3.2,1.6 A1.8,1.6,1.4,1.6,0,-180"},
    {'K', 5.8, "M0.9,0 L0.9,7 M5.2,7 L0.9,2.6 M2.4,4.1 L5.4,0"},
    {'L', 5.0, "M0.9,7 L0.9,0 L4.6,0"},
    {'M', 7.2, "M0.9,0 L0.9,7 L3.6,1 L6.3,7 L6.3,0"},
    {'N', 6.2, "M0.9,0 L0.9,7 L5.3,0 L5.3,7"},
    {'O', 7.2, "A3.6,3.5,2.9,3.5,0,360"},
    {'P', 5.8, "M0.9,0 L0.9,7 L3.4,7 A3.4,5.1,1.9,1.9,90,-90 M3.4,3.2 L0.9,3.2"},
    {'Q', 7.2, "A3.6,3.5,2.9,3.5,0,360 M4.2,1.4 L6.6,-0.4"},
    {'R', 6.0, "M0.9,0 L0.9,7 L3.4,7 A3.4,5.1,1.9,1.9,90,-90 M3.4,3.2 L0.9,3.2 M3.2,3.2 L5.4,0"},
    {'S', 6.0, "A3,5.25,2.1,1.75,25,270 A3,1.75,2.2,1.75,90,-155"},
    {'T', 5.8, "M0.3,7 L5.5,7 M2.9,7 L2.9,0"},
    {'U', 6.2, "M0.9,7 L0.9,2.4 A3.1,2.4,2.2,2.4,180,360 M5.3,2.4 L5.3,7"},
    {'V', 6.0, "M0.3,7 L3,0 L5.7,7"},
    {'W', 8.0, "M0.3,7 L2.1,0 L4,6 L5.9,0 L7.7,7"},
    {'X', 5.8, "M0.5,7 L5.3,0 M0.5,0 L5.3,7"},
    {'Y', 5.8, "M0.3,7 L2.9,3.4 L5.5,7 M2.9,3.4 L2.9,0"},
    {'Z', 5.8, "M0.6,7 L5.2,7 L0.6,0 L5.2,0"},
    {'0', 5.4, "A2.7,3.5,2.1,3.5,0,360"},
    {'1', 5.4, "M1.2,5.6 L2.9,7 L2.9,0 M1.2,0 L4.6,0"},
    {'2', 5.4, "A2.7,5,2,2,160,-30 M4.43,4 L0.6,0 L4.8,0"},
    {'3', 5.4, "A2.6,5.2,1.9,1.8,150,-90 A2.6,1.8,2.1,1.8,90,-150"},
    {'4', 5.4, "M3.8,0 L3.8,7 L0.4,2.2 L5,2.2"},
    {'5', 5.4, "M4.6,7 L1,7 L0.8,3.9 A2.6,2.2,2.1,2.2,130,-140"},
    {'6', 5.4, "A2.7,2.2,2.1,2.2,0,360 M4.2,7 L1,2.8"},
    {'7', 5.4, "M0.5,7 L4.9,7 L2,0"},
    {'8', 5.4, "A2.7,5.3,1.7,1.7,0,360 A2.7,1.8,2,1.8,0,360"},
    {'9', 5.4, "A2.7,4.8,2.1,2.2,0,360 M4.4,4.2 L1.2,0"},
    {'.', 1.9, "M0.9,0.1 L0.9,0.3"},
    {',', 1.9, "M1,0.3 L0.5,-1.2"},
    {':', 1.9, "M0.9,0.1 L0.9,0.3 M0.9,4.5 L0.9,4.7"},
    {';', 1.9, "M1,0.3 L0.5,-1.2 M0.9,4.5 L0.9,4.7"},
    {'\'', 1.8, "M0.9,7.2 L0.9,5.4"},
    {'-', 3.2, "M0.5,2.6 L2.7,2.6"},
    {'(', 2.8, "A3.4,2.6,2.4,4.8,130,230"},
    {')', 2.8, "A-0.6,2.6,2.4,4.8,50,-50"},
    {'?', 4.8, "A2.4,5.3,1.8,1.7,160,-60 M3.3,3.8 L2.4,2.6 L2.4,1.8 M2.4,0.1 L2.4,0.3"},
};

// One straight stroke, held first in letter units with y upwards; glyph() then rewrites it in
// place to pixels with y downwards.
struct Segment
{
    double x0, y0, x1, y1;
};

// The letter's strokes as straight segments, in units.
std::vector<Segment> strokes(const char* path)
{
    std::vector<Segment> out;
    double penX = 0;
    double penY = 0;
    const char* at = path;
    // Reads one number and steps over the comma behind it, if there is one. strtod leaves `at` on
    // the first character it cannot use, which is the next command's space or the end of the path.
    const auto number = [&at] {
        char* end = nullptr;
        const double v = std::strtod(at, &end);
        at = *end == ',' ? end + 1 : end;
        return v;
    };
    while (*at != '\0') {
        const char command = *at++;
        if (command == 'M' || command == 'L') {
            const double x = number();
            const double y = number();
            if (command == 'L') {
                out.push_back({penX, penY, x, y});
            }
            penX = x;
            penY = y;
        } else if (command == 'A') {
            const double cx = number();
            const double cy = number();
            const double rx = number();
            const double ry = number();
            const double a0 = number() * std::numbers::pi / 180.0;
            const double a1 = number() * std::numbers::pi / 180.0;
            // About 0.15 radians to a segment, and at least 8 segments. A full circle gives 6.283
            // / 0.15 = 41.9, cut to 41, plus 1, so 42 segments; a half turn gets 21.
            const int steps = std::max(8, static_cast<int>(std::abs(a1 - a0) / 0.15) + 1);
            double x = cx + rx * std::cos(a0);
            double y = cy + ry * std::sin(a0);
            for (int i = 1; i <= steps; ++i) {
                // Each angle is worked out from a0 rather than added up, so rounding does not
                // build up along the arc. The signed difference also sets the direction: 90 to -90
                // runs clockwise.
                const double a = a0 + (a1 - a0) * i / steps;
                const double nx = cx + rx * std::cos(a);
                const double ny = cy + ry * std::sin(a);
                out.push_back({x, y, nx, ny});
                x = nx;
                y = ny;
            }
        }
        // the space between commands
    }
    return out;
}

// The distance from (x, y) to the segment.
double distance(const Segment& s, double x, double y)
{
    const double dx = s.x1 - s.x0;
    const double dy = s.y1 - s.y0;
    const double length2 = dx * dx + dy * dy;
    // t is the foot of the perpendicular as a fraction of the segment. A segment of no length
    // would divide by zero, so it counts as its start point.
    double t = length2 > 0 ? ((x - s.x0) * dx + (y - s.y0) * dy) / length2 : 0.0;
    // Past either end the nearest point is the end itself, which gives strokes round ends. From
    // (0,0)-(10,0) to the point (13,4), t is 1.3, cut to 1, and the distance is hypot(3, 4) = 5.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy));
}

const Letter& letterOf(unsigned char code)
{
    for (const Letter& l : kLetters) {
        if (static_cast<unsigned char>(l.c) == code) {
            return l;
        }
    }
    // Ends after one more call, because '?' is in the table.
    return letterOf('?');
}

}  // namespace

// One letter's bitmap at this face's size and weight, placed relative to the pen and the baseline.
// A letter without strokes keeps an empty bitmap and only its advance.
struct Typeface::Glyph
{
    std::vector<std::uint8_t> cover;  // rows of `width` coverage values
    std::uint32_t width = 0;
    std::uint32_t rows = 0;
    std::int32_t left = 0;  // from the pen to the bitmap's left edge
    std::int32_t top = 0;   // from the baseline up to the bitmap's top row
    std::uint32_t advance = 0;
};

// The spacing is 7/6 of the size, rounded to the nearest pixel and at least one pixel more than
// the size: 40 gives 283 / 6 = 47, 4 gives 5. It is computed from m_pixels, so that member has to
// be declared before m_lineSpacing.
Typeface::Typeface(Weight weight, std::uint32_t pixels)
    : m_weight(weight),
      m_pixels(std::max(pixels, kSmallest)),
      // a line and a sixth: the print's usual leading
      m_lineSpacing(std::max(m_pixels + 1, (m_pixels * 7 + 3) / 6))
{
}

// Defined here, where Glyph is complete, because the unique_ptrs in m_glyphs need the full type to
// delete it.
Typeface::~Typeface() = default;

// Draws a letter on first use and returns the kept bitmap after that. Bytes of 128 and above share
// the slot of '?', so a two-byte UTF-8 character comes out as two question marks.
const Typeface::Glyph& Typeface::glyph(char c)
{
    const unsigned char code = static_cast<unsigned char>(c) < 128
                                   ? static_cast<unsigned char>(c)
                                   : static_cast<unsigned char>('?');
    std::unique_ptr<Glyph>& slot = m_glyphs[code];
    if (slot != nullptr) {
        return *slot;
    }
    const Letter& letter = letterOf(code);
    const double scale = m_pixels / kUnitsPerEm;  // pixels to the unit
    // the pen a tenth of the em wide, half as much again in bold, and never under a pixel and
    // a fifth: thinner strokes fade into the paper at the scanners' resolutions
    const bool bold = m_weight == Weight::Bold;
    // Half the pen's width in pixels. At 40 pixels it is 2 for regular and 3 for bold; the floor
    // of 0.6 takes over below 12 pixels in regular and below 8 in bold.
    const double half = std::max((bold ? 0.75 : 0.5) * scale, 0.6);
    const double shift = bold ? 0.3 : 0.0;  // bold letters stand wider apart
    std::vector<Segment> segments = strokes(letter.path);
    slot = std::make_unique<Glyph>();
    Glyph& g = *slot;
    // Set before the early return below, so a space still moves the pen. Bold adds the shift on
    // both sides: 'n' at 40 pixels advances 22 in regular, and (5.5 + 0.6) * 4 = 24.4, so 24, in
    // bold.
    g.advance = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(std::lround((letter.advance + 2 * shift) * scale)));
    if (segments.empty()) {
        return g;
    }
    // to pixels: x to the right of the pen, y down from the baseline
    double minX = 1e9;
    double maxX = -1e9;
    double minY = 1e9;
    double maxY = -1e9;
    for (Segment& s : segments) {
        // The right-hand side is built in full before it is assigned, so the old coordinates are
        // still there to read.
        s = {(s.x0 + shift) * scale, -s.y0 * scale, (s.x1 + shift) * scale, -s.y1 * scale};
        minX = std::min({minX, s.x0, s.x1});
        maxX = std::max({maxX, s.x0, s.x1});
        minY = std::min({minY, s.y0, s.y1});
        maxY = std::max({maxY, s.y0, s.y1});
    }
    // The margin holds the pen's half width and its soft edge, which ends half a pixel further
    // out. For a regular 'l' at 40 pixels, x is 3.6 and y runs from -30 to 0, giving left 0, top
    // -33, 7 columns and 36 rows.
    const auto left = static_cast<std::int32_t>(std::floor(minX - half - 1));
    const auto top = static_cast<std::int32_t>(std::floor(minY - half - 1));
    g.width = static_cast<std::uint32_t>(std::ceil(maxX + half + 1) - left);
    g.rows = static_cast<std::uint32_t>(std::ceil(maxY + half + 1) - top);
    g.left = left;
    // The sign turns here because draw() subtracts this value from the baseline.
    g.top = -top;
    g.cover.assign(std::size_t{g.width} * g.rows, 0);
    for (std::uint32_t row = 0; row < g.rows; ++row) {
        // Distances are taken from the pixel's centre, hence the half.
        const double y = static_cast<double>(top) + row + 0.5;
        for (std::uint32_t column = 0; column < g.width; ++column) {
            const double x = static_cast<double>(left) + column + 0.5;
            double nearest = 1e9;
            // Only the nearest stroke counts, so joins and crossings come out no darker than a
            // single stroke.
            for (const Segment& s : segments) {
                nearest = std::min(nearest, distance(s, x, y));
            }
            // a pixel as covered as the pen's edge runs through it
            const double cover = std::clamp(half + 0.5 - nearest, 0.0, 1.0);
            g.cover[std::size_t{row} * g.width + column] =
                static_cast<std::uint8_t>(std::lround(cover * 255));
        }
    }
    return g;
}

// The sum of the advances, not the extent of the ink, which may reach slightly past either end.
// Measuring also draws and keeps each letter not used before.
std::uint32_t Typeface::width(std::string_view text)
{
    std::uint32_t w = 0;
    for (const char c : text) {
        w += glyph(c).advance;
    }
    return w;
}

// Start and baseline may lie outside the page; pixels are clipped to 0 up to, but not including,
// `right` and `bottom`. Bitmaps of neighbouring letters can overlap, as in "ft", so `plot` may get
// the same pixel twice.
void Typeface::draw(std::string_view text, std::int64_t left, std::int64_t baseline,
                    std::uint32_t right, std::uint32_t bottom, const InkPlot& plot)
{
    std::int64_t pen = left;
    for (const char c : text) {
        const Glyph& g = glyph(c);
        const std::int64_t x0 = pen + g.left;
        const std::int64_t y0 = baseline - g.top;
        for (std::uint32_t row = 0; row < g.rows; ++row) {
            const std::int64_t y = y0 + row;
            if (y < 0 || y >= bottom) {
                continue;
            }
            for (std::uint32_t column = 0; column < g.width; ++column) {
                const std::int64_t x = x0 + column;
                const std::uint8_t cover = g.cover[std::size_t{row} * g.width + column];
                if (cover != 0 && x >= 0 && x < right) {
                    plot(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), cover);
                }
            }
        }
        // Moves on even when the whole letter was clipped, so the following ones keep their
        // places.
        pen += g.advance;
    }
}

// Fills each line with as many words as fit. Runs of spaces shrink to one, a blank paragraph gives
// no lines, and a word wider than `width` stays whole on a line of its own.
std::vector<std::string> Typeface::wrap(std::string_view paragraph, std::uint32_t width)
{
    std::vector<std::string> lines;
    std::string line;
    const std::uint32_t space = glyph(' ').advance;
    std::uint32_t used = 0;
    std::size_t at = 0;
    while (at < paragraph.size()) {
        const std::size_t start = paragraph.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        // find() returns npos for the last word, and min() turns that into the paragraph's end.
        const std::size_t end = std::min(paragraph.find(' ', start), paragraph.size());
        const std::string_view word = paragraph.substr(start, end - start);
        const std::uint32_t w = this->width(word);
        // An exact fit stays on the line. With a width of 100, a space of 11 and 50 used, a word
        // of 40 makes 101 and wraps; one of 39 stays.
        if (!line.empty() && used + space + w > width) {
            lines.push_back(std::move(line));
            // A moved-from string has no promised content, so it is cleared before the next word
            // is added.
            line.clear();
            used = 0;
        }
        if (!line.empty()) {
            line += ' ';
            used += space;
        }
        line += word;
        used += w;
        at = end;
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace lv::sim
