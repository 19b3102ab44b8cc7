// Where the windows beside the tray icon open: the desktop's Dock side, and the place beside
// the icon itself.
#include "lvui/TrayPlaces.h"

#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <algorithm>

namespace lv::ui {

QPoint besideIconPlace(const QRect& icon, QSize size, const QRect& frame, const QRect& visible)
{
    constexpr int kGap = 4;  // between the icon and the window
    const int w = size.width();
    const int h = size.height();
    const QRect area = visible.isValid() ? visible : frame;
    // the screen edge nearest to the icon
    const int toTop = icon.top() - frame.top();
    const int toBottom = frame.bottom() - icon.bottom();
    const int toLeft = icon.left() - frame.left();
    const int toRight = frame.right() - icon.right();
    const int nearest = std::min({toTop, toBottom, toLeft, toRight});
    QPoint p;
    if (nearest == toTop || nearest == toBottom) {
        p.setX(icon.center().x() - w / 2);
        p.setY(nearest == toTop ? icon.bottom() + 1 + kGap : icon.top() - kGap - h);
    } else {
        p.setY(icon.center().y() - h / 2);
        p.setX(nearest == toLeft ? icon.right() + 1 + kGap : icon.left() - kGap - w);
    }
    if (area.isValid()) {
        p.setX(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() + 1 - w)));
        p.setY(std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() + 1 - h)));
    }
    return p;
}

std::string dockSide()
{
    lv::plist::Value domain;
    if (lv::plist::readFile(lv::paths::preferencesDir() / "com.apple.dock.plist", &domain) == 0 &&
        domain.asDict() != nullptr) {
        const auto it = domain.asDict()->find("orientation");
        if (it != domain.asDict()->end() && it->second.asString() != nullptr) {
            return *it->second.asString();
        }
    }
    return "bottom";
}

}  // namespace lv::ui
