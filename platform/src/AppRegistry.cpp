// Application registry: `.app` folders with an Info.plist and XDG desktop entries, looked
// up by creator code, bundle id or name, and opened through the watched launcher.
//
// Notes
//   (1) The manager looks applications up many times whenever it reads its settings, and a
//       desktop has hundreds of desktop entries, so the listings of the folders and the
//       parsed entries are kept for the whole process, each with the stat of its folder or
//       file (device, inode, size, modification and change time). Every look-up still
//       takes those stats: a folder whose stat changed is listed again, a file whose stat
//       changed is read again, so installs, removals and edits show at the next look-up.
//       A folder or file whose times are within two seconds of the look-up may still
//       change within the same clock tick without its stat changing, so it is not kept
//       until its times are older.
#include "lvplat/AppRegistry.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Launcher.h"
#include "lvplat/Names.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>

namespace lv::plat {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppSuffix = ".app";
constexpr std::string_view kDesktopSuffix = ".desktop";

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string plistString(const plist::Value& dict, std::string_view key)
{
    const plist::Value* v = dict.find(key);
    const std::string* s = v ? v->asString() : nullptr;
    return s ? *s : std::string();
}

std::int32_t readBundle(const fs::path& location, AppInfo* out)
{
    plist::Value info;
    const std::int32_t rc = plist::readFile(location / "Contents/Info.plist", &info);
    if (rc == os::fnfErr) {
        std::error_code ec;
        return fs::is_directory(location, ec) ? os::genericFailure : os::fnfErr;
    }
    if (rc != os::noErr || !info.isDict()) {
        return os::genericFailure;
    }
    out->location = location;
    out->bundleId = plistString(info, "CFBundleIdentifier");
    out->name = plistString(info, "CFBundleName");
    out->displayName = plistString(info, "CFBundleDisplayName");
    out->version = plistString(info, "CFBundleVersion");
    out->creator = creatorCode(plistString(info, "CFBundleSignature"));
    out->executable = bundleExecutable(location, info).value_or(fs::path());
    out->icon = plistString(info, "CFBundleIconFile");
    return os::noErr;
}

// The string escapes of desktop-entry values: \s \n \t \r \\.
std::string unescapeValue(std::string_view v)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:  // not an escape of this level: Exec quoting handles it later
                out += '\\';
                out += v[i];
                break;
        }
    }
    return out;
}

std::string trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

std::int32_t readDesktopEntry(const fs::path& location, const std::string& desktopId, AppInfo* out)
{
    std::string text;
    if (const std::int32_t rc = readWholeFile(location, 1 << 20, &text); rc != os::noErr) {
        return rc == os::fnfErr ? os::fnfErr : os::genericFailure;  // a FIFO is never waited on
    }
    std::istringstream in(text);
    std::map<std::string, std::string, std::less<>> keys;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') {
            continue;
        }
        if (t[0] == '[') {
            inMainGroup = t == "[Desktop Entry]";
            continue;
        }
        const auto eq = t.find('=');
        if (!inMainGroup || eq == std::string::npos) {
            continue;
        }
        const std::string key = trim(std::string_view(t).substr(0, eq));
        if (key.find('[') != std::string::npos || keys.count(key)) {
            continue;  // localized variants and repeated keys: the first plain key counts
        }
        keys[key] = unescapeValue(trim(std::string_view(t).substr(eq + 1)));
    }
    auto get = [&keys](std::string_view k) {
        const auto it = keys.find(k);
        return it == keys.end() ? std::string() : it->second;
    };
    if (get("Type") != "Application" || get("Hidden") == "true" || get("Exec").empty()) {
        return os::genericFailure;
    }
    out->location = location;
    out->desktopEntry = true;
    const std::string own = get("X-Lumivane-BundleId");
    out->bundleId = own.empty() ? desktopId : own;
    out->name = get("Name");
    out->displayName = out->name;
    out->exec = get("Exec");
    out->icon = get("Icon");
    out->wmClass = get("StartupWMClass");
    return os::noErr;
}

