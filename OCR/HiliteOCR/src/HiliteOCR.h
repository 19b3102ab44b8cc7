// The marker OCR library (libHiliteOCR.so): settings, the area search on a shrunken page
// (gray cut, break correction), the labelling of marker strokes, and the calls that hand the
// areas to the OCR control library. One call at a time; no threads, no locks.
#pragma once

#include "lvimg/P2IIMG.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ocrhub/MarkerRecords.h"

namespace lv::hilite {

inline constexpr int kOk = 0;
inline constexpr int kStartFailed = -1;
inline constexpr int kParameter = -4001;
inline constexpr int kOutOfSequence = -4005;
inline constexpr int kImageFormat = -4006;
inline constexpr int kTooManyColours = -5001;
inline constexpr int kTooManyMarkers = -5003;
inline constexpr int kMemory = -2001;
inline constexpr int kLabelData = -3001;

inline constexpr int kMaxMarkers = 50;

/// The debug dump of a 32-bit page ("OutAlphaImage" of section "LOG"), written into the
/// user's private temporary folder (lv::paths::privateTempDir): the raw rows, and the lines
/// "nBPL = ", "nWidth = " and "nHeight = " with their values.
inline constexpr const char* kAlphaImageDump = "outAlphaImage.dat";
inline constexpr const char* kImageInfoDump = "outImageInfo.dat";
/// Writes both dump files of the page (files of the user alone); nothing when the private
/// folder cannot be had.
void dumpAlphaImage(const _P2IIMG& page);

/// Prints one of the library's fixed messages on standard output.
void say(const char* text);

/// An integer of MARKER_OCR.plist (section, key) in the preferences folder, or the default.
int profileInt(const char* section, const char* key, int fallback);

/// The search settings of section "MarkerCrop", lengths scaled to the working resolution.
struct CropSettings
{
    int ResizeDpi = 75;
    int GrayThresh = 35;
    int MarkerThresh = 30;
    int ColThresh = 20;
    int MkThicknessMin = 0;
    int MkLengthMin = 0;
    int MkThicknessMax = 0;
    int MkLengthMax = 0;
    int LblChkInterval = 0;
    int VHokanDist = 0;
    int HHokanDist = 0;
    bool VHokanMode = true;
    bool HHokanMode = true;
    int VOvrlpPer = 75;
    int HOvrlpPer = 75;
    int RjctMode = 3;
    int ColMax = 1;
    int RgbDarkThresh = 10;
    int RgbDistThresh = 8;
    std::array<int, 256> basic{};
    std::array<int, 256> normal{};
    std::array<int, 256> magenta{};
    std::array<int, 256> green{};
};
CropSettings readCropSettings();

/// A 24-bit working image (rows of `bpl` bytes, rgbOrder as in IDCD_IMAGE).
struct WorkImage
{
    int width = 0;
    int height = 0;
    int bpl = 0;
    int rgbOrder = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t* at(int x, int y) { return &pixels[static_cast<std::size_t>(y) * bpl + 3 * x]; }
    const std::uint8_t* at(int x, int y) const
    {
        return &pixels[static_cast<std::size_t>(y) * bpl + 3 * x];
    }
    bool white(int x, int y) const
    {
        const std::uint8_t* p = at(x, y);
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
};

/// Nearest-neighbour shrink to `dpi`, then the 3 x 3 median of each channel.
WorkImage shrinkAndSmooth(const IDCD_IMAGE& page, int dpi);
/// Every pixel whose three pairwise channel differences are all below GrayThresh becomes white.
void fixedGrayCut(WorkImage& image, const CropSettings& s);
/// The same with a limit taken from the chroma-slice table that fits the pixel's colour.
void variableGrayCut(WorkImage& image, const CropSettings& s);
/// Horizontal closing by one pixel of the marker strokes.
void correctMarkerBreaks(WorkImage& image);

/// One label of the labelling.
struct LABEL_WORK
{
    std::uint16_t st_x = 0;
    std::uint16_t st_y = 0;
    std::uint16_t ed_x = 0;
    std::uint16_t ed_y = 0;
    std::uint32_t R = 0;  // sums while labelling, means at the end
    std::uint32_t G = 0;
    std::uint32_t B = 0;
    std::uint16_t hit_color_index = 0;
    std::uint32_t bValidity = 0;
    std::uint32_t bCompletion = 0;
    std::uint32_t keep = 0;
    std::uint32_t ulLabelNo = 0;
    std::uint32_t ulPixTotal = 0;
    std::uint32_t ulPixClose = 0;
    std::uint32_t ulPixOpen = 0;
    std::uint32_t ulPixRectTotal = 0;
    bool inList = false;
};

struct LabelOptions
{
    int maxMarkers = kMaxMarkers;
    int markerMode = 0;  // 1: only the first valid label stays
    int scannerType = 0;
};

/// Labels the marker strokes of the cut image. kOk, kTooManyColours, kTooManyMarkers,
/// kLabelData. `labels` holds the remaining labels in creation order (means set).
int labelMarkers(const WorkImage& image, const CropSettings& s, const LabelOptions& options,
                 std::vector<LABEL_WORK>* labels);

/// The whole search: areas of the page (page pixels), malloc'ed into result->area.
int searchMarkerAreas(const IDCD_IMAGE& page, int markerMode, int scannerType,
                      MarkerOCR_RESULT_DATA* result);

// The exports' bodies.
short ocrInit(int language);
/// The colour travels as one record by value, as the scan job passes it; it is not used.
short markerOcr2(_P2IIMG* page, int colourCount, MARKEROCR_C_INFO colour, int markerMode,
                 MARKEROCR_OPT options, MarkerOCR_RESULT_DATA* result);
short freeResultData(MarkerOCR_RESULT_DATA* result);
short ocrEnd();
/// Tests: forgets the OCR control library (closing this library's hold on it) and the run, as
/// in a fresh process.
void resetLibraryStateForTesting();

}  // namespace lv::hilite
