// Records shared by the ESC-command models (K230, K6400, K6200): line geometries, scanner
// corrections, the imaging control record, caller quantisation tables, the remap sizes, the
// command answers, the firmware file, windows and the places in the EEPROM table.
#pragma once

#include <cstddef>
#include <cstdint>

/// Geometry of raw lines, of one block of output lines or of a whole page. Natural
/// alignment gives 48 bytes; the trace records copy it as it lies in memory.
struct _vortan_image_info
{
    std::uint8_t byImageComposition = 0;  // kCompositionGray or kCompositionRgb
    std::uint16_t wXResolution = 0;       // dots per inch
    std::uint16_t wYResolution = 0;
    std::uint32_t dwWidth = 0;        // pixels per line
    std::uint32_t dwLength = 0;       // lines
    std::uint32_t dwULX = 0;          // left edge, in pixels of this record's resolution
    std::uint32_t dwULY = 0;          // top edge, in lines of this record's resolution
    std::uint32_t dwPaperWidth = 0;   // 1/1200 inch
    std::uint32_t dwPaperLength = 0;  // 1/1200 inch
    std::uint8_t byBitPerPixel = 0;   // bits per sample, 8
    std::uint32_t dwBytePerLine = 0;
    std::uint32_t dwSkipLine = 0;         // carried through unchanged
    std::uint32_t dwBytePerSkipLine = 0;  // carried through unchanged
};
static_assert(sizeof(_vortan_image_info) == 48);

inline constexpr std::uint8_t kCompositionGray = 2;  // one byte per pixel
inline constexpr std::uint8_t kCompositionRgb = 5;   // R, G, B

/// The imaging control record of a device object.
struct K230_CONTROL_PARA
{
    bool bReverseColor = false;   // read by the device class when it sends its tables
    std::uint8_t ucCompType = 0;  // bit 7: JPEG stream, else raw lines (the device sets 0x81)
    std::uint8_t ucCompArg = 0;   // JPEG quality code 0-8 (the device sets 7 or 5)
};

inline constexpr std::uint8_t kCompTypeJpeg = 0x80;

/// The scanner's corrections as converted from its EEPROM table at every scan start.
/// Index 0 is the front face, 1 the back face.
struct K230_PARA_FROM_EEPROM
{
    std::int8_t s8XOffset[2] = {};  // 600-dpi pixels
    std::int8_t s8XUserOffset[2] = {};
    std::int8_t s8YOffset[2] = {};
    std::int8_t s8YUserOffset[2] = {};
    std::int8_t s8XMagnification[2] = {};  // per mille
    std::int8_t s8XUserMagnification[2] = {};
    std::int8_t s8YMagnification[2] = {};            // 1/2000
    std::int8_t s8YUserMagnificaiton[2] = {};        // per mille, K6400 only
    std::int8_t s8YThermistorMagnification[2] = {};  // 1/2000
    std::uint8_t u8WhtAdjColor[2][3] = {};
    std::uint8_t u8PrnuVersion = 0;
    std::uint8_t u8Slice[2][2] = {};  // low byte first
    std::uint8_t u8Thermistor = 0;
};

/// Caller quantisation tables for JPEG quality code 8, a packed byte record: the luminance
/// table, then the chrominance table, each of the length its word gives (64 to be accepted).
#pragma pack(push, 1)
struct Vortan_SEND_JPEGQ_DATA
{
    std::uint8_t byReserved0[4] = {};
    std::uint16_t wLuminanceLength = 0;    // host byte order
    std::uint16_t wChrominanceLength = 0;  // host byte order
    std::uint8_t byReserved1[2] = {};
    std::uint8_t byTables[128] = {};
};
#pragma pack(pop)
static_assert(sizeof(Vortan_SEND_JPEGQ_DATA) == 138);

/// Sizes of the remap kernels.
struct IppiSize
{
    int width = 0;
    int height = 0;
};

struct IppiRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// Identification of ESC 13h: the first 28 answer bytes, each field terminated.
struct K230_HARDWARE_INFO
{
    char szVendor[9] = {};    // "TARNOVA " under the downloaded firmware, "RADUV   " before
    char szProduct[17] = {};  // 16 characters, padded with blanks
    char szRevision[5] = {};  // four-character firmware revision
};

/// Status of ESC 03h, decoded from its two answer bytes s0 s1.
struct K230_DEVICE_STATUS
{
    bool bError = false;            // s0 bit 7: the scanner reports an error
    std::uint8_t ucErrorCode = 0;   // s1 when bError, else 0
    bool bStatusBit6 = false;       // s0 bit 6
    bool bFirmwareRunning = false;  // s0 bit 4: the downloaded firmware runs (else the loader)
    std::uint8_t ucUSBSpeed = 0;    // s0 bit 3
    std::uint8_t ucUSBPower = 0;    // s0 bit 0
};

