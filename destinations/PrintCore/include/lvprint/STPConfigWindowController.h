// The print destination's settings window: one choice (leave the scanned files after
// printing) with OK, Cancel and Help. OK writes both settings files; Cancel, Escape and the
// close box close it unsaved; either way the opener hears that it closed, once. While the
// window is key no menu shortcut acts. Main thread.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvprint/STPPlistInfo.h"

#include <functional>
#include <memory>

class QCheckBox;
class QAbstractButton;
class QPushButton;
class QToolButton;

namespace lv::print {

inline constexpr const char* kNotificationFromSetting = "NotificationFromSetting";
inline constexpr const char* kNotificationFromSettingToHopdeck = "NotificationFromSettingToHopdeck";

/// 1 while settings the manager opened (runSTPConfig) are up; one per process.
bool& gbLaunchFromLv();
/// The bundle's settings object (clPlistInfo), replaced at every entry; may be null.
std::shared_ptr<STPPlistInfo>& clPlistInfo();

class STPConfigWindowController final : public lv::plat::LvMonitorWndController
{
public:
    /// Tells the opener that the window closed: the notification's name and object ("" none).
    using ClosingPoster = std::function<void(const char* name, const char* object)>;

    explicit STPConfigWindowController(ClosingPoster post, PrintHost host = currentHost());
    ~STPConfigWindowController() override;

    /// Makes the window, fills it from the settings files (an error shows its message),
    /// centres and shows it. 0.
    [[nodiscard]] int showWindow();
    /// The settings object (made when missing, -2 when it cannot be), the print settings of
    /// this host read and the setting file read or completed; the check box follows
    /// "STPSaveFile". A failed read's code, -11 without the check box, else 0.
    [[nodiscard]] int getPlistConfig();
    /// The check box (values above 1 taken as 1) stored as "STPSaveFile". -11 or 0.
    [[nodiscard]] int setPlistConfig();

    void configOkButtonAction();
    void configCancelButtonAction();
    void configHelpButtonAction();

    QCheckBox* fileDataCheckBoxOutlet() const { return m_fileDataCheckBoxOutlet; }
    /// The help button the system keeps: the plain one on 10.2, else the round one.
    QAbstractButton* helpButton() const;

private:
    void buildWindow();
    void closeAndTell();

    ClosingPoster m_post;
    PrintHost m_host;
    QCheckBox* m_fileDataCheckBoxOutlet = nullptr;
    QPushButton* m_btnSetWndHelp = nullptr;
    QToolButton* m_btnSetWndHelpFor102 = nullptr;
};

}  // namespace lv::print
