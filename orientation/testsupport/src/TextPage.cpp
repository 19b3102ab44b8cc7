// Text pages rendered with FreeType for the orientation engine's tests and benchmarks.
#include "lvorienttest/TextPage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace lv::orienttest {

namespace {

// Holds one FreeType instance for as long as the object lives. A face belongs to the instance that
// opened it, so a Library has to outlive each Face made from it.
struct Library
{
    Library()
    {
        if (FT_Init_FreeType(&lib) != 0) {
            throw std::runtime_error("FreeType cannot start");
        }
    }
    ~Library() { FT_Done_FreeType(lib); }
    FT_Library lib = nullptr;
};

// One font face opened from a file and set to a pixel size. A missing or unreadable font throws
// here, so code past the constructor can rely on a loaded face.
struct Face
{
    Face(const Library& l, const std::string& path, int pixelSize, int index = 0)
    {
        if (FT_New_Face(l.lib, path.c_str(), index, &face) != 0) {
            throw std::runtime_error("font not found: " + path);
        }
        // A width of 0 tells FreeType to use the same value as the height.
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    }
    ~Face() { FT_Done_Face(face); }
    FT_Face face = nullptr;
};

// Rounds a row length up to a multiple of 16: 16 stays 16, 17 becomes 32. Rows may therefore be
// longer than the page is wide, and pixel access has to step by bpl, not by width.
int roundUp16(int n) { return (n + 15) / 16 * 16; }

}  // namespace

std::string serifFont() { return "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"; }
std::string sansFont() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }
std::string japaneseFont() { return "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"; }
// A .ttc file holds several faces, so the face index given to Typesetter matters here.
std::string cjkFont() { return "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"; }
std::string hangulFont() { return "/usr/share/fonts/truetype/unfonts-core/UnBatang.ttf"; }

// The lead byte's top bits give the number of continuation bytes, and each of those adds six bits.
// For C3 A9 the lead leaves 3, then (3 << 6) | 0x29 gives U+00E9.
std::u32string utf32(const std::string& s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            extra = 2;
        } else {
            cp = c & 0x07;
            extra = 3;
        }
        ++i;
        for (int k = 0; k < extra && i < s.size(); ++k, ++i) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        }
        out.push_back(cp);
    }
    return out;
}

// The reverse of utf32, with the length chosen by the size of the code point. U+20AC falls in the
// three-byte range and becomes E2 82 AC.
std::string utf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Grows this box to the union of both. Empty boxes are handled first because their corners mark no
// ink and would otherwise stretch the result towards them.
void InkBox::add(const InkBox& other)
{
    if (other.empty()) {
        return;
    }
    if (empty()) {
        *this = other;
        return;
    }
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
}

// The member order matters: f is built from lib, and reverse destruction closes the face before
// the library goes. The constructor takes the face index before the pixel size, while Face takes
// them the other way round.
struct Typesetter::Impl
{
    Impl(const std::string& font, int face, int pixelSize) : f(lib, font, pixelSize, face) {}
    Library lib;
    Face f;
};

Typesetter::Typesetter(const std::string& font, int face, int pixelSize)
    : m_impl(std::make_unique<Impl>(font, face, pixelSize)), m_pixelSize(pixelSize)
{
}

Typesetter::~Typesetter() = default;

// Measures the text without drawing it. FreeType gives advances in 1/64 pixel, and each is cut to
// whole pixels as in draw, so 650 counts as 10. Characters that fail to load add nothing, which
// also matches draw.
int Typesetter::advance(std::u32string_view text) const
{
    int width = 0;
    for (const char32_t c : text) {
        if (FT_Load_Char(m_impl->f.face, c, FT_LOAD_DEFAULT) == 0) {
            width += static_cast<int>(m_impl->f.face->glyph->advance.x >> 6);
        }
    }
    return width;
}

