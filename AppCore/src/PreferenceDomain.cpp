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

// The domain's values as readSettingsFile reads them: when the file stays unreadable, the
// values this process last had of it stand in, and are put back in its place, so that no
// reader after this one takes the file for damaged.
std::int32_t readValues(const fs::path& file, Dict* values)
{
    bool remembered = false;
    const std::int32_t rc = lv::plist::readSettingsFile(file, values, &remembered);
    if (rc == 0 && remembered) {
        (void)lv::plist::restoreSettingsFile(file);
    }
    return rc;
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
    Dict values;
    (void)readValues(file, &values);  // one that cannot be read has no value
    auto it = values.find(key);
    if (it == values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::int32_t readDomain(std::string_view domain, Dict* out)
{
    out->clear();
    const fs::path file = domainFile(domain);
    if (file.empty()) {
        return -50;
    }
    // Our writers replace the file in one rename, so a read sees a whole file; a program
    // that writes it in place is waited for.
    const std::int32_t rc = readValues(file, out);
    if (rc != 0 && rc != -43) {
        return rc;  // never an empty domain in place of one that cannot be read
    }
    std::lock_guard lock(g_mutex);
    if (const auto d = g_pending.find(domain); d != g_pending.end()) {
        applyChanges(d->second, *out);
    }
    return rc;
}

std::optional<Dict> copyDomain(std::string_view domain)
{
    Dict values;
    const std::int32_t rc = readDomain(domain, &values);
    if (rc == 0) {
        return values;
    }
    if (rc == -50) {
        return std::nullopt;
    }
    // missing or unreadable: what is pending is all there is
    std::lock_guard lock(g_mutex);
    const auto d = g_pending.find(domain);
    if (d == g_pending.end() || d->second.empty()) {
        return std::nullopt;
    }
    values.clear();
    applyChanges(d->second, values);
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
    // A plain file is copied, so that its name never stands empty for another reader (which
    // would take that for a first start); anything else (a FIFO, a link to a device) is moved
    // as it stands.
    std::error_code ec;
    const bool plain = fs::is_regular_file(fs::symlink_status(file, ec));
    if (plain && lv::plist::setAsideSettingsFile(file, lv::plist::SetAside::Copy) == 0) {
        return true;
    }
    return lv::plist::setAsideSettingsFile(file, lv::plist::SetAside::Move) == 0;
}

void discardPendingForTesting()
{
    std::lock_guard lock(g_mutex);
    g_pending.clear();
    lv::plist::forgetSettingsFilesForTesting();
}

}  // namespace lv::core::prefs