std::string desktopIdOf(const fs::path& file, const fs::path& dir)
{
    std::string rel = file.lexically_relative(dir).generic_string();
    if (endsWith(rel, kDesktopSuffix)) {
        rel.resize(rel.size() - kDesktopSuffix.size());
    }
    for (char& c : rel) {
        if (c == '/') {
            c = '-';
        }
    }
    return rel;
}

// Exec split into arguments by the desktop-entry quoting rules. False for an open quote.
bool splitExec(std::string_view exec, std::vector<std::string>* args)
{
    std::string cur;
    bool have = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                cur += exec[++i];
            } else {
                cur += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (have) {
                args->push_back(cur);
            }
            cur.clear();
            have = false;
        } else if (c == '"') {
            quoted = true;
            have = true;
        } else {
            cur += c;
            have = true;
        }
    }
    if (quoted) {
        return false;
    }
    if (have) {
        args->push_back(cur);
    }
    return !args->empty();
}

bool usesOneFileCode(const std::vector<std::string>& args)
{
    for (const std::string& a : args) {
        for (std::size_t i = 0; i + 1 < a.size(); ++i) {
            if (a[i] == '%') {
                if (a[i + 1] == 'f' || a[i + 1] == 'u') {
                    return true;
                }
                ++i;  // skip the code, so "%%f" is not taken for one
            }
        }
    }
    return false;
}

std::vector<std::string> expandArgs(const AppInfo& app, const std::vector<std::string>& args,
                                    const std::vector<fs::path>& files, const fs::path* oneFile)
{
    std::vector<std::string> out;
    for (const std::string& a : args) {
        if (a == "%F" || a == "%U") {
            for (const fs::path& f : files) {
                out.push_back(f.string());
            }
            continue;
        }
        if (a == "%i") {
            if (!app.icon.empty()) {
                out.push_back("--icon");
                out.push_back(app.icon);
            }
            continue;
        }
        if ((a == "%f" || a == "%u") && !oneFile) {
            continue;
        }
        std::string r;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != '%' || i + 1 == a.size()) {
                r += a[i];
                continue;
            }
            switch (a[++i]) {
                case '%':
                    r += '%';
                    break;
                case 'f':
                case 'u':
                    if (oneFile) {
                        r += oneFile->string();
                    }
                    break;
                case 'c':
                    r += app.name;
                    break;
                case 'k':
                    r += app.location.string();
                    break;
                default:  // deprecated or misplaced codes are dropped
                    break;
            }
        }
        out.push_back(r);
    }
    return out;
}

bool matchesName(const AppInfo& app, std::string_view name)
{
    if (name == app.name || name == app.displayName) {
        return true;
    }
    const std::string file = app.location.filename().string();
    if (name == file) {
        return true;
    }
    const std::string_view suffix = app.desktopEntry ? kDesktopSuffix : kAppSuffix;
    return endsWith(file, suffix) &&
           name == std::string_view(file).substr(0, file.size() - suffix.size());
}

using Stamp = FileStamp;  // what tells one state of a folder or file from another

constexpr std::size_t kMaxKept = 16384;  // a cache grown past it starts again

// The stamp of a stat, and whether its times are old enough for the stamp to be trusted.
Stamp stampOf(const struct stat& st, bool* settled)
{
    const Stamp s = fileStampOf(st);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(lv::clock().wallNow().time_since_epoch())
            .count();
    *settled = stampSettled(s, now);
    return s;
}

using Names = std::shared_ptr<const std::vector<std::string>>;

struct KeptListing
{
    Stamp stamp;
    Names names;  // sorted
};

using Kept = std::shared_ptr<const AppInfo>;  // null: the file is no application

struct KeptEntry
{
    Stamp stamp;
    Kept app;
};

// The listings and parsed entries of every registry of the process.
struct AppCache
{
    std::mutex mutex;
    std::unordered_map<std::string, KeptListing> folders;  // guarded by mutex
    std::unordered_map<std::string, KeptEntry> files;      // guarded by mutex
    std::atomic<std::uint64_t> reads{0};                   // entries parsed, for the tests
};

