// Icons of the profile lists and the note-application profiles.
#include "lvui/ProfileIcons.h"

#include "lvmonitor/Common.h"
#include "lvmonitor/ConfigKeys.h"
#include "lvmonitor/NConfigMethods.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <filesystem>
#include <optional>

namespace lv::ui {

// Supplies the pictures shown beside profiles and sets up the note-application profiles. A
// profile's stored application number is turned into a list position, that into a location, and
// the icon found there is painted into a square image. A failing step leaves the icon null, and
// the folder icon then takes its place. The note profiles are handled apart from this, steered by
// a stored flag for each bundle.
QIcon applicationIconRef(const std::string& location)
{
    std::error_code ec;
    if (location.empty() || !std::filesystem::exists(location, ec)) {
        return {};
    }
    std::string icon;
    if (!GetApplicationIconRef(location.c_str(), &icon)) {
        return {};
    }
    QIcon found;
    if (!icon.empty()) {
        const QString name = QString::fromStdString(icon);
        found = name.startsWith(QLatin1Char('/')) ? QIcon(name) : QIcon::fromTheme(name);
    }
    if (found.isNull()) {
        // an application that names no icon of its own shows the generic one
        found = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    }
    if (found.isNull() && QApplication::style() != nullptr) {
        found = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    }
    return found;
}

QIcon folderIconRef()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
    if (icon.isNull() && QApplication::style() != nullptr) {
        icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    }
    return icon;
}

QImage CreateNSImageFromICON(const QIcon& icon, int side)
{
    // A null icon or a side of zero or less gives a null image, so callers test isNull() rather
    // than catch an error.
    if (icon.isNull() || side <= 0) {
        return {};
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill, the parts the icon leaves
    // uncovered would show noise.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!painter.isActive()) {
        return {};
    }
    icon.paint(&painter, QRect(0, 0, side, side), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    // Painting ends before the image is returned, so no painter is still active on it when it is
    // handed over.
    painter.end();
    return image;
}

QImage profileIcon(long profile, int side)
{
    QIcon icon;
    long id = 0;
    if (NConfigMethods::GetConfigAtIndex(profile, kCfgApplicationID, &id) == 0) {
        const long position = NConfigMethods::GetAppListPopupButtonIndex(id);
        const long total = NConfigMethods::GetAppListCount(true) +
                           NConfigMethods::GetExtensionAppListCount() +
                           NConfigMethods::GetAppListCount(false);
        // Positions count from 1 up to the sum of the three lists; a position of 0 or past the
        // total keeps the icon null and leads to the folder icon.
        if (position >= 1 && position <= total) {
            std::optional<std::string> location;
            if (NConfigMethods::GetAppLocationByID(position, &location) == 0 && location) {
                icon = applicationIconRef(*location);
            }
        }
    }
    if (icon.isNull()) {
        icon = folderIconRef();
    }
    return CreateNSImageFromICON(icon, side);
}

void addNoteApplicationProfiles()
{
    const std::pair<unsigned long, const char*> notes[] = {
        {kCfgFirstLaunchEvernote2, "jp.co.orv.Lumivane.NoteRelay"},
        {kCfgFirstLaunchEvernote1, "jp.co.orv.Lumivane.EvernoteNote"}};
    for (const auto& [key, bundle] : notes) {
        long first = 0;
        // The order matters: the profile is added only when the flag was read and is 0, and the
        // flag is set only after the add returned 0. A failed add leaves the flag at 0, so the
        // next call tries again.
        if (NConfigMethods::GetConfig(key, &first) == 0 && first == 0 &&
            addExtensionAppProfile(bundle) == 0) {
            (void)NConfigMethods::SetConfig(key, 1L);
            (void)NConfigMethods::SaveConfig(key);
        }
    }
}

}  // namespace lv::ui
