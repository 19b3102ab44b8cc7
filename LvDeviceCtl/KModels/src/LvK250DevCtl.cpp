// The K250/K260 device operations over the 8830's: profile, device check, property
// limits, mode pages, window, page length after each page, page cut and document cropping.
//
// Contents
//   checkProduct()               INQUIRY vendor and product of the open device's product id
//   checkProps()                 the property checks with the model's limits
//   DoAdjustmentAfterPageScan()  measured length of every page of an automatic-size run
//   DoSingleFacePreProcess()     the cut of a page to its paper length or the carrier sheet
//   DoSingleFaceImageProcess()   document cropping of automatic and long pages
//
// Notes
//   (1) A run begun at page size 53 snaps every page to 53 or 0x8036. The scan thread only
//       measures; each page is snapped on the transfer thread just before it is processed,
//       so the code the page chain reads is the page's own and no thread races for it.
//   (2) Custom sizes that are not finite numbers are refused like any size out of range.
#include "lvkmodels/LvK250DevCtl.h"

#include "lvcmdblock/CommandBlockErrors.h"
#include "lvcore/TraceLog.h"
#include "lvcrop/CropGeometry.h"
#include "lvcrop/PaperCrop.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvdevctl/PageChainServices.h"

#include <cmath>
#include <cstring>
#include <optional>

using namespace lv::cmdblock;
using namespace lv::kmodels;

// A macro, because the line number and function name have to be those of the place that logs.
#define LV_K250_CONSOLE(code, text) console("LvDevCtlK250", __LINE__, __func__, (code), (text))

namespace {

using P = LV_PROP_BLOCK;
// In 1/1200 inch, so 10448 is 8.7067 inches, the same width that kLimits allows for custom sizes.
constexpr std::uint32_t kWideWindow = 10448;

// The values are matched to PropLimits by position alone, so their order matters. The dot limits
// are the inch limits at 600 dpi: 34.0 x 600 = 20400 and 8.7067 x 600 = 5224.
constexpr PropLimits kLimits = {
    8.706666666666667,
    34.0,
    5224,
    20400,
    "X directroy DPI error",
    "Y directroy DPI error",
    "Paper size error(width error)",
    "Paper size error(length error)",
    "Paper size error(width error)",
    "Paper size error(length error)",
    "Skipping the blank page failed",
    "Direction adjust error",
    "Inclination adjust error",
};

// inches x 1200, truncated; 0 when the product does not fit.
std::uint32_t dots1200(double inches)
{
    // 8.5 inches give 10200. The range is tested before the cast because converting a double that
    // does not fit the integer is undefined; a NaN fails both comparisons and so gives 0 as well.
    const double v = inches * 1200.0;
    return v >= 1.0 && v < 4294967296.0 ? static_cast<std::uint32_t>(v) : 0;
}

// x rounded down to a multiple of 8.
std::int32_t down8(double x) { return static_cast<std::int32_t>(x) & ~7; }

}  // namespace

// Sends one failure to both the console log and the trace. The line is cut to 16 bits for the
// console log. It has to stay static: the lambda in checkProps() calls it without an object.
void LvDevCtlK250::console(const char* file, int line, const char* function, std::uint32_t code,
                           const char* text)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), file, function,
                    static_cast<std::int32_t>(code), text);
    LvTraceFailure(function, 2, static_cast<std::int32_t>(code), text);
}

LvDevCtlK250::LvDevCtlK250() = default;

LvDevCtlK250::~LvDevCtlK250()
{
    // The table is freed only when one has been built.
    if (gpSinCos != nullptr) {
        FreeSinCosTbl();
    }
}

std::uint32_t LvDevCtlK250::DoInitailize(std::string* profileName)
{
    const std::uint32_t r = LvDevCtl8830::DoInitailize(profileName);
    if (r != 0) {
        LV_K250_CONSOLE(r, "(8830) DoInitailize failed");
    }
    // Set after the base call and whatever its result, so the caller ends up with this model's
    // profile name even when the initialisation failed.
    if (profileName != nullptr) {
        *profileName = DEVICE_CLR_FILE;
    }
    return r;
}

