// The device class of the K250 and K260 scanners and their variants (product ids 0x10FE,
// 0x1135, 0x1155, 0x116F): the 8830's transport, commands, threads and scan flow with the
// K250's own profile, device check, property limits, mode pages, window and paper sizes,
// page-length handling, no pause between pages, no lens-distortion correction, document
// cropping and the A3 carrier-sheet size test.
#pragma once

#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvcore/ScannerModels.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace lv::kmodels {

/// Codes of the K250 and K270 checks besides the 8830 family's.
inline constexpr std::uint32_t kScanFaceError = 0xd0040025;
inline constexpr std::uint32_t kXResolutionError = 0xd004001c;
inline constexpr std::uint32_t kYResolutionError = 0xd004001d;
inline constexpr std::uint32_t kPaperSizeError = 0xd004001b;
inline constexpr std::uint32_t kColorModeError = 0xd004001e;
inline constexpr std::uint32_t kGammaTypeError = 0xd0040020;
inline constexpr std::uint32_t kBlankSkipError = 0xd0040021;
inline constexpr std::uint32_t kInclinationError = 0xd0040022;
inline constexpr std::uint32_t kCompressTypeError = 0xd0040023;
inline constexpr std::uint32_t kDirectionError = 0xd004002a;
inline constexpr std::uint32_t kMixedPaperError = 0xd0040034;

/// Limits and texts of the property check, which differ between the K250 and the K270.
struct PropLimits
{
    double maxWidthInches;
    double maxLengthInches;
    double maxWidthDots;   // SCAN_RES_X x width, from 9
    double maxLengthDots;  // SCAN_RES_Y x length, from 1
    const char* xDpiText;
    const char* yDpiText;
    const char* widthText;
    const char* lengthText;
    const char* widthDotsText;
    const char* lengthDotsText;
    const char* blankSkipText;
    const char* directionText;
    const char* inclinationText;
};

}  // namespace lv::kmodels

/// Threads: as LvDevCtl8830. The window, the automatic-size flag and the run's snapping
/// state are written on the scan thread; PAGES_SIZE_CODE, once a run has started, only on
/// the transfer thread (each page is snapped there just before it is processed).
class LvDevCtlK250 : public LvDevCtl8830
{
public:
    static constexpr const char* DEVICE_CLR_FILE = "Lumivane K250.icm";

    LvDevCtlK250();
    /// Frees the cropping code's sine and cosine table.
    ~LvDevCtlK250() override;

    std::uint32_t DoInitailize(std::string* profileName) override;
    /// Only the first-use date; no distortion coefficients or offsets.
    std::uint32_t DoCreateDevice() override;
    std::uint32_t DoCheckDeviceCondition() override;
    std::uint32_t DoCheckPropList() override;
    std::uint32_t DoScanModeSetting() override;
    std::uint32_t DoSetWindowInfo() override;
    std::uint32_t DoADFCheck() override;
    std::uint32_t DoAdjustmentAfterPageScan(bool firstPage, LV_IMAGEDATA_INFO* info) override;
    /// Pages follow each other without a pause.
    std::uint32_t DoScanDelay(bool firstPage, std::chrono::nanoseconds* startTime) override;
    std::uint32_t DoStartImageProcessing(ImageDescription* desc, LV_IMAGE_PARAMS* params) override;
    std::uint32_t DoFinishImageProcessing() override;
    /// Snaps the page's size (runs begun at code 53) and notes its measured length, then
    /// the 8830's option block.
    std::uint32_t DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE* entry, void** option) override;
    std::uint32_t DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc, bool front,
                                         LV_IMAGE_PARAMS* params) override;
    /// Document cropping for automatic and long pages, then the 8830 chain.
    std::uint32_t DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc, bool front,
                                           LV_IMAGE_PARAMS* params) override;
    std::uint32_t DoDistortion(LVIMG** image, ImageDescription* desc, bool front) override;
    /// True for automatic and long pages of at least 365.6 mm.
    bool IsA3CarrierSheetSize(unsigned long paperLength) override;

protected:
    /// INQUIRY: vendor "TARNOVA ", the product field of the open device's model when the
    /// class drives it, then the firmware revision. 0, 0xd0040001, 0xd0040002 or the
    /// command's code.
    std::uint32_t checkProduct(lv::models::DeviceClass deviceClass);
    /// The property checks in their fixed order with the model's limits.
    std::uint32_t checkProps(const lv::kmodels::PropLimits& limits);
    /// Window length and width (1/1200 inch) of a page-size code of the K250 window; false
    /// for a code without one (or a custom size that does not fit 32 bits).
    bool windowSize(std::uint32_t code, std::uint32_t* length, std::uint32_t* width) const;
    /// One console line (the source file named) and its level-3 trace line.
    static void console(const char* file, int line, const char* function, std::uint32_t code,
                        const char* text);

private:
    std::atomic<bool> m_bSnapEachPage{false};  // scan thread writes, transfer thread reads
    std::uint32_t m_ulPageLengthLines = 0;     // transfer thread: the page's measured length
    bool m_bPageLengthKnown = false;           // transfer thread
};
