// Photographs without text for the tests: shapes, texture and a horizon drawn from a few
// formulas, sizes in millimetres so that a photograph scans alike at every resolution, and a
// grain from a hash of the pixel's place.
#include "lvorienttest/Photograph.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lv::orienttest {

namespace {

// A value in [0, 1) from the integer point and the seed (a mix of multiplies and shifts).
double hashed(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^
                      static_cast<std::uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return static_cast<double>(h & 0xFFFFFFu) / 16777216.0;
}

// Smooth noise in [0, 1): the hashed values on a grid `cell` pixels wide, blended between.
double smoothNoise(double x, double y, double cell, std::uint32_t seed)
{
    const double gx = x / cell;
    const double gy = y / cell;
    const int x0 = static_cast<int>(std::floor(gx));
    const int y0 = static_cast<int>(std::floor(gy));
    const double fx = gx - x0;
    const double fy = gy - y0;
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    const double top = hashed(x0, y0, seed) * (1 - sx) + hashed(x0 + 1, y0, seed) * sx;
    const double bottom = hashed(x0, y0 + 1, seed) * (1 - sx) + hashed(x0 + 1, y0 + 1, seed) * sx;
    return top * (1 - sy) + bottom * sy;
}

struct Disc
{
    double x;  // centre and radius, as shares of the page's width
    double y;
    double r;
};

// The level of the shaded picture: a background graded from top to bottom and across, and
// spheres lit from the upper left.
double shaded(double x, double y, double w, double h, std::uint32_t seed)
{
    double v = 120 + 70 * (y / h) + 30 * (x / w);
    const Disc discs[] = {{0.3, 0.25, 0.16},  {0.72, 0.38, 0.2},
                          {0.35, 0.62, 0.12}, {0.7, 0.78, 0.14},
                          {0.18, 0.86, 0.08}, {0.5 + 0.05 * (seed % 3), 0.5, 0.06}};
    for (const Disc& d : discs) {
        const double dx = (x - d.x * w) / (d.r * w);
        const double dy = (y - d.y * h) / (d.r * w);
        const double rr = dx * dx + dy * dy;
        if (rr < 1) {
            // light falls from the upper left onto the sphere's surface
            const double z = std::sqrt(1 - rr);
            const double lit = std::max(0.0, (-0.5 * dx - 0.5 * dy + 0.7 * z));
            v = 50 + 180 * lit;
        } else if (rr < 1.3 && y > d.y * h) {
            v -= 40 * (1.3 - rr) / 0.3;  // its soft shadow below
        }
    }
    return v;
}

// The level of the textured picture: leaves of a few sizes, light and dark, over the whole.
double textured(double x, double y, double mm, std::uint32_t seed)
{
    const double coarse = smoothNoise(x, y, 6 * mm, seed);
    const double fine = smoothNoise(x, y, 1.5 * mm, seed + 1);
    const double finer = smoothNoise(x, y, 0.7 * mm, seed + 2);
    return 30 + 200 * (0.45 * coarse + 0.35 * fine + 0.2 * finer);
}

// The level of the landscape: sky brightening towards a wavy horizon, a low sun, a dark
// ground with faint furrows, and hills darker than the sky on the horizon.
double horizon(double x, double y, double w, double h, double mm, std::uint32_t seed)
{
    const double line = h * (0.58 + 0.03 * std::sin(x / w * 7.0 + seed) + 0.05 * x / w);
    const double hill = h * 0.06 * std::max(0.0, std::sin(x / w * 3.1 + 0.4)) *
                        std::max(0.0, std::sin(x / w * 11.0));
    if (y < line - hill) {
        double v = 150 + 85 * (y / line);
        const double d = std::hypot(x - 0.7 * w, y - 0.42 * h);
        if (d < 0.05 * w) {
            v = 250;
        } else if (d < 0.12 * w) {
            v += (250 - v) * (0.12 * w - d) / (0.07 * w) * 0.5;
        }
        return v;
    }
    if (y < line) {
        return 95 + 20 * smoothNoise(x, y, 3 * mm, seed);  // the hills
    }
    const double depth = (y - line) / (h - line);
    return 35 + 30 * depth + 15 * smoothNoise(x, y, 4 * mm, seed + 5) +
           8 * std::sin(y / (2.5 * mm) + std::sin(x / (40 * mm)));
}

}  // namespace

GrayPage renderPhotograph(const PhotoSpec& spec)
{
    GrayPage page;
    page.width = spec.width;
    page.height = spec.height;
    page.bpl = spec.width;
    page.dpi = spec.dpi;
    page.pixels.resize(static_cast<std::size_t>(page.bpl) * page.height);
    const double w = spec.width;
    const double h = spec.height;
    const double mm = spec.dpi / 25.4;
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            double v = 0;
            switch (spec.kind) {
                case PhotoKind::Shaded:
                    v = shaded(x, y, w, h, spec.seed);
                    break;
                case PhotoKind::Textured:
                    v = textured(x, y, mm, spec.seed);
                    break;
                case PhotoKind::DarkHorizon:
                    v = horizon(x, y, w, h, mm, spec.seed);
                    break;
            }
            v += (2 * hashed(x, y, spec.seed + 17) - 1) * spec.grain;
            page.pixels[static_cast<std::size_t>(y) * page.bpl + x] =
                static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    return page;
}

}  // namespace lv::orienttest
