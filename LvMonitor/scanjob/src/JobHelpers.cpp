// Small helpers of the scan job.
#include "JobHelpers.h"

#include "lvcore/TempFiles.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace lv::scanjob::detail {

namespace fs = std::filesystem;

// Wraps temporary folders, quiet file checks and removal, text lookup and console output for the
// scan job, with resultPageFiles building its list on tempFolder.
std::int32_t tempFolder(const char* subfolder, fs::path* out)
{
    std::string path;
    const std::int32_t r = GetTempFolder(&path, subfolder);
    *out = r == 0 ? fs::path(path) : fs::path();
    return r;
}

void removeQuietly(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
}

bool fileExists(const fs::path& file)
{
    std::error_code ec;
    // Looks at the link itself, not its target, so a dangling symbolic link still counts as
    // existing.
    return !file.empty() && fs::exists(fs::symlink_status(file, ec));
}

// A key without a localized text comes back as itself.
std::string localized(const char* key) { return lv::plat::localizedString(key).value_or(key); }

std::vector<fs::path> resultPageFiles()
{
    std::vector<fs::path> files;
    fs::path folder;
    if (tempFolder("ResultFiles", &folder) != 0 || folder.empty()) {
        return files;
    }
    std::error_code ec;
    // An error ends the walk early, and the files found so far are still returned.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        if (it->is_regular_file(ec) && ext == ".pdf") {
            files.push_back(it->path());
        }
    }
    // Directory iteration has no guaranteed order; whole paths are compared, so subfolder names
    // weigh before file names.
    std::sort(files.begin(), files.end());
    return files;
}

void consoleLine(const std::string& text)
{
    // Every line goes out at Error priority, whatever it says.
    lv::plat::console().write(lv::plat::SysLogPriority::Error, text);
}

}  // namespace lv::scanjob::detail
