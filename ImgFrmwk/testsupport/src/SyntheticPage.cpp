/*
 * Builds pages of text-like marks from a PageSpec, as an ink mask, a 1-bit page or a gray page.
 * layout() walks down the lines and draws glyphs and rules through a Canvas, which shears each
 * rectangle by the skew. makeInkMask() uses that layout directly or, for vertical text, lays it
 * out with swapped sides and turns it. toMono() packs the mask into bits, while makeGrayPage()
 * adds light and noise from a second random stream. Marks share one stream, so adding or moving a
 * random draw in the layout changes what follows it.
 */
#include "lvimgtest/SyntheticPage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lv::imgtest {
namespace {

// xorshift32: the same sequence everywhere.
class Random
{
public:
    // A state of 0 would stay 0 through the shifts, so seed 0 is replaced.
    explicit Random(std::uint32_t seed) : s_(seed == 0 ? 0x9E3779B9u : seed) {}
    std::uint32_t next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    /// lo..hi inclusive
    int range(int lo, int hi)
    {
        // An empty or single-value range returns lo without advancing the generator, so the
        // arguments also decide how many numbers are used up.
        return hi <= lo ? lo
                        : lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1));
    }

private:
    std::uint32_t s_;
};

// Layout frame: draws axis-aligned rectangles sheared by the skew into a mask.
class Canvas
{
public:
    Canvas(int w, int h, double skew)
        : mask_{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 0)}
    {
        const double t = std::tan(skew * std::numbers::pi / 180.0);
        // One vertical offset per column, truncated toward zero: at 2 degrees, column 1000 moves
        // down 34 pixels.
        shift_.resize(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x) shift_[static_cast<std::size_t>(x)] = static_cast<int>(x * t);
    }

    // Both corners are inclusive. Columns are clipped before shift_ is indexed, as it has entries
    // for the page's columns only; rows are clipped after the shift, which may push them off the
    // page.
    void rect(int x1, int y1, int x2, int y2)
    {
        x1 = std::max(x1, 0);
        x2 = std::min(x2, mask_.width - 1);
        for (int x = x1; x <= x2; ++x) {
            const int s = shift_[static_cast<std::size_t>(x)];
            const int ya = std::max(y1 + s, 0);
            const int yb = std::min(y2 + s, mask_.height - 1);
            for (int y = ya; y <= yb; ++y)
                mask_.ink[static_cast<std::size_t>(y) * mask_.width + x] = 1;
        }
    }

    // Moves the mask out, so the canvas must not be drawn on afterwards.
    InkMask take() { return std::move(mask_); }

private:
    InkMask mask_;
    std::vector<int> shift_;
};

// One glyph-like mark in the box: a stem plus one or two bars, or a ring, or a dot pair.
void glyph(Canvas& c, Random& rnd, int x, int y, int w, int h)
{
    const int s = std::max(2, h / 8);  // stroke
    switch (rnd.range(0, 3)) {
        case 0:  // stem and bars
            c.rect(x, y, x + s - 1, y + h - 1);
            c.rect(x, y, x + w - 1, y + s - 1);
            if (rnd.range(0, 1) == 1) c.rect(x, y + h / 2, x + w - 1, y + h / 2 + s - 1);
            break;
        case 1:  // ring
            c.rect(x, y, x + w - 1, y + s - 1);
            c.rect(x, y + h - s, x + w - 1, y + h - 1);
            c.rect(x, y, x + s - 1, y + h - 1);
            c.rect(x + w - s, y, x + w - 1, y + h - 1);
            break;
        case 2:  // two stems joined at the bottom
            c.rect(x, y + h / 3, x + s - 1, y + h - 1);
            c.rect(x + w - s, y + h / 3, x + w - 1, y + h - 1);
            c.rect(x, y + h - s, x + w - 1, y + h - 1);
            break;
        default:  // cross
            // Centred on the box: with w = 30 and s = 3 the stem covers columns 14 to 16.
            c.rect(x + w / 2 - s / 2, y, x + w / 2 - s / 2 + s - 1, y + h - 1);
            c.rect(x, y + h / 2 - s / 2, x + w - 1, y + h / 2 - s / 2 + s - 1);
            break;
    }
}

