// The K230 device class: creation and identity, property checks, the scan preparation
// (modes, feeder, tone table, lamp), paper loading, the page start and the per-page length
// bookkeeping. Firmware and EEPROM operations live in K230Firmware.cpp and K230Eeprom.cpp.
#include "lvesc/LvDevCtlK230.h"

#include "K230Console.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/SysLogEvents.h"
#include "lvcrop/CropGeometry.h"
#include "lvcrop/CropTypes.h"
#include "lvesc/EscErrors.h"
#include "lvplat/Clock.h"

#include <cmath>
#include <cstring>

using namespace lv::esc;

namespace {

constexpr const char* kProfileName = "Lumivane K230.icm";
constexpr std::uint16_t kProductK230 = 0x1156;
using P = LV_PROP_BLOCK;

// The page sizes whose length is taken from the scanned sheet and not from the setting.
// DoScanModeSetting and DoAdjustmentAfterPageScan both rely on this one list.
bool measuredSize(std::uint32_t code)
{
    return code == P::kPageAutomatic || code == P::kPageBusinessCard || code == P::kPageLong;
}

}  // namespace

LvDevCtlK230::LvDevCtlK230() : LvDevCtlK230("LvDevCtlK230") {}

LvDevCtlK230::LvDevCtlK230(const char* sourceName) : LvDevCtlEsc(sourceName) {}

LvDevCtlK230::~LvDevCtlK230()
{
    // Has to happen in the destructor body: the page threads use this object, and a std::thread
    // member destroyed while still joinable ends the program.
    CancelReadImageData();  // page threads still running end before their buffers go
    (void)EndScanningThread();
    if (gpSinCos != nullptr) {
        FreeSinCosTbl();
    }
}

const char* LvDevCtlK230::logDeviceName(std::uint16_t product) const
{
    return product == kProductK230 ? "K230" : "K230M";
}

const char* LvDevCtlK230::colourProfile() const { return kProfileName; }

void LvDevCtlK230::lampReady()
{
    m_stCalibState.nScanCountForAGC = 0;  // the next page start redoes the AGC
}

// Looks the product up among the models of this class. Without a driver the product is 0, and a
// product that is not found falls back to the first model of the class, so BeginScanningThread has
// a type to give the engine.
std::uint8_t LvDevCtlK230::hardwareType() const
{
    using lv::models::DeviceClass;
    const std::uint16_t product = m_pobjLvUSBDriver != nullptr ? m_pobjLvUSBDriver->productId() : 0;
    const lv::models::ScannerModel* model =
        lv::models::modelOfClass(product, DeviceClass::LvDevCtlK230);
    return (model != nullptr ? *model : lv::models::firstModelOfClass(DeviceClass::LvDevCtlK230))
        .deviceType;
}

std::uint32_t LvDevCtlK230::DoButtonDectect()
{
    ESC_SCOPE();
    std::uint8_t adf[4] = {};
    const std::uint32_t r = readFeederRecord(adf, __func__);
    if (r != 0) {
        return r;
    }
    // A press is not an error: the method returns 0 with or without one, and a failing scanClick
    // does not change that.
    if ((adf[1] & kAdfButton) != 0) {
        buttonSeen(adf[1]);
        if (m_pController != nullptr) {
            (void)m_pController->scanClick();
        }
    }
    return 0;
}

// Sets the device's modes for the job and keeps two of them as members. BeginScanningThread passes
// both to the engine and GetImageDataInfo uses them for its rounding, so this has to run before
// the first page start.
std::uint32_t LvDevCtlK230::DoScanModeSetting()
{
    K230_SCOPE();
    const std::uint32_t size = m_props.PAGES_SIZE_CODE;
    m_byAutoLengthDetect = measuredSize(size) ? 1 : 0;
    std::uint32_t r = ModeSelectPaperLengthDetec(m_byAutoLengthDetect != 0);
    if (r != 0) {
        K230_CONSOLE(r, "Selecting paper length failed");
        return r;
    }
    // Business cards are left out: their length is measured, but they are scanned without over
    // scan.
    m_byOverScanMode = size == P::kPageAutomatic || size == P::kPageLong ? 1 : 0;
    if ((r = ModeSelectOverScan(m_byOverScanMode != 0)) != 0) {
        K230_CONSOLE(r,
                     m_byOverScanMode != 0 ? "Selecting over scan failed" : "Selecting over scan");
        return r;
    }
    if ((r = ModeSelectDoubleFeedDetec(m_props.MIXEDPAPERSIZE_SUPPORT == 1 ? 0x80 : 0x89)) != 0) {
        K230_CONSOLE(r, "Selecting double feed detector failed");
        return r;
    }
    // Resolutions up to 150 get 7, those from 151 get 5.
    m_stControlPara.ucCompArg = m_props.SCAN_RES_X < 151 ? 7 : 5;
    return 0;
}

