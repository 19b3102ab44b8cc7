// The pictures of the Zarer Aror's destination buttons and tips, made with images only: the
// icon centred in its place, the icon merged over the picture under it, the mirror picture
// under the bottom row's icons and the glow of a lit icon, the tip bubble, and the loader of
// the bundle's own pictures. Results are premultiplied ARGB; an empty QImage is "none".
// Positions are in the lower-left coordinates of the layout (lvhopdeck/QMGeometry.h).
// Main thread only (text measuring needs the application's fonts).
#pragma once

#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace lv::hopdeck {

/// "Pictures" (or "Pictures/<folder>") of the bundle's resources: the named picture, or none
/// (each reason logged).
QImage loadQMImage(const std::string& name,
                   const std::optional<std::string>& folder = std::nullopt);
/// The textures and window pictures: Bundles/Hopdeck.bundle/Contents/Resources/Pictures/QM
/// under the install root. None when missing (the caller logs).
QImage loadQMPicture(const std::string& name);
std::filesystem::path qmPictureFolder();

/// A transparent (W, H) with p at its own size, centred with halvings toward zero.
QImage createCenteredImage(const QImage& p, QSize place);
/// The icon picture over the bottom one: max width, heights added (plus offset); the
/// narrower centred.
QImage createMergedImage(const QImage& icon, const QImage& bottom, double offset = 0);
/// The mirror picture of the name place (W, H) under an icon: the icon swept over by the
/// texture (time 0.78, angle -pi/2, width 60, opacity 0, extent 50 x 50), flipped, its part
/// from y = 50 drawn centred where the icon would go. A null texture leaves it out.
QImage createMirrorImage(const QImage& icon, QSize place, const QImage& texture);
/// The lit icon in (W, H): the texture cut to the icon's shape, blurred (radius 3), drawn 5
/// points larger and centred, with the icon on top. A null texture leaves the glow out.
QImage createGlowImage(const QImage& icon, QSize place, const QImage& texture);
/// A square destination icon of (smaller side - 5) for the place, scaled from source; when
/// source is none, from the bundle's "NSDefaultApplicationIcon.tiff".
QImage createAppIcon(const QImage& source, QSize place);
/// The tip bubble of a title: (ceil(T) + 16) x 28 with the four tip pictures (any may be
/// none) and the text in white with a shadow. The font is the control font of size 14.
QImage makeTipsImage(const QString& title, const QFont& font, const QImage& left,
                     const QImage& middle, const QImage& right, const QImage& bottom);

}  // namespace lv::hopdeck
