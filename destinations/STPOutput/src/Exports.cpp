// STPOutput.plugin's entry points: setPrintSettings, the plug-in factory, its IUnknown object
// and the dialog-extension object with its ten operations.
#include "lvdest/PrintDialogExtensionApi.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"
#include "lvplat/PropertyList.h"
#include "lvprint/PlugInIds.h"
#include "lvstpoutput/STPOutputPane.h"

#include <filesystem>
#include <new>

namespace {

namespace so = lv::stpoutput;

// Gives the print dialog reference-counted objects whose function tables lead into the pane code.
// The factory looks up the requested type in the bundle's property list and returns an instance
// holding one reference. A query on that instance can then create a separate dialog-extension
// object with its own count. The dialog drives the pane through that second object's table, whose
// pane operations pass through lv::guardCall into lv::stpoutput. Both kinds of object delete
// themselves when their count reaches zero, so a holder must balance each retain with one release.
struct FactoryInstance
{
    const LvIUnknownInterface* vtable;
    std::int32_t refCount;
    LvUUIDBytes factoryId;
};

struct PDEObject
{
    // Stays the first member: the object's address is handed out as an interface pointer, and
    // STPPMRetain and STPPMRelease cast that pointer back to this type.
    const LvPDEInterface* vtable;
    std::int32_t refCount;
};

std::int32_t STPPMRetain(LvPDEObject* self)
{
    if (self != nullptr) {
        ++reinterpret_cast<PDEObject*>(self)->refCount;
    }
    return 0;
}

std::int32_t STPPMRelease(LvPDEObject** self)
{
    // The caller's pointer is cleared below, so a second release through the same variable ends
    // here and does not lower the count twice.
    if (self == nullptr || *self == nullptr) {
        return 0;
    }
    auto* object = reinterpret_cast<PDEObject*>(*self);
    *self = nullptr;
    // The caches go with the object. This ends the life of the title text that STPPrologue handed
    // out from them; a later pane builds them again.
    if (--object->refCount == 0) {
        delete object;
        so::releaseCaches();
    }
    return 0;
}

std::int32_t STPPMGetAPIVersion(LvPDEObject*, LvPDEAPIVersion* version)
{
    *version = {1, 0, 1, 0};
    return 0;
}

// The lambdas capture nothing, so they convert to the plain function pointers the table holds.
// Each hands lv::guardCall its operation's name and LV_PDE_PARAM_ERR along with the call.
const LvPDEInterface kPDEInterface = {
    .retain = &STPPMRetain,
    .release = &STPPMRelease,
    .getAPIVersion = &STPPMGetAPIVersion,
    .prologue =
        [](void** context, std::uint32_t* creator, const char** kind, const char** title,
           std::uint32_t* maxWidth, std::uint32_t* maxHeight) {
            return lv::guardCall("STPPrologue", LV_PDE_PARAM_ERR, [&] {
                return so::STPPrologue(context, creator, kind, title, maxWidth, maxHeight);
            });
        },
    .initialize =
        [](void* context, std::uint32_t* flags, void* reference, void* parentPane,
           LvPrintSession* session) {
            return lv::guardCall("STPInitialize", LV_PDE_PARAM_ERR, [&] {
                return so::STPInitialize(context, flags, reference, parentPane, session);
            });
        },
    .sync =
        [](void* context, LvPrintSession* session, std::uint8_t reinitialize) {
            return lv::guardCall("STPSync", LV_PDE_PARAM_ERR,
                                 [&] { return so::STPSync(context, session, reinitialize); });
        },
    .getSummary =
        [](void* context, LvStringArray** titles, LvStringArray** values) {
            return lv::guardCall("STPGetSummary", LV_PDE_PARAM_ERR,
                                 [&] { return so::STPGetSummary(context, titles, values); });
        },
    .open =
        [](void* context) {
            return lv::guardCall("STPOpen", LV_PDE_PARAM_ERR, [&] { return so::STPOpen(context); });
        },
    .close =
        [](void* context) {
            return lv::guardCall("STPClose", LV_PDE_PARAM_ERR,
                                 [&] { return so::STPClose(context); });
        },
    .terminate =
        [](void* context, std::int32_t status) {
            return lv::guardCall("STPTerminate", LV_PDE_PARAM_ERR,
                                 [&] { return so::STPTerminate(context, status); });
        },
};

std::uint32_t STPIUnknownRetain(void* self)
{
    if (self == nullptr) {
        return 1;
    }
    return static_cast<std::uint32_t>(++static_cast<FactoryInstance*>(self)->refCount);
}

std::uint32_t STPIUnknownRelease(void* self)
{
    if (self == nullptr) {
        return 0;
    }
    auto* instance = static_cast<FactoryInstance*>(self);
    // The count is copied out first, because the instance may already be deleted when the value is
    // returned.
    const std::int32_t count = --instance->refCount;
    if (count == 0) {
        delete instance;
    }
    return static_cast<std::uint32_t>(count);
}

// Both interface ids are parsed on each call. If either fails to parse, or there is nowhere to put
// the result, the answer is LV_E_UNEXPECTED and the output is left alone.
std::int32_t STPQueryInterface(void* self, LvUUIDBytes iid, void** out)
{
    const std::optional<LvUUIDBytes> pde = lv::print::uuidFromString(LV_PDE_INTERFACE_ID);
    const std::optional<LvUUIDBytes> unknown = lv::print::uuidFromString(LV_IUNKNOWN_ID);
    if (!pde || !unknown || out == nullptr) {
        return LV_E_UNEXPECTED;
    }
    if (lv::print::sameUuid(iid, *pde)) {
        // Starts with one reference, which belongs to the caller. The factory instance's own count
        // is not touched, so the two objects may be released in either order.
        auto* object = new (std::nothrow) PDEObject{&kPDEInterface, 1};
        if (object == nullptr) {
            return LV_E_UNEXPECTED;
        }
        *out = object;
        return 0;
    }
    // The same instance is returned under another interface, so it needs one more reference for
    // the new holder.
    if (lv::print::sameUuid(iid, *unknown)) {
        (void)STPIUnknownRetain(self);
        *out = self;
        return 0;
    }
    *out = nullptr;
    return LV_E_NOINTERFACE;
}

const LvIUnknownInterface kIUnknownInterface = {nullptr, &STPQueryInterface, &STPIUnknownRetain,
                                                &STPIUnknownRelease};

}  // namespace

