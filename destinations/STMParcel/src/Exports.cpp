// STMParcel.bundle's entry points: the principal class's factory and the settings function
// the manager's settings window calls by the name in MailRelay's description.
#include "lvdest/DestinationBundleApi.h"
#include "lvdestcommon/BundleGlue.h"
#include "lvmail/STMConfigWindowController.h"
#include "lvmail/STMMainController.h"
#include "lvmail/STMParcel.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"

#include <new>

namespace {

struct MailBundleObject
{
    LvDestinationBundleObject base;  // first: the host sees only this
    LvDestinationHost host{};
    std::unique_ptr<lv::mail::STMParcel> parcel;
};

MailBundleObject* objectOf(LvDestinationBundleRef self)
{
    return reinterpret_cast<MailBundleObject*>(self);
}

// The run's program as the host table offers it: its notifications and its end.
lv::mail::ParcelHost hostOf(const LvDestinationHost& table)
{
    lv::mail::ParcelHost host = lv::mail::currentHost();
    if (table.terminate != nullptr) {
        host.terminate = [table] { table.terminate(table.context); };
    }
    if (table.postNotification != nullptr) {
        host.post = [table](const std::string& name, const lv::plist::Dict* info) {
            std::string xml;
            if (info != nullptr && lv::plist::toXml(lv::plist::Value(*info), &xml) != 0) {
                xml.clear();
            }
            table.postNotification(table.context, name.c_str(),
                                   info != nullptr ? xml.c_str() : nullptr, xml.size());
        };
    }
    return host;
}

const LvDestinationBundleInterface kInterface = {
    .size = sizeof(LvDestinationBundleInterface),
    .release =
        [](LvDestinationBundleRef self) {
            lv::guardVoid("STMParcel release", [&] { delete objectOf(self); });
        },
    .initial = [](LvDestinationBundleRef self, const LvPathList* files, std::int32_t opWnd,
                  const char*, void** windowRef) -> std::uint32_t {
        // the configuration path is not used: the preference file is chosen by host
        return lv::guardCall("initial:opWnd:configPath:", lv::mail::kNothingDone, [&] {
            const std::vector<std::string> paths = lv::dest::pathsOf(files);
            const std::vector<std::string>* list = files != nullptr ? &paths : nullptr;
            lv::mail::STMParcel& parcel = *objectOf(self)->parcel;
            if (windowRef == nullptr) {
                return parcel.initial(list, opWnd);  // MailRelay
            }
            QWidget* window = nullptr;
            const std::uint32_t rc = parcel.initial(list, opWnd, &window);  // the Zarer Aror
            *windowRef = window;
            return rc;
        });
    },
    .initializeWithFiles = nullptr,
    .runSettingWindow = nullptr,
    .getReturnCode = [](LvDestinationBundleRef self) -> std::int32_t {
        // the code the attach window's run ended with; -1 while none has
        return lv::guardCall("getReturnCode", -1, [&] {
            const lv::mail::STMMainController* main = objectOf(self)->parcel->mainController();
            return main != nullptr ? main->closedWith() : -1;
        });
    },
    .setAboutMenuItem = nullptr,
    .releaseWndController = nullptr,
};

}  // namespace

LV_EXPORT LvDestinationBundleRef STMParcelCreate(const LvDestinationHost* host)
{
    return lv::guardCall("STMParcelCreate", static_cast<LvDestinationBundleRef>(nullptr), [&] {
        lv::dest::useWindowAlerts();
        auto* object = new (std::nothrow) MailBundleObject;
        if (object == nullptr) {
            return static_cast<LvDestinationBundleRef>(nullptr);
        }
        object->base.isa = &kInterface;
        if (host != nullptr && host->size >= sizeof(LvDestinationHost)) {
            object->host = *host;
        }
        object->parcel = std::make_unique<lv::mail::STMParcel>(hostOf(object->host));
        return reinterpret_cast<LvDestinationBundleRef>(object);
    });
}

// The manager's settings window opens ours: *out receives the window, which the manager
// deletes when it hears the closing; the controller goes with it. 0.
LV_EXPORT int runSTMConfigForCarbon(void** out)
{
    return lv::guardCall("runSTMConfigForCarbon", 0, [&] {
        lv::dest::useWindowAlerts();
        lv::mail::setOpenedByManager(true);
        auto* controller = new lv::mail::STMConfigWindowController(lv::mail::currentHost());
        QWidget* window = controller->window();
        QObject::connect(window, &QObject::destroyed, [controller] {
            controller->forgetWindow();  // deleted by its owner, the manager
            controller->deleteLater();
        });
        controller->repositionWindow(nullptr);
        controller->showWindow();
        if (out != nullptr) {
            *out = window;
        }
        return 0;
    });
}
