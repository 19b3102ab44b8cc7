// Showing a local help page in the user's browser through the desktop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lv::plat {

/// Opens the page (with the anchor, when given and the desktop can; else without it) with
/// xdg-open and an argument vector, so page names are never read as commands or options.
/// Returns once xdg-open has started, never waiting for the browser: 0, -43 no such page,
/// -4960 xdg-open could not be started. Each failure is logged on the console with the page's
/// path, a page xdg-open could not show once it has ended, and sent to the user as a notice
/// (AlertPort::notify) naming the page. Main thread.
[[nodiscard]] std::int32_t openHelpFile(const std::filesystem::path& file, const char* anchor);

/// Tests: waits until every xdg-open started for a help page (its retry without the anchor
/// included) has ended and been reaped.
void waitForHelpPagesForTesting();

/// The folder of the main application's help book inside a localized resources folder: the
/// main bundle Info.plist's "CFBundleHelpBookFolder", else the book's name
/// ("CFBundleHelpBookName"). 0; -43 (logged) when the Info.plist cannot be read or names no
/// help book.
[[nodiscard]] std::int32_t mainHelpBookFolder(std::string* out);

}  // namespace lv::plat
