// Common routines: the creator text of output files, the hand-over of previews to the scan
// controller, and the hooks through which the application names the connected scanner and
// takes the previews.
#include "lvcore/Common.h"
#include "lvcore/ScannerModels.h"
#include "lvplat/OsErrors.h"

#include <mutex>

namespace lv::core {

namespace {

std::mutex g_hookMutex;
std::function<std::uint8_t()> g_hardwareType;           // guarded by g_hookMutex
std::function<void(const lv::plist::Dict&)> g_preview;  // guarded by g_hookMutex

template <typename F>
F copyHook(const F& hook)
{
    std::lock_guard lock(g_hookMutex);
    return hook;
}

// The scan controller's type before any scanner was seen.
constexpr std::uint8_t kDefaultHardwareType = 30;

std::uint8_t connectedHardwareType()
{
    auto f = copyHook(g_hardwareType);
    return f ? f() : kDefaultHardwareType;
}

void handPreview(const lv::plist::Dict& preview)
{
    if (auto f = copyHook(g_preview)) {
        f(preview);
    }
}

}  // namespace

void setConnectedHardwareTypeProvider(std::function<std::uint8_t()> f)
{
    std::lock_guard lock(g_hookMutex);
    g_hardwareType = std::move(f);
}

void setPreviewHandler(std::function<void(const lv::plist::Dict&)> f)
{
    std::lock_guard lock(g_hookMutex);
    g_preview = std::move(f);
}

}  // namespace lv::core

// ---- Creator text ----

const char* GetCommentWithHardWareType(const std::uint8_t* hardwareType)
{
    const std::uint8_t type = hardwareType ? *hardwareType : lv::core::connectedHardwareType();
    const lv::models::ScannerModel* model = lv::models::modelForDeviceType(type);
    return model != nullptr ? model->creator : "Lumivane Manager #K6400";
}

std::int32_t SetPreview2Monitor(std::vector<std::uint8_t> jpeg)
{
    lv::plist::Dict preview;
    preview["ScanPreviewHandleSize"] = static_cast<std::int64_t>(jpeg.size());
    preview["ScanPreviewData"] = lv::plist::Data(std::move(jpeg));
    lv::core::handPreview(preview);
    return lv::os::noErr;
}
