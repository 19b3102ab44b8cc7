// The preferences window: whether the scan window is shown while a scan runs. Every closing
// (the close box, Escape or the coordinator) stores the check box; there is no cancel. Main
// thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvports/MonitorPort.h"

#include <cstdint>

class QCheckBox;

namespace lv::ui {

class LvPreferencesWndController final : public lv::plat::LvMonitorWndController
{
public:
    explicit LvPreferencesWndController(lv::coord::MonitorPort& port);

    /// Opens the store and the window: 0 or an error code (after its alert).
    std::int32_t openWindow();
    /// Stores the choice, closes the store and tells the coordinator.
    void closeWindow() override;
    void helpAction();
    QCheckBox* checkBox() const { return m_nibCheckBox; }

protected:
    bool windowShouldClose() override;

private:
    lv::coord::MonitorPort& m_port;
    QCheckBox* m_nibCheckBox = nullptr;
};

}  // namespace lv::ui
