// Business-card pages: the card look given to a copy of a card-sized face and the one-page
// card PDF written into the temporary folder "CardModeFiles".
//
// DoSingleFaceBizImageProcess and SaveBizImage run on the device's transfer thread, one face
// at a time; the device values they read stay fixed during a run. DoBizConvertProcess runs
// on the main thread for the Zarer Aror. Results are OS-style 16-bit statuses, 0 for success.
#pragma once

#include "lvcore/JobSettings.h"
#include "lvdevctl/LvDevCtl.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace lv::devctl {

/// What the card processing reads of the active device object.
struct CardModeDevice
{
    const LV_PROP_BLOCK* props = nullptr;      // GAMMA_CONV_TYPE, the sharpening block
    CMWorldRef colorWorld = nullptr;           // the model's profile
    const std::uint8_t* gammaTable = nullptr;  // the model's 768-byte card table
    bool fixedPageSize = false;
    std::int32_t deviceType = 0;  // the scan controller's hardware type
};

/// Level of the black-and-white conversions from the mono level: bands of 23 values from
/// -5 (0-23) to 5 (231-255); 116-138 give 0.
std::int32_t MonoLevelToDiffusionLevel(std::uint8_t monoLevel);

/// JPEG quality of the card files by BIZCARD_COMPRESS_LEVEL, from the job's compress rates
/// with their defaults where a rate is outside 0-1024 or was not stored.
std::uint32_t BizCardQuality(std::uint8_t compressLevel, const lv::settings::JobSettings& settings);

}  // namespace lv::devctl

/// Gives the card copy its look in place: depth 1 pages become gray first; shadow removal
/// for fixed page sizes; colour matching or gamma (depths 8 and 32); gray stretch (depth 1);
/// sharpening below 600 dpi; then gray (depth 8) or black-and-white (depth 1). *image and
/// *desc are replaced as the steps go; on failure they still hold a valid page. -50 for a
/// missing argument.
std::int16_t DoSingleFaceBizImageProcess(LVIMG** image, ImageDescription** desc,
                                         LV_IMAGE_PARAMS* params, long depth, bool blank,
                                         bool front, const lv::devctl::CardModeDevice& device);

/// Writes the front page, at the job's card quality, as a one-page PDF under a new name in
/// "CardModeFiles"; the back arguments are not used (callers pass null). *out receives the file.
/// The PDF writer may dispose of a JPEG-stored page and clear *frontImage; the caller disposes of
/// what is left. -50 for a missing front image, description or out; the naming and PDF writers'
/// codes otherwise (no file stays behind then).
std::int16_t SaveBizImage(LVIMG** frontImage, ImageDescription** frontDesc, LVIMG** backImage,
                          ImageDescription** backDesc, long depth, std::uint8_t compressLevel,
                          const lv::settings::JobSettings& settings, std::filesystem::path* out);

/// A free name in "CardModeFiles": the local date and time by the pattern
/// "LocalFileNamePattern", then ".pdf", or "000.pdf", "001.pdf" ... when taken. 0, -50 for
/// a null pointer, -4960 when no folder results, or the folder lookup's code.
std::int16_t GetBizTempFileName(std::filesystem::path* url);

/// Joins the two faces of a card into a new PDF under a free name in "CardModeFiles": the
/// front file's pages with page 1 of the back file as the second page, or a copy of the front
/// file when back is null (or empty). The new file's path is appended to *out. 0; -50 no
/// front file or null out; -43 a PDF does not open (missing, damaged, encrypted, or without
/// the page to join); GetBizTempFileName's status; -34 writing the joined file failed, and
/// then no file stays behind. The input files are left as they are.
std::int16_t DoBizConvertProcess(const std::filesystem::path* front,
                                 const std::filesystem::path* back, std::string* out);
