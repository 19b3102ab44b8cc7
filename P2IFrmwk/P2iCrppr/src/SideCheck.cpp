// The found document's sides against its print: a side with the document's print beyond it
// ran through the document, not along its edge; so did a side with the paper itself beyond it.
//
// Method
//   Each side is read as a profile across it: at every offset along its outward normal, from
//   6 mm inside to as far out as the page goes (at most 30 mm), the pixels on the side's
//   parallel between 10 % and 90 % of its length give their median level and their share of
//   ink (darker than that median by more than 40 levels). The median inside is the paper's;
//   the median at the far end of the profile, beyond the document, the backing's. A side
//   with print beyond it (offsets 1.5 mm out or more at the paper's level whose ink share lies
//   between 2 % and 60 %: parts of text lines, not one line along the side) is moved out to
//   where the profile reaches the backing's level for good, beyond the last of that print, in
//   a step from the paper's level within 2 mm. Where paper and backing are too alike to show
//   that step, the document's edges cannot be told from the backing, and the page is kept
//   whole rather than cut into its print. A side without print beyond it, but with the
//   paper's own level running on beyond it for 1.5 mm or more and then such a step, is moved
//   out to that step too (the side ran along the print's margin, inside the sheet).
//
// Notes
//   (1) A streak of the scanner (or a rule) that crosses the profile at one place along the
//       side holds ink at nearly every offset; such places are left out before the ink is
//       counted.
//   (2) The edge's own shadow and a line along the side are ink at all of a few offsets
//       (share above 60 %), not print beyond the side.
//   (3) A found side that lies a pixel or two inside a sheet's edge, or runs along it at a
//       slight slant, has the edge's ramp and shadow at some places along it at offsets just
//       beyond it, as a little ink among the backing. Where paper and backing differ, only
//       offsets at the paper's level (nearer it than half the step) hold print; the rest is
//       the edge or the backing.
//   (4) A backing only a little lighter or darker than the paper (a near-white one behind
//       white paper) still shows the edge in the medians, which average out the noise of
//       single pixels: a step of 4 levels or more counts where it is sharp, the profile
//       holding the paper's level up to the edge's ramp (half a millimetre) and an even level
//       for 3 mm beyond it, each within a third of the step. The light of the lamp drifts
//       by as much, but slowly, over many millimetres.
//   (5) A side moved out shows that the document was found inside the sheet. Another side
//       of it with neither print nor anything else beyond it, the paper's level running on to
//       the profile's end, may then run through the sheet's margin as well as along its edge:
//       the page is kept whole rather than cut to its print there. Where that paper runs on
//       to the page's own edge, the sheet ran past the scan there, and the side moves out to
//       the page's edge instead.
//   (6) A sparse page on a backing of about its own shade shows few edges, and the detection
//       may fit the document's sides to its few lines of print, turned far from the sheet.
//       Such a side has the print just inside it and bare paper running on beyond it for
//       1.5 mm or more, not the backing: without a step further out to move it to, the page
//       is kept whole. So is a page where no side moved out and such a side with nothing
//       at all beyond it lies on the paper the other sides have inside them: the sheet's
//       edge there cannot be told. A side with bare paper inside it as well as beyond it
//       may lie on the sheet's own edge, the backing there as light as the paper: it is
//       kept.
//   (7) On colour pages the paper and a backing of about its own gray may still differ in
//       tint (a bluish backing behind white paper): beyond a side where the tint leaves the
//       paper's, the paper does not run on.
//   (8) Where the gray of paper and backing differs by less than the least step, their tint
//       may still differ by more: the edge is then read in the tint's profile, by the same
//       rules as in the level's (a small step only where it is sharp). The medians of a side
//       fitted to the print, turned from the sheet's edge, still step at one offset, so such
//       an edge counts only where each third of the side shows it at the same offset. A
//       sheet whose edges show only in the tint is not taken to run past the page: a side
//       with the paper's level and tint running on to the page's edge keeps the page whole.
//       Nor is it cut where a side kept as found does not lie on the sheet's edge (the paper
//       not ending within a millimetre beyond it, or no backing unlike it further out): such
//       a side may run across the print with bare paper beyond it.
#include "lvcrop/SideCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace lv::crop::detail {