/// The print bundle's settings and callback, kept for the pane.
LV_EXPORT void setPrintSettings(lv::print::STPPlugSetting setting, so::SetPrintInfoFn callback)
{
    lv::guardVoid("setPrintSettings", [&] { so::setPrintSettings(setting, callback); });
}

/// The plug-in factory: an IUnknown object for the print-dialog extensions' type, or null.
LV_EXPORT void* STPCFPlugInFactory(void*, const LvUUIDBytes* type)
{
    // The typed null makes the result void*, matching the lambda's declared return type.
    return lv::guardCall("STPCFPlugInFactory", static_cast<void*>(nullptr), [&]() -> void* {
        const std::string bundle = so::pluginBundle();
        if (bundle.empty() || type == nullptr) {
            return nullptr;
        }
        lv::plist::Value info;
        if (lv::plist::readFile(std::filesystem::path(bundle) / "Contents/Info.plist", &info) !=
            0) {
            return nullptr;
        }
        // CFPlugInTypes maps a type's UUID text to an array of factory ids. A missing table, a
        // missing type or an entry that is no array all end as a null list.
        const lv::plist::Value* types = info.find("CFPlugInTypes");
        const lv::plist::Value* factories =
            types != nullptr ? types->find(lv::print::uuidToString(*type)) : nullptr;
        const lv::plist::Array* list = factories != nullptr ? factories->asArray() : nullptr;
        // The order matters: the list must exist and have an element before its first entry is
        // read. Only that first factory id is used.
        if (list == nullptr || list->empty() || (*list)[0].asString() == nullptr) {
            return nullptr;
        }
        const std::optional<LvUUIDBytes> factoryId =
            lv::print::uuidFromString(*(*list)[0].asString());
        if (!factoryId) {
            return nullptr;
        }
        // The caller owns the one starting reference. When memory runs out the result is null, as
        // for an unknown type.
        return new (std::nothrow) FactoryInstance{&kIUnknownInterface, 1, *factoryId};
    });
}
