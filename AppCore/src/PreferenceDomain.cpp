// Preference domains over property-list files in the preferences folder.
#include "lvmonitor/PreferenceDomain.h"

#include "lvplat/FileAccess.h"
#include "lvplat/Names.h"
#include "lvplat/Paths.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace lv::core::prefs {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

// Changes made but not yet written, per domain; a null value removes the key.
std::mutex g_mutex;
std::map<std::string, std::map<std::string, std::optional<Value>, std::less<>>, std::less<>>
    g_pending;  // guarded by g_mutex

// The domain's values; a file that cannot be read (after readSettingsFile's tries) reads as
// an empty domain.
Dict readDomain(const fs::path& file)
{
    Dict values;
    (void)lv::plist::readSettingsFile(file, &values);
    return values;
}

void applyChanges(const std::map<std::string, std::optional<Value>, std::less<>>& changes,
                  Dict& values)
{
    for (const auto& [key, value] : changes) {
        if (value) {
            values.insert_or_assign(key, *value);
        } else {
            values.erase(key);
        }
    }
}

}  // namespace

fs::path domainFile(std::string_view domain)
{
    if (!lv::plat::isStrictPlainFileName(std::string(domain) + ".plist")) {
        return {};
    }
    return lv::paths::preferencesDir() / (std::string(domain) + ".plist");
}

std::optional<Value> copyAppValue(std::string_view key, std::string_view domain)
{
    const fs::path file = domainFile(domain);
    if (file.empty()) {
        return std::nullopt;
    }
    {
        std::lock_guard lock(g_mutex);
        auto d = g_pending.find(domain);
        if (d != g_pending.end()) {
            auto k = d->second.find(key);
            if (k != d->second.end()) {
                return k->second;
            }
        }
    }
    const Dict values = readDomain(file);
    auto it = values.find(key);
    if (it == values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<Dict> copyDomain(std::string_view domain)
{
    const fs::path file = domainFile(domain);
    if (file.empty()) {
        return std::nullopt;
    }
    // Our writers replace the file in one rename, so a read sees a whole file; a program
    // that writes it in place (or moves it away for a moment) is waited for.
    Dict values;
    const bool readable = lv::plist::readSettingsFile(file, &values) == 0;
    std::lock_guard lock(g_mutex);
    const auto d = g_pending.find(domain);
    if (!readable && (d == g_pending.end() || d->second.empty())) {
        return std::nullopt;
    }
    if (d != g_pending.end()) {
        applyChanges(d->second, values);
    }
    return values;
}

void setAppValue(std::string_view key, const Value* value, std::string_view domain)
{
    if (domainFile(domain).empty()) {
        return;
    }
    std::lock_guard lock(g_mutex);
    auto& changes = g_pending[std::string(domain)];
    changes.insert_or_assign(std::string(key),
                             value ? std::optional<Value>(*value) : std::optional<Value>());
}

bool synchronize(std::string_view domain)
{
    const fs::path file = domainFile(domain);
    if (file.empty()) {
        return false;
    }
    std::lock_guard lock(g_mutex);
    auto d = g_pending.find(domain);
    if (d == g_pending.end() || d->second.empty()) {
        return true;
    }
    // The changes go on top of the values the file holds now, never on top of a read that
    // failed: updateSettingsFile waits out another program's write, and a file that stays
    // unreadable is kept aside and stands in with the last values read from it.
    const auto& changes = d->second;
    if (lv::plat::createDirectories(file.parent_path()) != 0 ||
        lv::plist::updateSettingsFile(file, [&changes](Dict& values) {
            applyChanges(changes, values);
            return true;
        }) != 0) {
        return false;  // the changes stay pending for the next try
    }
    g_pending.erase(d);
    return true;
}

bool keepBackup(std::string_view domain)
{
    const fs::path file = domainFile(domain);
    if (file.empty()) {
        return false;
    }
    // a file that reads stays in place until the store writes over it; one that does not is
    // moved as it stands, whatever it is (a file too large to read as settings, a FIFO...)
    Dict values;
    const bool readable = lv::plist::readSettingsFile(file, &values) == 0;
    return lv::plist::setAsideSettingsFile(
               file, readable ? lv::plist::SetAside::Copy : lv::plist::SetAside::Move) == 0;
}

void discardPendingForTesting()
{
    std::lock_guard lock(g_mutex);
    g_pending.clear();
    lv::plist::forgetSettingsFilesForTesting();
}

}  // namespace lv::core::prefs
