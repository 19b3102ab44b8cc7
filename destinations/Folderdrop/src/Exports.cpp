// Folderdrop.bundle's entry points: the principal class's factory and the three plain
// functions a host binds by name.
#include "lvdest/DestinationBundleApi.h"
#include "lvdestcommon/BundleGlue.h"
#include "lvfolder/STFBundle.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"
#include "lvplat/WidgetAlertPort.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <new>

namespace {

struct FolderBundleObject
{
    LvDestinationBundleObject base;  // first: the host sees only this
    std::unique_ptr<lv::folder::STFBundle> bundle;
};

lv::folder::STFBundle* bundleOf(LvDestinationBundleRef self)
{
    return reinterpret_cast<FolderBundleObject*>(self)->bundle.get();
}

const LvDestinationBundleInterface kInterface = {
    .size = sizeof(LvDestinationBundleInterface),
    .release =
        [](LvDestinationBundleRef self) {
            lv::guardVoid("STFBundle release",
                          [&] { delete reinterpret_cast<FolderBundleObject*>(self); });
        },
    .initial = nullptr,
    .initializeWithFiles = [](LvDestinationBundleRef self,
                              const LvPathList* files) -> std::uint32_t {
        return lv::guardCall("initializeWithFiles:", 0u, [&] {
            return static_cast<std::uint32_t>(
                bundleOf(self)->initializeWithFiles(lv::dest::pathsOf(files)));
        });
    },
    .runSettingWindow = [](LvDestinationBundleRef self) -> std::uint32_t {
        return lv::guardCall("runSettingWindow", 0u, [&] {
            return static_cast<std::uint32_t>(bundleOf(self)->runSettingWindow());
        });
    },
    .getReturnCode = [](LvDestinationBundleRef self) -> std::int32_t {
        return lv::guardCall("getReturnCode", 1, [&] { return bundleOf(self)->getReturnCode(); });
    },
    .setAboutMenuItem = nullptr,
    .releaseWndController = nullptr,
};

// The plain functions' instance and the loop runSettingWindow runs.
std::unique_ptr<lv::folder::STFBundle> g_stfBundle;
QEventLoop* g_loop = nullptr;

// The run that the manager's settings window opened, while its window is up.
lv::folder::STFBundle* g_settingsRun = nullptr;

QWidget* settingsRunWindow()
{
    return g_settingsRun != nullptr && g_settingsRun->engine() != nullptr
               ? g_settingsRun->engine()->window().window()
               : nullptr;
}

// Ends the settings run once its window has closed (hidden by the program, not minimised):
// its engine would otherwise answer the next run's notifications of this bundle too.
// Deleted from the event loop, after the closing click has returned.
class SettingsRunEnd final : public QObject
{
public:
    explicit SettingsRunEnd(QWidget* window) : QObject(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, [] {
                delete g_settingsRun;
                g_settingsRun = nullptr;
            });
            deleteLater();
        }
        return false;
    }
};

}  // namespace

LV_EXPORT LvDestinationBundleRef STFBundleCreate(const LvDestinationHost* host)
{
    return lv::guardCall("STFBundleCreate", static_cast<LvDestinationBundleRef>(nullptr), [&] {
        lv::dest::useWindowAlerts();
        auto* object = new (std::nothrow) FolderBundleObject;
        if (object == nullptr) {
            return static_cast<LvDestinationBundleRef>(nullptr);
        }
        object->base.isa = &kInterface;
        object->bundle = std::make_unique<lv::folder::STFBundle>(host);
        return reinterpret_cast<LvDestinationBundleRef>(object);
    });
}

LV_EXPORT int initializeWithFiles(const LvPathList* files)
{
    return lv::guardCall("initializeWithFiles", 0, [&] {
        lv::dest::useWindowAlerts();
        LvDestinationHost host{};
        host.size = sizeof host;
        host.postNotification = [](void*, const char* name, const char*, std::size_t) {
            if (name != nullptr && std::string(name) == lv::folder::kApplicationReturnCode &&
                g_loop != nullptr) {
                g_loop->quit();
            }
        };
        g_stfBundle = std::make_unique<lv::folder::STFBundle>(&host);
        return g_stfBundle->initializeWithFiles(lv::dest::pathsOf(files));
    });
}

LV_EXPORT int runSettingWindow()
{
    return lv::guardCall("runSettingWindow", 0, [&] {
        if (!g_stfBundle) {
            return 0;
        }
        (void)g_stfBundle->runSettingWindow();
        QEventLoop loop;
        g_loop = &loop;
        loop.exec();  // until the run's code is reported
        g_loop = nullptr;
        return 0;
    });
}

LV_EXPORT int terminateBundle()
{
    return lv::guardCall("terminateBundle", 0, [&] {
        g_stfBundle.reset();
        return 0;
    });
}

// The manager's settings window opens ours: the folder window on where the files go alone,
// as the Zarer Aror's settings button opens it. The window stays the bundle's own: *out is
// left null, so the manager neither waits for it nor deletes it. 0.
LV_EXPORT int runSTFConfig(void** out)
{
    return lv::guardCall("runSTFConfig", 0, [&] {
        if (out != nullptr) {
            *out = nullptr;
        }
        lv::dest::useWindowAlerts();
        if (QWidget* open = settingsRunWindow(); open != nullptr && open->isVisible()) {
            lv::plat::bringToFront(open);
            return 0;
        }
        delete g_settingsRun;
        g_settingsRun = new lv::folder::STFBundle(nullptr);
        (void)g_settingsRun->initializeWithFiles({});
        (void)g_settingsRun->runSettingWindow();
        if (QWidget* window = settingsRunWindow(); window != nullptr) {
            window->installEventFilter(new SettingsRunEnd(window));
        }
        return 0;
    });
}
