// The manager's autostart entry in $XDG_CONFIG_HOME/autostart.
//
// Contents
//   RegisterLoginItem()        checks every entry, writes the new one, removes the older ones
//   RegisterLoginItemLegacy()  the same through LoginItemList, the manager found beside the
//                              tool or by its bundle id
//   LoginItemList              the folder read and written back as one list, then synced
//   readItems()                every entry of the folder, or none when one is damaged
//   readEntry()                the Exec value of one desktop entry file
//   splitExec()                desktop-entry quoting, both ways (joinExec)
//
// Notes
//   (1) An entry belongs to the manager when the program it starts is named
//       "lumivane-manager" in any letter case, wherever it lies; "env VAR=value" in
//       front of the program is looked through.
//   (2) A *.desktop entry that cannot be read as a desktop entry makes the run fail
//       before anything is written, so that a damaged folder is never made worse.
#include "lvloginitem/LoginItem.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvtools/PathRoutines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace lv::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kManagerProgram = "lumivane-manager";
constexpr const char* kManagerBundle = "Lumivane Manager.app";
constexpr const char* kManagerBundleId = "jp.co.orv.Lumivane.V10L10";
constexpr int kSuccessAlertSeconds = 10;
constexpr std::size_t kMaxHomeBytes = 255;
constexpr std::size_t kMaxEntryBytes = 1 << 20;

enum class EntryRead
{
    Ok,
    NoExec,
    Damaged,
};

std::string trimmed(std::string_view s)
{
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) {
        return {};
    }
    const std::size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// The Exec value of the file's [Desktop Entry] group.
EntryRead readEntry(const fs::path& file, std::string* exec)
{
    std::string text;
    if (lv::plat::readWholeFile(file, kMaxEntryBytes, &text) != 0) {
        return EntryRead::Damaged;
    }
    bool inEntry = false;
    bool sawEntry = false;
    bool sawExec = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            sawEntry = sawEntry || inEntry;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (inEntry && eq != std::string::npos && trimmed(line.substr(0, eq)) == "Exec" &&
            !sawExec) {
            *exec = trimmed(line.substr(eq + 1));
            sawExec = true;
        }
    }
    if (!sawEntry) {
        return EntryRead::Damaged;
    }
    return sawExec ? EntryRead::Ok : EntryRead::NoExec;
}

// The program an Exec command line starts, looking through "env" and its assignments.
std::string programOf(const std::vector<std::string>& argv)
{
    std::size_t i = 0;
    if (i < argv.size() && fs::path(argv[i]).filename() == "env") {
        ++i;
        while (i < argv.size() && (argv[i].find('=') != std::string::npos ||
                                   (!argv[i].empty() && argv[i][0] == '-'))) {
            ++i;
        }
    }
    return i < argv.size() ? argv[i] : std::string();
}

bool needsQuotes(const std::string& arg)
{
    return arg.empty() || arg.find_first_of(" \t\"'\\><~|&;$*?#()`=%") != std::string::npos;
}

std::string entryText(const std::string& exec)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Lumivane Manager\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Every *.desktop entry of the folder in name order; none when one of them cannot be read as
// a desktop entry, or the folder is not one or cannot be listed. A missing folder holds none.
std::optional<std::vector<LoginItemEntry>> readItems(const fs::path& folder)
{
    std::error_code ec;
    const fs::file_status folderStatus = fs::status(folder, ec);
    if (fs::exists(folderStatus) && !fs::is_directory(folderStatus)) {
        return std::nullopt;
    }
    std::vector<fs::path> files;
    if (fs::exists(folderStatus)) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".desktop") {
                files.push_back(it->path());
            }
        }
        if (ec) {
            return std::nullopt;
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<LoginItemEntry> items;
    for (const fs::path& file : files) {
        std::string exec;
        const EntryRead read = readEntry(file, &exec);
        if (read == EntryRead::Damaged) {
            return std::nullopt;
        }
        LoginItemEntry item{file, {}};
        if (read == EntryRead::Ok && !splitExec(exec, &item.command)) {
            return std::nullopt;
        }
        items.push_back(std::move(item));  // one that starts nothing is kept as it is
    }
    return items;
}

// The file name of the program an item starts.
std::string programName(const LoginItemEntry& item)
{
    return fs::path(programOf(item.command)).filename().string();
}

bool homeIsUsable()
{
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' && std::strlen(home) <= kMaxHomeBytes;
}

}  // namespace

std::vector<std::string> managerCommand() { return managerCommand(lv::paths::installRoot()); }

std::vector<std::string> managerCommand(const fs::path& root)
{
    const std::string program = (root / "bin" / kManagerProgram).string();
    if (root == fs::path("/opt/lumivane")) {
        return {program};
    }
    return {"env", "LUMIVANE_ROOT=" + root.string(), program};
}

