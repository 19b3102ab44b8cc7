// The listing report: "ls" listings of the install tree, the preference files, the save
// folders and the work folders, then the locked files among them.
#include "lvplat/Paths.h"
#include "lvsupport/SupportInfo.h"
#include "lvtools/PathRoutines.h"

#include <map>
#include <vector>

namespace lv::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoLs = "Shell doesn't exist.\n\n";

// Looks the program up once and uses it for every path of the report. The runner is held by
// reference and must outlive the object.
class Listing
{
public:
    explicit Listing(lv::plat::CommandRunner& runner)
        : m_runner(runner), m_ls(runner.findProgram("ls"))
    {
    }

    /// Appends the listing of one path ("--" keeps a name that starts with "-" a name).
    /// Sets *empty when ls printed nothing. 0 or ls's exit status.
    std::int32_t add(const char* options, const fs::path& path, std::string* text, bool* empty)
    {
        *empty = false;
        if (m_ls.empty()) {
            *text += kNoLs;
            // A missing ls is no failure: the notice takes the listing's place and *empty stays
            // false, so callers keep the notice and do not report the section as having no files.
            return 0;
        }
        std::string out;
        int status = -1;
        // There are two ways to fail: rc when the program could not be run, status when ls itself
        // reported an error. Either one returns before *text is touched.
        const std::int32_t rc =
            lv::plat::runForText(m_runner, {m_ls, options, "--", path.string()}, &out, &status);
        if (rc != 0) {
            return rc;
        }
        if (status != 0) {
            return status;
        }
        *empty = out.empty();
        *text += out + "\n";
        return 0;
    }

private:
    lv::plat::CommandRunner& m_runner;
    std::string m_ls;
};

// A dangling link counts as existing, because the link itself is examined. A path that cannot be
// examined counts as missing, since the error leaves its type unknown.
bool pathExists(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::string expandHome(const std::string& path)
{
    // Only a leading tilde is replaced: with the home /home/u, "~/Scans" becomes "/home/u/Scans".
    // Other paths come back unchanged.
    if (path.empty() || path[0] != '~') {
        return path;
    }
    return lv::paths::home().string() + path.substr(1);
}

// The lines must bring their own line ends; nothing is added between them here.
void addLocks(const std::vector<std::string>& locked, std::string* locks)
{
    if (locked.empty()) {
        *locks += "No Locked Files.\n";
    }
    for (const std::string& line : locked) {
        *locks += line;
    }
}

}  // namespace

