/*
 * Presses a window's Help buttons and checks which page each one opens. Construction stages the
 * help book and sets up the recording xdg-open; press() then finds the buttons, clicks each under
 * two system versions and compares the recorded target with the expected page. The emulated
 * version is process-wide state, so it is set back to 0 after the presses and again on
 * destruction.
 */
#include "lvdesttest/HelpButtons.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/Paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace lv::desttest {

HelpButtons::HelpButtons(const std::filesystem::path& scratch)
    : m_book(lv::test::stageHelpBook(lv::paths::mainBundle())), m_xdg(scratch)
{
}

HelpButtons::~HelpButtons() { lv::core::setEmulatedSystemVersionForTesting(0); }

std::string HelpButtons::press(QWidget* window, const std::string& page, int buttons)
{
    if (window == nullptr) {
        return "no window";
    }
    std::vector<QAbstractButton*> found;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        const bool help = b->text() == "?" || b->objectName().contains("Help");
        // Visibility is judged relative to the window, so buttons count even when the window
        // itself has not been shown.
        if (help && b->isVisibleTo(window) && b->isEnabled()) {
            found.push_back(b);
        }
    }
    if (static_cast<int>(found.size()) != buttons) {
        return std::to_string(found.size()) + " help buttons shown, not " + std::to_string(buttons);
    }
    std::string failures;
    for (QAbstractButton* b : found) {
        // 0 stands for the usual emulated system and 0x1049 for 10.4, so one button is clicked
        // twice.
        for (const std::uint32_t system : {0u, 0x1049u}) {
            lv::core::setEmulatedSystemVersionForTesting(system);
            (void)m_xdg.takeTargets();
            b->click();
            // Lets work the click queued on the event loop run before the recorded targets are
            // read.
            QApplication::processEvents();
            std::string opened;
            std::string failure = lv::test::oneInstalledPageOpened(m_xdg, m_book, &opened);
            if (failure.empty() && opened != page) {
                failure = "opened " + opened + ", not " + page;
            }
            if (!failure.empty()) {
                failures += (system == 0 ? "emulated system: " : "10.4: ") + failure + "\n";
            }
        }
    }
    lv::core::setEmulatedSystemVersionForTesting(0);
    return failures;
}

}  // namespace lv::desttest
