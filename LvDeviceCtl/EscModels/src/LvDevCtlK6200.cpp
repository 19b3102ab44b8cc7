// The K6200 device class: creation with the firmware, the factory data and the job end,
// identity, property checks, the scan preparation (modes, window, feeder, tone table, lamp),
// the raw window of a page, the page start and the per-page length bookkeeping. Commands are
// in K6200Commands.cpp, the calibration schedule in K6200Calibration.cpp and the AGC search
// and shading measurement in K6200Agc.cpp.
#include "lvesc/LvDevCtlK6200.h"

#include "K6200Console.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/SysLogEvents.h"
#include "lvcrop/CropGeometry.h"
#include "lvesc/EscErrors.h"
#include "lvpageproc/Gamma.h"
#include "lvplat/Clock.h"
#include "lvusb/LvUSBDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace lv::esc;

namespace {

constexpr const char* kProfileName = "Lumivane K6200.icm";
using P = LV_PROP_BLOCK;

bool measuredSize(std::uint32_t code)
{
    return code == P::kPageAutomatic || code == P::kPageBusinessCard || code == P::kPageLong;
}

// Double to unsigned 32 bits: clamped, truncated.
std::uint32_t toU32(double v)
{
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0));
}

}  // namespace

LvDevCtlK6200::LvDevCtlK6200()
    : LvDevCtlEsc("LvDevCtlK6200"),
      m_pFactoryClb(std::make_unique<FACTORY_CLB_NEW>()),
      m_pEffectiveClb(std::make_unique<EFFECTIVE_CLB>())
{
    // gain 39, as the block holds it (9984 is 39 read from its big-endian bytes)
    m_stCurAGC.uiGain_Front = m_stCurAGC.uiGain_Back = 39;
    m_pEffectiveClb->bSend[2] = m_pEffectiveClb->bSend[3] = true;
}

LvDevCtlK6200::~LvDevCtlK6200()
{
    (void)EndScanningThread();  // page threads still running would outlive their buffers
    ReleaseGammaLUT(m_pCSGammaTable);
    ReleaseGammaLUT(m_pCSDocGammaTable);
    if (gpSinCos != nullptr) {
        FreeSinCosTbl();
    }
}

std::uint32_t LvDevCtlK6200::feederRecord(std::uint8_t* record)
{
    K6200_ADF_INFO adf;
    const std::uint32_t r = GetADFInformation(&adf);
    std::memcpy(record, adf.byInfo, sizeof adf.byInfo);
    return r;
}

std::uint64_t LvDevCtlK6200::nowSeconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(lv::clock().monotonicNow()).count());
}

const char* LvDevCtlK6200::colourProfile() const { return kProfileName; }

std::uint32_t LvDevCtlK6200::initializeMore()
{
    if (const std::uint32_t r = readToneTable("CSNmlMode.gmm", false, &m_pCSGammaTable); r != 0) {
        return r;
    }
    if (const std::uint32_t r = readToneTable("CSDocMode.gmm", true, &m_pCSDocGammaTable); r != 0) {
        return r;
    }
    // One A3 half was kept from an earlier scan, but the half itself is gone.
    if (m_pController != nullptr) {
        const std::int32_t flag = m_pController->scanFinishFlag();
        if ((flag == 1 || flag == 2) && !m_pController->hasPreviousFace()) {
            m_pController->setScanFlag(0);
        }
    }
    return 0;
}

std::uint32_t LvDevCtlK6200::DownloadFirmware()
{
    const std::uint32_t r = EscCommands::DownloadFirmware();
    if (r != 0) {
        return r;
    }
    if (const std::uint32_t f = InitFactoryData(firmwareImageSent()); f != 0) {
        // the factory data are read again when a page needs them
        K6200_CONSOLE(f, "InitFactoryData failed");
    }
    return 0;
}

std::uint32_t LvDevCtlK6200::creationEnd(std::uint32_t result)
{
    // failures of the table step are kept as the result, but the job end is still sent
    if (const std::uint32_t r = JobEnd(); r != 0) {
        ::lv::esc::detail::escConsole("LvDevCtlK6200", __LINE__, "DoCreateDevice", r,
                                      "Turning on the Power LED(K6200) failed");
        if (result == 0) {
            result = r;
        }
    }
    return result;
}