AppCache& appCache()
{
    static AppCache cache;
    return cache;
}

// A folder held open while its entries are looked at, so each of them is found without
// walking the whole path again.
class OpenFolder
{
public:
    explicit OpenFolder(const fs::path& dir)
        : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~OpenFolder()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int fd() const { return m_fd; }
    // the stat of an entry, following a link at its end or not
    bool stat(const std::string& name, struct stat* st, bool followLink = true) const
    {
        return ::fstatat(m_fd, name.c_str(), st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    }

private:
    int m_fd;
};

// The names in an open folder (sorted), none when it cannot be listed.
Names listFolder(const fs::path& dir, const OpenFolder& folder)
{
    struct stat st = {};
    if (folder.fd() < 0 || ::fstat(folder.fd(), &st) != 0) {
        return std::make_shared<const std::vector<std::string>>();
    }
    bool settled = false;
    const Stamp stamp = stampOf(st, &settled);  // taken first: a change while listing shows later
    AppCache& c = appCache();
    {
        const std::lock_guard lock(c.mutex);
        const auto it = c.folders.find(dir.native());
        if (it != c.folders.end() && it->second.stamp == stamp) {
            return it->second.names;
        }
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().native());
    }
    std::sort(names.begin(), names.end());  // the same order on every machine
    auto kept = std::make_shared<const std::vector<std::string>>(std::move(names));
    const std::lock_guard lock(c.mutex);
    c.folders.erase(dir.native());
    if (settled && !ec) {
        if (c.folders.size() >= kMaxKept) {
            c.folders.clear();
        }
        c.folders.emplace(dir.native(), KeptListing{stamp, kept});
    }
    return kept;
}

// dir/name as a text, the key of the kept entries.
std::string joined(const fs::path& dir, const std::string& name)
{
    std::string s = dir.native();
    if (!s.empty() && s.back() != '/') {
        s += '/';
    }
    return s + name;
}

// The application read from the file of stat st by read(AppInfo*), kept under key while the
// file is unchanged; null when it is none.
template <typename Read>
Kept readKept(const std::string& key, const struct stat& st, Read read)
{
    bool settled = false;
    const Stamp stamp = stampOf(st, &settled);  // taken before the read
    AppCache& c = appCache();
    {
        const std::lock_guard lock(c.mutex);
        const auto it = c.files.find(key);
        if (it != c.files.end() && it->second.stamp == stamp) {
            return it->second.app;
        }
    }
    auto app = std::make_shared<AppInfo>();
    Kept result = read(app.get()) == os::noErr ? std::move(app) : nullptr;
    c.reads.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(c.mutex);
    c.files.erase(key);
    if (settled) {
        if (c.files.size() >= kMaxKept) {
            c.files.clear();
        }
        c.files.emplace(key, KeptEntry{stamp, result});
    }
    return result;
}

void collectBundles(const fs::path& dir, int depth, std::vector<Kept>* apps)
{
    const OpenFolder folder(dir);
    const Names names = listFolder(dir, folder);
    for (const std::string& name : *names) {
        struct stat st = {};
        if (!folder.stat(name, &st) || !S_ISDIR(st.st_mode)) {
            continue;
        }
        const fs::path p = dir / name;
        if (endsWith(name, kAppSuffix)) {
            const std::string info = name + "/Contents/Info.plist";
            if (folder.stat(info, &st)) {
                if (Kept app = readKept(joined(dir, info), st,
                                        [&p](AppInfo* a) { return readBundle(p, a); })) {
                    apps->push_back(std::move(app));
                }
            }
        } else if (depth > 0) {
            collectBundles(p, depth - 1, apps);
        }
    }
}

