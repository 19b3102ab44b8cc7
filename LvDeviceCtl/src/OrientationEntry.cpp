// The page chains' way to the orientation engine.
#include "lvdevctl/OrientationEntry.h"

#include "lvdevctl/ScanControllerPort.h"

#include <atomic>

namespace lv::devctl {

namespace {
std::atomic<GetDocDirEntry> g_orientationEntry{nullptr};
}  // namespace

void SetOrientationEngine(GetDocDirEntry entry) { g_orientationEntry = entry; }

std::int16_t LvSvcGetDocDir(LVIMG* gray, ImageDescription* desc, std::int32_t unused,
                            std::int32_t* code, const lv::muki::PageSettings& settings)
{
    if (const GetDocDirEntry entry = g_orientationEntry.load()) {
        return entry(gray, desc, unused, code);
    }
    return ::LvSvcGetDocDir(gray, desc, unused, code, settings);
}

lv::muki::PageSettings OrientationSettings(const ScanControllerPort* controller)
{
    lv::muki::PageSettings s;
    if (controller == nullptr) {
        return s;
    }
    const auto job = controller->jobSettings();
    s.languageMode = job->pdfLagOcr;
    s.markerOcr = job->doMarkerOcr != 0;
    s.searchable = job->pdfSearchable != 0;
    s.englishEdition = job->englishEdition;
    s.engines = controller->engineMask();
    return s;
}

}  // namespace lv::devctl
