// The page-count badge painted on the tray icon while a scan runs without its window.
#pragma once

#include <QImage>
#include <QRectF>

#include <cstdint>

namespace lv::ui {

/// Colour of the badge: red 14/255, green 0, blue 1.0, opaque.
inline constexpr QRgb kBadgeColour = qRgb(14, 0, 255);

struct BadgeGeometry
{
    double r = 0;      // radius of the two half circles
    double extra = 0;  // straight length between them
    QRectF pill;       // the badge, in image coordinates (y down)
    QRectF text;       // where the count is drawn
};

/// The badge for a text of size w x h on a picture of size W x H: a pill of width
/// 2r + extra and height 2r in the top-right corner, r = h / 2 + 4.
BadgeGeometry badgeGeometry(double w, double h, double W, double H);

/// Paints the count ("%ld", white, bold 24 points) in its badge onto the picture.
void drawPageBadge(QImage* picture, std::uint32_t count);

}  // namespace lv::ui
