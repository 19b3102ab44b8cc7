// Scanned-page generator: inverse mapping of every page pixel into the document's frame.
//
// Notes
//   (1) Edge softness: coverage ramps over about 1.5 pixels across the side, and each side
//       wanders by a few tenths of a pixel along its length.
//   (2) The document's text is the image library's synthetic text page at the document's
//       size; its lines are straight in the document's frame, so the skew left after
//       cropping is the skew the library measures on the result.
#include "lvcroptest/ScannedPageGen.h"

#include "lvimgtest/SyntheticPage.h"

#include <algorithm>
#include <cmath>

namespace lv::croptest {
namespace {

constexpr double kPi = 3.14159265358979323846;

/// Small deterministic generator (splitmix64).
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    int range(int lo, int hi)
    {
        return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }

private:
    std::uint64_t m_state;
};

/// Hash noise in [-1, 1] for an integer position.
double hashNoise(std::uint32_t seed, std::int64_t a, std::int64_t b)
{
    std::uint64_t h = seed * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(a) * 0xC2B2AE3D27D4EB4Full ^
                      static_cast<std::uint64_t>(b) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<double>(h & 0xFFFF) / 32767.5 - 1.0;
}

// The print of the document, in its own frame.
lv::imgtest::InkMask inkOf(const ScanSpec& spec, int docW, int docH, double ppm)
{
    lv::imgtest::PageSpec ps;
    ps.width = docW;
    ps.height = docH;
    ps.dpi = spec.dpi;
    ps.seed = spec.seed;
    auto px = [ppm](double mm) { return std::max(2, static_cast<int>(mm * ppm)); };
    double inkedShare = 1.0;  // of the height, from the top
    switch (spec.kind) {
        case DocKind::Receipt:
            ps.margin = px(3);
            ps.glyphSize = px(2.2);
            ps.lineSpacing = px(4);
            break;
        case DocKind::Note:
            ps.margin = px(8);
            ps.glyphSize = px(5);
            ps.lineSpacing = px(10);
            inkedShare = 0.5;
            break;
        case DocKind::Card:
            ps.margin = px(5);
            ps.glyphSize = px(2);
            ps.lineSpacing = px(5);
            break;
        default:
            ps.margin = std::max(4, std::min(docW, docH) / 10);
            break;
    }
    lv::imgtest::InkMask ink = lv::imgtest::makeInkMask(ps);
    const auto inked = static_cast<std::size_t>(docH * inkedShare);
    std::fill(ink.ink.begin() + static_cast<std::ptrdiff_t>(inked * docW), ink.ink.end(), 0);
    return ink;
}

struct Streak
{
    int x = 0;
    int width = 1;
    int delta = 0;
};

}  // namespace

