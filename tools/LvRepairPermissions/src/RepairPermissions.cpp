// The permission repair of the install tree and the preference files.
#include "lvrepair/RepairPermissions.h"

#include "lvplat/FileOwner.h"
#include "lvtools/PathRoutines.h"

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
    // exactly the standard mode: extra bits go at the same time
    return lv::plat::fileChanger().changeMode(path, mode) == 0 ? 0 : kModeChangeFailed;
}

std::int32_t RepairOneFileWithOwner(const fs::path& path, std::uint32_t uid)
{
    if (path.empty()) {
        return kParamErr;
    }
    if (lv::plat::fileChanger().changeOwner(path, uid) != 0) {
        return kOwnerChangeRefused;
    }
    return IsSpecifiedFileOwner(path, lv::plat::accountName(uid)) ? 0 : kOwnerUnchanged;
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

std::int32_t RepairPreferenceFiles()
{
    std::vector<fs::path> files;
    if (const std::int32_t rc = GetLumivaneConfigFiles(&files); rc != 0) {
        return rc;
    }
    const std::uint32_t user = lv::plat::currentUserId();
    std::int32_t result = 0;
    for (const fs::path& file : files) {
        if (!IsSpecifiedFileOwner(file)) {
            if (const std::int32_t rc = RepairOneFileWithOwner(file, user); rc != 0) {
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

std::int32_t RepairPermissions()
{
    const std::int32_t result = RepairLumivaneFiles() | RepairPreferenceFiles();
    return result == kFileNotFound ? 0 : result;
}

}  // namespace lv::tools
