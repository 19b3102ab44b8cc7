// Photographs without text, generated: shaded shapes, a dark horizon, texture, fine grain.
#include "lvorienttest/Photographs.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lv::orienttest {

namespace {

// A hash of a lattice point and the seed, 0 to 1.
double hashed(int x, int y, std::uint32_t seed)
{
    // The casts to unsigned make negative coordinates valid, which the noise lattice and the
    // gravel search use, and let the products wrap without undefined behaviour.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    // The shifts fold the high bits into the low ones, as the result keeps the low 24 bits.
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Dividing by 0xffffff rather than 0x1000000 makes exactly 1 a possible result, so a caller
    // that scales this to an index or a count must allow for its upper end.
    return static_cast<double>(h & 0xffffff) / static_cast<double>(0xffffff);
}

}  // namespace

// Hashes the four lattice points around (x, y) and blends them, first across and then down, so the
// same place and seed give the same value. `cell` must not be zero.
double valueNoise(double x, double y, double cell, std::uint32_t seed)
{
    const double gx = x / cell;
    const double gy = y / cell;
    // floor, not a plain cast, keeps the fractions in 0 to 1 left of the origin: gx = -0.5 gives
    // x0 = -1 and fx = 0.5, where a cast would give 0 and -0.5.
    const int x0 = static_cast<int>(std::floor(gx));
    const int y0 = static_cast<int>(std::floor(gy));
    const double fx = gx - x0;
    const double fy = gy - y0;
    // The weight's slope is zero at both ends, so no crease shows along the lattice lines. A
    // quarter of the way, fx = 0.25, gives 0.0625 * 2.5 = 0.156.
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    const double top = hashed(x0, y0, seed) * (1 - sx) + hashed(x0 + 1, y0, seed) * sx;
    const double bottom = hashed(x0, y0 + 1, seed) * (1 - sx) + hashed(x0 + 1, y0 + 1, seed) * sx;
    return top * (1 - sy) + bottom * sy;
}

namespace {

// Noise over several sizes, from `cell` pixels down by halves, -0.5 to 0.5 about.
double layered(double x, double y, double cell, int octaves, std::uint32_t seed)
{
    double sum = 0;
    double weight = 0.5;
    double total = 0;
    // Needs at least one octave, or the final division is 0 / 0.
    for (int o = 0; o < octaves; ++o) {
        // Each octave takes its own seed, so the sizes do not repeat one lattice's pattern. Taking
        // off 0.5 centres the noise on zero, to lighten as well as darken.
        sum += weight * (valueNoise(x, y, cell, seed + static_cast<std::uint32_t>(o) * 101u) - 0.5);
        total += weight;
        weight *= 0.5;
        // Stops at one pixel, where the noise is already a separate value for each pixel. A narrow
        // page with many octaves gets there.
        cell = std::max(1.0, cell / 2);
    }
    // Dividing by the weights used keeps the range the same for any number of octaves: three add
    // up to 0.5 + 0.25 + 0.125 = 0.875.
    return sum / total;
}

// About normal, spread 1, from the pixel and the seed.
double grainAt(int x, int y, std::uint32_t seed)
{
    double sum = 0;
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Multiplying the seed by 7 leaves room for the four values of k, so neighbouring seeds
        // share none: seed 1 uses 7 to 10, seed 2 uses 14 to 17.
        sum += hashed(x, y, seed * 7u + k);
    }
    // Four uniforms average 2 in sum, and the square root of 3 brings the spread to 1. The result
    // never goes beyond about 3.46 either way, so a grain's reach is bounded.
    return (sum - 2.0) * 1.7320508;  // four uniforms: variance 1/3
}

// The picture while it is being made: levels as doubles, which the drawing functions may add to,
// darken or overshoot freely, since rounding and clipping wait until done(). The rows of `level`
// are `width` long, without the padding of the finished page.
struct Canvas
{
    // The levels start at zero, black. The size is widened before it is multiplied, so a large
    // page does not overflow int.
    Canvas(int w, int h, int dpi) : width(w), height(h), level(static_cast<std::size_t>(w) * h)
    {
        page.width = w;
        page.height = h;
        // Rounds the row up to a multiple of 16 bytes, as GrayPage asks: 2480 stays 2480, 2481
        // becomes 2496.
        page.bpl = (w + 15) / 16 * 16;
        page.dpi = dpi;
        // The white fill remains in the padding at the row ends, which done() does not write.
        page.pixels.assign(static_cast<std::size_t>(page.bpl) * h, 255);
    }
    // Does not check its arguments: whoever draws near an edge must clip first.
    double& at(int x, int y) { return level[static_cast<std::size_t>(y) * width + x]; }
    // Rounds and clips the levels into the page and moves it out, so it is to be called once,
    // after the drawing is finished.
    GrayPage done()
    {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                page.pixels[static_cast<std::size_t>(y) * page.bpl + x] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(at(x, y)), 0L, 255L));
            }
        }
        return std::move(page);
    }
    int width;
    int height;
    std::vector<double> level;
    // Its dpi is set from the start, for the drawings that size things by resolution (gravel
    // stones, night lights).
    GrayPage page;
};

