// Synthetic scanned pages: paper, background, show-through, tints, photos, stamps, text.
#include "lvimgtest/ScannedPage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lv::imgtest {

namespace {

// Small deterministic generator (the same sequence on every machine).
class Rng
{
public:
    // The added 1 lets seed 0 start from state 1; a state of 0 would stay 0 through the shifts and
    // give no variation.
    explicit Rng(std::uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Yields 0 to n - 1, so n must be positive: zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint32_t m_state;
};

int clamp255(int v) { return std::clamp(v, 0, 255); }

}  // namespace

// Each pixel starts as paper and drawing calls change pixels at once, so their order matters: a
// later fill covers earlier ones, while tint, noise and showThrough work on what is already there.
// Fills store channels as given; colour() and gray() clamp them on the way out.
ScannedPage::ScannedPage(int width, int height, int dpi, Rgb paper)
    : m_width(width),
      m_height(height),
      m_dpi(dpi),
      m_pixels(static_cast<std::size_t>(width) * height, paper)
{
}

// Rounds to the nearest pixel for lengths of zero or more: at 300 dpi, 3 mm is 35.43 and gives 35,
// and 0.3 mm gives 4.
int ScannedPage::px(double mm) const { return static_cast<int>(mm * m_dpi / 25.4 + 0.5); }

ScannedPage& ScannedPage::scannerBackground(int x, int y, int w, int h, Rgb background, int soft)
{
    // Walks the whole page, not just the document's rectangle, because everything outside it is
    // repainted too. Content meant to fade at the edge must be drawn before this call.
    for (int yy = 0; yy < m_height; ++yy) {
        for (int xx = 0; xx < m_width; ++xx) {
            // distance into the document from its nearest edge (negative outside)
            const int d = std::min({xx - x, x + w - 1 - xx, yy - y, y + h - 1 - yy});
            if (d >= soft) {
                continue;
            }
            // With soft = 4, d = 0 keeps 1/5 of the page pixel and d = 3 keeps 4/5; from d = 4 on
            // the page is untouched. Outside, t = 0 leaves pure background, and soft = 0 gives a
            // hard edge.
            const double t = d < 0 ? 0.0 : static_cast<double>(d + 1) / (soft + 1);
            Rgb& p = at(xx, yy);
            p.r = static_cast<int>(background.r + (p.r - background.r) * t);
            p.g = static_cast<int>(background.g + (p.g - background.g) * t);
            p.b = static_cast<int>(background.b + (p.b - background.b) * t);
        }
    }
    return *this;
}

ScannedPage& ScannedPage::rect(int x, int y, int w, int h, Rgb colour)
{
    // Clipping the limits lets a rectangle hang over the page edge or miss the page; a width or
    // height of zero or less draws nothing.
    for (int yy = std::max(y, 0); yy < std::min(y + h, m_height); ++yy) {
        for (int xx = std::max(x, 0); xx < std::min(x + w, m_width); ++xx) {
            at(xx, yy) = colour;
        }
    }
    return *this;
}

ScannedPage& ScannedPage::text(int x, int y, int w, int h, Rgb ink, std::uint32_t seed)
{
    Rng rng(seed);
    // The minimum of 6 keeps the ranges passed to rng.below() positive at low resolutions.
    const int glyph = std::max(px(3.0), 6);
    const int stroke = std::max(px(0.3), 1);
    for (int top = y; top + glyph <= y + h; top += 2 * glyph) {
        // At 300 dpi a glyph is 35 pixels and the step 26. The bar takes the first 17 columns and
        // the stem ends within the first 20, so neighbouring marks stay apart.
        for (int left = x; left + glyph <= x + w; left += glyph * 3 / 4) {
            if (rng.below(6) == 0) {
                continue;  // word space
            }
            const int stem = left + rng.below(glyph / 2);
            rect(stem, top, stroke, glyph, ink);
            const int bar = top + rng.below(glyph - stroke);
            rect(left, bar, glyph / 2, stroke, ink);
        }
    }
    return *this;
}

ScannedPage& ScannedPage::showThrough(int x, int y, int w, int h, int depth, std::uint32_t seed)
{
    // soft blobs of strokes: darkening falls off linearly over `ramp` pixels
    Rng rng(seed);
    const int glyph = std::max(px(3.0), 6);
    const int ramp = std::max(px(1.0), 3);
    // Shade is gathered apart from the page so that overlapping blobs combine by maximum;
    // subtracting them one by one would darken the overlaps by more than `depth`.
    std::vector<int> shade(static_cast<std::size_t>(w) * h, 0);
    for (int top = 0; top + glyph <= h; top += 2 * glyph) {
        for (int left = 0; left + glyph <= w; left += glyph) {
            if (rng.below(4) == 0) {
                continue;
            }
            const int cx = left + glyph / 2;
            const int cy = top + glyph / 2;
            for (int yy = std::max(cy - glyph, 0); yy < std::min(cy + glyph, h); ++yy) {
                for (int xx = std::max(cx - glyph, 0); xx < std::min(cx + glyph, w); ++xx) {
                    // The larger of the two axis distances makes the blobs square. At 300 dpi core
                    // is 8 and ramp 12, so a depth of 24 holds up to d = 8, is 12 at d = 14 and
                    // reaches 0 at d = 20.
                    const int d = std::max(std::abs(xx - cx), std::abs(yy - cy));
                    const int core = glyph / 4;
                    const int v =
                        d <= core ? depth : std::max(0, depth - depth * (d - core) / ramp);
                    int& s = shade[static_cast<std::size_t>(yy) * w + xx];
                    s = std::max(s, v);
                }
            }
        }
    }
    for (int yy = 0; yy < h; ++yy) {
        for (int xx = 0; xx < w; ++xx) {
            // The shade buffer covers the full area even where that hangs over the page, so each
            // pixel is checked before it is touched.
            if (!inside(x + xx, y + yy)) {
                continue;
            }
            const int s = shade[static_cast<std::size_t>(yy) * w + xx];
            Rgb& p = at(x + xx, y + yy);
            p = Rgb{clamp255(p.r - s), clamp255(p.g - s), clamp255(p.b - s)};
        }
    }
    return *this;
}

ScannedPage& ScannedPage::tint(int x, int y, int w, int h, Rgb colour)
{
    for (int yy = std::max(y, 0); yy < std::min(y + h, m_height); ++yy) {
        for (int xx = std::max(x, 0); xx < std::min(x + w, m_width); ++xx) {
            Rgb& p = at(xx, yy);
            // A channel of 255 leaves the page as it is and black stays black; paper at 246 under
            // a tint of 230 becomes 221.
            p = Rgb{p.r * colour.r / 255, p.g * colour.g / 255, p.b * colour.b / 255};
        }
    }
    return *this;
}

ScannedPage& ScannedPage::photo(int x, int y, int w, int h, bool colour, std::uint32_t seed)
{
    Rng rng(seed);
    for (int yy = std::max(y, 0); yy < std::min(y + h, m_height); ++yy) {
        for (int xx = std::max(x, 0); xx < std::min(x + w, m_width); ++xx) {
            // Measured from the area's own corner, so clipping at the page edge does not shift the
            // tone. The texture does depend on it, as only visible pixels draw a random number.
            const double fx = static_cast<double>(xx - x) / w;
            const double fy = static_cast<double>(yy - y) / h;
            // The sine is mapped to 0..120, so base runs from 40 to 160 and, with the texture of
            // -20..20, v stays within 20..180.
            const int base =
                40 + static_cast<int>(120 * (0.5 + 0.5 * std::sin(6.0 * fx + 4.0 * fy)));
            const int tex = rng.below(41) - 20;
            const int v = clamp255(base + tex);
            at(xx, yy) = colour ? Rgb{clamp255(v + 60), v, clamp255(v - 30)} : Rgb{v, v, v};
        }
    }
    return *this;
}

ScannedPage& ScannedPage::gradient(int x, int y, int w, int h, Rgb from, Rgb to, bool down)
{
    // Dividing by the size less one makes the last row or column reach `to` exactly: 200 to 100
    // over 101 pixels is 150 at t = 50. The minimum of 1 avoids a division by zero for a single
    // pixel, which gets `from`.
    const int span = std::max(1, (down ? h : w) - 1);
    for (int yy = std::max(y, 0); yy < std::min(y + h, m_height); ++yy) {
        for (int xx = std::max(x, 0); xx < std::min(x + w, m_width); ++xx) {
            const int t = down ? yy - y : xx - x;
            at(xx, yy) =
                Rgb{from.r + (to.r - from.r) * t / span, from.g + (to.g - from.g) * t / span,
                    from.b + (to.b - from.b) * t / span};
        }
    }
    return *this;
}

ScannedPage& ScannedPage::hair(int x, int y, int length, int width, int level, std::uint32_t seed)
{
    Rng rng(seed);
    // a slowly turning direction, a pixel at a time
    double px = x;
    double py = y;
    // The start angle is 0 to 6.27 radians, nearly a full circle; the turn is at most 0.01 radian
    // a step either way.
    double angle = rng.below(628) / 100.0;
    double turn = (rng.below(41) - 20) / 2000.0;
    for (int i = 0; i < length; ++i) {
        for (int dy = 0; dy < width; ++dy) {
            for (int dx = 0; dx < width; ++dx) {
                const int xx = static_cast<int>(px) + dx;
                const int yy = static_cast<int>(py) + dy;
                // Checked pixel by pixel because the curve may leave the page and come back.
                if (inside(xx, yy)) {
                    at(xx, yy) = Rgb{level, level, level};
                }
            }
        }
        px += std::cos(angle);
        py += std::sin(angle);
        angle += turn;
        // About every 50 steps the curvature changes but the angle carries on, so the hair bends
        // without a corner.
        if (rng.below(50) == 0) {
            turn = (rng.below(41) - 20) / 2000.0;
        }
    }
    return *this;
}

ScannedPage& ScannedPage::stamp(int cx, int cy, int radius, int thickness, Rgb colour)
{
    for (int yy = std::max(cy - radius, 0); yy <= std::min(cy + radius, m_height - 1); ++yy) {
        for (int xx = std::max(cx - radius, 0); xx <= std::min(cx + radius, m_width - 1); ++xx) {
            const double d = std::hypot(xx - cx, yy - cy);
            // A radius of 50 and thickness of 5 colours distances above 45 up to 50; a thickness
            // greater than the radius fills the disc.
            if (d <= radius && d > radius - thickness) {
                at(xx, yy) = colour;
            }
        }
    }
    return *this;
}

ScannedPage& ScannedPage::dot(int x, int y, int size, int level)
{
    return rect(x, y, size, size, Rgb{level, level, level});
}

ScannedPage& ScannedPage::noise(int amplitude, std::uint32_t seed)
{
    Rng rng(seed);
    for (Rgb& p : m_pixels) {
        // One value serves all three channels, so the noise changes brightness, not hue, until a
        // channel clamps. An amplitude of 2 gives -2..2; it must not be negative, or the range
        // passed to below() is not positive.
        const int n = rng.below(2 * amplitude + 1) - amplitude;
        p = Rgb{clamp255(p.r + n), clamp255(p.g + n), clamp255(p.b + n)};
    }
    return *this;
}

std::vector<std::uint8_t> ScannedPage::colour(int* rowBytes) const
{
    const int bpl = (4 * m_width + 15) & ~15;
    // The zero fill supplies both the unused first byte of each pixel and the row padding.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bpl) * m_height, 0);
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * bpl;
        for (int x = 0; x < m_width; ++x) {
            const Rgb& p = m_pixels[static_cast<std::size_t>(y) * m_width + x];
            row[4 * x + 1] = static_cast<std::uint8_t>(clamp255(p.r));
            row[4 * x + 2] = static_cast<std::uint8_t>(clamp255(p.g));
            row[4 * x + 3] = static_cast<std::uint8_t>(clamp255(p.b));
        }
    }
    *rowBytes = bpl;
    return out;
}

std::vector<std::uint8_t> ScannedPage::gray(int* rowBytes) const
{
    const int bpl = (m_width + 15) & ~15;
    // Row padding is white here, unlike the zero padding of colour().
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bpl) * m_height, 255);
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * bpl;
        for (int x = 0; x < m_width; ++x) {
            const Rgb& p = m_pixels[static_cast<std::size_t>(y) * m_width + x];
            // The weights add up to 256, so white stays 255 after the shift; the default paper
            // 246, 244, 240 gives 244.
            row[x] = static_cast<std::uint8_t>(
                (77 * clamp255(p.r) + 150 * clamp255(p.g) + 29 * clamp255(p.b)) >> 8);
        }
    }
    *rowBytes = bpl;
    return out;
}

}  // namespace lv::imgtest
