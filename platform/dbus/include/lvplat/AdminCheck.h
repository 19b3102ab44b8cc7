// Whether the user may act as an administrator, and whether a service runs on the session
// bus: the magnification tool's start-up checks and the log tool's watch on the manager.
#pragma once

#include <cstdint>
#include <string>

namespace lv::plat {

inline constexpr std::int32_t kAdminGranted = 0;
inline constexpr std::int32_t kAdminDenied = -60005;       // the user did not authenticate
inline constexpr std::int32_t kAdminNoAuthority = -60008;  // polkit cannot be asked

/// Asks polkit on the system bus, allowing it to ask the user for an administrator's
/// password, whether this process may act as an administrator. The process running as root
/// is granted at once. Blocks until polkit answers. Main thread.
[[nodiscard]] std::int32_t checkAdminRight();

/// True when a process owns `serviceName` on the session bus. Any thread.
bool isServiceRunning(const std::string& serviceName);

}  // namespace lv::plat