// Lit balls, boxes and rings, each with its shadow, over what the canvas holds.
void drawShapes(Canvas& c, int shapes, std::uint32_t seed)
{
    const double w = c.width;
    const double h = c.height;
    // Shapes are drawn in turn, so a later one covers an earlier one and casts its shadow on it.
    for (int s = 0; s < shapes; ++s) {
        // The k-th random number of shape s. Each property has its own k, so one can be changed
        // without shifting the others.
        const auto draw = [&](int k) { return hashed(s, k, seed + 17); };
        const double cx = draw(0) * w;
        const double cy = draw(1) * h;
        // From 5 to 19 percent of the page's shorter side.
        const double r = (0.05 + 0.14 * draw(2)) * std::min(w, h);
        // A draw of exactly 1 gives 3, which the last branch below takes as a ring too.
        const int kind = static_cast<int>(draw(3) * 3);  // ball, box, ring
        const double base = 30 + 190 * draw(4);
        const double light = 0.4 + 0.6 * draw(5);
        // The area visited, cut to the page, is in radii around the centre. It reaches further
        // right and down, to 1.5, because a ball's shadow ends at 0.25 + 1.15 = 1.4 there.
        const int x0 = std::max(0, static_cast<int>(cx - 1.3 * r));
        const int x1 = std::min(c.width - 1, static_cast<int>(cx + 1.5 * r));
        const int y0 = std::max(0, static_cast<int>(cy - 1.3 * r));
        const int y1 = std::min(c.height - 1, static_cast<int>(cy + 1.5 * r));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double dx = (x - cx) / r;
                const double dy = (y - cy) / r;
                // its shadow falls to the lower right, soft
                const double sx = dx - 0.25;
                const double sy = dy - 0.25;
                double inside = 0;
                double shade = 0;
                if (kind == 0) {
                    const double d = std::sqrt(dx * dx + dy * dy);
                    inside = d <= 1 ? 1 : 0;
                    // Brightest 0.4 of a radius up and left of the centre, falling to nothing 1.4
                    // radii from that point.
                    const double lit = std::max(0.0, 1 - std::hypot(dx + 0.4, dy + 0.4) / 1.4);
                    shade = base * (0.55 + 0.45 * light) + 90 * lit * light - 35 * d * d;
                    const double ds = std::sqrt(sx * sx + sy * sy);
                    if (inside == 0 && ds < 1.15) {
                        // Full depth up to 0.85 radii from the shadow's middle, then fading out by
                        // 1.15: at 1.0 it takes off half of the 45. It darkens what is there
                        // instead of replacing it, so the background must be drawn first.
                        c.at(x, y) -= 45 * std::clamp((1.15 - ds) / 0.3, 0.0, 1.0);
                    }
                } else if (kind == 1) {
                    inside = std::abs(dx) <= 0.9 && std::abs(dy) <= 0.7 ? 1 : 0;
                    // Inside the box dx + dy runs from -1.6 to 1.6, so the bracket goes from 1 at
                    // the upper left corner to 0 at the lower right.
                    shade = base + 60 * light * (0.5 - (dx + dy) / 3.2);
                    if (inside == 0 && std::abs(sx) <= 0.95 && std::abs(sy) <= 0.75) {
                        c.at(x, y) -= 40;
                    }
                } else {
                    const double d = std::sqrt(dx * dx + dy * dy);
                    inside = d <= 1 && d >= 0.62 ? 1 : 0;
                    // Lit from the top. 0.81 is the middle of the band from 0.62 to 1 and 0.19 its
                    // half width, so both rims come out 30 levels darker than the middle.
                    shade = base + 70 * light * (0.5 - dy / 2) - 30 * std::abs(d - 0.81) / 0.19;
                }
                if (inside != 0) {
                    // Replaces the level, background grain included, so the shape brings a grain
                    // of its own.
                    c.at(x, y) = shade + 5 * grainAt(x, y, seed + 3);
                }
            }
        }
    }
}

