// Settings of the scan job as the job's application sees them: the extension application's
// description when one is in charge, else the active profile.
#pragma once

#include "lvapp/LvScanController.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lv::scanjob::detail {

// Keys of an extension application's description.
enum : unsigned long
{
    kDescSaveFolder = 0,
    kDescColorMode = 2,
    kDescFileFormat = 3,
    kDescQTbl = 9,
    kDescCardMode = 10,
    kDescPDFSearchable = 15,
    kDescPDFPageOcr = 16,
    kDescExtDoMarkerOCR = 18,
};

long setting(unsigned long id);
/// The description's number, when a description is open and has it.
std::optional<long> description(unsigned long id);
/// An extension application is in charge of the job.
bool extAppInCharge(lv::app::LvScanController& sc);
/// The description's value when an extension application is in charge and has it, else
/// the setting.
long descriptionOrSetting(lv::app::LvScanController& sc, unsigned long descId,
                          unsigned long settingId);
/// Card mode: extension settings open for this job and "Card Mode" 1.
bool cardMode(lv::app::LvScanController& sc);
/// 1 PDF, 2 JPEG.
long fileFormat(lv::app::LvScanController& sc);
/// Pages per result PDF: "Split Page Number" (at least 1) with "File Split" on, else 9999.
std::uint32_t pagesPerFile();
/// The temporary subfolder; 0 or GetTempFolder's code.
std::int32_t tempFolder(const char* subfolder, std::filesystem::path* out);
/// Removes a file, ignoring failures (a missing file is fine).
void removeQuietly(const std::filesystem::path& file);
bool fileExists(const std::filesystem::path& file);
std::string localized(const char* key);
/// The one-page files of "ResultFiles" ("pdf" in any case), in name order: the order in
/// which the pages were saved.
std::vector<std::filesystem::path> resultPageFiles();
/// A line on the console.
void consoleLine(const std::string& text);

}  // namespace lv::scanjob::detail
