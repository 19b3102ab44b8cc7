// Profiles of the settings store and the Zarer Aror presets.
//
// Profile 0 is the store's top level; profile k (1 or more) is element k-1 of "Scanning
// Settings". The Zarer Aror has its own profile ("Hopdeck Settings") and three presets that
// are rebuilt at every open and never saved.
#include "ConfigStore.h"

#include "lvcore/ScannerModels.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/Strings.h"

#include <algorithm>
#include <cstdint>

namespace {

using namespace lv::core::config;
namespace st = lv::settings;
using lv::core::appState;

// Also the answer of GetConfigRepeatSettingIndex for a name that is not in use: 20 is one past 19,
// the highest index SetConfigSettingIndex takes.
constexpr long kMaxProfiles = 20;
constexpr const char* kScanningSettings = "Scanning Settings";
constexpr const char* kHopdeckSettings = "Hopdeck Settings";
constexpr const char* kPresets = "Lumivane QMPreSettings";
constexpr const char* kExtensionAppSettings = "Extension App Settings";

// Profile k for reading and writing by position: 0 the top level, 1 to count - 1 saved ones.
Dict* profileAt(long k)
{
    Dict* top = store();
    if (!top || k < 0) {
        return nullptr;
    }
    // The pointer goes into the store itself, so writes through it take effect at once. Do not
    // keep it across a change to the profile list, which can move or remove the element behind it.
    return k == 0 ? top : savedProfile(*top, k);
}

// Mode indexes 2, 3 and 4 stand for preset elements 0, 1 and 2; mode index 1 has no preset. The
// lower bound must be tested before the subtraction: modeIndex is unsigned, and 0 - 2 would wrap
// to a huge number. Null also when the element is not a dictionary.
const Dict* presetAt(unsigned long modeIndex)
{
    Dict* top = store();
    const Array* presets = top ? arrayAt(*top, kPresets) : nullptr;
    if (!presets || modeIndex < 2 || modeIndex > 4 || modeIndex - 2 >= presets->size()) {
        return nullptr;
    }
    return presets->at(modeIndex - 2).asDict();
}

}  // namespace

// The top level counts as a profile, so three saved profiles give 4 and the valid positions are 0
// to 3. With no open store the answer is 1.
long NConfigMethods::GetConfigSettingCount()
{
    const Dict* top = store();
    return top ? savedProfileCount(*top) + 1 : 1;
}

// The index is set to 0 before any check, so a caller that ignores the failure still lands on the
// top level. A stored 4 with a count of 4 is out of range.
std::int32_t NConfigMethods::GetConfigSettingIndex(long* index)
{
    if (!index) {
        return st::kParamErr;
    }
    *index = 0;
    const Dict* top = store();
    std::int32_t k = 0;
    if (!top || !readInt(*top, "Setting Index", &k) || k < 0 || k >= GetConfigSettingCount()) {
        return st::kConfigFailure;
    }
    *index = k;
    return st::kOk;
}

// Tested against the fixed maximum, not against the profiles there are; an index with no profile
// behind it is turned down when GetConfigSettingIndex reads it back. Nothing is synchronized here.
std::int32_t NConfigMethods::SetConfigSettingIndex(long index)
{
    Dict* top = store();
    if (!top || index > kMaxProfiles - 1) {
        return st::kConfigFailure;
    }
    top->insert_or_assign("Setting Index", number(index));
    return st::kOk;
}

std::int32_t NConfigMethods::GetConfigAtIndex(long k, unsigned long id, long* value)
{
    if (!value) {
        return st::kParamErr;
    }
    *value = 0;
    // A position beyond the count is no error for numbers: the caller gets kOk and 0.
    if (k < 0 || k > GetConfigSettingCount()) {
        return st::kOk;
    }
    const Dict* profile = profileAt(k);
    return profile ? GetConfig(id, value, profile) : st::kConfigFailure;
}

std::int32_t NConfigMethods::GetConfigAtIndex(long k, unsigned long id,
                                              std::optional<std::string>* value)
{
    if (!value) {
        return st::kParamErr;
    }
    value->reset();
    // The top level's name is not looked up in the store: the localized default name stands for
    // it, the same text GetConfigRepeatSettingIndex compares with.
    if (k == 0 && id == kCfgSettingName && store()) {
        *value = localized("DefaultSettingName");
        return st::kOk;
    }
    const Dict* profile = profileAt(k);
    return profile ? GetConfig(id, value, profile) : st::kConfigFailure;
}

