// The preferences window.
#include "lvui/LvPreferencesWndController.h"

#include "WindowSupport.h"

#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvui/Forms.h"

#include <QCheckBox>
#include <QPushButton>

namespace lv::ui {

// The configuration stays open for as long as the window does: openWindow() opens it, and
// closeWindow() writes the choice back and closes it.
LvPreferencesWndController::LvPreferencesWndController(lv::coord::MonitorPort& port)
    : LvMonitorWndController(forms()), m_port(port)
{
    setDialogKeys(true);  // Esc closes the window (saving its choice) as the close box does
}

// The configuration is opened before the form, so a form that fails to load has to close it again
// on the way out.
std::int32_t LvPreferencesWndController::openWindow()
{
    if (NConfigMethods::OpenConfig(lv::core::appState().m_ucHardWareType.load()) != 0) {
        MsgAlert("Open configuration failed!", "General Error Occured!", 0);
        return lv::plat::kWndGeneralFailure;
    }
    const bool firstLoad = window() == nullptr;
    const std::int32_t r = open("PreferencesWindow");
    if (r != 0) {
        NConfigMethods::CloseConfig();
        MsgAlert("Preferences Window Failed to Open!", "System Error Occured!", support::low16(r));
        return r;
    }
    if (firstLoad) {
        m_nibCheckBox = window()->findChild<QCheckBox*>("m_nibCheckBox");
        if (auto* help = window()->findChild<QPushButton*>("m_btnHelp")) {
            QObject::connect(help, &QPushButton::clicked, this, [this] { helpAction(); });
        }
    }
    // Stays 0 when the value cannot be read, which leaves the box unticked; only a stored 1 ticks
    // it.
    long show = 0;
    (void)NConfigMethods::GetConfig(kCfgShowScanWindow, &show);
    if (m_nibCheckBox != nullptr) {
        m_nibCheckBox->setChecked(show == 1);
    }
    // Sized before it is centred, since repositionWindow() works from the current size.
    window()->adjustSize();
    repositionWindow(nullptr);
    window()->show();
    m_bIsWindowOpened = 1;
    return 0;
}

void LvPreferencesWndController::closeWindow()
{
    // Without this test a second call would write and close the configuration again and report the
    // closing twice.
    if (m_bIsWindowOpened == 0) {
        return;
    }
    m_bIsWindowOpened = 0;
    const long show = m_nibCheckBox != nullptr && m_nibCheckBox->isChecked() ? 1 : 0;
    (void)NConfigMethods::SetConfig(kCfgShowScanWindow, show);
    (void)NConfigMethods::SaveConfig(kCfgShowScanWindow);
    NConfigMethods::CloseConfig();
    if (window() != nullptr) {
        window()->hide();
    }
    m_port.windowClosed(lv::coord::WindowId::Preferences);  // the status ends, the icon follows
}

void LvPreferencesWndController::helpAction()
{
    (void)LocateHelpPage(support::textOr("DlgPrefHlpURL").toStdString().c_str(), nullptr);
}

// Closing from here saves the choice as well. The window is hidden by then, so the close event is
// refused and the form is kept.
bool LvPreferencesWndController::windowShouldClose()
{
    closeWindow();
    return false;
}

}  // namespace lv::ui
