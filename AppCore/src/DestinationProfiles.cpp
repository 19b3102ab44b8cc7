// Ready profiles for the installed destination applications: made when the store is built
// from defaults, and the note-application profiles offered once more when they appear.
#include "ConfigStore.h"
#include "ExtAppTables.h"

#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"

#include <system_error>
#include <utility>
#include <vector>

namespace {

using namespace lv::core::config;
namespace fs = std::filesystem;
namespace st = lv::settings;
using lv::core::appState;

// Besides capping the number of saved profiles, this value is what addExtensionAppProfile must get
// back from GetConfigRepeatSettingIndex before it appends anything.
constexpr long kMaxProfiles = 20;
constexpr const char* kNoteRelay = "jp.co.orv.Lumivane.NoteRelay";
constexpr const char* kEvernoteNote = "jp.co.orv.Lumivane.EvernoteNote";
constexpr const char* kDocsRelay = "jp.co.orv.Lumivane.DocsRelay";
constexpr const char* kImageLibraryViewer = "com.apple.iPhoto";
constexpr long kImageLibraryViewerId = 56;

using Settings = std::vector<std::pair<unsigned long, long>>;

// The entry of the store's extension list for a bundle id (compared ignoring case).
const Dict* listedEntry(const char* bundleId)
{
    // The result points into the store's own list, so it must not be kept across a call that
    // changes that list.
    Dict* top = store();
    const Array* entries = top ? arrayAt(*top, "Extension App List") : nullptr;
    if (!entries || !bundleId) {
        return nullptr;
    }
    for (const Value& v : *entries) {
        const Dict* d = v.asDict();
        const std::string* b = d ? stringAt(*d, "Application Bundle") : nullptr;
        if (b && equalsIgnoringCase(*b, bundleId)) {
            return d;
        }
    }
    return nullptr;
}

bool exists(const fs::path& p)
{
    // The error_code overload makes a failed query read as false instead of throwing.
    std::error_code ec;
    return fs::exists(p, ec);
}

// Appends a profile named `label` that hands its results to application `id`.
void appendProfile(const std::string& label, long id, const Settings& settings)
{
    // The count taken before the add is the index of the new profile, and the setters below rely
    // on it. With 19 profiles saved the add goes ahead at index 19; with 20 nothing happens and
    // the caller is not told.
    const long k = NConfigMethods::GetConfigSettingCount();
    if (k >= kMaxProfiles || NConfigMethods::AddConfigSettingAtIndex(k, label) != st::kOk) {
        return;
    }
    (void)NConfigMethods::SetConfigAtIndex(k, kCfgApplicationID, id);
    // Results are ignored, so a setting that is refused does not undo the profile or stop the
    // settings after it.
    for (const auto& [setting, value] : settings) {
        (void)NConfigMethods::SetConfigAtIndex(k, setting, value);
    }
}

// One destination of the rebuild pass: listed, labelled, then given its profile.
void addDestination(const char* bundleId, const fs::path& app, const char* description,
                    const Settings& settings)
{
    if (app.empty()) {
        return;
    }
    // The list entry supplies the application id, so the application has to be registered in the
    // store's extension list before this pass. One that is not listed, or has no numeric id, is
    // skipped silently.
    const Dict* entry = listedEntry(bundleId);
    std::int32_t id = 0;
    if (!entry || !readInt(*entry, "Application Command", &id)) {
        return;
    }
    std::optional<std::string> label;
    if (NExtAppConfigMethods::GetLabel(app.c_str(), description, &label) != st::kOk || !label) {
        return;
    }
    appendProfile(*label, id, settings);
}

// The fixed path is tried first. With checkVersion set, IsFindExtAppByPath must accept it too;
// otherwise existing on disk is enough. Failing that, the bundle id is looked up, and
// addDestination drops an empty result.
fs::path findByPathOrId(const FixedApplication& a, bool checkVersion)
{
    if ((!checkVersion || IsFindExtAppByPath(a.path, a.bundleId)) && exists(a.path)) {
        return a.path;
    }
    fs::path found;
    (void)LvFindApplicationForInfo(0, a.bundleId, nullptr, nullptr, &found);
    return found;
}

// Any other bundle id gets an empty list, which leaves its profile with the application id alone.
Settings shippedSettings(const std::string& bundleId)
{
    if (bundleId == kNoteRelay) {
        return {{kCfgResolutions, 5}, {kCfgFileFormat, 1}};
    }
    if (bundleId == kEvernoteNote) {
        return {{kCfgFileFormat, 2}, {kCfgColorMode, 2}, {kCfgResolutions, 5}};
    }
    if (bundleId == kDocsRelay) {
        return {{kCfgFileFormat, 1}, {kCfgResolutions, 5}};
    }
    return {};
}

}  // namespace