namespace {

constexpr double kInsideMm = 6.0;
constexpr double kOutsideMm = 30.0;
constexpr double kPrintFromMm = 1.5;
constexpr double kFarMm = 3.0;  // the far end of the profile that gives the backing's level
constexpr int kInkBelow = 40;   // levels under the offset's median
constexpr double kMinPrint = 0.02;
constexpr double kMaxPrint = 0.60;
constexpr double kStreak = 0.8;  // a place along the side with ink at this share of offsets
constexpr int kVisibleStep = 8;  // levels between paper and backing that show an edge at once
constexpr int kLeastStep = 4;    // ... and that show it in a steady profile (note 4)
// the width within which the profile goes from the paper's level to the backing's at an edge
// (a lamp's uneven light drifts slower)
constexpr double kStepMm = 2.0;
constexpr double kRampMm =
    0.5;  // the edge's own blur beyond the first offset at the backing's level
// paper beyond a side without print beyond it: how far it must run on, and how closely it
// must keep the paper's level there
constexpr double kPaperBeyondMm = 1.5;
constexpr int kPaperLevels = 2;
constexpr int kPaperTint = 3;      // levels of blue against red (note 7)
constexpr int kLeastTintStep = 5;  // ... between paper and backing that show an edge (note 8)
constexpr int kThirds = 3;         // parts of a side whose tint edges must agree (note 8)
// ... within a couple of pixels, and the first and last third within the drift of an edge
// turned this far from the side over the distance between their middles
constexpr double kParallelDegrees = 0.3;
constexpr double kOuterThirdsApart = 0.8 * (kThirds - 1) / kThirds;
constexpr int kParallelPixels = 2;
// a side kept beside one moved out to its tint must have the paper end within this beyond it
constexpr double kEdgeWithinMm = 1.0;
constexpr int kNoLevel = -1000;  // no level read inside a side (at the page's edge)
constexpr double kPi = 3.14159265358979323846;

struct Point
{
    double x = 0;
    double y = 0;  // rows, downward
};

// Blue against red at a pixel of a colour page (note 7); 0 on gray pages.
int tintAt(const _P2IIMG& page, int x, int y)
{
    if (page.depth == 8) {
        return 0;
    }
    const std::uint8_t* p = page.data + static_cast<std::ptrdiff_t>(y) * page.rowBytes +
                            4 * static_cast<std::ptrdiff_t>(x);
    return p[3] - p[1];
}

int levelAt(const _P2IIMG& page, int x, int y)
{
    const std::uint8_t* row = page.data + static_cast<std::ptrdiff_t>(y) * page.rowBytes;
    if (page.depth == 8) {
        return row[x];
    }
    const std::uint8_t* p = row + 4 * x;  // x, R, G, B
    return (p[1] + 2 * p[2] + p[3]) / 4;
}

struct Profile
{
    std::vector<int> median;  // per offset
    std::vector<int> tint;    // median blue against red per offset; 0 on gray pages (note 7)
    std::vector<double> ink;  // share of ink per offset
    int inside = 0;           // offsets inside the side (the first ones)
    int usable = 0;           // offsets whose parallel lies on the page
    double length = 0;        // of the side, pixels
    // level (-1 off the page) and tint of every place at every offset, offset by offset
    int places = 0;
    std::vector<int> levels;
    std::vector<int> tints;