// A closed store is a failure, but a position without a profile gives kOk with nothing written, so
// kOk alone does not prove that the value was stored. The string overload keeps the same rule.
std::int32_t NConfigMethods::SetConfigAtIndex(long k, unsigned long id, long value)
{
    if (!store()) {
        return st::kConfigFailure;
    }
    Dict* profile = profileAt(k);
    return profile ? SetConfig(id, value, profile) : st::kOk;
}

std::int32_t NConfigMethods::SetConfigAtIndex(long k, unsigned long id, std::string_view value)
{
    if (!store()) {
        return st::kConfigFailure;
    }
    Dict* profile = profileAt(k);
    return profile ? SetConfig(id, value, profile) : st::kOk;
}

// Despite the name nothing is shifted: k either overwrites the profile at that position or, when
// it is one past the last, appends. With two saved profiles, k = 1 replaces the first and k = 3
// adds a third. The profile is copied, so the caller keeps its own.
std::int32_t NConfigMethods::InsertConfigSettingAtIndex(long k, const Dict* profile)
{
    Dict* top = store();
    if (!top || !profile || k < 1 || k > GetConfigSettingCount()) {
        return st::kConfigFailure;
    }
    Array* list = arrayAt(*top, kScanningSettings);
    if (!list) {
        top->insert_or_assign(kScanningSettings, Value(Array{}));
        // Fetched again because the list to fill is the one now held by the store, not the
        // temporary that was passed in.
        list = arrayAt(*top, kScanningSettings);
    }
    if (k == static_cast<long>(list->size()) + 1) {
        list->emplace_back(*profile);
    } else {
        (*list)[static_cast<std::size_t>(k - 1)] = Value(*profile);
    }
    return st::kOk;
}

// The new profile is built completely in a local dictionary, so a failing ResetConfig leaves the
// store as it was. The upper limit of k is checked by InsertConfigSettingAtIndex, which also means
// that an existing k is overwritten.
std::int32_t NConfigMethods::AddConfigSettingAtIndex(long k, std::string_view name)
{
    Dict* top = store();
    if (!top || k < 1) {
        return st::kConfigFailure;
    }
    Dict profile;
    std::int32_t rc = ResetConfig(appState().m_ucHardWareType, &profile);
    if (rc != st::kOk) {
        return rc;
    }
    profile.insert_or_assign("Setting Name", Value(name));
    // The extension applications' own settings follow the user into the new profile.
    if (const Dict* source = activeProfile(*top)) {
        if (const Dict* ext = dictAt(*source, kExtensionAppSettings)) {
            profile.insert_or_assign(kExtensionAppSettings, Value(*ext));
        }
    }
    rc = InsertConfigSettingAtIndex(k, &profile);
    return rc;
}

// Position 0, the top level, cannot be deleted. Profiles behind k move down by one, while "Setting
// Index" keeps its number.
std::int32_t NConfigMethods::DeleteConfigSettingAtIndex(long k)
{
    Dict* top = store();
    Array* list = top ? arrayAt(*top, kScanningSettings) : nullptr;
    if (!list || k < 1 || k > static_cast<long>(list->size())) {
        return st::kConfigFailure;
    }
    list->erase(list->begin() + (k - 1));
    return st::kOk;
}

// The profile ends up exactly at m, because m is applied after the removal. From A, B, C with k =
// 1 and m = 3, the erase leaves B, C and the insert at the end gives B, C, A. Without a list,
// saved is 0 and every k is refused, so list is not null below.
std::int32_t NConfigMethods::MoveConfigSettingAtIndex(long k, long m)
{
    Dict* top = store();
    Array* list = top ? arrayAt(*top, kScanningSettings) : nullptr;
    const long saved = list ? static_cast<long>(list->size()) : 0;
    if (k < 1 || k > saved || m < 1 || m > saved) {
        return st::kConfigFailure;
    }
    Value moved = std::move((*list)[static_cast<std::size_t>(k - 1)]);
    list->erase(list->begin() + (k - 1));
    list->insert(list->begin() + (m - 1), std::move(moved));
    return st::kOk;
}