bool splitExec(const std::string& exec, std::vector<std::string>* argv)
{
    argv->clear();
    std::string current;
    bool inArg = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                current.push_back('%');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (i + 1 >= exec.size() || std::strchr("\"`$\\", exec[i + 1]) == nullptr) {
                    return false;
                }
                current.push_back(exec[++i]);
            } else {
                current.push_back(c);
            }
        } else if (c == ' ' || c == '\t') {
            if (inArg) {
                argv->push_back(current);
                current.clear();
                inArg = false;
            }
        } else if (c == '"') {
            quoted = true;
            inArg = true;
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            current.push_back('%');
            inArg = true;
            ++i;
        } else {
            current.push_back(c);
            inArg = true;
        }
    }
    if (quoted) {
        return false;
    }
    if (inArg) {
        argv->push_back(current);
    }
    return true;
}

bool joinExec(const std::vector<std::string>& argv, std::string* exec)
{
    exec->clear();
    for (const std::string& arg : argv) {
        if (arg.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
            return false;
        }
        if (!exec->empty()) {
            exec->push_back(' ');
        }
        // a "%" is a field code to the session, so it is doubled even inside quotes
        std::string body;
        for (char c : arg) {
            if (c == '%') {
                body += "%%";
            } else if (needsQuotes(arg) && std::strchr("\"`$\\", c) != nullptr) {
                body.push_back('\\');
                body.push_back(c);
            } else {
                body.push_back(c);
            }
        }
        *exec += needsQuotes(arg) ? "\"" + body + "\"" : body;
    }
    return true;
}

std::int32_t RegisterLoginItem(const LoginItemOptions& options)
{
    if (!homeIsUsable()) {
        return kLoginItemFailed;
    }
    const std::vector<std::string> command = managerCommand();
    // 10.6 starts the manager at once; earlier systems leave it to the next log-in
    if (options.startNow && (lv::core::emulatedSystemVersion() & 0xF0) == 0x60) {
        options.startNow(command);
    }
    std::string exec;
    if (!joinExec(command, &exec)) {
        return kLoginItemFailed;
    }

    const fs::path folder = lv::paths::autostartDir();
    // Every entry is read before anything changes.
    const std::optional<std::vector<LoginItemEntry>> items = readItems(folder);
    if (!items) {
        return kLoginItemFailed;
    }
    const fs::path ours = folder / kLoginItemEntryName;
    std::vector<std::pair<fs::path, std::string>> older;  // entry file, its program
    for (const LoginItemEntry& item : *items) {
        if (!item.command.empty() && equalsIgnoringCase(programName(item), kManagerProgram)) {
            older.emplace_back(item.file, programOf(item.command));
        }
    }

    (void)lv::plat::createDirectories(folder);
    const std::string text = entryText(exec);
    if (lv::plat::replaceFileAtomically(
            ours, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0644) != 0) {
        return kLoginItemFailed;
    }
    for (const auto& [entry, program] : older) {
        if (entry != ours) {
            std::fprintf(options.removedLog, "%s\n", program.c_str());
            std::error_code ec;
            fs::remove(entry, ec);
        }
    }
    return 0;
}

LoginItemList::LoginItemList(fs::path folder) : m_folder(std::move(folder)) {}

std::optional<std::vector<LoginItemEntry>> LoginItemList::copy() const
{
    return readItems(m_folder);
}

void LoginItemList::set(std::vector<LoginItemEntry> items) { m_pending = std::move(items); }

bool LoginItemList::synchronize()
{
    if (!m_pending) {
        return true;
    }
    // the changes go on top of the folder as it is now, never on top of a read that failed
    const std::optional<std::vector<LoginItemEntry>> current = readItems(m_folder);
    if (!current || lv::plat::createDirectories(m_folder) != 0) {
        return false;
    }
    const auto find = [](const std::vector<LoginItemEntry>& items, const fs::path& file) {
        return std::find_if(items.begin(), items.end(),
                            [&file](const LoginItemEntry& i) { return i.file == file; });
    };
    // new entries first, so the manager is never without one
    for (const LoginItemEntry& item : *m_pending) {
        const auto was = find(*current, item.file);
        if (item.command.empty() || (was != current->end() && was->command == item.command)) {
            continue;  // kept as it is
        }
        std::string exec;
        if (item.file.parent_path() != m_folder || !joinExec(item.command, &exec)) {
            return false;
        }
        const std::string text = entryText(exec);
        if (lv::plat::replaceFileAtomically(
                item.file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                0644) != 0) {
            return false;
        }
    }
    for (const LoginItemEntry& item : *current) {
        std::error_code ec;
        if (find(*m_pending, item.file) == m_pending->end() && !fs::remove(item.file, ec) && ec) {
            return false;
        }
    }
    if (lv::plat::syncFolder(m_folder) != 0) {
        return false;
    }
    m_pending.reset();
    return true;
}