namespace lv::core::config {

// Profiles are appended in the order of the blocks below, and appendProfile stops at kMaxProfiles,
// so moving a block changes which destinations lose out when the list fills up.
std::int32_t addDefaultDestinationProfiles()
{
    // Rows pair by position with kBuiltInDestinations: row i holds the settings of destination i.
    // A change to the order or length of that table needs the same change here. The empty fourth
    // row adds nothing beyond the application id.
    const Settings builtIn[] = {
        {{kCfgResolutions, 5}},
        {{kCfgResolutions, 1}},
        {{kCfgSkipBlankPage, 0}, {kCfgMukiHosei, 0}, {kCfgResolutions, 5}},
        {},
    };
    for (std::size_t i = 0; i < std::size(kBuiltInDestinations); ++i) {
        const BuiltInDestination& d = kBuiltInDestinations[i];
        addDestination(d.registeredId, findBuiltInDestination(d), kDestinationDescription,
                       builtIn[i]);
    }
    addDestination(
        kBusinessCardApplication.bundleId, findByPathOrId(kBusinessCardApplication, false),
        kBusinessCardApplication.description, {{kCfgResolutions, 5}, {kCfgColorMode, 1}});
    for (const ListedApplication& listed : readShippedApplications()) {
        fs::path url;
        // Both non-zero results, found at the listed path or found by bundle id, are accepted
        // here, since url holds the place that was found.
        if (NConfigMethods::CreateExtAppURL(listed.bundleId.c_str(), listed.location.c_str(),
                                            listed.description.c_str(), &url) != 0) {
            addDestination(listed.bundleId.c_str(), url, listed.description.c_str(),
                           shippedSettings(listed.bundleId));
        }
    }
    const long cardPageSize = appState().LANG_ID == 0 ? 10 : 8;
    const std::pair<const FixedApplication*, Settings> outside[] = {
        {&kOutsideApplications[0], {{kCfgResolutions, 5}}},
        {&kOutsideApplications[1], {{kCfgResolutions, 5}}},
        // The outside OCR application (element 2) gets no profile.
        {&kOutsideApplications[3],
         {{kCfgResolutions, 5},
          {kCfgPageSizeCode, cardPageSize},
          {kCfgColorMode, 2},
          {kCfgButtonDefination, 2},
          {kCfgQTbl, 1}}},
    };
    for (const auto& [app, settings] : outside) {
        addDestination(app->bundleId, findByPathOrId(*app, true), app->description, settings);
    }

    // The image-library viewer is named by its entry in the predefined list.
    fs::path viewer;
    if (findPredefinedViewer(kImageLibraryViewer, &viewer) == 0) {
        // The predefined list counts from 1, so the last index equals the count. The first entry
        // whose location occurs in the viewer's path wins, and the break keeps it to one profile.
        for (long n = 1; n <= NConfigMethods::GetAppListCount(true); ++n) {
            std::optional<std::string> location;
            std::optional<std::string> name;
            if (NConfigMethods::GetAppListConfig(n, 1, &location, true) == st::kOk &&
                containsIgnoringCase(viewer.string(), *location) &&
                NConfigMethods::GetAppListConfig(n, 0, &name, true) == st::kOk) {
                // This viewer takes a fixed id and its name from the predefined list, so it goes
                // straight to appendProfile without the extension-list lookup of addDestination.
                appendProfile(*name, kImageLibraryViewerId, {{kCfgResolutions, 5}});
                break;
            }
        }
    }
    return st::kOk;
}

}  // namespace lv::core::config

// Returns 1 when the bundle id is null or not in the extension list. Otherwise it returns 0, even
// when no profile was added, so 0 does not prove that one exists.
int addExtensionAppProfile(const char* bundleId)
{
    if (!bundleId) {
        return 1;
    }
    const Dict* entry = listedEntry(bundleId);
    if (!entry) {
        return 1;
    }
    const std::string* location = stringAt(*entry, "Application Location");
    const std::string* description = stringAt(*entry, "Application Plist Location");
    std::int32_t id = 0;
    (void)readInt(*entry, "Application Command", &id);
    if (NConfigMethods::GetConfigSettingCount() >= kMaxProfiles || !location || !description) {
        return 0;
    }
    std::optional<std::string> label;
    long existing = 0;
    // An index other than kMaxProfiles from the repeat lookup ends the call without a second
    // profile for this label.
    if (NExtAppConfigMethods::GetLabel(location->c_str(), description->c_str(), &label) !=
            st::kOk ||
        !label || NConfigMethods::GetConfigRepeatSettingIndex(*label, &existing) != st::kOk ||
        existing != kMaxProfiles) {
        return 0;
    }
    const std::string_view b(bundleId);
    // Of the bundle ids shippedSettings knows, two get their settings here; kDocsRelay, like the
    // rest, gets an empty list.
    appendProfile(*label, id,
                  b == kNoteRelay || b == kEvernoteNote ? shippedSettings(bundleId) : Settings{});
    (void)NConfigMethods::SaveConfig(kCfgScanningSettings);
    return 0;
}