std::uint32_t LvDevCtlK6200::DoScanModeSetting()
{
    K6200_SCOPE();
    const std::uint32_t size = m_props.PAGES_SIZE_CODE;
    m_byAutoLengthDetect = measuredSize(size) ? 1 : 0;
    std::uint32_t r = ModeSelectPaperLengthDetec(m_byAutoLengthDetect != 0);
    if (r != 0) {
        K6200_CONSOLE(r, "The ModeSelectPaperLengthDetec() function returns an error");
        return r;
    }
    // the imaging engine trims the over-scan only for measured pages, but the scanner
    // always reads it
    m_byOverScanMode = size == P::kPageAutomatic || size == P::kPageLong ? 1 : 0;
    if ((r = ModeSelectOverScan(true)) != 0) {
        K6200_CONSOLE(r, "The ModeSelectOverScan() function returns an error");
        return r;
    }
    m_stControlPara.ucCompArg = m_props.SCAN_RES_X < 151 ? 7 : 5;
    return 0;
}

std::uint32_t LvDevCtlK6200::DoSetWindowInfo()
{
    K6200_SCOPE();
    K6200_WINDOW_INFO& w = m_stWindowInfo;
    w = K6200_WINDOW_INFO{};
    w.uiXRes = m_props.SCAN_RES_X;
    w.uiYRes = m_props.SCAN_RES_Y;
    w.ulWidth = w.ulPaperWidth = 10368;
    struct Size
    {
        std::uint32_t code;
        std::uint32_t width;  // 0: kept
        std::uint32_t length;
    };
    static constexpr Size kSizes[] = {
        {P::kPageA4, 9921, 14032},       {P::kPageB5, 8598, 12142},
        {P::kPageLetter, 10200, 13200},  {P::kPageLegal, 10200, 16800},
        {P::kPageA5, 6992, 9921},        {P::kPageB6, 6047, 8598},
        {P::kPageA6, 4961, 6992},        {P::kPagePostCard, 4724, 6992},
        {P::kPageBusinessCard, 0, 4252}, {P::kPageCardAcross, 0, 4252},
        {P::kPageAutomatic, 0, 17826},   {P::kPageLong, 0, 42307},
    };
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    if (code == P::kPageCustom) {
        w.ulWidth = w.ulPaperWidth = toU32(std::trunc(m_props.CUST_PAGE_WIDTH * 1200));
        w.ulLength = w.ulPaperLength = toU32(std::trunc(m_props.CUST_PAGE_LENGTH * 1200));
    } else {
        const Size* s = std::find_if(std::begin(kSizes), std::end(kSizes),
                                     [code](const Size& e) { return e.code == code; });
        if (s == std::end(kSizes)) {
            K6200_CONSOLE(kPageSizeError, "Proper page size");
            return kPageSizeError;
        }
        if (s->width != 0) {
            w.ulWidth = w.ulPaperWidth = s->width;
        }
        w.ulLength = w.ulPaperLength = s->length;
    }
    w.ulULX = w.uiXRes * w.ulULX / 1200;
    w.ulULY = w.uiYRes * w.ulULY / 1200;
    w.ulWidth = w.uiXRes * w.ulWidth / 1200;
    w.ulLength = w.uiYRes * w.ulLength / 1200;
    m_bFixedPageSize = code != P::kPageAutomatic && code != P::kPageLong;
    w.ucImageComposition = 5;
    w.ulBytesPerLine = 3 * w.ulWidth;
    return 0;
}

