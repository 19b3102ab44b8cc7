// The application's icon in the desktop's tray, standing in for the Dock icon: its
// picture (with the page-count badge) and its menu. Linux: SystemTrayIcon over the
// StatusNotifier/XEmbed tray; tests: RecordingTrayIcon. Main thread only.
#pragma once

#include <QImage>

class QMenu;
class QSystemTrayIcon;

#include <memory>

namespace lv::plat {

class TrayIcon
{
public:
    virtual ~TrayIcon() = default;
    /// The icon's picture, as drawn (badge included).
    virtual void setImage(const QImage& image) = 0;
    /// The menu shown on a click; not owned, it must outlive the icon or be replaced.
    virtual void setMenu(QMenu* menu) = 0;
    virtual void setVisible(bool visible) = 0;
};

class SystemTrayIcon final : public TrayIcon
{
public:
    SystemTrayIcon();
    ~SystemTrayIcon() override;
    void setImage(const QImage& image) override;
    void setMenu(QMenu* menu) override;
    void setVisible(bool visible) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

/// Keeps what it was given.
class RecordingTrayIcon final : public TrayIcon
{
public:
    void setImage(const QImage& image) override { m_image = image; }
    void setMenu(QMenu* menu) override { m_menu = menu; }
    void setVisible(bool visible) override { m_visible = visible; }

    const QImage& image() const { return m_image; }
    QMenu* menu() const { return m_menu; }
    bool visible() const { return m_visible; }

private:
    QImage m_image;
    QMenu* m_menu = nullptr;
    bool m_visible = false;
};

}  // namespace lv::plat
