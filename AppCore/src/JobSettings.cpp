// One job's settings, read from the settings store and the extension application's
// description as the job starts.
#include "lvmonitor/JobSettings.h"

#include "lvmonitor/AppState.h"
#include "lvmonitor/ConfigKeys.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"

namespace lv::settings {

namespace {

// A failed read is not passed on: the status is dropped and the result is 0, the same as a stored
// 0.
long profileValue(unsigned long id)
{
    long v = 0;
    (void)NConfigMethods::GetConfig(id, &v);
    return v;
}

// Keeps a failed read apart from a stored 0, which the compress rates need because 0 lies within
// their range.
std::optional<long> storedValue(unsigned long id)
{
    long v = 0;
    if (NConfigMethods::GetConfig(id, &v) != 0) {
        return std::nullopt;
    }
    return v;
}

}  // namespace

// Format, quality, colour, marker, searchable and first-page fields come from the extension
// description when it is in charge, with the profile as fallback. The naming, splitting and
// continue-scan fields come from the profile whatever the description holds.
JobSettings readJobSettings(bool extAppInCharge, bool extAppJob)
{
    const auto jobValue = [extAppInCharge](unsigned long descId, unsigned long settingId) {
        long v = 0;
        if (extAppInCharge && NExtAppConfigMethods::GetConfig(descId, &v) == 0) {
            return v;
        }
        return profileValue(settingId);
    };
    JobSettings s;
    s.extAppInCharge = extAppInCharge;
    long card = 0;
    // Depends on extAppJob rather than extAppInCharge, so a job can have card mode while its other
    // values come from the profile.
    s.cardMode =
        extAppJob && NExtAppConfigMethods::GetConfig(kDescCardMode, &card) == 0 && card == 1;
    s.fileFormat = jobValue(kDescFileFormat, kCfgFileFormat);
    s.quality = jobValue(kDescQTbl, kCfgQTbl);
    s.colourMode = jobValue(kDescColorMode, kCfgColorMode);
    s.markerOcr = jobValue(kDescExtDoMarkerOCR, kCfgDoMarkerOCR) == 1;
    s.searchable = jobValue(kDescPDFSearchable, kCfgPDFSearchable) == 1;
    s.firstPageOcr = jobValue(kDescPDFPageOcr, kCfgPDFPageOcr) == 1;
    std::optional<std::string> folder;
    if (extAppInCharge) {
        NExtAppConfigMethods::GetConfig(kDescSaveFolder, &folder);
    }
    // An absent and an empty folder both fall back to the profile's folder; if that read fails
    // too, the result is an empty string.
    if (!folder || folder->empty()) {
        (void)NConfigMethods::GetConfig(kCfgSaveFolder, &folder);
    }
    s.saveFolder = folder.value_or("");

    s.fileNamingMethod = profileValue(kCfgFileNamingMethod);
    std::optional<std::string> head;
    (void)NConfigMethods::GetConfig(kCfgFileNameHead, &head);
    s.fileNameHead = head.value_or("");
    s.fileIndexDigits = profileValue(kCfgFileIndexDigits);
    s.fileIndexStart = profileValue(kCfgFileIndexStart);
    s.fileSplit = profileValue(kCfgFileSplit) != 0;
    s.splitPageNumber = profileValue(kCfgSplitPageNumber);
    s.doMarkerOcr = profileValue(kCfgDoMarkerOCR);
    s.markerMode = profileValue(kCfgMarkerMode);
    s.pdfSearchable = profileValue(kCfgPDFSearchable);
    s.pdfPageOcr = profileValue(kCfgPDFPageOcr);
    s.pdfLagOcr = profileValue(kCfgPDFLagOcr);
    s.continueScan = profileValue(kCfgContinueScan);
    s.continueScanForK6200 = profileValue(kCfgContinueScanForK6200);
    s.csProcessMode = profileValue(kCfgCSProcessMode);
    // Relies on the compress-rate ids being consecutive: index 2 reads kCfgCompressRate1 + 2,
    // which is "Compress Rate 3".
    for (unsigned long i = 0; i < s.compressRates.size(); ++i) {
        s.compressRates[i] = storedValue(kCfgCompressRate1 + i);
    }
    long crop = 0;
    (void)NConfigMethods::GetCropReport(&crop);
    s.cropReport = crop != 0;
    s.englishEdition = lv::core::appState().g_bIsEnglishLanguageVersion.load();
    return s;
}

}  // namespace lv::settings
