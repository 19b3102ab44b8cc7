// Draws the main bundle's window and tray pictures into a folder: the icon of the message
// sheet, the error window's choice icons, window-type pictures and message lines, the tray
// icons (connected, disconnected, bus-powered), the settings window's item and tab icons,
// formats, language flags and compression ends, and the destination applications' icons. The
// tray icons keep the names the system knows them by but hold PNG data.
//
// Contents
//   canvas() / save()                  a transparent picture, and its PNG file
//   scanner() ... quitSquare()         the tray icons, the sheet's and error window's icons
//   filled() ... carrierSheet()        the multi-feed review, consumables and about windows
//   qualityIcon() ... compressionIcon() the settings window's pop-up items, formats,
//                                      language flags and compression ends
//   folderIcon() ... compressionTabIcon() the destinations' application icons and the
//                                      settings window's tab icons
//   main()                             every picture into the folder it is given
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

namespace {

// Paints small pictures with Qt and writes them as image files, failing the run if one cannot be
// written. The drawing functions mostly start from the transparent image made here, paint back to
// front so that later shapes cover earlier ones, and return the image by value; main() passes each
// result to save() and gathers the outcomes in one flag. Larger icons are laid out on a 128-unit
// grid and multiplied by side / 128, while the small item icons use pixel positions that suit 16
// pixels. The fill matters because a new QImage holds undefined pixels. The helpers that take a
// painter leave its pen and brush changed, so callers set their own again afterwards.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool save(const QImage& image, const std::string& folder, const char* name)
{
    const std::string file(name);
    const char* format = file.ends_with(".tiff") ? "TIFF" : "PNG";
    if (!image.save(QString::fromStdString(folder + "/" + name), format)) {
        std::fprintf(stderr, "picturegen: cannot write %s/%s\n", folder.c_str(), name);
        return false;
    }
    return true;
}

// A sheet-fed scanner seen from the front: body, paper chute and a sheet.
QImage scanner(int side, const QColor& body, bool busPower)
{
    QImage image = canvas(side, side);
    // The image is declared before its painter, here and in the other drawing functions. Locals
    // are destroyed in reverse order, so painting ends before the image could go away.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scales the 128-unit layout to the size asked for: at 64 pixels s is 0.5, and the 2-unit
    // outline becomes 1 pixel wide.
    const double s = side / 128.0;
    p.setBrush(QColor(250, 250, 250));
    p.setPen(QPen(QColor(90, 90, 90), 2 * s));
    // Drawn before the body on purpose. The sheet reaches down to 66 units and the body starts at
    // 56, so the body hides the lowest 10 units and the sheet seems to stand in the scanner.
    p.drawRect(QRectF(36 * s, 14 * s, 56 * s, 52 * s));  // the sheet in the chute
    p.setBrush(body);
    p.drawRoundedRect(QRectF(12 * s, 56 * s, 104 * s, 52 * s), 12 * s, 12 * s);
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(28 * s, 70 * s, 72 * s, 6 * s));  // the paper slot
    if (busPower) {
        // Six corners of a zigzag between 80 and 108 units, the last touching the body's lower
        // edge. drawPolygon closes the shape, and the grey outline pen set above is still active.
        QPolygonF bolt;
        bolt << QPointF(70 * s, 80 * s) << QPointF(56 * s, 96 * s) << QPointF(64 * s, 96 * s)
             << QPointF(58 * s, 108 * s) << QPointF(74 * s, 90 * s) << QPointF(66 * s, 90 * s);
        p.setBrush(QColor(255, 210, 0));
        p.drawPolygon(bolt);
    }
    return image;
}

// Fills the whole image with one colour, so it does not need the transparent start that canvas()
// gives. The size is fixed at 520 x 4 pixels; callers choose only the colour.
QImage line(const QColor& colour)
{
    QImage image(520, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The triangle's corners keep 2 pixels from the sides and top, which leaves room for the half of
// the 2-pixel outline that falls outside the shape. Positions scale with the side but the
// thickness of the exclamation mark does not: at 48 the bar is 5 pixels wide and runs from 15.4 to
// 31.7, with a dot of radius 3 centred at 37.4. At a much larger side the mark would look thin.
QImage caution(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF triangle;
    triangle << QPointF(side / 2.0, 2) << QPointF(side - 2, side - 4) << QPointF(2, side - 4);
    p.setBrush(QColor(250, 200, 20));
    p.setPen(QPen(QColor(120, 90, 0), 2));
    p.drawPolygon(triangle);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(side / 2.0 - 2.5, side * 0.32, 5, side * 0.34));
    p.drawEllipse(QPointF(side / 2.0, side * 0.78), 3, 3);
    return image;
}

QImage stop(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF octagon;
    const double a = side * 0.29;
    const double b = side - a;
    octagon << QPointF(a, 1) << QPointF(b, 1) << QPointF(side - 1, a) << QPointF(side - 1, b)
            << QPointF(b, side - 1) << QPointF(a, side - 1) << QPointF(1, b) << QPointF(1, a);
    p.setBrush(QColor(200, 30, 30));
    p.setPen(QPen(QColor(120, 0, 0), 2));
    p.drawPolygon(octagon);
    p.setPen(QPen(Qt::white, side * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(side * 0.33, side * 0.33), QPointF(side * 0.67, side * 0.67));
    p.drawLine(QPointF(side * 0.67, side * 0.33), QPointF(side * 0.33, side * 0.67));
    return image;
}

// The triangle's corners average to about half the side in both directions, so the arrow sits in
// the middle of the disc. main() depends on this when it turns the same picture by a quarter to
// get arrows that point up and down.
QImage continueArrow(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 160, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    QPolygonF arrow;
    arrow << QPointF(side * 0.38, side * 0.25) << QPointF(side * 0.75, side * 0.5)
          << QPointF(side * 0.38, side * 0.75);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
    return image;
}

// The white square covers 0.32 to 0.68 of the side, which centres it. Its corners lie about a
// quarter of the side from the middle, well within the disc's radius of nearly half.
QImage quitSquare(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(90, 90, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(side * 0.32, side * 0.32, side * 0.36, side * 0.36));
    return image;
}

// ---- The multi-feed review, the consumables and the about windows

QImage filled(int w, int h, const QColor& top, const QColor& bottom)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    // The gradient runs from the top row to the bottom edge and does not change across, so
    // pictures of different widths show the same column of colours. It is painted over transparent
    // pixels, so a colour with an alpha value keeps its translucency in the file; one of the tab
    // backgrounds in main() depends on that.
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRect(0, 0, w, h), g);
    return image;
}

// A 2-pixel pen on a rectangle inset by 1 covers exactly the two outermost pixels on each side.
// The painter is new and has no brush set, so the border does not paint over the gradient.
QImage frame(int w, int h)
{
    QImage image = filled(w, h, QColor(70, 74, 82), QColor(50, 53, 60));
    QPainter p(&image);
    p.setPen(QPen(QColor(30, 30, 34), 2));
    p.drawRect(QRectF(1, 1, w - 2, h - 2));
    return image;
}

// The strokes are 0.16 of the side thick and their round caps reach 0.08 past the end points.
// Starting at 0.2 and ending at 0.8 therefore keeps the mark between 0.12 and 0.88, inside the
// picture.
QImage cross(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(220, 30, 30), side * 0.16, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(side * 0.2, side * 0.2), QPointF(side * 0.8, side * 0.8));
    p.drawLine(QPointF(side * 0.8, side * 0.2), QPointF(side * 0.2, side * 0.8));
    return image;
}