namespace {

// The glyph's coverage with its bitmap's top-left corner at (x0, y0); the ink box drawn.
InkBox drawBitmap(GrayPage& page, const FT_Bitmap& bm, int x0, int y0)
{
    InkBox box;
    for (unsigned row = 0; row < bm.rows; ++row) {
        const int y = y0 + static_cast<int>(row);
        // Ink beyond the page is clipped, so callers may place text partly or wholly outside; the
        // returned box covers only the pixels that landed on the page.
        if (y < 0 || y >= page.height) {
            continue;
        }
        for (unsigned col = 0; col < bm.width; ++col) {
            const int x = x0 + static_cast<int>(col);
            if (x < 0 || x >= page.width) {
                continue;
            }
            // Bitmap rows are pitch bytes apart, which may differ from the width.
            const int cover = bm.buffer[static_cast<int>(row) * bm.pitch + static_cast<int>(col)];
            if (cover == 0) {
                continue;
            }
            std::uint8_t& px = page.pixels[static_cast<std::size_t>(y) * page.bpl + x];
            // Coverage 255 is full ink, while a page stores black as 0, hence the inversion.
            // Taking the minimum keeps the darker value where glyphs overlap: coverage 200 gives
            // 55, but a pixel already at 30 stays 30.
            px = static_cast<std::uint8_t>(std::min<int>(px, 255 - cover));
            // Boxes are half-open, so a single pixel spans x to x + 1.
            box.add({x, y, x + 1, y + 1});
        }
    }
    return box;
}

}  // namespace

InkBox Typesetter::draw(GrayPage& page, std::u32string_view text, int x, int baseline) const
{
    InkBox box;
    int pen = x;
    for (const char32_t c : text) {
        if (FT_Load_Char(m_impl->f.face, c, FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot g = m_impl->f.face->glyph;
        // bitmap_top counts upwards from the baseline while page rows count downwards, so it is
        // subtracted: baseline 100 with a top of 30 starts at row 70. The bitmap must be used
        // before the next load, which overwrites the glyph slot.
        box.add(drawBitmap(page, g->bitmap, pen + g->bitmap_left, baseline - g->bitmap_top));
        pen += static_cast<int>(g->advance.x >> 6);
    }
    return box;
}

// Centres the glyph's ink itself, ignoring its bearings and baseline. Ten rows of ink in a
// 24-pixel cell start 7 pixels below top.
InkBox Typesetter::drawInCell(GrayPage& page, char32_t c, int centre, int top) const
{
    if (FT_Load_Char(m_impl->f.face, c, FT_LOAD_RENDER) != 0) {
        return {};
    }
    const FT_Bitmap& bm = m_impl->f.face->glyph->bitmap;
    return drawBitmap(page, bm, centre - static_cast<int>(bm.width) / 2,
                      top + (m_pixelSize - static_cast<int>(bm.rows)) / 2);
}

// Sets the lines on a white page as given, without wrapping; what runs over the edge is clipped in
// drawBitmap. Throws when the font cannot be opened.
GrayPage renderTextPage(const TextPageSpec& spec)
{
    GrayPage page;
    page.width = spec.width;
    page.height = spec.height;
    page.bpl = roundUp16(spec.width);
    page.dpi = spec.dpi;
    page.pixels.assign(static_cast<std::size_t>(page.bpl) * static_cast<std::size_t>(page.height),
                       255);
    // A point is 1/72 inch, so 12 points at 300 dpi give 50 pixels.
    const int pixelSize = static_cast<int>(std::lround(spec.points * spec.dpi / 72.0));
    const Typesetter set(spec.font, spec.face, pixelSize);
    // A margin of zero or less means one inch, since dpi is the number of pixels in an inch. In
    // vertical setting this value serves as the right margin.
    const int left = spec.marginLeft > 0 ? spec.marginLeft : spec.dpi;
    const int top = spec.marginTop > 0 ? spec.marginTop : spec.dpi;
    const int pitch = static_cast<int>(std::lround(spec.leading * pixelSize));
    if (spec.vertical) {
        // columns from the right margin leftwards; each character centred in an em square
        int centre = spec.width - left - pixelSize / 2;
        for (const std::u32string& line : spec.lines) {
            int cell = top;
            for (const char32_t c : line) {
                (void)set.drawInCell(page, c, centre, cell);
                cell += pixelSize;
            }
            centre -= pitch;
        }
        return page;
    }
    // The first baseline lies one em below the top margin, leaving room for the letters above it.
    int baseline = top + pixelSize;
    for (const std::u32string& line : spec.lines) {
        (void)set.draw(page, line, left, baseline);
        baseline += pitch;
    }
    return page;
}

GrayPage turnPage(const GrayPage& src, int degrees)
{
    // The second modulo brings negative turns into 0 to 3: -90 gives -1, then 3. Angles between
    // quarter turns are cut towards zero, so 100 counts as 90.
    const int turns = ((degrees / 90) % 4 + 4) % 4;
    if (turns == 0) {
        return src;
    }
    GrayPage out;
    out.dpi = src.dpi;
    out.width = turns == 2 ? src.width : src.height;
    out.height = turns == 2 ? src.height : src.width;
    out.bpl = roundUp16(out.width);
    out.pixels.assign(static_cast<std::size_t>(out.bpl) * static_cast<std::size_t>(out.height),
                      255);
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            int nx = 0;
            int ny = 0;
            if (turns == 1) {  // clockwise
                // The source's top-left pixel lands in the top-right corner; in the three-turn
                // case below it lands in the bottom-left.
                nx = src.height - 1 - y;
                ny = x;
            } else if (turns == 2) {
                nx = src.width - 1 - x;
                ny = src.height - 1 - y;
            } else {
                nx = y;
                ny = src.width - 1 - x;
            }
            out.pixels[static_cast<std::size_t>(ny) * out.bpl + nx] =
                src.pixels[static_cast<std::size_t>(y) * src.bpl + x];
        }
    }
    return out;
}

