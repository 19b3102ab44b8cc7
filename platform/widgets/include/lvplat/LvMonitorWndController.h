// The window-controller base of every window (the manager's and the bundles'): it loads its
// window from a form by name, brings it forward, centres it, covers its controls while a
// child window or sheet is up, gives the window one repeating tick, can keep it where the
// program put it and gives a dialog its keys. Main thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QPushButton;

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lv::plat {

class FormTable;

/// Results of the window operations.
inline constexpr std::int32_t kWndParamErr = -50;  // missing argument or form
inline constexpr std::int32_t kWndResourceMissing = -4960;
inline constexpr std::int32_t kWndGeneralFailure = static_cast<std::int32_t>(0xf0000001);

class LvMonitorWndController : public QObject
{
public:
    /// No window yet, open flag 0; open() finds its form in `forms` (the library's table,
    /// which outlives the controller).
    explicit LvMonitorWndController(const FormTable& forms);
    /// A window built in code: the subclass makes m_wndWindow itself; open() has no form to
    /// load.
    LvMonitorWndController();
    ~LvMonitorWndController() override;

    /// Non-zero while the window is shown (the subclass keeps the flag).
    virtual bool isWindowOpenning() { return m_bIsWindowOpened != 0; }
    /// Loads the form the first time, brings the application forward; neither shows the
    /// window nor sets the open flag. 0, or -50 for a missing name or a form that does not
    /// load (no name is kept then).
    virtual std::int32_t open(const char* nibName);
    virtual void closeWindow() {}
    virtual std::int32_t readConfig() { return 0; }
    virtual std::int32_t saveConfig() { return 0; }
    virtual void makeWindowFront();
    /// Centres the window on the screen (no parent) or over the parent, keeping its size.
    virtual void repositionWindow(QWidget* parent);
    /// false covers the window's controls with a view that swallows the clicks; true
    /// removes it. Repeated calls with the same value change nothing.
    virtual void setEnable(bool enable);

    /// One repeating tick per window: every `interval` the timer runs onTick(). Starting again
    /// restarts it with the new interval. Tests call tick() instead of waiting.
    void startTick(std::chrono::milliseconds interval);
    void stopTick();
    bool isTicking() const { return m_tickTimer.isActive(); }
    std::chrono::milliseconds tickInterval() const { return m_tickTimer.intervalAsDuration(); }
    /// Runs one tick now, as the timer does.
    void tick() { onTick(); }

    /// Moves the window to `topLeft` (its frame's corner) and keeps that as its place.
    void placeWindow(QPoint topLeft);
    /// A window that cannot be dragged goes back to its place when the user moves it.
    void setDraggable(bool draggable);
    bool isDraggable() const { return m_bDraggable; }

    /// The keys of a dialog: Return (or Enter) presses the window's default button, Esc is
    /// escapeAction(), and a window shown with nothing focused starts in its first text
    /// field. A covered window takes no keys.
    void setDialogKeys(bool on) { m_bDialogKeys = on; }
    /// The shown, enabled default button of the window; none when there is no such button.
    QPushButton* defaultButton() const;

    QWidget* window() const { return m_wndWindow.get(); }
    const std::string& windowName() const { return m_strWindowName; }
    bool isCovered() const { return m_viewCover != nullptr; }

protected:
    /// The close box: true lets the window close.
    virtual bool windowShouldClose() { return true; }
    /// The window's tick (see startTick); nothing in the base.
    virtual void onTick() {}
    /// Esc in a dialog: the close box's way (windowShouldClose decides). false leaves the
    /// key to the window.
    virtual bool escapeAction();
    bool eventFilter(QObject* watched, QEvent* event) override;

    const FormTable* m_forms = nullptr;  // null for a window built in code
    std::string m_strWindowName;
    std::unique_ptr<QWidget> m_wndWindow;
    QPointer<QWidget> m_viewCover;
    std::uint8_t m_bIsWindowOpened = 0;

private:
    void focusFirstField();

    QTimer m_tickTimer;
    bool m_bDraggable = true;
    bool m_bDialogKeys = false;
    std::optional<QPoint> m_ptPlace;  // where the program last put the window
};

}  // namespace lv::plat
