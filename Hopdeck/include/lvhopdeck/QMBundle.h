// The Zarer Aror's principal class: the host makes one instance and, for every scan, hands
// it the result files and a run record; the run ends with the host's local notification
// "QMCLOSE", after which the host reads the run's return code and whether the Zarer Aror is
// to be shown after the next scan. Main thread only.
#pragma once

#include "lvhopdeckapi/QMBundleApi.h"
#include "lvplat/NotificationCenter.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace lv::hopdeck {

class QMFiles;
class QMRunViews;

/// Names of the bundle's own notifications (the bundle's default centre, object null).
inline constexpr const char* kNotifySendFileURLs = "Notify_SendFileURLsToMainContoller";
inline constexpr const char* kNotifyDeviceNumber = "Notify_DeviceNumber";
inline constexpr const char* kNotifyInitButtons = "Notify_InitQMButtonController";
inline constexpr const char* kNotifyShowWindow = "Notify_ShowQMWindow";
inline constexpr const char* kNotifyCloseWindow = "Notify_CloseQMWindow";
inline constexpr const char* kNotifyBundleReturnCode = "Notify_BundleReturnCode";
inline constexpr const char* kNotifyShowNextTime = "Notify_IfShowQMWindowNextTime";
inline constexpr const char* kNotifyAppLaunched = "Notify_AppLaunched";
inline constexpr const char* kNotifyAppTerminal = "Notify_AppTerminal";
inline constexpr const char* kNotifyAppActive = "QMAppActive";
inline constexpr const char* kReturnCodeKey = "BUNDLE_RETURN_CODE";

class QMBundle
{
public:
    /// Shown next time until told otherwise; observes the run's end and the show-next-time
    /// answer on the bundle's default centre.
    QMBundle();
    ~QMBundle();
    QMBundle(const QMBundle&) = delete;
    QMBundle& operator=(const QMBundle&) = delete;

    /// Makes the run's window anew: 0, or 0x10006 when it cannot be made.
    std::uint32_t loadNibFile();
    /// A new file list for the run: 0, or 0x10004 (logged) for none or an empty one.
    std::uint32_t sendFileURLs(const std::vector<std::filesystem::path>* files);
    /// Starts a run: builds the destination list and shows the window. 0; 0x10009 or
    /// 0x1000A with the list's message up instead. The record is read during the call only.
    std::uint32_t runQMBundle(const QMParam* param);

    std::int32_t getRetCode() const { return m_iQMRetCode; }
    signed char getBoolShowQM() const { return m_bShowHopdeck; }
    void initBoolShowQM() { m_bShowHopdeck = 1; }
    /// 170 while a modal alert of the bundle is up, else 187.
    std::uint32_t getQMStatus() const;

    void dealNotificationOfBundleReturn(const lv::plat::Notification& notification);
    void dealNotificationOfShowQM(const lv::plat::Notification& notification);
    /// Posts "Notify_AppLaunched" when the process has a bundle location.
    void dealApplicationDidLaunched(const QMProcessSerialNumber* psn, const char* bundleLocation);
    void dealApplicationTerminated(const QMProcessSerialNumber* psn);
    void applicationWillBecomeActive();
    /// Calls the host's callback given to `initial`, when there is one.
    void LvQuit(void* sender);
    /// Stops observing and drops the file list.
    void removeValues();

    /// Plain path: once "QMCLOSE" is out, the run ends the host's event loop through LvQuit.
    void setQuitOnClose(bool quit) { m_quitOnClose = quit; }

private:
    std::shared_ptr<QMFiles> m_qmFiles;
    std::int32_t m_iQMRetCode = 0;
    signed char m_bShowHopdeck = 1;
    std::unique_ptr<QMRunViews> m_views;
    // Earlier runs' windows, let go on the next turn of the event loop (or with the instance).
    std::vector<std::unique_ptr<QMRunViews>> m_retiredViews;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_quitOnClose = false;
};

}  // namespace lv::hopdeck
