// The destination buttons' and tips' pictures.
#include "lvhopdeck/QMPictures.h"

#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/QMGeometry.h"
#include "lvhopdeck/Routines.h"
#include "lvplat/Paths.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>
#include <vector>

namespace lv::hopdeck {

namespace fs = std::filesystem;

namespace {

// A width or height of zero or less yields a null image, because the sizes are clamped to 0 and Qt
// keeps no pixels for an empty image. The fill matters for the rest: a fresh QImage has undefined
// pixels, and everything here is painted over transparency.
QImage canvas(int w, int h)
{
    QImage image(std::max(w, 0), std::max(h, 0), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The row-by-row code reads scan lines as QRgb, four bytes a pixel, so an image of another depth
// has to pass through here before pixelAt or gaussianBlur touches it.
QImage premultiplied(const QImage& p)
{
    return p.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A lower-left rectangle of a canvas this tall, as the painter wants it.
QRectF topLeft(double x, double y, double w, double h, int canvasHeight)
{
    // On a canvas 28 tall, a piece at y = 8 that is 20 high starts at painter row 28 - 8 - 20 = 0,
    // and one at y = 0 that is 8 high starts at row 20.
    return QRectF(x, canvasHeight - y - h, w, h);
}

void setUp(QPainter& painter)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
}

// A pixel of an image placed with its lower-left corner at the origin, in lower-left
// coordinates; transparent outside.
QRgb pixelAt(const QImage& image, int x, int y)
{
    if (image.isNull() || x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
        return 0;
    }
    // Row y counts from the bottom, so y = 0 reads the last scan line. The cast relies on a 32-bit
    // format; callers convert with premultiplied first.
    return reinterpret_cast<const QRgb*>(image.constScanLine(image.height() - 1 - y))[x];
}

// Colour and alpha are weighted alike, which is right only for premultiplied pixels. With a = 0
// the call scales b: a channel of 200 at f = 0.5 becomes 100, and its alpha is halved with it.
QRgb mix(QRgb a, QRgb b, double f)  // (1 - f) a + f b, premultiplied
{
    const auto ch = [&](int va, int vb) {
        return std::clamp(static_cast<int>(std::lround(va * (1 - f) + vb * f)), 0, 255);
    };
    return qRgba(ch(qRed(a), qRed(b)), ch(qGreen(a), qGreen(b)), ch(qBlue(a), qBlue(b)),
                 ch(qAlpha(a), qAlpha(b)));
}

// Gaussian blur of a premultiplied image with standard deviation sigma (edges transparent).
QImage gaussianBlur(const QImage& in, double sigma)
{
    // Three standard deviations on each side hold nearly all of the curve's weight. Sigma 3 gives
    // a radius of 9 and 19 weights; sigma 1.5 gives 5 and 11. Sigma must be above zero, since the
    // weights divide by its square.
    const int radius = static_cast<int>(std::ceil(sigma * 3));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[static_cast<std::size_t>(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += kernel[static_cast<std::size_t>(i + radius)];
    }
    // Scaling the weights to a sum of 1 keeps the level of evenly coloured regions; otherwise the
    // blur would brighten or darken the whole picture.
    for (double& k : kernel) {
        k /= sum;
    }
    const int w = in.width();
    const int h = in.height();
    // The blur runs along the rows into this buffer and then down the columns, so a pixel costs
    // two short passes instead of a full square of samples. The values stay doubles between the
    // passes, so rounding happens once, at the end. A pixel takes four entries in the order red,
    // green, blue, alpha.
    std::vector<double> tmp(static_cast<std::size_t>(w * h * 4), 0.0);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; ++i) {
                const int xx = x + i;
                // Samples beyond the edge are left out without rescaling the other weights, so
                // they count as transparent and the picture fades at its border.
                if (xx < 0 || xx >= w) {
                    continue;
                }
                const double k = kernel[static_cast<std::size_t>(i + radius)];
                acc[0] += k * qRed(row[xx]);
                acc[1] += k * qGreen(row[xx]);
                acc[2] += k * qBlue(row[xx]);
                acc[3] += k * qAlpha(row[xx]);
            }
            std::copy(acc, acc + 4, tmp.begin() + (y * w + x) * 4);
        }
    }
    QImage out = canvas(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; ++i) {
                const int yy = y + i;
                if (yy < 0 || yy >= h) {
                    continue;
                }
                const double k = kernel[static_cast<std::size_t>(i + radius)];
                for (int c = 0; c < 4; ++c) {
                    acc[c] += k * tmp[static_cast<std::size_t>((yy * w + x) * 4 + c)];
                }
            }
            const auto v = [&](int c) { return std::clamp(int(std::lround(acc[c])), 0, 255); };
            // Alpha is rounded first and caps the colours, because a premultiplied pixel may not
            // have a colour above its alpha and separate rounding could push one over it.
            const int a = v(3);
            row[x] = qRgba(std::min(v(0), a), std::min(v(1), a), std::min(v(2), a), a);
        }
    }
    return out;
}

