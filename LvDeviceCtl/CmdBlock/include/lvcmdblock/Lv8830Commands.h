// The 8830 commands: one transaction each (two for the diagnostic exchanges), converting
// between the scanner's big-endian byte layouts and host records. The K250/K260 and K270
// classes inherit them through the 8830 device class.
#pragma once

#include "lvcmdblock/CommandBlock.h"

#include <cstdint>

struct LV_IMAGEDATA_INFO;

/// INQUIRY identification, each field terminated.
struct LV8830_HARDWARE_INFO
{
    char szVendor[9] = {};
    char szProduct[17] = {};
    char szRevision[5] = {};
};

/// GET HARDWARE STATUS, one byte per field (0 or 1 unless said otherwise).
struct LV8830_HARDWARE_STATUS
{
    std::uint8_t ucNotFilled = 0;  // left as the caller cleared it
    std::uint8_t bByte3Bit7 = 0;
    std::uint8_t bByte3Bit6 = 0;
    std::uint8_t bAdfOpen = 0;  // the feeder is open
    std::uint8_t bByte4Bit7 = 0;
    std::uint8_t bScanButton = 0;  // the scan button has been pressed
    std::uint8_t bByte4Bit6 = 0;
    std::uint8_t bByte4Bit2 = 0;
    std::uint8_t ucByte5Low = 0;    // a number 0-15
    std::uint8_t bDoubleFeed = 0;   // a double feed was detected
    std::uint8_t bNoMorePaper = 0;  // no further sheet is waiting
};

/// One scan window; lengths in 1/1200 inch.
struct LV8830_WINDOW_INFO
{
    std::uint16_t uiXRes = 0;
    std::uint16_t uiYRes = 0;
    std::uint32_t ulULX = 0;
    std::uint32_t ulULY = 0;
    std::uint32_t ulWidth = 0;
    std::uint32_t ulLength = 0;
    std::uint8_t ucImageComposition = 0;  // 5 = colour
    bool bReverse = false;
    std::uint8_t ucCompressionType = 0;
    std::uint8_t ucCompressionArg = 0;
    std::uint8_t ucEdgeEmphasize = 0;
    std::uint32_t ulPaperWidth = 0;
    std::uint32_t ulPaperLength = 0;
};

/// "GET OFFSET MAIN " reply.
struct LV8830_OFFSET
{
    std::int8_t scOffsetFront = 0;
    std::int8_t scOffsetBack = 0;
    std::uint16_t uiPositionOffsetFront = 0;
    std::uint16_t uiPositionOffsetBack = 0;
};

/// Lens-distortion correction coefficients in 1/10000, seven per face.
struct LV8830_HOSEI_PARAMS
{
    std::int32_t slFrontA = 0, slFrontB = 0, slFrontC = 0, slFrontD = 0, slFrontE = 0, slFrontF = 0,
                 slFrontG = 0;
    std::int32_t slBackA = 0, slBackB = 0, slBackC = 0, slBackD = 0, slBackE = 0, slBackF = 0,
                 slBackG = 0;
};

namespace lv::cmdblock {

inline constexpr std::uint8_t kWindowFront = 0x00;
inline constexpr std::uint8_t kWindowBack = 0x80;
inline constexpr std::uint8_t kScanBothFaces = 0xFF;
inline constexpr std::size_t kWindowDescriptorSize = 64;
inline constexpr std::size_t kImageBlockSize = 65536;

/// The gamma 1.8 table sent to the scanner.
void makeGammaLut(std::uint8_t (&table)[256]);

/// The commands. Every one first checks that the device is created (0xd0010003); an
/// argument outside its values returns 0xd0000001 (0xd0030001 for a mode page) before
/// anything is sent or logged. Threads: the holder of the device lock.
class Lv8830Commands : public CommandBlockTransport
{
public:
    /// INQUIRY (96 bytes) into *info.
    [[nodiscard]] std::uint32_t GetHardwareInfo(LV8830_HARDWARE_INFO* info);
    /// Fills every field but the first.
    [[nodiscard]] std::uint32_t GetHardwareStatus(LV8830_HARDWARE_STATUS* status);
    /// MODE SELECT of one page (34h, 38h, 3Ch: 8 bytes; 39h: 10 bytes).
    [[nodiscard]] std::uint32_t ModeSelect(const std::uint8_t* page);
    /// SCAN of 00h (front), 80h (back) or FFh (both).
    [[nodiscard]] std::uint32_t Scan(std::uint8_t faces);
    /// SET WINDOW; a null window is left out, both null is 0xd0000001.
    [[nodiscard]] std::uint32_t SetWindow(const LV8830_WINDOW_INFO* front,
                                          const LV8830_WINDOW_INFO* back);
    /// Clears the 64 bytes and fills them from the window (byte 0 is SetWindow's).
    static void MakeWindowDescriptor(std::uint8_t* descriptor, const LV8830_WINDOW_INFO* window);
    /// READ of up to length (24 bits) bytes of image data; *count the bytes received.
    [[nodiscard]] std::uint32_t GetImageData(std::uint8_t window, std::uint8_t* buffer,
                                             unsigned long length, unsigned long* count);
    [[nodiscard]] std::uint32_t GetImageDataInfo(std::uint8_t window, LV_IMAGEDATA_INFO* info);
    /// The sheet's length in lines at the vertical resolution.
    [[nodiscard]] std::uint32_t GetPaperLength(std::uint8_t window, std::uint16_t* length);
    /// Good status: the scanner holds that much image data for the window; busy: not yet.
    [[nodiscard]] std::uint32_t CheckImageDataIsReady(std::uint8_t window, unsigned long length);
    [[nodiscard]] std::uint32_t CancelReadImageData();
    /// SEND of an 8-bit (256 bytes) or 10-bit (1024 bytes) table.
    [[nodiscard]] std::uint32_t SendLUT(std::uint8_t bits, const std::uint8_t* table);
    [[nodiscard]] std::uint32_t LampControl(bool on);
    /// OBJECT POSITION: true feeds the next sheet in.
    [[nodiscard]] std::uint32_t PaperControl(bool feed);
    [[nodiscard]] std::uint32_t GetOffset(LV8830_OFFSET* offset);
    [[nodiscard]] std::uint32_t GetHoseiParams(LV8830_HOSEI_PARAMS* params);
    /// A 15-bit integer part and four packed decimal digits, bit 7 of byte 0 the sign: the
    /// value in 1/10000.
    static std::int32_t GetDoubleFromByte(const std::uint8_t* bytes);
    /// The first-use date; 0 in any field means none.
    [[nodiscard]] std::uint32_t GetSelfTestDate(std::uint8_t* year, std::uint8_t* month,
                                                std::uint8_t* day);
    /// A non-zero one-byte reply is 0xf0000001.
    [[nodiscard]] std::uint32_t SetSelfTestDate(std::uint8_t year, std::uint8_t month,
                                                std::uint8_t day);
    /// Writes today's local date unless the scanner holds a first-use date.
    [[nodiscard]] std::uint32_t SetFirstReadDate();
    /// The three consumable counters (32, 24 and 24 bits).
    [[nodiscard]] std::uint32_t ReadCount(unsigned long* count1, unsigned long* count2,
                                          unsigned long* count3);
    /// 1 resets counter 2, 2 resets counter 3.
    [[nodiscard]] std::uint32_t ClearCount(std::uint8_t which);
};

}  // namespace lv::cmdblock