std::int32_t NConfigMethods::ReplaceConfigSettingAtIndex(long k, long m)
{
    Dict* top = store();
    const long count = GetConfigSettingCount();
    Array* list = top ? arrayAt(*top, kScanningSettings) : nullptr;
    if (!list || k < 1 || k > count - 1 || m < 0 || m > count) {
        return st::kConfigFailure;
    }
    const Dict* source = (*list)[static_cast<std::size_t>(k - 1)].asDict();
    if (!source) {
        return st::kConfigFailure;
    }
    // A copy is needed: the insert below can move the elements and leave source dangling.
    const Dict copy = *source;
    if (m >= 1) {
        // A drop between rows: in front of the profile now at m, then the old row goes.
        list->insert(list->begin() + (m - 1), Value(copy));
        // The insert pushes the old row one further unless it stood before m. From A, B, C: k = 3,
        // m = 1 gives C, A, B, C and index 3 goes; k = 1, m = 3 gives A, B, A, C and index 0 goes,
        // leaving B, A, C.
        list->erase(list->begin() + (m >= k ? k - 1 : k));
        return st::kOk;
    }
    // With m = 0 the profile is written over the top level key by key, since the top level also
    // holds the profile list and must not be replaced whole. The source profile stays in the list.
    for (unsigned long id = 0; id <= kCfgExtensionAppSettings; ++id) {
        const char* key = ConfigKeyText(id);
        auto it = copy.find(key);
        if (it != copy.end()) {
            top->insert_or_assign(key, it->second);
        } else if (id == kCfgExtensionAppSettings) {
            // These settings are the one optional key. If the profile has none, those of the top
            // level must go too, or they would be mixed with the new values.
            top->erase(key);
        } else {
            return st::kConfigFailure;
        }
    }
    return st::kOk;
}

// A name that is not found is a success with 20 in *index, so callers must look at the index and
// not just at the return code. The default name is compared first and answers 0; after that the
// first saved match wins.
std::int32_t NConfigMethods::GetConfigRepeatSettingIndex(std::string_view name, long* index)
{
    if (!index) {
        return st::kParamErr;
    }
    *index = kMaxProfiles;
    Dict* top = store();
    const auto defaultName = lv::plat::localizedString("DefaultSettingName");
    if (!top || !defaultName) {
        return st::kConfigFailure;
    }
    if (*defaultName == name) {
        *index = 0;
        return st::kOk;
    }
    for (long k = 1; k <= savedProfileCount(*top); ++k) {
        const Dict* profile = savedProfile(*top, k);
        const std::string* saved = profile ? stringAt(*profile, "Setting Name") : nullptr;
        // A saved profile without a name ends the search as a failure, with *index still at 20.
        if (!saved) {
            return st::kConfigFailure;
        }
        if (*saved == name) {
            *index = k;
            return st::kOk;
        }
    }
    return st::kOk;
}

// Understands two stored forms. In the newer one the mode is 0 or 1 and the index has its own key;
// in the older one the mode holds the index, so 3 means on with index 3. Any other mode, such as
// 9, leaves the fallback: on, with index 2 or 3 depending on the default device type.
std::int32_t NConfigMethods::GetHopdeckMode(unsigned char* on, long* index)
{
    if (!on || !index) {
        return st::kParamErr;
    }
    const unsigned char fallbackType = appState().DEFAULT_DEVICE_TYPE;
    const long fallbackIndex = lv::models::automaticResolutionByDefault(fallbackType) ? 2 : 3;
    *on = 1;
    *index = fallbackIndex;
    std::int32_t raw = 0;
    // Held in a local because readInt is given a pointer to the value inside it.
    auto mode = domainValue("Hopdeck Mode");
    if (readInt(mode ? &*mode : nullptr, &raw)) {
        // The narrowing drops the higher bits: a raw 257 counts as 1.
        const auto value = static_cast<std::int8_t>(raw);  // stored as one signed byte
        if (value == 0 || value == 1) {
            *on = static_cast<unsigned char>(value);
            *index = 1;
            std::int32_t stored = 0;
            auto modeIndex = domainValue("Hopdeck Mode index");
            if (readInt(modeIndex ? &*modeIndex : nullptr, &stored)) {
                *index = (stored >= 1 && stored <= 4) ? stored : 1;
            }
        } else if (value >= 2 && value <= 4) {
            *index = value;  // an older form stored the index alone
        }
    }
    if (*index == 0) {
        *index = 1;
    }
    return st::kOk;
}