    // The median tint per offset of a third of the places, from the side's start (note 8).
    std::vector<int> thirdTint(int third) const
    {
        std::vector<int> out(static_cast<std::size_t>(usable), 0);
        std::vector<int> values;
        for (int o = 0; o < usable; ++o) {
            values.clear();
            for (int k = third * places / kThirds; k < (third + 1) * places / kThirds; ++k) {
                const std::size_t i = static_cast<std::size_t>(o) * places + k;
                if (levels[i] >= 0) {
                    values.push_back(tints[i]);
                }
            }
            if (!values.empty()) {
                const auto middle = static_cast<std::ptrdiff_t>(values.size() / 2);
                std::nth_element(values.begin(), values.begin() + middle, values.end());
                out[static_cast<std::size_t>(o)] = values[values.size() / 2];
            }
        }
        return out;
    }
};

// The profile across the side from a to b, its outward normal n, one pixel per offset.
Profile profileOf(const _P2IIMG& page, Point a, Point b, Point n, double pxPerMm)
{
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const int places = std::max(2, static_cast<int>(length * 0.8 / pxPerMm));
    Profile p;
    p.length = length;
    p.inside = static_cast<int>(kInsideMm * pxPerMm);
    const int outside = static_cast<int>(kOutsideMm * pxPerMm);
    const int offsets = p.inside + outside + 1;
    // level and tint of every place at every offset; level -1 off the page
    std::vector<int> levels(static_cast<std::size_t>(offsets) * places, -1);
    std::vector<int> tints(static_cast<std::size_t>(offsets) * places, 0);
    for (int k = 0; k < places; ++k) {
        const double t = 0.1 + 0.8 * k / (places - 1);
        const Point s{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        for (int o = 0; o < offsets; ++o) {
            const double d = o - p.inside;
            const int x = static_cast<int>(std::lround(s.x + d * n.x));
            const int y = static_cast<int>(std::lround(s.y + d * n.y));
            if (x >= 0 && y >= 0 && x < page.width && y < page.height) {
                levels[static_cast<std::size_t>(o) * places + k] = levelAt(page, x, y);
                tints[static_cast<std::size_t>(o) * places + k] = tintAt(page, x, y);
            }
        }
    }
    const auto at = [&](int o, int k) { return levels[static_cast<std::size_t>(o) * places + k]; };
    std::vector<int> values;
    std::vector<int> tintValues;
    p.median.assign(static_cast<std::size_t>(offsets), -1);
    p.tint.assign(static_cast<std::size_t>(offsets), 0);
    for (int o = 0; o < offsets; ++o) {
        values.clear();
        tintValues.clear();
        for (int k = 0; k < places; ++k) {
            if (at(o, k) >= 0) {
                values.push_back(at(o, k));
                tintValues.push_back(tints[static_cast<std::size_t>(o) * places + k]);
            }
        }
        if (values.size() * 2 < static_cast<std::size_t>(places)) {
            break;  // the parallel leaves the page
        }
        const auto middle = static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), values.begin() + middle, values.end());
        std::nth_element(tintValues.begin(), tintValues.begin() + middle, tintValues.end());
        p.median[static_cast<std::size_t>(o)] = values[values.size() / 2];
        p.tint[static_cast<std::size_t>(o)] = tintValues[values.size() / 2];
        p.usable = o + 1;
    }
    // places crossed by a streak: ink at nearly every usable offset outside (note 1)
    std::vector<bool> streak(static_cast<std::size_t>(places), false);
    const int first = p.inside + static_cast<int>(kPrintFromMm * pxPerMm);
    for (int k = 0; k < places && p.usable > first; ++k) {
        int inked = 0;
        for (int o = first; o < p.usable; ++o) {
            inked += at(o, k) >= 0 && at(o, k) < p.median[static_cast<std::size_t>(o)] - kInkBelow;
        }
        streak[static_cast<std::size_t>(k)] = inked >= kStreak * (p.usable - first);
    }
    p.ink.assign(static_cast<std::size_t>(offsets), 0.0);
    for (int o = 0; o < p.usable; ++o) {
        int counted = 0;
        int inked = 0;
        for (int k = 0; k < places; ++k) {
            if (streak[static_cast<std::size_t>(k)] || at(o, k) < 0) {
                continue;
            }
            ++counted;
            inked += at(o, k) < p.median[static_cast<std::size_t>(o)] - kInkBelow;
        }
        p.ink[static_cast<std::size_t>(o)] = counted > 0 ? static_cast<double>(inked) / counted : 0;
    }
    p.places = places;
    p.levels = std::move(levels);
    p.tints = std::move(tints);
    return p;
}

