// The exported entry points of the Zarer Aror bundle (Bundles/Hopdeck.bundle), found by
// name with dlsym: the principal class's factory and the plain functions.
#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/QMBundle.h"
#include "lvhopdeck/RunState.h"
#include "lvhopdeckapi/QMBundleApi.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"
#include "lvplat/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/WidgetAlertPort.h"

#include <QApplication>

#include <new>
#include <optional>
#include <vector>

namespace {

using lv::hopdeck::QMBundle;
namespace fs = std::filesystem;

// Ties the C handle to the C++ object: a QMBundleRef given to the host points at the
// QMBundleObject base of this struct, so a cast back reaches the bundle stored beside it.
struct Instance : QMBundleObject
{
    QMBundle bundle;
};

// The cast is unchecked, so ref must be a non-null handle that came from newInstance() and has not
// been released yet.
QMBundle& self(QMBundleRef ref) { return static_cast<Instance*>(ref)->bundle; }

// Keeps "no list" apart from "an empty list". A null list, or null paths with a count of 2, gives
// nullopt, while null paths with a count of 0 gives an empty vector.
std::optional<std::vector<fs::path>> filesOf(const QMFileList* list)
{
    if (list == nullptr || (list->paths == nullptr && list->count != 0)) {
        return std::nullopt;
    }
    std::vector<fs::path> files;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        // A null entry becomes an empty path instead of being dropped, so the result has exactly
        // count elements and each keeps its index.
        files.emplace_back(list->paths[i] != nullptr ? list->paths[i] : "");
    }
    return files;
}

std::uint32_t sendFiles(QMBundle& bundle, const QMFileList* list)
{
    const std::optional<std::vector<fs::path>> files = filesOf(list);
    // The bundle sees a null pointer when there was no usable list. Otherwise the pointer is to a
    // local vector that lives only until this call returns.
    return bundle.sendFileURLs(files ? &*files : nullptr);
}

Instance* qmBundle = nullptr;      // the plain path's instance, made by initial()
Instance* g_objectPath = nullptr;  // the instance the factory made last, until released

const QMBundleInterface kInterface = {
    .size = sizeof(QMBundleInterface),
    .release =
        [](QMBundleRef ref) {
            lv::guardVoid("QMBundle release", [&] {
                // Cleared before the delete, so that a process event still waiting in the main
                // loop cannot pick a freed instance. Releasing an older instance leaves the
                // pointer to a newer one alone.
                if (g_objectPath == ref) {
                    g_objectPath = nullptr;
                }
                delete static_cast<Instance*>(ref);
            });
        },
    .loadNibFile =
        [](QMBundleRef ref) {
            return lv::guardCall("QMBundle loadNibFile", std::uint32_t{kQMErrNibNotLoaded},
                                 [&] { return self(ref).loadNibFile(); });
        },
    .sendFileURLs =
        [](QMBundleRef ref, const QMFileList* files) {
            return lv::guardCall("QMBundle sendFileURLs", std::uint32_t{kQMErrNoFiles},
                                 [&] { return sendFiles(self(ref), files); });
        },
    .runQMBundle =
        [](QMBundleRef ref, QMParam* param) {
            return lv::guardCall("QMBundle runQMBundle", std::uint32_t{kQMErrNoDestination},
                                 [&] { return self(ref).runQMBundle(param); });
        },
    .getQMStatus = [](QMBundleRef ref) { return self(ref).getQMStatus(); },
    .getRetCode = [](QMBundleRef ref) { return self(ref).getRetCode(); },
    .getBoolShowQM =
        [](QMBundleRef ref) { return static_cast<std::int8_t>(self(ref).getBoolShowQM()); },
    .initBoolShowQM = [](QMBundleRef ref) { self(ref).initBoolShowQM(); },
    .dealApplicationDidLaunched =
        [](QMBundleRef ref, const QMProcessSerialNumber* psn, const char* location) {
            lv::guardVoid("QMBundle dealApplicationDidLaunched",
                          [&] { self(ref).dealApplicationDidLaunched(psn, location); });
        },
    .dealApplicationTerminated =
        [](QMBundleRef ref, const QMProcessSerialNumber* psn) {
            lv::guardVoid("QMBundle dealApplicationTerminated",
                          [&] { self(ref).dealApplicationTerminated(psn); });
        },
    .applicationWillBecomeActive =
        [](QMBundleRef ref) {
            lv::guardVoid("QMBundle applicationWillBecomeActive",
                          [&] { self(ref).applicationWillBecomeActive(); });
        },
};