// Two sheets on top of each other (a multi-feed), or two equal sheets side by side (a repeat).
QImage sheetsBadge(int side, bool stacked)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(stacked ? QColor(210, 50, 80) : QColor(230, 140, 20));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, side, side), side * 0.2, side * 0.2);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    if (stacked) {
        // The second sheet is shifted right by 0.14 and down by 0.12 of the side and drawn on top,
        // so a strip of the first stays visible at the left and top. Together they span 0.22 to
        // 0.78 across and 0.18 to 0.82 down, which centres the pair on the badge.
        p.drawRect(QRectF(side * 0.22, side * 0.18, side * 0.42, side * 0.52));
        p.drawRect(QRectF(side * 0.36, side * 0.3, side * 0.42, side * 0.52));
    } else {
        // Both sheets have the same size and height on the badge, with 0.08 of the side between
        // them and 0.12 left free at either end.
        p.drawRect(QRectF(side * 0.12, side * 0.24, side * 0.34, side * 0.52));
        p.drawRect(QRectF(side * 0.54, side * 0.24, side * 0.34, side * 0.52));
    }
    return image;
}

// The delete/keep panel: the chosen half lit.
QImage choicePanel(int w, int h, bool deleteChosen)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The upper half stands for keeping and the lower half for deleting. With a height of 158 they
    // cover 2 to 78 and 80 to 156, which leaves 2 pixels at the edges and between them.
    const QRectF keep(2, 2, w - 4, h / 2.0 - 3);
    const QRectF drop(2, h / 2.0 + 1, w - 4, h / 2.0 - 3);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(deleteChosen ? QColor(215, 215, 215) : QColor(250, 250, 250));
    p.drawRoundedRect(keep, 6, 6);
    p.setBrush(deleteChosen ? QColor(250, 205, 205) : QColor(215, 215, 215));
    p.drawRoundedRect(drop, 6, 6);
    // The chosen half gets its thick outline last, so neither half's fill nor thin border can
    // cover it. The brush is switched off first, or this second rectangle would paint over the
    // fill that marks the choice.
    p.setPen(QPen(deleteChosen ? QColor(200, 30, 30) : QColor(40, 150, 60), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(deleteChosen ? drop : keep, 6, 6);
    return image;
}

// One frame of the scanner's animation: the sheet goes into the scanner as the frames count
// down (frame 11 first). A long page is a taller sheet.
QImage scanFrame(int frame, bool longPage)
{
    QImage image = canvas(160, 200);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double sheetHeight = longPage ? 120 : 80;
    // Each step down in frame number moves the sheet 6 pixels lower: frame 11 puts its top at 20
    // and frame 0 at 86. The formula is meant for frames 0 to 11, the range main() passes.
    const double travel = 11 - frame;  // 0 .. 11
    const double top = 20 + travel * 6;
    p.setBrush(QColor(252, 252, 252));
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.drawRect(QRectF(44, top, 72, sheetHeight));
    p.setPen(QPen(QColor(170, 170, 170), 1));
    // Lines of text start 10 pixels below the sheet's top and move along with it. They stop before
    // the last 6 pixels, which gives 8 lines on the normal sheet and 13 on the long one.
    for (double y = top + 10; y < top + sheetHeight - 6; y += 8) {
        p.drawLine(QPointF(52, y), QPointF(108, y));
    }
    p.setBrush(QColor(60, 110, 200));
    p.setPen(QPen(QColor(30, 60, 120), 2));
    // The body comes after the sheet and is opaque, so it hides whatever part has passed y = 120.
    // In frame 0 a normal sheet spans 86 to 166 and only its top 34 pixels show. A long sheet is
    // 120 tall and passes the body's lower edge at 180 from frame 4 on, so its end appears below
    // the scanner.
    p.drawRoundedRect(QRectF(16, 120, 128, 60), 12, 12);
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(36, 136, 88, 6));
    return image;
}

// A scanner with a sheet half-way in and an arrow: more sheets follow.
QImage continueIcon(int side, const QColor& sheet, bool a3)
{
    QImage image = scanner(side, QColor(60, 110, 200), false);
    // This is a new painter on the finished scanner picture. Settings of the painter inside
    // scanner() do not carry over, so antialiasing has to be switched on again.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    p.setBrush(sheet);
    p.setPen(QPen(QColor(90, 90, 90), 2 * s));
    if (a3) {
        // The A3 sheet is 88 units wide and starts at 4, so it covers the visible part of the
        // narrower sheet that scanner() drew from 36 to 92. The line at 64 halves it and stands
        // for the fold.
        p.drawRect(QRectF(20 * s, 4 * s, 88 * s, 56 * s));
        p.drawLine(QPointF(64 * s, 4 * s), QPointF(64 * s, 60 * s));
    }
    p.setBrush(QColor(40, 160, 60));
    p.setPen(Qt::NoPen);
    QPolygonF arrow;
    arrow << QPointF(96 * s, 20 * s) << QPointF(124 * s, 36 * s) << QPointF(96 * s, 52 * s);
    p.drawPolygon(arrow);
    return image;
}

// The tick is made of two strokes that share the point (0.44, 0.68). Their round caps overlap
// there and hide the joint, so moving one end means moving the other as well.
QImage finishFlag(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 140, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    p.setPen(QPen(Qt::white, side * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(side * 0.28, side * 0.52), QPointF(side * 0.44, side * 0.68));
    p.drawLine(QPointF(side * 0.44, side * 0.68), QPointF(side * 0.72, side * 0.34));
    return image;
}

}  // namespace

// A check mark on a round badge: white on the highlight, dark grey otherwise.
QImage checkMark(int side, const QColor& colour)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, side / 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF points[] = {
        {side * 0.2, side * 0.55}, {side * 0.42, side * 0.78}, {side * 0.82, side * 0.25}};
    // Drawn as one polyline, so the round join shapes the elbow without a second stroke. Only the
    // mark is painted and the rest stays transparent, so the colour passed in has to stand out
    // from whatever lies behind the picture.
    p.drawPolyline(points, 3);
    return image;
}

// A small solid triangle pointing up or down.
QImage arrow(int w, int h, bool up)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 70, 70));
    // The two triangles mirror each other top to bottom: heights of 0.25 and 0.8 become 0.75 and
    // 0.2. Changing one without the other would make the up and down arrows sit at different
    // heights.
    const QPointF down[] = {{w * 0.2, h * 0.25}, {w * 0.8, h * 0.25}, {w * 0.5, h * 0.8}};
    const QPointF rise[] = {{w * 0.2, h * 0.75}, {w * 0.8, h * 0.75}, {w * 0.5, h * 0.2}};
    p.drawPolygon(up ? rise : down, 3);
    return image;
}

// A minus sign on a flat button face.
QImage minusButton(int w, int h, const QColor& face, const QColor& sign)
{
    QImage image = filled(w, h, face.lighter(108), face);
    QPainter p(&image);
    // The bar is 10 x 2 pixels whatever the button's size. On the 30 x 22 button it covers x 10 to
    // 20 and y 10 to 12, exactly central. The halves are integer divisions, so an odd size would
    // put it half a pixel off.
    p.fillRect(QRect(w / 2 - 5, h / 2 - 1, 10, 2), sign);
    return image;
}

