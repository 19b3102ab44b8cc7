// Glyph rendering over FreeType: outlines scaled to the asked size, optionally grown,
// rendered with coverage and cut at a threshold, then roughened with seeded noise so that
// every run gives the same images.
#include "GlyphRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace lv::onechar::glyphs {

// Codes up to 0xFF are converted as a single byte, larger ones as lead byte and trail byte. 0 also
// comes back when the converter is not available.
char32_t unicodeOfSjis(std::uint16_t code)
{
    // Naming the byte order keeps iconv from writing a byte order mark in front of the character,
    // which would upset the length check below.
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return 0;
    }
    char in[2];
    std::size_t inLeft = 0;
    if (code > 0xFF) {
        in[inLeft++] = static_cast<char>(code >> 8);
    }
    in[inLeft++] = static_cast<char>(code & 0xFF);
    unsigned char out[8] = {};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    const std::size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    // The descriptor is released before the result is judged, so the failing path does not leak
    // it.
    iconv_close(cd);
    // One UTF-32 character takes 4 of the 8 output bytes. Any other remainder means no character
    // or more than one, and leftover input means the code was not used up.
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0 || outLeft != 4) {
        return 0;
    }
    return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
}

void GlyphImage::reset(int w, int h)
{
    width = w;
    height = h;
    // Rows are padded to whole bytes: a width of 9 takes 2 bytes.
    bytesPerRow = (w + 7) / 8;
    // assign overwrites old contents as well, so an image that is used again starts white.
    bits.assign(static_cast<std::size_t>(bytesPerRow) * h, 0);
}

// The position is not checked, so callers must stay within width and height. For x = 10 the bit is
// in byte 1, shifted down by 7 - 2 = 5.
bool GlyphImage::black(int x, int y) const
{
    return ((bits[static_cast<std::size_t>(y) * bytesPerRow + x / 8] >> (7 - x % 8)) & 1) != 0;
}

void GlyphImage::set(int x, int y, bool value)
{
    std::uint8_t& b = bits[static_cast<std::size_t>(y) * bytesPerRow + x / 8];
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
    b = value ? (b | mask) : (b & ~mask);
}

bool GlyphImage::inkBox(int* x1, int* y1, int* x2, int* y2) const
{
    *x1 = width;
    *y1 = height;
    *x2 = -1;
    *y2 = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (black(x, y)) {
                *x1 = std::min(*x1, x);
                *x2 = std::max(*x2, x);
                *y1 = std::min(*y1, y);
                *y2 = std::max(*y2, y);
            }
        }
    }
    // x2 starts at -1 and rises only when a black pixel is met. For a blank image the outputs keep
    // their starting values, which form no box.
    return *x2 >= 0;
}

namespace {

// splitmix64: a seeded, portable source of noise
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The value depends on seed, position and salt alone, not on earlier calls. The salt separates
// uses: 1 for flipped edges, 2 for specks.
std::uint32_t noiseAt(std::uint32_t seed, int x, int y, int salt)
{
    return static_cast<std::uint32_t>(
        mix((static_cast<std::uint64_t>(seed) << 32) ^ (static_cast<std::uint64_t>(salt) << 48) ^
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 16) ^
            static_cast<std::uint32_t>(x)));
}

// Both sides of an edge count, a black pixel beside white and a white one beside black, so
// flipping them can eat into the glyph or grow it. Neighbours beyond the image border are ignored.
bool onOutline(const GlyphImage& img, int x, int y)
{
    const bool v = img.black(x, y);
    const int dx[4] = {1, -1, 0, 0};
    const int dy[4] = {0, 0, 1, -1};
    for (int i = 0; i < 4; ++i) {
        const int nx = x + dx[i];
        const int ny = y + dy[i];
        if (nx >= 0 && ny >= 0 && nx < img.width && ny < img.height && img.black(nx, ny) != v) {
            return true;
        }
    }
    return false;
}

void roughen(GlyphImage& img, const RenderOptions& o)
{
    if (o.noisePermille > 0) {
        // Flips are collected first and applied afterwards. Flipping during the scan would create
        // new outline pixels and change the choice for those still to come.
        std::vector<std::pair<int, int>> flips;
        for (int y = 0; y < img.height; ++y) {
            for (int x = 0; x < img.width; ++x) {
                if (onOutline(img, x, y) &&
                    static_cast<int>(noiseAt(o.seed, x, y, 1) % 1000) < o.noisePermille) {
                    flips.emplace_back(x, y);
                }
            }
        }
        for (const auto& [x, y] : flips) {
            img.set(x, y, !img.black(x, y));
        }
    }
    // s counts placed specks and tries counts attempts. The limit of 100 attempts per speck ends
    // the loop when the image has too little blank space.
    for (int s = 0, tries = 0; s < o.specks && tries < 100 * o.specks; ++tries) {
        const std::uint32_t r = noiseAt(o.seed, tries, s, 2);
        // Positions run from 1 to width - 2, so the 3 x 3 block around them stays inside. Width
        // and height must exceed 2 for the remainder to be defined; the margins added by render
        // see to that.
        const int x = 1 + static_cast<int>(r % static_cast<std::uint32_t>(img.width - 2));
        const int y = 1 + static_cast<int>((r >> 16) % static_cast<std::uint32_t>(img.height - 2));
        bool clear = true;
        for (int yy = y - 1; yy <= y + 1 && clear; ++yy) {
            for (int xx = x - 1; xx <= x + 1 && clear; ++xx) {
                clear = !img.black(xx, yy);
            }
        }
        if (clear) {
            img.set(x, y, true);
            ++s;
        }
    }
}