// Writes the newer form that GetHopdeckMode reads, with any non-zero on stored as 1. The index is
// stored unchecked; one outside 1 to 4 reads back as 1. Both keys are set before the single
// synchronization.
std::int32_t NConfigMethods::SetHopdeckMode(unsigned char on, long index)
{
    const Value mode(on ? 1 : 0);
    const Value modeIndex = number(index);
    setDomainValue("Hopdeck Mode", &mode);
    setDomainValue("Hopdeck Mode index", &modeIndex);
    return synchronizeDomain() ? st::kOk : st::kConfigFailure;
}

std::int32_t NConfigMethods::SetPredefQMListConfig(unsigned char deviceType)
{
    Dict* top = store();
    if (!top) {
        return st::kConfigFailure;
    }
    // Work goes on in a copy that replaces the stored presets only after all three resets
    // succeeded. Elements past the third are carried over unchanged.
    Array presets;
    if (const Array* old = arrayAt(*top, kPresets)) {
        presets = *old;
    }
    presets.resize(std::max<std::size_t>(presets.size(), 3));
    // In the order of mode indexes 2, 3 and 4, as presetAt maps them.
    const long resolutions[3] = {5, 1, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        Dict preset;
        const std::int32_t rc = ResetConfig(deviceType, &preset);
        if (rc != st::kOk) {
            return rc;
        }
        preset.insert_or_assign("Resolutions", number(resolutions[i]));
        presets[i] = Value(std::move(preset));
    }
    top->insert_or_assign(kPresets, Value(std::move(presets)));
    return st::kOk;
}

std::int32_t NConfigMethods::GetQMPredefSettingListValue(unsigned long modeIndex, unsigned long id,
                                                         long* value)
{
    if (!value) {
        return st::kParamErr;
    }
    // With a closed store the caller's value is left alone and the call fails; with an open one it
    // is 0 even when the preset is missing.
    if (store()) {
        *value = 0;
    }
    const Dict* preset = presetAt(modeIndex);
    return preset ? GetConfig(id, value, preset) : st::kConfigFailure;
}

std::int32_t NConfigMethods::GetQMPredefSettingListStringValue(unsigned long modeIndex,
                                                               unsigned long id,
                                                               std::optional<std::string>* value)
{
    if (!value) {
        return st::kParamErr;
    }
    if (store()) {
        value->reset();
    }
    const Dict* preset = presetAt(modeIndex);
    return preset ? GetConfig(id, value, preset) : st::kConfigFailure;
}

std::int32_t NConfigMethods::SetQMPredefToQMCustom(unsigned long modeIndex)
{
    const Dict* preset = presetAt(modeIndex);
    if (!preset) {
        return st::kConfigFailure;
    }
    Dict custom = *preset;
    // Not tested for null: presetAt has just found a preset, so the store is open.
    Dict* top = store();
    if (const Dict* old = dictAt(*top, kHopdeckSettings)) {
        // The extension settings of the custom profile outlive the switch to a preset. They must
        // be copied before the old profile is overwritten below.
        if (const Dict* ext = dictAt(*old, kExtensionAppSettings)) {
            custom.insert_or_assign(kExtensionAppSettings, Value(*ext));
        }
    }
    top->insert_or_assign(kHopdeckSettings, Value(std::move(custom)));
    return st::kOk;
}

// Saves one setting straight to the domain. The rest of the profile comes from the domain as well,
// not from the open store, so other edits not yet saved stay unsaved. A missing or malformed saved
// profile is started afresh with this one key.
std::int32_t NConfigMethods::SaveQMConfig(unsigned long id, const Dict* dict)
{
    const char* key = ConfigKeyText(id);
    if (!dict || !key) {
        return st::kConfigFailure;
    }
    auto value = dict->find(key);
    if (value == dict->end()) {
        return st::kConfigFailure;
    }
    Dict saved;
    if (auto old = domainValue(kHopdeckSettings); old && old->isDict()) {
        saved = *old->asDict();
    }
    saved.insert_or_assign(key, value->second);
    const Value whole(std::move(saved));
    setDomainValue(kHopdeckSettings, &whole);
    return synchronizeDomain() ? st::kOk : st::kConfigFailure;
}
