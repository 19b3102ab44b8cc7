// Showing a local help page in the user's browser through the desktop.
#pragma once

#include <cstdint>
#include <filesystem>

namespace lv::plat {

/// Opens the page (with the anchor, when given and the desktop can; else without it) with
/// xdg-open and an argument vector, so page names are never read as commands or options.
/// 0, -43 no such page, -4960 the desktop could not show it. Main thread (waits for
/// xdg-open).
[[nodiscard]] std::int32_t openHelpFile(const std::filesystem::path& file, const char* anchor);

}  // namespace lv::plat