// The bundle's own alert port once it runs among windows. Its questions go to the host
// (runAlertOnHost), so this port only shows the notices its platform code sends, such as a
// help page that cannot be shown; anything run on it goes to the port it replaced, as before.
class NoticeWindows final : public lv::plat::AlertPort
{
public:
    // Holds only a reference, so the replaced port has to live as long as this one, which is never
    // deleted.
    explicit NoticeWindows(lv::plat::AlertPort& before) : m_before(before) {}
    int run(const lv::plat::AlertRequest& request) override { return m_before.run(request); }
    void notify(const lv::plat::AlertRequest& request) override { m_windows.notify(request); }

private:
    lv::plat::AlertPort& m_before;
    lv::plat::WidgetAlertPort m_windows;
};

void showNoticesInWindows()
{
    // Widgets need a QApplication. With no application object, or one that is only a
    // QCoreApplication, the current port stays in place.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    // made once, over the port in place then; outlives the threads that send notices
    static NoticeWindows* port = new NoticeWindows(lv::plat::alertPort());
    // Runs for each new instance, but a second call installs the same object again, so the port
    // never ends up wrapping itself.
    lv::plat::setAlertPort(port);
}

Instance* newInstance()
{
    showNoticesInWindows();
    // A failed allocation gives null here, which both callers have to expect; an exception from
    // the constructor still passes through to their guard.
    auto* instance = new (std::nothrow) Instance;
    if (instance != nullptr) {
        // The host calls through this table, so it has to be set before the handle leaves this
        // function.
        instance->isa = &kInterface;
    }
    return instance;
}

// The bundle starts destinations itself; their launch and end reach the instance of the
// run like the host's own reports do.
void watchOwnLaunches()
{
    // The handler only queues a copy of the event; the instance is touched later, when the main
    // loop runs the closure.
    lv::plat::setProcessEventHandler([](const lv::plat::ProcessEvent& event) {
        (void)lv::plat::MainLoop::post([event] {
            // Chosen when the closure runs, not when the event arrived, so an instance released in
            // between is not used. The factory's instance wins over the one from initial(), and
            // with neither the event is dropped.
            Instance* target = g_objectPath != nullptr ? g_objectPath : qmBundle;
            if (target == nullptr) {
                return;
            }
            // The process id travels in the second field with the first left at 0, so pid 4321
            // becomes {0, 4321}.
            const QMProcessSerialNumber psn{0, static_cast<std::uint32_t>(event.pid)};
            if (event.kind == lv::plat::ProcessEvent::Kind::Launched) {
                target->bundle.dealApplicationDidLaunched(&psn, event.location.c_str());
            } else {
                target->bundle.dealApplicationTerminated(&psn);
            }
        });
    });
}

}  // namespace

LV_EXPORT QMBundleRef QMBundleCreate(const QMHostServices* services)
{
    return lv::guardCall("QMBundleCreate", static_cast<QMBundleRef>(nullptr), [&]() -> QMBundleRef {
        // Comes before the instance is built, so the services are already in place for its
        // constructor. The table itself is copied, but its functions and context must stay valid;
        // a null pointer drops an earlier table.
        lv::hopdeck::setHostServices(services);
        Instance* instance = newInstance();
        if (instance != nullptr) {
            g_objectPath = instance;
            watchOwnLaunches();
        }
        return instance;
    });
}

