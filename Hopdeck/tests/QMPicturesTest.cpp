// The destination buttons' pictures, read back pixel by pixel: where the icon, the mirror,
// the glow and the tip pieces put their coverage.
#include "lvhopdeck/QMPictures.h"

#include "WindowHarness.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace {

using lv::hopdeck::createCenteredImage;
using lv::hopdeck::createGlowImage;
using lv::hopdeck::createMergedImage;
using lv::hopdeck::createMirrorImage;
using lv::test::alphaCoverage;

QImage solid(int w, int h, QColor colour = Qt::red)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

TEST(QMPictures, IconCentredAndMergedOverThePictureUnderIt)
{
    // Lower-left (6, 2) in 48 x 40 is top-left (6, 3); in 48 x 38 the icon sits at (6, 1).
    const QImage centred = createCenteredImage(solid(35, 35), {48, 40});
    ASSERT_EQ(QSize(48, 40), centred.size());
    EXPECT_EQ(1.0, alphaCoverage(centred, {6, 3, 35, 35}));
    EXPECT_EQ(35.0 * 35 / (48 * 40), alphaCoverage(centred, centred.rect()));
    const QImage lower = createCenteredImage(solid(35, 35), {48, 38});
    EXPECT_EQ(1.0, alphaCoverage(lower, {6, 2, 35, 35}));

    // 48 x 40 over 60 x 20: 60 x 60, the icon picture at (6, 20), the bottom at (0, 0).
    const QImage merged = createMergedImage(centred, solid(60, 20, Qt::blue));
    ASSERT_EQ(QSize(60, 60), merged.size());
    EXPECT_EQ(1.0, alphaCoverage(merged, {0, 40, 60, 20}));
    EXPECT_EQ(1.0, alphaCoverage(merged, {12, 3, 35, 35}));
    EXPECT_EQ(0.0, alphaCoverage(merged, {0, 0, 12, 40}));
    EXPECT_EQ(0.0, alphaCoverage(merged, {47, 0, 13, 40}));
    EXPECT_EQ(qRgb(255, 0, 0), merged.pixel(20, 20) | 0xff000000);
    EXPECT_EQ(qRgb(0, 0, 255), merged.pixel(20, 50) | 0xff000000);
}

TEST(QMPictures, MirrorStaysUnderTheIconAndGlowRingsIt)
{
    const QImage icon = solid(35, 35);
    const QImage texture = solid(64, 64, Qt::white);

    // The mirror: only the icon's columns (12 to 46) of the 60 x 20 name place, where the
    // texture has swept over the flipped icon.
    const QImage mirror = createMirrorImage(icon, {60, 20}, texture);
    ASSERT_EQ(QSize(60, 20), mirror.size());
    EXPECT_EQ(1.0, alphaCoverage(mirror, {12, 0, 35, 20}));
    EXPECT_EQ(0.0, alphaCoverage(mirror, {0, 0, 12, 20}));
    EXPECT_EQ(0.0, alphaCoverage(mirror, {47, 0, 13, 20}));

    // The glow: 5 points larger than the icon and centred on it, (4, 0) to (44, 40).
    const QImage glow = createGlowImage(icon, {48, 40}, texture);
    ASSERT_EQ(QSize(48, 40), glow.size());
    EXPECT_EQ(1.0, alphaCoverage(glow, {6, 3, 35, 35}));
    EXPECT_GT(qAlpha(glow.pixel(5, 20)), 0);   // the ring left of the icon
    EXPECT_GT(qAlpha(glow.pixel(42, 20)), 0);  // and right of it
    EXPECT_EQ(0.0, alphaCoverage(glow, {0, 0, 4, 40}));
    EXPECT_EQ(0.0, alphaCoverage(glow, {44, 0, 4, 40}));
    // Without the light texture there is no ring, only the icon.
    const QImage plain = createGlowImage(icon, {48, 40}, {});
    EXPECT_EQ(0, qAlpha(plain.pixel(5, 20)));
    EXPECT_EQ(1.0, alphaCoverage(plain, {6, 3, 35, 35}));

    // The lit picture merges like the plain one: 60 x 60.
    EXPECT_EQ(QSize(60, 60), createMergedImage(glow, mirror).size());
}

TEST(QMPictures, MirrorShowsTheIconUpsideDownFadingIntoTheTexture)
{
    // A 35 x 35 icon, red above and blue below, over an opaque green texture.
    QImage icon = solid(35, 35, Qt::red);
    for (int y = 18; y < 35; ++y) {
        for (int x = 0; x < 35; ++x) {
            icon.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    const QImage texture = solid(64, 64, Qt::green);
    const QImage centred = createCenteredImage(icon, {48, 40});
    const QImage plain = createMergedImage(centred, createMirrorImage(icon, {60, 20}, texture));
    ASSERT_EQ(QSize(60, 60), plain.size());
    const int column = 29;  // the icon's middle column
    const auto at = [&](int mirrorRow) {
        return QColor::fromRgba(plain.pixel(column, 40 + mirrorRow));
    };

    // Right under the icon the mirror shows the icon's bottom side, blended with the texture.
    EXPECT_GT(at(0).blue(), 40);
    EXPECT_EQ(0, at(0).red());
    EXPECT_LT(at(0).green(), 220);
    // Further down the icon's upper side, fainter.
    EXPECT_GT(at(12).red(), 0);
    EXPECT_EQ(0, at(12).blue());
    EXPECT_GT(at(12).green(), at(0).green());
    // The foot is the bare texture.
    EXPECT_EQ(QColor(Qt::green), at(19));

    // Without the texture the mirror fades to clear.
    const QImage bare = createMirrorImage(icon, {60, 20}, {});
    EXPECT_GT(qAlpha(bare.pixel(column, 0)), 40);
    EXPECT_GT(qAlpha(bare.pixel(column, 0)), qAlpha(bare.pixel(column, 12)));
    EXPECT_EQ(0, qAlpha(bare.pixel(column, 19)));
}

TEST(QMPictures, TipBubbleIsTheTitleWidthPlus16By28)
{
    lv::test::ensureApplication();
    QFont font;
    font.setPixelSize(14);
    const QString title = "Folderdrop";
    const int t = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(title)));
    const QImage tip = lv::hopdeck::makeTipsImage(title, font, solid(8, 20), solid(4, 20),
                                                  solid(8, 20), solid(10, 8, Qt::green));
    ASSERT_EQ(QSize(t + 16, 28), tip.size());
    EXPECT_EQ(1.0, alphaCoverage(tip, {0, 0, t + 16, 20}));  // left, middle, right pieces
    const int pointer = (t + 6) / 2;
    EXPECT_EQ(1.0, alphaCoverage(tip, {pointer, 20, 10, 8}));
    EXPECT_EQ(0.0, alphaCoverage(tip, {0, 20, 5, 8}));  // nothing beside the pointer
    // No pieces: only the text and its shadow.
    const QImage bare = lv::hopdeck::makeTipsImage(title, font, {}, {}, {}, {});
    EXPECT_GT(alphaCoverage(bare, bare.rect()), 0.0);
    EXPECT_LT(alphaCoverage(bare, bare.rect()), 0.7);
}

}  // namespace