// A gear-like action sign (a ring and a small triangle) on a flat button face.
QImage actionButton(int w, int h, const QColor& face, const QColor& sign)
{
    QImage image = filled(w, h, face.lighter(108), face);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(sign, 2));
    p.setBrush(Qt::NoBrush);
    // Both radii come from the height, which keeps the ring round on a wide button. At 38 x 22 it
    // is centred at 13.3 across with a radius of 4.84.
    p.drawEllipse(QPointF(w * 0.35, h / 2.0), h * 0.22, h * 0.22);
    // The outline is turned off so that the ring's 2-pixel pen does not fatten the small triangle,
    // which is only about 4.4 pixels high on a 22-pixel button.
    p.setPen(Qt::NoPen);
    p.setBrush(sign);
    const QPointF tri[] = {{w * 0.65, h * 0.42}, {w * 0.85, h * 0.42}, {w * 0.75, h * 0.62}};
    p.drawPolygon(tri, 3);
    return image;
}

// The carrier sheet: a folded page in its clear sleeve, shown joined or as two pages.
QImage carrierSheet(int w, int h, bool joined, const QColor& accent)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    if (joined) {
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(QRectF(w * 0.15, h * 0.15, w * 0.7, h * 0.7));
        // The accent colour marks the fold as a dashed line down the middle of the one page. It is
        // set after the page is drawn, so the page's own border stays grey.
        p.setPen(QPen(accent, 2, Qt::DashLine));
        p.drawLine(QPointF(w * 0.5, h * 0.15), QPointF(w * 0.5, h * 0.85));
    } else {
        p.setBrush(QColor(250, 250, 250));
        // Two pages of 0.35 of the width each, with a gap of 0.1 around the middle. The accent
        // lines near their tops begin and end 0.05 inside each page.
        p.drawRect(QRectF(w * 0.1, h * 0.2, w * 0.35, h * 0.6));
        p.drawRect(QRectF(w * 0.55, h * 0.2, w * 0.35, h * 0.6));
        p.setPen(QPen(accent, 2));
        p.drawLine(QPointF(w * 0.15, h * 0.3), QPointF(w * 0.4, h * 0.3));
        p.drawLine(QPointF(w * 0.6, h * 0.3), QPointF(w * 0.85, h * 0.3));
    }
    return image;
}

// ---- The settings window's pop-up items, the file formats, the languages and the compression

// A sheet of paper with a folded corner, the base of the small item icons.
void paperSheet(QPainter& p, const QRectF& r, const QColor& fill)
{
    // The corner cut off is 30 percent of the width both across and down, so a sheet 11 pixels
    // wide loses 3.3. Only the cut is drawn, not a crease, and the rectangle should be taller than
    // the cut.
    const double fold = r.width() * 0.3;
    QPolygonF sheet;
    sheet << r.topLeft() << QPointF(r.right() - fold, r.top()) << QPointF(r.right(), r.top() + fold)
          << r.bottomRight() << r.bottomLeft();
    p.setBrush(fill);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.drawPolygon(sheet);
}

// Image quality: a sheet with one to four rising bars for the qualities (0 automatic: a
// circular arrow).
QImage qualityIcon(int side, int level)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel positions put the middle of the 1-pixel outline on pixel centres, so the
    // edges come out sharp although antialiasing is on. At 16 the sheet runs from 2.5 to 13.5
    // across.
    paperSheet(p, QRectF(2.5, 0.5, side - 5, side - 1), Qt::white);
    if (level == 0) {
        p.setPen(QPen(QColor(40, 120, 200), 1.6));
        p.setBrush(Qt::NoBrush);
        const QRectF ring(side * 0.28, side * 0.3, side * 0.44, side * 0.44);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at 30 degrees and sweeps 280, which leaves an 80-degree gap; the triangle below
        // covers its starting end to form the arrow head.
        p.drawArc(ring, 30 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 120, 200));
        const QPointF tip[] = {
            {side * 0.7, side * 0.28}, {side * 0.8, side * 0.46}, {side * 0.6, side * 0.44}};
        p.drawPolygon(tip, 3);
        return image;
    }
    p.setPen(Qt::NoPen);
    const double bottom = side - 3.0;
    for (int i = 0; i < 4; ++i) {
        const double height = 2.0 + 2.5 * i;
        p.setBrush(i < level ? QColor(40, 120, 200) : QColor(215, 215, 215));
        p.drawRect(QRectF(4.0 + 2.0 * i, bottom - height, 1.6, height));
    }
    return image;
}

// Colour mode: automatic (colour, gray and black quarters), colour (three primaries), gray
// (a ramp) and black and white (two halves).
QImage colourModeIcon(int side, int mode)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1.5, 1.5, side - 3, side - 3);
    p.setPen(Qt::NoPen);
    switch (mode) {
        case 0:
            p.fillRect(QRectF(r.left(), r.top(), r.width() / 2, r.height() / 2),
                       QColor(220, 60, 50));
            p.fillRect(QRectF(r.center().x(), r.top(), r.width() / 2, r.height() / 2),
                       QColor(60, 160, 70));
            p.fillRect(QRectF(r.left(), r.center().y(), r.width() / 2, r.height() / 2),
                       QColor(140, 140, 140));
            p.fillRect(QRectF(r.center().x(), r.center().y(), r.width() / 2, r.height() / 2),
                       Qt::black);
            break;
        case 1:
            p.setBrush(QColor(220, 50, 50));
            // The discs overlap because neighbouring centres are closer than twice the radius. The
            // colours do not mix; the later disc covers the earlier, so blue lies on top.
            p.drawEllipse(QPointF(side * 0.5, side * 0.36), side * 0.22, side * 0.22);
            p.setBrush(QColor(50, 170, 60));
            p.drawEllipse(QPointF(side * 0.33, side * 0.64), side * 0.22, side * 0.22);
            p.setBrush(QColor(50, 90, 220));
            p.drawEllipse(QPointF(side * 0.67, side * 0.64), side * 0.22, side * 0.22);
            break;
        case 2: {
            // The gradient's end points are in the picture's coordinates, so they are taken from
            // the square's own corners. That makes the ramp reach pure white and pure black
            // exactly at its edges.
            QLinearGradient ramp(r.topLeft(), r.topRight());
            ramp.setColorAt(0, Qt::white);
            ramp.setColorAt(1, Qt::black);
            p.fillRect(r, ramp);
            break;
        }
        // Mode 3 ends up here, and so does any other number outside 0 to 2.
        default:
            p.fillRect(QRectF(r.left(), r.top(), r.width() / 2, r.height()), Qt::black);
            p.fillRect(QRectF(r.center().x(), r.top(), r.width() / 2, r.height()), Qt::white);
            break;
    }
    // The frame is drawn last because the fills reach its centre line and would cover the inner
    // half of it. It also gives the white parts an edge on a light background.
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    return image;
}

// Scan side: one sheet, or a sheet with its back showing behind it.
QImage scanSideIcon(int side, bool duplex)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (duplex) {
        // The tinted back sheet goes first and the white one is laid over it, 4 pixels further
        // left and 3 lower. What remains of the back is a strip along the top and the right.
        paperSheet(p, QRectF(5.5, 0.5, side - 7, side - 4), QColor(200, 215, 240));
        paperSheet(p, QRectF(1.5, 3.5, side - 7, side - 4), Qt::white);
    } else {
        paperSheet(p, QRectF(3.5, 0.5, side - 7, side - 1), Qt::white);
    }
    p.setPen(QPen(QColor(120, 120, 120), 1));
    const double left = duplex ? 4.0 : 6.0;
    // The first line starts lower on the duplex icon because its front sheet begins at 3.5 instead
    // of 0.5. At 16 pixels this gives lines at 8 and 11 for duplex, and at 5.5, 8.5 and 11.5 for a
    // single sheet.
    for (double y = duplex ? 8.0 : 5.5; y < side - 3; y += 3) {
        p.drawLine(QPointF(left, y), QPointF(left + side * 0.35, y));
    }
    return image;
}

