// Install-root, user-folder and shared-name provider.
#include "lvplat/Paths.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/OsErrors.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace lv::paths {

namespace {

std::mutex g_mutex;
fs::path g_libDirOverride;   // guarded by g_mutex
std::string g_sharedPrefix;  // guarded by g_mutex

fs::path envPath(const char* name)
{
    const char* v = std::getenv(name);
    if (v && *v == '/') {
        return fs::path(v);
    }
    return {};
}

bool raisedRights() { return getuid() != geteuid() || getgid() != getegid(); }

fs::path xdgBase(const char* var, const char* fallback)
{
    fs::path p = envPath(var);
    return p.empty() ? home() / fallback : p;
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs; "$HOME/x" forms only, as the file allows.
fs::path readUserDirsEntry(const std::string& key)
{
    // never waits on a FIFO or device put in the file's place
    std::string text;
    if (lv::plat::readWholeFile(xdgBase("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs", 1 << 20,
                                &text) != 0) {
        return {};
    }
    std::istringstream in(text);
    std::string line;
    const std::string prefix = key + "=\"";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        std::string value = line.substr(prefix.size());
        const auto end = value.rfind('"');
        if (end == std::string::npos) {
            continue;
        }
        value.resize(end);
        if (value.rfind("$HOME/", 0) == 0) {
            return home() / value.substr(6);
        }
        if (!value.empty() && value[0] == '/') {
            return fs::path(value);
        }
    }
    return {};
}

}  // namespace

fs::path installRoot()
{
    if (!raisedRights()) {
        fs::path root = envPath("LUMIVANE_ROOT");
        if (!root.empty()) {
            return root;
        }
    }
    return "/opt/lumivane";
}

fs::path mainBundle() { return installRoot() / "Lumivane Manager.app"; }

fs::path libDir()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_libDirOverride.empty()) {
            return g_libDirOverride;
        }
    }
    return installRoot() / "Lib";
}

void setLibDirForTesting(const fs::path& dir)
{
    std::lock_guard lock(g_mutex);
    g_libDirOverride = dir;
}

fs::path bundlesDir() { return installRoot() / "Bundles"; }

fs::path installedPath(const fs::path& recorded)
{
    std::error_code ec;
    if (recorded.empty() || (recorded.is_absolute() && fs::exists(recorded, ec))) {
        return recorded;
    }
    // the install root's own folders; the last one named in the path is where the tree that
    // wrote it began
    static const char* const kTopFolders[] = {"Bundles", "Relaydesk", "Lib", "bin",
                                              "Lumivane Manager.app"};
    const std::vector<fs::path> parts(recorded.begin(), recorded.end());
    for (std::size_t i = parts.size(); i-- > 0;) {
        bool top = false;
        for (const char* name : kTopFolders) {
            top = top || parts[i] == name;
        }
        if (!top) {
            continue;
        }
        fs::path rebased = installRoot();
        for (std::size_t j = i; j < parts.size(); ++j) {
            rebased /= parts[j];
        }
        if (fs::exists(rebased, ec)) {
            return rebased;
        }
    }
    return recorded;
}

fs::path home()
{
    fs::path h = envPath("HOME");
    return h.empty() ? fs::path("/") : h;
}

fs::path preferencesDir() { return xdgBase("XDG_CONFIG_HOME", ".config") / "lumivane"; }

fs::path logsDir() { return xdgBase("XDG_STATE_HOME", ".local/state") / "lumivane"; }

fs::path autostartDir() { return xdgBase("XDG_CONFIG_HOME", ".config") / "autostart"; }

fs::path userDir(UserDir which)
{
    const char* key = "XDG_DESKTOP_DIR";
    const char* fallback = "Desktop";
    switch (which) {
        case UserDir::Desktop:
            break;
        case UserDir::Documents:
            key = "XDG_DOCUMENTS_DIR";
            fallback = "Documents";
            break;
        case UserDir::Pictures:
            key = "XDG_PICTURES_DIR";
            fallback = "Pictures";
            break;
    }
    fs::path p = readUserDirsEntry(key);
    return p.empty() ? home() / fallback : p;
}

fs::path privateTempDirName()
{
    fs::path base = envPath("XDG_RUNTIME_DIR");
    return base.empty() ? fs::path("/tmp/lumivane-" + std::to_string(getuid())) : base / "lumivane";
}

std::int32_t privateTempDir(fs::path* out)
{
    if (!out) {
        return os::paramErr;
    }
    out->clear();
    const fs::path dir = privateTempDirName();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return os::genericFailure;
    }
    // Never trust a folder someone else made or opened up: it would hold our scans.
    struct stat st
    {
    };
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        return os::genericFailure;
    }
    *out = dir;
    return os::noErr;
}

std::string sharedName(const std::string& base)
{
    std::string prefix;
    {
        std::lock_guard lock(g_mutex);
        prefix = g_sharedPrefix;
    }
    return "/" + prefix + base + "." + std::to_string(getuid());
}

void setSharedNamePrefixForTesting(const std::string& prefix)
{
    std::lock_guard lock(g_mutex);
    g_sharedPrefix = prefix;
}

}  // namespace lv::paths
