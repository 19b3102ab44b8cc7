// Business-card pages: the card look of a face copy and its one-page PDF.
//
// Contents
//   MonoLevelToDiffusionLevel(), BizCardQuality()   small tables shared with the page chains
//   DoSingleFaceBizImageProcess()                   the card look, in place
//   SaveBizImage(), GetBizTempFileName()            the card PDF under a free name
//   DoBizConvertProcess()                           front and back of a card in one PDF
#include "lvdevctl/CardModePages.h"

#include "lvcore/PageImageServices.h"
#include "lvcore/PdfPage.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TempFiles.h"
#include "lvcore/TraceLog.h"
#include "lvpageproc/ErrorDiffusion.h"
#include "lvpageproc/Gamma.h"
#include "lvpageproc/GrayAdjust.h"
#include "lvpageproc/ShadowErase.h"
#include "lvpageproc/Unsharp.h"
#include "lvplat/Clock.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/Strings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// These four codes are this file's own results. Failures of the services called here are mostly
// passed on as they come, so a caller sees both kinds.
constexpr std::int16_t kParamErr = -50;
constexpr std::int16_t kNoFolder = -4960;
constexpr std::int16_t kPdfDoesNotOpen = -43;
constexpr std::int16_t kJoinNotWritten = -34;
constexpr const char* kCardFolder = "CardModeFiles";
constexpr const char* kProcessFn = "DoSingleFaceBizImageProcess";

// The services report 32-bit codes while the entry points return 16 bits, so only codes from
// -32768 to 32767 reach the caller unchanged.
std::int16_t status(std::int32_t r) { return static_cast<std::int16_t>(r); }

// Logs the failure and hands back the narrowed code, so that a failing step can log and return in
// one statement.
std::int16_t traced(std::int32_t r, const char* text)
{
    LvTraceFailure(kProcessFn, 2, r, text);
    return status(r);
}

// Puts a new page in place of the old one.
void replace(LVIMG** image, LVIMG* next)
{
    // The old page is released here, so call this only once the next page is complete; after a
    // failed step *image must still hold a valid page.
    DisposeLVIMG(*image);
    *image = next;
}

// An 8-bit gray copy with its own description replaces the page and its description.
std::int32_t becomeGray(LVIMG** image, ImageDescription** desc)
{
    // The new description starts as a copy of the page's own, so fields the gray conversion does
    // not set keep the page's values.
    ImageDescription* grayDesc = NewImageDescription();
    if (grayDesc == nullptr) {
        // -108 is the Mac's out-of-memory code; the caller's page and description are untouched at
        // this point.
        return -108;
    }
    *grayDesc = **desc;
    LVIMG* gray = nullptr;
    const std::int32_t r = GetGrayScaleCopy(*image, &gray, grayDesc);
    // A failed conversion releases only the new objects. The caller keeps its old page with its
    // old description, still a matching pair.
    if (r != 0) {
        DisposeLVIMG(gray);
        DisposeImageDescription(grayDesc);
        return r;
    }
    replace(image, gray);
    DisposeImageDescription(*desc);
    *desc = grayDesc;
    return 0;
}

// Copies the smaller of the two sizes, so neither the block nor the properties are overrun.
// Without properties the block stays as constructed.
UsmSettingsBlock settingsBlock(const LV_PROP_BLOCK* props)
{
    UsmSettingsBlock block;
    if (props != nullptr) {
        std::memcpy(block.bytes, props, std::min(sizeof(block.bytes), sizeof(LV_PROP_BLOCK)));
    }
    return block;
}

}  // namespace