// Reports the first obstacle in a fixed order: cover, missing paper, paper at the top, then the
// hardware error. An open cover with an empty feeder is thus reported as kCoverOpen.
std::uint32_t LvDevCtlK230::DoADFCheck()
{
    ESC_SCOPE();
    std::uint8_t adf[4] = {};
    std::uint32_t r = readFeederRecord(adf, __func__);
    if (r != 0) {
        return r;
    }
    if ((adf[0] & kAdfCoverOpen) != 0) {
        ESC_CONSOLE(kCoverOpen, "ADFCoverOpen");
        return kCoverOpen;
    }
    if ((adf[0] & kAdfNoPaper) != 0) {
        ESC_CONSOLE(kNoPaper, "No paper");
        return kNoPaper;
    }
    if ((adf[0] & kAdfPaperAtTop) != 0) {
        ESC_CONSOLE(kPaperJam, "Paper jam(bfTop)");
        return kPaperJam;
    }
    K230_DEVICE_STATUS status;
    if ((r = GetHardwareStatus(&status)) != 0) {
        ESC_CONSOLE(r, "Getting hardware status failed");
        return r;
    }
    // Without bError the error code is ignored and the feeder counts as ready.
    if (!status.bError) {
        return 0;
    }
    r = GetProperError(status.ucErrorCode);
    if (r != 0) {
        ESC_CONSOLE(r, "Get proper error");
    }
    return r;
}

void LvDevCtlK230::MakeLUTTable()
{
    for (int i = 0; i < 255; ++i) {
        const double v = 255.0 * std::pow(i / 255.0, 1.0 / 1.8) + 0.5;
        m_LUT[i] = v >= 255.0 ? 255 : static_cast<std::uint8_t>(v);
    }
    m_LUT[255] = 255;
}

// Stretches the 256-step curve to 4096 entries of 12 bits, inverts it where needed and sends it
// three times over. The curve is rebuilt on each call.
std::uint32_t LvDevCtlK230::DoSendLUTTable()
{
    K230_SCOPE();
    MakeLUTTable();
    constexpr int kEntries = 4096;
    std::int32_t t[kEntries] = {};
    for (int k = 0; k < 256; ++k) {
        t[16 * k] = m_LUT[k] * 16;
    }
    for (int k = 0; k < 255; ++k) {
        // Straight lines between the known points. Entry 1 of the curve is 12, so t[16] is 192 and
        // t[8] becomes 0 + 8 * 192 / 16 = 96.
        for (int j = 1; j < 16; ++j) {
            t[16 * k + j] = t[16 * k] + (j * (t[16 * k + 16] - t[16 * k])) / 16;
        }
    }
    // There is no point after t[4080], so the last segment's slope is carried on. With t[4064] =
    // 4064 and t[4080] = 4080 the slope is 16 and t[4095] becomes 4095. The cap keeps values
    // within 12 bits, so the inversion below cannot go negative.
    for (int j = 1; j < 16; ++j) {
        t[4080 + j] = std::min(4095, t[4080] + (j * (t[4080] - t[4064])) / 16);
    }
    const bool reverse = m_stControlPara.bReverseColor;
    const bool jpeg = m_stControlPara.ucCompType == 0x81;
    // With compression type 0x81 the table is inverted when reversed colours are asked for; with
    // other types it is inverted when they are not.
    if (reverse == jpeg) {
        for (std::int32_t& v : t) {
            v = 4095 - v;
        }
    }
    static_assert(kLutBytes == 3 * kEntries * 2);
    char wire[kLutBytes];
    for (int copy = 0; copy < 3; ++copy) {
        for (int i = 0; i < kEntries; ++i) {
            // Three equal tables follow each other, each value low byte first. The second table
            // starts at byte 8192, and 4080 (0x0FF0) is sent as F0, 0F.
            const std::size_t at = (static_cast<std::size_t>(copy) * kEntries + i) * 2;
            wire[at] = static_cast<char>(t[i] & 0xFF);
            wire[at + 1] = static_cast<char>((t[i] >> 8) & 0xFF);
        }
    }
    const std::uint32_t r = SendLUT(wire, sizeof wire);
    if (r != 0) {
        K230_CONSOLE(r, "SendLUT failed");
    }
    return r;
}

