// Modal alerts as message boxes, the windows' alert port. Main thread only.
#pragma once

#include "lvplat/AlertPort.h"

class QWidget;

namespace lv::plat {

/// Shows each request as an application-modal message box: a stop icon for plain alerts, a
/// caution icon for cautions; the first button is the default, the escape button (when
/// named) answers Esc. An alert with autoCloseSeconds ends by itself with the default.
class WidgetAlertPort final : public AlertPort
{
public:
    int run(const AlertRequest& request) override;
};

/// Makes message boxes the process's alert port once the program has a window system (a
/// QApplication); a program without one keeps its port. For the bundles' entry points.
void useWidgetAlertsWhenWindowed();

/// Brings the window (and so the application) to the front.
void bringToFront(QWidget* window);

}  // namespace lv::plat
