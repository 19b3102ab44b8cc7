// The carrier-sheet plug-in's instances, function table and page-level entry points.
#include "lvp2i/A3Attach.h"

#include "lvp2i/CarrierSheetProcessing.h"
#include "lvp2i/CarrierSheetRecognition.h"
#include "lvp2i/P2iErrors.h"
#include "lvp2i/UniteLog.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Errors.h"
#include "lvplat/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace lv::p2i {

namespace {

namespace fs = std::filesystem;

// Offers carrier-sheet recognition and uniting to a host through a reference-counted plug-in
// instance. A3Factory makes an instance that points at one shared function table, Construct then
// opens the plug-in's bundle and records the locale, and the last release undoes both. The table's
// page entries turn exceptions into failure values and pass the call on to functions that convert
// pages into P2i records, run the processing and, for uniting, copy the result into a new page.
// Paper settings, locale, rotation handle and instance count are plain module variables without
// locks, so threads must not change them concurrently.
A3_PAGESIZE_PROPERTY gPageSizeProperty{};
std::optional<std::string> g_strLocaleID;
int g_factoryInstances = 0;  // instances registered for the factory
void* g_rotationLibrary = nullptr;

// The plug-in's own bundle, held open by an instance once Construct has run.
struct PlugInRef
{
    void* library = nullptr;
};

struct A3AttachInstance
{
    _A3AttachInterfaceStruct* table;  // first: the manager's interface pointer points here
    CFUUIDBytes factoryId;
    // Starts at 1 for the caller of A3Factory. One successful interface query raises it to 2, and
    // then two releases are needed before the instance is deleted.
    std::uint32_t refCount;
    // Null until Construct succeeds; owned by the instance and deleted with it.
    PlugInRef* plugIn;
};

A3AttachInstance* instanceOf(void* self) { return static_cast<A3AttachInstance*>(self); }

// The bundle's library named by its Info.plist, opened once more; null when anything is
// missing.
void* openOwnBundle()
{
    const fs::path bundle = lv::paths::mainBundle() / "Contents/PlugIns/P2IPAIRSET.bundle";
    const std::optional<fs::path> library = lv::plat::bundleExecutable(bundle);
    return library ? lv::plat::openLibrary(*library, lv::plat::kOpenNow | lv::plat::kOpenLocal)
                   : nullptr;
}

std::optional<std::string> currentLocaleId()
{
    // The first variable that gives a usable name wins. A value of "C" or "POSIX" does not end the
    // search: with LC_ALL=C and LANG=fr_FR.UTF-8 the result is "fr_FR".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
            std::string id = v;
            // Drops the encoding and modifier: "de_DE.UTF-8" becomes "de_DE". A value with neither
            // mark stays whole, because substr accepts npos as its length.
            id = id.substr(0, id.find_first_of(".@"));
            if (!id.empty() && id != "C" && id != "POSIX") {
                return id;
            }
        }
    }
    return std::nullopt;
}

std::int32_t queryInterfaceBody(void* self, CFUUIDBytes iid, void** out)
{
    if (out == nullptr) {
        return kNoInterface;
    }
    if (self != nullptr && (iid == kA3AttachInterface || iid == kIUnknownInterface)) {
        // Takes the new holder's reference before the pointer is handed out; each successful query
        // must be matched by a release.
        instanceOf(self)->table->myAddRef(self);
        *out = self;
        return 0;
    }
    *out = nullptr;
    return kNoInterface;
}

std::uint32_t addRefBody(void* self) { return self != nullptr ? ++instanceOf(self)->refCount : 0; }

std::uint32_t releaseBody(void* self)
{
    A3AttachInstance* instance = instanceOf(self);
    if (instance == nullptr) {
        return 0;
    }
    // Returns the references left. At 0 the instance is deleted, so the caller must not use the
    // pointer again.
    if (--instance->refCount != 0) {
        return instance->refCount;
    }
    // Null when Construct never succeeded; there is then no library to close.
    if (instance->plugIn != nullptr) {
        (void)lv::plat::closeLibrary(instance->plugIn->library);
        delete instance->plugIn;
        instance->plugIn = nullptr;
    }
    delete instance;
    --g_factoryInstances;  // the instance leaves its factory
    g_strLocaleID.reset();
    return 0;
}

