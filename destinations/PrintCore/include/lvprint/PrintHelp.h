// The print destination's help: pages of the main application's help, opened in the user's
// browser. Main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace lv::print {

/// The main application's resources folder followed by its preferred localization's name
/// ("<bundle>/Contents/Resources/English"). 0; -43 no main application; -50 it has no
/// localization.
[[nodiscard]] std::int32_t GetPreferLocalResourcePath(std::string* out);

/// Opens `page` (with `anchor` when given; a request with the anchor that fails is made once
/// more without it): <resource path>.lproj/<book>/<page>, the book being the one the main
/// application's Info.plist names on 10.3 and 10.6 and "OrvLvMonHelp" on other systems. 0,
/// -50 no page, -43 no main application (or, on 10.3 and 10.6, no help book named), or the
/// last request's status.
[[nodiscard]] std::int32_t LocateHelpPage(const char* page, const char* anchor);

/// What opens a page (the desktop unless a test installs another; empty restores it).
using HelpOpener = std::function<std::int32_t(const std::filesystem::path&, const char* anchor)>;
void setHelpOpenerForTesting(HelpOpener opener);

}  // namespace lv::print
