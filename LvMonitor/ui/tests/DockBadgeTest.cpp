// The page-count badge: geometry, and what it paints on the icon.
#include "lvui/DockBadge.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace lv::ui;

// Checks the badge's geometry against figures worked out by hand, then counts pixels on
// transparent icons of 128 x 128. The painting test calls ensureApplication() first, because Qt
// needs an application object to draw text, and an existing one is kept since Qt allows only one.
void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        // QApplication keeps references to argc and argv as long as it lives, so they are static.
        static int argc = 1;
        static char name[] = "lvui_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // kept for the whole test program
    }
}

TEST(DockBadge, ANarrowCountIsACircleAndAWideOneStretchesToTheLeft)
{
    // r = 12 / 2 + 4 = 10, k = sqrt(100 - 36) = 8
    const BadgeGeometry narrow = badgeGeometry(14, 12, 128, 128);
    EXPECT_DOUBLE_EQ(10, narrow.r);
    EXPECT_DOUBLE_EQ(0, narrow.extra);
    EXPECT_EQ(QRectF(108, 0, 20, 20), narrow.pill);
    EXPECT_EQ(QRectF(111, 4, 14, 12), narrow.text);

    // The height is unchanged, so r stays 10. The text is wider than 2k = 16, and 30 - 16 = 14 is
    // the extra width: the pill is 20 + 14 = 34 wide and starts at 128 - 34 = 94.
    const BadgeGeometry wide = badgeGeometry(30, 12, 128, 128);
    EXPECT_DOUBLE_EQ(14, wide.extra);
    EXPECT_EQ(QRectF(94, 0, 34, 20), wide.pill);
    EXPECT_DOUBLE_EQ(128 - 10 - 7 - 15, wide.text.x());
}

TEST(DockBadge, TheCountIsPaintedInTheTopRightCornerOnly)
{
    ensureApplication();
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    drawPageBadge(&icon, 7);
    // badge colour beside the digit, nothing in the other corners
    int badge = 0;
    int white = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 80; x < 128; ++x) {
            const QRgb p = icon.pixel(x, y);
            badge += p == kBadgeColour ? 1 : 0;
            white += p == qRgb(255, 255, 255) ? 1 : 0;
        }
    }
    EXPECT_GT(badge, 200);
    EXPECT_GT(white, 5) << "the count is drawn in white";
    EXPECT_EQ(0u, qAlpha(icon.pixel(2, 2)));
    EXPECT_EQ(0u, qAlpha(icon.pixel(120, 120)));
    EXPECT_EQ(0u, qAlpha(icon.pixel(2, 120)));

    // a long count makes a wider badge
    QImage wide(128, 128, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::transparent);
    drawPageBadge(&wide, 123456);
    // Starts past the right edge, so a row without badge colour fails the check below.
    int leftmost = 128;
    for (int x = 0; x < 128; ++x) {
        if (wide.pixel(x, 10) == kBadgeColour) {
            leftmost = std::min(leftmost, x);
        }
    }
    EXPECT_LT(leftmost, 80);
}

}  // namespace