std::int32_t constructBody(void* self)
{
    A3AttachInstance* instance = instanceOf(self);
    void* library = instance != nullptr ? openOwnBundle() : nullptr;
    if (library == nullptr) {
        return kQDParamErr;
    }
    // The new library is already open here, so a failed open leaves an earlier handle in place.
    // Calling Construct again swaps the handle and closes the old one, which keeps one handle per
    // instance.
    if (instance->plugIn != nullptr) {
        (void)lv::plat::closeLibrary(instance->plugIn->library);
    } else {
        instance->plugIn = new PlugInRef;
    }
    instance->plugIn->library = library;
    g_strLocaleID = currentLocaleId();
    return 0;
}

// The table's entries: boundaries, so no exception leaves them.
std::int32_t myQueryInterface(void* self, CFUUIDBytes iid, void** out)
{
    return lv::guardCall("myQueryInterface", kNoInterface,
                         [&] { return queryInterfaceBody(self, iid, out); });
}

std::uint32_t myAddRef(void* self) { return addRefBody(self); }

std::uint32_t myRelease(void* self)
{
    return lv::guardCall("myRelease", std::uint32_t{0}, [&] { return releaseBody(self); });
}

std::int32_t Construct(void* self)
{
    return lv::guardCall("Construct", std::int32_t{kQDParamErr},
                         [&] { return constructBody(self); });
}

int slotIsCarrierSheet(LVIMG* page, ImageDescription* description, int* processModeOut,
                       bool fixedFrame, int* lineSideOut)
{
    // An exception yields 0, which the caller cannot tell from a page that is no carrier sheet.
    return lv::guardCall("QDIsCarrierSheet", 0, [&] {
        return QDIsCarrierSheet(page, description, processModeOut, fixedFrame, lineSideOut);
    });
}

int slotUniteImages(LVIMG** out, LVIMG* front, ImageDescription* frontDescription, LVIMG* back,
                    ImageDescription* backDescription, int side, int duplex, int direction,
                    bool* blankResult, bool offsetPath, int scannerType, unsigned short languageId)
{
    const int rc = lv::guardCall("QDUniteImages", kQDParamErr, [&] {
        return QDUniteImages(out, front, frontDescription, back, backDescription, side, duplex,
                             direction, blankResult, offsetPath, scannerType, languageId);
    });
    // Covers an exception that left uniteImagesWith before it could dispose of the page. Its
    // ordinary failures have already set *out to null, so nothing is disposed of twice.
    if (rc != 0 && out != nullptr && *out != nullptr) {
        DisposeLVIMG(*out);
        *out = nullptr;
    }
    return rc;
}

std::int32_t slotRotationLibHandle(void* handle) { return SetRotationLibHandle(handle); }

_A3AttachInterfaceStruct g_table = {
    ._reserved = nullptr,
    .myQueryInterface = myQueryInterface,
    .myAddRef = myAddRef,
    .myRelease = myRelease,
    .Construct = Construct,
    .QDIsCarrierSheet = slotIsCarrierSheet,
    .QDUniteImages = slotUniteImages,
    .GetLocalPaperSizeParam = GetLocalPaperSizeParam,
    .SetRotationLibHandle = slotRotationLibHandle,
};

void dispose(LVIMG** out)
{
    DisposeLVIMG(*out);
    *out = nullptr;
}

// The new page made of the united record's valid area.
int pageOfUnited(const _P2IIMG& united, LVIMG** page)
{
    // endX and endY are inclusive, hence the + 1: startX 0 and endX 2549 give a right edge of
    // 2550. The edges must fit the signed 16-bit fields of Rect, so values above 0x7FFF are
    // refused before the casts.
    const int right = united.endX + 1;
    const int bottom = united.endY + 1;
    if (united.data == nullptr || united.startX < 0 || united.startY < 0 || right > 0x7FFF ||
        bottom > 0x7FFF || right <= united.startX || bottom <= united.startY) {
        return kQDParamErr;
    }
    const Rect bounds{static_cast<std::int16_t>(united.startY),
                      static_cast<std::int16_t>(united.startX), static_cast<std::int16_t>(bottom),
                      static_cast<std::int16_t>(right)};
    if (const std::int32_t rc = CreateNewLVIMGPtr(page, &bounds, united.depth); rc != 0) {
        return rc;
    }
    LVIMG* p = *page;
    if (united.rowBytes == p->rowBytes) {
        std::memcpy(p->data, united.data, std::min<std::size_t>(united.size, p->size));
    } else {
        // With different row lengths each row is copied on its own, limited to the shorter row and
        // the smaller height, so neither buffer is overrun.
        const std::size_t row = static_cast<std::size_t>(std::min(united.rowBytes, p->rowBytes));
        const int rows = std::min(united.height, p->height);
        for (int y = 0; y < rows; ++y) {
            std::memcpy(p->data + static_cast<std::size_t>(y) * p->rowBytes,
                        united.data + static_cast<std::size_t>(y) * united.rowBytes, row);
        }
    }
    return 0;
}

