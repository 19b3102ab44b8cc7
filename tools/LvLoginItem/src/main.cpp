// LvLoginItem: registers the manager as a login item and tells the outcome in one alert.
// Without windows the alert goes to standard error (a stand-in until the windows exist).
#include "lvloginitem/LoginItem.h"
#include "lvplat/Launcher.h"

#include <filesystem>

int main()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // <bundle>/Contents/MacOS/LvLoginItem: the texts are in <bundle>/Contents/Resources
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path resources = self.parent_path().parent_path() / "Resources";

    lv::tools::LoginItemOptions options;
    options.startNow = [](const std::vector<std::string>& argv) {
        lv::plat::LaunchRequest request;
        request.argv = argv;
        int pid = 0;
        (void)lv::plat::launchWatched(request, &pid);  // the registration goes on regardless
    };
    lv::plat::TextAlertPort alerts;
    return lv::tools::RunLvLoginItem(alerts, lv::tools::loadLoginItemTexts(resources), options);
}