// The regular `.desktop` files under dir (links to them too) in the order of their paths;
// subfolders are walked, links to folders are not. Names sorted, walked depth first, give
// that order. idPrefix: the desktop-file id's start for this folder ("vendor-").
void collectDesktopEntries(const fs::path& dir, const std::string& idPrefix,
                           std::set<std::string>* seen, std::vector<Kept>* apps)
{
    const OpenFolder folder(dir);
    const Names names = listFolder(dir, folder);
    for (const std::string& name : *names) {
        struct stat st = {};
        if (endsWith(name, kDesktopSuffix) && folder.stat(name, &st) && S_ISREG(st.st_mode)) {
            const std::string id = idPrefix + name.substr(0, name.size() - kDesktopSuffix.size());
            if (!seen->insert(id).second) {
                continue;  // hidden by the same id in a folder that comes first
            }
            // the same file may be reached from two folders under two ids
            if (Kept app = readKept(joined(dir, name) + '\0' + id, st, [&](AppInfo* a) {
                    return readDesktopEntry(dir / name, id, a);
                })) {
                apps->push_back(std::move(app));
            }
        } else if (folder.stat(name, &st, false) && S_ISDIR(st.st_mode)) {
            collectDesktopEntries(dir / name, idPrefix + name + '-', seen, apps);
        }
    }
}

// Every application of the folders, in the order the look-ups search them.
std::vector<Kept> collectApplications(const std::vector<fs::path>& bundleRoots,
                                      const std::vector<fs::path>& desktopDirs)
{
    std::vector<Kept> apps;
    for (const fs::path& root : bundleRoots) {
        collectBundles(root, 1, &apps);
    }
    std::set<std::string> seen;
    for (const fs::path& dir : desktopDirs) {
        collectDesktopEntries(dir, std::string(), &seen, &apps);
    }
    return apps;
}

}  // namespace

namespace internal {

// How many application files the registries have parsed in this process (tests).
std::uint64_t applicationReadsForTesting() { return appCache().reads.load(); }

}  // namespace internal

std::span<const char* const> desktopStandIns(std::string_view bundleId)
{
    // the full document applications by the desktops' document viewers, the older reader's
    // id by the plainer PDF viewers, the system's own viewer by the one the common desktop
    // ships, and the photo library by the desktops' photo managers
    static constexpr const char* kAcrobat[] = {"org.kde.okular", "okular"};
    static constexpr const char* kAcrobatPro[] = {"atril", "xreader"};
    static constexpr const char* kReader[] = {"AdobeReader", "acroread"};
    static constexpr const char* kOlderReader[] = {"qpdfview", "mupdf", "org.pwmt.zathura", "xpdf"};
    static constexpr const char* kPreview[] = {"org.gnome.Evince", "evince", "org.gnome.Papers"};
    static constexpr const char* kPhotoLibrary[] = {"org.gnome.Shotwell", "shotwell",
                                                    "org.kde.digikam", "org.gnome.gThumb"};
    struct Row
    {
        std::string_view bundleId;
        std::span<const char* const> desktopIds;
    };
    static constexpr Row kRows[] = {
        {"com.adobe.Acrobat", kAcrobat}, {"com.adobe.Acrobat.Pro", kAcrobatPro},
        {"com.adobe.Reader", kReader},   {"com.adobe.acrobat.reader", kOlderReader},
        {"com.apple.Preview", kPreview}, {"com.apple.iPhoto", kPhotoLibrary},
    };
    for (const Row& row : kRows) {
        if (sameIgnoringCase(row.bundleId, bundleId)) {
            return row.desktopIds;
        }
    }
    return {};
}

bool isInTrash(const fs::path& p)
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const fs::path base =
        dataHome && *dataHome == '/' ? fs::path(dataHome) : paths::home() / ".local/share";
    std::error_code ec;
    const fs::path item = fs::weakly_canonical(p, ec);
    const fs::path trash = fs::weakly_canonical(base / "Trash", ec);
    auto t = trash.begin();
    auto i = item.begin();
    for (; t != trash.end(); ++t, ++i) {
        if (t->empty()) {
            break;  // a trailing separator
        }
        if (i == item.end() || *i != *t) {
            return false;
        }
    }
    return true;
}