std::uint32_t LvDevCtlK250::DoCreateDevice()
{
    // A failure here is the result of the whole creation, not just a log entry.
    const std::uint32_t r = SetFirstReadDate();
    if (r != 0) {
        LV_K250_CONSOLE(r, "Setting first read date failed");
    }
    return r;
}

// Compares the INQUIRY strings with the model row found by the USB product id and the given class.
// The K270 uses it with its own class, so one method serves both models. The order is vendor, then
// product, then the copy of the revision.
std::uint32_t LvDevCtlK250::checkProduct(lv::models::DeviceClass deviceClass)
{
    LV8830_HARDWARE_INFO info;
    const std::uint32_t r = GetHardwareInfo(&info);
    if (r != 0) {
        LV_K250_CONSOLE(r, "Getting hardware information failed");
        return r;
    }
    // Nine bytes are the eight characters, trailing blank included, and the terminator, so a
    // longer vendor name that merely begins the same way does not match.
    if (std::memcmp(info.szVendor, "TARNOVA ", 9) != 0) {
        LvTraceFailure(__func__, 0, static_cast<std::int32_t>(kWrongVendor), "vendor not correct");
        return kWrongVendor;
    }
    // Without an open driver the id is 0, and the lookup below decides on that value like on any
    // other.
    const std::uint16_t id = m_pobjLvUSBDriver != nullptr ? m_pobjLvUSBDriver->productId() : 0;
    const lv::models::ScannerModel* row = lv::models::modelOfClass(id, deviceClass);
    // A product id with no row in this class is refused just like a product string that differs.
    // The 17 bytes cover the 16 of an INQUIRY product field and one more for the terminator.
    if (row == nullptr || std::memcmp(info.szProduct, row->inquiryProduct, 17) != 0) {
        LvTraceFailure(__func__, 0, static_cast<std::int32_t>(kWrongProduct),
                       "productID not correct");
        return kWrongProduct;
    }
    // Copied only after both comparisons have passed; a refused device leaves the stored revision
    // as it was.
    std::memcpy(m_props.FIRMWARE_REVISION, info.szRevision, 5);
    return 0;
}

std::uint32_t LvDevCtlK250::DoCheckDeviceCondition()
{
    return checkProduct(lv::models::DeviceClass::LvDevCtlK250);
}

