// Application lists (predefined viewers, the user's applications) and custom page sizes of
// the settings store.
//
// Notes
//   (1) The predefined list lives in memory only and is rebuilt from the applications
//       installed now at every read and reset of the store.
//   (2) A malformed entry discards its whole list at the next open.
#include "ConfigStore.h"

#include "lvcore/TraceLog.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/AppRegistry.h"

#include <algorithm>

namespace {

using namespace lv::core::config;
namespace st = lv::settings;
using lv::core::appState;

// Keeps three lists inside the settings store's top dictionary: the predefined viewers, the user's
// applications and the custom page sizes. Callers address entries by one-based position, while the
// id stored in an entry stays with it when positions shift. A setter copies the array, changes the
// copy and puts it back whole; a delete works on the stored array directly. These edits change the
// lists in memory and leave saving them to the caller, whereas the verify methods save any ids
// they had to add.
constexpr const char* kPredefineAppList = "Predefine App List";
constexpr const char* kApplicationList = "Application List";
constexpr const char* kCustomPagesizes = "Custom Pagesizes";
constexpr const char* kCustomAppIndex = "Custom App Index";
// The index here is the field number that callers pass to GetAppListConfig: 0 name, 1 location, 2
// the entry's id. Changing the order changes what those callers read.
constexpr const char* kAppKeys[] = {"Application Name", "Application Location",
                                    "Application Command"};
// Index 3 is the unit and 4 the id; the carrier-sheet store has these two the other way round, so
// field numbers cannot be shared between the stores.
constexpr const char* kPageKeys[] = {"Custom Pagesize Name", "Width", "Height", "Unit",
                                     "Custom Pagesize ID"};
// Caps positions in the setters and the length of a loaded user or page list; the predefined
// list's length is not checked on verification.
constexpr long kMaxListEntries = 10;
// Counted in UTF-16 units, not bytes, so a name with accents or other non-ASCII letters may take
// more than 62 bytes of UTF-8.
constexpr std::size_t kMaxNameLength = 62;
constexpr std::int32_t kTraceFailureCode = -4960;

// On a desktop these are found through the desktop programs that stand in for them
// (lvplat/AppRegistry.h); the older reader's id stands for the plainer PDF viewers, never the
// default, as before.
struct PredefinedViewer
{
    const char* bundleId;
    // Stored as the entry's "Application Command". It must lie within 50 to 99, or validAppEntry
    // rejects the predefined list.
    short id;
    // The first viewer found with this set becomes the default that GetPredefApps reports.
    bool canBeDefault;
};

// The order matters twice: it is the order of the predefined list, and it ranks the candidates for
// the default. If only 54 and 55 are installed, 54 is listed first but 55 is the default.
const PredefinedViewer kViewers[] = {
    {"com.adobe.Acrobat", 51, true}, {"com.adobe.Acrobat.Pro", 52, true},
    {"com.adobe.Reader", 53, true},  {"com.adobe.acrobat.reader", 54, false},
    {"com.apple.Preview", 55, true}, {"com.apple.iPhoto", 56, false},
};
constexpr const char* kImageLibraryViewer = "com.apple.iPhoto";

const char* listKey(bool predefined) { return predefined ? kPredefineAppList : kApplicationList; }

// Gives a pointer into the store itself, or null when the store is closed. Do not use it after
// putList on the same key, which replaces the array.
Array* listAt(const char* key)
{
    Dict* top = store();
    return top ? arrayAt(*top, key) : nullptr;
}

long listCount(const char* key)
{
    const Array* entries = listAt(key);
    return entries ? static_cast<long>(entries->size()) : 0;
}

// Turns a one-based position into an entry. Null covers a closed store, a position outside the
// list and an element that is no dictionary, so callers need a single test.
const Dict* entryAt(const char* key, long n)
{
    const Array* entries = listAt(key);
    if (!entries || n < 1 || n > static_cast<long>(entries->size())) {
        return nullptr;
    }
    return (*entries)[static_cast<std::size_t>(n - 1)].asDict();
}

// Needs an open store, since the result of store() is used unchecked; callers test it first.
void putList(const char* key, Array entries)
{
    store()->insert_or_assign(key, Value(std::move(entries)));
}

// The main store's custom sizes: unit 1 millimetres, 0 inches; up to 360.001 mm (14.174 in) long.
bool validPage(const Value& v)
{
    // The layout is positional: the name, width, height, unit and id keys, then the unit number
    // that means millimetres, then the greatest length in thousandths of a millimetre and of an
    // inch.
    static constexpr CustomSizeLayout kLayout{
        kPageKeys[0], kPageKeys[1], kPageKeys[2], kPageKeys[3], kPageKeys[4], 1, 360001, 14174};
    return validCustomSize(v, kLayout);
}

// An entry needs a name and a location, both strings. The command may be missing, because
// VerifyValidateAppList gives such user entries an id afterwards, but one that is present must be
// a number in the list's own range: 100 passes for a user entry, 99 and 200 do not.
bool validAppEntry(const Value& v, bool predefined)
{
    const Dict* d = v.asDict();
    if (!d || d->size() < 2) {
        return false;
    }
    const std::string* name = stringAt(*d, kAppKeys[0]);
    if (!name || utf16Length(*name) > kMaxNameLength || !stringAt(*d, kAppKeys[1])) {
        return false;
    }
    if (const Value* command = member(*d, kAppKeys[2])) {
        std::int32_t id = 0;
        // The ranges do not overlap, nor do they meet the 200 to 299 of extension applications, so
        // GetAppListPopupButtonIndex can tell from the id alone which list to search.
        const long lo = predefined ? 50 : 100;
        const long hi = predefined ? 99 : 199;
        return command->toInt32(&id) && id >= lo && id <= hi;
    }
    return true;
}

void traceOutOfRange(const char* where, const char* text)
{
    LvTraceFailure(where, 0, kTraceFailureCode, text);
}

}  // namespace