std::uint32_t LvDevCtlK230::DoStartScan()
{
    ESC_SCOPE();
    std::uint8_t adf[4] = {};
    std::uint32_t r = readFeederRecord(adf, __func__);
    if (r != 0) {
        return r;
    }
    if ((adf[1] & kAdfRestartAgc) != 0) {
        m_stCalibState.nScanCountForAGC = 0;
    }
    // Counted before calibrateAndSetWindow, so DoAGC finds 1 on the first page after a reset by
    // lampReady or by the feeder's restart bit.
    ++m_stCalibState.nScanCountForAGC;
    r = calibrateAndSetWindow();
    if (r == 0) {
        r = startPageThreads();
    }
    return r;
}

void LvDevCtlK230::pageStartFailed(PageStartStep step, std::uint32_t code)
{
    // Indexed by the numeric value of PageStartStep, so the texts must keep the order of its
    // enumerators and a new step needs its text at the same place.
    static constexpr const char* kTexts[] = {
        "Getting paramters from EEPROM failed",
        "AGC failed",
        "Shading failed",
        "Putting window info to structure from properties failed",
        "Starting scanning thread failed",
    };
    ::lv::esc::detail::escConsole("LvDevCtlK230", __LINE__, "DoStartScan", code,
                                  kTexts[static_cast<int>(step)]);
}

// Prepares one page and stops at the first failing step, in which case DoStartScan starts no
// threads.
std::uint32_t LvDevCtlK230::calibrateAndSetWindow()
{
    std::uint32_t r = GetParamsFromEEPROM();
    if (r != 0) {
        pageStartFailed(PageStartStep::Eeprom, r);
        return r;
    }
    CalcRawWindowInfo();
    m_ulImageLines[0] = m_ulImageLines[1] = 0;
    // A failed thread start leaves the flag set; still set here, it would make readPage stop
    // before its first transfer.
    m_bCancelScanning = false;
    if ((r = DoAGC()) != 0) {
        pageStartFailed(PageStartStep::Agc, r);
        return r;
    }
    if ((r = DoShading()) != 0) {
        pageStartFailed(PageStartStep::Shading, r);
        return r;
    }
    if ((r = SetWindow(&m_stRawWindowInfo[0], kWndDescScan, 0)) != 0) {
        pageStartFailed(PageStartStep::Window, r);
    }
    return r;
}

// Settles the page's length after the scan. Measured sizes take it from the counted image lines,
// fixed sizes from GetPaperLength. A null info is accepted for fixed sizes alone; GetImageDataInfo
// rejects it with kBadArgument.
std::uint32_t LvDevCtlK230::DoAdjustmentAfterPageScan(bool firstPage, LV_IMAGEDATA_INFO* info)
{
    K230_SCOPE();
    std::uint32_t r = GetImageLenInfo(&m_stADFImageInfo);
    if (r != 0) {
        K230_CONSOLE(r, "Getting image length info failed");
        return r;
    }
    const bool front = m_props.SCAN_FACE == 1 || m_props.SCAN_FACE == 3;
    const std::uint8_t face = front ? 0 : 0x80;
    const double yRes = m_props.SCAN_RES_Y != 0 ? m_props.SCAN_RES_Y : 1;
    if (firstPage) {
        // Remembered from the first page, because SetSimilarSize may overwrite the size code with
        // kPageCardAcross, which measuredSize does not accept.
        m_bMeasuredLength = measuredSize(m_props.PAGES_SIZE_CODE);
        m_bCardSizeByLength = m_bMeasuredLength && m_props.PAGES_SIZE_CODE == P::kPageBusinessCard;
        if (m_bMeasuredLength) {
            if ((r = GetImageDataInfo(face, info)) != 0) {
                K230_CONSOLE(r, front ? "Front face or double faces, and getting image data "
                                        "info failed"
                                      : "Back face, and getting image data info failed");
                return r;
            }
            // Lines divided by the resolution give inches: 1063 lines at 300 are 3.54, a card fed
            // lengthwise.
            if (m_props.PAGES_SIZE_CODE == P::kPageBusinessCard) {
                SetSimilarSize(info->ulPaperLength / yRes);
            }
        }
    } else if (m_bMeasuredLength) {
        if ((r = GetImageDataInfo(face, info)) != 0) {
            K230_CONSOLE(r, front ? "Front face or double faces, getting image info failed"
                                  : "Back face, getting image data info failed");
            return r;
        }
        // Either card code may be left from the page before, so both lead to a new decision and
        // cards may change direction within a stack.
        if (m_props.PAGES_SIZE_CODE == P::kPageBusinessCard ||
            m_props.PAGES_SIZE_CODE == P::kPageCardAcross) {
            m_props.PAGES_SIZE_CODE = P::kPageBusinessCard;
            SetSimilarSize(info->ulPaperLength / yRes);
        }
    }
    if (m_bMeasuredLength) {
        return 0;
    }
    std::uint16_t length = 0;
    if ((r = GetPaperLength(face, &length)) != 0) {
        K230_CONSOLE(r, front ? "Front face or double faces, getting paper length failed"
                              : "Back face, getting paper length failed");
        return r;
    }
    if (info != nullptr) {
        info->ulPaperLength = length;
    }
    return 0;
}