// A file format: a sheet with a coloured band (PDF) or a small landscape picture (JPEG).
QImage formatIcon(int side, bool pdf)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paperSheet(p, QRectF(2.5, 0.5, side - 5, side - 1), Qt::white);
    if (pdf) {
        p.fillRect(QRectF(2.5, side * 0.55, side - 5, side * 0.25), QColor(200, 40, 40));
        p.setPen(QPen(QColor(120, 120, 120), 1));
        p.drawLine(QPointF(5, 5), QPointF(side - 7, 5));
        p.drawLine(QPointF(5, 7.5), QPointF(side - 6, 7.5));
    } else {
        // This local rectangle hides the function of the same name within the branch. At 16 pixels
        // it is 7 x 7.2, and the sun's centre 2 pixels inside the corner with a radius of 1.5
        // stays within it.
        const QRectF frame(4.5, side * 0.35, side - 9, side * 0.45);
        p.fillRect(frame, QColor(150, 200, 240));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 140, 60));
        const QPointF hill[] = {{frame.left(), frame.bottom()},
                                {frame.left() + frame.width() * 0.4, frame.top() + 2},
                                {frame.right(), frame.bottom()}};
        p.drawPolygon(hill, 3);
        p.setBrush(QColor(250, 200, 40));
        p.drawEllipse(QPointF(frame.right() - 2, frame.top() + 2), 1.5, 1.5);
    }
    return image;
}

// The languages' marks: flags drawn plainly from their simple geometry (bands, discs,
// crosses), and a script's seal where a language is not one country's.
QImage flag(const std::string& code)
{
    const int w = 16;
    const int h = 11;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Divides the height evenly among the colours, listed from top to bottom. Three bands on 11
    // rows are 3.67 each, so their edges fall inside pixels. The extra half pixel lets each band
    // run under the next, which would otherwise leave a half-transparent seam; the last one's
    // surplus falls outside the image.
    const auto bandsAcross = [&](std::initializer_list<QColor> colours) {
        const double step = double(h) / colours.size();
        double y = 0;
        for (const QColor& c : colours) {
            p.fillRect(QRectF(0, y, w, step + 0.5), c);
            y += step;
        }
    };
    // The same division across the width, with the colours listed from left to right: three bands
    // on 16 columns are 5.33 pixels each.
    const auto bandsDown = [&](std::initializer_list<QColor> colours) {
        const double step = double(w) / colours.size();
        double x = 0;
        for (const QColor& c : colours) {
            p.fillRect(QRectF(x, 0, step + 0.5, h), c);
            x += step;
        }
    };
    const QColor red(200, 30, 45);
    const QColor white(250, 250, 250);
    const QColor blue(20, 50, 140);
    if (code == "jp") {
        p.fillRect(QRect(0, 0, w, h), white);
        p.setBrush(QColor(190, 0, 40));
        p.drawEllipse(QPointF(w / 2.0, h / 2.0), 3.2, 3.2);
    } else if (code == "de") {
        bandsAcross({QColor(20, 20, 20), QColor(210, 0, 0), QColor(255, 200, 0)});
    } else if (code == "fr") {
        bandsDown({QColor(0, 40, 150), white, QColor(230, 30, 50)});
    } else if (code == "it") {
        bandsDown({QColor(0, 140, 70), white, QColor(205, 30, 45)});
    } else if (code == "ru") {
        bandsAcross({white, QColor(0, 60, 170), QColor(210, 30, 30)});
    } else if (code == "es") {
        p.fillRect(QRect(0, 0, w, h), QColor(170, 20, 30));
        // The yellow band covers the middle half of the height and is painted over the red field,
        // which leaves a quarter of red above and below.
        p.fillRect(QRectF(0, h * 0.25, w, h * 0.5), QColor(250, 190, 0));
    } else if (code == "pt") {
        p.fillRect(QRectF(0, 0, w * 0.4, h), QColor(0, 100, 0));
        p.fillRect(QRectF(w * 0.4, 0, w * 0.6, h), QColor(210, 0, 0));
        p.setBrush(QColor(250, 210, 0));
        // The disc is centred on the border between the two fields, at 6.4 pixels, and so has to
        // be drawn after both.
        p.drawEllipse(QPointF(w * 0.4, h / 2.0), 2.6, 2.6);
    } else if (code == "kr") {
        p.fillRect(QRect(0, 0, w, h), white);
        const QPointF c(w / 2.0, h / 2.0);
        const double r = 2.8;
        p.setBrush(QColor(200, 20, 50));
        // Angles are in sixteenths of a degree and run anticlockwise, so a half turn from 0 fills
        // the upper half in red. The next pie starts at 180 degrees and fills the lower half in
        // blue.
        p.drawPie(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 0, 180 * 16);
        p.setBrush(QColor(0, 60, 150));
        p.drawPie(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 180 * 16, 180 * 16);
        p.setPen(QPen(Qt::black, 0.8));
        for (const QPointF at : {QPointF(2.5, 2.2), QPointF(w - 2.5, 2.2), QPointF(2.5, h - 2.2),
                                 QPointF(w - 2.5, h - 2.2)}) {
            p.drawLine(at - QPointF(1.2, 0), at + QPointF(1.2, 0));
        }
    } else if (code == "ct") {
        // traditional Chinese script, not a country: a red seal on white
        p.fillRect(QRect(0, 0, w, h), white);
        // The seal is a 7-pixel square around the centre. The three white strokes stay at least
        // 0.5 pixels inside it, even with the pen's width and square ends added to the lengths
        // given here.
        p.fillRect(QRectF(w / 2.0 - 3.5, h / 2.0 - 3.5, 7, 7), QColor(190, 20, 30));
        p.setPen(QPen(white, 0.9));
        p.drawLine(QPointF(w / 2.0 - 2, h / 2.0 - 1), QPointF(w / 2.0 + 2, h / 2.0 - 1));
        p.drawLine(QPointF(w / 2.0, h / 2.0 - 2.5), QPointF(w / 2.0, h / 2.0 + 2.5));
        p.drawLine(QPointF(w / 2.0 - 2, h / 2.0 + 1.5), QPointF(w / 2.0 + 2, h / 2.0 + 1.5));
        p.setPen(Qt::NoPen);
    } else {  // "en": a blue field with a white-edged red cross and diagonals
        // Any code that matches no branch above also gets this flag, so a new language needs a
        // branch of its own. The order of painting matters: white diagonals, thinner red ones on
        // them, then the upright cross in white and in red. The upright cross comes last so that
        // it covers the place where the diagonals meet.
        p.fillRect(QRect(0, 0, w, h), blue);
        p.setPen(QPen(white, 2.2));
        p.drawLine(QPointF(0, 0), QPointF(w, h));
        p.drawLine(QPointF(w, 0), QPointF(0, h));
        p.setPen(QPen(red, 0.9));
        p.drawLine(QPointF(0, 0), QPointF(w, h));
        p.drawLine(QPointF(w, 0), QPointF(0, h));
        p.setPen(Qt::NoPen);
        p.fillRect(QRectF(w / 2.0 - 1.8, 0, 3.6, h), white);
        p.fillRect(QRectF(0, h / 2.0 - 1.8, w, 3.6), white);
        p.fillRect(QRectF(w / 2.0 - 1, 0, 2, h), red);
        p.fillRect(QRectF(0, h / 2.0 - 1, w, 2), red);
    }
    // A thin, translucent dark border makes flags with white edges visible on a light background.
    // At half-pixel positions the 1-pixel line covers just the outermost pixels.
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    return image;
}