// Pixel (x, y) moves to (height - 1 - y, x). In an image 30 wide and 50 high the top left corner
// lands at (49, 0), the top right.
GlyphImage turnClockwise(const GlyphImage& src)
{
    GlyphImage out;
    out.reset(src.height, src.width);
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            if (src.black(x, y)) {
                out.set(src.height - 1 - y, x, true);
            }
        }
    }
    // The rows of the old line have become columns, so the line now spans the full height.
    out.lineTop = 0;
    out.lineBottom = out.height - 1;
    return out;
}

}  // namespace

struct GlyphRenderer::Impl
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    // The face must go first, because closing the library also destroys its faces. The null checks
    // cover an open that failed halfway.
    ~Impl()
    {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

GlyphRenderer::GlyphRenderer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Defined here, where Impl is complete, since the unique_ptr needs its full type to delete it.
GlyphRenderer::~GlyphRenderer() = default;

std::unique_ptr<GlyphRenderer> GlyphRenderer::open(const std::string& fontPath)
{
    auto impl = std::make_unique<Impl>();
    // On failure impl goes out of scope and its destructor releases whatever was already opened.
    if (FT_Init_FreeType(&impl->library) != 0 ||
        FT_New_Face(impl->library, fontPath.c_str(), 0, &impl->face) != 0) {
        return nullptr;
    }
    return std::unique_ptr<GlyphRenderer>(new GlyphRenderer(std::move(impl)));
}

bool GlyphRenderer::has(char32_t c) const { return FT_Get_Char_Index(m_impl->face, c) != 0; }

bool GlyphRenderer::render(char32_t c, const RenderOptions& o, GlyphImage* out)
{
    FT_Face face = m_impl->face;
    const FT_UInt index = FT_Get_Char_Index(face, c);
    // Index 0 is the font's missing glyph, which must not be rendered as if it were c. Embedded
    // bitmaps are refused because growing needs an outline, and hinting is off so that the shape
    // keeps its proportions.
    if (index == 0 || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(o.emPixels)) != 0 ||
        FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return false;
    }
    if (o.embolden > 0) {
        FT_Outline_Embolden(&face->glyph->outline, o.embolden);
    }
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        return false;
    }
    const FT_Bitmap& bm = face->glyph->bitmap;
    // FreeType gives these in 1/64 pixel. The ascender is rounded up, 2241 becoming 36, and the
    // descender, negative below the baseline, is turned into a positive height.
    const int ascender = static_cast<int>((face->size->metrics.ascender + 63) / 64);
    const int descender = static_cast<int>(-face->size->metrics.descender / 64);
    const int margin = 6 + o.emPixels / 8;
    // The wider of the ink's right edge and the advance is taken, so a glyph that overhangs its
    // advance still fits.
    const int glyphWidth = std::max<int>(static_cast<int>(bm.width) + face->glyph->bitmap_left,
                                         static_cast<int>(face->glyph->advance.x / 64));
    GlyphImage img;
    img.reset(2 * margin + std::max(glyphWidth, o.emPixels), 2 * margin + ascender + descender);
    img.lineTop = margin;
    img.lineBottom = margin + ascender + descender - 1;
    const int baseline = margin + ascender;
    for (unsigned r = 0; r < bm.rows; ++r) {
        // pitch is the signed distance between rows, so it is used for the step instead of the
        // bitmap width.
        const unsigned char* row = bm.buffer + static_cast<long>(r) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
            const int x = margin + face->glyph->bitmap_left + static_cast<int>(col);
            const int y = baseline - face->glyph->bitmap_top + static_cast<int>(r);
            // Ink beyond the margins is clipped, as set does not check its position.
            if (x >= 0 && y >= 0 && x < img.width && y < img.height && row[col] >= o.threshold) {
                img.set(x, y, true);
            }
        }
    }
    // Turning comes before roughening, so the noise is placed by the positions of the final image.
    if (o.turnClockwise) {
        img = turnClockwise(img);
    }
    roughen(img, o);
    *out = std::move(img);
    return true;
}

}  // namespace lv::onechar::glyphs
