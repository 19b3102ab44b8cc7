// Carrier-sheet settings store over the plug-in's preference domain.
//
// Notes
//   (1) Its unit coding is the reverse of the main store's: 0 millimetres, 1 inches.
//   (2) A domain that does not validate opens with defaults and is left as it is.
#include "lvmonitor/CarrierSheetSettings.h"

#include "ConfigStore.h"

#include "lvcore/TraceLog.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ConfigKeys.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvmonitor/PreferenceDomain.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace lv::core::config;
namespace st = lv::settings;
namespace prefs = lv::core::prefs;

// The store is a dictionary with these keys, held in memory between OpenConfig and CloseConfig and
// tied to a domain named by the application bundle. Opening sets defaults, lays the file's values
// over them and validates the result, going back to defaults if that fails. Setters change memory
// only; SaveConfig hands the values to the preference domain and synchronises it. The index of a
// key is its Unite_ConfigKinds value, so the order here and in that enumeration must agree.
constexpr const char* kKeys[] = {"Process Mode",   "Position X",       "Position Y",
                                 "Page Size Code", "Custom Pagesizes", "Custom Pagesize Code"};
// Index 3 is the id and 4 the unit, which also fixes the field numbers that GetCustomPageKeyString
// answers to.
constexpr const char* kPageKeys[] = {"Custom Pagesize Name", "Width", "Height",
                                     "Custom Pagesize ID", "Unit"};
constexpr long kMaxPages = 5;
constexpr std::int32_t kTraceFailureCode = -4960;

// Null means the store is closed; IsOpen and the guards in the methods below rest on that.
std::unique_ptr<Dict> gUnitPropertyList;
// Set by OpenConfig before it reads, because reading and saving both need the domain name.
std::optional<std::string> BNDL_PREF_NAME;
// The highest id given out by this process. Closing the store does not reset it.
std::int32_t gLastestCustomPageID = 0;

// Null has several causes: a closed store, no page list, or a value that is no array.
// VerifyValidateCustomPages tells them apart.
Array* pages()
{
    return gUnitPropertyList ? arrayAt(*gUnitPropertyList, kKeys[kUniteCustomPagesizes]) : nullptr;
}

const Dict* pageAt(long n)
{
    const Array* list = pages();
    if (!list || n < 1 || n > static_cast<long>(list->size())) {
        return nullptr;
    }
    return (*list)[static_cast<std::size_t>(n - 1)].asDict();
}

void trace(const char* where, const char* text)
{
    LvTraceFailure(where, 1, kTraceFailureCode, text);
}

// The carrier sheet's custom sizes: unit 0 millimetres, 1 inches; up to A3's 297.001 mm
// (11.693 in) long.
bool validPage(const Value& v)
{
    // The id and unit keys are swapped in kPageKeys, so they are picked as 4 then 3 to fit the
    // layout's order of unit before id.
    static constexpr CustomSizeLayout kLayout{
        kPageKeys[0], kPageKeys[1], kPageKeys[2], kPageKeys[4], kPageKeys[3], 0, 297001, 11693};
    return validCustomSize(v, kLayout);
}

// Needs an open store; callers check that first.
void setNumber(Unite_ConfigKinds kind, long value)
{
    gUnitPropertyList->insert_or_assign(kKeys[kind], number(value));
}

}  // namespace

bool UnitConfig::IsPreferenceFolderAccessible()
{
    return NConfigMethods::IsPreferenceFolderAccessible();
}

bool UnitConfig::IsOpen() { return gUnitPropertyList != nullptr; }

// Drops the values without saving them, so changes not passed to SaveConfig are lost.
void UnitConfig::CloseConfig()
{
    gUnitPropertyList.reset();
    BNDL_PREF_NAME.reset();
}

// Returns with the store closed if the folder is not accessible, or if the bundle names no usable
// domain. Once the defaults are in place the open succeeds in any case: a failed read or
// validation only means that the defaults are used.
std::int32_t UnitConfig::OpenConfig()
{
    CloseConfig();
    // Done before the folder check, so the language is set even when opening then fails. Text that
    // does not start with a number gives 0.
    if (const auto lang = lv::plat::localizedString("AppLanguage")) {
        lv::core::appState().LANG_ID =
            static_cast<std::int32_t>(std::strtol(lang->c_str(), nullptr, 10));
    }
    if (!IsPreferenceFolderAccessible()) {
        return st::kParamErr;
    }
    Value info;
    // Points into info, which is therefore declared outside the condition and has to live until
    // the name is copied.
    const std::string* name = nullptr;
    if (LvGetInfoPlistFromAppURL(&info, lv::paths::mainBundle()) == 0 && info.isDict()) {
        name = stringAt(*info.asDict(), "CFBundleUniteID");
    }
    if (!name || prefs::domainFile(*name).empty()) {
        return st::kConfigFailure;
    }
    BNDL_PREF_NAME = *name;
    gUnitPropertyList = std::make_unique<Dict>();
    // Defaults go in before the read because ReadConfig overwrites only the keys it finds, and
    // VerifyValidateConfig fails on a missing scalar key.
    if (ResetConfig() != st::kOk) {
        CloseConfig();
        return st::kConfigFailure;
    }
    if (ReadConfig() != st::kOk || VerifyValidateConfig() != st::kOk) {
        (void)ResetConfig();
    }
    return st::kOk;
}