void LvDevCtlK6200::CalcRawWindowInfo()
{
    const K6200_WINDOW_INFO& w = m_stWindowInfo;
    K6200_WINDOW_INFO& r0 = m_stRawWindowInfo[0];
    K6200_WINDOW_INFO& r1 = m_stRawWindowInfo[1];
    const bool high = w.uiXRes >= 301;
    r0.ulPaperWidth = w.ulPaperWidth;
    r0.ulPaperLength = w.ulPaperLength;
    r0.ucImageComposition = 5;
    r0.uiXRes = high ? 600 : 300;
    r0.uiYRes = w.uiYRes >= 301 ? 600 : 300;
    r0.ulWidth = high ? 5184 : 2592;
    r0.ulULX = 0;
    r0.ulBytesPerLine = high ? 15904 : 8912;
    r0.uiDMALines = static_cast<std::uint16_t>(kLargestTransfer / r0.ulBytesPerLine);
    r1.ucImageComposition = r0.ucImageComposition;
    r1.uiXRes = r0.uiXRes;
    r1.uiYRes = r0.uiYRes;
    r1.ulWidth = r0.ulWidth;
    r1.ulBytesPerLine = r0.ulBytesPerLine;
    r1.uiDMALines = r0.uiDMALines;
    r1.ulPaperWidth = w.ulPaperWidth;
    r1.ulPaperLength = w.ulPaperLength;
    r1.ulULX = 0;
    const K230_PARA_FROM_EEPROM& c = m_stParaFromEEPROM;
    double m[2];
    for (int f = 0; f < 2; ++f) {
        m[f] = (1 + c.s8YMagnification[f] / 2000.0) * (1 + c.s8YUserMagnificaiton[f] / 1000.0) *
               (1 + c.s8YThermistorMagnification[f] / 2000.0);
    }
    const double rawY = r0.uiYRes;
    const double f0 = rawY / w.uiYRes * m[0];
    const double f1 = static_cast<double>(r1.uiYRes) / w.uiYRes * m[1];
    r0.ulSkipLine = toU32(std::trunc(f0 * w.ulULY));
    r1.ulSkipLine = toU32(std::trunc(f1 * w.ulULY));
    r0.ulULY = r1.ulULY = 0;
    const std::uint32_t length = std::max(r0.ulSkipLine + toU32(std::trunc(f0 * w.ulLength)),
                                          r1.ulSkipLine + toU32(std::trunc(f1 * w.ulLength))) +
                                 2;
    r0.ulLength = r1.ulLength = length;
    K6200_WINDOW_INFO* rec[2] = {&r0, &r1};
    for (int f = 0; f < 2; ++f) {
        K6200_WINDOW_INFO& r = *rec[f];
        r.dwScanMinimumLength = toU32(std::ceil(rawY * 20 / 25.4 * m[f]));
        r.dwOverScanLine = toU32(std::ceil(rawY * 6.5 / 25.4 * m[f]));
        r.dwStandardShadowLine =
            std::min(r.dwOverScanLine, toU32(std::ceil(m[f] * 0.7 * rawY / 25.4)));
        r.dwOverReadLine = toU32(std::ceil(222.5 * m[f] * rawY / 25.4));
        r.ulLength +=
            m_byOverScanMode != 0 ? r.dwOverReadLine : r.dwOverReadLine + 2 * r.dwOverScanLine;
    }
}

std::uint32_t LvDevCtlK6200::DoADFCheck()
{
    K6200_SCOPE();
    K6200_ADF_INFO adf;
    std::uint32_t r = GetADFInformation(&adf);
    if (r != 0) {
        K6200_CONSOLE(r, "Checking paper jam failed");
        return r;
    }
    // device-condition events of the feeder: the scanner code and the condition's byte
    const auto event = [](std::int32_t id, std::uint8_t code, std::uint8_t condition) {
        const std::uint8_t data[8] = {0, 0, 0, 0, code, 0, 0xD1, condition};
        (void)WriteSysLog("K230M", id, kLogSeverityErr, 1, 0xD1, sizeof data, data,
                          {kLogNameDevice});
    };
    if ((adf.byInfo[0] & k6200::kCoverOpen) != 0) {
        K6200_CONSOLE(kCoverOpen, "ADF cover open");
        event(kLvEvtFeederError, 0x44, 0x20);
        return kCoverOpen;
    }
    if ((adf.byInfo[0] & k6200::kNoPaperMask) != 0) {
        K6200_CONSOLE(kNoPaper, "No paper");
        event(kLvEvtHardwareError, 0x42, 0x30);
        return kNoPaper;
    }
    if ((adf.byInfo[0] & k6200::kPaperAtTop) != 0) {
        K6200_CONSOLE(kPaperJam, "Paper jam");
        return kPaperJam;
    }
    K230_DEVICE_STATUS status;
    if ((r = GetHardwareStatus(&status)) != 0) {
        K6200_CONSOLE(r, "Getting hardware status failed");
        return r;
    }
    if (!status.bError) {
        return 0;
    }
    r = GetProperError(status.ucErrorCode);
    if (r != 0) {
        K6200_CONSOLE(r, "Get proper error");
    }
    return r;
}

