// Draws the Zarer Aror's pictures into a folder: the window's backgrounds and help-area
// pictures, the tip bubble pieces, the close button and the two textures of the button
// pictures in QM/, and the settings icons and the default application icon (TIFF) beside it.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A new QImage holds uninitialised pixels, so the fill is what makes the parts no painter touches
// transparent.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The format is named explicitly from the extension: ".tiff" gives TIFF, anything else PNG. A
// failed write is reported on stderr and returned, so main can go on with the other pictures.
bool save(const QImage& image, const std::filesystem::path& file)
{
    const char* format = file.extension() == ".tiff" ? "TIFF" : "PNG";
    if (!image.save(QString::fromStdString(file.string()), format)) {
        std::fprintf(stderr, "qmpicturegen: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

// The outline is one pixel wide and centred on the rectangle's edge, so the rectangle is moved in
// by half a pixel. With w = 600 it runs from 0.5 to 599.5, and the pen covers exactly the
// outermost pixel columns instead of being cut in half.
QImage panel(int w, int h, QColor top, QColor bottom, int radius)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.setPen(QColor(255, 255, 255, 70));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
    return image;
}

// One rounded end of the tip bubble.
QImage bubbleEnd(QColor colour, bool left)
{
    QImage image = canvas(8, 20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The rounded box is twice as wide as the canvas, which cuts off the half that is not wanted.
    // At x = 0 the left corners show; at x = -8 the box ends at x = 8, so the right corners do.
    // The inner edge stays straight and full height, to meet the middle piece.
    p.drawRoundedRect(QRectF(left ? 0 : -8, 0, 16, 20), 6, 6);
    return image;
}

QImage texture(QColor centre, QColor edge)
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    // From the centre to a corner is about 45 pixels, more than the radius of 40, so the corners
    // have the pure edge colour. The middle of each side, 32 pixels away, is four fifths of the
    // way there.
    QRadialGradient g(32, 32, 40);
    g.setColorAt(0, centre);
    g.setColorAt(1, edge);
    p.fillRect(image.rect(), g);
    return image;
}

QImage roundButton(int side, QColor colour, const QString& glyph)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(QColor(255, 255, 255, 180));
    // The circle is inset by one pixel so that its antialiased outline stays inside the canvas.
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    p.setPen(Qt::white);
    QFont font;
    // Integer arithmetic: a side of 16 gives a 10-pixel glyph, a side of 18 gives 12. Text drawing
    // needs the QGuiApplication that main creates first.
    font.setPixelSize(side * 2 / 3);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, glyph);
    return image;
}

QImage arrow(bool up)
{
    QImage image = canvas(18, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(230, 230, 230));
    p.setPen(Qt::NoPen);
    QPainterPath path;
    // y grows downwards, so the arrow that points up has its tip at the smaller y, 4, and its base
    // at 12.
    if (up) {
        path.moveTo(3, 12);
        path.lineTo(15, 12);
        path.lineTo(9, 4);
    } else {
        path.moveTo(3, 4);
        path.lineTo(15, 4);
        path.lineTo(9, 12);
    }
    p.drawPath(path);
    return image;
}

QImage gear(int side, QColor colour)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(side / 2.0, side / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Eight turns of 45 degrees make a full circle. Each tooth reaches from 0.18 to 0.48 of the
    // side away from the centre; the disc of radius 0.32 drawn afterwards covers the inner ends
    // and joins the teeth.
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-side * 0.09, -side * 0.48, side * 0.18, side * 0.3));
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), side * 0.32, side * 0.32);
    p.setBrush(Qt::transparent);
    // Painting a transparent brush in the normal mode would change nothing. Clear mode erases the
    // pixels under the shape, which makes the hole in the middle.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(0, 0), side * 0.12, side * 0.12);
    return image;
}

