// Extension-application list of the settings store and the destination setting files.
//
// Contents
//   SetExtensionAppList()      registers one application, in the store and the domain at once
//   AddExtAppList()            registers every installed destination application
//   VerifyValidateExAppList()  drops entries whose application or description is gone
//   WriteExtAppSettingList()   the file a destination reads when it runs
//   ReadExtAppSettingList()    its own settings back into the active profile
//
// Notes
//   (1) A setting file's name comes from a third-party description, so only a plain file
//       name inside the preferences folder is accepted.
#include "ConfigStore.h"
#include "ExtAppTables.h"

#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvmonitor/PreferenceDomain.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Names.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace lv::core::config {

// A list that cannot be read, or an unknown main folder, gives an empty result with no error, so
// callers cannot tell that from a list without entries. An entry that lacks one of its three
// strings is passed over.
std::vector<ListedApplication> readShippedApplications()
{
    std::vector<ListedApplication> out;
    Value root;
    fs::path mainFolder;
    if (lv::plist::readFile(NConfigMethods::CreateExAppListPlistPath(), &root) != 0 ||
        !root.isDict() || GetLvMainAppFolderURL(&mainFolder) != 0) {
        return out;
    }
    const Array* entries = arrayAt(*root.asDict(), "Extension App List");
    if (!entries) {
        return out;
    }
    for (const Value& v : *entries) {
        const Dict* d = v.asDict();
        const std::string* bundle = d ? stringAt(*d, "Application Bundle") : nullptr;
        const std::string* location = d ? stringAt(*d, "Application Location") : nullptr;
        const std::string* description = d ? stringAt(*d, "Application Infoplist") : nullptr;
        if (bundle && location && description) {
            // relative_path drops the leading slash. Joining an absolute path with operator/ would
            // discard mainFolder; this way "/A/B.app" under "/M" becomes "/M/A/B.app".
            out.push_back(
                {*bundle, mainFolder / fs::path(*location).relative_path(), *description});
        }
    }
    return out;
}

// The copy inside the main folder has priority over one found elsewhere by launcherId. An empty
// path means neither was found, and callers test for that.
fs::path findBuiltInDestination(const BuiltInDestination& d)
{
    fs::path mainFolder;
    std::error_code ec;
    if (GetLvMainAppFolderURL(&mainFolder) == 0 && fs::exists(mainFolder / d.relativePath, ec)) {
        return mainFolder / d.relativePath;
    }
    fs::path found;
    if (LvFindApplicationForInfo(0, d.launcherId, nullptr, nullptr, &found) == 0) {
        return found;
    }
    return {};
}

}  // namespace lv::core::config