// Must come before setFiles() and runQMBundle(). The result is 0 even if no instance could be
// made; that shows up later, when setFiles() returns kQMErrNibNotLoaded.
LV_EXPORT std::int32_t initial(QMActionCallback callback)
{
    return lv::guardCall("initial", std::int32_t{0}, [&] {
        qmBundle = newInstance();
        lv::hopdeck::staticCallBack = callback;
        watchOwnLaunches();
        return std::int32_t{0};
    });
}

LV_EXPORT std::uint32_t setFiles(const QMFileList* files)
{
    return lv::guardCall("setFiles", std::uint32_t{kQMErrNibNotLoaded}, [&]() -> std::uint32_t {
        if (qmBundle == nullptr) {
            return kQMErrNibNotLoaded;
        }
        qmBundle->bundle.initBoolShowQM();
        const std::uint32_t rc = qmBundle->bundle.loadNibFile();
        if (rc != 0) {
            lv::hopdeck::qmLog("setFiles():loadNibFile failed");
            // A failed load discards the instance, so runQMBundle() then returns at once and
            // initial() has to be called again before another try.
            delete qmBundle;
            qmBundle = nullptr;
            return rc;
        }
        (void)sendFiles(qmBundle->bundle, files);
        // Only a missing instance or a failed load is reported; the result of handing over the
        // files is dropped, so an unusable list still ends in 0.
        return 0;
    });
}

LV_EXPORT std::int32_t getPlistConfig()
{
    lv::hopdeck::qmLog("getPlistConfig()");
    return 0;
}

LV_EXPORT std::int32_t runQMBundle(QMParam* param)
{
    // Blocks in the main loop until the run is over. The return value is 0 with or without an
    // instance, so the outcome reaches the caller only through param.
    return lv::guardCall("runQMBundle", std::int32_t{0}, [&] {
        if (qmBundle == nullptr) {
            return std::int32_t{0};
        }
        QMBundle& bundle = qmBundle->bundle;
        // A null param is allowed: the device number is then 0 and nothing is written back at the
        // end.
        const std::uint8_t device = param != nullptr ? param->nDeviceNumber : 0;
        auto& center = lv::plat::NotificationCenter::defaultCenter();
        center.post({lv::hopdeck::kNotifyDeviceNumber, nullptr,
                     std::make_shared<const lv::plist::Dict>(
                         lv::plist::Dict{{"LV_DEVICE_NUMBER", static_cast<int>(device)}})});
        center.post({lv::hopdeck::kNotifyInitButtons, nullptr, nullptr});
        center.post({lv::hopdeck::kNotifyShowWindow, nullptr, nullptr});
        lv::hopdeck::staticQMWindowExist = 1;
        // The bundle never stops this loop itself: the host's callback, reached through
        // LvQuit once the run has closed, does.
        bundle.setQuitOnClose(true);
        (void)lv::plat::MainLoop::run();
        bundle.setQuitOnClose(false);
        lv::hopdeck::staticQMWindowExist = 0;
        // Read after the loop has ended, when the user's choices are final. bDeleteFiles is only
        // ever raised to 1; for other return codes it keeps the value the caller put there.
        if (param != nullptr) {
            param->bShowNextTime = static_cast<std::uint8_t>(bundle.getBoolShowQM());
            if (bundle.getRetCode() == kQMRetClosedDeleteFiles) {
                param->bDeleteFiles = 1;
            }
        }
        return std::int32_t{0};
    });
}

LV_EXPORT std::int32_t releaseQMBundle()
{
    lv::guardVoid("releaseQMBundle", [] {
        // Dropped first, and even when there is no instance, so the host's callback is no longer
        // set while the bundle is torn down.
        lv::hopdeck::staticCallBack = nullptr;
        if (qmBundle != nullptr) {
            // Has to precede the delete, since it works on the live bundle. Nulling the pointer
            // afterwards makes a repeated call harmless.
            qmBundle->bundle.removeValues();
            delete qmBundle;
            qmBundle = nullptr;
        }
    });
    return 0;
}