std::int32_t UnitConfig::ResetConfig()
{
    if (!gUnitPropertyList) {
        return st::kConfigFailure;
    }
    // Clearing first also removes the custom pages, for which no default is set; an absent list
    // counts as no pages.
    gUnitPropertyList->clear();
    setNumber(kUniteProcessMode, 1);
    setNumber(kUnitePositionX, -1);
    setNumber(kUnitePositionY, -1);
    setNumber(kUnitePageSizeCode, 1);
    setNumber(kUniteCustomPagesizeCode, 0);
    return st::kOk;
}

// Pending changes are written first, and the read is given up if that write fails. Keys missing
// from the domain keep the value already in memory, and keys not in kKeys are ignored.
std::int32_t UnitConfig::ReadConfig()
{
    if (!gUnitPropertyList || !BNDL_PREF_NAME || !prefs::synchronize(*BNDL_PREF_NAME)) {
        return st::kConfigFailure;
    }
    // One read for every key, so that all of them come from one version of the file; a file
    // that cannot be read is no empty domain (it gives the values last read from it, if any).
    Dict domain;
    // -43 means there is no file yet, which is a normal first start; any other non-zero code is a
    // failure.
    if (const std::int32_t read = prefs::readDomain(*BNDL_PREF_NAME, &domain);
        read != 0 && read != -43) {
        return st::kConfigFailure;
    }
    for (const char* key : kKeys) {
        if (auto it = domain.find(key); it != domain.end()) {
            gUnitPropertyList->insert_or_assign(key, std::move(it->second));
        }
    }
    return st::kOk;
}

// Repairs scalar values that are out of range, but fails on a missing scalar key or a page list
// that is no array. The loop has to go in key order, because the page size check needs the mode
// and the custom size check needs the page size.
std::int32_t UnitConfig::VerifyValidateConfig()
{
    Dict* d = gUnitPropertyList.get();
    if (!d) {
        return st::kConfigFailure;
    }
    std::int32_t mode = 0;
    std::int32_t page = 0;
    for (int kind = kUniteProcessMode; kind <= kUniteCustomPagesizeCode; ++kind) {
        auto it = d->find(kKeys[kind]);
        if (kind == kUniteCustomPagesizes) {
            if (it != d->end() && !it->second.isArray()) {
                return st::kConfigFailure;
            }
            continue;
        }
        if (it == d->end()) {
            return st::kConfigFailure;
        }
        std::int32_t n = 0;
        if (!it->second.toInt32(&n)) {
            d->erase(it);
            // This value lies outside the range of each case below, so a non-number takes the same
            // path as a bad number: the mode becomes 1, the page size 1 and the custom size code
            // 0.
            n = -50;
        }
        switch (kind) {
            case kUniteProcessMode:
                if (n != 1 && n != 2) {
                    n = 1;
                    setNumber(kUniteProcessMode, n);
                }
                mode = n;
                break;
            case kUnitePositionX:
            case kUnitePositionY:
                // A position that is not a number goes back to "not placed yet", so later
                // saves still find every key.
                if (!d->count(kKeys[kind])) {
                    setNumber(static_cast<Unite_ConfigKinds>(kind), -1);
                }
                break;
            case kUnitePageSizeCode:
                // Mode 1 allows page sizes 1 to 4 and mode 2 allows 1 to 18. Size 7 stays in mode
                // 2 but becomes 1 in mode 1.
                if (n < 1 || n > (mode == 1 ? 4 : 18)) {
                    n = 1;
                    setNumber(kUnitePageSizeCode, n);
                }
                page = n;
                break;
            case kUniteCustomPagesizeCode:
                if (n >= 100 && GetCustomPageSizeIndexByID(n) != 0) {
                    if (!d->count(kKeys[kind])) {
                        setNumber(kUniteCustomPagesizeCode, n);
                    }
                } else if (n >= 1 && n <= kMaxPages) {
                    // A small code is taken as a position and turned into the id that
                    // VerifyValidateCustomPages derives for it: 2 becomes 101. It is saved at
                    // once, so the file holds an id from then on.
                    setNumber(kUniteCustomPagesizeCode, n + 99);
                    (void)SaveConfig(kUniteCustomPagesizeCode);
                } else {
                    setNumber(kUniteCustomPagesizeCode, 0);
                    // Size 18 goes back to 1 together with the code, so it is not left selected
                    // without a custom page to go with it.
                    if (page == 18) {
                        setNumber(kUnitePageSizeCode, 1);
                    }
                }
                break;
            default:
                break;
        }
    }
    return VerifyValidateCustomPages();
}

