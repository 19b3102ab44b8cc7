// Path and permission routines of the command-line support tools.
//
// Notes
//   (1) Every check and change acts on a path itself: a link is never followed into
//       another file, and a linked folder is never entered.
//   (2) A link's own permission bits mean nothing on Linux (always 0777) and cannot be
//       changed, so links never need a mode repair.
#include "lvtools/PathRoutines.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/FileAccess.h"
#include "lvplat/FileOwner.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Volume.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>

namespace lv::tools {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// Names of one folder, sorted so that listings and reports come out in a stable order.
std::int32_t sortedEntries(const fs::path& folder, std::vector<fs::path>* out)
{
    out->clear();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        out->push_back(it->path());
    }
    if (ec) {
        return kFolderNotFound;
    }
    std::sort(out->begin(), out->end());
    return 0;
}

bool isFolderItself(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

void appendTree(std::vector<fs::path>* list, const fs::path& folder)
{
    std::vector<fs::path> entries;
    if (sortedEntries(folder, &entries) != 0) {
        return;  // an unreadable folder still counts; its content cannot be listed
    }
    for (const fs::path& entry : entries) {
        std::error_code ec;
        if (!fs::exists(entry, ec)) {
            continue;  // a link that points nowhere
        }
        list->push_back(entry);
        if (isFolderItself(entry)) {
            appendTree(list, entry);
        }
    }
}

// The extension after the last dot of a name that does not start with it.
std::string extensionOf(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : lowered(name.substr(dot + 1));
}

const std::string* stringAt(const lv::plist::Dict& dict, std::string_view key)
{
    const auto it = dict.find(key);
    return it == dict.end() ? nullptr : it->second.asString();
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    return lowered(text).find(lowered(part)) != std::string::npos;
}

fs::path GetLumivaneFolder() { return lv::paths::installRoot(); }

std::optional<fs::path> GetPrefsPath()
{
    fs::path prefs = lv::paths::preferencesDir();
    if (prefs.empty()) {
        return std::nullopt;
    }
    return prefs;
}

int CheckPathType(const fs::path& path)
{
    std::string type;
    if (path.empty() || lv::plat::volumeInfo().fileSystemType(path, &type) != 0) {
        return kPathTypeUnknown;
    }
    // FUSE file systems carry their own name after the prefix ("fuse.davfs")
    type = lowered(type);
    if (type.rfind("fuse.", 0) == 0) {
        type.erase(0, 5);
    }
    if (type == "webdav" || type == "davfs") {
        return kPathTypeWebDav;
    }
    if (type == "smbfs" || type == "cifs" || type == "smb3") {
        return kPathTypeSmb;
    }
    if (type == "afpfs") {
        return kPathTypeAfp;
    }
    return kPathTypeLocal;
}

std::int32_t CheckDestPath(const fs::path& folder, bool* writable)
{
    *writable = false;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        return kParamErr;
    }
    if (CheckPathType(folder) == kPathTypeSmb) {
        // SMB mounts answer access checks from their mount options, not the server: try it
        const fs::path probe = folder / ".test.dat";
        lv::plat::ExclusiveFile file;
        if (lv::plat::ExclusiveFile::create(probe, 0600, &file) == 0) {
            (void)file.close();
            fs::remove(probe, ec);
            *writable = true;
        }
        return 0;
    }
    *writable = (lv::plat::accessRights(folder) & 2) != 0;
    return 0;
}

std::int32_t GetFilesArrayInPref(const std::string& prefix, const std::string& suffix,
                                 std::vector<fs::path>* list)
{
    if (list == nullptr) {
        return kParamErr;
    }
    list->clear();
    const std::optional<fs::path> prefs = GetPrefsPath();
    if (!prefs) {
        return kFolderNotFound;
    }
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(*prefs, ec))) {
        return 0;  // the product has not saved a setting yet
    }
    // Only names directly in the folder: a file inside a subfolder never matches, even
    // when the subfolder's name carries the prefix.
    std::vector<fs::path> entries;
    if (sortedEntries(*prefs, &entries) != 0) {
        return kFolderNotFound;
    }
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        const bool prefixMatches = name.compare(0, prefix.size(), prefix) == 0;
        const bool suffixMatches =
            name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (prefixMatches && suffixMatches) {
            list->push_back(entry);
        }
    }
    return 0;
}