// Tests the properties in a fixed order and returns the code of the first one out of range, so
// later faults stay unreported until the earlier one is gone. Limits and some texts come from the
// caller, which lets the K270 share the checks.
std::uint32_t LvDevCtlK250::checkProps(const PropLimits& limits)
{
    const LV_PROP_BLOCK& p = m_props;
    // The logged line is the lambda's own for every check and the function name is fixed, so code
    // and text are what tell the failures apart.
    auto fail = [](std::uint32_t code, const char* text) {
        console("LvDevCtlK250", __LINE__, "DoCheckPropList", code, text);
        return code;
    };
    // 1 is the front, 2 the back and 3 both faces. DoSetWindowInfo() sends no window for any other
    // value and would still return 0, so the range has to be held here.
    if (p.SCAN_FACE < 1 || p.SCAN_FACE > 3) {
        return fail(kScanFaceError, "Scan face error");
    }
    if (p.SCAN_RES_X < 1 || p.SCAN_RES_X > 600) {
        return fail(kXResolutionError, limits.xDpiText);
    }
    // The lower bound matters beyond this check: page lengths are later divided by SCAN_RES_Y to
    // get inches.
    if (p.SCAN_RES_Y < 1 || p.SCAN_RES_Y > 600) {
        return fail(kYResolutionError, limits.yDpiText);
    }
    // Only a custom size carries free numbers. The named codes are looked up in windowSize(),
    // which refuses those it does not know.
    if (p.PAGES_SIZE_CODE == P::kPageCustom) {
        const double width = p.CUST_PAGE_WIDTH;
        const double length = p.CUST_PAGE_LENGTH;
        // a size that is no finite number would pass every comparison below
        if (!std::isfinite(width) || width > limits.maxWidthInches) {
            return fail(kPaperSizeError, limits.widthText);
        }
        if (!std::isfinite(length) || length > limits.maxLengthInches) {
            return fail(kPaperSizeError, limits.lengthText);
        }
        // The inch test above has no lower bound, so zero and negative widths are caught here. At
        // 300 dpi the smallest width accepted is 9 dots, or 0.03 inch; 8.7 inches at 600 dpi are
        // 5220 dots and pass the K250 limit of 5224.
        const double widthDots = p.SCAN_RES_X * width;
        if (widthDots < 9 || widthDots > limits.maxWidthDots) {
            return fail(kPaperSizeError, limits.widthDotsText);
        }
        // The same for the length, but a single line is enough: 34 inches at 600 dpi are 20400
        // lines, exactly the K250 limit.
        const double lengthDots = p.SCAN_RES_Y * length;
        if (lengthDots < 1 || lengthDots > limits.maxLengthDots) {
            return fail(kPaperSizeError, limits.lengthDotsText);
        }
    }
    // 0, 1 and 2 pass. The K250 mode page treats 0 and 2 alike, while the K270 gives 2 a page
    // value of its own and reports multi feeds only with it.
    if (p.MIXEDPAPERSIZE_SUPPORT >= 3) {
        return fail(kMixedPaperError, "Mixed paper size error");
    }
    if (p.COLOR_MODE >= 4) {
        return fail(kColorModeError, "Color mode error");
    }
    if (p.GAMMA_CONV_TYPE >= 2) {
        return fail(kGammaTypeError, "GAMMA convert type error");
    }
    // This and the two adjust properties are plain switches: 0 or 1.
    if (p.BLANK_SKIP >= 2) {
        return fail(kBlankSkipError, limits.blankSkipText);
    }
    if (p.DIRECTION_ADJUST >= 2) {
        return fail(kDirectionError, limits.directionText);
    }
    if (p.INCLINATION_ADJUST >= 2) {
        return fail(kInclinationError, limits.inclinationText);
    }
    if (p.COMPRESS_TYPE >= 2) {
        return fail(kCompressTypeError, "Compress type error");
    }
    return 0;
}

std::uint32_t LvDevCtlK250::DoCheckPropList() { return checkProps(kLimits); }

// Sends page 3Ch and then page 38h, and skips the second when the first is refused. The K270
// replaces this method as a whole because it has more pages to send.
std::uint32_t LvDevCtlK250::DoScanModeSetting()
{
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    // Byte 0 is the page code and byte 1 the number of bytes that follow: 6 after the first two
    // makes the 8 of the array. The page size changes only bytes 3 and 5.
    std::uint8_t page3c[8] = {0x3C, 0x06, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00};
    // A long page keeps the default bytes here, unlike on the K270, where it is set like an
    // automatic one.
    if (code == P::kPageAutomatic) {
        page3c[3] = 0x80;
        page3c[5] = 0xC0;
    } else if (code == P::kPageBusinessCard) {
        page3c[3] = 0x80;
    }
    const std::uint8_t page38[8] = {
        0x38, 0x06, static_cast<std::uint8_t>(m_props.MIXEDPAPERSIZE_SUPPORT == 1 ? 0x80 : 0x89),
        0x00, 0x00, 0x00,
        0x00, 0x00};
    // The qualified name calls the 8830's method directly, past any override in a derived class.
    std::uint32_t r = LvDevCtl8830::ModeSelect(page3c);
    if (r == 0) {
        r = LvDevCtl8830::ModeSelect(page38);
    }
    if (r != 0) {
        LV_K250_CONSOLE(r, "Selecting mode failed");
    }
    return r;
}

