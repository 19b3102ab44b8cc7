// Small helpers the scan-time windows share: localized texts, the main bundle's pictures,
// the settings store opened for a moment, and a picture fitted into a frame.
#pragma once

#include "lvmonitor/Common.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace lv::ui::support {

/// The localized text of a key, or none.
inline std::optional<QString> text(const std::string& key)
{
    const std::optional<std::string> s = lv::plat::localizedString(key);
    if (!s) {
        return std::nullopt;
    }
    return QString::fromStdString(*s);
}

/// The localized text of a key, or the empty text.
inline QString textOr(const std::string& key) { return text(key).value_or(QString()); }

/// A picture of the main bundle's Pictures folder; null when it does not load.
inline QImage picture(const std::string& name)
{
    return QImage(QString::fromStdString(
        (lv::paths::mainBundle() / "Contents/Resources/Pictures" / name).string()));
}

/// A picture of the connected model's own Pictures folder.
inline QImage modelPicture(std::uint8_t deviceType, const std::string& name)
{
    const std::optional<std::string> path = CreatePicturePath(deviceType, name.c_str(), true);
    return path ? QImage(QString::fromStdString(*path)) : QImage();
}

inline std::int16_t low16(std::int32_t code) { return static_cast<std::int16_t>(code & 0xFFFF); }

/// `size` fitted into `area` keeping its aspect ratio, centred.
inline QRect fitted(QSize size, const QRect& area)
{
    QSize f = size.scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return QRect(area.x() + (area.width() - f.width()) / 2,
                 area.y() + (area.height() - f.height()) / 2, f.width(), f.height());
}

/// The picture drawn at `size` with anti-aliasing and smooth scaling.
inline QImage drawnAt(const QImage& page, QSize size)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(0, 0), size), page);
    return out;
}

}  // namespace lv::ui::support
