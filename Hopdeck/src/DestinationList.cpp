// The Zarer Aror's destination list.
//
// Contents
//   CreateAppList()        entry point: records in display order, or 0x10009 / 0x1000A
//   GetExtApp()            working entries: customization, main list, existing apps
//   GetLvMainConfig()      merges the main application's list into the working list
//   getAppDict()           records from each application's description
//   createGetAppAndBundleURLWithName()  the suite's built-in destination table
//
// Method
//   The user's customization (QMSetting.plist) gives the order and the hidden entries; it
//   is cut to the applications the main application still lists, and the listed
//   applications it does not know follow in the main application's order when they declare
//   Zarer Aror support. Applications that moved are found again by bundle id; those in the
//   trash count as gone. The records are then made from each description.
//
// Notes
//   (1) "display" that is missing or not a number counts as shown.
//   (2) Versions compare field by field as numbers, so "1.10" is newer than "1.9".
#include "lvhopdeck/DestinationList.h"

#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/Routines.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/Names.h"
#include "lvplat/Paths.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace lv::hopdeck {

namespace fs = std::filesystem;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

constexpr const char* kBundleKey = "Application Bundle";
constexpr const char* kLocationKey = "Application Location";
constexpr const char* kPlistKey = "Application Plist Location";
constexpr const char* kDisplayKey = "display";