/// Feeder information of ESC 33h: only the bits below are copied from the answer; every
/// other bit keeps what the caller put there.
struct K230_ADF_INFO
{
    std::uint8_t byInfo[4] = {};
};

inline constexpr std::uint8_t kAdfCoverOpen = 0x20;   // byte 0
inline constexpr std::uint8_t kAdfNoPaper = 0x40;     // byte 0
inline constexpr std::uint8_t kAdfPaperAtTop = 0x80;  // byte 0 (bfTop)
inline constexpr std::uint8_t kAdfButton = 0x01;      // byte 1: the scan button was pressed
inline constexpr std::uint8_t kAdfRestartAgc = 0x30;  // byte 1: either bit restarts the AGC count
inline constexpr std::uint8_t kAdfNothingToFeed = 0x40;  // byte 1
inline constexpr std::uint8_t kAdfCopiedBits[4] = {0xE0, 0xF3, 0x00, 0x00};

/// Image and paper lengths of ESC 43h (index 0 front, 1 back).
struct K230_ADF_IMAGE_INFO
{
    std::uint8_t bfHobberEmpty : 1 = 0;
    std::uint8_t bfEndPaper : 1 = 0;
    std::uint8_t bfReserve1 : 3 = 0;
    std::uint8_t bfADFCoverOpen : 1 = 0;
    std::uint8_t bfReserve2 : 2 = 0;
    std::uint8_t bfReserve3 : 5 = 0;
    std::uint8_t bfADFCoverOpen2 : 1 = 0;
    std::uint8_t bfEmpty : 1 = 0;
    std::uint8_t bfTop : 1 = 0;
    std::uint16_t wImageLength[2] = {};
    std::uint16_t wPaperLength[2] = {};
};

/// The two answer bytes of ESC B5h in the order received.
struct _K230_THERMISTOR_INFO
{
    std::uint8_t byValue[2] = {};
};

/// A firmware file as read, and the block sent after patching: 256-byte header, the
/// 65,536-byte image and one check byte.
struct K230_FIRMWARE_TBL
{
    std::uint8_t byHeader[256];
    std::uint8_t byImage[65536];
    std::uint8_t byCheckSum;
};
static_assert(sizeof(K230_FIRMWARE_TBL) == 65793);

/// A scan or calibration window.
struct K230_WINDOW_INFO
{
    std::uint8_t ucImageComposition = 0;  // 5 = colour
    std::uint16_t uiXRes = 0;
    std::uint16_t uiYRes = 0;
    std::uint32_t ulULX = 0;
    std::uint32_t ulULY = 0;
    std::uint32_t ulWidth = 0;
    std::uint32_t ulLength = 0;
    std::uint32_t ulPaperWidth = 0;   // 1/1200 inch
    std::uint32_t ulPaperLength = 0;  // 1/1200 inch
    std::uint32_t ulSkipLine = 0;
    std::uint32_t ulBytesPerLine = 0;
    std::uint16_t uiDMALines = 0;
};

/// Lines per transfer of the scan window: the largest transfer the scanner takes.
inline constexpr std::uint32_t kLargestTransfer = 524288;

/// Layout of one raw line, set by the scanning thread at every page start.
struct _2PagesFunc
{
    std::uint32_t dwSrcBytePerLine = 0;  // bytes of one raw line
    std::uint32_t dwDstBytePerLine = 0;  // pixels of one output line
    std::uint32_t dwBL0 = 0;             // plane of each output pixel's third byte (B)
    std::uint32_t dwBL1 = 0;             // plane of the first byte (R)
    std::uint32_t dwBL2 = 0;             // plane of the second byte (G)
    std::uint32_t dwBL6 = 0;             // step of the back face's output from line to line
    std::uint32_t dwDstBytePerLine_8 = 0;
    std::uint32_t dwLeftOverscan = 0;  // the K6200: side margin in pixels
};

/// Kinds of window descriptor sent by SetWindow.
enum enmK230WndDescType : std::uint32_t
{
    kWndDescScan = 0,
    kWndDescAGC = 1,
    kWndDescShading = 2,
    kWndDescSendShadingParams = 3,
};

/// The gain and offset block of ESC C6h (28 bytes on the wire, 16- and 32-bit values
/// little-endian, as every data block of the command layer).
struct _AGCDATA
{
    std::uint32_t ulRsv = 0;
    std::int16_t uiOff_Front = 0;  // -128..127
    std::int16_t uiOff_Back = 0;
    std::uint16_t uiOff_Rsv = 0;
    std::uint16_t uiGain_Front = 0;  // 0..63
    std::uint16_t uiGain_Back = 0;
    std::uint16_t uiGain_Rsv = 0;
    std::uint32_t ulSttG_Front = 0;
    std::uint32_t ulSttG_Back = 0;
    std::uint32_t ulSttG_Rsv = 0;
};
inline constexpr std::size_t kAgcDataSize = 28;

