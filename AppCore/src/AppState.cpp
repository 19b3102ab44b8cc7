// The application's shared state, installed by the application.
#include "lvmonitor/AppState.h"

namespace lv::core {

namespace {
AppState g_defaultState;
std::atomic<AppState*> g_state{&g_defaultState};
}  // namespace

AppState& appState() { return *g_state.load(std::memory_order_acquire); }

void installAppState(AppState* state)
{
    g_state.store(state ? state : &g_defaultState, std::memory_order_release);
}

}  // namespace lv::core