namespace {

using namespace lv::core::config;
namespace st = lv::settings;
using lv::core::appState;

constexpr const char* kExtensionAppList = "Extension App List";
constexpr const char* kExternAppIndex = "Extern App Index";
// The order is the field number used by GetExAppListKeyString and both GetExtensionAppListConfig
// overloads. Fields 0 to 2 are read as strings and field 3 as the numeric id, so the order cannot
// change by itself.
constexpr const char* kExtKeys[] = {"Application Bundle", "Application Plist Location",
                                    "Application Location", "Application Command"};
// One try for each id from 200 to 299.
constexpr int kMaxExtensionIds = 100;

bool isDirectory(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool exists(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(p, ec);
}

// n counts from 1, so n = 1 is element 0. Null stands for a missing list, an n out of range and an
// element that is not a dictionary.
const Dict* extEntry(long n)
{
    Dict* top = store();
    const Array* entries = top ? arrayAt(*top, kExtensionAppList) : nullptr;
    if (!entries || n < 1 || n > static_cast<long>(entries->size())) {
        return nullptr;
    }
    return (*entries)[static_cast<std::size_t>(n - 1)].asDict();
}

// Elements that are not dictionaries or have no numeric id are ignored and do not block an id.
bool hasId(const Array& entries, std::int32_t id)
{
    return std::any_of(entries.begin(), entries.end(), [&](const Value& e) {
        std::int32_t other = 0;
        return e.asDict() && readInt(*e.asDict(), kExtKeys[3], &other) && other == id;
    });
}

// The profile a destination's settings belong to: saved profile k for a "Setting Index"
// of 1 or more (null when there is no such profile), else the top level.
Dict* settingsProfile(Dict& top)
{
    std::int32_t k = 0;
    if (readInt(top, "Setting Index", &k) && k >= 1) {
        return savedProfile(top, k);
    }
    return &top;
}

// Tries the given path first and then a search by bundle id. The position moves on after a success
// only, so an application that fails leaves no gap in the list.
std::int32_t registerOrFindOnce(const char* bundleId, const char* description, const fs::path& path,
                                int* position)
{
    std::int32_t rc = NConfigMethods::AddExternAppByID(
        bundleId, description, path.empty() ? nullptr : path.c_str(), *position);
    // With an empty path the first call was already the search, so repeating it would gain
    // nothing.
    if (rc != st::kOk && !path.empty()) {
        rc = NConfigMethods::AddExternAppByID(bundleId, description, nullptr, *position);
    }
    if (rc == st::kOk) {
        ++*position;
    }
    return rc;
}

}  // namespace

std::optional<std::string> NConfigMethods::GetExAppListKeyString(short field)
{
    if (field < 0 || field > 3) {
        return std::nullopt;
    }
    return std::string(kExtKeys[field]);
}

long NConfigMethods::GetExtensionAppListCount()
{
    Dict* top = store();
    const Array* entries = top ? arrayAt(*top, kExtensionAppList) : nullptr;
    return entries ? static_cast<long>(entries->size()) : 0;
}

// The caller's value is left untouched on failure, unlike the string overload, which empties it
// first. Testing the field before it indexes kExtKeys keeps the access within the four keys.
std::int32_t NConfigMethods::GetExtensionAppListConfig(long n, unsigned long field, long* value)
{
    if (!value) {
        return st::kParamErr;
    }
    const Dict* entry = extEntry(n);
    std::int32_t number = 0;
    if (!entry || field > 3 || !readInt(*entry, kExtKeys[field], &number)) {
        return st::kConfigFailure;
    }
    *value = number;
    return st::kOk;
}

std::int32_t NConfigMethods::GetExtensionAppListConfig(long n, unsigned long field,
                                                       std::optional<std::string>* value)
{
    if (!value) {
        return st::kParamErr;
    }
    value->reset();
    const Dict* entry = extEntry(n);
    const std::string* text = entry && field <= 3 ? stringAt(*entry, kExtKeys[field]) : nullptr;
    if (!text) {
        return st::kConfigFailure;
    }
    *value = *text;
    return st::kOk;
}

// Changes the list in the store and does not save it. Later entries move down by one, so a loop
// that deletes several should run from the last to the first.
std::int32_t NConfigMethods::DeleteExAppListItem(long n)
{
    Dict* top = store();
    Array* entries = top ? arrayAt(*top, kExtensionAppList) : nullptr;
    if (!entries || n < 1 || n > static_cast<long>(entries->size())) {
        return st::kConfigFailure;
    }
    entries->erase(entries->begin() + (n - 1));
    return st::kOk;
}

// The index counts from 0 here, while the getters and DeleteExAppListItem count from 1. The new
// list is built from the one saved in the domain, not from the store's, and then replaces both.
std::int32_t NConfigMethods::SetExtensionAppList(const char* bundleId, const char* plistPath,
                                                 const char* appPath, int index)
{
    if (!IsPreferenceFolderAccessible()) {
        (void)fatalStoreAlert(false);
        return st::kRegisterFailed;
    }
    if (!bundleId || !plistPath || !appPath || !*bundleId) {
        return st::kRegisterFailed;
    }
    // A missing application and a missing description get codes of their own, so the caller can
    // tell them from the general failure.
    if (!isDirectory(appPath)) {
        return st::kAppPathMissing;
    }
    if (!exists(std::string(appPath) + plistPath)) {
        return st::kDescriptionMissing;
    }
    if (!mainBundleIdentifier()) {
        return st::kRegisterFailed;
    }
    Array entries;
    if (auto saved = domainValue(kExtensionAppList); saved && saved->isArray()) {
        entries = std::move(*saved->asArray());
    }
    // An index equal to the size is allowed and appends. When no list was saved, 0 is therefore
    // the one index that passes.
    if (index < 0 || index > static_cast<long>(entries.size())) {
        return st::kRegisterFailed;
    }
    long foundAt = -1;
    Dict entry;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Dict* d = entries[i].asDict();
        const std::string* b = d ? stringAt(*d, kExtKeys[0]) : nullptr;
        if (b && *b == bundleId) {
            foundAt = static_cast<long>(i);
            // The id an application already has is kept, because profiles refer to their
            // application by this number. The other keys are set afresh from the arguments, and
            // any further key of the old entry is dropped.
            if (const Value* command = member(*d, kExtKeys[3]); command && command->isNumber()) {
                entry.insert_or_assign(kExtKeys[3], *command);
            }
            break;
        }
    }
    entry.insert_or_assign(kExtKeys[0], Value(bundleId));
    if (!member(entry, kExtKeys[3])) {
        std::int32_t id = 0;
        if (auto last = domainValue(kExternAppIndex)) {
            (void)readInt(&*last, &id);
        }
        int tries = 0;
        // tries goes up only when a candidate is taken. After 99 taken ids and a free one it
        // stands at 99 and that id is used; a hundredth taken id brings it to 100, which is the
        // failure tested next.
        do {
            id = nextId(id, 200, 299);
        } while (hasId(entries, id) && ++tries < kMaxExtensionIds);
        if (tries == kMaxExtensionIds) {
            return st::kRegisterFailed;  // every id of 200-299 is taken
        }
        entry.insert_or_assign(kExtKeys[3], number(id));
        const Value index32 = number(id);
        // The last id given out is recorded, so the next new application goes on from it instead
        // of starting at the same number.
        setDomainValue(kExternAppIndex, &index32);
    }
    entry.insert_or_assign(kExtKeys[1], Value(plistPath));
    entry.insert_or_assign(kExtKeys[2], Value(appPath));
    // An entry that keeps its position is replaced where it stands; otherwise the new one is
    // inserted first and the old one removed after.
    if (foundAt == index) {
        entries[static_cast<std::size_t>(index)] = Value(std::move(entry));
    } else {
        entries.insert(entries.begin() + index, Value(std::move(entry)));
        if (foundAt >= 0) {
            // The insertion moved everything from index onwards up by one. With foundAt 3 and
            // index 1 the old entry now stands at 4; with foundAt 0 and index 2 it is still at 0.
            entries.erase(entries.begin() + (foundAt >= index ? foundAt + 1 : foundAt));
        }
    }
    // One value goes to both the store and the domain so that the two lists agree. If the
    // synchronization then fails, the store has already changed although the result is a failure.
    const Value list(std::move(entries));
    if (Dict* top = store()) {
        top->insert_or_assign(kExtensionAppList, list);
    }
    setDomainValue(kExtensionAppList, &list);
    return synchronizeDomain() ? st::kOk : st::kRegisterFailed;
}