namespace {

// The command that starts the manager: the one beside the tool's bundle, else the one the
// registry knows by its bundle id. 0, kLoginItemFailed, or the lookup's error.
std::int32_t findManager(const LegacyLoginItemOptions& options, std::vector<std::string>* command)
{
    std::error_code ec;
    const fs::path beside = options.ownBundle.parent_path() / kManagerBundle;
    if (!options.ownBundle.empty() && fs::exists(fs::symlink_status(beside, ec))) {
        *command = managerCommand(beside.parent_path());
        return 0;
    }
    const lv::plat::AppRegistry system;
    const lv::plat::AppRegistry& registry = options.registry ? *options.registry : system;
    lv::plat::AppInfo app;
    if (const std::int32_t rc = registry.find(0, kManagerBundleId, {}, &app); rc != 0) {
        return rc;
    }
    if (!app.desktopEntry) {
        *command = managerCommand(app.location.parent_path());  // the bundle's install root
        return 0;
    }
    std::vector<std::vector<std::string>> commands;
    if (lv::plat::expandExec(app, {}, &commands) != 0 || commands.empty() ||
        commands.front().empty()) {
        return kLoginItemFailed;
    }
    *command = commands.front();
    return 0;
}

}  // namespace

std::int32_t RegisterLoginItemLegacy(const LegacyLoginItemOptions& options)
{
    std::vector<std::string> command;
    if (const std::int32_t rc = findManager(options, &command); rc != 0) {
        return rc;
    }
    const std::string program = fs::path(programOf(command)).filename().string();
    LoginItemList list;
    const std::optional<std::vector<LoginItemEntry>> items = list.copy();
    if (!items) {
        return kLoginItemFailed;
    }
    std::vector<LoginItemEntry> kept;
    for (const LoginItemEntry& item : *items) {
        if (!item.command.empty() && equalsIgnoringCase(programName(item), program)) {
            std::fprintf(options.removedLog, "%s\n", programOf(item.command).c_str());
            continue;  // dropped by the program's name, wherever it lies
        }
        kept.push_back(item);
    }
    // the new item goes last, into the manager's entry unless another item keeps that name
    const fs::path folder = lv::paths::autostartDir();
    fs::path file = folder / kLoginItemEntryName;
    for (int n = 1; std::any_of(kept.begin(), kept.end(),
                                [&file](const LoginItemEntry& i) { return i.file == file; });
         ++n) {
        file = folder / (fs::path(kLoginItemEntryName).stem().string() + "-" + std::to_string(n) +
                         ".desktop");
    }
    kept.push_back({file, command});
    list.set(std::move(kept));
    return list.synchronize() ? 0 : kLoginItemFailed;
}

LoginItemTexts loadLoginItemTexts(const fs::path& resources, const char* successKey)
{
    LoginItemTexts texts;
    texts.success = successKey;
    for (const std::string& folder : lv::plat::preferredLocalizationFolders()) {
        lv::plat::StringsTable table;
        if (table.load(resources / (folder + ".lproj") / "Localizable.strings") != 0) {
            continue;
        }
        texts.title = table.lookup("Info_Title").value_or(texts.title);
        texts.success = table.lookup(successKey).value_or(texts.success);
        texts.failure = table.lookup("Reg_Failure").value_or(texts.failure);
        break;
    }
    return texts;
}

int RunLvLoginItem(lv::plat::AlertPort& alerts, const LoginItemTexts& texts,
                   const LoginItemOptions& options)
{
    const bool registered = RegisterLoginItem(options) == 0;
    lv::plat::AlertRequest alert;
    alert.style = lv::plat::AlertStyle::Caution;
    alert.title = texts.title;
    alert.message = registered ? texts.success : texts.failure;
    alert.buttons = {"OK"};
    alert.autoCloseSeconds = registered ? kSuccessAlertSeconds : 0;
    (void)alerts.run(alert);
    return 0;
}

int RunLvLoginItemLegacy(lv::plat::AlertPort& alerts, const LoginItemTexts& texts,
                         const LegacyLoginItemOptions& options)
{
    const bool registered = RegisterLoginItemLegacy(options) == 0;
    lv::plat::AlertRequest alert;
    alert.style = lv::plat::AlertStyle::Caution;
    alert.title = texts.title;
    alert.message = registered ? texts.success : texts.failure;
    alert.buttons = {"OK"};
    (void)alerts.run(alert);  // never closes by itself
    return 0;
}

}  // namespace lv::tools
