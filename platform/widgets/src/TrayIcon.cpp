// The tray icon over Qt's system tray.
#include "lvplat/TrayIcon.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace lv::plat {

SystemTrayIcon::SystemTrayIcon() : m_icon(std::make_unique<QSystemTrayIcon>())
{
    // The handler is looked up at each activation, so it may be set or replaced after
    // construction; with none set the activation is dropped. The lambda holds this, and the
    // connection ends with m_icon, which this object owns.
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // the right click shows the menu by itself
                         if (reason != QSystemTrayIcon::Context && m_activated) {
                             m_activated();
                         }
                     });
}

SystemTrayIcon::~SystemTrayIcon() = default;

bool SystemTrayIcon::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void SystemTrayIcon::setImage(const QImage& image)
{
    m_icon->setIcon(QIcon(QPixmap::fromImage(image)));
}

// Qt does not take ownership of the menu, so the caller keeps it alive while the icon uses it.
void SystemTrayIcon::setMenu(QMenu* menu) { m_icon->setContextMenu(menu); }

void SystemTrayIcon::setVisible(bool visible) { m_icon->setVisible(visible); }

void SystemTrayIcon::setActivationHandler(std::function<void()> handler)
{
    m_activated = std::move(handler);
}

QRect SystemTrayIcon::geometry() const { return m_icon->geometry(); }

}  // namespace lv::plat
