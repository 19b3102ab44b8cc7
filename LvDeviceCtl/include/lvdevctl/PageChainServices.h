// What the models' page chains share beyond the base chain: the widths of the fixed paper
// sizes, the keep-and-redo rule of blank faces, the straightening of a page the crop did not
// cut and the entry of the built-in image test.
#pragma once

#include "lvdevctl/LvDevCtl.h"
#include "lvmuki/DocDir.h"

#include <cstdint>
#include <optional>

namespace lv::devctl {

/// Width in inches of a fixed paper size (custom: customWidth); 0 for the automatic and
/// long sizes and unknown codes.
double PageWidthInches(std::uint32_t pageSizeCode, double customWidth);

/// The keep and redo rules once the face's white flag and count are stored: a blank front
/// waits for its back; a two-sided sheet whose faces both judge blank keeps the face with
/// the larger count, both on a non-zero tie, neither when both counts are 0. Returns white.
bool ApplyBlankRule(bool front, bool white, LV_IMAGE_PARAMS* params, bool* keep);

/// The built-in image test (runs only with the Info.plist switch "TestImage" on), given the
/// carrier-sheet plug-in's library handle and function table (both null without its bundle)
/// and the job's values for its orientation test.
using ImageTestEntry = void (*)(bool front, std::uint32_t pageIndex, LV_IMAGE_PARAMS* params,
                                void* plugInRef, _A3AttachInterfaceStruct* plugIn,
                                const lv::muki::PageSettings& settings);
/// Whether the image test's switch is on.
using ImageTestSwitch = bool (*)();
/// Installs the image test (the manager installs lvimagetest's) and its switch (null: always
/// on); a null entry leaves the chains without one, which does nothing (as the test does
/// while its switch is off).
void SetImageTestEntry(ImageTestEntry entry, ImageTestSwitch isOn = nullptr);
/// Whether an image test is installed and switched on: it sees both faces of a sheet, so
/// they then go through the chain one after the other.
bool ImageTestRuns();
/// The finished page of a face encoded as its hand-over will save it, into *out (replaced):
/// asked of the scan controller on the face's own thread before the face waits for its turn,
/// so that the hand-overs, one face after the other, only write. Nothing is prepared without
/// a controller or a page.
void PrepareHandOver(ScanControllerPort* controller, LVIMG* page, ImageDescription* desc,
                     std::uint16_t imageType, bool front, PreparedPageEncoding* out);

void DoTPProcess(bool front, std::uint32_t pageIndex, LV_IMAGE_PARAMS* params, void* plugInRef,
                 _A3AttachInterfaceStruct* plugIn, const lv::muki::PageSettings& settings);

/// A face whose page crop failed (any code but 9), straightened at its own size as the
/// chains' deskew turns (by the rotation library when it is loaded): by the skew the crop's
/// detection measured on the sheet (measuredSkew), else by the skew of the page's own print
/// where the deskew's measurement finds one in its range; never by a turn the crop found but
/// could not confirm. 0 with the new page in *out, which the caller takes (and disposes of
/// the old one), and the angle in *turned; 0 with *out null and *turned 0 when there is
/// nothing to turn; else the code of the measurement or the rotation, with *out null and
/// *turned 0 (the page goes on as it is).
[[nodiscard]] std::int32_t StraightenUncropped(LVIMG* page, ImageDescription* desc,
                                               std::optional<double> measuredSkew, LVIMG** out,
                                               double* turned);

/// A failed page crop: the face joins the job's faces kept uncut (LvDevCtl::noteFaceUncut),
/// and the scan run's first one gets a log line. The sheet's number in the job (1 first), the
/// face, the crop's code and the turn the page got instead (0: none).
void NoteCropFailure(LvDevCtl& dev, const char* source, std::uint32_t sheet, bool front,
                     std::int32_t code, double turned);

/// A face whose text did not tell which way up it is, left as fed: its log line, and the
/// device's list the scan's end reads. `sheet` counts the job's sheets from 1.
void NoteLeftAsFed(LvDevCtl& dev, const char* source, std::uint32_t sheet, bool front);

}  // namespace lv::devctl