// Unlike the main store, which drops a bad list, this reports a failure, and OpenConfig then
// resets every setting. No list at all is valid.
std::int32_t UnitConfig::VerifyValidateCustomPages()
{
    Array* list = pages();
    if (!list) {
        return gUnitPropertyList && gUnitPropertyList->count(kKeys[kUniteCustomPagesizes])
                   ? st::kConfigFailure
                   : st::kOk;
    }
    if (static_cast<long>(list->size()) > kMaxPages ||
        !std::all_of(list->begin(), list->end(), validPage)) {
        return st::kConfigFailure;
    }
    bool added = false;
    for (std::size_t i = 0; i < list->size(); ++i) {
        // Edits the stored entries directly, so SaveConfig below finds the new ids without the
        // list being put back.
        Dict& entry = *(*list)[i].asDict();
        if (!member(entry, kPageKeys[3])) {
            entry.insert_or_assign(kPageKeys[3], number(static_cast<long>(i) + 100));
            added = true;
        }
    }
    if (added) {
        (void)SaveConfig(kUniteCustomPagesizes);
    }
    return st::kOk;
}

// A closed store or a bad kind leaves the value untouched, while a missing or non-numeric setting
// gives 0. Callers should set the value beforehand if they need to tell the two apart.
void UnitConfig::GetConfig(Unite_ConfigKinds kind, long* value)
{
    if (!gUnitPropertyList || !value || kind < 0 || kind > kUniteCustomPagesizeCode) {
        return;
    }
    std::int32_t n = 0;
    *value = readInt(*gUnitPropertyList, kKeys[kind], &n) ? n : 0;
}

void UnitConfig::SetConfig(Unite_ConfigKinds kind, long value)
{
    if (gUnitPropertyList && kind >= 0 && kind <= kUniteCustomPagesizeCode) {
        setNumber(kind, value);
    }
}

// Only the page list may be absent; for any other kind that is a failure.
std::int32_t UnitConfig::SaveConfig(Unite_ConfigKinds kind)
{
    if (!IsPreferenceFolderAccessible()) {
        return st::kParamErr;
    }
    if (!gUnitPropertyList || !BNDL_PREF_NAME || kind < 0 || kind > kUniteCustomPagesizeCode) {
        return st::kConfigFailure;
    }
    const Value* v = member(*gUnitPropertyList, kKeys[kind]);
    if (!v && kind != kUniteCustomPagesizes) {
        return st::kConfigFailure;
    }
    // A null value removes the key from the domain, so a reset store also clears the pages in the
    // file. If the write fails, the change stays pending and the next synchronisation tries it
    // again.
    prefs::setAppValue(kKeys[kind], v, *BNDL_PREF_NAME);
    return prefs::synchronize(*BNDL_PREF_NAME) ? st::kOk : st::kConfigFailure;
}

std::int32_t UnitConfig::SaveConfig()
{
    if (!IsPreferenceFolderAccessible()) {
        return st::kParamErr;
    }
    if (!gUnitPropertyList || !BNDL_PREF_NAME) {
        return st::kConfigFailure;
    }
    // All kinds are recorded before the single synchronisation, so they reach the file in one
    // write.
    for (int kind = kUniteProcessMode; kind <= kUniteCustomPagesizeCode; ++kind) {
        const Value* v = member(*gUnitPropertyList, kKeys[kind]);
        if (!v && kind != kUniteCustomPagesizes) {
            return st::kConfigFailure;
        }
        prefs::setAppValue(kKeys[kind], v, *BNDL_PREF_NAME);
    }
    return prefs::synchronize(*BNDL_PREF_NAME) ? st::kOk : st::kConfigFailure;
}

std::optional<std::string> UnitConfig::GetKeyString(short id)
{
    return id >= 0 && id <= 5 ? std::optional<std::string>(kKeys[id]) : std::nullopt;
}

std::optional<std::string> UnitConfig::GetCustomPageKeyString(short id)
{
    return id >= 0 && id <= 4 ? std::optional<std::string>(kPageKeys[id]) : std::nullopt;
}

long UnitConfig::GetCustomPagesCount()
{
    const Array* list = pages();
    return list ? static_cast<long>(list->size()) : 0;
}

