// The login-item program around the registration: where its one alert appears. On a desktop
// it is a message box (the user started the tool from a menu and sees no terminal); without a
// display it is written to standard error. Main thread only.
#pragma once

#include "lvloginitem/LoginItem.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace lv::tools {

/// Whether the session has a display the alert can appear on (DISPLAY or WAYLAND_DISPLAY
/// names one).
bool sessionHasDisplay();

/// Starts a command line (the manager's) without waiting for it; the caller goes on whatever
/// comes of the start. The launcher both programs hand their registration.
void startCommand(const std::vector<std::string>& argv);

/// The whole program: the registration, then the caution alert with the outcome. With a
/// display the alert is a message box brought to the front (a Qt application is made for it
/// unless one exists); without one it goes to `text`. Returns the exit status, always 0.
int runLoginItemProgram(int& argc, char** argv, bool display, const LoginItemTexts& texts,
                        const LoginItemOptions& options, std::FILE* text = stderr);
/// The same for either variant: `run` registers and shows its one alert on the port it is
/// given (RunLvLoginItem, RunLvLoginItemLegacy).
int runLoginItemProgram(int& argc, char** argv, bool display,
                        const std::function<int(lv::plat::AlertPort&)>& run,
                        std::FILE* text = stderr);

}  // namespace lv::tools
