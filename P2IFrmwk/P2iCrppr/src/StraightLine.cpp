// Straight-line finder of the crop engine.
//
// Contents
//   GetStraightLine()  up to four side lines and the skew from two edge point lists
//   UpdateRhTh()       sorted insert into the peak list
//
// Method
//   Hough transform rho = x cos(theta) + Y sin(theta) over the upward frame, theta in tenths
//   of a degree from the sine/cosine table, one byte per cell (saturating at 255). The 384
//   strongest cells are kept in vote order (equal counts in scan order), folded so that every
//   rho is positive, and clustered into at most 8 groups around the strongest peak: near the
//   same angle and distance, antiparallel near the origin, or a new parallel, antiparallel or
//   perpendicular line. The reference line, one parallel and two perpendicular lines are
//   chosen from the groups' means.
//
// Notes
//   (1) Coarse fit: every 1 degree, grouping window 10 degrees; fine fit: every 0.2 degree,
//       window 5 degrees.
//   (2) Peaks with 6 votes or fewer end the grouping; a strongest peak that weak gives no
//       line at all.
#include "lvcrop/StraightLine.h"

#include "CropLogInternal.h"

#include "lvcrop/CropGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

constexpr double kPi = 3.141592654;
constexpr int kMinVotes = 7;
constexpr int kMaxGroups = 8;

struct Group
{
    int rhoRef = 0;
    int thetaRef = 0;
    int votesRef = 0;
    double rhoSum = 0;
    double thetaSum = 0;
    double votesSum = 0;
    int count = 0;
};

struct Slot
{
    double rho = 0;
    double theta = 0;
    double votes = 0;
};

// Rounded half away from zero.
int roundAway(double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); }

// Distance between two lines of the same direction class, folding opposite angles.
double slotDistance(const Slot& s, const Slot& t)
{
    return s.theta * t.theta < 0 ? s.rho + t.rho : std::fabs(s.rho - t.rho);
}

void addToGroup(Group& g, int rho, double theta, int votes)
{
    g.rhoSum += rho;
    g.thetaSum += theta;
    g.votesSum += votes;
    ++g.count;
}

void groupPeaks(const int* rhos, const int* thetas, const int* votes, int window, int rhDiff,
                std::vector<Group>& groups)
{
    const int halfDiff = rhDiff >> 1;
    groups.push_back({rhos[0], thetas[0], votes[0], 0, 0, 0, 0});
    addToGroup(groups[0], rhos[0], thetas[0], votes[0]);
    for (int i = 1; i < kPeakCount && votes[i] >= kMinVotes; ++i) {
        const int rho = rhos[i];
        const int theta = thetas[i];
        const int at = std::abs(theta);
        if (rho == 0 && (at < 20 || (at > 880 && at < 920) || (at > 1780 && at < 1820))) {
            continue;  // a line through the origin along an axis
        }
        bool matched = false;
        for (Group& g : groups) {
            const int d = theta - g.thetaRef;
            const int ad = std::abs(d);
            const bool same = ad < window && std::abs(rho - g.rhoRef) < rhDiff;
            const bool opposite =
                ad > 1800 - window && ad < 1800 + window && rho <= halfDiff && g.rhoRef <= halfDiff;
            if (!same && !opposite) {
                continue;
            }
            matched = true;
            if (g.votesRef - votes[i] > 8) {
                break;
            }
            if (ad > 1790 && ad <= 1809) {
                addToGroup(g, rho, d < 0 ? theta + 1800 : theta - 1800, votes[i]);
            } else if (ad <= 9) {
                addToGroup(g, rho, theta, votes[i]);
            }
            break;
        }
        if (matched || static_cast<int>(groups.size()) >= kMaxGroups) {
            continue;
        }
        const Group& g0 = groups[0];
        const int d0 = std::abs(theta - g0.thetaRef);
        const bool parallel = d0 < window && std::abs(rho - g0.rhoRef) >= rhDiff;
        const bool antiparallel =
            d0 > 1800 - window && d0 < 1800 + window && (rho > halfDiff || g0.rhoRef > halfDiff);
        const bool perpendicular = d0 > 900 - window && d0 < 900 + window;
        if (parallel || antiparallel || perpendicular) {
            groups.push_back({rho, theta, votes[i], 0, 0, 0, 0});
            addToGroup(groups.back(), rho, theta, votes[i]);
        }
    }
}