// The swipe from source to target over the extent (0, 0, 50, 50): a straight soft edge, 60
// wide, crossing the extent along `angle`; its middle stands at time x the extent's length
// from the side the edge starts at. Behind the edge the target shows, ahead of it the source,
// and across its width one blends linearly into the other. The edge's own bar has opacity 0,
// so nothing of it shows.
constexpr double kSwipeExtent = 50.0;

// Coordinates are lower-left. The angle points the edge straight down, so u is about 50 - (y +
// 0.5) and the length is 50. At y = 49, u is 0.5 and the share of the target clamps to 1; at y =
// 0, u is 49.5 and the share is 0.5 + (39 - 49.5) / 60 = 0.325. The source therefore never shows
// at full strength in the extent. A null target reads as transparent, so the source then fades out
// to nothing.
QRgb swipe(const QImage& source, const QImage& target, int x, int y)
{
    constexpr double kTime = 0.78;
    constexpr double kWidth = 60.0;
    const float angle = -static_cast<float>(std::numbers::pi / 2);
    const double dx = std::cos(angle);
    const double dy = std::sin(angle);
    const double startX = dx >= 0 ? 0.0 : kSwipeExtent;
    const double startY = dy >= 0 ? 0.0 : kSwipeExtent;
    const double length = std::abs(dx) * kSwipeExtent + std::abs(dy) * kSwipeExtent;
    const double u = (x + 0.5 - startX) * dx + (y + 0.5 - startY) * dy;
    const double towardsTarget = std::clamp(0.5 + (kTime * length - u) / kWidth, 0.0, 1.0);
    // The icon's first row lies along the extent's top edge.
    const int sourceY = y - static_cast<int>(kSwipeExtent) + source.height();
    return mix(pixelAt(source, x, sourceY), pixelAt(target, x, y), towardsTarget);
}

}  // namespace

fs::path qmPictureFolder()
{
    return lv::paths::bundlesDir() / "Hopdeck.bundle/Contents/Resources/Pictures/QM";
}

// A missing file and one Qt cannot decode both come back as a null image, without a log line;
// callers that want one test the result. The error_code overload keeps a file system error from
// throwing.
QImage loadQMPicture(const std::string& name)
{
    const fs::path file = qmPictureFolder() / name;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return {};
    }
    QImage image(QString::fromStdString(file.string()));
    return image.isNull() ? QImage{} : premultiplied(image);
}

// The checks on the name only log at first; the load itself is refused further down, after the
// bundle has been found. Each failure returns a null image.
QImage loadQMImage(const std::string& name, const std::optional<std::string>& folder)
{
    const fs::path n(name);
    if (n.stem().empty() || n.stem() == n.extension()) {
        qmLog("the image's strName is nil");
    }
    if (n.extension().empty()) {
        qmLog("the image's strType is nil");
    }
    const std::optional<fs::path> bundle = getQMBundlePath();
    std::error_code ec;
    if (!bundle || !fs::is_directory(*bundle, ec)) {
        qmLog("[NSBundle bundleWithIdentifier:] failed");
        return {};
    }
    const std::string sub = folder ? "Pictures/" + *folder : std::string("Pictures");
    // Only the last part of the name is used, so a folder written inside the name has no effect on
    // where the file is looked for; the folder argument alone chooses the subfolder.
    const fs::path file = *bundle / "Contents/Resources" / sub / n.filename();
    if (n.stem().empty() || n.extension().empty() || !fs::is_regular_file(file, ec)) {
        qmLog("failed to load the picture named:" + name + " in subfolder:" + sub);
        return {};
    }
    QImage image(QString::fromStdString(file.string()));
    if (image.isNull()) {
        qmLog("failed to load the picture named:" + name + " in subfolder:" + sub);
        return {};
    }
    return premultiplied(image);
}