// Gives the window of a page size in 1/1200 inch, whatever the scan resolution. It returns false
// for an unknown code and then leaves both outputs alone; a custom size writes them even when it
// is refused. The K270's preReadSize() builds on it.
bool LvDevCtlK250::windowSize(std::uint32_t code, std::uint32_t* length, std::uint32_t* width) const
{
    struct Row
    {
        std::uint32_t code, length, width;
    };
    // Length comes before width. Letter is 13200 x 10200, that is 11 x 8.5 inches; A4 is 297 mm /
    // 25.4 x 1200 = 14031.5, kept as 14032.
    static constexpr Row kRows[] = {
        {P::kPageA4, 14032, 9921},
        {P::kPageB5, 12142, 8598},
        {P::kPageLetter, 13200, 10200},
        {P::kPageLegal, 16800, 10200},
        {P::kPageA5, 9921, 6992},
        {P::kPageB6, 8598, 6047},
        {P::kPageA6, 6992, 4961},
        {P::kPagePostCard, 6992, 4724},
        {P::kPageBusinessCard, 4252, kWideWindow},
        {P::kPageAutomatic, 17628, kWideWindow},
        {P::kPageLong, 41424, kWideWindow},
        {P::kPageCardAcross, 4252, kWideWindow},
    };
    if (code == P::kPageCustom) {
        *length = dots1200(m_props.CUST_PAGE_LENGTH);
        *width = dots1200(m_props.CUST_PAGE_WIDTH);
        // dots1200() gives 0 for a size below one dot or too large to hold, and a window without
        // an extent is refused.
        return *length != 0 && *width != 0;
    }
    for (const Row& row : kRows) {
        if (row.code == code) {
            *length = row.length;
            *width = row.width;
            return true;
        }
    }
    return false;
}

// Builds one window from the properties, keeps it in m_window and sends it for the faces being
// scanned. The size is looked up before m_window is written, so an unsupported page size leaves
// the previous window in place and sends nothing.
std::uint32_t LvDevCtlK250::DoSetWindowInfo()
{
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    LV8830_WINDOW_INFO w;
    w.uiXRes = m_props.SCAN_RES_X;
    w.uiYRes = m_props.SCAN_RES_Y;
    if (!windowSize(code, &w.ulLength, &w.ulWidth)) {
        LV_K250_CONSOLE(kPageSizeNotSupported, "Page size error");
        return kPageSizeNotSupported;
    }
    // The paper is declared as large as the window; the real length of an automatic page is known
    // only after it has been scanned.
    w.ulPaperLength = w.ulLength;
    w.ulPaperWidth = w.ulWidth;
    // These three values are the same for every scan: neither COLOR_MODE nor COMPRESS_TYPE changes
    // them here.
    w.ucImageComposition = 5;
    w.ucCompressionType = 0x81;
    w.ucCompressionArg = 5;
    m_window = w;
    // A business card counts as a fixed size here, although DoAdjustmentAfterPageScan() measures
    // its pages as it does automatic ones.
    m_bFixedPageSize = code != P::kPageAutomatic && code != P::kPageLong;
    std::uint32_t r = 0;
    switch (m_props.SCAN_FACE) {
        case 1:
            if ((r = SetWindow(&m_window, nullptr)) != 0) {
                LV_K250_CONSOLE(r, "Front face, and setting Window failed");
            }
            break;
        case 2:
            if ((r = SetWindow(nullptr, &m_window)) != 0) {
                LV_K250_CONSOLE(r, "Back face, and setting window failed");
            }
            break;
        case 3:
            // Both faces get the same window, so size and resolution cannot differ between front
            // and back.
            if ((r = SetWindow(&m_window, &m_window)) != 0) {
                LV_K250_CONSOLE(r, "Double faces, and setting window failed");
            }
            break;
        default:
            break;
    }
    return r;
}

std::uint32_t LvDevCtlK250::DoADFCheck()
{
    LV8830_HARDWARE_STATUS status;
    // The status request comes first, and when it fails the 8830's check is not run at all.
    std::uint32_t r = LvDevCtl8830::GetHardwareStatus(&status);
    if (r != 0) {
        LV_K250_CONSOLE(r, "Getting hardware status failed");
        return r;
    }
    if ((r = LvDevCtl8830::DoADFCheck()) != 0) {
        LV_K250_CONSOLE(r, "(8830) Checking ADF failed");
    }
    return r;
}

