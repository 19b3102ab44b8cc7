// Alerts as message boxes, the windows' alert port. Main thread only, but for notices.
#pragma once

#include "lvplat/AlertPort.h"

class QWidget;

namespace lv::plat {

/// Shows each request as an application-modal message box: a stop icon for plain alerts, a
/// caution icon for cautions; the default button (the first unless named) answers Return, the
/// escape button (when named) answers Esc. An alert with autoCloseSeconds ends by itself with the
/// default; one closed without a click answers unansweredButton.
class WidgetAlertPort final : public AlertPort
{
public:
    int run(const AlertRequest& request) override;
    /// Any thread: an information box with an OK button, shown on the main thread once its
    /// loop turns; neither modal nor waited for.
    void notify(const AlertRequest& request) override;
};

/// The property of the application object that a program without a desktop sets to true:
/// the libraries it loads then write their alerts to standard error (TextAlertPort) instead
/// of opening message boxes nobody could answer.
inline constexpr const char* kAlertsAsTextProperty = "lvAlertsAsText";

/// Brings the window (and so the application) to the front.
void bringToFront(QWidget* window);

}  // namespace lv::plat
