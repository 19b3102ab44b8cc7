// The profile click menu: a small window by the tray icon listing every profile with its
// application's icon, a check mark at the current profile and a highlight that follows the
// pointer or the arrow keys. A click, Return or Enter makes that profile the current one and
// saves the store; nothing else changes. A list taller than the screen scrolls by hovering
// over a 16-point band at its top or bottom (one row per tick), by the wheel or by the
// arrows. A new menu is made for every opening. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvports/MonitorPort.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lv::ui {

class LvClickMenuWndController;

inline constexpr std::chrono::milliseconds kClickMenuScrollTick{60};
inline constexpr int kClickMenuScrollBand = 16;
inline constexpr int kClickMenuDockGap = 130;

/// Where the click menu goes (screen coordinates, y downwards): by the Dock's side ("left",
/// "bottom", anything else the right; any case), the pointer, the window's size, the row
/// height, and the screen's frame F and visible area V (both empty when no screen holds the
/// pointer).
QPoint clickMenuPlace(const std::string& dockSide, QPoint pointer, QSize size, int rowHeight,
                      const QRect& frame, const QRect& visible);

/// The rows that fit: the profile count when the window fits, else the whole rows the
/// visible area takes (less the Dock's gap at the bottom). `chrome` is the window frame's
/// height beyond its content.
int clickMenuVisibleRows(const std::string& dockSide, int count, int rowHeight, int chrome,
                         const QRect& frame, const QRect& visible);

/// The list: rows of icon, check mark and name; the highlight; the scroll bands' arrows.
class LvClickMenuView final : public QWidget
{
public:
    explicit LvClickMenuView(QWidget* parent = nullptr);

    void setProfileNameArray(const std::vector<QString>* names);
    void setProfileImageArray(const std::vector<QImage>* images);
    void setRect(const QRect& item, const QRect& name, const QRect& image, const QRect& struck);
    void setScrollNumber(int n) { m_nScrollNumber = n; }
    void setController(LvClickMenuWndController* controller) { m_controller = controller; }
    void setSelectedIndex(int i)
    {
        m_nSelectedIndex = i;
        m_nMovedIndex = i;
    }
    /// One row towards the start (or the end): false when there is none.
    bool scrollProfile(bool towardsStart);
    /// The pointer at `p` (the view's coordinates) highlights the row under it.
    void mouseMove(QPoint p);
    void moveUp();
    void moveDown();
    /// The wheel: a positive step scrolls towards the start.
    void wheel(int steps);
    /// The row under a point of the view, clamped to the list.
    int rowAt(QPoint p) const;

    int selectedIndex() const { return m_nSelectedIndex; }
    int movedIndex() const { return m_nMovedIndex; }
    void setMovedIndex(int i) { m_nMovedIndex = i; }
    int showIndex() const { return m_nShowIndex; }
    int scrollNumber() const { return m_nScrollNumber; }
    int count() const { return static_cast<int>(m_arrStrName.size()); }
    int rowHeight() const { return m_rectItem.height(); }
    /// A row's rectangle in the view (its top follows the scrolling).
    QRect rowRect(int i) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::vector<QString> m_arrStrName;
    std::vector<QImage> m_arrImgProfile;
    int m_nSelectedIndex = 0;
    int m_nScrollNumber = 0;
    LvClickMenuWndController* m_controller = nullptr;
    QRect m_rectName, m_rectImg, m_rectStruck, m_rectItem;
    int m_nShowIndex = 0;
    int m_nMovedIndex = 0;
};

class LvClickMenuWndController final : public lv::plat::LvMonitorWndController
{
public:
    /// `pointer` tells where the menu opens from (the tray icon, else the mouse pointer).
    LvClickMenuWndController(lv::coord::MonitorPort& port, std::function<QPoint()> pointer);
    ~LvClickMenuWndController() override;

    /// 0, or an error code after its alert.
    std::int32_t openWindow();
    /// Closes the store without saving, the window, the timer; the coordinator hears it.
    void closeWindow() override;
    void createClickMenuItems();
    void rePositionWindow();
    void updateScrollNumber();
    /// Makes `row` (clamped to the list) the current profile, saves and closes.
    void choose(int row);
    void cancelAction() { closeWindow(); }

    /// The pointer moved to `p` (window coordinates).
    void mouseMoved(QPoint p);
    /// The hover-scroll tick with the pointer at `p` (window coordinates).
    void scrollMenuItemTimeAction(QPoint p);
    /// Return or Enter choose the highlighted row; arrows move it; Escape cancels.
    void keyDown(int key);

    /// Where the mouse pointer is, in screen coordinates (a test may set it).
    void setCursorSource(std::function<QPoint()> cursor) { m_cursor = std::move(cursor); }
    /// The screen holding a point: its frame and visible area, both empty when none does.
    using ScreenLookup = std::function<void(QPoint, QRect* frame, QRect* visible)>;
    /// The desktop's screens unless a test gives its own.
    void setScreenLookup(ScreenLookup lookup) { m_screens = std::move(lookup); }
    /// Where the tray icon (or its stand-in window) is; an empty place when it does not
    /// tell: the menu then goes by the Dock's side.
    void setIconPlace(std::function<QRect()> icon) { m_iconPlace = std::move(icon); }

    LvClickMenuView* view() const { return m_viewClickMenu; }
    int scrollNumber() const { return m_nScrollNumber; }
    bool isWindowOpenning() override { return m_bIsWindowOpened != 0; }

protected:
    void onTick() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The desktop's screen holding `p`: its frame and visible area, empty when none does.
    static void screenAt(QPoint p, QRect* frame, QRect* visible);
    void screenOf(QPoint p, QRect* frame, QRect* visible) const;

    lv::coord::MonitorPort& m_port;
    std::function<QPoint()> m_pointer;
    std::function<QPoint()> m_cursor;
    std::function<QRect()> m_iconPlace;
    ScreenLookup m_screens;
    QWidget* m_viewImgIcon = nullptr;
    QWidget* m_viewMain = nullptr;
    QWidget* m_viewString = nullptr;
    QWidget* m_viewStruck = nullptr;
    QWidget* m_viewHolder = nullptr;
    LvClickMenuView* m_viewClickMenu = nullptr;
    int m_nScrollNumber = 0;
    std::vector<QString> m_names;
    std::vector<QImage> m_icons;
};

}  // namespace lv::ui