namespace lv::devctl {

// Maps 0..255 to -5..5. For example 24 gives 0 / 23 + 1 - 5 = -4, and 128 gives 104 / 23 + 1 - 5 =
// 0. The cap of 10 matters for 254 and 255, whose band would otherwise be 11 and the result 6.
std::int32_t MonoLevelToDiffusionLevel(std::uint8_t monoLevel)
{
    // bands of 23 values start at 24, 47, ... 231; everything below 24 is the lightest
    return monoLevel < 24 ? -5 : std::min(10, (monoLevel - 24) / 23 + 1) - 5;
}

// The compress level picks a slot of the job's rates and a fallback for it. A job rate of 0 to
// 1024 is used as it is, both ends included; anything else yields the fallback.
std::uint32_t BizCardQuality(std::uint8_t compressLevel, const lv::settings::JobSettings& settings)
{
    struct Rate
    {
        std::size_t slot;  // of the job's compress rates
        std::uint32_t fallback;
    };
    // Slot 2 with 389 serves every level the switch does not name.
    Rate rate{2, 389};
    switch (compressLevel) {
        case 0:
        case 0x33:
            rate = {0, 788};
            break;
        case 0x66:
            rate = {1, 450};
            break;
        case 0xCC:
            rate = {3, 286};
            break;
        case 0xFF:
            rate = {4, 0};
            break;
        default:
            break;
    }
    // A missing rate becomes a number far above 1024, so the range check below covers both absent
    // and out-of-range values.
    const long value = settings.compressRates[rate.slot].value_or(0x7FFFFFFF);  // none: default
    return value < 0 || value > 1024 ? rate.fallback : static_cast<std::uint32_t>(value);
}

}  // namespace lv::devctl

