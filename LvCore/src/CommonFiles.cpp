// Common routines: paths inside the install tree and the home folder, and small file
// operations.
#include "lvcore/Common.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TraceLog.h"
#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Resolves locations around the main bundle and the home folder, and wraps small file operations
// so that most report a system-style result code. The path routines build on lv::paths and mostly
// do not check that the result exists. CheckFileExistence decides for ConvAvailCFURL2FSSpec and
// DeleteFile whether there is anything to act on, and both clear the URL they were given.
// CreateFileWithUrl adds trace lines around CreateFile. The size queries and the property list
// writer print a console line on failure, because their return value alone does not tell the
// cause.
void consoleLine(const std::string& text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Error, text);
}

}  // namespace

// ---- Paths ----

std::int32_t CreateUserHomeFolderPath(std::string* out)
{
    if (!out) {
        return lv::os::paramErr;
    }
    *out = lv::paths::home().string();
    return lv::os::noErr;
}

std::int32_t GetLvMainAppFolderURL(fs::path* out)
{
    if (!out) {
        return lv::os::paramErr;
    }
    *out = lv::paths::mainBundle().parent_path();
    return lv::os::noErr;
}

// The path is relative to the folder that holds the bundle, not to the bundle: with
// /Apps/Main.app, "lib/a.dylib" gives /Apps/lib/a.dylib. An absolute argument replaces the base
// altogether.
std::int32_t GetDylibPath(const char* relative, std::string* out)
{
    if (!relative || !out) {
        return lv::os::paramErr;
    }
    *out = (lv::paths::mainBundle().parent_path() / relative).string();
    return lv::os::noErr;
}

// Takes the first existing .lproj folder in the order of the preferred localizations. *out stays
// empty when the bundle folder is missing. The final fallback is returned without a check that it
// exists.
std::int32_t GetPreferLocalResourcePath(std::string* out)
{
    if (!out) {
        return lv::os::paramErr;
    }
    out->clear();
    std::error_code ec;
    if (!fs::is_directory(lv::paths::mainBundle(), ec)) {
        return lv::os::fnfErr;
    }
    const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
    for (const std::string& folder : lv::plat::preferredLocalizationFolders()) {
        const fs::path dir = resources / (folder + ".lproj");
        if (fs::is_directory(dir, ec)) {
            *out = dir.string();
            return lv::os::noErr;
        }
    }
    *out = (resources / "English.lproj").string();  // the bundle's development language
    return lv::os::noErr;
}

// Gives no path for a null name or a missing bundle folder, but does not check that the picture
// itself exists.
std::optional<std::string> CreatePicturePath(std::uint8_t hardwareType, const char* name,
                                             bool byModel)
{
    std::error_code ec;
    if (!name || !fs::is_directory(lv::paths::mainBundle(), ec)) {
        return std::nullopt;
    }
    std::string path = lv::paths::mainBundle().string() + "/" + "Contents/Resources/Pictures/";
    if (byModel) {
        const lv::models::ScannerModel* model = lv::models::modelForDeviceType(hardwareType);
        // Folder names are joined as plain text, so each must end with its own slash. A device
        // type without a model uses K270.
        path += model != nullptr ? model->pictureFolder : "K270/";
    }
    return path + name;
}

std::optional<fs::path> LvCreateURLFromStringAppendingPathComponent(const char* path,
                                                                    const char* component,
                                                                    bool directory)
{
    if (!path || !component || !*path) {
        return std::nullopt;
    }
    fs::path p = fs::path(path) / component;
    if (directory) {
        // Appending an empty part adds the trailing separator that marks a folder: /a and b become
        // /a/b/.
        p /= "";
    }
    return p;
}

// ---- Files ----

std::int32_t ConvAvailCFURL2FSSpec(fs::path* url, fs::path* spec)
{
    LvTraceEnter("Common/ConvAvailCFURL2FSSpec()");
    std::int32_t rc = lv::os::fnfErr;
    if (spec) {
        spec->clear();
    }
    if (url && spec && CheckFileExistence(*url) == lv::os::noErr) {
        *spec = *url;
        rc = lv::os::noErr;
    } else if (!url || !spec) {
        rc = lv::os::paramErr;
    }
    if (url) {
        url->clear();
    }
    LvTraceExit("Common/ConvAvailCFURL2FSSpec()");
    return rc;
}

// Refuses "." and "..", slashes and control characters. Empty text passes, and so does a colon,
// which FileNameHeadRefusal rejects.
bool IsSafeFileNamePart(std::string_view text)
{
    if (text == "." || text == "..") {
        return false;
    }
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes of UTF-8 letters would be negative where char is signed and
        // would be refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || u < 0x20 || u == 0x7F;
    });
}

