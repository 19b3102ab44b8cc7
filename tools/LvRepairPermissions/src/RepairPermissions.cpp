// The permission repair of the install tree and the preference files.
#include "lvrepair/RepairPermissions.h"

#include "lvplat/FileOwner.h"
#include "lvtools/PathRoutines.h"

#include <string>
#include <vector>

namespace lv::tools {

namespace fs = std::filesystem;

std::int32_t RepairOneFileWithPerm(const fs::path& path, unsigned mode)
{
    if (path.empty()) {
        return kParamErr;
    }
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        return 0;  // nothing left to repair
    }
    if (ConvertDecToOct(mode) <= 0) {
        return kParamErr;
    }
    // Exactly the standard mode: extra bits go at the same time. Not through the system's
    // chmod, which follows a link named on its command line and cannot be told otherwise: a
    // file of the group-writable tree made a link after the check would pass the change on
    // to whatever it points to. This call never follows one.
    return lv::plat::fileChanger().changeMode(path, mode) == 0 ? 0 : kModeChangeFailed;
}

std::int32_t RepairOneFileWithOwner(lv::plat::CommandRunner& runner, const fs::path& path,
                                    const std::string& userName)
{
    if (path.empty() || userName.empty()) {
        return kParamErr;
    }
    const std::string chown = runner.findProgram("chown");
    if (chown.empty()) {
        return kProgramMissing;
    }
    // "-h" on every path: one that became a link since it was listed is changed itself,
    // never the file it points to; "--" keeps the account from passing for an option
    if (const std::int32_t status =
            ExecuteCmd(runner, chown, {"-h", "--", userName, path.string()});
        status != 0) {
        return status;
    }
    return IsSpecifiedFileOwner(path, userName) ? 0 : kOwnerUnchanged;
}

std::int32_t RepairLumivaneFiles()
{
    const fs::path root = GetLumivaneFolder();
    std::error_code ec;
    if (!fs::exists(root, ec)) {
        return kFolderNotFound;
    }
    std::vector<fs::path> paths;
    if (!GetFolderFilesPath(&paths, root) || paths.empty()) {
        return kFolderNotFound;
    }
    std::int32_t result = 0;
    for (const fs::path& path : paths) {
        unsigned mode = 0;
        if (const std::int32_t rc = GetStandardPermWithFile(&mode, path); rc != 0) {
            result |= rc;
            continue;
        }
        if (!CheckPermission(path, mode)) {
            result |= RepairOneFileWithPerm(path, mode);
        }
    }
    return result;
}

std::int32_t RepairPreferenceFiles(lv::plat::CommandRunner& runner)
{
    std::vector<fs::path> files;
    if (const std::int32_t rc = GetLumivaneConfigFiles(&files); rc != 0) {
        return rc;
    }
    const std::uint32_t uid = lv::plat::currentUserId();
    std::string user = lv::plat::accountName(uid);
    if (user.empty()) {
        user = std::to_string(uid);  // an account the database does not name
    }
    std::int32_t result = 0;
    for (const fs::path& file : files) {
        if (!IsSpecifiedFileOwner(file)) {
            if (const std::int32_t rc = RepairOneFileWithOwner(runner, file, user); rc != 0) {
                result |= rc;
                continue;  // a file that is not ours keeps its mode
            }
        }
        if (!CheckPermission(file, 0600)) {
            result |= RepairOneFileWithPerm(file, 0600);
        }
    }
    return result;
}

std::int32_t RepairPermissions(lv::plat::CommandRunner& runner)
{
    const std::int32_t result = RepairLumivaneFiles() | RepairPreferenceFiles(runner);
    return result == kFileNotFound ? 0 : result;
}

}  // namespace lv::tools