namespace lv::core::config {

std::int32_t findPredefinedViewer(std::string_view bundleId, std::filesystem::path* location)
{
    if (location) {
        location->clear();
    }
    // The lookup takes a C string, and a string_view need not end in a null character.
    const std::string id(bundleId);
    std::filesystem::path found;
    std::int32_t rc = LvFindApplicationForInfo(0, id.c_str(), nullptr, nullptr, &found);
    if (lv::plat::AppInfo standIn;
        rc != 0 && lv::plat::AppRegistry().findStandIn(id, &standIn) == 0) {
        rc = 0;
        found = standIn.location;
    }
    if (rc == 0 && location) {
        *location = found;
    }
    return rc;
}

}  // namespace lv::core::config

std::optional<std::string> NConfigMethods::GetAppListKeyString(short field)
{
    if (field < 0 || field > 2) {
        return std::nullopt;
    }
    return std::string(kAppKeys[field]);
}

long NConfigMethods::GetAppListCount(bool predefined) { return listCount(listKey(predefined)); }

// The value is emptied before the lookup, so after a failure it never holds text from an earlier
// call.
std::int32_t NConfigMethods::GetAppListConfig(long n, unsigned long field,
                                              std::optional<std::string>* value, bool predefined)
{
    if (!value) {
        return st::kParamErr;
    }
    value->reset();
    const Dict* entry = entryAt(listKey(predefined), n);
    // The field is tested before it indexes kAppKeys; being unsigned, it needs no lower bound.
    const std::string* text = entry && field <= 2 ? stringAt(*entry, kAppKeys[field]) : nullptr;
    if (!text) {
        return st::kConfigFailure;
    }
    *value = *text;
    return st::kOk;
}

// Unlike the text overload, this one leaves the value untouched on failure, so callers must look
// at the return code.
std::int32_t NConfigMethods::GetAppListConfig(long n, unsigned long field, long* value,
                                              bool predefined)
{
    if (!value) {
        return st::kParamErr;
    }
    const Dict* entry = entryAt(listKey(predefined), n);
    std::int32_t number = 0;
    if (!entry || field > 2 || !readInt(*entry, kAppKeys[field], &number)) {
        return st::kConfigFailure;
    }
    *value = number;
    return st::kOk;
}

