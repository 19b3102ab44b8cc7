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

void MonitorPort::quitAfterError()
{
    // Set before quit() so that the flag is already in place when quitting starts.
    lv::core::appState().m_bAppExitError = true;
    quit();
}

void MonitorPort::customPageSizesRead(std::int32_t newestId)
{
    lv::core::AppState& state = lv::core::appState();
    // The stored id only rises here: with 7 stored, a newest id of 5 or 7 changes nothing and 9
    // replaces it.
    if (newestId > state.m_iLastestCustomPageID.load()) {
        state.m_iLastestCustomPageID = newestId;
    }
}

}  // namespace lv::coord