// The compression ends: a page with fine detail (less compression) and a small, squeezed file
// (more compression).
QImage compressionIcon(int side, bool smallFile)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (smallFile) {
        paperSheet(p, QRectF(5.5, 4.5, side - 11, side - 9), QColor(225, 235, 250));
        p.setPen(QPen(QColor(40, 90, 180), 1.4));
        // The two strokes press in from the sides at mid-height. At 16 pixels the sheet spans 5.5
        // to 10.5, and the strokes run from 1 to 4.5 and from 15 to 11.5, which leaves 1 pixel
        // free on each side.
        p.drawLine(QPointF(1, side / 2.0), QPointF(4.5, side / 2.0));
        p.drawLine(QPointF(side - 1, side / 2.0), QPointF(side - 4.5, side / 2.0));
    } else {
        paperSheet(p, QRectF(2.5, 0.5, side - 5, side - 1), Qt::white);
        // Antialiasing is switched off for the lines only, so that each stays one crisp row of
        // pixels; at 16 they lie at y = 5, 8 and 11. The sheet's slanted corner has already been
        // drawn with it on.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(190, 50, 40), 1));
        for (int y = 5; y < side - 2; y += 3) {
            p.drawLine(QPoint(5, y), QPoint(side - 6, y));
        }
    }
    return image;
}

// ---- The destinations' application icons and the settings window's tab icons, drawn on a
// 128-unit grid scaled to the side asked for.