// Fills the whole canvas with a backdrop falling from about 215 at the upper left to 125 at the
// lower right, then sets the shapes on it, as their shadows are taken off the levels already
// there.
void shadedShapes(Canvas& c, std::uint32_t seed)
{
    const double w = c.width;
    const double h = c.height;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            c.at(x, y) = 215 - 90 * (x / w * 0.4 + y / h * 0.6) +
                         25 * layered(x, y, w / 6, 3, seed) + 4 * grainAt(x, y, seed);
        }
    }
    drawShapes(c, 9 + static_cast<int>(hashed(1, 2, seed) * 6), seed);
}

// Works out the skyline once for each column, then paints each pixel as sky or ground by its side
// of it, and last the poles, which stand on that skyline.
void darkHorizon(Canvas& c, std::uint32_t seed)
{
    const double w = c.width;
    const double h = c.height;
    const double phase = hashed(3, 4, seed) * 6.28;
    const double high = 0.38 + 0.2 * hashed(5, 6, seed);
    std::vector<double> hills(static_cast<std::size_t>(c.width));
    std::vector<double> edge(static_cast<std::size_t>(c.width));
    for (int x = 0; x < c.width; ++x) {
        const double fx = x / w;
        // hills, with a ragged line of trees along their tops
        hills[static_cast<std::size_t>(x)] =
            h * (high + 0.06 * std::sin(fx * 7.0 + phase) + 0.03 * std::sin(fx * 19.0 + 2 * phase));
        // The trees can only raise the skyline, since negative noise is cut to zero. They add at
        // most 0.05 * 0.5 * 2.2, or 5.5 percent of the height.
        edge[static_cast<std::size_t>(x)] =
            hills[static_cast<std::size_t>(x)] -
            h * 0.05 * std::max(0.0, layered(x, 0, w / 40, 4, seed + 9) * 2.2);
    }
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const double top = edge[static_cast<std::size_t>(x)];
            if (y < top) {
                // the sky brightens towards the horizon, with faint clouds
                const double t = std::min(1.0, y / hills[static_cast<std::size_t>(x)]);
                c.at(x, y) = 150 + 85 * t + 30 * std::max(0.0, layered(x, y, w / 5, 4, seed + 1)) +
                             3 * grainAt(x, y, seed);
            } else {
                // 0 at the skyline, growing to nearly 1 at the bottom row, so the ground lightens
                // towards the viewer.
                const double depth = (y - top) / std::max(1.0, h - top);
                c.at(x, y) = 28 + 40 * depth + 30 * layered(x, y, w / 12, 5, seed + 2) +
                             9 * grainAt(x, y, seed + 1);
            }
        }
    }
    // a few poles and a wire against the sky
    const int poles = 2 + static_cast<int>(hashed(7, 8, seed) * 3);
    for (int p = 0; p < poles; ++p) {
        // Staying between a tenth and nine tenths of the width keeps x a valid index into `edge`.
        const int x = static_cast<int>((0.1 + 0.8 * hashed(p, 9, seed)) * w);
        // The foot goes 20 pixels below the skyline, so the pole does not seem to float over
        // uneven ground.
        const int foot = static_cast<int>(edge[static_cast<std::size_t>(x)]) + 20;
        const int head =
            std::max(0, foot - static_cast<int>(h * (0.12 + 0.08 * hashed(p, 10, seed))));
        // Half the pole's width, at least 2: a page 2480 wide gives 6, so a pole of 13 pixels.
        const int half = std::max(2, c.width / 400);
        for (int y = head; y < std::min(foot, c.height); ++y) {
            for (int dx = -half; dx <= half; ++dx) {
                if (x + dx >= 0 && x + dx < c.width) {
                    c.at(x + dx, y) = 35 + 6 * grainAt(x + dx, y, seed + 4);
                }
            }
        }
    }
}

void texture(Canvas& c, std::uint32_t seed)
{
    const double w = c.width;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // leaves: blotches of several sizes, their edges sharpened
            const double n = layered(x, y, w / 10, 7, seed);
            // tanh pushes middling noise towards light or dark: n = 0.25 gives 0.91, already 86 of
            // the 95 levels, while n = 0 stays at the middle gray.
            const double leaf = std::tanh(n * 6.0);
            const double vein = layered(x, y, w / 60, 3, seed + 5);
            c.at(x, y) = 120 + 95 * leaf + 40 * vein + 6 * grainAt(x, y, seed);
        }
    }
}