// Reports no result: on failure it traces and returns, with the outputs not reached left as they
// were. A bad unit is found only after the name, width and height have been written.
void UnitConfig::GetCustomPageConfig(long n, std::optional<std::string>* name, double* width,
                                     double* height, signed char* unit)
{
    constexpr const char* kWhere = "UnitConfig::GetCustomPageConfig";
    if (n < 1 || n > GetCustomPagesCount()) {
        trace(kWhere, "Out of custom pages array range");
        return;
    }
    const Dict* entry = pageAt(n);
    if (!entry) {
        trace(kWhere, "dict can't be got");
        return;
    }
    const std::string* text = stringAt(*entry, kPageKeys[0]);
    if (!text) {
        trace(kWhere, "strPageName can't be got");
        return;
    }
    if (name) {
        *name = *text;
    }
    double w = 0;
    if (!readDouble(member(*entry, kPageKeys[1]), &w)) {
        trace(kWhere, "numPageHorizontal can't be got");
        return;
    }
    if (width) {
        *width = w;
    }
    double h = 0;
    if (!readDouble(member(*entry, kPageKeys[2]), &h)) {
        trace(kWhere, "numPageVertical can't be got");
        return;
    }
    if (height) {
        *height = h;
    }
    std::int32_t u = 0;
    if (!readInt(*entry, kPageKeys[4], &u)) {
        trace(kWhere, "numPageSizeUnit can't be got");
        return;
    }
    if (unit) {
        *unit = static_cast<signed char>(u);  // stored as one signed byte
    }
}

// Replaces page n or appends at count + 1, up to five pages; with two pages, 3 appends and 4 is
// traced and ignored.
void UnitConfig::SetCustomPageConfig(long n, std::optional<std::string_view> name, double width,
                                     double height, signed char unit)
{
    if (!gUnitPropertyList) {
        return;
    }
    const long count = GetCustomPagesCount();
    if (n - 1 < 0 || n - 1 > count || n - 1 >= kMaxPages) {
        trace("UnitConfig::SetCustomPageConfig", "Out of custom pages array range");
        return;
    }
    Array list;
    if (const Array* old = pages()) {
        list = *old;
    }
    std::int32_t id = 0;
    // A replaced page keeps its id, so a stored custom size code still finds it; without a
    // readable id nothing is changed.
    if (n <= count) {
        const Dict* old = list[static_cast<std::size_t>(n - 1)].asDict();
        if (!old || !readInt(*old, kPageKeys[3], &id)) {
            return;
        }
    } else if (list.empty()) {
        id = 100;
    } else {
        // One above every id known, so ids stay unique even for pages this process did not
        // add itself.
        id = std::max<std::int32_t>(gLastestCustomPageID, 99);
        for (const Value& e : list) {
            std::int32_t other = 0;
            if (e.asDict() && readInt(*e.asDict(), kPageKeys[3], &other)) {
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
    entry.insert_or_assign(kPageKeys[3], number(id));
    entry.insert_or_assign(kPageKeys[4], Value(static_cast<int>(unit)));
    if (n <= count) {
        list[static_cast<std::size_t>(n - 1)] = Value(std::move(entry));
    } else {
        list.emplace_back(std::move(entry));
    }
    gUnitPropertyList->insert_or_assign(kKeys[kUniteCustomPagesizes], Value(std::move(list)));
    gLastestCustomPageID = std::max(gLastestCustomPageID, id);
}

// A position out of range is ignored. The custom size code is not touched here; if it named the
// deleted page, the next VerifyValidateConfig sets it to 0.
void UnitConfig::DeleteCustomPage(long n)
{
    Array* list = pages();
    if (list && n >= 1 && n <= static_cast<long>(list->size())) {
        list->erase(list->begin() + (n - 1));
    }
}

// Gives a one-based position or 0, which VerifyValidateConfig uses to see whether a stored code
// still has its page. An entry without a readable id ends the search.
long UnitConfig::GetCustomPageSizeIndexByID(long id)
{
    const Array* list = pages();
    if (id <= 99 || !list) {
        return 0;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Dict* entry = (*list)[i].asDict();
        std::int32_t value = 0;
        if (!entry || !readInt(*entry, kPageKeys[3], &value)) {
            return 0;
        }
        if (value == id) {
            return static_cast<long>(i) + 1;
        }
    }
    return 0;
}

// Returns 0 for a position outside the list or a page without a readable id.
long UnitConfig::GetCustomPageSizeIDByIndex(long n)
{
    const Dict* entry = pageAt(n);
    std::int32_t id = 0;
    return entry && readInt(*entry, kPageKeys[3], &id) ? id : 0;
}