// The result has the size of the place whatever the picture is, blank when there is none, so
// pictures built on it keep their layout. The picture is drawn at its own size, not scaled to the
// place.
QImage createCenteredImage(const QImage& p, QSize place)
{
    QImage out = canvas(place.width(), place.height());
    if (p.isNull()) {
        return out;
    }
    const geo::Offset o = geo::centredOffset({double(place.width()), double(place.height())},
                                             {double(p.width()), double(p.height())});
    QPainter painter(&out);
    setUp(painter);
    painter.drawImage(topLeft(o.x, o.y, p.width(), p.height(), out.height()), p);
    return out;
}

// The bottom picture stands on the lower edge and the icon above it, with the offset as the gap
// between them. An icon 64 high over a bottom 30 high with offset 4 makes a canvas 98 high, the
// icon starting at 34. The narrower one is centred: widths 50 and 64 put it at x = 7.
QImage createMergedImage(const QImage& icon, const QImage& bottom, double offset)
{
    const int width = std::max(icon.width(), bottom.width());
    const int height = static_cast<int>(bottom.height() + icon.height() + offset);
    QImage out = canvas(width, height);
    QPainter painter(&out);
    setUp(painter);
    const int iconX = icon.width() < bottom.width() ? (bottom.width() - icon.width()) / 2 : 0;
    const int bottomX = bottom.width() < icon.width() ? (icon.width() - bottom.width()) / 2 : 0;
    if (!bottom.isNull()) {
        painter.drawImage(topLeft(bottomX, 0, bottom.width(), bottom.height(), height), bottom);
    }
    if (!icon.isNull()) {
        painter.drawImage(
            topLeft(iconX, bottom.height() + offset, icon.width(), icon.height(), height), icon);
    }
    return out;
}

QImage createMirrorImage(const QImage& iconIn, QSize place, const QImage& textureIn)
{
    QImage out = canvas(place.width(), place.height());
    if (iconIn.isNull()) {
        return out;
    }
    const QImage icon = premultiplied(iconIn);
    const QImage texture = textureIn.isNull() ? QImage{} : premultiplied(textureIn);
    const int w = icon.width();
    const int h = icon.height();
    const geo::Offset o =
        geo::centredOffset({double(place.width()), double(place.height())}, {double(w), double(h)});
    // The swept result flipped (y becomes 100 - y); its part (0, 50, w, h) goes to (x, y).
    // That part is the icon upside down, its bottom row on top, fading into the texture
    // towards the part's foot.
    QImage part = canvas(w, h);
    for (int j = 0; j < h; ++j) {
        auto* row = reinterpret_cast<QRgb*>(part.scanLine(h - 1 - j));
        const int sweptY = 100 - (50 + j) - 1;
        for (int i = 0; i < w; ++i) {
            row[i] = swipe(icon, texture, i, sweptY);
        }
    }
    QPainter painter(&out);
    setUp(painter);
    painter.drawImage(topLeft(o.x, o.y, w, h, out.height()), part);
    return out;
}