int medianOf(std::vector<int> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

enum class Verdict
{
    Keep,
    Unmarked,         // kept, though nothing beyond it tells an edge from more paper (note 5)
    PaperToPageEdge,  // unmarked, the paper running on to the page's edge (note 5)
    Move,
    CannotTell,
    InsideSheet,  // bare paper beyond it, and no edge further out (note 6)
};

// What a side's profile tells besides its verdict.
struct SideReading
{
    int shift = 0;               // pixels outward, for Move
    int paperLevel = kNoLevel;   // the level inside it
    bool fittedToPrint = false;  // print lies just inside it (note 6)
    bool byTint = false;         // moved out to an edge only its tint shows (note 8)
    bool atSheetEdge = false;    // the paper ends just beyond it, on a backing unlike it (note 8)
};

// What to do with one side, and what its profile tells in *r.
Verdict judgeSide(const Profile& p, double pxPerMm, SideReading* r)
{
    *r = SideReading{};
    const int first = p.inside + static_cast<int>(kPrintFromMm * pxPerMm);
    const int far = static_cast<int>(kFarMm * pxPerMm);
    if (p.usable < first + far) {
        return Verdict::Keep;  // the side lies at the page's edge: nothing beyond it to read
    }
    const std::vector<int>& m = p.median;
    const int paper = medianOf(std::vector<int>(m.begin(), m.begin() + p.inside));
    const int paperTint = medianOf(std::vector<int>(p.tint.begin(), p.tint.begin() + p.inside));
    r->paperLevel = paper;
    // print just inside the side: it may have been fitted to it (note 6)
    bool printInside = false;
    for (int o = 0; o < p.inside && !printInside; ++o) {
        const double ink = p.ink[static_cast<std::size_t>(o)];
        printInside = ink >= kMinPrint && ink <= kMaxPrint;
    }
    r->fittedToPrint = printInside;
    const auto atPaper = [&](int o) {
        const std::size_t i = static_cast<std::size_t>(o);
        return std::abs(m[i] - paper) <= kPaperLevels &&
               std::abs(p.tint[i] - paperTint) <= kPaperTint;
    };
    // the edge is read in the level, or where paper and backing are of one gray, in the
    // tint (note 8)
    const int backingLevel =
        medianOf(std::vector<int>(m.begin() + (p.usable - far), m.begin() + p.usable));
    const int backingTint =
        medianOf(std::vector<int>(p.tint.begin() + (p.usable - far), p.tint.begin() + p.usable));
    const bool byTint = std::abs(backingLevel - paper) < kLeastStep &&
                        std::abs(backingTint - paperTint) >= kLeastTintStep;
    bool leavesPaper = false;
    for (int o = p.inside; o <= p.inside + static_cast<int>(kEdgeWithinMm * pxPerMm); ++o) {
        leavesPaper = leavesPaper || !atPaper(o);
    }
    r->atSheetEdge = leavesPaper && (byTint || std::abs(backingLevel - paper) >= kLeastStep);
    const std::vector<int>& signal = byTint ? p.tint : m;
    const int onPaper = byTint ? paperTint : paper;
    const int backing = byTint ? backingTint : backingLevel;
    const int step = std::abs(backing - onPaper);
    const auto nearPaper = [&](int o) {
        return 2 * std::abs(signal[static_cast<std::size_t>(o)] - onPaper) < step;
    };
    const bool shows = byTint || step >= kLeastStep;
    int lastPrint = -1;
    for (int o = first; o < p.usable; ++o) {
        const std::size_t i = static_cast<std::size_t>(o);
        // where the edge shows, print lies on the paper (note 3)
        if ((!shows || nearPaper(o)) && p.ink[i] >= kMinPrint && p.ink[i] <= kMaxPrint) {
            lastPrint = o;
        }
    }
    // without print beyond it, a side that nothing beyond it marks (no step, ramp, shadow,
    // line or tint) may run along the sheet's edge or through its margin (note 5)
    bool marked = lastPrint >= 0;
    for (int o = p.inside; o < p.usable && !marked; ++o) {
        marked = !atPaper(o);
    }
    // ... and one with bare paper running on beyond it lies inside the sheet (note 6)
    const int paperTo = p.inside + static_cast<int>(kPaperBeyondMm * pxPerMm);
    bool paperRunsOn = true;
    for (int o = p.inside; o <= paperTo && paperRunsOn; ++o) {
        paperRunsOn = atPaper(o);
    }
    Verdict unknown = Verdict::Keep;
    if (lastPrint >= 0) {
        unknown = Verdict::CannotTell;
    } else if (!marked) {
        // the profile ends short of its length where it leaves the page
        const bool toPageEdge = p.usable < static_cast<int>(m.size());
        r->shift = p.usable - 1 - p.inside;
        unknown = toPageEdge ? Verdict::PaperToPageEdge : Verdict::Unmarked;
    } else if (paperRunsOn && printInside) {
        unknown = Verdict::InsideSheet;
    }
    if (!shows) {
        return unknown;
    }
    // the first offset from which a profile stays nearer the backing than the paper
    const auto edgeOf = [&](const std::vector<int>& profile) {
        int at = p.usable;
        for (int o = p.usable - 1; o >= p.inside; --o) {
            if (2 * std::abs(profile[static_cast<std::size_t>(o)] - backing) >= step) {
                break;
            }
            at = o;
        }
        return at;
    };
    const int edge = edgeOf(signal);
    const int before = edge - static_cast<int>(kStepMm * pxPerMm);
    if (edge >= p.usable - far || before < 0 || !nearPaper(before)) {
        return unknown;
    }
    // a small step counts only where it is sharp: the paper's level holds up to the edge's
    // ramp and an even level follows it (note 4)
    if (step < kVisibleStep) {
        const int tolerance = std::max(1, step / 3);
        const int ramp = std::max(2, static_cast<int>(kRampMm * pxPerMm));
        const int beyond = edge + ramp;
        const int beyondEnd = std::min(p.usable, beyond + far);
        if (beyond >= beyondEnd) {
            return unknown;
        }
        const int level =
            medianOf(std::vector<int>(signal.begin() + beyond, signal.begin() + beyondEnd));
        for (int o = 0; o < beyondEnd; ++o) {
            const std::size_t i = static_cast<std::size_t>(o);
            if ((o <= edge - ramp && std::abs(signal[i] - onPaper) > tolerance) ||
                (o >= beyond && std::abs(signal[i] - level) > tolerance)) {
                return unknown;
            }
        }
    }
    // the medians of a side turned from the sheet's edge still step at one offset: a tint
    // edge counts only where each third of the side steps at it too, the side running along
    // it (note 8)
    if (byTint) {
        std::array<int, kThirds> edges{};
        for (std::size_t t = 0; t < edges.size(); ++t) {
            edges[t] = edgeOf(p.thirdTint(static_cast<int>(t)));
            if (std::abs(edges[t] - edge) > kParallelPixels) {
                return unknown;
            }
        }
        const double drift = kOuterThirdsApart * p.length * std::tan(kParallelDegrees * kPi / 180);
        if (std::abs(edges.back() - edges.front()) > std::max<double>(kParallelPixels, drift)) {
            return unknown;
        }
        r->byTint = true;
    }
    if (lastPrint >= 0) {
        if (edge <= lastPrint) {
            return Verdict::CannotTell;
        }
        r->shift = edge - p.inside;
        return Verdict::Move;
    }
    // no print beyond the side: it moves only where the paper itself runs on beyond it, up
    // to the edge
    if (edge <= paperTo) {
        return unknown;
    }
    for (int o = p.inside; o <= std::max(before, paperTo); ++o) {
        if (!atPaper(o)) {
            return unknown;
        }
    }
    r->shift = edge - p.inside;
    return Verdict::Move;
}

}  // namespace

