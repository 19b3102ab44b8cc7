// The links of the strings table that the menus and the about window open: a web address
// goes to the desktop's browser, a page name to that page of the help book. Main thread.
#pragma once

#include <string>

namespace lv::ui {

/// Whether the link names a page of the help book: a plain file name ("faq.html"), no
/// scheme and no folder.
bool isHelpPageLink(const std::string& link);

/// Opens the link: an "http" or "https" address with the desktop's default handler, a page
/// of the help book as the Help items do. False when it is neither or does not open.
bool openLink(const std::string& link);

}  // namespace lv::ui
