// LvLoginItem: registers the manager as a login item and tells the outcome in one alert, a
// message box on the desktop (standard error without a display).
#include "lvloginitem/LoginItemApp.h"
#include "lvplat/QtMessages.h"

#include <filesystem>

int main(int argc, char** argv)
{
    lv::plat::sendQtMessagesToConsole();
    namespace fs = std::filesystem;
    std::error_code ec;
    // <bundle>/Contents/MacOS/LvLoginItem: the texts are in <bundle>/Contents/Resources
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path resources = self.parent_path().parent_path() / "Resources";

    lv::tools::LoginItemOptions options;
    options.startNow = lv::tools::startCommand;
    return lv::tools::runLoginItemProgram(argc, argv, lv::tools::sessionHasDisplay(),
                                          lv::tools::loadLoginItemTexts(resources), options);
}