// A given path is registered as it is, with no search to fall back on; registerOrFindOnce adds
// that. Without a path, a failed search returns its own code and not one of the settings codes.
std::int32_t NConfigMethods::AddExternAppByID(const char* bundleId, const char* plistPath,
                                              const char* appPath, int index)
{
    if (!bundleId) {
        return st::kParamErr;
    }
    const char* description = plistPath ? plistPath : "/Contents/Lumivane.plist";
    if (appPath) {
        return SetExtensionAppList(bundleId, description, appPath, index);
    }
    fs::path found;
    const std::int32_t rc = LvFindApplicationForInfo(0, bundleId, nullptr, nullptr, &found);
    if (rc != 0) {
        return rc;
    }
    return SetExtensionAppList(bundleId, description, found.c_str(), index);
}

// Returns 1 when the application is at the given path, 2 when the search by bundle id found it,
// and 0 when it cannot be used. The url is emptied first and filled on success only, so a 0 never
// comes with a path.
int NConfigMethods::CreateExtAppURL(const char* bundleId, const char* appPath,
                                    const char* plistPath, fs::path* url)
{
    if (url) {
        url->clear();
    }
    if (!bundleId || !appPath || !plistPath) {
        return 0;
    }
    int result = 0;
    fs::path app;
    if (IsFindExtAppByPath(appPath, bundleId) && exists(appPath)) {
        result = 1;
        app = appPath;
    } else if (LvFindApplicationForInfo(0, bundleId, nullptr, nullptr, &app) == 0) {
        result = 2;
    } else {
        return 0;
    }
    // A local controller is used, so the process-wide description that may be open in
    // NExtAppConfigMethods stays as it is.
    LvExtAppConfigController description;
    if (description.openConfig(app.string() + plistPath) != st::kOk) {
        return 0;
    }
    long launchBundle = 0;
    // These ids are "LaunchBundle" and "LaunchBundleID". A description that asks for another
    // application to be launched is usable only if that application is found too. Without the
    // switch the read fails and the test is skipped.
    if (description.getIntConfig(38, &launchBundle) == st::kOk && launchBundle == 1) {
        std::optional<std::string> other;
        description.getStringConfig(39, &other);
        if (!other || LvFindApplicationForInfo(0, other->c_str(), nullptr, nullptr, nullptr) != 0) {
            return 0;
        }
    }
    if (url) {
        *url = app;
    }
    return result;
}

