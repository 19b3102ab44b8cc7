// Install-root, user-folder and shared-name provider.
#include "lvplat/Paths.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/file.h>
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

namespace {

// A folder that is this user's own, closed to everyone else, and not a link.
bool isPrivateFolder(const fs::path& dir)
{
    struct stat st
    {
    };
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

// Without a session runtime folder the user's processes share one folder in /tmp. Its name
// is made unique when it is made (a fixed name could be taken first by any other user) and
// recorded in the user's own state folder, per machine, where every process of the user finds
// it. A recorded folder that is gone or is not the user's private one is never used: a new
// one is made and recorded in its place.
std::string sharedTmpPrefix() { return "/tmp/lumivane-" + std::to_string(getuid()) + "-"; }

fs::path sharedTmpRecord()
{
    std::array<char, 256> host{};
    if (::gethostname(host.data(), host.size() - 1) != 0 || host[0] == 0) {
        host = {'l', 'o', 'c', 'a', 'l'};
    }
    std::string name = host.data();
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    return logsDir() / (".runtime-folder." + name);
}

fs::path recordedSharedTmp()
{
    std::string text;
    if (lv::plat::readWholeFile(sharedTmpRecord(), 4096, &text) != 0) {
        return {};
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const std::string prefix = sharedTmpPrefix();
    // only a folder of our own making: the prefix, then a plain name
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text.find_first_of(std::string("/\n\0", 3), prefix.size()) != std::string::npos ||
        text.find("..", prefix.size()) != std::string::npos) {
        return {};
    }
    return fs::path(text);
}

// Holds the user's lock on the record while a process checks, makes and records the folder.
class RecordLock
{
public:
    explicit RecordLock(const fs::path& record)
    {
        fs::path lock = record;
        lock += ".lock";
        m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~RecordLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

std::mutex g_tmpMutex;
fs::path g_tmpRecord;  // guarded by g_tmpMutex: the record the folder below was read from
fs::path g_tmpFolder;  // guarded by g_tmpMutex

std::int32_t sharedTmpFolder(fs::path* out)
{
    const fs::path record = sharedTmpRecord();
    std::lock_guard guard(g_tmpMutex);
    if (g_tmpRecord == record && isPrivateFolder(g_tmpFolder)) {
        *out = g_tmpFolder;
        return os::noErr;
    }
    if (lv::plat::createDirectories(record.parent_path()) != 0) {
        return os::genericFailure;
    }
    const RecordLock lock(record);
    if (!lock.held()) {
        return os::genericFailure;
    }
    fs::path folder = recordedSharedTmp();
    if (folder.empty() || !isPrivateFolder(folder)) {
        std::string name = sharedTmpPrefix() + "XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) {
            return os::genericFailure;
        }
        folder = name;
        const std::string text = name + "\n";
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        if (!isPrivateFolder(folder) ||
            lv::plat::replaceFileAtomically(record, {bytes, text.size()}, 0600) != 0) {
            ::rmdir(folder.c_str());
            return os::genericFailure;
        }
    }
    g_tmpRecord = record;
    g_tmpFolder = folder;
    *out = folder;
    return os::noErr;
}

}  // namespace

fs::path privateTempDirName()
{
    const fs::path base = envPath("XDG_RUNTIME_DIR");
    if (!base.empty()) {
        return base / "lumivane";
    }
    const fs::path recorded = recordedSharedTmp();
    return recorded.empty() ? sharedTmpRecord() : recorded;
}

std::int32_t privateTempDir(fs::path* out)
{
    if (!out) {
        return os::paramErr;
    }
    out->clear();
    const fs::path base = envPath("XDG_RUNTIME_DIR");
    if (base.empty()) {
        return sharedTmpFolder(out);
    }
    const fs::path dir = base / "lumivane";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return os::genericFailure;
    }
    // Never trust a folder someone else made or opened up: it would hold our scans.
    if (!isPrivateFolder(dir)) {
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

void forgetPrivateTempDirForTesting()
{
    std::lock_guard guard(g_tmpMutex);
    g_tmpRecord.clear();
    g_tmpFolder.clear();
}

std::int32_t sharedLockFile(const std::string& base, fs::path* out)
{
    if (!out) {
        return os::paramErr;
    }
    fs::path folder;
    if (const std::int32_t rc = privateTempDir(&folder); rc != os::noErr) {
        out->clear();
        return rc;
    }
    *out = folder / sharedName(base).substr(1);
    return os::noErr;
}

void setSharedNamePrefixForTesting(const std::string& prefix)
{
    std::lock_guard lock(g_mutex);
    g_sharedPrefix = prefix;
}

}  // namespace lv::paths