// Works in place: *image and *desc may be replaced on the way, so the caller must read both again
// afterwards, even after an error, since earlier steps are not undone. Depth 1 goes through gray
// to a binarised page, depth 8 ends gray, and other depths keep their format.
std::int16_t DoSingleFaceBizImageProcess(LVIMG** image, ImageDescription** desc,
                                         LV_IMAGE_PARAMS* params, long depth, bool blank,
                                         bool front, const lv::devctl::CardModeDevice& device)
{
    LvTraceEnter(kProcessFn);
    // The destructor logs the exit on every return below, including the early ones.
    struct Exit
    {
        ~Exit() { LvTraceExit(kProcessFn); }
    } exit;
    if (image == nullptr || *image == nullptr || desc == nullptr || *desc == nullptr ||
        params == nullptr || device.props == nullptr) {
        return kParamErr;
    }
    const std::uint8_t gammaType = device.props->GAMMA_CONV_TYPE;
    // Must come first for depth 1: the whitening, gray adjustment and diffusion below work on this
    // gray page and its new description.
    if (depth == 1) {
        if (const std::int32_t r = becomeGray(image, desc); r != 0) {
            return traced(r, "GetGrayScaleCopy failed");
        }
    }
    if (device.fixedPageSize) {
        const lv::models::ScannerModel* model =
            lv::models::modelForDeviceType(static_cast<std::uint8_t>(device.deviceType));
        const bool esc = model != nullptr && model->protocol == lv::models::Protocol::Esc;
        // Mode 0 is only for the front face of a model with the Esc protocol; backs and unknown
        // device types get 2.
        const std::int32_t mode = front && esc ? 0 : 2;
        if (const std::int32_t r = QDEraseShadow(*image, *desc, mode,
                                                 static_cast<std::int32_t>(params->ulPaperLength));
            r != 0) {
            return traced(r, "EraseShadow Error");
        }
    }
    if (depth == 32 || depth == 8) {
        // Type 0 uses the colour world, type 1 the gamma table; other types leave the values
        // alone.
        if (gammaType == 0) {
            if (const std::int32_t r = MatchImageCW(*image, device.colorWorld); r != 0) {
                return traced(r, "MatchImageCW failed");
            }
        } else if (gammaType == 1) {
            if (const std::int32_t r = GammaConvert(*image, device.gammaTable); r != 0) {
                return traced(r, "GammaConvert failed");
            }
        }
    }
    if (depth == 1) {
        // grey, grainy paper is paper: white, not a grain that the diffusion draws as dots
        (void)WhitenGreyPaper(*image, *desc, 230);
        // Gets the address of the page pointer, so later steps read *image afresh instead of
        // keeping a copy of it.
        if (const std::int32_t r = AdjustGrayImage(image, *desc, 25, 230, 0, blank ? 1 : 0);
            r != 0) {
            return traced(r, "AdjustGrayImage failed");
        }
    }
    // Settled once, before any doubling, because it decides both the sharpening and, further down,
    // the doubling and the diffusion routine.
    const bool below600 = (*desc)->hRes < 600;
    if (below600) {
        std::int32_t r = 0;
        if (depth == 1 && gammaType == 1) {
            r = MAC_DoUSM(*image, 3);
        } else {
            const UnsharpParams strength{0, 150};
            r = LvSvcDoUSM2(*image, *desc, 0, settingsBlock(device.props), &strength);
        }
        if (r != 0) {
            return traced(r, "Unsharp failed");
        }
    }
    // The gray conversion waits until colour matching or gamma and the sharpening have run on the
    // page as it came.
    if (depth == 8) {
        if (const std::int32_t r = becomeGray(image, desc); r != 0) {
            return traced(r, "GetGrayScaleCopy failed");
        }
        return 0;
    }
    if (depth != 1) {
        return 0;
    }
    // Gamma type 1 is doubled at any resolution, other types only below 600. At 300 both are
    // doubled; at 600 only type 1 is.
    const bool doubled = gammaType == 1 || below600;
    if (doubled) {
        LVIMG* twice = nullptr;
        std::int32_t library = 0;
        const std::int32_t r = QDGray2TimeScale(*image, *desc, &twice, &library);
        if (r != 0) {
            DisposeLVIMG(twice);
            return traced(r, "GetGray2TimeSSIMG failed");
        }
        replace(image, twice);
    }
    const std::int32_t level = lv::devctl::MonoLevelToDiffusionLevel(params->ucMonoLevel);
    LVIMG* mono = nullptr;
    std::int32_t library = 0;
    std::int32_t r = 0;
    // Type 1 has its own binarisation. For other types, a page at 600 or more goes undoubled to
    // ErrorDifusion3, and a doubled one to ErrorDifusion.
    if (gammaType == 1) {
        r = QDGray2Mono(*image, *desc, &mono, level, &library);
    } else if (!doubled) {
        r = ErrorDifusion3(*image, *desc, &mono, level, &library);
    } else {
        r = ErrorDifusion(*image, *desc, &mono, level, &library);
    }
    if (r != 0) {
        DisposeLVIMG(mono);
        return traced(r, "Binarisation failed");
    }
    // Only the page is swapped; *desc stays the description made with the gray copy.
    replace(image, mono);
    return 0;
}

// Builds a name from the local time and adds a counter while it is taken. No file is created, so
// the name is not reserved until the caller writes it.
std::int16_t GetBizTempFileName(std::filesystem::path* url)
{
    if (url == nullptr) {
        return kParamErr;
    }
    url->clear();
    std::string folder;
    if (const std::int32_t r = GetTempFolder(&folder, kCardFolder); r != 0) {
        return status(r);
    }
    // An empty folder would make the path relative and put the card in the current directory.
    if (folder.empty()) {
        return kNoFolder;
    }
    const lv::LocalTime now = lv::localNow();
    const std::string pattern =
        lv::plat::localizedString("LocalFileNamePattern").value_or("%d%.2d%.2d%.2d%.2d%.2d");
    const std::string stem =
        lv::plat::fillFormat(pattern, {std::to_string(now.year), std::to_string(now.month),
                                       std::to_string(now.day), std::to_string(now.hour),
                                       std::to_string(now.minute), std::to_string(now.second)});
    const std::filesystem::path base = std::filesystem::path(folder) / stem;
    // Looks at the entry itself without following links, so a link whose target is gone still
    // counts as taken.
    auto taken = [](const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
    };
    std::filesystem::path candidate = base;
    candidate += ".pdf";
    // The plain name is tried first, then the endings 000, 001 and so on. The buffer holds even
    // the largest 32-bit counter: 10 digits, ".pdf" and the terminator make 15 of 16 bytes.
    for (unsigned counter = 0; taken(candidate); ++counter) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "%.3u.pdf", counter);
        // Starts again from the bare stem, or the endings would pile up on one another.
        candidate = base;
        candidate += suffix;
    }
    *url = candidate;
    return 0;
}