/// The gain and offset of one resolution class.
struct _AGCPRM
{
    bool bEnable = false;  // valid and last sent for this class
    _AGCDATA stAGC;
};

/// The black shading block of ESC C3h (14 bytes on the wire).
struct K230_BSHD
{
    std::uint16_t uiF_BBase = 0;
    std::uint16_t uiF_BBaseReserve = 0;
    std::uint16_t uiB_BBase = 0;
    std::uint16_t uiB_BBaseReserve = 0;
    std::uint16_t uiD_BBase = 0;
    std::uint16_t uiD_BBaseReserve = 0;
    std::uint8_t ucBTblBitNum = 0;    // bits the black part gives to the white part
    std::uint8_t ucBTblBitShift = 0;  // right shift of black values
};

/// The white shading block of ESC C4h (8 bytes on the wire).
struct K230_WSHD
{
    std::uint16_t uiF_WBase = 0;
    std::uint16_t uiB_WBase = 0;
    std::uint16_t uiD_WBase = 0;
    std::uint8_t ucWTblBitShift = 0;
};

inline constexpr std::size_t kShdTableWords = 48192;

/// The shading table of one resolution class, laid out as a calibration line.
struct _SHDPRM
{
    bool bEnable = false;  // valid for the gain and offset in force
    K230_BSHD stBShd;
    K230_WSHD stWShd;
    std::uint16_t uiShdTbl[kShdTableWords] = {};
    std::uint32_t ulSize = 0;  // table bytes sent
};

/// Gain, offset and shading of the four resolution classes.
struct K230_CALIB_STATE
{
    std::int32_t nLastSendAGC_SHD = -1;  // class whose values the scanner holds
    std::uint64_t nAGCNextTime = 0;      // seconds of the monotonic clock
    std::uint32_t nScanCountForAGC = 0;  // pages since the last AGC
    std::uint32_t nAGCTimeUseNo = 0;     // timer expiries in a row, 0..3
    _AGCPRM stAGCPrm[4];
    _SHDPRM stShdPrm[4];
    bool bRunScanning = false;
};

/// Diagnostic override of the PRNU slices; cleared at construction and never set.
struct _send_diagnostic_prnu_mode
{
    std::uint8_t byMode_F = 0;
    std::uint16_t wValue_F = 0;
    std::uint8_t byMode_B = 0;
    std::uint8_t wValue_B = 0;
};

/// Places in the scanner's 256-byte EEPROM table.
namespace lv::esc::eeprom {
inline constexpr std::size_t kTableSize = 256;
inline constexpr std::size_t kFrontXOffset = 2;
inline constexpr std::size_t kFrontYOffset = 3;
inline constexpr std::size_t kBackXOffset = 7;
inline constexpr std::size_t kBackYOffset = 8;
inline constexpr std::size_t kCalibrationThermistor = 9;
inline constexpr std::size_t kYMagnification = 10;
inline constexpr std::size_t kFrontXMagnification = 12;
inline constexpr std::size_t kBackXMagnification = 14;
inline constexpr std::size_t kTotalCount = 38;  // four bytes, little-endian
inline constexpr std::size_t kPickCountLow = 48;
inline constexpr std::size_t kPickCountMiddle = 49;
inline constexpr std::size_t kFrontUserOffsets = 53;
inline constexpr std::size_t kBackUserOffsets = 54;
inline constexpr std::size_t kUserYMagnification = 56;
inline constexpr std::size_t kPickCountHigh = 60;
inline constexpr std::size_t kPadCountLow = 61;
inline constexpr std::size_t kFirstUseDate = 96;  // year % 100, month, day
inline constexpr std::size_t kPrnuVersion = 99;
inline constexpr std::size_t kScannerId0 = 100;  // three bytes
inline constexpr std::size_t kFrontPrnuSlice = 109;
inline constexpr std::size_t kBackPrnuSlice = 111;
inline constexpr std::size_t kPadCountMiddle = 124;
inline constexpr std::size_t kPadCountHigh = 125;
inline constexpr std::size_t kScannerId1 = 126;
inline constexpr std::size_t kFrontWhiteAdjust = 163;
inline constexpr std::size_t kBackWhiteAdjust = 179;
inline constexpr std::size_t kErrorReportFlag = 190;
inline constexpr std::size_t kErrorReport = 191;  // 65 bytes
inline constexpr std::size_t kErrorReportSize = 65;
}  // namespace lv::esc::eeprom