InkMask layout(const PageSpec& spec, int w, int h)
{
    Random rnd(spec.seed);
    // At 300 dpi the defaults are a glyph of 30, a spacing of 60, a margin of 150 and a rule of 3
    // pixels.
    const int g = spec.glyphSize > 0 ? spec.glyphSize : std::max(4, spec.dpi / 10);
    const int spacing = spec.lineSpacing > 0 ? spec.lineSpacing : 2 * g;
    const int margin = spec.margin > 0 ? spec.margin : spec.dpi / 2;
    const int rule = spec.ruleThickness > 0 ? spec.ruleThickness : std::max(2, spec.dpi / 100);
    Canvas c(w, h, spec.skewDegrees);
    int line = 0;
    for (int y = margin; y + g <= h - margin; y += spacing, ++line) {
        if (spec.ruleEvery > 0 && line % spec.ruleEvery == spec.ruleEvery - 1) {
            // printed rules are ragged by a pixel, like their scans
            for (int x = margin; x < w - margin; x += std::max(2, g / 4)) {
                const int top = y + g / 2 + rnd.range(-1, 1);
                // The rule is drawn in short pieces, each with its own jitter; the last is cut at
                // the margin.
                const int end = std::min(x + std::max(2, g / 4), w - margin) - 1;
                c.rect(x, top, end, top + rule - 1 + rnd.range(0, 1));
            }
            continue;
        }
        int x = margin + rnd.range(0, g);
        while (x < w - margin) {
            const int letters = rnd.range(2, 8);
            for (int i = 0; i < letters && x < w - margin; ++i) {
                // The last letter is cut to the space left before the margin; under 3 pixels it is
                // not drawn.
                const int gw = std::min(rnd.range(g / 2, g), w - margin - x);
                // glyphs sit a pixel above or below the line, as scanned letters do
                if (gw >= 3) glyph(c, rnd, x, y + rnd.range(-1, 1), gw, g + rnd.range(-1, 1));
                // The advance is at least 2 pixels beyond the letter, so the loops end; with g =
                // 30 the gap is 5 to 8.
                x += gw + std::max(2, g / 6 + rnd.range(0, g / 8));
            }
            x += rnd.range(g / 2, g);  // word gap
        }
    }
    return c.take();
}

}  // namespace

InkMask makeInkMask(const PageSpec& spec)
{
    if (!spec.vertical) return layout(spec, spec.width, spec.height);
    // lay the lines out on the page turned a quarter counter-clockwise, then turn them back
    const InkMask turned = layout(spec, spec.height, spec.width);
    InkMask m{spec.width, spec.height,
              std::vector<std::uint8_t>(static_cast<std::size_t>(spec.width) * spec.height, 0)};
    // The layout's top left corner lands at the page's top right: pixel (width - 1, 0) reads
    // turned (0, 0). Lines then run downward and follow one another from right to left.
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x)
            m.ink[static_cast<std::size_t>(y) * spec.width + x] =
                turned.at(y, spec.width - 1 - x) ? 1 : 0;
    }
    return m;
}

MonoPage toMono(const InkMask& mask, int dpi)
{
    MonoPage p;
    p.width = mask.width;
    p.height = mask.height;
    p.dpi = dpi;
    // Whole bytes first, then a multiple of 16: 2480 pixels need 310 bytes and get 320.
    p.bpl = ((mask.width + 7) / 8 + 15) & ~15;
    p.bits.assign(static_cast<std::size_t>(p.bpl) * p.height, 0);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // Pixel 10 sets 0x20 in byte 1; padding bits stay 0, which is white.
            if (mask.at(x, y))
                p.bits[static_cast<std::size_t>(y) * p.bpl + (x >> 3)] |=
                    static_cast<std::uint8_t>(0x80u >> (x & 7));
        }
    }
    return p;
}

// Paper, ink, light and noise settings have no effect here.
MonoPage makeMonoPage(const PageSpec& spec) { return toMono(makeInkMask(spec), spec.dpi); }

GrayPage makeGrayPage(const PageSpec& spec)
{
    GrayPage p;
    p.mask = makeInkMask(spec);
    p.width = spec.width;
    p.height = spec.height;
    p.dpi = spec.dpi;
    p.bpl = (spec.width + 15) & ~15;
    p.pixels.assign(static_cast<std::size_t>(p.bpl) * p.height, 255);
    // A separate stream keeps the noise setting from moving the marks.
    Random rnd(spec.seed ^ 0x5A5A5A5Au);
    const int span = std::max(1, spec.width - 1);
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t* row = p.pixels.data() + static_cast<std::size_t>(y) * p.bpl;
        for (int x = 0; x < p.width; ++x) {
            // Falloff follows the finished page's columns, for vertical text too: 40 over 101
            // columns dims column 50 by 20 and the last by 40.
            const int dim = spec.lightFalloff * x / span;
            const int base = p.mask.at(x, y) ? spec.ink : spec.paper;
            const int n = spec.noise > 0 ? rnd.range(-spec.noise, spec.noise) : 0;
            // Dimmed ink can fall below 0, as 30 - 40 does, and would wrap to a light gray without
            // the clamp.
            row[x] = static_cast<std::uint8_t>(std::clamp(base - dim + n, 0, 255));
        }
    }
    return p;
}

}  // namespace lv::imgtest
