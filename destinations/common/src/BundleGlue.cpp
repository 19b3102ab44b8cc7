// The destination bundles' entry-point helpers.
#include "lvdestcommon/BundleGlue.h"

#include "lvplat/WidgetAlertPort.h"

#include <QApplication>

namespace lv::dest {

std::vector<std::string> pathsOf(const LvPathList* files)
{
    std::vector<std::string> paths;
    for (std::uint32_t i = 0; files != nullptr && i < files->count; ++i) {
        if (files->paths[i] != nullptr) {
            paths.emplace_back(files->paths[i]);
        }
    }
    return paths;
}

void useWindowAlerts()
{
    static lv::plat::WidgetAlertPort port;  // one per bundle: each has its own alert port
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        lv::plat::setAlertPort(&port);
    }
}

}  // namespace lv::dest