// Fills info->ulPaperLength for the page just scanned. The first page decides for the whole run,
// through m_bAutoSize and m_bSnapEachPage, whether lengths are read from the image data
// information or from the paper length command, so it has to be called with firstPage set before
// any later page.
std::uint32_t LvDevCtlK250::DoAdjustmentAfterPageScan(bool firstPage, LV_IMAGEDATA_INFO* info)
{
    // Only a scan of the back alone asks the back window. A two-sided sheet is measured by its
    // front, and that length serves both faces.
    const bool back = m_props.SCAN_FACE != 1 && m_props.SCAN_FACE != 3;
    const std::uint8_t window = back ? kWindowBack : kWindowFront;
    auto readInfo = [&](const char* frontText, const char* backText) {
        const std::uint32_t r = GetImageDataInfo(window, info);
        if (r != 0) {
            LV_K250_CONSOLE(r, back ? backText : frontText);
        }
        return r;
    };
    if (firstPage) {
        const std::uint32_t code = m_props.PAGES_SIZE_CODE;
        // Remembered before SetSimilarSize() runs, because snapping may replace the page size
        // code, and later pages could then no longer see that the run began as a business card.
        m_bSnapEachPage = code == P::kPageBusinessCard;
        if (code == P::kPageAutomatic || code == P::kPageBusinessCard || code == P::kPageLong) {
            m_bAutoSize = true;
            const std::uint32_t r = readInfo(
                "Only front face or double faces, and getting image data information failed",
                "Getting back face image data information failed");
            if (r == 0 && code == P::kPageBusinessCard) {
                // Lines divided by lines per inch: 600 lines at 300 dpi are passed on as 2.0
                // inches. The length is used only when the read succeeded.
                SetSimilarSize(static_cast<double>(info->ulPaperLength) / m_props.SCAN_RES_Y);
            }
            return r;
        }
        // Clears what an earlier run on the same object may have left, so that later pages of this
        // run also take the path below.
        m_bAutoSize = false;
    } else if (m_bAutoSize) {
        // later pages of a run begun at 53 are snapped one by one (Notes 1)
        return readInfo(
            "AutoSize, only front face or double faces, and getting image information failed",
            "AutoSize, Getting back face image data information failed");
    }
    // Reached for every page of a fixed-size run. The length arrives in a 16-bit variable and goes
    // into info only on success, so a failure leaves the caller's value alone.
    std::uint16_t lines = 0;
    const std::uint32_t r = GetPaperLength(window, &lines);
    if (r != 0) {
        LV_K250_CONSOLE(r, back ? "Not AutoSize and back face, and getting paper length failed"
                                : "Not AutoSize, only front face or double faces, getting paper "
                                  "length failed");
        return r;
    }
    info->ulPaperLength = lines;
    return 0;
}

std::uint32_t LvDevCtlK250::DoScanDelay(bool, std::chrono::nanoseconds*)
{
    // This model asks for no wait between pages: neither parameter is looked at, and only the
    // trace shows the call.
    LvTraceEnter("LvDevCtlK250::DoScanDelay");
    LvTraceExit("LvDevCtlK250::DoScanDelay");
    return 0;
}

std::uint32_t LvDevCtlK250::DoStartImageProcessing(ImageDescription*, LV_IMAGE_PARAMS*)
{
    // Nothing to set up at the start of a run. The 0 matters, since a page chain such as the
    // K270's fails its first page on any other result.
    return 0;
}

std::uint32_t LvDevCtlK250::DoFinishImageProcessing() { return 0; }

std::uint32_t LvDevCtlK250::DoDistortion(LVIMG**, ImageDescription*, bool) { return 0; }

// Settles this page's size code and length first and calls the 8830 last, because the base builds
// its option block from the values set here. DoSingleFacePreProcess() later cuts the page to the
// same length.
std::uint32_t LvDevCtlK250::DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE* entry, void** option)
{
    const std::uint32_t lines = entry != nullptr ? entry->info.ulPaperLength : 0;
    // the first page was snapped by the scan thread before this thread started
    if (m_bSnapEachPage && pageIndex() > 0 && m_props.SCAN_RES_Y != 0) {
        // Put back to the starting code for each page: the page before may have been snapped to
        // the other card size, and each page is to be judged by its own length.
        m_props.PAGES_SIZE_CODE = P::kPageBusinessCard;
        SetSimilarSize(static_cast<double>(lines) / m_props.SCAN_RES_Y);
    }
    // the page length the 8830's option block carries
    if (m_bAutoSize) {
        m_bPageLengthKnown = true;
        m_ulPageLengthLines = lines;
    } else if (m_props.PAGES_SIZE_CODE == P::kPageCardAcross) {
        // A card lying across has a nominal length of 55 mm instead of a measured one. At 300 dpi
        // that is 649.6, truncated to 649 lines.
        m_bPageLengthKnown = true;
        m_ulPageLengthLines = static_cast<std::uint32_t>(m_props.SCAN_RES_Y * 2.1653543307086616);
    } else {
        // Both are reset so that the length of an earlier page cannot cut this one; with 0,
        // DoSingleFacePreProcess() leaves the height as it is.
        m_bPageLengthKnown = false;
        m_ulPageLengthLines = 0;
    }
    return LvDevCtl8830::DoPrepareOptionImageProcessParams(entry, option);
}