// Replaces the entry at n, or appends when n is one past the end. With three entries, 1 to 3
// replace, 4 appends and 5 is refused; 11 is refused whatever the count.
std::int32_t NConfigMethods::SetAppListConfig(long n, std::string_view name,
                                              std::string_view location, bool predefined)
{
    constexpr const char* kWhere = "NConfigMethods::SetAppListConfig";
    if (!store()) {
        return st::kConfigFailure;
    }
    const char* key = listKey(predefined);
    const long count = listCount(key);
    if (n > kMaxListEntries || n < 1 || n > count + 1) {
        traceOutOfRange(kWhere, "Out of app list array range");
        return st::kConfigFailure;
    }
    // Edits a copy, which starts empty when the key does not exist yet; the stored list changes
    // only at putList.
    Array entries;
    if (const Array* old = listAt(key)) {
        entries = *old;
    }
    Dict entry;
    entry.insert_or_assign(kAppKeys[0], Value(name));
    entry.insert_or_assign(kAppKeys[1], Value(location));
    // Predefined entries get no id here; SetPredefAppListConfig is the method that stores one with
    // them.
    if (!predefined) {
        if (n <= count) {
            // A replaced entry keeps its numeric id, so renaming an application or moving its
            // location does not break a reference to it by id.
            if (const Dict* old = entries[static_cast<std::size_t>(n - 1)].asDict()) {
                if (const Value* command = member(*old, kAppKeys[2]);
                    command && command->isNumber()) {
                    entry.insert_or_assign(kAppKeys[2], *command);
                }
            }
        } else {
            // The search starts from the last id handed out, or from 0 when no index is stored.
            std::int32_t id = 0;
            (void)readInt(*store(), kCustomAppIndex, &id);
            auto inUse = [&](std::int32_t candidate) {
                return std::any_of(entries.begin(), entries.end(), [&](const Value& e) {
                    std::int32_t other = 0;
                    return e.asDict() && readInt(*e.asDict(), kAppKeys[2], &other) &&
                           other == candidate;
                });
            };
            // The list holds at most ten entries, so a free id turns up within 100 tries.
            for (int tries = 0; tries < 100; ++tries) {
                id = nextId(id, 100, 199);
                if (!inUse(id)) {
                    break;
                }
            }
            entry.insert_or_assign(kAppKeys[2], number(id));
            // Remembering the id makes the next append search onward from here instead of starting
            // over at the ids of deleted entries. The index is saved at once, while the list waits
            // for the caller to save it.
            store()->insert_or_assign(kCustomAppIndex, number(id));
            (void)SaveConfig(kCfgCustomAppIndex);
        }
    }
    if (n <= count) {
        entries[static_cast<std::size_t>(n - 1)] = Value(std::move(entry));
    } else {
        entries.emplace_back(std::move(entry));
    }
    putList(key, std::move(entries));
    return st::kOk;
}

// Later entries move down one position but keep their ids. Deleting the last one leaves an empty
// array under the key.
std::int32_t NConfigMethods::DeleteAppListItem(long n, bool predefined)
{
    Array* entries = listAt(listKey(predefined));
    if (!entries || n < 1 || n > static_cast<long>(entries->size())) {
        return st::kConfigFailure;
    }
    entries->erase(entries->begin() + (n - 1));
    return st::kOk;
}

// Follows the same position rule as SetAppListConfig, but stores the given id with the entry, also
// when it replaces one. The id is not compared with the range here; GetPredefApps takes it from
// kViewers.
std::int32_t NConfigMethods::SetPredefAppListConfig(long n, long id, std::string_view name,
                                                    std::string_view location)
{
    if (!store()) {
        return st::kConfigFailure;
    }
    const long count = listCount(kPredefineAppList);
    if (n > kMaxListEntries || n < 1 || n > count + 1) {
        traceOutOfRange("NConfigMethods::SetPredefAppListConfig", "Out of app list array range");
        return st::kConfigFailure;
    }
    Array entries;
    if (const Array* old = listAt(kPredefineAppList)) {
        entries = *old;
    }
    Dict entry;
    entry.insert_or_assign(kAppKeys[0], Value(name));
    entry.insert_or_assign(kAppKeys[1], Value(location));
    entry.insert_or_assign(kAppKeys[2], number(id));
    if (n <= count) {
        entries[static_cast<std::size_t>(n - 1)] = Value(std::move(entry));
    } else {
        entries.emplace_back(std::move(entry));
    }
    putList(kPredefineAppList, std::move(entries));
    return st::kOk;
}

