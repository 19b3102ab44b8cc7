// State of the application that the settings store and the controllers share: the Zarer
// Aror mode, the latest custom page id, the exit-error flag, the connected scanner's
// hardware type and the start-up facts (interface language, edition, engines, default
// device type). The application owns one AppState and installs it; the controllers read and
// write their fields through it instead of through globals of their own.
#pragma once

#include <atomic>
#include <cstdint>

namespace lv::core {

/// Every field may be read from any thread; the main thread writes them, except where a
/// field says otherwise.
struct AppState
{
    // UI controller: Zarer Aror mode (on 1 / off 0; 1 the custom profile, 2-4 the presets).
    std::atomic<std::uint8_t> m_bHopdeck{0};
    std::atomic<std::int32_t> m_iHopdeck{0};
    // UI controller: highest custom page id known (0 until the settings were read).
    std::atomic<std::int32_t> m_iLastestCustomPageID{0};
    // UI controller: the application ends because of a fatal error.
    std::atomic<bool> m_bAppExitError{false};
    // Scan controller: device type of the connected scanner (the default until one is seen).
    std::atomic<std::uint8_t> m_ucHardWareType{30};
    // Scan controller: the searchable PDF of the current result is made; the PDFs whose
    // searchable run was cancelled; pages of the finished scan.
    std::atomic<bool> m_bFinishSearchablePDF{false};
    std::atomic<std::int32_t> iCancelPDFs{0};
    std::atomic<std::int32_t> iPDFPages{0};

    // Start-up facts. LANG_ID: the language code of the localisation (0 English, 11 Japanese).
    std::atomic<std::int32_t> LANG_ID{0};
    // g_bIsEnglishLanguageVersion: the English edition (false: the Japanese one).
    std::atomic<bool> g_bIsEnglishLanguageVersion{true};
    // g_nEGInUseNumber: installed recognition engines; bits 0 and 2 the Japanese side.
    std::atomic<std::uint32_t> g_nEGInUseNumber{0};
    // DEFAULT_DEVICE_TYPE: device type assumed before any scanner is seen.
    std::atomic<std::uint8_t> DEFAULT_DEVICE_TYPE{30};
};

/// The installed state, or a process-wide default one while none is installed.
AppState& appState();
/// Installs the application's state (null restores the default one). The caller keeps it
/// alive while installed. Main thread, before other threads use it.
void installAppState(AppState* state);

}  // namespace lv::core
