// The page-count badge: a pill in the top-right corner that grows to the left with the
// count's width.
#include "lvui/DockBadge.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <string>

namespace lv::ui {

BadgeGeometry badgeGeometry(double w, double h, double W, double H)
{
    BadgeGeometry g;
    g.r = h / 2 + 4;
    const double k = std::sqrt(g.r * g.r - (g.r - 4) * (g.r - 4));
    g.extra = w > 2 * k ? w - 2 * k : 0;
    // the pill's left circle is centred at (W - r - extra, r), the right one at (W - r, r)
    g.pill = QRectF(W - 2 * g.r - g.extra, 0, 2 * g.r + g.extra, 2 * g.r);
    // text box: x = W - r - extra / 2 - w / 2, its top 4 below the picture's top
    g.text = QRectF(W - g.r - g.extra / 2 - w / 2, 4, w, h);
    (void)H;
    return g;
}

void drawPageBadge(QImage* picture, std::uint32_t count)
{
    if (picture == nullptr || picture->isNull()) {
        return;
    }
    if (picture->format() != QImage::Format_ARGB32_Premultiplied) {
        *picture = picture->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const QString text = QString::fromStdString(std::to_string(count));
    QFont font;
    font.setPointSizeF(24);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(text);
    const double h = metrics.height();
    const BadgeGeometry g = badgeGeometry(w, h, picture->width(), picture->height());

    QPainter painter(picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(g.pill, g.r, g.r);
    painter.fillPath(pill, QColor(kBadgeColour));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(g.text, Qt::AlignCenter, text);
}

}  // namespace lv::ui
