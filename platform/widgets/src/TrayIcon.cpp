// The tray icon over Qt's system tray.
#include "lvplat/TrayIcon.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace lv::plat {

SystemTrayIcon::SystemTrayIcon() : m_icon(std::make_unique<QSystemTrayIcon>()) {}

SystemTrayIcon::~SystemTrayIcon() = default;

void SystemTrayIcon::setImage(const QImage& image)
{
    m_icon->setIcon(QIcon(QPixmap::fromImage(image)));
}

void SystemTrayIcon::setMenu(QMenu* menu) { m_icon->setContextMenu(menu); }

void SystemTrayIcon::setVisible(bool visible) { m_icon->setVisible(visible); }

}  // namespace lv::plat
