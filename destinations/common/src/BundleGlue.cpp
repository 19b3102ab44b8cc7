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
    // one of each per bundle: each has its own alert port
    static lv::plat::WidgetAlertPort windows;
    static lv::plat::TextAlertPort text;
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && app->property(lv::plat::kAlertsAsTextProperty).toBool()) {
        lv::plat::setAlertPort(&text);  // no desktop: nobody could answer a message box
    } else if (qobject_cast<QApplication*>(app) != nullptr) {
        lv::plat::setAlertPort(&windows);
    }
}

}  // namespace lv::dest