void LvDevCtlK6200::MakeLUTTable()
{
    for (int i = 0; i < 255; ++i) {
        const double v = std::trunc(std::pow(i / 255.0, 0.5555555555555556) * 255 + 0.5);
        m_szLUTTableK6200[i] = static_cast<std::uint16_t>(std::min(255.0, v) * 256);
    }
    m_szLUTTableK6200[255] = 0xFF00;
}

std::uint32_t LvDevCtlK6200::DoSendLUTTable()
{
    K6200_SCOPE();
    MakeLUTTable();
    char wire[512];
    for (int i = 0; i < 256; ++i) {
        // the words go out in the order the scanner reads them, low byte first
        wire[2 * i] = static_cast<char>(m_szLUTTableK6200[i] & 0xFF);
        wire[2 * i + 1] = static_cast<char>(m_szLUTTableK6200[i] >> 8);
    }
    const std::uint32_t r = SendLUT(wire, sizeof wire);
    if (r != 0) {
        K6200_CONSOLE(r, "The SendLUT() function returns an error");
        return r;
    }
    m_nUpperSkipBackground = 1;
    return 0;
}

std::uint32_t LvDevCtlK6200::DoStartScan()
{
    K6200_SCOPE();
    K6200_ADF_INFO adf;
    std::uint32_t r = GetADFInformation(&adf);
    if (r != 0) {
        K6200_CONSOLE(r, "Getting ADF information failed");
        return r;
    }
    if ((r = GetParamsFromEEPROM()) != 0) {
        K6200_CONSOLE(r, "Getting paramters from EEPROM failed");
        return r;
    }
    CalcRawWindowInfo();
    m_ulImageLines[0] = m_ulImageLines[1] = 0;
    m_bCancelScanning = false;
    const int dpi = m_stRawWindowInfo[0].uiXRes;
    if ((r = CheckAndUpdateAGCShading(dpi, nullptr)) != 0) {
        K6200_CONSOLE(r, "CheckAndUpdateAGCShading failed");
        return r;
    }
    if ((r = UseEffectiveClbWhenScan(dpi)) != 0) {
        K6200_CONSOLE(r, "UseEffectiveClbWhenScan failed");
        return r;
    }
    if ((r = SetWindow(&m_stRawWindowInfo[0], kWndDescScan, 0)) != 0) {
        K6200_CONSOLE(r, "Putting window info to structure from properties failed");
        return r;
    }
    if ((r = BeginScanningThread()) != 0) {
        K6200_CONSOLE(r, "Start scanning thread failed");
    }
    return r;
}

std::uint32_t LvDevCtlK6200::DoAdjustmentAfterPageScan(bool firstPage, LV_IMAGEDATA_INFO* info)
{
    K6200_SCOPE();
    const bool front = m_props.SCAN_FACE == 1 || m_props.SCAN_FACE == 3;
    const std::uint8_t face = front ? 0 : 0x80;
    const double yRes = m_props.SCAN_RES_Y != 0 ? m_props.SCAN_RES_Y : 1;
    std::uint32_t r = 0;
    if (firstPage) {
        m_bMeasuredLength = measuredSize(m_props.PAGES_SIZE_CODE);
        if (m_bMeasuredLength) {
            if ((r = GetImageDataInfo(face, info)) != 0) {
                K6200_CONSOLE(r, front ? "Only front face or doubles faces, and getting image "
                                         "data information failed"
                                       : "Back face, and getting image data information failed");
                return r;
            }
            if (m_props.PAGES_SIZE_CODE == P::kPageBusinessCard) {
                SetSimilarSize(info->ulPaperLength / yRes);
            }
        }
    } else if (m_bMeasuredLength) {
        if (m_props.PAGES_SIZE_CODE == P::kPageBusinessCard ||
            m_props.PAGES_SIZE_CODE == P::kPageCardAcross) {
            m_props.PAGES_SIZE_CODE = P::kPageBusinessCard;
        }
        if ((r = GetImageDataInfo(face, info)) != 0) {
            K6200_CONSOLE(r, front ? "Front face or double faces, and getting image data "
                                     "information failed"
                                   : "Only back face, and getting image data information failed");
            return r;
        }
        if (m_props.PAGES_SIZE_CODE == P::kPageBusinessCard) {
            SetSimilarSize(info->ulPaperLength / yRes);
        }
    }
    if (m_bMeasuredLength) {
        return 0;
    }
    std::uint16_t length = 0;
    if ((r = GetPaperLength(face, &length)) != 0) {
        K6200_CONSOLE(r, front ? "Front face or double faces, and getting paper length failed"
                               : "Only back face, and getting paper length failed");
        return r;
    }
    if (info != nullptr) {
        info->ulPaperLength = length;
    }
    return 0;
}