std::int32_t checkSides(const _P2IIMG& page, _P2IDOCPOS* pos)
{
    if (page.data == nullptr || (page.depth != 8 && page.depth != 32) || page.xRes <= 0) {
        return kCropOk;
    }
    const double pxPerMm = page.xRes / 25.4;
    // the corners in page pixels, in order around the document
    std::array<Point, 4> c;
    Point centre;
    for (int i = 0; i < 4; ++i) {
        c[i] = Point{static_cast<double>(pos->point[i].x), -static_cast<double>(pos->point[i].y)};
        centre.x += c[i].x / 4;
        centre.y += c[i].y / 4;
    }
    std::array<int, 4> order{0, 1, 2, 3};
    std::sort(order.begin(), order.end(), [&](int i, int j) {
        return std::atan2(c[i].y - centre.y, c[i].x - centre.x) <
               std::atan2(c[j].y - centre.y, c[j].x - centre.x);
    });
    std::array<Point, 4> moved = c;
    bool anyMoved = false;
    bool anyUnmarked = false;
    // sides whose paper runs on to the page's edge, with their shifts there (note 5)
    std::array<int, 4> toPageEdge{};
    std::array<Point, 4> normals{};
    // the level inside each side read (none at the page's edge), and whether the side has
    // print just inside it and nothing beyond it (note 6)
    std::array<int, 4> papers{kNoLevel, kNoLevel, kNoLevel, kNoLevel};
    std::array<bool, 4> unmarkedAtPrint{};
    bool insideSheet = false;
    bool movedByTint = false;  // a side moved out to an edge only its tint shows (note 8)
    bool keptOffEdge = false;  // a side kept that the paper does not end just beyond
    for (int s = 0; s < 4; ++s) {
        const int i = order[s];
        const int j = order[(s + 1) % 4];
        const Point a = c[i];
        const Point b = c[j];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length < 2 * pxPerMm) {
            continue;
        }
        Point n{(b.y - a.y) / length, -(b.x - a.x) / length};
        const Point middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
        if (n.x * (middle.x - centre.x) + n.y * (middle.y - centre.y) < 0) {
            n = Point{-n.x, -n.y};
        }
        normals[static_cast<std::size_t>(s)] = n;
        const std::size_t side = static_cast<std::size_t>(s);
        SideReading reading;
        const Verdict verdict = judgeSide(profileOf(page, a, b, n, pxPerMm), pxPerMm, &reading);
        const int shift = reading.shift;
        papers[side] = reading.paperLevel;
        unmarkedAtPrint[side] = reading.fittedToPrint && (verdict == Verdict::Unmarked ||
                                                          verdict == Verdict::PaperToPageEdge);
        keptOffEdge = keptOffEdge || (verdict == Verdict::Keep && !reading.atSheetEdge);
        switch (verdict) {
            case Verdict::Keep:
                break;
            case Verdict::Unmarked:
                anyUnmarked = true;
                break;
            case Verdict::PaperToPageEdge:
                toPageEdge[static_cast<std::size_t>(s)] = shift;
                break;
            case Verdict::CannotTell:
                return kCropFewEdges;
            case Verdict::InsideSheet:
                insideSheet = true;
                break;
            case Verdict::Move:
                anyMoved = true;
                movedByTint = movedByTint || reading.byTint;
                moved[i].x += shift * n.x;
                moved[i].y += shift * n.y;
                moved[j].x += shift * n.x;
                moved[j].y += shift * n.y;
                break;
        }
    }
    if (anyMoved && anyUnmarked) {
        return kCropFewEdges;  // the document was found inside the sheet (note 5)
    }
    if (movedByTint && keptOffEdge) {
        return kCropFewEdges;  // a sheet found by its tint is cut only on its edges (note 8)
    }
    // a side fitted to the print with bare paper beyond it; or, where no side moved out, one
    // with nothing beyond it on the paper the other sides have inside them (note 6)
    for (std::size_t s = 0; s < 4 && !anyMoved && !insideSheet; ++s) {
        for (std::size_t t = 0; t < 4 && unmarkedAtPrint[s]; ++t) {
            insideSheet = insideSheet || (t != s && papers[t] != kNoLevel &&
                                          std::abs(papers[t] - papers[s]) <= kPaperLevels);
        }
    }
    if (insideSheet) {
        return kCropFewEdges;
    }
    if (anyMoved) {
        // the sheet runs past the page where its paper reaches the page's edge (note 5)
        for (int s = 0; s < 4; ++s) {
            const int shift = toPageEdge[static_cast<std::size_t>(s)];
            if (shift <= 0) {
                continue;
            }
            if (movedByTint) {
                return kCropFewEdges;  // or its edge there is fainter than the tint's (note 8)
            }
            const int i = order[s];
            const int j = order[(s + 1) % 4];
            const Point n = normals[static_cast<std::size_t>(s)];
            for (const int k : {i, j}) {
                moved[k].x = std::clamp(moved[k].x + shift * n.x, 0.0, page.width - 1.0);
                moved[k].y = std::clamp(moved[k].y + shift * n.y, 0.0, page.height - 1.0);
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        pos->point[i].x = static_cast<std::int32_t>(std::lround(moved[i].x));
        pos->point[i].y = -static_cast<std::int32_t>(std::lround(moved[i].y));
    }
    return kCropOk;
}

}  // namespace lv::crop::detail
