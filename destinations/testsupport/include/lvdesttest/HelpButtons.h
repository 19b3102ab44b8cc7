// The Help buttons of the destinations' windows pressed as a user presses them, with what
// each hands xdg-open checked against the main application's help book as the install lays
// it out.
#pragma once

#include "lvtest/HelpBook.h"

#include <filesystem>
#include <string>

class QWidget;

namespace lv::desttest {

class HelpButtons
{
public:
    /// Stages the help book in the install root's main bundle and puts a recording xdg-open
    /// first on PATH; `scratch` keeps its notes (the test's temporary home).
    explicit HelpButtons(const std::filesystem::path& scratch);
    ~HelpButtons();
    HelpButtons(const HelpButtons&) = delete;
    HelpButtons& operator=(const HelpButtons&) = delete;

    /// Presses each shown Help button of `window` (titled "?", or named for help) once under
    /// the emulated system and once under 10.4, whose lookups reach the book by different
    /// ways. "" when there are `buttons` of them and each press handed xdg-open the installed
    /// `page`; else what went wrong.
    std::string press(QWidget* window, const std::string& page, int buttons = 1);

private:
    std::filesystem::path m_book;
    lv::test::RecordingXdgOpen m_xdg;
};

}  // namespace lv::desttest