// Pixels strictly darker than the threshold become 1 bits; a pixel equal to it stays 0. Rows are
// padded to 16 bytes, so a width of 100 needs 13 bytes and takes 16.
MonoPage toMono(const GrayPage& g, int threshold)
{
    MonoPage m;
    m.width = g.width;
    m.height = g.height;
    m.dpi = g.dpi;
    m.bpl = roundUp16((g.width + 7) / 8);
    m.bits.assign(static_cast<std::size_t>(m.bpl) * static_cast<std::size_t>(m.height), 0);
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            if (g.pixels[static_cast<std::size_t>(y) * g.bpl + x] < threshold) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                m.bits[static_cast<std::size_t>(y) * m.bpl + (x >> 3)] |=
                    static_cast<std::uint8_t>(0x80 >> (x & 7));
            }
        }
    }
    return m;
}

Glyph renderGlyph(const std::string& font, char32_t c, int pixelSize)
{
    Library lib;
    Face f(lib, font, pixelSize);
    Glyph out;
    // Index 0 means the font lacks the character. Loading alone would still succeed with the
    // font's substitute glyph, so the index is checked first and a default Glyph is returned.
    if (FT_Get_Char_Index(f.face, c) == 0 || FT_Load_Char(f.face, c, FT_LOAD_RENDER) != 0) {
        return out;
    }
    const FT_Bitmap& bm = f.face->glyph->bitmap;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.ink.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Stores raw coverage, 0 for no ink and 255 for full, the opposite of a page's grey
            // levels. Rows are packed to the glyph's width, without the bitmap's padding.
            out.ink[static_cast<std::size_t>(y) * out.width + x] = bm.buffer[y * bm.pitch + x];
        }
    }
    return out;
}