// Changes only the size fields; resolution and the rest of the description stay as the caller set
// them.
void describe(ImageDescription* d, const LVIMG& page)
{
    d->width = static_cast<std::uint16_t>(page.width);
    d->height = static_cast<std::uint16_t>(page.height);
    d->dataSize = page.size;
}

}  // namespace

void* A3Factory(void*, const CFUUIDBytes* type)
{
    if (type == nullptr || !(*type == kA3AttachPlugInType)) {
        return nullptr;
    }
    // The nothrow form keeps an exception from crossing the factory boundary: a lack of memory
    // gives null, as does a foreign type. Construct has not run yet, so plugIn is null.
    auto* instance = new (std::nothrow) A3AttachInstance{&g_table, kA3AttachFactory, 1, nullptr};
    if (instance != nullptr) {
        ++g_factoryInstances;  // registered as an instance of its factory
    }
    return instance;
}

int QDIsCarrierSheet(LVIMG* page, ImageDescription* description, int* processModeOut,
                     bool fixedFrame, int* lineSideOut)
{
    // When the input log's settings are unusable the log is switched off and recognition goes on.
    if (LogModeInit() == 0) {
        g_iLogMode = 0;
    }
    if (page == nullptr || description == nullptr || processModeOut == nullptr ||
        page->data == nullptr) {
        return 0;
    }
    _P2IIMG record;
    if (LVIMG2P2IIMG(page, description, &record) != 0) {
        return 0;
    }
    int pageSizeCode = 0;  // found by the mark test, not passed back
    int result = 0;
    if (!fixedFrame) {
        result = p2iunite_isCarrierSheetNewEx(&record, processModeOut, &pageSizeCode, lineSideOut);
    } else {
        if (description->vRes <= 0) {
            return 0;
        }
        // Here the frame takes the whole page length in tenths of a millimetre: 3000 rows at 300
        // dpi are 254 mm, stored as 2540. The check above keeps the division from a zero
        // resolution. This road does not write lineSideOut.
        const OFFSET_OPT frame{
            65, static_cast<std::int32_t>(page->height * 25.4 / description->vRes * 10), 20, 2180};
        result = p2iunite_isCarrierSheet2(&record, processModeOut, &pageSizeCode, &frame, 18);
    }
    return result == 1 ? 1 : 0;
}

int QDUniteImages(LVIMG** out, LVIMG* front, ImageDescription* frontDescription, LVIMG* back,
                  ImageDescription* backDescription, int side, int duplex, int direction,
                  bool* blankResult, bool offsetPath, int scannerType, unsigned short languageId)
{
    return uniteImagesWith(builtInUniteProcessing(), out, front, frontDescription, back,
                           backDescription, side, duplex, direction, blankResult, offsetPath,
                           scannerType, languageId);
}

UniteProcessing builtInUniteProcessing()
{
    return {p2iunite_processCarrierSheetImage, p2iunite_processCarrierSheetImage2};
}