QImage applicationIcon()
{
    QImage image = canvas(128, 128);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 128);
    g.setColorAt(0, QColor(120, 160, 220));
    g.setColorAt(1, QColor(40, 70, 140));
    p.setBrush(g);
    p.setPen(QColor(20, 30, 60));
    p.drawRoundedRect(QRectF(8, 8, 112, 112), 22, 22);
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(38, 26, 52, 70));
    p.setPen(QPen(QColor(150, 150, 150), 3));
    // Five text lines, at y = 40, 50, 60, 70 and 80, all within the sheet, which ends at y = 96.
    for (int y = 40; y < 90; y += 10) {
        p.drawLine(46, y, 82, y);
    }
    return image;
}

}  // namespace

// Returns 0 when each picture was written, 1 when at least one was not, and 2 for a wrong number
// of arguments.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qmpicturegen <Pictures folder>\n");
        return 2;
    }
    // Qt reads this variable while the application object is constructed, so it has to be set
    // before that. The offscreen platform lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::filesystem::path out(argv[1]);
    const std::filesystem::path qm = out / "QM";
    std::filesystem::create_directories(qm);

    const QColor glass(30, 34, 44, 225);
    const QColor glassLow(14, 16, 22, 235);
    // The &= on a bool does not short-circuit, so a failed picture does not keep the later ones
    // from being written.
    bool ok = true;
    ok &= save(panel(600, 130, glass, glassLow, 12), qm / "background.png");
    ok &= save(panel(600, 220, glass, glassLow, 12), qm / "background-2line.png");
    ok &=
        save(panel(600, 20, QColor(60, 64, 74, 235), QColor(40, 42, 50, 235), 6), qm / "help.png");
    ok &= save(panel(600, 110, QColor(245, 245, 247, 240), QColor(220, 222, 228, 240), 8),
               qm / "stretchbackground.png");
    ok &= save(arrow(true), qm / "help-up.png");
    ok &= save(arrow(false), qm / "help-down.png");
    ok &= save(roundButton(16, QColor(70, 110, 190), "i"), qm / "help-i.png");
    ok &= save(roundButton(16, QColor(70, 150, 90), "?"), qm / "helpbutton.png");
    ok &= save(gear(16, QColor(220, 220, 220)), qm / "customizebutton.png");
    ok &= save(roundButton(18, QColor(200, 60, 50), QString(QChar(0x00d7))), qm / "quitbutton.png");
    const QColor tip(20, 20, 24, 220);
    ok &= save(bubbleEnd(tip, true), qm / "tips-left.png");
    {
        QImage middle = canvas(4, 20);
        middle.fill(tip);
        ok &= save(middle, qm / "tips-middle.png");
    }
    ok &= save(bubbleEnd(tip, false), qm / "tips-right.png");
    {
        QImage pointer = canvas(10, 8);
        QPainter p(&pointer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tip);
        p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(10, 0), QPointF(5, 8)}));
        // The painter is still in scope here, so it is ended by hand before the image it draws on
        // is saved.
        p.end();
        ok &= save(pointer, qm / "tips-bottom.png");
    }
    {
        // The mirror's texture: the dark glass of the panel, nearly clear, so the mirrored
        // icon fades into the panel rather than into a lighter box.
        QImage sheen = canvas(64, 64);
        QPainter p(&sheen);
        QLinearGradient g(0, 0, 0, 64);
        g.setColorAt(0, QColor(30, 34, 44, 0));
        g.setColorAt(1, QColor(30, 34, 44, 40));
        p.fillRect(sheen.rect(), g);
        p.end();
        ok &= save(sheen, qm / "space.png");
    }
    ok &= save(texture(QColor(255, 250, 210, 255), QColor(140, 200, 255, 255)),
               qm / "lightspace.png");
    ok &= save(gear(14, QColor(240, 240, 240)), out / "SettingsIcon.tiff");
    ok &= save(gear(14, QColor(150, 150, 150)), out / "iconSettingExit.tiff");
    ok &= save(applicationIcon(), out / "NSDefaultApplicationIcon.tiff");
    return ok ? 0 : 1;
}
