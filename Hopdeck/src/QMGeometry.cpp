// The Zarer Aror window's layout arithmetic.
#include "lvhopdeck/QMGeometry.h"

#include <algorithm>
#include <cmath>

namespace lv::hopdeck::geo {

namespace {

// Drops the fraction towards zero, so 6.67 becomes 6 and -6.67 becomes -6.
int trunc(double v) { return static_cast<int>(v); }

// Every row but the bottom one is this much less tall.
constexpr double kRowShortening = 10.0;
// Margin before the first and after the last cell of a row.
constexpr double kRowMargin = 16.0;

}  // namespace

// The heights stack without gaps: helpView 0 to 20, stretchView to 130, area to 260, tipStrip to
// 288, the window's height. Changing one means moving those that follow it.
const NibFrames& nibFrames()
{
    // The window is wider than its area so that a tip of the first or last cell has room;
    // the help area is centred under the button area, the tips run across the whole width.
    static const NibFrames frames{
        .window = {0, 0, 720, 288},
        .area = {60, 130, 600, 130},
        .row = {0, 0, 600, 100},
        .cell = {0, 24, 60, 72},
        .icon = {6, 22, 48, 40},
        .name = {0, 2, 60, 20},
        .setting = {0, 10, 60, 14},
        .tipStrip = {0, 260, 720, 28},
        .helpView = {60, 0, 600, 20},
        .stretchView = {60, 20, 600, 110},
    };
    return frames;
}

RowFrames bottomRowFrames(const NibFrames& nib)
{
    return RowFrames{nib.row, nib.cell, nib.icon, nib.name, nib.setting};
}

// Takes the shortening off the row, the cell and the name, and moves the setting by the same
// amount: the row goes from 100 to 90, the cell from 72 to 62 and setting.y from 10 to 0.
RowFrames otherRowFrames(const NibFrames& nib)
{
    RowFrames f = bottomRowFrames(nib);
    f.row.h -= kRowShortening;
    f.cell.h -= kRowShortening;
    f.name.h -= kRowShortening;
    f.setting.y -= kRowShortening;
    // Uses the nib's name height, since f.name.h is already shortened: 20 - 10 = 10.
    f.icon.y = nib.name.h - kRowShortening;
    return f;
}

int rowCount(int n) { return n <= 0 ? 0 : (n + kMaxPerRow - 1) / kMaxPerRow; }

// Spreads the buttons evenly with the larger rows first: 11 buttons on two rows give 6 and 5. With
// no buttons the loop never runs, so nothing is divided by zero.
std::vector<int> rowSizes(int n)
{
    const int lines = rowCount(n);
    std::vector<int> sizes;
    for (int r = 0; r < lines; ++r) {
        sizes.push_back(n / lines + (r < n % lines ? 1 : 0));
    }
    return sizes;
}

// 600 / 9 - 60 is 6.67, which gives a gap of 6.
int cellGap(const NibFrames& nib) { return trunc(nib.row.w / 9 - nib.cell.w); }

// Two rows give 90 + 30 + 100 = 220, where 30 is the room the nib leaves beyond its row. Zero rows
// keep the nib's 130.
int areaHeight(const NibFrames& nib, int rows)
{
    if (rows <= 1) {
        return trunc(nib.area.h);
    }
    const int topGap = trunc(nib.area.h - nib.row.h);
    return trunc((rows - 1) * otherRowFrames(nib).row.h + topGap + nib.row.h);
}

// Six buttons take 360 + 30 + 32 = 422 of 600, so the edge is 89. Nine take 620 and give -10: a
// full row sticks out of the area on both sides.
int leftEdge(const NibFrames& nib, int topRowButtons)
{
    const double k = topRowButtons;
    return trunc((nib.area.w - (k * nib.cell.w + (k - 1) * cellGap(nib) + 2 * kRowMargin)) / 2);
}

Rect iconButtonFrame(const RowFrames& f)
{
    const Rect& wider = f.name.w > f.icon.w ? f.name : f.icon;
    return Rect{wider.x, f.name.y, wider.w, f.icon.y + f.icon.h - f.name.y};
}

Rect settingButtonFrame(const Rect& cell, const Rect& settingPlace, double titleWidth)
{
    const double width = titleWidth + 18;
    return Rect{cell.x + cell.w / 2 - trunc(width / 2), settingPlace.y, width, settingPlace.h};
}

AreaLayout layoutArea(const NibFrames& nib, int n)
{
    AreaLayout out;
    const int lines = rowCount(n);
    const double height = areaHeight(nib, lines);
    out.quitButton = Rect{4, height - 23, 18, 19};
    if (n <= 0) {
        return out;
    }
    const std::vector<int> sizes = rowSizes(n);
    const int gap = cellGap(nib);
    const double w = nib.cell.w;
    // The first row is the widest, and its edge serves the other rows too.
    out.leftEdge = leftEdge(nib, sizes.front());
    out.rows.resize(sizes.size());
    out.cells.resize(sizes.size());
    // Runs from the bottom row up, because a row's y is the end of the row below it, which must be
    // set already.
    for (int r = lines - 1; r >= 0; --r) {
        const bool last = r == lines - 1;
        const RowFrames f = last ? bottomRowFrames(nib) : otherRowFrames(nib);
        const double y = last ? 0.0 : trunc(out.rows[r + 1].y + out.rows[r + 1].h);
        const int k = sizes[r];
        out.rows[r] =
            Rect{double(out.leftEdge), y, k * w + (k - 1) * gap + 2 * kRowMargin, f.row.h};
        for (int p = 0; p < k; ++p) {
            out.cells[r].push_back(Rect{kRowMargin + p * (w + gap), f.cell.y, w, f.cell.h});
        }
    }
    // A separate loop in index order, since appending in the loop above would store the rows
    // reversed.
    for (int r = 0; r < lines; ++r) {
        const RowFrames f = r == lines - 1 ? bottomRowFrames(nib) : otherRowFrames(nib);
        out.iconButtons.push_back(iconButtonFrame(f));
        out.settingPlaces.push_back(f.setting);
    }
    return out;
}

// Grows downwards with the upper edge fixed: y 200 and two rows (d = 90) give y 110. From y 50
// there is no room, so y becomes 0 and the upper edge rises by 40.
Grown growWindow(const Rect& windowFrame, const NibFrames& nib, int rows)
{
    const int d = std::max(0, trunc(areaHeight(nib, rows) - nib.area.h));
    Grown g{windowFrame, false};
    if (d > trunc(windowFrame.y)) {
        g.stoppedAtBottom = true;
        g.frame.y = 0;
    } else {
        g.frame.y = windowFrame.y - d;
    }
    g.frame.h = windowFrame.h + d;
    return g;
}

Rect foldWindow(const Rect& f, bool fold)
{
    return fold ? Rect{f.x, f.y + kFoldHeight, f.w, f.h - kFoldHeight}
                : Rect{f.x, f.y - kFoldHeight, f.w, f.h + kFoldHeight};
}

// Keeps the grabbed point under the mouse and limits just the upper edge; the window may leave the
// screen on the other sides.
Rect dragWindow(const Rect& f, double mouseX, double mouseY, double grabX, double grabY,
                const Rect& screen)
{
    Rect out{mouseX - grabX, mouseY - grabY, f.w, f.h};
    if (out.y + out.h > screen.y + screen.h) {
        out.y = screen.y + screen.h - out.h;
    }
    return out;
}

Rect centreWindow(const Size& size, const Rect& screen)
{
    return Rect{screen.x + trunc((screen.w - size.w) / 2),
                screen.y + trunc((screen.h - size.h) / 2), size.w, size.h};
}

// Two unfolded rows add d = 90: the window becomes 378 tall and the tip strip starts at 350, where
// the area ends.
ContentLayout layoutContent(const NibFrames& nib, int rows, bool folded)
{
    ContentLayout c;
    const int height = areaHeight(nib, rows);
    const int d = std::max(0, trunc(height - nib.area.h));
    c.window = Size{nib.window.w, nib.window.h + d - (folded ? kFoldHeight : 0)};
    c.helpView = nib.helpView;
    c.stretchView = folded ? Rect{} : nib.stretchView;
    // Folding takes the title panel away; the area sits on the button bar then.
    c.area = Rect{nib.area.x, folded ? nib.helpView.top() : nib.area.y, nib.area.w, double(height)};
    c.tipStrip = Rect{nib.tipStrip.x, double(trunc(c.window.h - nib.tipStrip.h)), nib.tipStrip.w,
                      nib.tipStrip.h};
    const RowFrames other = otherRowFrames(nib);
    // Gives one tip fewer than there are rows, at y 120, 210 and so on; max() keeps zero rows from
    // yielding one.
    for (int i = 0; i + 1 < std::max(rows, 1); ++i) {
        c.furtherTips.push_back(Rect{0, double(trunc(i * other.row.h + nib.helpView.h + nib.row.h)),
                                     nib.tipStrip.w, 0});
    }
    return c;
}

Size tipSize(double textWidth) { return Size{std::ceil(textWidth) + 16, 28}; }

int tipPictureX(double originX, double pictureWidth)
{
    return trunc(originX + 60 - pictureWidth / 2);
}

// The difference is truncated first and then halved as an integer, so 41 gives 20.
Offset centredOffset(const Size& outer, const Size& inner)
{
    return Offset{trunc(outer.w - inner.w) / 2, trunc(outer.h - inner.h) / 2};
}

int iconSide(const Size& place) { return trunc(std::min(place.w, place.h)) - 5; }

double topLeftY(const Rect& frame, double parentHeight) { return parentHeight - frame.top(); }

}  // namespace lv::hopdeck::geo