std::int32_t GetLumivaneConfigFiles(std::vector<fs::path>* list)
{
    return GetFilesArrayInPref(kConfigFilePrefix, "plist", list);
}

std::int32_t GetLumivaneSaveFolder(std::map<std::string, std::string>* folders)
{
    if (folders == nullptr) {
        return kParamErr;
    }
    folders->clear();
    const std::optional<fs::path> prefs = GetPrefsPath();
    if (!prefs) {
        return kFileNotFound;
    }
    const fs::path file = *prefs / kMainSettingsFile;
    std::error_code ec;
    if (!fs::exists(file, ec) || fs::is_directory(file, ec)) {
        return kFileNotFound;
    }
    lv::plist::Value root;
    if (lv::plist::readFile(file, &root) != 0 || !root.isDict()) {
        return 0;  // unreadable settings name no folder
    }
    const lv::plist::Dict& top = *root.asDict();
    if (const lv::plist::Value* hopdeck = root.find("Hopdeck Settings");
        hopdeck && hopdeck->isDict()) {
        if (const std::string* folder = stringAt(*hopdeck->asDict(), "Save Folder")) {
            (*folders)["Hopdeck"] = *folder;
        }
    }
    const std::string* folder = stringAt(top, "Save Folder");
    const std::string* name = stringAt(top, "Setting Name");
    if (folder && name) {
        (*folders)[*name] = *folder;
    }
    if (const lv::plist::Value* list = root.find("Scanning Settings"); list && list->isArray()) {
        for (const lv::plist::Value& profile : *list->asArray()) {
            if (!profile.isDict()) {
                continue;
            }
            const std::string* profileFolder = stringAt(*profile.asDict(), "Save Folder");
            const std::string* profileName = stringAt(*profile.asDict(), "Setting Name");
            if (profileFolder && profileName) {
                (*folders)[*profileName + "_profiler"] = *profileFolder;
            }
        }
    }
    return 0;
}

std::int32_t GetLumivaneWorkFolders(std::vector<std::string>* list)
{
    if (list == nullptr) {
        return kParamErr;
    }
    list->clear();
    // the user's log folder and the product's logs in it
    const fs::path logs = lv::paths::logsDir();
    list->push_back(logs.parent_path().string());
    list->push_back(logs.string());
    // the private temporary folder, the folder holding it, and its working subfolders
    const fs::path temp = lv::paths::privateTempDirName();
    list->push_back(temp.parent_path().string());
    list->push_back(temp.string());
    for (const char* sub : {"CardModeFiles", "CardModeResultFiles", "IMFRFiles", "ResultFiles",
                            "ScanFiles", "SearchablePDFFiles", "MarkerOCRFiles", "PrintRelay"}) {
        list->push_back((temp / sub).string());
    }
    list->push_back("~/");
    list->push_back("~/.Lumivane");
    list->push_back("/tmp/");
    list->push_back("/var/tmp/");
    return 0;
}

bool IsSpecifiedFileOwner(const fs::path& path, const std::string& userName)
{
    lv::plat::FileFacts facts;
    if (path.empty() || lv::plat::fileFacts(path, &facts) != 0) {
        return false;
    }
    const std::string owner = lv::plat::accountName(facts.owner);
    const std::string wanted =
        userName.empty() ? lv::plat::accountName(lv::plat::currentUserId()) : userName;
    return !owner.empty() && equalsIgnoringCase(owner, wanted);
}

