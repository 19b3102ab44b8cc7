// The page chains' way to the orientation engine.
#include "lvdevctl/OrientationEntry.h"

#include "lvmuki/DocDir.h"

#include <atomic>

namespace lv::devctl {

namespace {
std::atomic<GetDocDirEntry> g_orientationEntry{nullptr};
}  // namespace

void SetOrientationEngine(GetDocDirEntry entry) { g_orientationEntry = entry; }

std::int16_t LvSvcGetDocDir(LVIMG* gray, ImageDescription* desc, std::int32_t unused,
                            std::int32_t* code)
{
    const GetDocDirEntry entry = g_orientationEntry.load();
    return (entry != nullptr ? entry : &::LvSvcGetDocDir)(gray, desc, unused, code);
}

}  // namespace lv::devctl
