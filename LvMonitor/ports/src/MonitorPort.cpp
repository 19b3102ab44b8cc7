// The commands every port gives the same way.
#include "lvports/MonitorPort.h"

#include "lvmonitor/AppState.h"

namespace lv::coord {

void MonitorPort::setZarerAror(bool on, std::int32_t profile)
{
    lv::core::AppState& state = lv::core::appState();
    state.m_iHopdeck = profile;
    state.m_bHopdeck = on ? 1 : 0;
}

}  // namespace lv::coord