// Rebuilds the predefined list from scratch and reports the default viewer's id, or 0 when no
// viewer that may be the default was found. A viewer that is not installed is skipped, but one
// that is found and cannot be read ends the rebuild with a failure, leaving the entries added so
// far.
std::int32_t NConfigMethods::GetPredefApps(short& defaultId)
{
    defaultId = 0;
    Dict* top = store();
    if (!top) {
        return st::kConfigFailure;
    }
    // Must come before the loop: the setter appends only at count + 1, and old entries past the
    // new end would otherwise survive.
    top->erase(kPredefineAppList);
    // Rises only for viewers that are accepted, so skipped ones leave no gap in the positions.
    long position = 0;
    for (const PredefinedViewer& viewer : kViewers) {
        std::filesystem::path location;
        if (findPredefinedViewer(viewer.bundleId, &location) != 0) {
            continue;
        }
        lv::plat::AppInfo app;
        if (lv::plat::readApplication(location, &app) != 0) {
            return st::kConfigFailure;
        }
        // The image library is offered only from version 5 on (compared as text); a desktop
        // entry names no version.
        if (std::string_view(viewer.bundleId) == kImageLibraryViewer && !app.desktopEntry &&
            app.version < "5") {
            continue;
        }
        const std::string& name = app.displayName.empty() ? app.name : app.displayName;
        (void)SetPredefAppListConfig(++position, viewer.id, name, location.string());
        if (viewer.canBeDefault && defaultId == 0) {
            defaultId = viewer.id;
        }
    }
    return st::kOk;
}

// Takes a position in the combined list, not an id: predefined entries first, then extension
// applications, then the user's. With counts of 3, 2 and 4, position 5 is the second extension and
// position 6 the user's first entry. A position outside the list still returns kOk, with an empty
// location.
std::int32_t NConfigMethods::GetAppLocationByID(long position, std::optional<std::string>* location)
{
    if (!location) {
        return st::kParamErr;
    }
    location->reset();
    const long p = GetAppListCount(true);
    const long e = GetExtensionAppListCount();
    const long u = GetAppListCount(false);
    if (position < 1 || position > p + e + u) {
        return st::kOk;
    }
    if (position <= p) {
        return GetAppListConfig(position, 1, location, true);
    }
    if (position <= p + e) {
        // The location is field 2 of an extension entry, but field 1 in the other two lists.
        return GetExtensionAppListConfig(position - p, 2, location);
    }
    return GetAppListConfig(position - p - e, 1, location, false);
}

// Goes from an id to its position in the same combined order, or 0 when nothing matches. With 3
// predefined and 2 extension entries, the user's second application is at 3 + 2 + 2 = 7.
long NConfigMethods::GetAppListPopupButtonIndex(long id)
{
    // An entry whose id cannot be read is passed over rather than ending the search.
    auto find = [](long count, auto idOf, long wanted) -> long {
        for (long n = 1; n <= count; ++n) {
            long value = 0;
            if (idOf(n, &value) == st::kOk && value == wanted) {
                return n;
            }
        }
        return 0;
    };
    const long p = GetAppListCount(true);
    const long e = GetExtensionAppListCount();
    long found = 0;
    if (id >= 1 && id <= 99) {
        return find(
            p, [](long n, long* v) { return GetAppListConfig(n, 2, v, true); }, id);
    }
    if (id >= 200 && id <= 299) {
        found = find(
            e, [](long n, long* v) { return GetExtensionAppListConfig(n, 3, v); }, id);
        // A miss must stay 0; adding the offset to it would point at the last entry of the list
        // before.
        return found ? p + found : 0;
    }
    if (id >= 100 && id <= 199) {
        found = find(
            GetAppListCount(false),
            [](long n, long* v) { return GetAppListConfig(n, 2, v, false); }, id);
        return found ? p + e + found : 0;
    }
    return 0;
}

// Accepts either an id or a pop-up position. Ids start at 50, so anything smaller is taken as a
// position.
bool IsExtensionApp(int value)
{
    if (value >= 50) {
        return value >= 200 && value <= 299;
    }
    // A position in a pop-up with one extra item in front of the predefined entries.
    const long p = NConfigMethods::GetAppListCount(true);
    // With 3 predefined and 2 extension entries, position 1 is the extra item, 2 to 4 are
    // predefined, and 5 and 6 count as extensions.
    const long e = NConfigMethods::GetExtensionAppListCount();
    return value >= p + 2 && value <= p + e + 1;
}