int compareVersions(std::string_view a, std::string_view b)
{
    // One field: its leading digits as a number (leading zeros dropped), then the rest.
    const auto field = [](std::string_view v, std::size_t* at) {
        const std::size_t end = std::min(v.find('.', *at), v.size());
        std::string_view f = v.substr(std::min(*at, v.size()), end - std::min(*at, v.size()));
        *at = end + 1;
        std::size_t digits = 0;
        while (digits < f.size() && f[digits] >= '0' && f[digits] <= '9') {
            ++digits;
        }
        std::string_view number = f.substr(0, digits);
        while (number.size() > 1 && number.front() == '0') {
            number.remove_prefix(1);
        }
        return std::pair{number.empty() ? std::string_view("0") : number, f.substr(digits)};
    };
    std::size_t atA = 0;
    std::size_t atB = 0;
    while (atA <= a.size() || atB <= b.size()) {
        const auto [numberA, restA] = field(a, &atA);
        const auto [numberB, restB] = field(b, &atB);
        if (numberA.size() != numberB.size()) {
            return numberA.size() < numberB.size() ? -1 : 1;
        }
        if (const int c = numberA.compare(numberB); c != 0) {
            return c < 0 ? -1 : 1;
        }
        if (const int c = restA.compare(restB); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

std::uint32_t creatorCode(std::string_view fourChars)
{
    if (fourChars.size() != 4) {
        return 0;
    }
    std::uint32_t code = 0;
    for (char c : fourChars) {
        code = (code << 8) | static_cast<std::uint8_t>(c);
    }
    return code;
}

std::optional<fs::path> bundleExecutable(const fs::path& bundle, const plist::Value& info)
{
    const plist::Value* exe = info.find("CFBundleExecutable");
    if (exe == nullptr || exe->asString() == nullptr || !isStrictPlainFileName(*exe->asString())) {
        return std::nullopt;
    }
    return bundle / "Contents/MacOS" / *exe->asString();
}

std::optional<fs::path> bundleExecutable(const fs::path& bundle)
{
    plist::Value info;
    if (plist::readFile(bundle / "Contents/Info.plist", &info) != 0) {
        return std::nullopt;
    }
    return bundleExecutable(bundle, info);
}

std::int32_t readApplication(const fs::path& location, AppInfo* out)
{
    if (!out) {
        return os::paramErr;
    }
    *out = AppInfo();
    if (location.empty()) {
        return os::paramErr;
    }
    fs::path loc = location;
    if (!loc.has_filename()) {
        loc = loc.parent_path();  // "X.app/" names the same folder
    }
    if (endsWith(loc.filename().string(), kDesktopSuffix)) {
        return readDesktopEntry(loc, desktopIdOf(loc, loc.parent_path()), out);
    }
    return readBundle(loc, out);
}

std::int32_t expandExec(const AppInfo& app, const std::vector<fs::path>& files,
                        std::vector<std::vector<std::string>>* commands)
{
    if (!commands) {
        return os::paramErr;
    }
    commands->clear();
    std::vector<std::string> args;
    if (!splitExec(app.exec, &args)) {
        return os::genericFailure;
    }
    if (usesOneFileCode(args) && files.size() > 1) {
        for (const fs::path& f : files) {
            commands->push_back(expandArgs(app, args, files, &f));
        }
    } else {
        commands->push_back(expandArgs(app, args, files, files.empty() ? nullptr : &files[0]));
    }
    if (commands->front().empty() || commands->front()[0].empty()) {
        commands->clear();
        return os::genericFailure;
    }
    return os::noErr;
}

AppRegistry::AppRegistry() = default;

AppRegistry::AppRegistry(std::vector<fs::path> bundleRoots, std::vector<fs::path> desktopDirs)
    : m_useDefaults(false),
      m_bundleRoots(std::move(bundleRoots)),
      m_desktopDirs(std::move(desktopDirs))
{
}

std::vector<fs::path> AppRegistry::bundleRoots() const
{
    if (!m_useDefaults) {
        return m_bundleRoots;
    }
    return {paths::installRoot()};
}

std::vector<fs::path> AppRegistry::desktopDirs() const
{
    if (!m_useDefaults) {
        return m_desktopDirs;
    }
    std::vector<fs::path> dirs;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/') {
        dirs.push_back(fs::path(dataHome) / "applications");
    } else {
        dirs.push_back(paths::home() / ".local/share/applications");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        const std::string d = list.substr(start, colon - start);
        if (!d.empty() && d[0] == '/') {
            dirs.push_back(fs::path(d) / "applications");
        }
        start = colon + 1;
    }
    return dirs;
}

std::vector<AppInfo> AppRegistry::applications() const
{
    std::vector<AppInfo> apps;
    for (const Kept& app : collectApplications(bundleRoots(), desktopDirs())) {
        apps.push_back(*app);
    }
    return apps;
}

std::int32_t AppRegistry::find(std::uint32_t creator, std::string_view bundleId,
                               std::string_view name, AppInfo* out) const
{
    if (out) {
        *out = AppInfo();
    }
    if (!out || (creator == 0 && bundleId.empty() && name.empty())) {
        return os::paramErr;
    }
    const std::vector<Kept> apps = collectApplications(bundleRoots(), desktopDirs());
    auto pick = [&](auto&& matches) {
        for (const Kept& app : apps) {
            if (matches(*app)) {
                *out = *app;
                return true;
            }
        }
        return false;
    };
    if (!bundleId.empty() && pick([&](const AppInfo& a) { return a.bundleId == bundleId; })) {
        return os::noErr;
    }
    if (creator != 0 && pick([&](const AppInfo& a) { return a.creator == creator; })) {
        return os::noErr;
    }
    if (!name.empty() && pick([&](const AppInfo& a) { return matchesName(a, name); })) {
        return os::noErr;
    }
    return os::appNotFound;
}

std::int32_t AppRegistry::findStandIn(std::string_view bundleId, AppInfo* out) const
{
    if (out) {
        *out = AppInfo();
    }
    if (!out || bundleId.empty()) {
        return os::paramErr;
    }
    const std::span<const char* const> standIns = desktopStandIns(bundleId);
    if (standIns.empty()) {
        return os::appNotFound;
    }
    // the folders are walked once for all the stand-ins, which are taken in their order
    const std::vector<Kept> apps = collectApplications(bundleRoots(), desktopDirs());
    for (const char* desktopId : standIns) {
        for (const Kept& app : apps) {
            if (app->bundleId == desktopId) {
                if (!isInTrash(app->location)) {
                    *out = *app;
                    return os::noErr;
                }
                break;  // the first of that id is the one a look-up finds
            }
        }
    }
    *out = AppInfo();
    return os::appNotFound;
}

std::int32_t AppRegistry::open(const AppInfo& app, const std::vector<fs::path>& files,
                               const std::string& reference, int* pid, bool namesLauncher)
{
    if (pid) {
        *pid = 0;
    }
    std::vector<std::vector<std::string>> commands;
    if (app.desktopEntry) {
        if (expandExec(app, files, &commands) != os::noErr) {
            return os::appNotFound;
        }
    } else {
        std::error_code ec;
        if (app.executable.empty() || !fs::is_regular_file(app.executable, ec)) {
            return os::appNotFound;
        }
        std::vector<std::string> argv{app.executable.string()};
        for (const fs::path& f : files) {
            argv.push_back(f.string());
        }
        commands.push_back(std::move(argv));
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        LaunchRequest request{commands[i], app.bundleId, reference, app.location.string(),
                              namesLauncher};
        int child = 0;
        const std::int32_t rc = launchWatched(request, &child);
        if (rc != os::noErr) {
            return rc;
        }
        if (i == 0 && pid) {
            *pid = child;
        }
    }
    return os::noErr;
}

}  // namespace lv::plat