// Null both for a missing key and for a value of another type, so callers treat the two alike. The
// pointer leads into d and must not outlive it. dictAt and valueAt follow the same pattern;
// valueAt leaves the type check to its caller.
const std::string* stringAt(const Dict& d, std::string_view key)
{
    const auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

const Dict* dictAt(const Dict& d, std::string_view key)
{
    const auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asDict();
}

const Value* valueAt(const Dict& d, std::string_view key)
{
    const auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

// The error_code form keeps an unreachable path from throwing: it simply counts as absent, as does
// an empty path.
bool itemExists(const fs::path& p)
{
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// A description (or customization) file read as a dictionary.
std::optional<Dict> readDict(const fs::path& file)
{
    Value root;
    if (file.empty() || lv::plist::readFile(file, &root) != 0 || !root.isDict()) {
        return std::nullopt;
    }
    return std::move(*root.asDict());
}

// The Zarer Aror's own setting file, read as a settings writer reads it: the customize
// window writes the order it shows back over the file.
std::optional<Dict> readSettingsDict(const fs::path& file)
{
    Dict values;
    if (lv::plist::readSettingsFile(file, &values) != 0) {
        return std::nullopt;
    }
    return values;
}

// Location + "/" + plist location, as the main application stores the pair.
fs::path descriptionPath(const std::string& location, const std::string& plistLocation)
{
    return fs::path(location + "/" + plistLocation).lexically_normal();
}

// None when either half of the path is missing or the file cannot be read as a dictionary. A
// returned description therefore proves that the entry has both strings, which fillFromDescription
// relies on.
std::optional<Dict> descriptionOf(const Dict& entry)
{
    const std::string* location = stringAt(entry, kLocationKey);
    const std::string* plist = stringAt(entry, kPlistKey);
    if (location == nullptr || plist == nullptr) {
        return std::nullopt;
    }
    return readDict(descriptionPath(*location, *plist));
}

// Shown unless "display" is a number equal to 0.
std::int32_t displayOf(const Dict& entry)
{
    return numberOf(valueAt(entry, kDisplayKey)).value_or(1);
}

// An entry without an id gives "", which findById refuses before it asks the registry.
std::string idText(const Dict& entry)
{
    const std::string* id = stringAt(entry, kBundleKey);
    return id != nullptr ? *id : std::string();
}

// The application of the bundle id, else (the photo library) the desktop program that
// stands in for it on this desktop.
std::optional<fs::path> findById(std::string_view bundleId)
{
    const lv::plat::AppRegistry registry;
    lv::plat::AppInfo app;
    if (bundleId.empty() ||
        (registry.find(0, bundleId, "", &app) != 0 && registry.findStandIn(bundleId, &app) != 0)) {
        return std::nullopt;
    }
    return app.location;
}

// An unreadable application gives "", which CompareExtAppVersion takes as an unknown version.
std::string versionAt(const fs::path& location)
{
    lv::plat::AppInfo app;
    return lv::plat::readApplication(location, &app) == 0 ? app.version : std::string();
}

// The user's customization as the working list starts, when it can be used.
Array customizationEntries()
{
    const fs::path file = lv::paths::preferencesDir() / kQMSettingFile;
    std::error_code ec;
    // No file, an unreadable one and one without a "Customize" array all give an empty list. The
    // build then goes on from the main list alone, in its order.
    if (!fs::is_regular_file(file, ec)) {
        return {};
    }
    const std::optional<Dict> setting = readSettingsDict(file);
    if (!setting) {
        return {};
    }
    const auto it = setting->find("Customize");
    if (it == setting->end() || !it->second.isArray()) {
        return {};
    }
    return *it->second.asArray();
}

// Step 5 of the merge: each main-list entry updates the customized entries of its id, or
// follows them when it is new and takes part in the Zarer Aror.
void mergeMainList(const Array& mainList, Array* working)
{
    // Fixed before the loop, so the entries appended below are not compared with later main-list
    // entries. It also keeps the index range valid while the array grows.
    const std::size_t customized = working->size();
    for (std::size_t i = 0; i < mainList.size(); ++i) {
        const Dict* main = mainList[i].asDict();
        if (main == nullptr) {
            qmLog("GetLvMainConfig V1010ExtAppList Num:[" + std::to_string(i) + "] type err.");
            continue;
        }
        const std::string* id = stringAt(*main, kBundleKey);
        if (id == nullptr) {
            qmLog("GetLvMainConfig V1010ExtAppList Num:[" + std::to_string(i) +
                  "]'s bundleID type err.");
            continue;
        }
        const std::string* location = stringAt(*main, kLocationKey);
        const std::string* plist = stringAt(*main, kPlistKey);
        bool matched = false;
        for (std::size_t j = 0; j < customized; ++j) {
            Dict* entry = (*working)[j].asDict();
            if (entry == nullptr) {
                qmLog("GetLvMainConfig QMSetting ExtAppList Num:[" + std::to_string(j) +
                      "] type err.");
                continue;
            }
            const std::string* entryId = stringAt(*entry, kBundleKey);
            if (entryId == nullptr) {
                qmLog("GetLvMainConfig QMSetting ExtAppList Num:[" + std::to_string(j) +
                      "]'s bundleID type err.");
                continue;
            }
            if (!sameIgnoringCase(*entryId, *id)) {
                continue;
            }
            // The inner loop does not stop at a match: every customized entry with this id gets
            // the main list's values.
            matched = true;
            // Only a missing or non-numeric "display" is replaced. A 0 is a number and stays, so a
            // destination the user has hidden remains hidden after the merge.
            if (!numberOf(valueAt(*entry, kDisplayKey))) {
                entry->insert_or_assign(kDisplayKey, Value(1));
            }
            // The main list's paths win over the stored ones. When the main list has no path, the
            // customized entry keeps its own.
            if (location != nullptr) {
                entry->insert_or_assign(kLocationKey, Value(*location));
            }
            if (plist != nullptr) {
                entry->insert_or_assign(kPlistKey, Value(*plist));
            }
        }
        if (matched) {
            continue;
        }
        Dict added{{kBundleKey, *id}, {kDisplayKey, 1}};
        if (location != nullptr) {
            added.emplace(kLocationKey, *location);
        }
        if (plist != nullptr) {
            added.emplace(kPlistKey, *plist);
        }
        // These two ids are let in without a declaration because getAppDict can make their records
        // without one, through MakeOneAppInfo. For anything else IsSupportHopdeck reads the
        // description from disk.
        if (sameIgnoringCase(*id, kIPhotoBundleId) || sameIgnoringCase(*id, kCardirisBundleId) ||
            IsSupportHopdeck(added) == 1) {
            working->emplace_back(std::move(added));
        }
    }
}

// A record made from a description that declares Zarer Aror support.
bool fillFromDescription(const Dict& entry, const Dict& description, Dict* record)
{
    const std::string* label = stringAt(description, "Label");
    // The label is the one required key. It is tested before the record is touched, so a false
    // answer leaves the record as it was.
    if (label == nullptr) {
        qmLog("getAppDict LumivaneInfo no label key.\nBundleID:[" + idText(entry) + "]");
        return false;
    }
    record->insert_or_assign("appName", Value(*label));
    const Dict* language = nullptr;
    if (const Dict* languages = dictAt(description, "Languages")) {
        // The language code is itself a localized text of the bundle, and it selects the
        // sub-dictionary of "Languages". Without a code or a matching sub-dictionary, the plain
        // label serves as the shown name and "appDescription" is left out.
        if (const std::optional<std::string> code = getLocalString("SYSTEM_LANGUAGE")) {
            language = dictAt(*languages, *code);
        }
    }
    const std::string* multiName = language ? stringAt(*language, "Label") : nullptr;
    record->insert_or_assign("appMultiName", Value(multiName ? *multiName : *label));
    if (const std::string* text = language ? stringAt(*language, "Description") : nullptr) {
        record->insert_or_assign("appDescription", Value(*text));
    }
    const Dict* application = dictAt(description, "Application");
    const Value* setting = application ? valueAt(*application, "AppSetting") : nullptr;
    const std::optional<std::int32_t> hasSetting = numberOf(setting);
    // A missing "AppSetting", 0 or false gives "appSetting" 0; 1 or true gives 1 and copies the
    // three setting values that exist. Any other value, such as 2 or one that numberOf cannot
    // read, leaves "appSetting" out of the record. An empty optional compares unequal to both 0
    // and 1, which is why the missing value is tested separately.
    if (setting == nullptr || hasSetting == 0) {
        record->insert_or_assign("appSetting", Value(0));
    } else if (hasSetting == 1) {
        record->insert_or_assign("appSetting", Value(1));
        for (const auto& [from, to] :
             {std::pair{"SettingExe", "appSettingExe"}, std::pair{"SettingFile", "appSettingFile"},
              std::pair{"BundleSetting", "appBundleSetting"}}) {
            if (const Value* v = valueAt(*application, from)) {
                record->insert_or_assign(to, *v);
            }
        }
    }
    const Dict* scanning = nullptr;
    // Only the first element of "Scanning Settings" counts. If the list is missing or empty, or
    // that element is no dictionary, card mode and file format both become 0.
    if (const Value* list = valueAt(description, "Scanning Settings");
        list && list->asArray() && !list->asArray()->empty()) {
        scanning = list->asArray()->front().asDict();
    }
    record->insert_or_assign(
        "appCardMode", Value(scanning ? numberOf(valueAt(*scanning, "Card Mode")).value_or(0) : 0));
    record->insert_or_assign(
        "appFileFormat",
        Value(scanning ? numberOf(valueAt(*scanning, "File Format")).value_or(0) : 0));
    // Both strings are dereferenced without a test. The caller must pass an entry for which
    // descriptionOf succeeded, as getAppDict does.
    const std::string location = *stringAt(entry, kLocationKey);
    record->insert_or_assign("appUrl", Value(location));
    record->insert_or_assign(
        "appPlistUrl", Value(descriptionPath(location, *stringAt(entry, kPlistKey)).string()));
    if (const std::string* bundle = application ? stringAt(*application, "Bundle") : nullptr) {
        // the bundle as this install tree holds it, wherever the tree was installed from
        record->insert_or_assign("appBundleUrl", Value(lv::paths::installedPath(*bundle).string()));
    }
    return true;
}

// The built-in destination table.
struct Row
{
    const char* label;
    // Whether rowOf ignores case for this label: "ware relay" finds its row, but "mailrelay" does
    // not find "MailRelay".
    bool ignoreCase;
    const char* bundleId;  // found by bundle id; else the application below, in Relaydesk
    const char* app;
    const char* bundle;  // in Bundles; null: none
    const char* info;    // inside the application; null: none
};

// A row has either a bundle id or an application name. Rows without a bundle id must fill app,
// bundle and info, because createGetAppAndBundleURLWithName joins all three to paths without
// testing for null. Rows with a bundle id may leave info null, and their app and bundle are not
// read.
constexpr Row kRows[] = {
    {"iPhoto", false, kIPhotoBundleId, nullptr, nullptr, nullptr},
    {"Pdf Relay", false, "com.abbyy.FineReader for Lumivane", nullptr, nullptr,
     "Contents/Resources/Lumivane.plist"},
    {"Vendrick", false, "com.tarnova.orv.Vendrick", nullptr, nullptr,
     "Contents/LumivaneInfo.plist"},
    {"EvernoteNote", false, "jp.co.orv.Lumivane.EvernoteNote", nullptr, nullptr,
     "Contents/LumivaneInfo.plist"},
    {"MailRelay", false, nullptr, "MailRelay.app", "STMParcel.bundle",
     "Contents/LumivaneInfo.plist"},
    {"PrintRelay", false, nullptr, "PrintRelay.app", "STPParcel.bundle",
     "Contents/LumivaneInfo.plist"},
    {"FolderRelay", false, nullptr, "FolderRelay.app", "Folderdrop.bundle",
     "Contents/LumivaneInfo.plist"},
    {"Ware Relay", true, nullptr, "WareRelay.app", "STGParcel.bundle",
     "Contents/LumivaneInfo.plist"},
    {"NoteRelay (Document)", true, nullptr, "NoteRelay.app", "STNB2.bundle",
     "Contents/LumivaneInfo.plist"},
    {"Docs Relay", true, nullptr, "DocsRelay.app", "Docsdrop.bundle",
     "Contents/LumivaneInfo.plist"},
};

const Row* rowOf(std::string_view label)
{
    for (const Row& r : kRows) {
        if (r.ignoreCase ? sameIgnoringCase(label, r.label) : label == r.label) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return lv::plat::sameIgnoringCase(a, b);
}

// Booleans are handled first and count as 1 and 0, so a "display" of false hides an entry just as
// 0 does. No value, or one that toInt32 refuses, gives none, and each caller chooses its own
// default.
std::optional<std::int32_t> numberOf(const Value* value)
{
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const bool* b = value->asBool()) {
        return *b ? 1 : 0;
    }
    std::int32_t n = 0;
    if (!value->toInt32(&n)) {
        return std::nullopt;
    }
    return n;
}

// Collects the entries, drops the hidden ones and turns the rest into records. The records are
// replaced only when the answer is 0; on an error the caller's array keeps what it had.
std::int32_t CreateAppList(Array* records, bool applyCustomization)
{
    if (records == nullptr) {
        return -50;
    }
    Array entries;
    // Apart from unreadable preferences, an error is only logged here. GetExtApp leaves entries
    // empty when it fails, so the test below turns such an error into 0x10009.
    if (const std::int32_t rc = GetExtApp(&entries, applyCustomization); rc != 0) {
        qmLog("CreateAppList, GetExtApp err = [" + std::to_string(rc) + "]");
        if (rc == kListSettingsUnreadable) {
            return rc;  // said as what it is, not as "no destination"
        }
    }
    if (entries.empty()) {
        return 0x10009;
    }
    if (const std::int32_t rc = FilterUndisplayApp(&entries); rc != 0) {
        qmLog("CreateAppList, FilterunDisplayApp err = [" + std::to_string(rc) + "]");
    }
    // There were destinations before the filter, so an empty list here means that the user has
    // hidden them all. That gets its own code, 0x1000A, instead of 0x10009.
    if (entries.empty()) {
        return 0x1000A;
    }
    std::optional<Array> made = getAppDict(entries);
    if (!made || made->empty()) {
        return 0x10009;
    }
    *records = std::move(*made);
    return 0;
}

// Works on a local list and hands it over only at the end, so entries is empty after a failure;
// CreateAppList depends on that.
std::int32_t GetExtApp(Array* entries, bool applyCustomization)
{
    if (entries == nullptr) {
        return -50;
    }
    entries->clear();
    Array working = applyCustomization ? customizationEntries() : Array{};
    // The merge has to come before the existence check, because it puts the main list's locations
    // over the stored ones. Checked first, a customized entry would be judged by a path that may
    // be out of date.
    if (const std::int32_t rc = GetLvMainConfig(&working); rc != 0) {
        return rc;
    }
    if (const std::int32_t rc = CheckExtAppExist(&working); rc != 0) {
        return rc;
    }
    *entries = std::move(working);
    return 0;
}

std::int32_t GetLvMainConfig(Array* working)
{
    if (working == nullptr) {
        return -50;
    }
    // a read that failed is tried again before the list is given up: a file being replaced
    // by another program reads whole the next time
    std::optional<Dict> preferences;
    for (int attempt = 0; attempt < 3 && !preferences; ++attempt) {
        preferences = getLvPlistFile();
    }
    if (!preferences) {
        return kListSettingsUnreadable;
    }
    const auto it = preferences->find("Extension App List");
    if (it == preferences->end() || !it->second.isArray()) {
        return -19;
    }
    // A copy, so the photo library entry added next stays out of the preferences that were read.
    Array mainList = *it->second.asArray();
    // Added before the filter so that a customized photo library entry counts as listed and keeps
    // the user's position and display choice. Added later, the filter could drop it.
    if (const std::int32_t rc = AddiPhotoToExtApp(kIPhotoBundleId, nullptr, &mainList); rc != 0) {
        return rc;
    }
    if (const std::int32_t rc = FilterQMSettingApp(working, &mainList); rc != 0) {
        return rc;
    }
    mergeMainList(mainList, working);
    return 0;
}

// Removes the customized entries whose id the main list does not name. One customized entry
// without an id ends the whole build with -50, which reaches the caller of CreateAppList as
// 0x10009. customizationUsable tests for the same condition. Main-list entries without an id
// merely match nothing.
std::int32_t FilterQMSettingApp(Array* customization, const Array* mainList)
{
    if (customization == nullptr || mainList == nullptr) {
        return -50;
    }
    // Runs from the end, so erasing an element moves only those already visited.
    for (std::size_t k = customization->size(); k-- > 0;) {
        const Dict* entry = (*customization)[k].asDict();
        const std::string* id = entry ? stringAt(*entry, kBundleKey) : nullptr;
        if (id == nullptr) {
            return -50;
        }
        const bool listed = std::any_of(mainList->begin(), mainList->end(), [&](const Value& m) {
            const Dict* main = m.asDict();
            const std::string* mainId = main ? stringAt(*main, kBundleKey) : nullptr;
            return mainId != nullptr && sameIgnoringCase(*mainId, *id);
        });
        if (!listed) {
            customization->erase(customization->begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    return 0;
}

std::int32_t AddiPhotoToExtApp(const char* bundleId, const std::string* plistLocation, Array* list)
{
    if (bundleId == nullptr || *bundleId == 0 || list == nullptr) {
        return -50;
    }
    Dict entry{{kBundleKey, bundleId}};
    // An application that is not found is still added, only without a location. CheckExtAppExist
    // later removes the entry unless a customized one supplied a path.
    if (const std::optional<fs::path> app = findById(bundleId)) {
        entry.emplace(kLocationKey, app->string());
    }
    if (plistLocation != nullptr) {
        entry.emplace(kPlistKey, *plistLocation);
    }
    list->emplace_back(std::move(entry));
    return 0;
}

std::int32_t IsSupportHopdeck(const Dict& entry)
{
    const std::optional<Dict> description = descriptionOf(entry);
    const Dict* application = description ? dictAt(*description, "Application") : nullptr;
    const Value* hopdeck = application ? valueAt(*application, "Hopdeck") : nullptr;
    // numberOf alone would also answer 1 for a boolean true, so the value must be a number as
    // well.
    return hopdeck != nullptr && hopdeck->isNumber() && numberOf(hopdeck) == 1 ? 1 : 0;
}

// Keeps an entry whose location exists, gives a moved application its new location and removes the
// rest. An entry without a location is removed without a search by id.
std::int32_t CheckExtAppExist(Array* list)
{
    if (list == nullptr) {
        return -50;
    }
    for (std::size_t k = list->size(); k-- > 0;) {
        Dict* entry = (*list)[k].asDict();
        const std::string* location = entry ? stringAt(*entry, kLocationKey) : nullptr;
        if (location != nullptr && itemExists(*location)) {
            continue;
        }
        std::optional<fs::path> moved;
        if (location != nullptr) {
            moved = createGetAppURLWithBundleIDs({idText(*entry)});
        }
        // Only the location changes. The plist location is relative to it, so the pair still leads
        // to the description inside the moved application.
        if (moved && itemExists(*moved)) {
            // Found again by bundle id: used for this build; the stored lists stay as they are.
            entry->insert_or_assign(kLocationKey, Value(moved->string()));
        } else {
            list->erase(list->begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    return 0;
}

// Unlike the other list steps, a null list is no error here. Elements that are not dictionaries
// stay in the list, and getAppDict passes over them.
std::int32_t FilterUndisplayApp(Array* list)
{
    if (list == nullptr) {
        return 0;
    }
    std::erase_if(*list, [](const Value& v) {
        const Dict* entry = v.asDict();
        return entry != nullptr && displayOf(*entry) == 0;
    });
    return 0;
}

// Keeps the order of the entries. An entry that cannot be turned into a record is skipped and does
// not stop the others; none is returned only when no record at all was made.
std::optional<Array> getAppDict(const Array& entries)
{
    Array records;
    for (const Value& v : entries) {
        const Dict* entry = v.asDict();
        const std::string* id = entry ? stringAt(*entry, kBundleKey) : nullptr;
        if (id == nullptr) {
            continue;
        }
        Dict record;
        std::int32_t status = 0;
        // Without a plist location there is no description to read, and only the photo library can
        // do without one. It is passed on with no location, so MakeOneAppInfo searches for it by
        // bundle id even when the entry has a path.
        if (stringAt(*entry, kPlistKey) == nullptr) {
            if (!sameIgnoringCase(*id, kIPhotoBundleId)) {
                continue;
            }
            const std::string name = "iPhoto";
            status = MakeOneAppInfo(id, nullptr, &name, nullptr, &record);
        } else {
            const std::optional<Dict> description = descriptionOf(*entry);
            if (!description) {
                qmLog("getAppDict dictAppConfig malloc failed.\nBundleID:[" + *id + "]");
                continue;
            }
            const Dict* application = dictAt(*description, "Application");
            const Value* hopdeck = application ? valueAt(*application, "Hopdeck") : nullptr;
            if (hopdeck != nullptr && hopdeck->isNumber() && numberOf(hopdeck) == 1) {
                if (!fillFromDescription(*entry, *description, &record)) {
                    continue;
                }
            } else if (sameIgnoringCase(*id, kCardirisBundleId)) {
                // Reached when the description can be read but does not declare support. This id
                // still gets a basic record, with the location chosen by version in
                // MakeOneAppInfo.
                const std::string name = "Cardiris";
                status =
                    MakeOneAppInfo(id, stringAt(*entry, kLocationKey), &name, nullptr, &record);
            } else {
                continue;
            }
        }
        // MakeOneAppInfo may have filled the record although it reports an error, so the status
        // decides and not the record's content.
        if (status != 0) {
            qmLog("getAppDict MakeOneAppInfo Err:[" + std::to_string(status) + "]\nBundleID:[" +
                  *id + "]");
            continue;
        }
        records.emplace_back(std::move(record));
    }
    if (records.empty()) {
        return std::nullopt;
    }
    return records;
}

// Makes a record without a description file, with settings, card mode and file format at 0. An
// answer of -50 leaves the record untouched. With -2502, when no application was found, the record
// is filled but has no "appUrl".
std::int32_t MakeOneAppInfo(const std::string* bundleId, const std::string* location,
                            const std::string* name, const std::string* description, Dict* record)
{
    if (record == nullptr || name == nullptr || (location == nullptr && bundleId == nullptr)) {
        return -50;
    }
    std::optional<fs::path> url;
    bool search = location == nullptr;
    if (location != nullptr) {
        if (bundleId == nullptr) {
            qmLog("Failed to get appURL, nSearchStyle = [-1]");
            return -50;
        }
        // Here 1 means that the listed copy is to be used and 2 that the registered one is. A
        // listed copy that won but no longer exists also falls back to the search.
        const std::int32_t compared = CompareExtAppVersion(location, bundleId);
        if (compared == 1 && itemExists(*location)) {
            url = fs::path(*location);
        } else if (compared == 1 || compared == 2) {
            search = true;
        } else {
            qmLog("Failed to get appURL, nSearchStyle = [" + std::to_string(compared) + "]");
            return -50;
        }
    }
    std::int32_t status = 0;
    if (search) {
        // The bundle id cannot be null here: the first test requires one when there is no
        // location, and the branch above returns when a location comes without one.
        url = createGetAppURLWithBundleIDs({*bundleId});
        if (!url) {
            status = -2502;
        }
    }
    record->insert_or_assign("appName", Value(*name));
    record->insert_or_assign("appMultiName", Value(*name));
    std::string text;
    if (description != nullptr) {
        text = *description;
    } else if (const std::optional<std::string> intro = GetAppInfoWithAppName(*name)) {
        text = *intro;
    }
    record->insert_or_assign("appDescription", Value(text));
    record->insert_or_assign("appSetting", Value(0));
    record->insert_or_assign("appCardMode", Value(0));
    record->insert_or_assign("appFileFormat", Value(0));
    if (url) {
        record->insert_or_assign("appUrl", Value(url->string()));
    }
    return status;
}

// Answers 1 to keep the listed copy, 2 to take the one registered under the id, and 0 for a null
// argument. Listed 1.9 against registered 1.10 gives 2; equal versions give 1. If the registered
// version is unknown the answer is 1, whatever the listed one is; if only the listed version is
// unknown it is 2.
std::int32_t CompareExtAppVersion(const std::string* path, const std::string* bundleId)
{
    if (path == nullptr || bundleId == nullptr) {
        return 0;
    }
    const std::string listed = versionAt(*path);
    const std::optional<fs::path> found = findById(*bundleId);
    const std::string other = found ? versionAt(*found) : std::string();
    if (other.empty()) {
        return 1;
    }
    return listed.empty() || lv::plat::compareVersions(listed, other) < 0 ? 2 : 1;
}

// The ids are tried in order, and one that finds nothing is passed over. An application found in
// the trash ends the search with none, even if a later id would have found another.
std::optional<fs::path> createGetAppURLWithBundleIDs(const std::vector<std::string>& bundleIds)
{
    if (bundleIds.empty()) {
        qmLog("iBundleIDCount<=0");
        return std::nullopt;
    }
    for (const std::string& id : bundleIds) {
        const std::optional<fs::path> app = findById(id);
        if (!app) {
            continue;
        }
        if (lv::plat::isInTrash(*app)) {
            return std::nullopt;  // the first one found decides
        }
        return app;
    }
    return std::nullopt;
}

// The output is cleared first, so nothing from an earlier call remains. For a destination kept in
// the install tree the paths are filled in before they are tested, so they may be set although the
// answer is false. The description's path is not tested in either case.
bool createGetAppAndBundleURLWithName(std::string_view label, BuiltInDestination* out)
{
    if (out == nullptr) {
        return false;
    }
    *out = BuiltInDestination();
    const Row* row = rowOf(label);
    if (row == nullptr) {
        qmLog("getPredefAppNamed failed:unknown appName:" + std::string(label));
        return false;
    }
    const fs::path suite = lv::paths::installRoot();
    // Destinations with a bundle id can be installed anywhere and have no suite bundle, so
    // out->bundle stays empty and no message is logged when the application is missing.
    if (row->bundleId != nullptr) {
        out->app = createGetAppURLWithBundleIDs({row->bundleId});
        if (!out->app) {
            return false;
        }
        if (row->info != nullptr) {
            out->infoPlist = *out->app / row->info;
        }
        return true;
    }
    out->app = suite / "Relaydesk" / row->app;
    out->bundle = suite / "Bundles" / row->bundle;
    out->infoPlist = *out->app / row->info;
    if (!itemExists(*out->bundle)) {
        qmLog(std::string(label) + " bundle file doesn't exist");
        return false;
    }
    if (!itemExists(*out->app)) {
        qmLog(std::string(label) + " file doesn't exist");
        return false;
    }
    return true;
}

// Makes one attempt and drops the error code; GetLvMainConfig does the repeating itself.
std::optional<Dict> getLvPlistFile()
{
    Dict preferences;
    if (copyMainPreferences(&preferences) != 0) {
        return std::nullopt;
    }
    return preferences;
}

void RemoveQMSetting()
{
    const fs::path file = lv::paths::preferencesDir() / kQMSettingFile;
    std::error_code ec;
    // symlink_status does not follow a link, so a link whose target is gone is still removed.
    // is_directory does follow it, so a folder or a link to one is left alone. For a link, the
    // link itself is deleted and not its target.
    if (fs::exists(fs::symlink_status(file, ec)) && !fs::is_directory(file, ec)) {
        fs::remove(file, ec);
    }
}

bool customizationUsable()
{
    const std::optional<Dict> setting =
        readSettingsDict(lv::paths::preferencesDir() / kQMSettingFile);
    // The default iterator only fills the other branch. The test for a missing setting comes first
    // below, so that iterator is never compared.
    const auto it = setting ? setting->find("Customize") : Dict::const_iterator();
    if (!setting || it == setting->end() || !it->second.isArray()) {
        return true;  // not read: the list is built without it
    }
    // Holds when FilterQMSettingApp would accept every entry, that is, each is a dictionary with a
    // text id. An empty array passes.
    return std::all_of(it->second.asArray()->begin(), it->second.asArray()->end(),
                       [](const Value& v) {
                           const Dict* entry = v.asDict();
                           return entry != nullptr && stringAt(*entry, kBundleKey) != nullptr;
                       });
}

void SetAsideQMSetting()
{
    const fs::path file = lv::paths::preferencesDir() / kQMSettingFile;
    std::error_code ec;
    if (fs::is_directory(file, ec)) {
        return;
    }
    // A failure is only logged and the file stays in place; the caller is not told.
    if (const std::int32_t rc = lv::plist::setAsideSettingsFile(file, lv::plist::SetAside::Move);
        rc != 0) {
        qmLog("The destination order " + file.string() +
              " cannot be set aside: " + std::to_string(rc));
    }
}

// Gives the path as the preferences store it, without testing that it exists. The first entry with
// the id decides: if it has no location the answer is none, even when a later entry has one.
std::optional<std::string> CreateAppLocationWithBundleID(std::string_view bundleId)
{
    const std::optional<Dict> preferences = getLvPlistFile();
    const auto it = preferences ? preferences->find("Extension App List") : Dict::const_iterator();
    if (!preferences || it == preferences->end() || !it->second.isArray()) {
        return std::nullopt;
    }
    for (const Value& v : *it->second.asArray()) {
        const Dict* entry = v.asDict();
        const std::string* id = entry ? stringAt(*entry, kBundleKey) : nullptr;
        if (id != nullptr && sameIgnoringCase(*id, bundleId)) {
            const std::string* location = stringAt(*entry, kLocationKey);
            return location ? std::optional<std::string>(*location) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace lv::hopdeck