QPen outline(double s, const QColor& colour = QColor(70, 70, 70))
{
    // The width is 3 grid units, so a 32-pixel icon would get a line of only 0.75 pixels. The tab
    // icons pass an enlarged scale for this reason: 1.6 times gives 1.2 pixels.
    return QPen(colour, 3 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A sheet with lines of text and a folded corner, on the 128-unit grid.
void textSheet(QPainter& p, const QRectF& r, double s)
{
    // The rectangle arrives already scaled. Here s sets only the cut corner, the pen and the
    // spacing of the lines, so callers can enlarge it to get bolder and fewer lines in a sheet of
    // the same size.
    const double fold = 18 * s;
    QPolygonF sheet;
    sheet << r.topLeft() << QPointF(r.right() - fold, r.top()) << QPointF(r.right(), r.top() + fold)
          << r.bottomRight() << r.bottomLeft();
    p.setBrush(Qt::white);
    p.setPen(outline(s));
    p.drawPolygon(sheet);
    p.setPen(QPen(QColor(150, 160, 175), 3 * s, Qt::SolidLine, Qt::RoundCap));
    // Lines start 20 units down and stop 10 units before the bottom, so a sheet of 30 units or
    // less gets none. On the application tab the sheet is 11.5 pixels high and s is 0.35: the
    // first line lies at 7, and the next, at 11.2, is past the limit of 8.
    for (double y = r.top() + 20 * s; y < r.bottom() - 10 * s; y += 12 * s) {
        p.drawLine(QPointF(r.left() + 10 * s, y), QPointF(r.right() - 12 * s, y));
    }
}

// An arrow along a line, its head at `to`.
void arrowTo(QPainter& p, QPointF from, QPointF to, const QColor& colour, double width, double head)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    const QPointF d = to - from;
    // The two points must differ, because the direction is found by dividing by this length.
    const double length = std::hypot(d.x(), d.y());
    const QPointF unit = d / length;
    const QPointF normal(-unit.y(), unit.x());
    // The shaft stops 0.8 of the head's length before the target, so its round end stays hidden
    // under the head and does not blunt the tip. For a head of 28 units aimed at x = 36, the shaft
    // ends at 13.6 and the head's base is at 8.
    p.drawLine(from, to - unit * head * 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The head is a triangle with its point on the target and a base 1.2 times as wide as the head
    // is long, laid out along the unit vector and its normal so that it turns with the direction.
    const QPointF tip[] = {to, to - unit * head + normal * head * 0.6,
                           to - unit * head - normal * head * 0.6};
    p.drawPolygon(tip, 3);
}

// A folder: its tab and its front, open at the top.
void folderShape(QPainter& p, double s, const QRectF& r)
{
    const QColor back(214, 160, 40);
    const QColor front(245, 196, 70);
    QPainterPath tab;
    tab.moveTo(r.left(), r.top() + 10 * s);
    tab.lineTo(r.left(), r.top());
    tab.lineTo(r.left() + r.width() * 0.38, r.top());
    tab.lineTo(r.left() + r.width() * 0.46, r.top() + 10 * s);
    tab.lineTo(r.right(), r.top() + 10 * s);
    tab.lineTo(r.right(), r.bottom());
    tab.lineTo(r.left(), r.bottom());
    tab.closeSubpath();
    p.setPen(outline(s, QColor(140, 100, 20)));
    p.setBrush(back);
    p.drawPath(tab);
    p.setBrush(front);
    // Covers the back part from 22 units below the top, so a strip of the darker back and its tab
    // remain visible above. The rectangle therefore has to be higher than 22 * s, with the scale
    // the caller passes.
    p.drawRoundedRect(QRectF(r.left(), r.top() + 22 * s, r.width(), r.height() - 22 * s), 4 * s,
                      4 * s);
}

// The shape keeps at least 10 units from each side of the picture, well over the half of the
// 3-unit outline that falls outside the rectangle.
QImage folderIcon(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    folderShape(p, s, QRectF(10 * s, 22 * s, 108 * s, 88 * s));
    return image;
}

// An envelope built from three layers: the body, the flap as a darker triangle, and two fold lines
// that rise from the lower corners. The flap's point lies 58 percent down the body, and the folds
// are placed relative to it so that they move together.
QImage mailIcon(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    const QRectF r(8 * s, 28 * s, 112 * s, 76 * s);
    p.setPen(outline(s, QColor(40, 80, 150)));
    p.setBrush(QColor(235, 243, 255));
    p.drawRoundedRect(r, 6 * s, 6 * s);
    // the flap and the folds to the lower corners
    const QPointF middle(r.center().x(), r.top() + r.height() * 0.58);
    p.setBrush(QColor(205, 222, 248));
    const QPointF flap[] = {r.topLeft() + QPointF(2 * s, 2 * s), middle,
                            r.topRight() + QPointF(-2 * s, 2 * s)};
    p.drawPolygon(flap, 3);
    // Both folds end 8 units above the flap's point, 40 percent in from their side. At that place
    // the flap's slanted edge is at about 63.4 units and the line ends at 64.1, so it appears to
    // come out from under the flap.
    p.drawLine(r.bottomLeft() + QPointF(3 * s, -3 * s),
               QPointF(r.left() + r.width() * 0.4, middle.y() - 8 * s));
    p.drawLine(r.bottomRight() + QPointF(-3 * s, -3 * s),
               QPointF(r.right() - r.width() * 0.4, middle.y() - 8 * s));
    return image;
}

// The order of drawing gives the depth. The blank paper reaches down to 48 units and the body
// starts at 42, so its end is hidden behind the body. The printed sheet starts at 74, above the
// body's lower edge at 92, and is drawn last so that it lies in front.
QImage printerIcon(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    // the paper going in at the back
    p.setPen(outline(s));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(34 * s, 8 * s, 60 * s, 40 * s));
    // the body
    p.setBrush(QColor(120, 128, 140));
    p.setPen(outline(s, QColor(50, 55, 65)));
    p.drawRoundedRect(QRectF(8 * s, 42 * s, 112 * s, 50 * s), 10 * s, 10 * s);
    p.setBrush(QColor(60, 200, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(100 * s, 56 * s), 5 * s, 5 * s);
    // the printed page coming out at the front
    textSheet(p, QRectF(30 * s, 74 * s, 68 * s, 46 * s), s);
    return image;
}

// The document and the arrow are drawn after the cloud and overlap its lower part, which makes
// them appear in front of it. The arrow lies to the right of the sheet, because the sheet already
// fills the middle from 44 to 84 units.
QImage onlineDocumentsIcon(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    // a cloud of three discs on a flat base
    QPainterPath cloud;
    cloud.addEllipse(QPointF(40 * s, 62 * s), 26 * s, 24 * s);
    cloud.addEllipse(QPointF(70 * s, 46 * s), 32 * s, 30 * s);
    cloud.addEllipse(QPointF(98 * s, 64 * s), 22 * s, 20 * s);
    cloud.addRoundedRect(QRectF(16 * s, 60 * s, 102 * s, 26 * s), 13 * s, 13 * s);
    p.setPen(outline(s, QColor(40, 100, 170)));
    p.setBrush(QColor(130, 190, 240));
    // Merges the overlapping pieces into one outline. Without it the pen would also trace the arcs
    // inside the cloud, and the path's default odd-even rule would leave holes where two pieces
    // overlap.
    p.drawPath(cloud.simplified());
    // the document going up into it
    textSheet(p, QRectF(44 * s, 66 * s, 40 * s, 54 * s), s);
    arrowTo(p, QPointF(100 * s, 122 * s), QPointF(100 * s, 92 * s), QColor(30, 130, 60), 7 * s,
            14 * s);
    return image;
}

// A spiral-bound pad; `picture` puts a small landscape on the page instead of lines of text.
QImage notebookIcon(int side, bool picture)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    const QColor cover = picture ? QColor(150, 70, 170) : QColor(40, 150, 90);
    // The outline is a darker shade derived from the cover, so a new cover colour needs no second
    // value.
    p.setPen(outline(s, cover.darker(160)));
    p.setBrush(cover);
    p.drawRoundedRect(QRectF(18 * s, 10 * s, 96 * s, 110 * s), 8 * s, 8 * s);
    const QRectF page(30 * s, 20 * s, 78 * s, 92 * s);
    p.setBrush(QColor(255, 253, 240));
    p.setPen(outline(s, QColor(120, 120, 110)));
    p.drawRect(page);
    if (picture) {
        const QRectF frame(38 * s, 40 * s, 62 * s, 50 * s);
        p.fillRect(frame, QColor(160, 210, 245));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 150, 70));
        // The five points run from the lower left over a peak, a dip and a second, lower peak to
        // the lower right. On the grid the peaks are at heights 58 and 66 with the dip at 76.
        const QPointF hill[] = {
            frame.bottomLeft(), QPointF(frame.left() + 24 * s, frame.top() + 18 * s),
            QPointF(frame.left() + 40 * s, frame.bottom() - 14 * s),
            QPointF(frame.right() - 12 * s, frame.top() + 26 * s), frame.bottomRight()};
        p.drawPolygon(hill, 5);
        p.setBrush(QColor(250, 200, 40));
        p.drawEllipse(QPointF(frame.right() - 12 * s, frame.top() + 11 * s), 6 * s, 6 * s);
        // The picture's border follows the landscape so that the sky and hills cannot cover it,
        // and is drawn without a brush to leave them visible.
        p.setPen(outline(s, QColor(120, 120, 110)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(frame);
    } else {
        p.setPen(QPen(QColor(120, 150, 200), 3 * s, Qt::SolidLine, Qt::RoundCap));
        for (double y = 36 * s; y < 106 * s; y += 12 * s) {
            p.drawLine(QPointF(40 * s, y), QPointF(100 * s, y));
        }
    }
    // the spiral's rings along the left edge
    p.setPen(outline(s, QColor(60, 60, 60)));
    p.setBrush(Qt::NoBrush);
    // Seven rings, 14 units apart from 22 to 106. They span 12 to 32 across, while the cover
    // starts at 18 and the page at 30, so each one appears to pass from outside the pad into the
    // page. They come last to lie on top of both.
    for (double y = 22 * s; y < 116 * s; y += 14 * s) {
        p.drawEllipse(QRectF(12 * s, y, 20 * s, 8 * s));
    }
    return image;
}

// The settings window's tabs: the destination application, the save folder, the scanning, the
// file options, the paper size and the compression.
QImage applicationTabIcon(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    // a window with its title bar, and an arrow handing a page to it
    p.setPen(outline(s * 1.6, QColor(50, 70, 110)));
    // The title bar below is inset by 2 units from this window, which leaves the outline's inner
    // half visible. The arrow comes last, since its tip at 50 lies inside the window, whose left
    // edge is at 36.
    p.setBrush(QColor(240, 244, 250));
    p.drawRoundedRect(QRectF(36 * s, 20 * s, 84 * s, 84 * s), 8 * s, 8 * s);
    p.fillRect(QRectF(38 * s, 22 * s, 80 * s, 18 * s), QColor(70, 120, 200));
    textSheet(p, QRectF(56 * s, 50 * s, 44 * s, 46 * s), s * 1.4);
    arrowTo(p, QPointF(4 * s, 100 * s), QPointF(50 * s, 76 * s), QColor(30, 140, 60), 12 * s,
            26 * s);
    return image;
}

// The folder's measures are enlarged by half for the small size, so its front starts 33 units
// below the rectangle's top, at 73. The arrow is drawn afterwards and its tip reaches 92, which
// makes it point into the folder rather than stop at its rim.
QImage saveTabIcon(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    folderShape(p, s * 1.5, QRectF(8 * s, 40 * s, 112 * s, 80 * s));
    arrowTo(p, QPointF(64 * s, 4 * s), QPointF(64 * s, 92 * s), QColor(30, 130, 60), 16 * s,
            34 * s);
    return image;
}

// The label is drawn over the sheet and sticks out beyond its right and lower edges, so it reads
// as a tag attached to the page. The sheet must therefore come first.
QImage fileOptionTabIcon(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    textSheet(p, QRectF(18 * s, 4 * s, 78 * s, 104 * s), s * 1.6);
    // a format label across the corner of the page
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    p.drawRoundedRect(QRectF(50 * s, 74 * s, 74 * s, 44 * s), 8 * s, 8 * s);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i) {
        // Three blocks stand in for letters, which would not be readable at this size. They start
        // at 60, 80 and 100 units and end at 114, so 10 units of the label remain free on both
        // sides.
        p.drawRect(QRectF((60 + 20 * i) * s, 88 * s, 14 * s, 16 * s));
    }
    return image;
}

