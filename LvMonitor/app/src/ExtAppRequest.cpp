// Reading the request record of other applications: every string stays inside its field.
#include "lvapp/ExtAppRequest.h"

#include "lvports/UIControllerPort.h"

#include <cstring>

namespace lv::app {

namespace {

bool terminatedInField(const char (&field)[256])
{
    return std::memchr(field, '\0', sizeof field) != nullptr;
}

}  // namespace

std::optional<ParamsStruct> readParamsStruct(std::span<const std::uint8_t> bytes)
{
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
    const std::size_t n =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : sizeof field;
    return std::string(field, n);
}

std::int32_t resultForMonitorStatus(std::uint32_t status, bool scanRequest)
{
    switch (status) {
        case kStatusIdle:
            return kExtAppOk;
        case kStatusSettings:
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
