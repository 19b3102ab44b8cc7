// Starting a child with an argument vector and waiting for it: shared by the launcher and
// the command runner.
#pragma once

#include <cstdint>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lv::plat::detail {

/// Starts args[0] (a path, or a bare name looked up in PATH) with default signal handling
/// and an empty signal mask, applying `actions` when given, with `environment`
/// ("NAME=value" entries) when given, else this process's. 0, -50 empty argv, -43 missing
/// program, -54 not executable, -4960 other failure.
[[nodiscard]] std::int32_t spawnProcess(const std::vector<std::string>& args,
                                        const posix_spawn_file_actions_t* actions, pid_t* pid,
                                        const std::vector<std::string>* environment = nullptr);

/// Waits for the child: its exit code, 128 + signal number, or -1 when it cannot be waited.
int waitForExit(pid_t pid);

}  // namespace lv::plat::detail