// Checks a loaded list and returns kOk even when it throws the list away; only a closed store is a
// failure. The user's list is then completed with missing ids, while the predefined list is left
// as it stands.
std::int32_t NConfigMethods::VerifyValidateAppList(bool predefined)
{
    Dict* top = store();
    if (!top) {
        return st::kConfigFailure;
    }
    const char* key = listKey(predefined);
    auto it = top->find(key);
    if (it == top->end()) {
        return st::kOk;
    }
    const Array* entries = it->second.asArray();
    if (!entries || (!predefined && static_cast<long>(entries->size()) > kMaxListEntries) ||
        !std::all_of(entries->begin(), entries->end(),
                     [&](const Value& v) { return validAppEntry(v, predefined); })) {
        top->erase(it);
        return st::kOk;
    }
    if (predefined) {
        return st::kOk;
    }
    // The loop works on a copy because putList replaces the stored array, which would leave the
    // entries pointer and its elements invalid.
    Array repaired = *entries;
    for (Value& v : repaired) {
        // The dereference relies on validAppEntry having accepted only dictionaries.
        Dict& entry = *v.asDict();
        if (member(entry, kAppKeys[2])) {
            continue;
        }
        // Read again for each entry, since the previous pass may have moved the index on; reading
        // it once would give two entries the same id.
        std::int32_t last = 0;
        (void)readInt(*top, kCustomAppIndex, &last);
        const std::int32_t id = nextId(last, 100, 199);
        entry.insert_or_assign(kAppKeys[2], number(id));
        // The list goes into the store before saving because SaveConfig receives only the kind,
        // not the value. Passing it by copy keeps the repaired array usable for the next pass.
        putList(kApplicationList, repaired);
        (void)SaveConfig(kCfgApplicationList);
        top->insert_or_assign(kCustomAppIndex, number(id));
        (void)SaveConfig(kCfgCustomAppIndex);
    }
    return st::kOk;
}

std::optional<std::string> NConfigMethods::GetCustomPageKeyString(short field)
{
    if (field < 0 || field > 4) {
        return std::nullopt;
    }
    return std::string(kPageKeys[field]);
}

long NConfigMethods::GetCustomPagesCount() { return listCount(kCustomPagesizes); }

// Any output may be null. Outputs are filled one after another, so a failure at the height leaves
// the name and width already written; use them only after kOk.
std::int32_t NConfigMethods::GetCustomPageConfig(long n, std::optional<std::string>* name,
                                                 double* width, double* height, signed char* unit)
{
    constexpr const char* kWhere = "NConfigMethods::GetCustomPageConfig";
    if (n < 1 || n > GetCustomPagesCount()) {
        traceOutOfRange(kWhere, "Out of custom pages array range");
        return st::kConfigFailure;
    }
    const Dict* entry = entryAt(kCustomPagesizes, n);
    if (!entry) {
        traceOutOfRange(kWhere, "dict can't be got");
        return st::kConfigFailure;
    }
    const std::string* text = stringAt(*entry, kPageKeys[0]);
    if (!text) {
        traceOutOfRange(kWhere, "strPageName can't be got");
        return st::kConfigFailure;
    }
    if (name) {
        *name = *text;
    }
    double w = 0;
    if (!readDouble(member(*entry, kPageKeys[1]), &w)) {
        traceOutOfRange(kWhere, "numPageHorizontal can't be got");
        return st::kConfigFailure;
    }
    if (width) {
        *width = w;
    }
    double h = 0;
    if (!readDouble(member(*entry, kPageKeys[2]), &h)) {
        traceOutOfRange(kWhere, "numPageVertical can't be got");
        return st::kConfigFailure;
    }
    if (height) {
        *height = h;
    }
    std::int32_t u = 0;
    if (!readInt(*entry, kPageKeys[3], &u)) {
        traceOutOfRange(kWhere, "numPageSizeUnit can't be got");
        return st::kConfigFailure;
    }
    if (unit) {
        *unit = static_cast<signed char>(u);  // stored as one signed byte
    }
    return st::kOk;
}