// Each measuring line is a double-headed arrow put together from two calls of arrowTo(), both
// starting at the same middle point and running to opposite edges of the sheet.
QImage paperSizeTabIcon(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    const QRectF sheet(30 * s, 6 * s, 66 * s, 92 * s);
    p.setPen(outline(s * 1.6));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    // the width measured under the sheet, the height beside it
    const QColor measure(40, 100, 190);
    const double y = 116 * s;
    // 63 is the middle of the sheet, which spans 30 to 96 units; for the height it is 52, between
    // 6 and 98. The targets are read from the sheet itself, but these middle points have to be
    // changed by hand if the sheet moves.
    arrowTo(p, QPointF(63 * s, y), QPointF(sheet.left(), y), measure, 7 * s, 18 * s);
    arrowTo(p, QPointF(63 * s, y), QPointF(sheet.right(), y), measure, 7 * s, 18 * s);
    const double x = 114 * s;
    arrowTo(p, QPointF(x, 52 * s), QPointF(x, sheet.top()), measure, 7 * s, 18 * s);
    arrowTo(p, QPointF(x, 52 * s), QPointF(x, sheet.bottom()), measure, 7 * s, 18 * s);
    return image;
}

// The two arrows mirror each other about the middle at 64. Their tips stop at 36 and 92, 4 units
// short of the sheet between 40 and 88, so a gap stays visible on both sides.
QImage compressionTabIcon(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 128.0;
    textSheet(p, QRectF(40 * s, 18 * s, 48 * s, 92 * s), s * 1.6);
    // pressed from both sides
    const QColor press(200, 90, 20);
    arrowTo(p, QPointF(2 * s, 64 * s), QPointF(36 * s, 64 * s), press, 12 * s, 28 * s);
    arrowTo(p, QPointF(126 * s, 64 * s), QPointF(92 * s, 64 * s), press, 12 * s, 28 * s);
    return image;
}