// One broad glow centred at 35 percent across and 40 percent down. At 65 percent across on the
// same height it has dropped to exp(-1), about 40 of its 110 levels.
void fineGrain(Canvas& c, std::uint32_t seed)
{
    const double w = c.width;
    const double h = c.height;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // a soft scene (a window's light on a wall) under heavy grain
            const double light =
                std::exp(-std::pow((x / w - 0.35) / 0.3, 2) - std::pow((y / h - 0.4) / 0.35, 2));
            c.at(x, y) =
                95 + 110 * light + 20 * layered(x, y, w / 4, 2, seed) + 22 * grainAt(x, y, seed);
        }
    }
}

// Shaded shapes before a dark horizon, under a film's grain: a snapshot of a garden.
void scene(Canvas& c, std::uint32_t seed)
{
    // The horizon comes first because it sets every pixel, and the film's grain last, so that it
    // lies over backdrop and shapes alike.
    darkHorizon(c, seed);
    drawShapes(c, 4 + static_cast<int>(hashed(11, 12, seed) * 4), seed + 5);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            c.at(x, y) += 12 * grainAt(x, y, seed + 6);
        }
    }
}

// Small stones, each a lit dome with a shadow below it, packed edge to edge over a dark
// ground: many blobs of about one size, as a path of gravel photographs.
void gravel(Canvas& c, std::uint32_t seed)
{
    // stones of 1.5 to 5 mm across, one size a photograph
    const double stone = std::max(4.0, c.page.dpi / 25.4 * (1.5 + 3.5 * hashed(9, 9, seed)));
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // the nearest of the jittered lattice points names the stone under the pixel
            const int gx = static_cast<int>(x / stone);
            const int gy = static_cast<int>(y / stone);
            // Each lattice cell holds one stone centre, shifted at random within it. The pixel's
            // own cell and its eight neighbours are searched, for the nearest centre and the
            // runner-up.
            double best = 1e9;
            double second = 1e9;
            int bx = 0;
            int by = 0;
            for (int j = gy - 1; j <= gy + 1; ++j) {
                for (int i = gx - 1; i <= gx + 1; ++i) {
                    const double px = (i + hashed(i, j, seed)) * stone;
                    const double py = (j + hashed(i, j, seed + 1)) * stone;
                    const double d = std::hypot(x - px, y - py);
                    if (d < best) {
                        // The old best must move to second before it is overwritten, or the
                        // distance to the neighbouring stone is lost.
                        second = best;
                        best = d;
                        bx = i;
                        by = j;
                    } else if (d < second) {
                        second = d;
                    }
                }
            }
            // 0 on the line midway between two stones, 1 once the neighbour is farther by 0.35 of
            // a stone. With stones of 20 pixels a difference of 3.5 gives 0.5.
            const double edge = std::clamp((second - best) / (0.35 * stone), 0.0, 1.0);
            const double own = 90 + 110 * hashed(bx, by, seed + 2);
            // The same hashes and seeds as in the search, so this is the centre found there.
            // Change both together.
            const double px = (bx + hashed(bx, by, seed)) * stone;
            const double py = (by + hashed(bx, by, seed + 1)) * stone;
            // 0.6 at the stone's centre, rising to the upper left and falling to the lower right.
            const double lit = std::clamp(0.6 - ((x - px) + (y - py)) / (1.6 * stone), 0.0, 1.0);
            c.at(x, y) =
                (own * (0.7 + 0.5 * lit)) * edge + 35 * (1 - edge) + 8 * grainAt(x, y, seed + 3);
        }
    }
}

