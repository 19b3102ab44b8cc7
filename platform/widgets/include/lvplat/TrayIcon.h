// The application's icon in the desktop's tray, standing in for the Dock icon: its
// picture (with the page-count badge), its menu, the left click that activates it and where
// it sits (pop windows and the click menu are placed by it). Linux: SystemTrayIcon over the
// StatusNotifier/XEmbed tray; tests: RecordingTrayIcon. Main thread only.
#pragma once

#include <QImage>
#include <QRect>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace lv::plat {

class TrayIcon
{
public:
    virtual ~TrayIcon() = default;
    /// Whether the desktop has a tray that can show the icon.
    virtual bool isAvailable() const = 0;
    /// The icon's picture, as drawn (badge included).
    virtual void setImage(const QImage& image) = 0;
    /// The menu shown on a right click; not owned, it must outlive the icon or be replaced.
    virtual void setMenu(QMenu* menu) = 0;
    virtual void setVisible(bool visible) = 0;
    /// Called on a left click (a double or middle click counts as one).
    virtual void setActivationHandler(std::function<void()> handler) = 0;
    /// The icon's place on the screen; empty when the tray does not tell.
    virtual QRect geometry() const = 0;
};

class SystemTrayIcon final : public TrayIcon
{
public:
    SystemTrayIcon();
    ~SystemTrayIcon() override;
    bool isAvailable() const override;
    void setImage(const QImage& image) override;
    void setMenu(QMenu* menu) override;
    void setVisible(bool visible) override;
    void setActivationHandler(std::function<void()> handler) override;
    QRect geometry() const override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::function<void()> m_activated;
};

/// Keeps what it was given; activate() plays a left click.
class RecordingTrayIcon final : public TrayIcon
{
public:
    bool isAvailable() const override { return m_available; }
    void setImage(const QImage& image) override { m_image = image; }
    void setMenu(QMenu* menu) override { m_menu = menu; }
    void setVisible(bool visible) override { m_visible = visible; }
    void setActivationHandler(std::function<void()> handler) override
    {
        m_activated = std::move(handler);
    }
    QRect geometry() const override { return m_geometry; }

    void setAvailable(bool available) { m_available = available; }
    void setGeometry(const QRect& geometry) { m_geometry = geometry; }
    void activate()
    {
        if (m_activated) {
            m_activated();
        }
    }
    const QImage& image() const { return m_image; }
    QMenu* menu() const { return m_menu; }
    bool visible() const { return m_visible; }

private:
    bool m_available = true;
    QImage m_image;
    QMenu* m_menu = nullptr;
    bool m_visible = false;
    std::function<void()> m_activated;
    QRect m_geometry;
};

}  // namespace lv::plat
