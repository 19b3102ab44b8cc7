// Where everything of the Zarer Aror window goes, as plain arithmetic. Frames are in points
// with the origin at the lower-left corner and y growing upward (the window's own frame in
// screen terms the same way); the widgets convert them once, when they place a view.
// Truncations toward zero are part of the layout: windows, rows and tips line up on whole
// points.
#pragma once

#include <cstdint>
#include <vector>

namespace lv::hopdeck::geo {

struct Rect
{
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double top() const { return y + h; }
    bool operator==(const Rect&) const = default;
};

struct Size
{
    double w = 0;
    double h = 0;
    bool operator==(const Size&) const = default;
};

/// Most buttons one row holds.
inline constexpr int kMaxPerRow = 8;
/// Height the folded help area gives back.
inline constexpr int kFoldHeight = 110;

/// The window's prototype frames (the button area in the window; row, settings place in a
/// row; cell in a row; icon and name places in a cell), as the window description lays them
/// out for the bottom row.
struct NibFrames
{
    Rect window;       // content size; x, y unused
    Rect area;         // the button area, in the window, help area unfolded
    Rect row;          // one row of buttons, in the area
    Rect cell;         // one destination cell, in its row
    Rect icon;         // the icon place, in its cell
    Rect name;         // the name place under the icon, in its cell
    Rect setting;      // the settings button place, in the row
    Rect tipStrip;     // the top tip strip, in the window
    Rect helpView;     // the button bar of the help area, in the window
    Rect stretchView;  // the title panel of the help area, in the window
};

/// The frames this window is drawn with.
const NibFrames& nibFrames();

/// The same five prototypes shortened for every row but the bottom one (10 points less).
struct RowFrames
{
    Rect row, cell, icon, name, setting;
};
RowFrames bottomRowFrames(const NibFrames& nib);
RowFrames otherRowFrames(const NibFrames& nib);

/// Rows for n destinations: (n + 7) / 8.
int rowCount(int n);
/// Buttons per row, top row first: n / rows each, the first n % rows rows one more.
std::vector<int> rowSizes(int n);
/// Horizontal gap between two cells of a row.
int cellGap(const NibFrames& nib);
/// Height the rows of r rows need (H(r)), truncated.
int areaHeight(const NibFrames& nib, int rows);
/// Left edge shared by every row, from the top row's k0 buttons.
int leftEdge(const NibFrames& nib, int topRowButtons);

/// Rows and cells of an area with n destinations. Cells are in their row's coordinates;
/// rows in the area's; the last row sits at y = 0.
struct AreaLayout
{
    int leftEdge = 0;
    std::vector<Rect> rows;
    std::vector<std::vector<Rect>> cells;
    /// The icon button in its cell and the settings place in its row, per row.
    std::vector<Rect> iconButtons;
    std::vector<Rect> settingPlaces;
    /// The close button, in the area.
    Rect quitButton;
};
AreaLayout layoutArea(const NibFrames& nib, int n);

/// The icon button in its cell: the wider of the name and icon places, from the name place's
/// bottom to the icon place's top.
Rect iconButtonFrame(const RowFrames& frames);
/// The settings button of a cell, in the row: as wide as its title plus 18, centred on the
/// cell.
Rect settingButtonFrame(const Rect& cell, const Rect& settingPlace, double titleWidth);

/// The window grown for r rows (its top edge kept) and whether it had to stop at y = 0.
struct Grown
{
    Rect frame;
    bool stoppedAtBottom = false;
};
Grown growWindow(const Rect& windowFrame, const NibFrames& nib, int rows);
/// Folding takes 110 from the bottom, unfolding adds it back; the top edge stays.
Rect foldWindow(const Rect& windowFrame, bool fold);
/// A dragged window's origin: the mouse less the grab offset, its top kept on the screen.
Rect dragWindow(const Rect& windowFrame, double mouseX, double mouseY, double grabX, double grabY,
                const Rect& screen);
/// The window centred on the screen, on whole points.
Rect centreWindow(const Size& size, const Rect& screen);

/// The window's content for r rows, folded or not: the views in the window.
struct ContentLayout
{
    Size window;
    Rect area;
    Rect tipStrip;
    Rect helpView;
    Rect stretchView;  // empty when folded
    /// The further tip strips (one per row below the top one), height 0 until a tip shows.
    std::vector<Rect> furtherTips;
};
ContentLayout layoutContent(const NibFrames& nib, int rows, bool folded);

/// A tip bubble for a title T points wide: (ceil(T) + 16) x 28.
Size tipSize(double textWidth);
/// Where a tip strip draws its picture: its left edge for the pointed-at cell's centre.
int tipPictureX(double originX, double pictureWidth);

/// Where a picture of (w, h) goes centred in (W, H): halvings toward zero.
struct Offset
{
    int x = 0;
    int y = 0;
    bool operator==(const Offset&) const = default;
};
Offset centredOffset(const Size& outer, const Size& inner);
/// The side of a destination's square icon picture in a place of that size.
int iconSide(const Size& place);

/// A lower-left frame of a child as the widgets want it: top-left y in a parent this tall.
double topLeftY(const Rect& frame, double parentHeight);

}  // namespace lv::hopdeck::geo