std::vector<Slot> chooseLines(const std::vector<Group>& groups, int rhDiff)
{
    auto mean = [](const Group& g) {
        return Slot{std::fabs(g.rhoSum) / g.count, g.thetaSum / g.count, g.votesSum / g.count};
    };
    std::vector<Slot> slots{mean(groups[0])};
    int parallels = 0;
    int firstPerp = -1;
    int perps = 0;
    for (std::size_t i = 1; i < groups.size() && slots.size() < 4; ++i) {
        const Slot s = mean(groups[i]);
        const double delta = std::fabs(s.theta - slots[0].theta);
        const bool parallel = delta < 450 || (delta >= 1350 && delta < 2250) || delta >= 3150;
        if (parallel) {
            if (parallels == 0 && slotDistance(s, slots[0]) > rhDiff) {
                slots.push_back(s);
                ++parallels;
            }
        } else if (perps == 0) {
            firstPerp = static_cast<int>(slots.size());
            slots.push_back(s);
            ++perps;
        } else if (perps == 1 && slotDistance(s, slots[firstPerp]) > rhDiff) {
            slots.push_back(s);
            ++perps;
        }
    }
    return slots;
}

// True when the top line of a fine fit has at least half the bottom line's support.
bool topWellSupported(const std::vector<Slot>& slots)
{
    int first = -1;
    int last = -1;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const double t = slots[i].theta;
        if ((t > -1350 && t < -450) || (t > 450 && t < 1350)) {
            first = first < 0 ? static_cast<int>(i) : first;
            last = static_cast<int>(i);
        }
    }
    if (first < 0 || first == last) {
        return false;
    }
    const Slot& top = slots[first].rho < slots[last].rho ? slots[first] : slots[last];
    const Slot& bottom = slots[first].rho < slots[last].rho ? slots[last] : slots[first];
    // the mean votes of each line's group are compared
    return bottom.votes > 0 && top.votes / bottom.votes > 0.5;
}

double skewOf(const std::vector<Slot>& slots)
{
    const double t0 = slots[0].theta;
    const bool diagonal =
        (t0 > -1400 && t0 <= -1300) || (t0 > -500 && t0 <= -400) || (t0 > 400 && t0 <= 500);
    double sum = 0;
    for (const Slot& s : slots) {
        const double t = s.theta;
        if (diagonal) {
            sum += t <= -900 ? -1800 - t : (t <= 0 ? -900 - t : -t);
        } else if (t <= -1350) {
            sum += -1800 - t;
        } else if (t <= -450) {
            sum += -900 - t;
        } else if (t <= 450) {
            sum += -t;
        } else {
            sum += 900 - t;
        }
    }
    return sum / static_cast<double>(slots.size()) / 10.0;
}

_STRTLINE lineOf(const Slot& s)
{
    _STRTLINE l;
    l.isVertical = 0;
    if (s.theta == 900 || s.theta == 2700) {
        l.a = 0;
        l.b = -s.rho;
    } else if (s.theta == 0 || s.theta == 1800) {
        l.isVertical = 1;
        l.xVertical = s.rho;
    } else if (s.rho == 0) {
        l.b = 0;
        l.a = std::tan((s.theta - 900) / 10 * kPi / 180);
    } else {
        const double phi = s.theta / 10 * kPi / 180;
        l.b = s.rho / std::cos((s.theta / -10 + 90) * kPi / 180);
        l.a = (s.rho * std::sin(phi) - l.b) / (s.rho * std::cos(phi));
    }
    return l;
}

}  // namespace

void UpdateRhTh(int rhos[], int thetas[], int votes[], int index, int last, int rho, int theta,
                int vote)
{
    for (int i = last; i > index; --i) {
        rhos[i] = rhos[i - 1];
        thetas[i] = thetas[i - 1];
        votes[i] = votes[i - 1];
    }
    rhos[index] = rho;
    thetas[index] = theta;
    votes[index] = vote;
}