// Takes one of three ways: card sizes go to the 8830, a page without a carrier sheet is shortened
// in place, and a carrier sheet is cut out into a new image that replaces *image. When that cut
// fails, *image is still the caller's old one.
std::uint32_t LvDevCtlK250::DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc,
                                                   bool front, LV_IMAGE_PARAMS* params)
{
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    if (code == P::kPageBusinessCard || code == P::kPageCardAcross) {
        return LvDevCtl8830::DoSingleFacePreProcess(image, desc, front, params);
    }
    if (image == nullptr || *image == nullptr || desc == nullptr) {
        return static_cast<std::uint32_t>(-50);
    }
    if (!carrierSheetFound()) {
        std::int32_t length = static_cast<std::int32_t>(m_ulPageLengthLines);
        if (m_bPageLengthKnown) {
            // A measured length is rounded down to a multiple of 8 lines: 3507 becomes 3504.
            length &= ~7;
        }
        // A page can only get shorter. A length of 0, or one at or above the image height, leaves
        // the image untouched.
        if (length > 0 && length < (*image)->height) {
            // the rows below the paper are no longer part of the page
            (*image)->height = length;
            (*image)->size =
                static_cast<std::uint32_t>((*image)->rowBytes) * static_cast<std::uint32_t>(length);
            // The description has to follow the image, otherwise its height and data size would
            // still count the rows just cut off.
            desc->height = static_cast<std::uint16_t>(length);
            desc->dataSize = (*image)->size;
        }
        return 0;
    }
    const std::int32_t height = desc->height;
    // The rectangle of the sheet inside its carrier, worked out for 300 dpi: 76.8 lines become 72
    // for the top.
    const std::int32_t top = down8(m_props.SCAN_RES_Y * 0.2559055118110236);  // 6.5 mm
    // The cut is 335 mm long, 3952 lines at 300 dpi after rounding down, but no longer than the
    // page itself.
    const std::int32_t length = std::min(down8(m_props.SCAN_RES_Y * 13.188976377952757), height);
    // Limited once more because the top margin is added: 72 + 3952 = 4024 lines can pass the end
    // of the page although 3952 alone did not.
    const std::int32_t bottom = std::min(length + top, height);
    const std::int32_t width = down8(m_props.SCAN_RES_X * 8.661417322834646);  // 220 mm
    // Centres the cut across the page. At 300 dpi the width is 2592 dots, so a page 2612 dots wide
    // starts at 10; a page narrower than the cut would give a negative left edge.
    const std::int32_t left = (desc->width - width) >> 1;
    // The vertical coordinate comes first in a Point, so top is given before left.
    const Point topLeft{static_cast<std::int16_t>(top), static_cast<std::int16_t>(left)};
    const Point bottomRight{static_cast<std::int16_t>(bottom),
                            static_cast<std::int16_t>(left + width)};
    LVIMG* cut = nullptr;
    const std::int32_t r =
        AutoSize(*image, desc, topLeft, bottomRight, m_props.COLOR_MODE != 2 ? 1 : 0, &cut);
    if (r != 0) {
        LV_K250_CONSOLE(static_cast<std::uint32_t>(r), "AutoSize failed");
        return static_cast<std::uint32_t>(r);
    }
    // The old page is released only once the cut exists, and from then on the caller owns the new
    // image through *image.
    DisposeLVIMG(*image);
    *image = cut;
    return 0;
}

