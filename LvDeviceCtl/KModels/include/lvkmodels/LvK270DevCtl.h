// The device class of the K270 scanner (product id 0x11A2, reporting itself as the K6600):
// the K250 class with its own device check, hardware status and button (with the long-page
// request), a pre-read mode and four mode pages, paper loading with the ejection of a
// remaining sheet and the multi-feed code, two image streams per two-sided sheet and the
// page chain over them.
#pragma once

#include "lvkmodels/LvK250DevCtl.h"

#include <chrono>
#include <cstdint>

/// The K270 hardware status (from the 12-byte reply of GET HARDWARE STATUS).
struct LV270_HARDWARE_STATUS
{
    std::uint8_t ucReserved = 0;       // not filled: callers clear it
    std::uint8_t bByte3Bit7 = 0;       // byte 3 bit 7, not used
    std::uint8_t bADFCondition = 0;    // byte 3 bit 5
    std::uint8_t bByte4Bit7 = 0;       // byte 4 bit 7, not used
    std::uint8_t bLongPageButton = 0;  // byte 4 bit 5: the button asks for a long page
    std::uint8_t bScanButton = 0;      // byte 4 bit 0
    std::uint8_t bPaperRemains = 0;    // byte 6 bit 7: a sheet is left in the scanner
    std::uint8_t bMultiFeed = 0;       // byte 6 bit 0
    std::int32_t slMultiFeedCode = 0;  // byte 7, sign-extended; 55h is a multi feed in mode 2
};

namespace lv::kmodels {

/// How long the scanner may deliver no image data (and how many polls it must have been
/// asked) before a sheet's read ends with 0xd0040004.
inline constexpr std::chrono::milliseconds kNoDataTimeout{25000};
inline constexpr unsigned kNoDataPolls = 875;
/// Largest stream of one face; more ends the read with 0xf0000001.
inline constexpr std::uint64_t kMaxFaceBytes = 0x40000000;

}  // namespace lv::kmodels

/// Threads: as LvDevCtlK250. DoButtonDectect runs on the button thread (device lock held),
/// DoGetImageData and DoLoadPaper on the scan thread, DoImageProcess on the transfer thread.
/// The long-page request (m_bModelFlag) is written by the button thread only.
class LvDevCtlK270 : public LvDevCtlK250
{
public:
    static constexpr const char* DEVICE_CLR_FILE = "Lumivane K6600.icm";

    LvDevCtlK270();
    ~LvDevCtlK270() override;

    std::uint32_t DoInitailize(std::string* profileName) override;
    std::uint32_t DoCheckDeviceCondition() override;
    std::uint32_t DoButtonDectect() override;
    std::uint32_t DoCheckPropList() override;
    std::uint32_t DoScanModeSetting() override;
    /// In mixed-paper mode 2 the scanner flags a multi feed of the sheet just read only in
    /// the status read before the next feed: then the next sheet is not fed and 0xd0040050
    /// is returned, so no sheet goes through unscanned; the next call (the flag was a carrier
    /// sheet, or a new run) feeds it.
    std::uint32_t DoLoadPaper(bool* firstSheet, bool* runEnded) override;
    /// Front and (two-sided scans) back streams, each malloc'ed; on failure none.
    std::uint32_t DoGetImageData(char** front, unsigned long* frontLength, char** back,
                                 unsigned long* backLength) override;
    std::uint32_t DoImageProcess(LV_IMAGE_PARAMS* params, bool first) override;
    /// SEND DIAGNOSTIC "SET PRE READMODE" with the scan's resolution and window size.
    virtual std::uint32_t DoSetPreReadMode();

    using Lv8830Commands::GetHardwareStatus;
    /// GET HARDWARE STATUS into the K270 record (filled also when the status is not good).
    [[nodiscard]] std::uint32_t GetHardwareStatus(LV270_HARDWARE_STATUS* status);
    /// MODE SELECT of one page: 34h, 35h, 38h, 3Ah, 3Ch (8 bytes) or 39h (10 bytes); any
    /// other page is 0xd0030001 and nothing is sent.
    [[nodiscard]] std::uint32_t ModeSelect(const std::uint8_t* page);

    /// Window length and width of the pre-read mode for a page-size code; false for none.
    bool preReadSize(std::uint32_t code, std::uint32_t* length, std::uint32_t* width) const;

private:
    class StreamReader;
    bool m_bFeedHeld = false;  // scan thread: the last load reported a multi feed unfed
};
