// The small window that stands in for the tray icon on a desktop without a tray: the same
// picture (badge included), what the manager is doing, and a button with the tray icon's
// menu. A click on its picture is the tray icon's left click. It cannot be closed, only
// minimised, so the manager stays reachable. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvports/MonitorPort.h"

#include <QImage>

#include <functional>
#include <string>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace lv::ui {

class LvStatusWindow final : public lv::plat::LvMonitorWndController
{
public:
    /// `activated`: the picture was clicked; `menu`: what the menu button shows.
    LvStatusWindow(std::function<void()> activated, std::function<QMenu*()> menu);
    ~LvStatusWindow() override;

    /// Loads the form and shows the window. 0, or the form's failure.
    std::int32_t openWindow();
    void setImage(const QImage& image);
    /// The status line for this state.
    void showState(const lv::coord::MonitorState& state);
    std::string statusText() const;

protected:
    bool windowShouldClose() override;

private:
    std::function<void()> m_activated;
    std::function<QMenu*()> m_menu;
    QToolButton* m_btnIcon = nullptr;
    QLabel* m_txtStatus = nullptr;
    QPushButton* m_btnMenu = nullptr;
    QImage m_image;
};

}  // namespace lv::ui