std::uint32_t LvDevCtlK230::GetImageDataInfo(std::uint8_t face, LV_IMAGEDATA_INFO* info)
{
    if ((face != 0 && face != 0x80) || info == nullptr) {
        K230_CONSOLE(kBadArgument, "Checking parameters failed");
        return kBadArgument;
    }
    info->ulInfo1 = m_stWindowInfo.ulWidth;
    std::uint32_t lines = m_stWindowInfo.ulLength;
    // Compression type 1 cuts the length down to a multiple of 8, for example 3507 to 3504, unless
    // length detection and over scan are both on.
    if (m_props.COMPRESS_TYPE == 1 && !(m_byAutoLengthDetect != 0 && m_byOverScanMode != 0)) {
        lines &= ~7u;
    }
    info->ulInfo2 = lines;
    // Holds image lines here, not the 1/1200 inch units of the window's field of the same name.
    info->ulPaperLength = m_ulImageLines[face == 0 ? 0 : 1];
    return 0;
}

std::uint32_t LvDevCtlK230::GetPaperLength(std::uint8_t face, std::uint16_t* length)
{
    if ((face != 0 && face != 0x80) || length == nullptr) {
        K230_CONSOLE(kBadArgument, "Checking parameters failed");
        return kBadArgument;
    }
    // The nominal length, used if the measurement below is not. The window's length is in 1/1200
    // inch: 4251 at 300 gives 1062.75 lines, cut to 1062.
    double result =
        static_cast<double>(m_stWindowInfo.uiYRes) * m_stWindowInfo.ulPaperLength / 1200;
    // the back face's measurement serves both faces
    const std::uint16_t paper = m_stADFImageInfo.wPaperLength[1];
    const std::uint16_t rawYRes = m_stRawWindowInfo[1].uiYRes;
    if (paper != 0 && rawYRes != 0 &&
        (m_stADFImageInfo.bfEndPaper != 0 || paper != m_stADFImageInfo.wImageLength[1])) {
        const K230_PARA_FROM_EEPROM& c = m_stParaFromEEPROM;
        // Scales from the raw to the page resolution, then applies three corrections. 2000 raw
        // lines at 600 are 1000 at 300; an s8YMagnification of 20 takes off 1 percent and leaves
        // 990, if the other two are 0.
        result = static_cast<double>(paper) * m_stWindowInfo.uiYRes / rawYRes *
                 (1.0 - c.s8YMagnification[1] / 2000.0) *
                 (1.0 - c.s8YUserMagnificaiton[1] / 1000.0) *
                 (1.0 - c.s8YThermistorMagnification[1] / 2000.0);
    }
    // Clamped first, since converting a double outside the integer's range is undefined.
    result = std::clamp(std::trunc(result), 0.0, 4294967295.0);
    *length = static_cast<std::uint16_t>(static_cast<std::uint32_t>(result));
    return 0;
}

// Picks the nearer of 55 mm and 90 mm. The border is about 2.854 inches, where an exact tie would
// go to kPageCardAcross: 2.2 gives that code, 3.5 gives kPageBusinessCard.
std::uint32_t LvDevCtlK230::SimilarSizeCode(double inches)
{
    constexpr double k55mm = 2.1653543307086616;
    constexpr double k90mm = 3.5433070866141736;
    return std::fabs(inches - k55mm) > std::fabs(inches - k90mm) ? P::kPageBusinessCard
                                                                 : P::kPageCardAcross;
}

void LvDevCtlK230::SetSimilarSize(double inches)
{
    const std::uint32_t code = SimilarSizeCode(inches);
    {
        std::lock_guard lock(m_pageSizeMutex);
        m_props.PAGES_SIZE_CODE = code;
    }
    // 90 mm and 55 mm in 1/1200 inch. The line count below uses the longer one for both
    // directions, cut to a multiple of 8: 300 * 4251 / 1200 = 1062, stored as 1056.
    m_stWindowInfo.ulPaperLength = code == P::kPageBusinessCard ? 4251 : 2598;
    m_stWindowInfo.ulLength = (m_stWindowInfo.uiYRes * 4251u / 1200u) & ~7u;
}

bool LvDevCtlK230::IsA3CarrierSheetSize(unsigned long) { return false; }