// *out must be initialised on entry: after the null check, each failure return passes its value to
// DisposeLVIMG and sets it to null. On success *out receives a new page that the caller owns.
int uniteImagesWith(const UniteProcessing& processing, LVIMG** out, LVIMG* front,
                    ImageDescription* frontDescription, LVIMG* back,
                    ImageDescription* backDescription, int side, int duplex, int direction,
                    bool* blankResult, bool offsetPath, int scannerType, unsigned short languageId)
{
    if (out == nullptr) {
        return kQDParamErr;
    }
    int unitingMode = scannerType;
    // A back page is required only when side is nonzero. The scanner type is translated last, in
    // the local copy, and an unknown type fails the call even on the offset road, which does not
    // use the resulting mode.
    if (front == nullptr || frontDescription == nullptr || blankResult == nullptr ||
        (side != 0 && (back == nullptr || backDescription == nullptr)) ||
        changeScannerType2Mode(&unitingMode) != 0) {
        dispose(out);
        return kQDParamErr;
    }
    _P2IIMG frontRecord;
    _P2IIMG backRecord;  // all zero without a back
    if (LVIMG2P2IIMG(front, frontDescription, &frontRecord) != 0 ||
        (back != nullptr && LVIMG2P2IIMG(back, backDescription, &backRecord) != 0)) {
        dispose(out);
        return kQDParamErr;
    }
    _P2IIMG united;
    ABMPHANDLE pixels = nullptr;
    int kind = 0;
    int status = 0;
    if (!offsetPath) {
        status = processing.process(&united, &pixels, &kind, frontRecord, backRecord, side, duplex,
                                    direction, unitingMode, languageId);
    } else {
        // Checked before the division below. For 3000 rows at 300 dpi the frame gets (254 - 6.5) x
        // 10 = 2475.
        if (frontDescription->vRes <= 0) {
            dispose(out);
            return kQDParamErr;
        }
        // the page length less 6.5 mm, in tenths of a millimetre
        OFFSET_OPT frame{
            65,
            static_cast<std::int32_t>((front->height * 25.4 / frontDescription->vRes - 6.5) * 10),
            20, 2180};
        status = processing.withFrame(&united, &pixels, &kind, frontRecord, backRecord, side,
                                      duplex, direction, &frame, 18, blankResult);
    }
    if (status != 0) {
        abmp_dispose(pixels);
        dispose(out);
        return kQDParamErr;  // the processing's own codes stay inside the plug-in
    }
    LVIMG* page = nullptr;
    const int rc = pageOfUnited(united, &page);
    // The page holds its own copy by now, so the pixel handle is released before rc is tested and
    // both outcomes free it.
    abmp_dispose(pixels);
    if (rc != 0) {
        DisposeLVIMG(page);
        dispose(out);
        return rc;
    }
    // Kind 1 writes the new size into both descriptions. Any other kind updates the back's
    // description alone, or the front's when there is no back description.
    if (kind == 1) {
        describe(frontDescription, *page);
        if (backDescription != nullptr) {
            describe(backDescription, *page);
        }
    } else {
        describe(backDescription != nullptr ? backDescription : frontDescription, *page);
    }
    *out = page;
    return 0;
}

// Despite its name this stores the caller's record; the readers below answer from it, and from
// zeros until the first call.
void GetLocalPaperSizeParam(A3_PAGESIZE_PROPERTY property) { gPageSizeProperty = property; }

// Keeps the handle without opening or closing it, so its lifetime stays with the caller.
std::int32_t SetRotationLibHandle(void* handle)
{
    g_rotationLibrary = handle;
    return 0;
}

// Replaces a scanner type by its uniting mode in place, so it must run once per value: 30 becomes
// 2, and a second call would turn that 2 into 0. An unknown type, such as 15, is left unchanged
// and reported as an error.
int changeScannerType2Mode(int* type)
{
    if (type == nullptr) {
        return kQDParamErr;
    }
    switch (*type) {
        case 0:
        case 1:
        case 2:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
            *type = 0;
            return 0;
        case 20:
        case 21:
        case 22:
            *type = 1;
            return 0;
        case 30:
            *type = 2;
            return 0;
        default:
            return kQDParamErr;
    }
}

void changeLocalPaperSizeParam(int* out)
{
    if (out != nullptr) {
        *out = static_cast<int>(gPageSizeProperty.pageSizeCode);
    }
}

// n counts from 1, so n = 1 reads customSizes[0]. Outside 1 to 5 the answer is 0.0, which callers
// must not take for a real size.
double getP2IPAIRSET_CustomParam(int n, bool first)
{
    if (n < 1 || n > 5) {
        return 0.0;
    }
    const auto& size = gPageSizeProperty.customSizes[n - 1];
    return first ? size.width : size.height;
}

// The stored mode is one higher than the mode returned, with 0 kept at 0: stored 0 and 1 both give
// 0, and 2 gives 1.
int processMode()
{
    const auto stored = static_cast<int>(gPageSizeProperty.processMode);
    return stored == 0 ? 0 : stored - 1;
}

int factoryInstanceCount() { return g_factoryInstances; }

// Returns a copy; empty before Construct has succeeded, after an instance is deleted, or when the
// environment names no usable locale.
std::optional<std::string> localeIdentifier() { return g_strLocaleID; }

void* rotationLibraryHandle() { return g_rotationLibrary; }

}  // namespace lv::p2i
