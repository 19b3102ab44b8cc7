// LvLoginItemLegacy: the older login-item tool. It registers the manager found beside its own
// bundle (or by the manager's bundle id) as a login item, starts nothing, and tells the
// outcome in one alert that stays until it is answered: a message box on the desktop,
// standard error without a display.
#include "lvloginitem/LoginItemApp.h"
#include "lvplat/QtMessages.h"

#include <filesystem>

int main(int argc, char** argv)
{
    lv::plat::sendQtMessagesToConsole();
    namespace fs = std::filesystem;
    std::error_code ec;
    // <bundle>/Contents/MacOS/LvLoginItemLegacy: the bundle is two folders up
    const fs::path bundle =
        fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path().parent_path();

    lv::tools::LegacyLoginItemOptions options;
    options.ownBundle = bundle;
    options.startNow = lv::tools::startCommand;
    const lv::tools::LoginItemTexts texts =
        lv::tools::loadLoginItemTexts(bundle / "Contents/Resources", "Reg_Successful");
    return lv::tools::runLoginItemProgram(
        argc, argv, lv::tools::sessionHasDisplay(), [&](lv::plat::AlertPort& alerts) {
            return lv::tools::RunLvLoginItemLegacy(alerts, texts, options);
        });
}