ScannedPage makeScannedPage(const ScanSpec& spec)
{
    const double ppm = spec.dpi / 25.4;
    const double w = spec.docWidthMm * ppm;
    const double h = spec.docHeightMm * ppm;
    const double theta = spec.skewDegrees * kPi / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);

    // corners about the document centre, image axes (y down): positive theta turns clockwise
    const double local[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    double rel[4][2];
    for (int i = 0; i < 4; ++i) {
        rel[i][0] = local[i][0] * c - local[i][1] * s;
        rel[i][1] = local[i][0] * s + local[i][1] * c;
    }
    // centre: across the feed at centreXmm; along it so the top edge meets the sensor point
    const double cx = spec.centreXmm * ppm;
    const double sensorX = spec.sensorXmm * ppm;
    const double t = (sensorX - cx - rel[0][0]) / (rel[1][0] - rel[0][0]);
    const double topAtSensor = rel[0][1] + t * (rel[1][1] - rel[0][1]);
    const double cy = spec.sensorYmm * ppm - topAtSensor;
    double lowest = -1e9;
    for (const auto& r : rel) {
        lowest = std::max(lowest, r[1]);
    }

    ScannedPage page;
    page.depth = spec.depth;
    page.dpi = spec.dpi;
    page.width = static_cast<int>(spec.pageWidthMm * ppm);
    page.height = static_cast<int>(cy + lowest + spec.trailMm * ppm);
    const int bpp = spec.depth == 32 ? 4 : 1;
    page.rowBytes = (page.width * bpp + 15) & ~15;
    page.pixels.assign(static_cast<std::size_t>(page.rowBytes) * page.height, 0);
    page.docWidthPx = w;
    page.docHeightPx = h;
    page.skewDegrees = spec.skewDegrees;
    for (int i = 0; i < 4; ++i) {
        page.corners[i] = {cx + rel[i][0], cy + rel[i][1]};
    }

    Random rnd(spec.seed);
    std::vector<Streak> streaks;
    for (int i = 0; i < spec.streaks; ++i) {
        streaks.push_back(Streak{rnd.range(page.width / 20, page.width - page.width / 20),
                                 rnd.range(1, 3), rnd.range(0, 1) != 0 ? -28 : 22});
    }
    // column shading of the background (uneven lamp) and the streaks, per column
    std::vector<int> columnDelta(static_cast<std::size_t>(page.width), 0);
    const double phase = rnd.unit() * 2 * kPi;
    for (int x = 0; x < page.width; ++x) {
        columnDelta[x] =
            static_cast<int>(std::lround(4.0 * std::sin(x * 2 * kPi / page.width + phase)));
    }
    std::vector<int> streakDelta(static_cast<std::size_t>(page.width), 0);
    for (const Streak& st : streaks) {
        for (int x = st.x; x < std::min(page.width, st.x + st.width); ++x) {
            streakDelta[x] = st.delta;
        }
    }

    lv::imgtest::InkMask ink;
    const int docW = std::max(1, static_cast<int>(w));
    const int docH = std::max(1, static_cast<int>(h));
    if (spec.document && spec.text && spec.kind != DocKind::Blank) {
        ink = inkOf(spec, docW, docH, ppm);
    }
    const double soft = 0.75;       // half width of the edge ramp in pixels
    const double ear = 18.0 * ppm;  // leg of the folded corner
    const double ragged = spec.raggedMm * ppm;
    const double shadowPx = spec.shadowMm * ppm;
    const int bgTint[3] = {0, 4, 10};  // the background is slightly blue
    const int inkColour[3] = {30, 40, 90};
    const std::uint32_t seed = spec.seed;

    // side wander along the length, a few tenths of a pixel
    auto wander = [&](int side, double along) {
        const double a = along / (3.0 * ppm);
        const auto i = static_cast<std::int64_t>(std::floor(a));
        const double f = a - static_cast<double>(i);
        return 0.35 * ((1 - f) * hashNoise(seed, side, i) + f * hashNoise(seed, side, i + 1));
    };
    // ragged sides: torn inward by a random depth per 1.5 mm of length
    auto tear = [&](int side, double along) {
        if (ragged <= 0) {
            return 0.0;
        }
        const auto i = static_cast<std::int64_t>(std::floor(along / (1.5 * ppm)));
        return ragged * 0.5 * (1.0 + hashNoise(seed + 77, side, i));
    };

    for (int y = 0; y < page.height; ++y) {
        std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * page.rowBytes;
        for (int x = 0; x < page.width; ++x) {
            const double bgNoise = 2.0 * hashNoise(seed, x, y);
            double bg = spec.background + columnDelta[x] + streakDelta[x] + bgNoise;
            double value[3] = {bg + bgTint[0], bg + bgTint[1], bg + bgTint[2]};
            if (spec.document) {
                // document frame: u across, v down, origin at its top-left corner
                const double dx = x + 0.5 - cx;
                const double dy = y + 0.5 - cy;
                const double u = dx * c + dy * s + w / 2;
                const double v = -dx * s + dy * c + h / 2;
                const double reach = 3 + shadowPx;
                if (u > -reach && v > -reach && u < w + reach && v < h + reach) {
                    const double dl = u - wander(0, v) - tear(0, v);
                    const double dr = w - u - wander(2, v) - tear(2, v);
                    const double dt = v - wander(3, u);
                    const double db = h - v - wander(1, u);
                    double inside = std::min(std::min(dl, dr), std::min(dt, db));
                    // the side this pixel lies beyond, for its shadow
                    const unsigned side = inside == dt   ? kShadowTop
                                          : inside == dr ? kShadowRight
                                          : inside == db ? kShadowBottom
                                                         : kShadowLeft;
                    if (spec.dogEar) {
                        // trailing right corner folded onto the sheet along a 45-degree crease
                        inside = std::min(inside, ((w - u) + (h - v) - ear) / std::sqrt(2.0));
                    }
                    if (shadowPx > 0 && (spec.shadowSides & side) != 0 && inside < 0 &&
                        inside > -shadowPx - 2 * soft) {
                        // shadow band just outside the edge, with soft ends
                        const double in =
                            std::clamp((inside + shadowPx) / (2 * soft) + 0.5, 0.0, 1.0);
                        for (double& val : value) {
                            val = val * (1 - in) + spec.shadow * in;
                        }
                    }
                    const double cover = std::clamp(inside / (2 * soft) + 0.5, 0.0, 1.0);
                    if (cover > 0) {
                        double paper =
                            spec.paper + 1.5 * hashNoise(seed + 1, x, y) + streakDelta[x] / 2;
                        double doc[3] = {paper, paper, paper - 2};
                        const int iu = static_cast<int>(u);
                        const int iv = static_cast<int>(v);
                        if (!ink.ink.empty() && iu >= 0 && iv >= 0 && iu < ink.width &&
                            iv < ink.height) {
                            if (ink.at(iu, iv)) {
                                for (int k = 0; k < 3; ++k) {
                                    doc[k] = inkColour[k] + 6 * hashNoise(seed + 2, x, y);
                                }
                            } else if (spec.showThrough && ink.at(ink.width - 1 - iu, iv)) {
                                for (double& d : doc) {
                                    d -= 14;
                                }
                            }
                        }
                        if (spec.dogEar && std::fabs((w - u) + (h - v) - ear) < 1.5 * ppm) {
                            for (double& d : doc) {
                                d -= 25;  // shadow along the crease
                            }
                        }
                        for (int k = 0; k < 3; ++k) {
                            value[k] = value[k] * (1 - cover) + doc[k] * cover;
                        }
                    }
                }
            }
            auto clampByte = [](double d) {
                return static_cast<std::uint8_t>(
                    std::clamp(static_cast<int>(std::lround(d)), 0, 255));
            };
            if (spec.depth == 32) {
                std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
                p[0] = 0;
                p[1] = clampByte(value[0]);
                p[2] = clampByte(value[1]);
                p[3] = clampByte(value[2]);
            } else {
                row[x] = clampByte((77 * value[0] + 150 * value[1] + 29 * value[2]) / 256);
            }
        }
    }

    if (spec.upsideDown) {
        for (int y = 0; y < page.height / 2 + (page.height % 2); ++y) {
            const int y2 = page.height - 1 - y;
            for (int x = 0; x < page.width; ++x) {
                const int x2 = page.width - 1 - x;
                if (y == y2 && x >= x2) {
                    break;
                }
                std::uint8_t* a = page.pixels.data() + static_cast<std::size_t>(y) * page.rowBytes +
                                  static_cast<std::size_t>(x) * bpp;
                std::uint8_t* b = page.pixels.data() +
                                  static_cast<std::size_t>(y2) * page.rowBytes +
                                  static_cast<std::size_t>(x2) * bpp;
                std::swap_ranges(a, a + bpp, b);
            }
        }
        for (auto& p : page.corners) {
            p = {page.width - p[0], page.height - p[1]};
        }
    }
    return page;
}

bool fits(const ScannedPage& page)
{
    const double m = 2.0 * page.dpi / 25.4;
    for (const auto& p : page.corners) {
        if (p[0] < m || p[1] < m || p[0] > page.width - m || p[1] > page.height - m) {
            return false;
        }
    }
    return true;
}

double centreXFor(const ScanSpec& spec, double along)
{
    const double theta = spec.skewDegrees * kPi / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double w = spec.docWidthMm;
    const double h = spec.docHeightMm;
    // top corners about the centre (see makeScannedPage); the left one is the higher for a
    // positive skew
    const double topLeft = -w / 2 * c + h / 2 * s;
    const double topRight = w / 2 * c + h / 2 * s;
    return theta >= 0 ? spec.sensorXmm - topLeft - along * w * c
                      : spec.sensorXmm - topRight + along * w * c;
}

}  // namespace lv::croptest
