// The manager's remote control for a test of the same user (LUMIVANE_HEADLESS_CONTROL=1),
// events of class 'lvhd' on the session bus: menu commands, on a display or without one the
// Zarer Aror window's keys and message-panel buttons, and without a display alert answers,
// presses of named buttons in named windows and a list of the shown windows (a "windows ..."
// line of the event log). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace lv::plat {
class DBusRequestServer;
}
namespace lv::app {
class LvScanController;
}

namespace lv::coord {

class EventLog;
class RecordingPresenter;

/// Whether the environment asks for the remote control (LUMIVANE_HEADLESS_CONTROL=1).
bool headlessControlWanted();

/// The remote control's handlers on `requests` while it lives. `recording` and `log` are the
/// presenter without a display and its event log (null with the windows: those events are
/// then not answered).
class HeadlessControl
{
public:
    HeadlessControl(lv::plat::DBusRequestServer& requests, lv::app::LvScanController& sc,
                    RecordingPresenter* recording, EventLog* log);
    ~HeadlessControl();
    HeadlessControl(const HeadlessControl&) = delete;
    HeadlessControl& operator=(const HeadlessControl&) = delete;

private:
    lv::plat::DBusRequestServer& m_requests;
    std::shared_ptr<bool> m_alive;  // a menu command posted before the end is dropped after it
};

}  // namespace lv::coord