QImage createGlowImage(const QImage& iconIn, QSize place, const QImage& textureIn)
{
    QImage out = canvas(place.width(), place.height());
    if (iconIn.isNull()) {
        return out;
    }
    const QImage icon = premultiplied(iconIn);
    const int w = icon.width();
    const int h = icon.height();
    const geo::Size outer{double(place.width()), double(place.height())};
    const geo::Offset at = geo::centredOffset(outer, {double(w), double(h)});
    const geo::Offset glowAt = geo::centredOffset(outer, {double(w + 5), double(h + 5)});
    QPainter painter(&out);
    setUp(painter);
    if (!textureIn.isNull()) {
        const QImage texture = premultiplied(textureIn);
        // The texture cut to the icon's shape, with room around it for the blur.
        constexpr int kPad = 10;
        // The margin of 10 is wider than the blur's radius of 9 at sigma 3, so the glow's soft
        // edge is not cut off. A larger sigma needs a larger margin.
        QImage cut = canvas(w + 2 * kPad, h + 2 * kPad);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(cut.scanLine(cut.height() - 1 - (y + kPad)));
            for (int x = 0; x < w; ++x) {
                const QRgb t = pixelAt(texture, x, y);
                // The icon's alpha scales the texture: where the icon is clear nothing of the
                // texture stays, and at alpha 128 about half of it does.
                row[x + kPad] = mix(0, t, qAlpha(pixelAt(icon, x, y)) / 255.0);
            }
        }
        const QImage blurred = gaussianBlur(cut, 3.0);
        // Its part (0, 0, w + 1, h + 1) drawn 5 points larger, centred on the icon.
        const QRectF source = topLeft(kPad, kPad, w + 1, h + 1, blurred.height());
        painter.drawImage(topLeft(glowAt.x, glowAt.y, w + 5, h + 5, out.height()), blurred, source);
    }
    // The icon goes on last so that it covers the middle of the glow and only the rim stays
    // visible.
    painter.drawImage(topLeft(at.x, at.y, w, h, out.height()), icon);
    return out;
}

// The picture is stretched to a square of the side geo::iconSide gives for the place, whatever its
// proportions. A null source falls back to the default application picture, which is how addButton
// gets an icon for a destination without one. The result is null when that picture cannot be
// loaded either or the side is not positive.
QImage createAppIcon(const QImage& source, QSize place)
{
    const int side = geo::iconSide({double(place.width()), double(place.height())});
    QImage from = source;
    if (from.isNull() || from.width() <= 0 || from.height() <= 0) {
        if (!source.isNull()) {
            qmLog("image is invalid, use default");
        }
        from = loadQMImage("NSDefaultApplicationIcon.tiff");
    }
    if (from.isNull() || side <= 0) {
        return {};
    }
    QImage out = canvas(side, side);
    QPainter painter(&out);
    setUp(painter);
    painter.drawImage(QRectF(0, 0, side, side), premultiplied(from));
    return out;
}

QImage makeTipsImage(const QString& title, const QFont& font, const QImage& left,
                     const QImage& middle, const QImage& right, const QImage& bottom)
{
    const double textWidth = QFontMetricsF(font).horizontalAdvance(title);
    const geo::Size size = geo::tipSize(textWidth);
    // The two end pieces take 8 points each and the middle stretches over the rest. A tip 116 wide
    // gives t = 100: left at 0, middle from 8 to 108, right from 108. The pointer piece, 10 wide,
    // then starts at (100 + 6) / 2 = 53, so its centre, 58, is the tip's centre.
    const int t = static_cast<int>(size.w) - 16;
    const int height = static_cast<int>(size.h);
    QImage out = canvas(static_cast<int>(size.w), height);
    QPainter painter(&out);
    setUp(painter);
    const auto piece = [&](const QImage& image, double x, double y, double w, double h) {
        if (!image.isNull()) {
            painter.drawImage(topLeft(x, y, w, h, height), image);
        }
    };
    piece(left, 0, 8, 8, 20);
    piece(middle, 8, 8, t, 20);
    piece(right, t + 8, 8, 8, 20);
    piece(bottom, (t + 6) / 2, 0, 10, 8);
    // The text with its shadow (offset 2 down, blur 3, black at 0.7).
    const QRectF textRect = topLeft(8, 8, t, 20, height);
    // The shadow gets a canvas of its own so that the blur leaves the tip's pieces sharp. The
    // inner block ends its painter before the canvas is read, and the white text is drawn
    // afterwards, over the shadow.
    QImage shadow = canvas(out.width(), out.height());
    {
        QPainter s(&shadow);
        s.setFont(font);
        s.setPen(QColor(0, 0, 0, 178));
        s.drawText(textRect.translated(0, 2), Qt::AlignLeft | Qt::AlignVCenter, title);
    }
    painter.drawImage(0, 0, gaussianBlur(shadow, 1.5));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    return out;
}

}  // namespace lv::hopdeck