// A night photograph: a sky that darkens upwards, a field darker still, and a row of small
// lights (street lamps, windows) along the field's edge.
void nightSky(Canvas& c, std::uint32_t seed)
{
    const double w = c.width;
    const double h = c.height;
    const double horizon = h * (0.55 + 0.15 * hashed(1, 1, seed));
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            if (y < horizon) {
                // Squared below, so the sky stays dark for long and lightens near the field: about
                // 18 at the top, 26 halfway, 52 at the horizon, before noise.
                const double t = y / horizon;
                c.at(x, y) =
                    18 + 34 * t * t + 10 * layered(x, y, w / 4, 3, seed) + 4 * grainAt(x, y, seed);
            } else {
                c.at(x, y) =
                    14 + 12 * layered(x, y, w / 10, 4, seed + 1) + 5 * grainAt(x, y, seed + 2);
            }
        }
    }
    const int lights = 8 + static_cast<int>(hashed(2, 2, seed) * 10);
    const double radius = std::max(2.0, c.page.dpi * 0.02);
    for (int k = 0; k < lights; ++k) {
        // The width is divided into one slot for each light, and the light stays between 0.2 and
        // 0.8 of its slot, so the row is uneven but does not bunch up.
        const double cx = (k + 0.2 + 0.6 * hashed(k, 3, seed)) * w / lights;
        const double cy = horizon + (hashed(k, 4, seed) - 0.3) * radius * 6;
        // Five radii out the glow is down to about 1.4 levels, so cutting it off there leaves no
        // visible square.
        const int r = static_cast<int>(radius * 5);
        for (int y = std::max(0, static_cast<int>(cy) - r);
             y < std::min(c.height, static_cast<int>(cy) + r); ++y) {
            for (int x = std::max(0, static_cast<int>(cx) - r);
                 x < std::min(c.width, static_cast<int>(cx) + r); ++x) {
                const double d = std::hypot(x - cx, y - cy) / radius;
                // a bright core and a soft glow around it
                c.at(x, y) += 230 * std::exp(-d * d) + 40 * std::exp(-d / 1.5);
            }
        }
    }
    // a few stars
    const int stars = 40 + static_cast<int>(hashed(5, 5, seed) * 60);
    for (int k = 0; k < stars; ++k) {
        // Scaling by w - 1 keeps the column on the page even when the hash is exactly 1; the row
        // is held within the sky in the same way.
        const int x = static_cast<int>(hashed(k, 6, seed) * (w - 1));
        const int y = static_cast<int>(hashed(k, 7, seed) * (horizon - 1));
        c.at(x, y) += 60 + 80 * hashed(k, 8, seed);
    }
}

// A pale scene of little contrast: mist over a snowy slope with a few faint trees.
void highKey(Canvas& c, std::uint32_t seed)
{
    const double w = c.width;
    const double h = c.height;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const double slope = h * (0.45 + 0.1 * std::sin(x / w * 4 + hashed(1, 9, seed) * 6));
            // The mist ends near 228 and the snow begins at 244, and that small step is what shows
            // the slope's edge.
            double v = y < slope ? 238 - 10 * (y / slope) : 244 - 14 * ((y - slope) / (h - slope));
            v += 8 * layered(x, y, w / 5, 4, seed) + 3 * grainAt(x, y, seed);
            c.at(x, y) = v;
        }
    }
    const int trees = 3 + static_cast<int>(hashed(2, 9, seed) * 5);
    for (int k = 0; k < trees; ++k) {
        const double cx = (0.1 + 0.8 * hashed(k, 10, seed)) * w;
        const double top = h * (0.3 + 0.15 * hashed(k, 11, seed));
        const double height = h * (0.12 + 0.1 * hashed(k, 12, seed));
        for (int y = static_cast<int>(top); y < static_cast<int>(top + height); ++y) {
            // Comes to a quarter of the distance below the tip, so the tree is a triangle: 40 rows
            // down it reaches 10 pixels to each side.
            const double half = (y - top) / height * height * 0.25;
            for (int x = static_cast<int>(cx - half); x <= static_cast<int>(cx + half); ++x) {
                if (x >= 0 && x < c.width && y < c.height) {
                    // Darkens instead of replacing, so the mist and the slope show through the
                    // tree, and trees that overlap are darker.
                    c.at(x, y) -= 35 + 10 * grainAt(x, y, seed + 4);
                }
            }
        }
    }
}

// One hash for each pixel with no blending, so neighbours are unrelated. The levels already lie in
// 0 to 255 and are not clipped.
void pureNoise(Canvas& c, std::uint32_t seed)
{
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            c.at(x, y) = 255 * hashed(x, y, seed);
        }
    }
}