std::string NConfigMethods::CreateExAppListPlistPath()
{
    return (lv::paths::mainBundle() / "Contents/ExtAppList.plist").string();
}

// The order of the blocks is the order of the list: built-in destinations, the business card
// application, the shipped ones, then the outside ones. Each registration reports its own status,
// and the value returned is that of the last outside application.
std::int32_t AddExtAppList()
{
    fs::path mainFolder;
    // An unknown main folder is logged and ends the call with success and nothing registered.
    if (GetLvMainAppFolderURL(&mainFolder) != 0) {
        lv::plat::console().write(lv::plat::SysLogPriority::Warning,
                                  "Get Main application folder url failed!");
        return st::kOk;
    }
    int position = 0;
    std::int32_t rc = st::kOk;
    for (const BuiltInDestination& d : kBuiltInDestinations) {
        const fs::path app = findBuiltInDestination(d);
        if (!app.empty()) {
            // No second search is needed, because findBuiltInDestination has already tried both
            // the folder and the launcher id. The entry is filed under registeredId, the id
            // addDefaultDestinationProfiles looks up later.
            rc = NConfigMethods::AddExternAppByID(d.registeredId, kDestinationDescription,
                                                  app.c_str(), position);
            if (rc == st::kOk) {
                ++position;
            }
        }
    }
    rc = registerOrFindOnce(kBusinessCardApplication.bundleId, kBusinessCardApplication.description,
                            kBusinessCardApplication.path, &position);
    for (const ListedApplication& listed : readShippedApplications()) {
        fs::path url;
        switch (NConfigMethods::CreateExtAppURL(listed.bundleId.c_str(), listed.location.c_str(),
                                                listed.description.c_str(), &url)) {
            case 1:
                rc = registerOrFindOnce(listed.bundleId.c_str(), listed.description.c_str(),
                                        listed.location, &position);
                break;
            // The application was not at its listed path, so an empty path is passed and the
            // registration searches by bundle id straight away.
            case 2:
                rc = registerOrFindOnce(listed.bundleId.c_str(), listed.description.c_str(), {},
                                        &position);
                break;
            default:
                break;
        }
    }
    for (const FixedApplication& outside : kOutsideApplications) {
        const bool atPath =
            IsFindExtAppByPath(outside.path, outside.bundleId) && exists(outside.path);
        rc = registerOrFindOnce(outside.bundleId, outside.description,
                                atPath ? fs::path(outside.path) : fs::path(), &position);
    }
    return rc;
}

