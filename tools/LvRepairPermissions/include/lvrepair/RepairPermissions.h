// The permission repair: every path of the install tree gets at least its standard mode,
// and the user's preference files belong to the user with owner read and write.
//
// Each phase ORs the codes of its failures (lvtools/PathRoutines.h) together, so that any
// failure leaves a non-zero result and one file's failure never stops the others.
// Main thread only.
#pragma once

#include "lvplat/CommandRunner.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace lv::tools {

/// Sets exactly `mode` on the path itself (never through a link). 0 also for a path that
/// is gone; -50 empty path or unusable mode; -61 the change was refused.
[[nodiscard]] std::int32_t RepairOneFileWithPerm(const std::filesystem::path& path, unsigned mode);
/// Gives the path itself (never a link's target) to the account through the system's owner
/// program. 0; -50 empty path or account; 20002 no owner program; the program's non-zero exit
/// status (1 when the change was refused); -3 the file still has another owner afterwards.
[[nodiscard]] std::int32_t RepairOneFileWithOwner(lv::plat::CommandRunner& runner,
                                                  const std::filesystem::path& path,
                                                  const std::string& userName);

/// The install tree: -120 when it is missing or cannot be listed, else the OR of the
/// failures.
[[nodiscard]] std::int32_t RepairLumivaneFiles();
/// The preference files: the listing's failure, else the OR of the failures.
[[nodiscard]] std::int32_t RepairPreferenceFiles(lv::plat::CommandRunner& runner);
/// Both phases; their OR, with a lone -43 counted as success.
[[nodiscard]] std::int32_t RepairPermissions(
    lv::plat::CommandRunner& runner = lv::plat::systemCommandRunner());

}  // namespace lv::tools