// Sky with clouds over far hills, a field with furrows running to the horizon and a line of
// trees: a holiday snapshot.
void landscape(Canvas& c, std::uint32_t seed)
{
    const double w = c.width;
    const double h = c.height;
    const double horizon = h * (0.42 + 0.1 * hashed(1, 13, seed));
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // The hills rise 2 to 10 percent of the height above the horizon, so `hill` stays
            // above it and the three bands below keep their order.
            const double hill =
                horizon - h * (0.06 + 0.04 * std::sin(x / w * 5 + hashed(2, 13, seed) * 6));
            double v = 0;
            if (y < hill) {
                const double cloud = std::max(0.0, layered(x, y, w / 4, 5, seed) * 2.5);
                v = 170 + 40 * (y / hill) + 60 * cloud;
            } else if (y < horizon) {
                v = 120 + 20 * layered(x, y, w / 30, 3, seed + 1);
            } else {
                const double depth = (y - horizon) / (h - horizon);
                // Dividing the distance from the middle by the depth makes the furrows fan out
                // from the horizon. On a page 2480 wide they are about 52 pixels apart there and
                // 312 at the bottom. The 0.2 prevents a division by zero at the horizon.
                const double furrow = std::sin((x - w / 2) / (0.2 + depth) / (w / 60));
                // The furrows are weighted by depth too, so they fade out towards the horizon,
                // where they lie closest.
                v = 140 - 30 * depth + 18 * furrow * depth +
                    15 * layered(x, y, w / 20, 3, seed + 2);
            }
            c.at(x, y) = v + 4 * grainAt(x, y, seed + 3);
        }
    }
    // a tree line along the horizon
    for (int x = 0; x < c.width; ++x) {
        // Can be negative where the noise is low. The loop below then has no rows to paint, which
        // leaves gaps between the trees.
        const double crown = h * 0.03 * (0.5 + layered(x, 0, w / 50, 3, seed + 4) * 2);
        for (int y = static_cast<int>(horizon - crown); y < static_cast<int>(horizon); ++y) {
            if (y >= 0) {
                c.at(x, y) = 60 + 20 * layered(x, y, w / 200, 2, seed + 5);
            }
        }
    }
}

}  // namespace

// Hands a blank canvas to the kind's drawing function, each of which sets every pixel before
// adding details. The result depends on the arguments alone, so the same call gives the same page.
GrayPage photograph(PhotoKind kind, int width, int height, int dpi, std::uint32_t seed)
{
    Canvas c(width, height, dpi);
    switch (kind) {
        case PhotoKind::ShadedShapes:
            shadedShapes(c, seed);
            break;
        case PhotoKind::DarkHorizon:
            darkHorizon(c, seed);
            break;
        case PhotoKind::Texture:
            texture(c, seed);
            break;
        case PhotoKind::FineGrain:
            fineGrain(c, seed);
            break;
        case PhotoKind::Scene:
            scene(c, seed);
            break;
        case PhotoKind::Gravel:
            gravel(c, seed);
            break;
        case PhotoKind::NightSky:
            nightSky(c, seed);
            break;
        case PhotoKind::HighKey:
            highKey(c, seed);
            break;
        case PhotoKind::Noise:
            pureNoise(c, seed);
            break;
        case PhotoKind::Landscape:
            landscape(c, seed);
            break;
    }
    return c.done();
}

// Works on a copy and leaves `page` as it was. The photograph's pixels replace the page's, without
// scaling for a different dpi.
GrayPage withPhotograph(const GrayPage& page, const GrayPage& photo, int x, int y)
{
    GrayPage out = page;
    // Starting at -y or -x skips the part above or left of the page: x = -30 begins at photo
    // column 30, which lands on page column 0. A photograph wholly off the page leaves the copy
    // unchanged.
    for (int py = std::max(0, -y); py < photo.height && py + y < page.height; ++py) {
        for (int px = std::max(0, -x); px < photo.width && px + x < page.width; ++px) {
            // The two images can have different row lengths, so each index uses its own bpl.
            out.pixels[static_cast<std::size_t>(py + y) * out.bpl +
                       static_cast<std::size_t>(px + x)] =
                photo.pixels[static_cast<std::size_t>(py) * photo.bpl +
                             static_cast<std::size_t>(px)];
        }
    }
    return out;
}

const char* nameOf(PhotoKind kind)
{
    switch (kind) {
        case PhotoKind::ShadedShapes:
            return "shaded-shapes";
        case PhotoKind::DarkHorizon:
            return "dark-horizon";
        case PhotoKind::Texture:
            return "texture";
        case PhotoKind::FineGrain:
            return "fine-grain";
        case PhotoKind::Scene:
            return "scene";
        case PhotoKind::Gravel:
            return "gravel";
        case PhotoKind::NightSky:
            return "night-sky";
        case PhotoKind::HighKey:
            return "high-key";
        case PhotoKind::Noise:
            return "noise";
        case PhotoKind::Landscape:
            return "landscape";
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // warn when a new kind is left out.
    return "photograph";
}

}  // namespace lv::orienttest
