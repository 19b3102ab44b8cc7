// The orientation engine's entry as the page chains call it, and the stand-in that answers
// until the engine registers itself.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

namespace lv::devctl {

/// (8-bit gray page, its description, -1 (not read), out code) -> 0, or -50 for a null
/// argument. Code 1 upright, 2 turn by 270 degrees, 3 by 180, 4 by 90, 0 undecided.
using GetDocDirEntry = std::int16_t (*)(LVIMG* gray, ImageDescription* desc, std::int32_t unused,
                                        std::int32_t* code);

/// Installs the engine's entry; null returns to the stand-in. Call before a scan starts.
void SetOrientationEngine(GetDocDirEntry entry);

/// Stand-in until the engine is built: checks its arguments as the engine does and
/// answers "undecided" (0), so that no page is turned.
std::int16_t OrientationStandInGetDocDir(LVIMG* gray, ImageDescription* desc, std::int32_t unused,
                                         std::int32_t* code);

/// The recognition of a page's upright orientation through the installed entry.
std::int16_t LvSvcGetDocDir(LVIMG* gray, ImageDescription* desc, std::int32_t unused,
                            std::int32_t* code);

}  // namespace lv::devctl
