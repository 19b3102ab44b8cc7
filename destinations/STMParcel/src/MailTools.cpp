// The default mail client from the desktop's default-applications lists.
#include "lvmail/MailTools.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvmail/MailErrors.h"
#include "lvplat/AlertPort.h"
#include "lvplat/Names.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace lv::mail {

namespace fs = std::filesystem;

namespace {

// The section header is compared exactly as written, while the key below is compared without
// regard to case; both comparisons run on trimmed text.
constexpr std::string_view kSection = "[Default Applications]";
constexpr std::string_view kMailtoKey = "x-scheme-handler/mailto";

// Returns a view into the caller's characters, so the text passed in must outlive the result. A
// string of blanks comes back empty.
std::string_view trim(std::string_view s)
{
    // The cast keeps bytes above 127, as in UTF-8 names, from reaching isspace as negative values,
    // for which its behaviour is undefined.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// A variable that is set but empty counts as unset and gives the fallback.
std::string envOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// Keeps the order of the list, which is the search order, and drops empty and relative entries:
// "/etc/xdg::conf:/opt" gives /etc/xdg and /opt.
std::vector<fs::path> splitDirs(const std::string& list)
{
    std::vector<fs::path> dirs;
    std::stringstream in(list);
    std::string dir;
    while (std::getline(in, dir, ':')) {
        if (!dir.empty() && dir.front() == '/') {
            dirs.emplace_back(dir);
        }
    }
    return dirs;
}

fs::path configHome() { return envOr("XDG_CONFIG_HOME", (lv::paths::home() / ".config").string()); }

fs::path dataHome()
{
    return envOr("XDG_DATA_HOME", (lv::paths::home() / ".local/share").string());
}

// Tells two cases apart: no entry at all lets the search go on to the next file, while an entry
// without an application ends it.
struct Entry
{
    bool found = false;   // the file has a mailto entry
    std::string handler;  // its first application, "" when it names none
};

// 0 with *entry; -3 when the file exists but cannot be read.
std::int32_t readMailtoEntry(const fs::path& file, Entry* entry)
{
    *entry = Entry{};
    // With an error code the check does not throw; a file whose existence cannot be determined is
    // treated like a missing one.
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        return kOk;
    }
    std::ifstream in(file);
    if (!in) {
        return kUnreadable;
    }
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        // A new header also ends the wanted section, so a mailto key under another heading is
        // skipped.
        if (text.front() == '[') {
            inSection = text == kSection;
            continue;
        }
        // The test for a missing '=' stands before the substr call, so the key is cut out only
        // where there is one.
        const std::size_t eq = text.find('=');
        if (!inSection || eq == std::string_view::npos ||
            !lv::plat::sameIgnoringCase(trim(text.substr(0, eq)), kMailtoKey)) {
            continue;
        }
        entry->found = true;
        std::string_view rest = text.substr(eq + 1);
        // Empty items are stepped over: ";; a.desktop;b.desktop" gives "a.desktop". If nothing but
        // separators follows, the handler stays empty while found is true.
        while (!rest.empty()) {
            const std::size_t semi = rest.find(';');
            const std::string_view id = trim(rest.substr(0, semi));
            if (!id.empty()) {
                entry->handler = std::string(id);
                break;
            }
            // Without a further semicolon the rest must become empty here: npos + 1 wraps to 0,
            // and a blank remainder would be scanned again without end.
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        }
        return kOk;
    }
    // getline stops at the end of the file and on a read error alike; bad() separates the two.
    return in.bad() ? kUnreadable : kOk;
}

}  // namespace

// An id that is not in the table is no error: it gives kClientOther.
std::uint16_t mailClientCode(std::string_view desktopId)
{
    for (const MailClient& client : kMailClients) {
        if (lv::plat::sameIgnoringCase(desktopId, client.desktopId)) {
            return client.code;
        }
    }
    return kClientOther;
}