// Walks the store's list, removes entries that fail the checks and gives an id to those that have
// none. Each such change is saved at once, so an interrupted pass keeps what it has done so far.
std::int32_t NConfigMethods::VerifyValidateExAppList()
{
    Dict* top = store();
    if (!top) {
        return st::kConfigFailure;
    }
    auto it = top->find(kExtensionAppList);
    if (it == top->end()) {
        return st::kOk;
    }
    if (!it->second.isArray()) {
        // A value that is not an array cannot be repaired entry by entry, so the key is dropped
        // and the list counts as empty.
        top->erase(it);
        return st::kOk;
    }
    const std::vector<ListedApplication> shipped = readShippedApplications();
    auto usable = [&](const Dict& entry) {
        const std::string* strings[3] = {};
        for (int f = 0; f < 3; ++f) {
            strings[f] = stringAt(entry, kExtKeys[f]);
            if (!strings[f] || strings[f]->empty()) {
                return false;
            }
        }
        const std::string& bundle = *strings[0];
        const std::string& description = *strings[1];
        const std::string& location = *strings[2];
        if (!isDirectory(location) || !exists(location + description)) {
            return false;
        }
        const bool listed =
            std::any_of(shipped.begin(), shipped.end(),
                        [&](const ListedApplication& a) { return a.bundleId == bundle; });
        // Applications from the shipped list must also pass the description and launch checks of
        // CreateExtAppURL. For the others, an existing folder and description file are enough.
        if (listed &&
            CreateExtAppURL(bundle.c_str(), location.c_str(), description.c_str(), nullptr) == 0) {
            return false;
        }
        // A missing id is accepted, because the loop below assigns one. An id that is present must
        // be a number from 200 to 299, so an entry with 300 is removed.
        if (const Value* command = member(entry, kExtKeys[3])) {
            std::int32_t id = 0;
            return command->toInt32(&id) && id >= 200 && id <= 299;
        }
        return true;
    };
    // The loop edits a copy and puts it back whole after each change, so the store holds the new
    // list before SaveConfig is called.
    Array entries = *it->second.asArray();
    std::size_t i = 0;
    while (i < entries.size()) {
        const Dict* entry = entries[i].asDict();
        if (!entry || !usable(*entry)) {
            entries.erase(entries.begin() + static_cast<long>(i));
            top->insert_or_assign(kExtensionAppList, Value(entries));
            (void)SaveConfig(kCfgExtensionAppList);
            // The next entry has moved into position i, so i must not advance. The entry pointer
            // is no longer valid after the erase either.
            continue;
        }
        if (!member(*entry, kExtKeys[3])) {
            std::int32_t last = 0;
            (void)readInt(*top, kExternAppIndex, &last);
            const std::int32_t id = nextId(last, 200, 299);
            Dict copy = *entry;
            copy.insert_or_assign(kExtKeys[3], number(id));
            entries[i] = Value(std::move(copy));
            top->insert_or_assign(kExtensionAppList, Value(entries));
            (void)SaveConfig(kCfgExtensionAppList);
            // Recorded within the loop because the next entry without an id reads this value again
            // and goes on from it.
            top->insert_or_assign(kExternAppIndex, number(id));
            (void)SaveConfig(kCfgExternAppIndex);
            continue;  // checked again with its id
        }
        ++i;
    }
    return st::kOk;
}

// A missing name, bundle id or store returns success without writing, while a name that is not a
// plain file name is an error.
std::int32_t NConfigMethods::WriteExtAppSettingList(const char* fileName, const char* bundleId,
                                                    const Dict* description)
{
    Dict* top = store();
    if (!fileName || !bundleId || !top) {
        return st::kOk;
    }
    if (!lv::plat::isStrictPlainFileName(fileName)) {
        return st::kSettingFileFailed;
    }
    const Dict* profile = settingsProfile(*top);
    std::string home;
    // The home folder is only a precondition here; the file's path is built from the preferences
    // folder.
    if (!profile || CreateUserHomeFolderPath(&home) != 0 || home.empty()) {
        return st::kConfigFailure;
    }
    const fs::path file = lv::paths::preferencesDir() / fileName;
    // Stays empty when the profile holds nothing for this application. The file's "Lumivane
    // Settings" are then replaced by an empty dictionary, so old settings do not linger there.
    Dict own;
    if (const Dict* ext = dictAt(*profile, "Extension App Settings")) {
        if (const Dict* mine = dictAt(*ext, bundleId)) {
            own = *mine;
        }
    }
    std::int32_t ocr = 0;
    // Manager settings are written only for a description whose "OCRValidity" is 1; with a null
    // description they are left out.
    const bool withManager = description && readInt(*description, "OCRValidity", &ocr) && ocr == 1;
    if (lv::plat::createDirectories(file.parent_path()) != 0) {
        return st::kSettingFileFailed;
    }
    // The application's other keys stay as the file holds them now; a file that cannot be
    // read is never replaced by these keys alone (lv::plist::updateSettingsFile).
    std::int32_t rc = st::kOk;
    const std::int32_t written = lv::plist::updateSettingsFile(file, [&](Dict& content) {
        if (withManager) {
            Dict manager;
            // Starting from the block already in the file keeps those of its keys that
            // GetManagerSettings does not set.
            if (const Dict* old = dictAt(content, "Manager Settings")) {
                manager = *old;
            }
            // The second argument is false, so the values come from the settings profile whatever
            // m_iHopdeck says.
            rc = GetManagerSettings(&manager, false);
            if (rc != st::kOk) {
                return false;
            }
            content.insert_or_assign("Manager Settings", Value(std::move(manager)));
        }
        content.insert_or_assign("Lumivane Settings", Value(std::move(own)));
        content.insert_or_assign("LaunchMode", Value(1));
        return true;
    });
    // Tested before the result of the update, so a failure in GetManagerSettings is reported with
    // its own code and not as a general file error.
    if (rc != st::kOk) {
        return rc;
    }
    return written == 0 ? st::kOk : st::kSettingFileFailed;
}