// Builds two texts side by side: the listings go straight into *text, the locks into their own
// string that is appended at the very end. An early return therefore leaves *text incomplete and
// without locks, so callers must use it only on 0.
std::int32_t MakeListingReport(const SupportInfoSources& sources, std::string* text)
{
    text->clear();
    Listing listing(sources.runner);
    std::string locks = "Locked Files:\n";
    bool emptyA = false;
    bool emptyB = false;

    // the install tree
    *text += "[Lumivane Folder]:\n\n";
    const fs::path root = GetLumivaneFolder();
    if (!pathExists(root)) {
        *text += "No Lumivane Folder.\n\n";
    } else {
        // Both listings, the folder's own line and then its contents, are held back here, because
        // the notice replaces them when neither printed anything.
        std::string part;
        if (std::int32_t rc = listing.add("-lsd", root, &part, &emptyA); rc != 0) {
            return rc;
        }
        if (std::int32_t rc = listing.add("-lsR", root, &part, &emptyB); rc != 0) {
            return rc;
        }
        *text += emptyA && emptyB ? std::string("No Lumivane Folder.\n\n") : part;
        std::vector<fs::path> tree;
        // When the tree cannot be walked, the lock part gets no heading for it at all, so it does
        // not claim that nothing is locked.
        if (GetFolderFilesPath(&tree, root)) {
            std::vector<std::string> locked;
            for (const fs::path& p : tree) {
                if (isLocked(p)) {
                    locked.push_back(p.string() + "\n");
                }
            }
            locks += "[Lumivane Folder]:\n";
            addLocks(locked, &locks);
        }
    }

    // the preference files
    *text += "[Lumivane Plist]:\n\n";
    std::vector<std::string> locked;
    // Starts true and stays true only while no listing has printed anything, so having no paths at
    // all also ends in the notice.
    bool allEmpty = true;
    std::string part;
    const std::optional<fs::path> prefs = GetPrefsPath();
    if (prefs && pathExists(*prefs)) {
        if (std::int32_t rc = listing.add("-lsd", *prefs, &part, &emptyA); rc != 0) {
            return rc;
        }
        allEmpty = emptyA;
        if (isLocked(*prefs)) {
            locked.push_back(prefs->string() + "\n");
        }
    }
    std::vector<fs::path> files;
    if (GetLumivaneConfigFiles(&files) != 0) {
        // The one listing failure that ends the report; whatever code it had, the caller sees
        // kFolderNotFound.
        return kFolderNotFound;
    }
    for (const fs::path& file : files) {
        // A file that vanished since it was listed is skipped, because ls would fail on it and its
        // exit status would end the whole report.
        if (!pathExists(file)) {
            continue;
        }
        if (std::int32_t rc = listing.add("-ls", file, &part, &emptyA); rc != 0) {
            return rc;
        }
        allEmpty = allEmpty && emptyA;
        if (isLocked(file)) {
            locked.push_back(file.string() + "\n");
        }
    }
    *text += allEmpty ? std::string("No Plist Files.\n\n") : part;
    locks += "[Lumivane Plist]:\n";
    addLocks(locked, &locks);

    // the save folders named in the settings
    *text += "[Lumivane Save Paths]:\n\n";
    // The test of prefs must come first, since an empty optional may not be dereferenced. The
    // notice does not end the section; the notice about save paths can follow it.
    if (!prefs || !pathExists(*prefs / kMainSettingsFile)) {
        *text += std::string(kMainSettingsFile) + " doesn't exist!\n";
    }
    // The map is sorted by key, so the numbers follow the order of the setting names. The lock
    // lines reuse the same number, which ties them to their entry here.
    std::map<std::string, std::string> folders;
    (void)GetLumivaneSaveFolder(&folders);  // a missing file names no folder
    locked.clear();
    int number = 0;
    for (const auto& [key, path] : folders) {
        ++number;
        *text += "Setting_" + std::to_string(number) + " : " + key + ".\n";
        if (!pathExists(path)) {
            *text += "Save Path:" + path + " doesn't exist.\n\n";
        } else if (std::int32_t rc = listing.add("-lsd", path, text, &emptyA); rc != 0) {
            return rc;
        }
        // Asked for missing folders as well, outside the branches above.
        if (isLocked(path)) {
            locked.push_back("Setting_" + std::to_string(number) + ": " + path + "\n");
        }
    }
    if (folders.empty()) {
        *text += "No Save Path.\n\n";
    }
    locks += "[Lumivane Save Paths]:\n";
    addLocks(locked, &locks);

    // the work folders
    *text += "[Work Folders for Lumivane]:\n\n";
    std::vector<std::string> work;
    (void)GetLumivaneWorkFolders(&work);
    // The list is shared by the sections; without this the save folders' locks would be repeated
    // under the work folders.
    locked.clear();
    for (const std::string& entry : work) {
        // The check, the listing and the lock line all use the expanded path, since no shell is
        // there to replace the tilde for ls.
        const std::string path = expandHome(entry);
        if (!pathExists(path)) {
            *text += "WorkFolder:" + path + " doesn't exist. \n\n";
        } else if (std::int32_t rc = listing.add("-lsd", path, text, &emptyA); rc != 0) {
            return rc;
        }
        if (isLocked(path)) {
            locked.push_back(path + "\n");
        }
    }
    locks += "[Work Folders for Lumivane]:\n";
    addLocks(locked, &locks);

    *text += locks;
    return 0;
}

}  // namespace lv::tools