// Writes the front face alone; the unnamed back arguments are ignored. *out is set only after the
// PDF is complete and stays empty on failures after the argument check.
std::int16_t SaveBizImage(LVIMG** frontImage, ImageDescription** frontDesc, LVIMG**,
                          ImageDescription**, long depth, std::uint8_t compressLevel,
                          const lv::settings::JobSettings& settings, std::filesystem::path* out)
{
    if (frontImage == nullptr || *frontImage == nullptr || frontDesc == nullptr ||
        *frontDesc == nullptr || out == nullptr) {
        return kParamErr;
    }
    out->clear();
    std::filesystem::path file;
    if (const std::int16_t r = GetBizTempFileName(&file); r != 0) {
        return r;
    }
    std::string folder;
    if (const std::int32_t r = GetTempFolder(&folder, kCardFolder); r != 0) {
        return status(r);
    }
    PdfContextRef pdf = nullptr;
    if (const std::int32_t r = PDF_Start(&file, &pdf); r != 0) {
        return status(r);
    }
    LV_PAGE_COMPRESS page;
    page.uiImageType = depth == 1 ? 2 : 0;
    page.theLVIMG = frontImage;
    page.hDesc = *frontDesc;
    page.bFront = 1;
    PdfAddImageOptions options;
    options.quality = lv::devctl::BizCardQuality(compressLevel, settings);
    options.volume = folder;
    PdfFileTotals totals;
    const std::int32_t added = PDF_AddImage(pdf, &page, options, &totals);
    // Runs even when adding the page failed, so that the context is closed before the file is
    // removed. The adding's code takes precedence over the closing's.
    const std::int32_t ended = PDF_End(&pdf);
    if (added != 0 || ended != 0) {
        std::error_code ec;
        std::filesystem::remove(file, ec);  // no half-written card stays behind
        return status(added != 0 ? added : ended);
    }
    *out = file;
    return 0;
}

// Joins saved card files into a new PDF and leaves the source files in place. A null or empty back
// means the front document alone.
std::int16_t DoBizConvertProcess(const std::filesystem::path* front,
                                 const std::filesystem::path* back, std::string* out)
{
    if (front == nullptr || front->empty() || out == nullptr) {
        return kParamErr;
    }
    lv::plat::PdfJoiner joiner;
    std::int32_t r = 0;
    if (back != nullptr && !back->empty()) {
        // the back's first page goes in as the second page of the front document
        r = joiner.addPages(*front, 0, 1);
        if (r == 0) {
            r = joiner.addPages(*back, 0, 1);
        }
        if (r == 0) {
            r = joiner.addPages(*front, 1);
        }
    } else {
        r = joiner.addPages(*front);
    }
    if (r != 0) {
        LvTraceFailure("DoBizConvertProcess", 2, r, "A card PDF does not open.");
        return kPdfDoesNotOpen;
    }
    std::filesystem::path joined;
    if (const std::int16_t named = GetBizTempFileName(&joined); named != 0) {
        return named;
    }
    // The service's own code goes to the log only; the caller gets the fixed -34.
    if (r = joiner.write(joined, lv::plat::PdfWriteMode::NewFileOnly); r != 0) {
        LvTraceFailure("DoBizConvertProcess", 2, r, "Writing the joined card failed.");
        return kJoinNotWritten;
    }
    // Appends, so text already in *out stays in front of the path; pass an empty string to get the
    // path alone.
    out->append(joined.string());
    return 0;
}