// Returns no value when the head is acceptable, otherwise the name of the reason. An empty head is
// fine only if digits will make up the name.
std::optional<std::string> FileNameHeadRefusal(std::string_view head, long digits)
{
    if (head.empty()) {
        return digits != 0 ? std::nullopt : std::optional<std::string>("SysFileCantBeUsed");
    }
    // The first offending character decides: "-a/b" is refused for its dash before the slash is
    // reached. Dots and dashes after the first character are allowed, as in "scan-1.2".
    for (std::size_t i = 0; i < head.size(); ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        if (c == ':' || c == '/' || c < 0x20 || c == 0x7F) {
            return std::string("InvalidFileNameHead");
        }
        if (i == 0 && c == '.') {
            return std::string("SysFileCantBeUsed");
        }
        if (i == 0 && c == '-') {
            return std::string("FileNameHeadLeadingDash");
        }
    }
    return std::nullopt;
}

std::int32_t CheckFileExistence(const fs::path& url)
{
    if (url.empty()) {
        return lv::os::paramErr;
    }
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    const fs::file_status st = fs::symlink_status(url, ec);
    // Tested before ec, because a missing path may set ec as well.
    if (st.type() == fs::file_type::not_found) {
        return lv::os::fnfErr;
    }
    if (ec) {
        return lv::os::fromErrno(ec.value());
    }
    return lv::os::noErr;
}

// Creates an empty file and closes it at once. *spec is filled only when both steps succeed and is
// empty otherwise; a null spec is allowed here. A path ending in a slash has no file name and is
// refused.
std::int32_t CreateFile(const fs::path& url, fs::path* spec)
{
    if (spec) {
        spec->clear();
    }
    if (url.empty() || !url.has_filename()) {
        return lv::os::paramErr;
    }
    lv::plat::ExclusiveFile file;
    std::int32_t rc = lv::plat::ExclusiveFile::create(url, 0666, &file);
    if (rc == lv::os::noErr) {
        rc = file.close();
        if (rc == lv::os::noErr && spec) {
            *spec = url;
        }
    }
    return rc;
}

// Unlike CreateFile, this insists on an output and treats a null spec as an error.
std::int32_t CreateFileWithUrl(const fs::path& url, fs::path* spec)
{
    static constexpr const char* kWhere = "CreateFileWithUrl()";
    LvTraceEnter(kWhere);
    std::int32_t rc;
    if (!spec) {
        LvTraceFailure(kWhere, 2, lv::os::paramErr, "FSSpec point is NULL");
        rc = lv::os::paramErr;
    } else if (url.empty()) {
        spec->clear();
        LvTraceFailure(kWhere, 2, lv::os::paramErr, "Url point is NULL");
        rc = lv::os::paramErr;
    } else {
        rc = CreateFile(url, spec);
    }
    LvTraceExit(kWhere);
    return rc;
}

std::int32_t DeleteFile(fs::path* url)
{
    if (url && !url->empty() && CheckFileExistence(*url) == lv::os::noErr) {
        // Tries up to 50 times, 20 ms apart, so a file that cannot be removed holds the caller for
        // about a second.
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::error_code ec;
            // A false result without an error means the file has gone in the meantime, which also
            // ends the loop.
            if (fs::remove(*url, ec) || !ec) {
                break;
            }
            lv::clock().sleepFor(std::chrono::milliseconds(20));
        }
    }
    if (url) {
        url->clear();
    }
    return lv::os::fnfErr;
}

// Counts the space open to ordinary processes, which can be less than all free blocks. 0 means
// either a full disk or a failure; only the latter prints a line.
std::uint64_t GetFreeDiskSize(const char* path)
{
    std::error_code ec;
    const fs::space_info info = fs::space(path ? path : "", ec);
    if (!path || ec) {
        consoleLine("get disk free size failed!");
        return 0;
    }
    return info.available;
}

// An empty file and a failure both give 0. A symbolic link is followed here, so a dangling one
// that CheckFileExistence accepts fails.
std::uint64_t GetFileSize(const fs::path& url)
{
    std::error_code ec;
    const std::uintmax_t size = url.empty() ? 0 : fs::file_size(url, ec);
    if (url.empty() || ec) {
        consoleLine("get file size failed!");
        return 0;
    }
    return size;
}

int CheckFolderAccessProperty(const char* path) { return path ? lv::plat::accessRights(path) : 0; }

// The writer's own code goes only to the console; callers see genericFailure for every failed
// write and paramErr for missing arguments.
std::int32_t WritePropertyListToFile(const lv::plist::Value* list, const fs::path& url)
{
    if (!list || url.empty()) {
        return lv::os::paramErr;
    }
    const std::int32_t rc = lv::plist::writeFile(url, *list);
    if (rc != lv::os::noErr) {
        consoleLine("WritePropertyListToFile failed:" + std::to_string(rc) + "\n");
        return lv::os::genericFailure;
    }
    return lv::os::noErr;
}