// The order is the priority, since the first file with a mailto entry decides: user configuration,
// system configuration, then user and system data folders. With no XDG variables set it starts
// with ~/.config/mimeapps.list and /etc/xdg/mimeapps.list.
std::vector<fs::path> mimeappsFiles()
{
    std::vector<fs::path> files{configHome() / "mimeapps.list"};
    for (const fs::path& dir : splitDirs(envOr("XDG_CONFIG_DIRS", "/etc/xdg"))) {
        files.push_back(dir / "mimeapps.list");
    }
    files.push_back(dataHome() / "applications/mimeapps.list");
    for (const fs::path& dir : splitDirs(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) {
        files.push_back(dir / "applications/mimeapps.list");
    }
    return files;
}

std::vector<fs::path> defaultsListFiles()
{
    std::vector<fs::path> files{dataHome() / "applications/defaults.list"};
    for (const fs::path& dir : splitDirs(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) {
        files.push_back(dir / "applications/defaults.list");
    }
    return files;
}

// Presets *out to the desktop mail client, then lets the first file with a mailto entry decide. An
// unreadable file ends the search with its error instead of giving way to a file of lower
// priority.
std::int32_t defaultMailToolsFrom(const std::vector<fs::path>& files, std::uint16_t* out)
{
    if (out == nullptr) {
        return kBadArgument;
    }
    *out = kClientDesktopMail;
    for (const fs::path& file : files) {
        Entry entry;
        if (const std::int32_t rc = readMailtoEntry(file, &entry); rc != kOk) {
            return rc;
        }
        if (!entry.found) {
            continue;
        }
        if (entry.handler.empty()) {
            return kNoMailHandler;  // the code stays 1, no alert
        }
        *out = mailClientCode(entry.handler);
        break;
    }
    return kOk;
}

std::int32_t GetDefaultMailTools(std::uint16_t* out)
{
    return defaultMailToolsFrom(mimeappsFiles(), out);
}

std::int32_t GetDefaultMailTools103(std::uint16_t* out)
{
    return defaultMailToolsFrom(defaultsListFiles(), out);
}

// The two older system versions keep their defaults in defaults.list, the others in mimeapps.list;
// the search itself is shared.
std::int32_t detectDefaultMailTools(std::uint16_t* out)
{
    const bool older = lv::dest::isSpecialSystemVersion(0x1020) != 0 ||
                       lv::dest::isSpecialSystemVersion(0x1030) != 0;
    return older ? GetDefaultMailTools103(out) : GetDefaultMailTools(out);
}

// Looks the key up in the first preferred language that has a strings file. If that file does not
// load or lacks the key, the result is the fixed fallback text; later languages are not tried.
std::string getLocalString(std::string_view key)
{
    const fs::path resources = lv::paths::bundlesDir() / "STMParcel.bundle/Contents/Resources";
    for (const std::string& folder : lv::plat::preferredLocalizationFolders()) {
        const fs::path file = resources / (folder + ".lproj") / "Localizable.strings";
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            continue;
        }
        lv::plat::StringsTable table;
        if (table.load(file) != 0) {
            break;
        }
        return table.lookup(key).value_or("no  value");
    }
    return "no  value";
}

// Takes string keys, not texts, and looks up each of them here. A null button key becomes an empty
// title, and the result is the answer code that callers compare with the kAlert constants.
int mailAlert(const char* messageKey, const std::vector<std::string>& args, MailButtons buttons)
{
    lv::dest::AlertButtons titles;
    titles.defaultButton = buttons.defaultKey != nullptr ? getLocalString(buttons.defaultKey) : "";
    titles.alternateButton =
        buttons.alternateKey != nullptr ? getLocalString(buttons.alternateKey) : "";
    titles.otherButton = buttons.otherKey != nullptr ? getLocalString(buttons.otherKey) : "";
    titles.keepsByDefault = buttons.keepsByDefault;
    const std::string format = getLocalString(messageKey);
    return lv::dest::runAlert(lv::plat::alertPort(), getLocalString("STM_MSG_TITLE"), titles,
                              format.c_str(), args, getLocalString("NO_BUTTON"),
                              getLocalString("CANCEL_BUTTON"));
}

}  // namespace lv::mail
