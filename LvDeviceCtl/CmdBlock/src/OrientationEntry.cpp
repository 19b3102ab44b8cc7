#include "lvcmdblock/OrientationEntry.h"

#include <atomic>

namespace lv::devctl {

namespace {
std::atomic<GetDocDirEntry> g_orientationEntry{nullptr};
constexpr std::int16_t kParamErr = -50;
}  // namespace

void SetOrientationEngine(GetDocDirEntry entry) { g_orientationEntry = entry; }

std::int16_t OrientationStandInGetDocDir(LVIMG* gray, ImageDescription* desc, std::int32_t,
                                         std::int32_t* code)
{
    if (gray == nullptr || desc == nullptr || code == nullptr) {
        return kParamErr;
    }
    *code = 0;
    return 0;
}

std::int16_t LvSvcGetDocDir(LVIMG* gray, ImageDescription* desc, std::int32_t unused,
                            std::int32_t* code)
{
    // A single load serves both the test and the call, so clearing the engine concurrently cannot
    // put a null in between.
    const GetDocDirEntry entry = g_orientationEntry.load();
    return (entry != nullptr ? entry : &OrientationStandInGetDocDir)(gray, desc, unused, code);
}

}  // namespace lv::devctl