std::int32_t GetStraightLine(std::int32_t maxDim, const EdgeList* h, const EdgeList* v,
                             double scale, bool fine, _STRTLINE lines[4], double* skew,
                             CropContext& ctx)
{
    if (gpSinCos == nullptr && MakeSinCosTbl() != 0) {
        return kCropNoMemory;
    }
    const int step = fine ? 2 : 10;
    const int window = fine ? 50 : 100;
    const int r = static_cast<int>(maxDim * 1.4142135623730951);
    const std::size_t rows = r > 0 ? 2 * static_cast<std::size_t>(r) : 0;

    int rhos[kPeakCount] = {};
    int thetas[kPeakCount] = {};
    int votes[kPeakCount] = {};
    {
        // one cell per distance and per angle voted on: the angles between the steps get no
        // votes, so they take no room either
        const int angles = (kSinCosCount + step - 1) / step;
        std::vector<std::uint8_t> acc;
        // the highest count of each distance: a distance whose cells all stay at or below the
        // weakest kept peak is passed over whole
        std::vector<std::uint8_t> rowMax;
        try {
            acc.assign(rows * static_cast<std::size_t>(angles), 0);
            rowMax.assign(rows, 0);
        } catch (const std::bad_alloc&) {
            lv::crop::detail::logMemoryError(lv::crop::detail::kUnitCore, __LINE__);
            return kCropNoMemory;
        }
        for (const EdgeList* list : {h, v}) {
            if (list == nullptr) {
                continue;
            }
            for (const _POINTP& p : *list) {
                for (int t = 0, a = 0; t < kSinCosCount; t += step, ++a) {
                    const int rho = roundAway(p.x * gpSinCos[t].dCos - p.y * gpSinCos[t].dSin);
                    const long row = static_cast<long>(rho) + r;
                    if (row < 0 || static_cast<std::size_t>(row) >= rows) {
                        continue;  // a point outside the image the caller described
                    }
                    std::uint8_t& cell =
                        acc[static_cast<std::size_t>(row) * angles + static_cast<std::size_t>(a)];
                    if (cell != 255) {
                        ++cell;
                        rowMax[static_cast<std::size_t>(row)] =
                            std::max(rowMax[static_cast<std::size_t>(row)], cell);
                    }
                }
            }
        }
        for (std::size_t row = 0; row < rows; ++row) {
            if (rowMax[row] <= votes[kPeakCount - 1]) {
                continue;
            }
            const std::uint8_t* cells = &acc[row * static_cast<std::size_t>(angles)];
            for (int t = 0, a = 0; t < kSinCosCount; t += step, ++a) {
                const int count = cells[a];
                if (count <= votes[kPeakCount - 1]) {
                    continue;
                }
                int index = 0;
                while (votes[index] >= count) {
                    ++index;
                }
                UpdateRhTh(rhos, thetas, votes, index, kPeakCount - 1, static_cast<int>(row) - r, t,
                           count);
            }
        }
    }
    for (int i = 0; i < kPeakCount; ++i) {
        if (rhos[i] < 0) {
            ++rhos[i];
        }
        if (rhos[i] < 0) {
            rhos[i] = -rhos[i];
            thetas[i] = -thetas[i];
            if (thetas[i] < 0) {
                thetas[i] = -1800 - thetas[i];
            }
        }
    }
    if (votes[0] < kMinVotes) {
        return 0;
    }
    std::vector<Group> groups;
    groupPeaks(rhos, thetas, votes, window, ctx.nRhDiff, groups);
    std::vector<Slot> slots = chooseLines(groups, ctx.nRhDiff);
    if (fine && topWellSupported(slots)) {
        ctx.bTopSLOK = 1;
    }
    if (scale != 1.0) {
        for (Slot& s : slots) {
            s.rho *= scale;
        }
    }
    *skew = 0;
    *skew = skewOf(slots);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        lines[i] = lineOf(slots[i]);
    }
    return static_cast<std::int32_t>(slots.size());
}
