// Stand-in for the Zarer Aror's window: the list is built for real, the run ends keeping
// the files because there is no window to choose a destination in.
#include "QMWindowStandIn.h"

#include "lvhopdeck/DestinationList.h"
#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/QMBundle.h"
#include "lvhopdeck/QMFiles.h"
#include "lvhopdeck/RunState.h"
#include "lvplat/MainLoop.h"

namespace lv::hopdeck {

using lv::plat::Notification;
using lv::plat::NotificationCenter;
using lv::plist::Array;
using lv::plist::Dict;

// The caller owns the object only through the base type, and from construction on it is driven by
// notifications alone.
std::unique_ptr<QMRunViews> loadQMMainMenu() { return std::make_unique<QMWindowStandIn>(); }

QMWindowStandIn::QMWindowStandIn()
{
    // A list that builds well only gets logged; it is the show notification that ends the run. A
    // failed list ends it from buildList, so the close may be asked for twice.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kNotifyInitButtons, nullptr,
                       [this](const Notification&) { buildList(); });
    center.addObserver(this, kNotifyShowWindow, nullptr,
                       [this](const Notification&) { closeKeepingFilesLater(); });
    center.addObserver(this, kNotifyCloseWindow, nullptr,
                       [this](const Notification& n) { closeQMWindow(n); });
}

QMWindowStandIn::~QMWindowStandIn()
{
    *m_alive = false;
    // The observers capture this, so they must be gone before the object is.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void QMWindowStandIn::getFileURLs(std::shared_ptr<QMFiles> files) { m_qmFiles = std::move(files); }

void QMWindowStandIn::buildList()
{
    Array records;
    const std::int32_t rc = CreateAppList(&records, true);
    if (rc != 0) {
        // The customization is dropped with a failed list, so the next run starts without it.
        RemoveQMSetting();
        // The close that follows carries the ordinary keep-files code, so the list error travels
        // in this global instead.
        g_errCodeInLaunch = rc;
        qmLog("createAppListToAdded, CreateAppList err:[" + std::to_string(rc) + "]");
        closeKeepingFilesLater();
        return;
    }
    // Without a files object or a path list the count is 0; it serves the log line only.
    const std::size_t files =
        m_qmFiles && m_qmFiles->createGetFilePaths() ? m_qmFiles->createGetFilePaths()->size() : 0;
    qmLog("Hopdeck: " + std::to_string(records.size()) + " destination(s) for " +
          std::to_string(files) + " file(s); no window to choose one in, the files are kept");
}

void QMWindowStandIn::closeKeepingFilesLater()
{
    // After a failed list, a later show notification stops here, so one close is posted, not two.
    if (m_closing) {
        return;
    }
    m_closing = true;
    // The run ends in the host's event loop, after runQMBundle has returned.
    (void)lv::plat::MainLoop::post([alive = std::weak_ptr<bool>(m_alive)] {
        // The task holds a weak pointer and not this, so a task that outlives the object finds
        // nothing to lock and posts nothing.
        if (const auto still = alive.lock(); still && *still) {
            NotificationCenter::defaultCenter().post(
                Notification{kNotifyCloseWindow, nullptr,
                             std::make_shared<const Dict>(
                                 Dict{{kReturnCodeKey, static_cast<int>(kQMRetClosedKeepFiles)}})});
        }
    });
}

void QMWindowStandIn::closeQMWindow(const Notification& notification)
{
    // Only the return code is passed on; without one the dictionary goes out empty.
    Dict info;
    if (notification.userInfo) {
        if (const auto it = notification.userInfo->find(kReturnCodeKey);
            it != notification.userInfo->end()) {
            info.emplace(kReturnCodeKey, it->second);
        }
    }
    // Unregistering first means a second close notification can't report a second result for the
    // same run.
    NotificationCenter::defaultCenter().removeObserver(this);
    NotificationCenter::defaultCenter().post(Notification{
        kNotifyBundleReturnCode, nullptr, std::make_shared<const Dict>(std::move(info))});
}

}  // namespace lv::hopdeck
