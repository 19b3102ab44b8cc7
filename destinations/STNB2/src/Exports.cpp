// STNB2.bundle's entry points: the principal class's factory and the settings function the
// manager finds by the name its launcher description gives.
#include "lvdest/DestinationBundleApi.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/WidgetAlertPort.h"
#include "lvstnb2/NoteRecognition.h"
#include "lvstnb2/STNB2Bundle.h"
#include "lvstnb2/STNB2ConfigWndController.h"

#include <QApplication>

#include <new>

namespace {

struct NoteBundleObject
{
    LvDestinationBundleObject base;  // first: the host sees only this
    std::unique_ptr<lv::stnb2::STNB2Bundle> bundle;
};

lv::stnb2::STNB2Bundle* bundleOf(LvDestinationBundleRef self)
{
    return reinterpret_cast<NoteBundleObject*>(self)->bundle.get();
}

// Alerts of the bundle appear as message boxes once there is a window system.
void useWindowAlerts()
{
    static lv::plat::WidgetAlertPort port;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        lv::plat::setAlertPort(&port);
    }
}

const LvDestinationBundleInterface kInterface = {
    sizeof(LvDestinationBundleInterface),
    [](LvDestinationBundleRef self) {
        lv::guardVoid("STNB2Bundle release",
                      [&] { delete reinterpret_cast<NoteBundleObject*>(self); });
    },
    [](LvDestinationBundleRef self, const LvPathList* files, std::int32_t opWnd, const char*,
       void** windowRef) -> std::uint32_t {
        return lv::guardCall(
            "initial:opWnd:configPath:windowRef:", lv::stnb2::kGeneralFailure, [&] {
                std::vector<std::string> paths;
                for (std::uint32_t i = 0; files != nullptr && i < files->count; ++i) {
                    if (files->paths[i] != nullptr) {
                        paths.emplace_back(files->paths[i]);
                    }
                }
                return bundleOf(self)->initial(files != nullptr ? &paths : nullptr, opWnd,
                                               windowRef);
            });
    },
    nullptr,
    nullptr,
    nullptr,
    [](LvDestinationBundleRef self, void* item) {
        lv::guardVoid("setAboutMenuItem:", [&] { bundleOf(self)->setAboutMenuItem(item); });
    },
    nullptr,
};

std::unique_ptr<lv::stnb2::STNB2ConfigWndController> g_carbonWindow;

}  // namespace

LV_EXPORT LvDestinationBundleRef STNB2BundleCreate(const LvDestinationHost* host)
{
    return lv::guardCall("STNB2BundleCreate", static_cast<LvDestinationBundleRef>(nullptr), [&] {
        useWindowAlerts();
        auto* object = new (std::nothrow) NoteBundleObject;
        if (object == nullptr) {
            return static_cast<LvDestinationBundleRef>(nullptr);
        }
        object->base.isa = &kInterface;
        lv::stnb2::STNB2Services services;
        services.recognizer = lv::stnb2::libraryRecognizer();
        object->bundle = std::make_unique<lv::stnb2::STNB2Bundle>(host, std::move(services));
        return reinterpret_cast<LvDestinationBundleRef>(object);
    });
}

// The manager opens the settings window through this function and receives the window.
LV_EXPORT int runSTNB2ConfigForCarbon(void** controller)
{
    return lv::guardCall("runSTNB2ConfigForCarbon", -108, [&] {
        useWindowAlerts();
        g_carbonWindow = std::make_unique<lv::stnb2::STNB2ConfigWndController>(
            lv::stnb2::STNB2ConfigWndController::OpenedBy::Manager, nullptr,
            [](const char* name, const std::string&) {
                lv::plat::NotificationCenter::defaultCenter().post({name, nullptr, {}});
            });
        g_carbonWindow->showWindow();
        if (controller != nullptr) {
            *controller = g_carbonWindow->window();
        }
        return 0;
    });
}
