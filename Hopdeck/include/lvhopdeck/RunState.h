// The Zarer Aror's process-wide run state: the copies of the run record that the rest of
// the bundle reads while a run goes on, the list-building error of the run and the alert
// status the host asks for. Main thread only.
#pragma once

#include "lvhopdeckapi/QMBundleApi.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace lv::hopdeck {

inline constexpr std::uint32_t kStatusModal = 170;  // a modal alert of the bundle is up
inline constexpr std::uint32_t kStatusIdle = 187;

/// 170 while a modal alert or progress window of the Zarer Aror is up, else 187.
extern std::uint32_t g_nStatus;
/// The list-building error of the current run (0x10009, 0x1000A), else 0.
extern std::int32_t g_errCodeInLaunch;
/// The run record's card files (one PDF per card face, scan order), copied for the run.
extern std::vector<std::filesystem::path> g_arrBizTempFile;
/// The run record's resolution setting (1 150, 2 200, 3 300, 4 600 dpi, 5 automatic).
extern std::int32_t g_nResolution;
extern char g_bDoubleScan;
extern char g_bSizeLagerThanBiz;
/// 1 once a run has shown the window; the plain-path run sets 0 after its event loop.
extern char staticQMWindowExist;
/// The host's callback given to the exported `initial`; `LvQuit` calls it.
extern QMActionCallback staticCallBack;

/// Runs body with g_nStatus at 170 and gives 187 back afterwards, also on an exception.
template <typename Body>
auto withModalStatus(Body&& body)
{
    struct Restore
    {
        ~Restore() { g_nStatus = kStatusIdle; }
    } restore;
    g_nStatus = kStatusModal;
    return body();
}

}  // namespace lv::hopdeck
