// The Zarer Aror's principal class: the run cycle between the host and the run's window.
#include "lvhopdeck/QMBundle.h"

#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/QMFiles.h"
#include "lvhopdeck/QMRunViews.h"
#include "lvhopdeck/RunState.h"
#include "lvplat/MainLoop.h"

namespace lv::hopdeck {

namespace fs = std::filesystem;
using lv::plat::Notification;
using lv::plat::NotificationCenter;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

void post(const char* name, Dict userInfo = {}, bool withInfo = true)
{
    Notification n{name, nullptr, nullptr};
    if (withInfo) {
        n.userInfo = std::make_shared<const Dict>(std::move(userInfo));
    }
    NotificationCenter::defaultCenter().post(n);
}

std::int32_t intIn(const Notification& n, const char* key)
{
    if (!n.userInfo) {
        return 0;
    }
    const auto it = n.userInfo->find(key);
    std::int32_t value = 0;
    if (it != n.userInfo->end()) {
        if (const bool* b = it->second.asBool()) {
            value = *b ? 1 : 0;
        } else {
            (void)it->second.toInt32(&value);
        }
    }
    return value;
}

Dict psnInfo(const QMProcessSerialNumber& psn)
{
    return Dict{
        {"NSApplicationProcessSerialNumberLow", static_cast<long long>(psn.lowLongOfPSN)},
        {"NSApplicationProcessSerialNumberHigh", static_cast<long long>(psn.highLongOfPSN)}};
}

}  // namespace

QMBundle::QMBundle()
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kNotifyBundleReturnCode, nullptr,
                       [this](const Notification& n) { dealNotificationOfBundleReturn(n); });
    center.addObserver(this, kNotifyShowNextTime, nullptr,
                       [this](const Notification& n) { dealNotificationOfShowQM(n); });
}

QMBundle::~QMBundle()
{
    m_alive.reset();
    removeValues();
    m_retiredViews.clear();
    m_views.reset();
}

std::uint32_t QMBundle::loadNibFile()
{
    // The last run's window may still be on the call stack (a run started again from its
    // own "QMCLOSE"): it goes once the event loop comes back.
    if (m_views) {
        m_retiredViews.push_back(std::move(m_views));
        (void)lv::plat::MainLoop::post([this, alive = std::weak_ptr<bool>(m_alive)] {
            if (alive.lock()) {
                m_retiredViews.clear();
            }
        });
    }
    m_views = loadQMMainMenu();
    if (!m_views) {
        qmLog("[NSBundle loadNibNamed: owner:] failed");
        qmLog("Please check the existence of nib file in bundle");
        return kQMErrNibNotLoaded;
    }
    return 0;
}

std::uint32_t QMBundle::sendFileURLs(const std::vector<fs::path>* files)
{
    auto list = std::make_shared<QMFiles>();
    m_qmFiles = list;
    const std::int32_t rc = list->setFileURLs(files);
    if (rc != 0) {
        qmLog("setFileURLs failed");
        return static_cast<std::uint32_t>(rc);
    }
    if (m_views) {
        m_views->getFileURLs(list);
    }
    return 0;
}

std::uint32_t QMBundle::runQMBundle(const QMParam* param)
{
    g_errCodeInLaunch = 0;
    std::uint8_t device = 0;
    if (param != nullptr) {
        g_bSizeLagerThanBiz = static_cast<char>(param->bSizeLagerThanBiz);
        g_bDoubleScan = static_cast<char>(param->bDoubleScan);
        g_nResolution = param->nResolution;
        // A copy for the run: the host's list may go before the run ends.
        g_arrBizTempFile.clear();
        if (const QMFileList* cards = param->arrBizTempFile; cards && cards->paths) {
            for (std::uint32_t i = 0; i < cards->count; ++i) {
                g_arrBizTempFile.emplace_back(cards->paths[i] ? cards->paths[i] : "");
            }
        }
        device = param->nDeviceNumber;
    }
    if (!m_views) {
        // No window could be made for this run (the host has no widget application): the
        // run ends on the next turn of the event loop keeping the files, rather than leaving
        // the host waiting for a close that never comes.
        qmLog("runQMBundle: no window to run in, the files are kept");
        (void)lv::plat::MainLoop::post([] {
            post(kNotifyBundleReturnCode,
                 Dict{{kReturnCodeKey, static_cast<int>(kQMRetClosedKeepFiles)}});
        });
        return kQMErrNibNotLoaded;
    }
    post(kNotifyDeviceNumber, Dict{{"LV_DEVICE_NUMBER", static_cast<int>(device)}});
    post(kNotifyInitButtons, {}, false);
    if (g_errCodeInLaunch != 0) {
        return static_cast<std::uint32_t>(g_errCodeInLaunch);
    }
    post(kNotifyShowWindow, {}, false);
    staticQMWindowExist = 1;
    return 0;
}

std::uint32_t QMBundle::getQMStatus() const { return g_nStatus; }

void QMBundle::dealNotificationOfBundleReturn(const Notification& notification)
{
    m_iQMRetCode = intIn(notification, kReturnCodeKey);
    postToHost("QMCLOSE");
    if (m_quitOnClose) {
        m_quitOnClose = false;
        LvQuit(nullptr);
    }
}

void QMBundle::dealNotificationOfShowQM(const Notification& notification)
{
    m_bShowHopdeck = intIn(notification, "BUNDLE_SHOW_QM") != 0 ? 1 : 0;
}

void QMBundle::dealApplicationDidLaunched(const QMProcessSerialNumber* psn,
                                          const char* bundleLocation)
{
    if (psn == nullptr || bundleLocation == nullptr || *bundleLocation == 0) {
        return;  // no bundle location, no path to report
    }
    Dict info = psnInfo(*psn);
    info.emplace("NSApplicationPath", std::string(bundleLocation));
    post(kNotifyAppLaunched, std::move(info));
}

void QMBundle::dealApplicationTerminated(const QMProcessSerialNumber* psn)
{
    if (psn != nullptr) {
        post(kNotifyAppTerminal, psnInfo(*psn));
    }
}

void QMBundle::applicationWillBecomeActive() { post(kNotifyAppActive, {}, false); }

void QMBundle::LvQuit(void* sender)
{
    if (staticCallBack != nullptr) {
        staticCallBack(this, "LvQuit:", sender);
    }
}

void QMBundle::removeValues()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    m_qmFiles.reset();
}

}  // namespace lv::hopdeck