// Turns the page about its centre, clockwise for positive degrees, keeping its size, so corners
// that swing outside are lost. It works backwards from each output pixel to its source position,
// which leaves no holes.
GrayPage askew(const GrayPage& page, double degrees)
{
    GrayPage out = page;
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double cx = (page.width - 1) / 2.0;
    const double cy = (page.height - 1) / 2.0;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const double sx = c * (x - cx) + s * (y - cy) + cx;
            const double sy = -s * (x - cx) + c * (y - cy) + cy;
            // floor, unlike a plain cast, also rounds negative positions down, so fx and fy stay
            // between 0 and 1 beyond the left and top edges.
            const int x0 = static_cast<int>(std::floor(sx));
            const int y0 = static_cast<int>(std::floor(sy));
            auto at = [&](int px, int py) -> double {
                if (px < 0 || py < 0 || px >= page.width || py >= page.height) {
                    return 255;
                }
                return page.pixels[static_cast<std::size_t>(py) * page.bpl + px];
            };
            const double fx = sx - x0;
            const double fy = sy - y0;
            // Blends the four neighbouring pixels by distance. Within one row, fx = 0.25 between
            // 255 and 55 gives 205.
            const double v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                             fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
            out.pixels[static_cast<std::size_t>(y) * out.bpl + x] =
                static_cast<std::uint8_t>(std::lround(v));
        }
    }
    return out;
}

GrayPage onGrainyPaper(const GrayPage& page) { return onGrainyPaper(page, 242, 5); }

GrayPage onGrainyPaper(const GrayPage& page, double paper, double grain)
{
    // The fixed seed gives the same grain on every call, so results can be repeated.
    std::uint32_t seed = 1;
    std::vector<double> level(page.pixels.size());
    for (std::size_t i = 0; i < level.size(); ++i) {
        double sum = 0;  // of twelve uniform draws: about normal, spread 1
        for (int k = 0; k < 12; ++k) {
            seed = seed * 1103515245u + 12345u;
            sum += static_cast<double>((seed >> 16) & 0x7fff) / 32768.0;
        }
        // Scales black to 0 and white to the paper level, then adds noise. Twelve draws average 6,
        // so subtracting 6 centres the noise on zero. Levels stay unrounded and unclamped until
        // after the blur.
        level[i] = paper - (255 - page.pixels[i]) * paper / 255 + (sum - 6) * grain;
    }
    GrayPage out = page;
    const auto at = [&](int x, int y) {
        // Neighbours beyond the edge repeat the edge pixel, so the borders do not darken.
        x = std::clamp(x, 0, page.width - 1);
        y = std::clamp(y, 0, page.height - 1);
        return level[static_cast<std::size_t>(y) * page.bpl + x];
    };
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            double v = 0;  // a 3 x 3 blur, weights 0.16, 0.68, 0.16 each way
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    // The nine weights add up to 1, so the blur keeps the mean level, but it
                    // roughly halves the spread of the grain: 5 becomes about 2.6.
                    v += (dx == 0 ? 0.68 : 0.16) * (dy == 0 ? 0.68 : 0.16) * at(x + dx, y + dy);
                }
            }
            out.pixels[static_cast<std::size_t>(y) * out.bpl + x] =
                static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    return out;
}

// Writes row by row because the format has no room for the padding that bpl adds.
void writePgm(const std::string& file, const GrayPage& page)
{
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << page.width << " " << page.height << "\n255\n";
    for (int y = 0; y < page.height; ++y) {
        out.write(reinterpret_cast<const char*>(page.pixels.data()) +
                      static_cast<std::ptrdiff_t>(y) * page.bpl,
                  page.width);
    }
}

// In this format 1 is black and the highest bit is leftmost, just as toMono packs them, so rows go
// out unchanged apart from the dropped padding.
void writePbm(const std::string& file, const MonoPage& page)
{
    std::ofstream out(file, std::ios::binary);
    out << "P4\n" << page.width << " " << page.height << "\n";
    for (int y = 0; y < page.height; ++y) {
        out.write(reinterpret_cast<const char*>(page.bits.data()) +
                      static_cast<std::ptrdiff_t>(y) * page.bpl,
                  (page.width + 7) / 8);
    }
}

}  // namespace lv::orienttest