// Crops an automatic page, or a long one that the controller does not crop itself, and then hands
// the page to the 8830. Image and description belong to this method until that last call, so each
// earlier return has to release both.
std::uint32_t LvDevCtlK250::DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc,
                                                     bool front, LV_IMAGE_PARAMS* params)
{
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    const bool longCrop = m_pController != nullptr && m_pController->longPaperCrop();
    // A page in a carrier sheet is left out because DoSingleFacePreProcess() has already cut it.
    if ((code == P::kPageAutomatic || (code == P::kPageLong && !longCrop)) &&
        !carrierSheetFound()) {
        if (lv::devctl::EarlyGray* early = earlyGrayOf(front); early != nullptr) {
            early->reset();  // the crop makes another page, or turns this one
        }
        LVIMG* cropped = nullptr;
        const std::int32_t productId =
            m_pobjLvUSBDriver != nullptr ? m_pobjLvUSBDriver->productId() : 0;
        PaperCropReport report;
        const std::int32_t r =
            PaperCrop(image, &desc, 1, front ? 1 : 0, productId, &cropped, &report);
        if (r == 0) {
            image = cropped;  // the input page has been released by the crop
        } else if (r == kPaperCropNoMemory) {
            LV_K250_CONSOLE(static_cast<std::uint32_t>(r), "PaperCrop failed");
            // Running out of memory is the one crop result that ends the page.
            DisposeImageDescription(desc);
            DisposeLVIMG(image);
            return static_cast<std::uint32_t>(r);
        } else {
            // not an error: the page goes on uncropped (straightened by the skew the crop
            // measured on the sheet, or else by its print's) and the scan controller is told
            // which
            LV_K250_CONSOLE(static_cast<std::uint32_t>(r), "PaperCrop failed");
            double turned = 0.0;
            LVIMG* straight = nullptr;
            // No value is passed when the crop got no skew from the sheet; an empty optional is
            // different from a measured skew of 0.0.
            const std::optional<double> measured =
                report.skewMeasured ? std::optional<double>(report.skew) : std::nullopt;
            // The result can be 0 without a new image, so both are tested. The old image is
            // released only when there is a straightened one to take its place.
            if (lv::devctl::StraightenUncropped(image, desc, measured, &straight, &turned) == 0 &&
                straight != nullptr) {
                DisposeLVIMG(image);
                image = straight;
            }
            if (!awaitFrontFace(front)) {  // a back beside its front marks after it
                DisposeImageDescription(desc);
                DisposeLVIMG(image);
                return lv::devctl::kFaceAbandoned;
            }
            const std::int32_t start =
                m_pController != nullptr ? m_pController->IMFRStartIndex() : 0;
            // Counted from 0 over the whole job: the controller's start index plus the page's
            // place in this run.
            const std::int32_t sheet = start + static_cast<std::int32_t>(pageIndex());
            // Each sheet takes two numbers, counted from 1. Sheet 3 gives 7 for its front and 8
            // for its back.
            m_lPageNumberToClear = sheet * 2 + (front ? 1 : 2);
            lv::devctl::NoteCropFailure(*this, "LvK250DevCtl",
                                        static_cast<std::uint32_t>(sheet) + 1, front, r, turned);
        }
    }
    const std::uint32_t r = LvDevCtl8830::DoSingleFaceImageProcess(image, desc, front, params);
    // An abandoned face is passed on without a log entry, since it did not fail itself.
    if (r != 0 && r != lv::devctl::kFaceAbandoned) {
        LV_K250_CONSOLE(r, "(8830) SingleFaceImageProcess failed");
    }
    return r;
}

// Takes the length in lines and tells whether the sheet is long enough for an A3 carrier. It can
// be true only for automatic and long pages; a zero length or resolution gives false before the
// division.
bool LvDevCtlK250::IsA3CarrierSheetSize(unsigned long paperLength)
{
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    if (paperLength == 0 || (code != P::kPageAutomatic && code != P::kPageLong) ||
        m_props.SCAN_RES_Y == 0) {
        return false;
    }
    // the constants are kept exactly as they are, not rounded to 6.5 and 355.6
    return static_cast<double>(paperLength) * 25.4 / m_props.SCAN_RES_Y - 6.499999999999999 - 3.5 >=
           355.59999999999997;
}
