// Reading the request record of other applications: every string stays inside its field.
#include "lvapp/ExtAppRequest.h"

#include "lvports/UIControllerPort.h"

#include <cstring>

namespace lv::app {

namespace {

// Decodes the request record of another application and answers the small questions its handling
// raises. readParamsStruct refuses a record of the wrong size or with an unterminated text, and
// fieldString then turns the fixed fields into ordinary strings. findExtAppListing looks a bundle
// up in the settings domain, and descriptionPathOf joins the two paths found there with exactly
// one added slash where needed. resultForMonitorStatus maps the monitor's state to the reply code.
// The functions keep no state between calls.
bool terminatedInField(const char (&field)[256])
{
    return std::memchr(field, '\0', sizeof field) != nullptr;
}

}  // namespace

std::optional<ParamsStruct> readParamsStruct(std::span<const std::uint8_t> bytes)
{
    // The copies below read at fixed offsets: the ID at 0 and the 256-byte texts at 4, 260 and
    // 516, so the last one ends at byte 772. Checking the size first keeps them inside the input.
    if (bytes.size() != sizeof(ParamsStruct)) {
        return std::nullopt;
    }
    ParamsStruct params;
    std::memcpy(&params.nID, bytes.data(), sizeof params.nID);
    std::memcpy(params.szBundleID, bytes.data() + 4, 256);
    std::memcpy(params.szAppPath, bytes.data() + 260, 256);
    std::memcpy(params.szPath, bytes.data() + 516, 256);
    if (!terminatedInField(params.szBundleID) || !terminatedInField(params.szAppPath) ||
        !terminatedInField(params.szPath)) {
        return std::nullopt;
    }
    return params;
}

std::string fieldString(const char (&field)[256])
{
    const void* end = std::memchr(field, '\0', sizeof field);
    // A field holding "abc" and a terminator gives n = 3; a field with no terminator gives all 256
    // characters.
    const std::size_t n =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : sizeof field;
    return std::string(field, n);
}

std::optional<ExtAppListing> findExtAppListing(const lv::plist::Dict& domain,
                                               std::string_view bundleId)
{
    const auto list = domain.find("Extension App List");
    if (list == domain.end() || !list->second.isArray()) {
        return std::nullopt;
    }
    const lv::plist::Array& entries = *list->second.asArray();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const lv::plist::Value* bundle = entries[i].find("Application Bundle");
        if (bundle == nullptr || !bundle->isString()) {
            // An entry without a bundle string ends the whole search, so entries after it are not
            // reached.
            return std::nullopt;
        }
        if (*bundle->asString() != bundleId) {
            continue;
        }
        const auto text = [&entries, i](const char* key) -> std::optional<std::string> {
            const lv::plist::Value* v = entries[i].find(key);
            return v != nullptr && v->isString() ? std::optional(*v->asString()) : std::nullopt;
        };
        // The order counts from 1: entry 0 gives 1, which leaves 0 free to mean "no position" for
        // the callers.
        return ExtAppListing{text("Application Location"), text("Application Plist Location"),
                             static_cast<std::int32_t>(i + 1)};
    }
    return std::nullopt;
}

std::string descriptionPathOf(const std::string& appPath, const std::string& plistPath)
{
    return !plistPath.empty() && plistPath.front() == '/' ? appPath + plistPath
                                                          : appPath + "/" + plistPath;
}

std::int32_t resultForMonitorStatus(std::uint32_t status, bool scanRequest)
{
    switch (status) {
        case kStatusIdle:
            return kExtAppOk;
        case kStatusSettings:
            // Only a scan is turned away by open settings; a settings request is already satisfied
            // by them.
            return scanRequest ? kExtAppSettingsOpen : kExtAppOk;
        case kStatusSettingsChild:
            return kExtAppSettingsChildOpen;
        case kStatusConsumables:
            return kExtAppConsumablesOpen;
        case kStatusAbout:
            return kExtAppAboutOpen;
        case kStatusScanning:
        case kStatusProcessing:
            return kExtAppScanning;
        case kStatusError:
            return kExtAppErrorShown;
        case kStatusCropReport:
            return kExtAppCropReport;
        default:
            return kExtAppBadStatus;
    }
}

}  // namespace lv::app
