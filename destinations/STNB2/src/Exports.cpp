// STNB2.bundle's entry points: the principal class's factory and the settings function the
// manager finds by the name its launcher description gives.
#include "lvdest/DestinationBundleApi.h"
#include "lvdestcommon/BundleGlue.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"
#include "lvplat/NotificationCenter.h"
#include "lvstnb2/NoteRecognition.h"
#include "lvstnb2/STNB2Bundle.h"
#include "lvstnb2/STNB2ConfigWndController.h"

#include <new>

namespace {

// Gives the host a C-style handle onto a C++ run object. STNB2BundleCreate allocates this struct,
// points its base at the shared function table and returns it as an opaque reference; the table's
// functions cast that reference back and forward to the STNB2Bundle it owns, until release deletes
// both. The manager's settings window takes a separate path, with no bundle object, and is kept in
// a global. The entry points run their bodies inside lv::guardCall or lv::guardVoid.
struct NoteBundleObject
{
    LvDestinationBundleObject base;  // first: the host sees only this
    std::unique_ptr<lv::stnb2::STNB2Bundle> bundle;
};

lv::stnb2::STNB2Bundle* bundleOf(LvDestinationBundleRef self)
{
    // The cast relies on base being the first member, so self must be a reference that
    // STNB2BundleCreate returned and that has not been released.
    return reinterpret_cast<NoteBundleObject*>(self)->bundle.get();
}

const LvDestinationBundleInterface kInterface = {
    .size = sizeof(LvDestinationBundleInterface),
    .release =
        [](LvDestinationBundleRef self) {
            lv::guardVoid("STNB2Bundle release",
                          [&] { delete reinterpret_cast<NoteBundleObject*>(self); });
        },
    .initial = [](LvDestinationBundleRef self, const LvPathList* files, std::int32_t opWnd,
                  const char*, void** windowRef) -> std::uint32_t {
        return lv::guardCall("initial:opWnd:configPath:windowRef:", lv::stnb2::kGeneralFailure,
                             [&] {
                                 std::vector<std::string> paths = lv::dest::pathsOf(files);
                                 // A null list is passed on as a null pointer, not as an empty
                                 // vector, so initial can tell the two apart.
                                 return bundleOf(self)->initial(files != nullptr ? &paths : nullptr,
                                                                opWnd, windowRef);
                             });
    },
    .initializeWithFiles = nullptr,
    .runSettingWindow = nullptr,
    .getReturnCode = [](LvDestinationBundleRef self) -> std::int32_t {
        // the code the run ended with; -1 while it has not
        return lv::guardCall("getReturnCode", -1, [&] { return bundleOf(self)->closedWith(); });
    },
    .setAboutMenuItem =
        [](LvDestinationBundleRef self, void* item) {
            lv::guardVoid("setAboutMenuItem:", [&] { bundleOf(self)->setAboutMenuItem(item); });
        },
    .releaseWndController = nullptr,
};

// Owns the window after runSTNB2ConfigForCarbon returns, since its caller receives just a raw
// pointer.
std::unique_ptr<lv::stnb2::STNB2ConfigWndController> g_carbonWindow;

}  // namespace

LV_EXPORT LvDestinationBundleRef STNB2BundleCreate(const LvDestinationHost* host)
{
    return lv::guardCall("STNB2BundleCreate", static_cast<LvDestinationBundleRef>(nullptr), [&] {
        lv::dest::useWindowAlerts();
        // The nothrow form yields null when memory runs out, which becomes a null reference for
        // the host.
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
        lv::dest::useWindowAlerts();
        // On a repeated call the new controller is built first, then the assignment destroys the
        // previous one, so window pointers handed out earlier must not be kept.
        g_carbonWindow = std::make_unique<lv::stnb2::STNB2ConfigWndController>(
            lv::stnb2::STNB2ConfigWndController::OpenedBy::Manager, nullptr,
            [](const char* name, const std::string&) {
                lv::plat::NotificationCenter::defaultCenter().post({name, nullptr, {}});
            });
        g_carbonWindow->showWindow();
        // The caller may pass null; otherwise it receives the controller's window, not the
        // controller itself.
        if (controller != nullptr) {
            *controller = g_carbonWindow->window();
        }
        return 0;
    });
}
