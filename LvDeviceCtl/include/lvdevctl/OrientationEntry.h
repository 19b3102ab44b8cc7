// The orientation engine's entry as the page chains call it, with a seam through which a
// test puts its own answer in place of the engine.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvmuki/DocDir.h"

#include <cstdint>

namespace lv::devctl {

/// (8-bit gray page, its description, -1 (not read), out code) -> 0, or -50 for a null
/// argument. Code 1 upright, 2 turn by 270 degrees, 3 by 180, 4 by 90, 0 undecided, 5 text
/// found but direction undecided.
using GetDocDirEntry = std::int16_t (*)(LVIMG* gray, ImageDescription* desc, std::int32_t unused,
                                        std::int32_t* code);

/// Installs another entry in place of the engine's; null returns to the engine. Call before
/// a scan starts.
void SetOrientationEngine(GetDocDirEntry entry);

/// The recognition of a page's upright orientation: the engine's entry (lvmuki/DocDir.h),
/// given the job's values for the page, or the one a test installed.
std::int16_t LvSvcGetDocDir(LVIMG* gray, ImageDescription* desc, std::int32_t unused,
                            std::int32_t* code, const lv::muki::PageSettings& settings);

class ScanControllerPort;

/// The job's values the orientation entry reads for a page: the controller's job settings
/// (taken as the job started) and its installed engines; without a controller, the values
/// of a closed settings store.
lv::muki::PageSettings OrientationSettings(const ScanControllerPort* controller);

}  // namespace lv::devctl
