// Folderdrop.bundle's entry points: the principal class's factory and the three plain
// functions a host binds by name.
#include "lvdest/DestinationBundleApi.h"
#include "lvfolder/STFBundle.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"
#include "lvplat/WidgetAlertPort.h"

#include <QEventLoop>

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

std::vector<std::string> pathsOf(const LvPathList* files)
{
    std::vector<std::string> paths;
    for (std::uint32_t i = 0; files != nullptr && i < files->count; ++i) {
        if (files->paths[i] != nullptr) {
            paths.emplace_back(files->paths[i]);
        }
    }
    return paths;
}

const LvDestinationBundleInterface kInterface = {
    sizeof(LvDestinationBundleInterface),
    [](LvDestinationBundleRef self) {
        lv::guardVoid("STFBundle release",
                      [&] { delete reinterpret_cast<FolderBundleObject*>(self); });
    },
    nullptr,
    [](LvDestinationBundleRef self, const LvPathList* files) -> std::uint32_t {
        return lv::guardCall("initializeWithFiles:", 0u, [&] {
            return static_cast<std::uint32_t>(bundleOf(self)->initializeWithFiles(pathsOf(files)));
        });
    },
    [](LvDestinationBundleRef self) -> std::uint32_t {
        return lv::guardCall("runSettingWindow", 0u, [&] {
            return static_cast<std::uint32_t>(bundleOf(self)->runSettingWindow());
        });
    },
    [](LvDestinationBundleRef self) -> std::int32_t {
        return lv::guardCall("getReturnCode", 1, [&] { return bundleOf(self)->getReturnCode(); });
    },
    nullptr,
    nullptr,
};

// The plain functions' instance and the loop runSettingWindow runs.
std::unique_ptr<lv::folder::STFBundle> g_stfBundle;
QEventLoop* g_loop = nullptr;

}  // namespace

LV_EXPORT LvDestinationBundleRef STFBundleCreate(const LvDestinationHost* host)
{
    return lv::guardCall("STFBundleCreate", static_cast<LvDestinationBundleRef>(nullptr), [&] {
        lv::plat::useWidgetAlertsWhenWindowed();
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
        lv::plat::useWidgetAlertsWhenWindowed();
        LvDestinationHost host{};
        host.size = sizeof host;
        host.postNotification = [](void*, const char* name, const char*, std::size_t) {
            if (name != nullptr && std::string(name) == lv::folder::kApplicationReturnCode &&
                g_loop != nullptr) {
                g_loop->quit();
            }
        };
        g_stfBundle = std::make_unique<lv::folder::STFBundle>(&host);
        return g_stfBundle->initializeWithFiles(pathsOf(files));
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