std::uint32_t LvDevCtlK6200::GetImageDataInfo(std::uint8_t face, LV_IMAGEDATA_INFO* info)
{
    if ((face != 0 && face != 0x80) || info == nullptr) {
        K6200_CONSOLE(kBadArgument, "Checking parameters failed");
        return kBadArgument;
    }
    info->ulInfo1 = m_stWindowInfo.ulWidth;
    info->ulInfo2 = m_stWindowInfo.ulLength;
    info->ulPaperLength = m_ulImageLines[face == 0 ? 0 : 1];
    return 0;
}

std::uint32_t LvDevCtlK6200::GetPaperLength(std::uint8_t face, std::uint16_t* length)
{
    if ((face != 0 && face != 0x80) || length == nullptr) {
        K6200_CONSOLE(kBadArgument, "Checking parameters failed");
        return kBadArgument;
    }
    const K6200_WINDOW_INFO& w = m_stWindowInfo;
    const std::uint32_t byDefault = w.uiYRes * w.ulPaperLength / 1200;
    std::uint32_t result = byDefault;
    const std::uint16_t paper = m_stADFImageInfo.wPaperLength[1];
    const std::uint16_t rawYRes = m_stRawWindowInfo[1].uiYRes;
    if (paper != 0 && rawYRes != 0 &&
        (m_stADFImageInfo.bfEndPaper != 0 || paper != m_stADFImageInfo.wImageLength[1])) {
        const K230_PARA_FROM_EEPROM& c = m_stParaFromEEPROM;
        const std::uint32_t measured = toU32(std::trunc(
            static_cast<double>(paper) * w.uiYRes / rawYRes *
            (1.0 - c.s8YMagnification[1] / 2000.0) * (1.0 - c.s8YUserMagnificaiton[1] / 1000.0) *
            (1.0 - c.s8YThermistorMagnification[1] / 2000.0)));
        result = std::min(byDefault, w.ulULY + std::min(measured - w.ulULY, w.ulLength));
    }
    *length = static_cast<std::uint16_t>(result);
    return 0;
}

void LvDevCtlK6200::SetSimilarSize(double inches)
{
    constexpr double k55mm = 2.1653543307086616;
    constexpr double k90mm = 3.5433070866141736;
    if (std::fabs(inches - k55mm) > std::fabs(inches - k90mm)) {
        m_props.PAGES_SIZE_CODE = P::kPageBusinessCard;
        m_stWindowInfo.ulPaperLength = 4251;
    } else {
        m_props.PAGES_SIZE_CODE = P::kPageCardAcross;
        m_stWindowInfo.ulPaperLength = 2598;
    }
    m_stWindowInfo.ulLength = m_stWindowInfo.uiYRes * 4251u / 1200u;
}

std::uint32_t LvDevCtlK6200::DoDistortion(LVIMG**, ImageDescription*, bool) { return 0; }

bool LvDevCtlK6200::IsA3CarrierSheetSize(unsigned long paperLength)
{
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    if (paperLength == 0 || (code != P::kPageAutomatic && code != P::kPageLong) ||
        m_props.SCAN_RES_Y == 0) {
        return false;
    }
    const double mm = paperLength * 25.4 / m_props.SCAN_RES_Y - 6.499999999999999 - 3.5;
    return mm >= 355.59999999999997;
}