// The way back from WriteExtAppSettingList: the "Lumivane Settings" in the file replace what the
// profile holds for this bundle id. The store alone changes; saving is left to the caller.
std::int32_t NConfigMethods::ReadExtAppSettingList(const char* fileName, const char* bundleId)
{
    Dict* top = store();
    if (!fileName || !bundleId || !top) {
        return st::kOk;
    }
    std::string home;
    if (CreateUserHomeFolderPath(&home) != 0 || home.empty()) {
        return st::kConfigFailure;
    }
    if (!lv::plat::isStrictPlainFileName(fileName)) {
        return st::kSettingFileFailed;
    }
    Value content;
    const std::int32_t read = lv::plist::readFile(lv::paths::preferencesDir() / fileName, &content);
    // This one code from the reader means there is nothing to take over and counts as success. Any
    // other non-zero code is a failure, and the profile stays as it was.
    if (read == -43) {
        return st::kOk;
    }
    if (read != 0) {
        return st::kSettingFileFailed;
    }
    const Dict* own = content.isDict() ? dictAt(*content.asDict(), "Lumivane Settings") : nullptr;
    if (!own) {
        return st::kOk;
    }
    Dict* profile = settingsProfile(*top);
    if (!profile) {
        return st::kConfigFailure;
    }
    // The block is copied, changed and put back, so the settings of other applications in the same
    // profile survive.
    Dict ext;
    if (const Dict* old = dictAt(*profile, "Extension App Settings")) {
        ext = *old;
    }
    ext.insert_or_assign(bundleId, Value(*own));
    profile->insert_or_assign("Extension App Settings", Value(std::move(ext)));
    return st::kOk;
}

// Adds to the dictionary it is given, so keys it does not set keep their values. "CancelPDFs" and
// "PDFPages" are written before the source is known and are therefore changed even when the call
// fails.
std::int32_t NConfigMethods::GetManagerSettings(Dict* dict, bool zararAror)
{
    Dict* top = store();
    if (!dict || !top) {
        return st::kConfigFailure;
    }
    const auto& s = appState();
    dict->insert_or_assign("CancelPDFs",
                           Value(s.m_bFinishSearchablePDF ? 0 : s.iCancelPDFs.load()));
    dict->insert_or_assign("PDFPages", Value(s.iPDFPages.load()));
    const std::int32_t mode = s.m_iHopdeck;
    const Dict* source = nullptr;
    // "Hopdeck Settings" is the source only with the flag set and mode 1. Every other combination
    // reads the settings profile, which is null when "Setting Index" names a profile that does not
    // exist.
    if (zararAror && mode == 1) {
        source = dictAt(*top, "Hopdeck Settings");
    } else {
        source = settingsProfile(*top);
    }
    if (!source) {
        return st::kConfigFailure;
    }
    // The names differ between the two sides, partly in letter case alone: "PDFPageOcr" is read
    // and "PDFPageOCR" is written. A key missing from the source leaves the caller's value in
    // place.
    const std::pair<const char*, const char*> copies[] = {
        {"PDFSearchable", "ManagerOCR"}, {"PDFPageOcr", "PDFPageOCR"}, {"PDFLagOcr", "PDFLagOCR"}};
    for (const auto& [from, to] : copies) {
        if (const Value* v = member(*source, from)) {
            dict->insert_or_assign(to, *v);
        }
    }
    std::int32_t split = 0;
    if (readInt(*source, "File Split", &split)) {
        std::int32_t pages = 0;
        (void)readInt(*source, "Split Page Number", &pages);
        // A "File Split" of 0 writes 0 whatever page number is stored; with 1 and a page number of
        // 20 it writes 20. Without "File Split" the key is not touched.
        dict->insert_or_assign("Split Page Num", Value(split != 0 ? pages : 0));
    }
    // Has to come last, because for modes 2 to 4 these fixed values replace what was just copied.
    // In mode 3 a stored "PDFSearchable" of 1 still ends up as a "ManagerOCR" of 0.
    if (zararAror && mode >= 2 && mode <= 4) {
        dict->insert_or_assign("ManagerOCR", Value(0));
        dict->insert_or_assign("PDFPageOCR", Value(1));
        dict->insert_or_assign("PDFLagOCR", Value(10));
        dict->insert_or_assign("Split Page Num", Value(0));
    }
    return st::kOk;
}
