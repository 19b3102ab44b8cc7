// The application in front of the desktop: whose window the window manager names active on the
// X display, the program its process runs and the application folder or desktop entry of that
// program; and a watch that tells this process when another program takes the front from it.
// Linux: src/FrontApplication.cpp, over the X connection of the process's Qt application.
#pragma once

#include "lvplat/AppRegistry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lv::plat {

struct FrontApplication
{
    std::uint32_t pid = 0;          // 0: the window names no process of this machine
    std::filesystem::path program;  // what the process runs; "" when it cannot be read
    std::string wmClass;            // the window's class (WM_CLASS), "" when it has none
    /// The `.app` folder or desktop entry the program belongs to; the program itself when it
    /// belongs to none; "" when neither is known.
    std::filesystem::path location;
    bool ownProcess = false;   // a window of this process
    std::uint32_t window = 0;  // the active window (X id); 0 when asked of a process alone
};

/// The application of the active window. None without an X display (Qt on another platform,
/// as offscreen or Wayland), without a window manager that names the active window, or while
/// no window is active. Main thread, after the Qt application is made. It asks the display
/// over the Qt application's own connection, whose other questions the windows already wait
/// for in the same way.
std::optional<FrontApplication> frontApplication(const AppRegistry& registry = AppRegistry());

/// The application a process of this machine runs: a program inside a `.app` folder's
/// Contents/MacOS is that folder's; otherwise the registry's `.app` whose executable, or desktop
/// entry whose Exec program (with the paths Exec passes to it), the process runs; otherwise the
/// desktop entry named by the window's class (its StartupWMClass or its desktop-file id,
/// case ignored). pid 0 asks by the class alone. Thread-safe.
FrontApplication applicationOfProcess(std::uint32_t pid, std::string_view wmClass,
                                      const AppRegistry& registry);

/// Tells the main thread when another program takes the front from this one: the X display's
/// active window becoming a window of another process (a panel or dock, such as the tray, is
/// not a program taking the front; nor is no window at all), or, where no window manager names
/// the active window, the Qt application ceasing to be active; and when the Qt application is
/// hidden. Nothing is told while this process's own windows pass the front among themselves.
class FrontWatcher
{
public:
    enum class Change
    {
        ResignActive,  // another program took the front
        Hidden,        // the application was hidden
    };
    enum class Source
    {
        None,              // no Qt GUI application: nothing is watched
        ActiveWindow,      // the window manager's active window
        ApplicationState,  // Qt's application state
    };
    using Handler = std::function<void(Change)>;

    /// Main thread, after the Qt application is made; the handler runs on the main thread.
    explicit FrontWatcher(Handler handler);
    ~FrontWatcher();
    FrontWatcher(const FrontWatcher&) = delete;
    FrontWatcher& operator=(const FrontWatcher&) = delete;

    Source source() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lv::plat