// Replaces page n or appends at count + 1, up to ten pages. The change is in memory until the
// caller saves it.
std::int32_t NConfigMethods::SetCustomPageConfig(long n, std::optional<std::string_view> name,
                                                 double width, double height, signed char unit)
{
    if (!store()) {
        return st::kConfigFailure;
    }
    const long count = GetCustomPagesCount();
    if (n - 1 < 0 || n - 1 > count || n - 1 > kMaxListEntries - 1) {
        traceOutOfRange("NConfigMethods::SetCustomPageConfig", "Out of custom pages array range");
        return st::kConfigFailure;
    }
    Array entries;
    if (const Array* old = listAt(kCustomPagesizes)) {
        entries = *old;
    }
    std::int32_t id = 0;
    // A replaced page keeps its id, so a selection stored by id still finds it. If the old id
    // cannot be read, the call fails with the list unchanged.
    if (n <= count) {
        const Dict* old = entries[static_cast<std::size_t>(n - 1)].asDict();
        if (!old || !readInt(*old, kPageKeys[4], &id)) {
            return st::kConfigFailure;
        }
    } else if (entries.empty()) {
        id = 100;
    } else {
        // One above every id known, so the new page never shares an id with another, even
        // before the settings window has told us the latest one.
        id = std::max<std::int32_t>(appState().m_iLastestCustomPageID, 99);
        for (const Value& e : entries) {
            std::int32_t other = 0;
            if (e.asDict() && readInt(*e.asDict(), kPageKeys[4], &other)) {
                id = std::max(id, other);
            }
        }
        ++id;
    }
    Dict entry;
    if (name) {
        entry.insert_or_assign(kPageKeys[0], Value(*name));
    }
    entry.insert_or_assign(kPageKeys[1], Value(width));
    entry.insert_or_assign(kPageKeys[2], Value(height));
    entry.insert_or_assign(kPageKeys[3], Value(static_cast<int>(unit)));
    entry.insert_or_assign(kPageKeys[4], number(id));
    if (n <= count) {
        entries[static_cast<std::size_t>(n - 1)] = Value(std::move(entry));
    } else {
        entries.emplace_back(std::move(entry));
    }
    putList(kCustomPagesizes, std::move(entries));
    // The latest id only rises, so while other pages remain, deleting the highest one does not
    // free its id for the next page.
    if (appState().m_iLastestCustomPageID < id) {
        appState().m_iLastestCustomPageID = id;
    }
    return st::kOk;
}

std::int32_t NConfigMethods::DeleteCustomPage(long n)
{
    Array* entries = listAt(kCustomPagesizes);
    if (!entries || n < 1 || n > static_cast<long>(entries->size())) {
        return st::kConfigFailure;
    }
    entries->erase(entries->begin() + (n - 1));
    return st::kOk;
}

// Gives a one-based position, or 0 for no match. Ids start at 100, hence the early exit. An entry
// without a readable id ends the search with 0, even if a later page would match.
long NConfigMethods::GetCustomPageSizeIndexByID(long id)
{
    const Array* entries = listAt(kCustomPagesizes);
    if (id <= 99 || !entries) {
        return 0;
    }
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const Dict* entry = (*entries)[i].asDict();
        std::int32_t value = 0;
        if (!entry || !readInt(*entry, kPageKeys[4], &value)) {
            return 0;
        }
        if (value == id) {
            return static_cast<long>(i) + 1;
        }
    }
    return 0;
}

// The reverse of GetCustomPageSizeIndexByID; 0 is never a page's id and stands for no such page.
long NConfigMethods::GetCustomPageSizeIDByIndex(long n)
{
    const Dict* entry = entryAt(kCustomPagesizes, n);
    std::int32_t id = 0;
    return entry && readInt(*entry, kPageKeys[4], &id) ? id : 0;
}

// One invalid page or more than ten pages discards the whole list, still with kOk. Otherwise pages
// without an id get one from their position: the third page gets 2 + 100 = 102.
std::int32_t NConfigMethods::VerifyValidateCustomPages()
{
    Dict* top = store();
    if (!top) {
        return st::kConfigFailure;
    }
    auto it = top->find(kCustomPagesizes);
    if (it == top->end()) {
        return st::kOk;
    }
    const Array* entries = it->second.asArray();
    if (!entries || static_cast<long>(entries->size()) > kMaxListEntries ||
        !std::all_of(entries->begin(), entries->end(), validPage)) {
        top->erase(it);
        return st::kOk;
    }
    Array repaired = *entries;
    bool added = false;
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        Dict& entry = *repaired[i].asDict();
        if (!member(entry, kPageKeys[4])) {
            entry.insert_or_assign(kPageKeys[4], number(static_cast<long>(i) + 100));
            added = true;
        }
    }
    // One save after the loop covers all added ids, and a list that was complete causes no write.
    if (added) {
        putList(kCustomPagesizes, std::move(repaired));
        (void)SaveConfig(kCfgCustomPagesizes);
    }
    return st::kOk;
}
