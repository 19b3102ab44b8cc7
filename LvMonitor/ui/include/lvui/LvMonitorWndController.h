// The window-controller base of every window of the menu-bar application, and the forms
// (one .ui file per window) it loads by name. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv::ui {

inline constexpr std::int32_t kParamErr = -50;
inline constexpr std::int32_t kResourceMissing = -4960;
inline constexpr std::int32_t kGeneralFailure = static_cast<std::int32_t>(0xf0000001);

/// A new widget built from the form of that name ("MessageWindow", "LvSheetWindow"...);
/// null for a name no form has.
std::unique_ptr<QWidget> loadForm(std::string_view name);
/// The names of every form, sorted.
std::vector<std::string> formNames();

class LvMonitorWndController : public QObject
{
public:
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

    QWidget* window() const { return m_wndWindow.get(); }
    const std::string& windowName() const { return m_strWindowName; }
    bool isCovered() const { return m_viewCover != nullptr; }

protected:
    /// The close box: true lets the window close.
    virtual bool windowShouldClose() { return true; }
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::string m_strWindowName;
    std::unique_ptr<QWidget> m_wndWindow;
    QPointer<QWidget> m_viewCover;
    std::uint8_t m_bIsWindowOpened = 0;
};

}  // namespace lv::ui