std::int32_t GetStandardPermWithFile(unsigned* mode, const fs::path& path)
{
    if (path.empty()) {
        return kParamErr;
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return kFileNotFound;
    }
    static constexpr std::array<const char*, 18> kResourceExtensions = {
        "png",   "gif",     "jpg", "icns", "bmp", "tif", "tiff",      "pdf",  "rtf",
        "plist", "strings", "nib", "xib",  "htm", "css", "helpindex", "scpt", "h"};
    const fs::file_status own = fs::symlink_status(path, ec);
    const std::string name = path.filename().string();
    const std::string extension = extensionOf(name);
    if (fs::is_symlink(own)) {
        *mode = 0755;
    } else if (fs::is_directory(own)) {
        *mode = 0775;
    } else if (equalsIgnoringCase(name, "Icon\r")) {  // a folder's custom icon
        *mode = 0644;
    } else if (equalsIgnoringCase(name, "PkgInfo") ||
               equalsIgnoringCase(name, "OrvLvMonHelp idx")) {
        *mode = 0664;
    } else if (std::any_of(kResourceExtensions.begin(), kResourceExtensions.end(),
                           [&](const char* e) { return extension == e; })) {
        *mode = 0664;
    } else {
        *mode = 0775;
    }
    return 0;
}

bool isSpecialSystemVersion(std::uint32_t version)
{
    return (lv::core::emulatedSystemVersion() & ~0xFu) == version;
}

int ConvertDecToOct(unsigned mode, int* out)
{
    int digits = 0;
    if (mode < 0x8000) {
        for (int place = 1; mode != 0; mode /= 8, place *= 10) {
            digits += static_cast<int>(mode % 8) * place;
        }
    }
    if (out != nullptr) {
        *out = digits;
    }
    return digits;
}

bool GetFolderFilesPath(std::vector<fs::path>* list, const fs::path& folder)
{
    if (list == nullptr || folder.empty()) {
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        list->push_back(folder);
        appendTree(list, folder);
    }
    return true;
}

bool CheckPermission(const fs::path& path, unsigned mode)
{
    lv::plat::FileFacts facts;
    if (path.empty() || lv::plat::fileFacts(path, &facts) != 0 || facts.isLink) {
        return true;
    }
    // Extra bits stay, except write access for everyone: anybody could replace the
    // product's programs or settings.
    return (facts.permissions & mode) == mode && (facts.permissions & 0002u) == 0;
}

bool isLocked(const fs::path& path) { return lv::plat::isImmutable(path); }

std::int32_t RemoveFolder(const fs::path& folder, lv::Clock& clock)
{
    if (folder.empty()) {
        return kParamErr;
    }
    if (!isFolderItself(folder)) {
        return kFolderNotFound;
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code ec;
        fs::remove_all(folder, ec);  // never follows a link inside
        if (!ec) {
            break;
        }
        clock.sleepFor(std::chrono::milliseconds(20));
    }
    return 0;
}

std::int32_t GetUserID(lv::plat::CommandRunner& runner, const std::string& name, std::uint32_t* uid)
{
    if (name.empty() || uid == nullptr) {
        return kParamErr;
    }
    const std::string id = runner.findProgram("id");
    if (id.empty()) {
        return kProgramMissing;
    }
    std::string out;
    int status = -1;
    if (lv::plat::runForText(runner, {id, "-u", "-r", "--", name}, &out, &status) != 0) {
        return kMemFull;
    }
    if (status != 0) {
        return status;
    }
    // the leading digits of its answer
    std::uint32_t value = 0;
    for (const char c : out) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    *uid = value;
    return 0;
}

std::int32_t ExecuteCmd(lv::plat::CommandRunner& runner, const std::string& program,
                        const std::vector<std::string>& args)
{
    if (program.empty()) {
        return kParamErr;
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = -1;
    if (runner.runInheriting(argv, &status) != 0) {
        return kMemFull;  // the program could not be started
    }
    return status;
}

}  // namespace lv::tools
