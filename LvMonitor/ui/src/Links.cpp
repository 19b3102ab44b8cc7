// The links of the strings table.
#include "lvui/Links.h"

#include "lvmonitor/Common.h"

#include <QDesktopServices>
#include <QUrl>

namespace lv::ui {

bool isHelpPageLink(const std::string& link)
{
    return !link.empty() && link.find_first_of("/\\:") == std::string::npos && link != "." &&
           link != "..";
}

bool openLink(const std::string& link)
{
    if (isHelpPageLink(link)) {
        return LocateHelpPage(link.c_str(), nullptr) == 0;
    }
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    // only a web address is handed to the desktop
    if (url.isValid() && (url.scheme() == "https" || url.scheme() == "http")) {
        return QDesktopServices::openUrl(url);
    }
    return false;
}

}  // namespace lv::ui