// Returns 2 for a wrong call and 1 when a picture or folder could not be written, so a build step
// can stop on either. A failed picture does not end the run, and the messages on the error stream
// list the failures.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: picturegen FOLDER\n");
        return 2;
    }
    // Has to be set before the application object is built, because its constructor chooses the
    // platform plug-in. With the offscreen one the program runs on a build machine without a
    // display; the last argument makes it replace a value already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    // The folder itself must exist before the first save, since only the subfolders further down
    // are created here.
    const std::string folder = argv[1];
    bool ok = true;
    // save() stands on the left of && so that it runs even after an earlier failure. Written the
    // other way round, the first failure would skip the remaining pictures.
    ok = save(scanner(64, QColor(60, 110, 200), false), folder, "icon.png") && ok;
    ok = save(continueArrow(40), folder, "ContinueScanIcon.png") && ok;
    ok = save(quitSquare(40), folder, "QuitIcon.png") && ok;
    ok = save(line(QColor(240, 190, 20)), folder, "CautionWndLine.png") && ok;
    ok = save(line(QColor(200, 30, 30)), folder, "ErrorWndLine.png") && ok;
    ok = save(caution(48), folder, "Caution.png") && ok;
    ok = save(stop(48), folder, "StopMessage.png") && ok;
    ok = save(scanner(128, QColor(60, 110, 200), false), folder, "LumivaneMonitor.icns") && ok;
    ok = save(scanner(128, QColor(150, 150, 150), false), folder,
              "DisconnectedLumivaneMonitor.icns") &&
         ok;
    ok = save(scanner(128, QColor(60, 110, 200), true), folder, "BusPowerLumivaneMonitor.icns") &&
         ok;
    ok = save(frame(600, 200), folder, "MultiListBack.png") && ok;
    ok = save(cross(40), folder, "Delete.png") && ok;
    ok = save(sheetsBadge(24, true), folder, "MultiTitle.png") && ok;
    ok = save(sheetsBadge(24, false), folder, "SameTitle.png") && ok;
    // Both states of the panel have the same size, so one can take the place of the other without
    // anything moving.
    ok = save(choicePanel(232, 158, false), folder, "UnDeletedBackground.png") && ok;
    ok = save(choicePanel(232, 158, true), folder, "DeletedBackground.png") && ok;
    ok = save(frame(620, 232), folder, "MultiImageListBack.png") && ok;
    ok = save(filled(660, 440, QColor(236, 239, 244), QColor(214, 219, 228)), folder,
              "MultiWndBack.png") &&
         ok;
    ok = save(scanner(96, QColor(60, 110, 200), false), folder, "mew.png") && ok;
    ok = save(scanner(128, QColor(60, 110, 200), false), folder, "About.png") && ok;
    // the scan window and its continue-scan panel
    ok = save(scanner(48, QColor(60, 110, 200), false), folder, "ScanWndIcon.png") && ok;
    ok = save(scanner(48, QColor(90, 140, 90), false), folder, "ScanWndLongIcon.png") && ok;
    ok = save(line(QColor(60, 110, 200)), folder, "ContinueScanWndLine.png") && ok;
    ok = save(line(QColor(90, 140, 90)), folder, "ContinueLScanWndLine.png") && ok;
    ok = save(continueIcon(48, QColor(250, 250, 250), false), folder, "ContinueScanWndIcon.png") &&
         ok;
    ok = save(continueIcon(48, QColor(230, 245, 230), false), folder,
              "ContinueScanWndLongIcon.png") &&
         ok;
    ok = save(continueIcon(48, QColor(250, 250, 250), true), folder, "ContinueScanWndA3Icon.png") &&
         ok;
    ok = save(finishFlag(32), folder, "FinishScanIcon.png") && ok;
    // the settings window's chrome and tab strip
    ok = save(cross(14), folder, "closeWindow.png") && ok;
    // The arrow points right as drawn, and Qt turns clockwise for positive angles, so -90 makes it
    // point up and the 90 below makes it point down. A quarter turn keeps the square picture at 16
    // x 16.
    ok = save(continueArrow(16).transformed(QTransform().rotate(-90)), folder, "detail_on.png") &&
         ok;
    ok = save(continueArrow(16).transformed(QTransform().rotate(90)), folder, "detail_off.png") &&
         ok;
    const QColor titleTop(214, 218, 226);
    const QColor titleBottom(176, 182, 194);
    // The left and right ends use the title bar's two colours darkened by the same factor, so a
    // change to either base colour carries over to the ends.
    ok = save(filled(8, 24, titleTop.darker(115), titleBottom.darker(115)), folder,
              "MainWndTitleBackLeft.png") &&
         ok;
    ok = save(filled(40, 24, titleTop, titleBottom), folder, "MainWndTitleBackMain.png") && ok;
    ok = save(filled(4, 24, titleTop, titleBottom), folder, "MainWndTitleBackCenter.png") && ok;
    ok = save(filled(8, 24, titleTop.darker(115), titleBottom.darker(115)), folder,
              "MainWndTitleBackRight.png") &&
         ok;
    ok = save(filled(8, 48, QColor(236, 238, 242), QColor(212, 216, 222)), folder,
              "MainWndButtonBack.png") &&
         ok;
    ok = save(filled(8, 58, QColor(226, 229, 235), QColor(200, 205, 214)), folder, "TabBack.png") &&
         ok;
    ok = save(filled(2, 54, QColor(150, 154, 162), QColor(120, 124, 132)), folder,
              "TabItemDivisionLine.png") &&
         ok;
    ok = save(filled(8, 54, QColor(255, 255, 255), QColor(238, 240, 244)), folder,
              "SelectedCenter.png") &&
         ok;
    ok = save(filled(8, 54, QColor(206, 210, 218), QColor(186, 191, 200)), folder,
              "UnSelectedCenter.png") &&
         ok;
    // The alpha of 160 leaves this background about 63 percent opaque, so what lies behind it
    // shows through.
    ok = save(filled(8, 54, QColor(230, 232, 238, 160), QColor(200, 204, 212, 160)), folder,
              "UnSelectedCenterBack.png") &&
         ok;
    ok = save(applicationTabIcon(32), folder, "TabItemIcon1.png") && ok;
    ok = save(saveTabIcon(32), folder, "TabItemIcon2.png") && ok;
    ok = save(scanner(32, QColor(60, 110, 200), false), folder, "TabItemIcon3.png") && ok;
    ok = save(fileOptionTabIcon(32), folder, "TabItemIcon4.png") && ok;
    ok = save(paperSizeTabIcon(32), folder, "TabItemIcon5.png") && ok;
    ok = save(compressionTabIcon(32), folder, "TabItemIcon6.png") && ok;
    // the black-and-white density's light and dark ends
    ok = save(filled(32, 32, QColor(250, 250, 250), QColor(200, 200, 200)), folder, "BwNml.png") &&
         ok;
    ok = save(filled(32, 32, QColor(90, 90, 90), QColor(20, 20, 20)), folder, "BwFin.png") && ok;
    // the profile click menu's check marks and scroll arrows
    ok = save(checkMark(16, Qt::white), folder, "struck_on.png") && ok;
    ok = save(checkMark(16, QColor(60, 60, 60)), folder, "struck_off.png") && ok;
    ok = save(arrow(12, 10, true), folder, "arrow_up.png") && ok;
    ok = save(arrow(12, 10, false), folder, "arrow_down.png") && ok;
    // the carrier-sheet window's pictures of its two modes
    ok = save(carrierSheet(160, 120, true, QColor(60, 110, 200)), folder, "CarrierSheetUnit.png") &&
         ok;
    ok = save(carrierSheet(160, 120, true, QColor(200, 120, 40)), folder,
              "CarrierSheetUnitK6200.png") &&
         ok;
    ok =
        save(carrierSheet(160, 120, false, QColor(60, 110, 200)), folder, "CarrierSheetSprt.png") &&
        ok;
    ok = save(carrierSheet(160, 120, false, QColor(200, 120, 40)), folder,
              "CarrierSheetSprtK6200.png") &&
         ok;
    // the profile manager's button banner and buttons
    const QColor face(232, 232, 232);
    ok = save(filled(8, 24, QColor(246, 246, 246), QColor(222, 222, 222)), folder,
              "FlatMiddlecap.tiff") &&
         ok;
    ok = save(filled(2, 24, QColor(190, 190, 190), QColor(170, 170, 170)), folder,
              "FlatRightcap.tiff") &&
         ok;
    ok = save(minusButton(30, 22, face, QColor(40, 40, 40)), folder, "RemoveProfile.tiff") && ok;
    // The pressed state darkens the face as well as the sign, while the disabled one below keeps
    // the normal face and only pales the sign.
    ok = save(minusButton(30, 22, face.darker(125), QColor(20, 20, 20)), folder,
              "RemoveProfile_Pressed.tiff") &&
         ok;
    ok = save(minusButton(30, 22, face, QColor(170, 170, 170)), folder,
              "RemoveProfile_Disable.tiff") &&
         ok;
    ok = save(actionButton(38, 22, face, QColor(40, 40, 40)), folder, "ProfileAction.tiff") && ok;
    ok = save(actionButton(38, 22, face, QColor(170, 170, 170)), folder,
              "ProfileAction_Disable.tiff") &&
         ok;
    // the scanning tab's pop-up items, at the size the pop-ups draw their icons
    const int item = 16;
    // The position in this list is the level given to qualityIcon(), so the order must stay: the
    // automatic sheet first, then one to four lit bars.
    const char* const quality[] = {"rgbaut.png", "RgbNml.png", "RgbFin.png", "rgbbest.png",
                                   "rgbexcel.png"};
    for (int i = 0; i < 5; ++i) {
        ok = save(qualityIcon(item, i), folder, quality[i]) && ok;
    }
    // Here too the position is the mode given to colourModeIcon(): automatic, colour, gray, then
    // black and white.
    const char* const colourModes[] = {"clraut.png", "clrrgb.png", "clrgray.png", "clrbin.png"};
    for (int i = 0; i < 4; ++i) {
        ok = save(colourModeIcon(item, i), folder, colourModes[i]) && ok;
    }
    ok = save(scanSideIcon(item, true), folder, "Duplex.png") && ok;
    ok = save(scanSideIcon(item, false), folder, "Simplex.png") && ok;
    // the file option tab's formats and recognition languages
    ok = save(formatIcon(item, true), folder, "Format_pdf.png") && ok;
    ok = save(formatIcon(item, false), folder, "Format_jpg.png") && ok;
    for (const char* code : {"jp", "ct", "kr", "de", "fr", "it", "es", "pt", "ru", "en"}) {
        // The temporary string lives until the whole expression ends, so the pointer from c_str()
        // stays valid during the save. The code serves both as the choice of flag and as the file
        // name.
        ok = save(flag(code), folder, (std::string(code) + ".png").c_str()) && ok;
    }
    // the scanner's animation and the compression tab's two ends, in the Pictures folder of
    // each model family
    for (const char* model : {"QZTM", "K250M", "K270", "K230M", "K6400"}) {
        const std::string sub = folder + "/" + model;
        std::error_code ec;
        // With an error code passed in, this reports a failure instead of throwing, and a folder
        // that already exists is not an error. The generator can therefore be run again over its
        // own output.
        std::filesystem::create_directories(sub, ec);
        if (ec) {
            std::fprintf(stderr, "picturegen: cannot make %s\n", sub.c_str());
            ok = false;
            // Only this model's pictures are given up; the other folders are still tried and the
            // run ends with 1.
            continue;
        }
        for (int i = 0; i < 12; ++i) {
            char normal[32];
            char longPage[32];
            // The precision .2 pads the number to two digits, so the names run from ScanImg00.png
            // to ScanImg11.png. The longest name, ScanLongImg11.png, has 17 characters and fits
            // the buffer easily.
            std::snprintf(normal, sizeof normal, "ScanImg%.2d.png", i);
            std::snprintf(longPage, sizeof longPage, "ScanLongImg%.2d.png", i);
            ok = save(scanFrame(i, false), sub, normal) && ok;
            ok = save(scanFrame(i, true), sub, longPage) && ok;
        }
        ok = save(compressionIcon(item, false), sub, "cmprss.png") && ok;
        ok = save(compressionIcon(item, true), sub, "filesize.png") && ok;
    }
    // the destination applications' icons, installed into each application's Resources
    const std::string icons = folder + "/AppIcons";
    std::error_code ec;
    std::filesystem::create_directories(icons, ec);
    if (ec) {
        std::fprintf(stderr, "picturegen: cannot make %s\n", icons.c_str());
        // Ending here loses nothing else, because the pictures still to come all go into this
        // folder.
        return 1;
    }
    const int appSide = 64;
    ok = save(folderIcon(appSide), icons, "FolderRelay.png") && ok;
    ok = save(mailIcon(appSide), icons, "MailRelay.png") && ok;
    ok = save(printerIcon(appSide), icons, "PrintRelay.png") && ok;
    ok = save(onlineDocumentsIcon(appSide), icons, "DocsRelay.png") && ok;
    ok = save(notebookIcon(appSide, false), icons, "NoteRelay.png") && ok;
    ok = save(notebookIcon(appSide, true), icons, "EvernoteNote.png") && ok;
    return ok ? 0 : 1;
}
