// The login-item program: the alert port that fits the session.
#include "lvloginitem/LoginItemApp.h"

#include "lvplat/Launcher.h"
#include "lvplat/WidgetAlertPort.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace lv::tools {

bool sessionHasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (w != nullptr && *w != '\0');
}

void startCommand(const std::vector<std::string>& argv)
{
    lv::plat::LaunchRequest request;
    request.argv = argv;
    int pid = 0;
    (void)lv::plat::launchWatched(request, &pid);  // the registration goes on regardless
}

int runLoginItemProgram(int& argc, char** argv, bool display, const LoginItemTexts& texts,
                        const LoginItemOptions& options, std::FILE* text)
{
    return runLoginItemProgram(
        argc, argv, display,
        [&](lv::plat::AlertPort& alerts) { return RunLvLoginItem(alerts, texts, options); }, text);
}

int runLoginItemProgram(int& argc, char** argv, bool display,
                        const std::function<int(lv::plat::AlertPort&)>& run, std::FILE* text)
{
    if (!display) {
        lv::plat::TextAlertPort alerts(text);
        return run(alerts);
    }
    std::unique_ptr<QApplication> application;
    if (QApplication::instance() == nullptr) {
        application = std::make_unique<QApplication>(argc, argv);
    }
    // the tool has no window of its own: once the alert is up it is brought to the front
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) {
                lv::plat::bringToFront(w);
            }
        }
    });
    lv::plat::WidgetAlertPort alerts;
    return run(alerts);
}

}  // namespace lv::tools
