// The K270 device operations: device check, hardware status and button, property limits,
// pre-read mode and mode pages, and paper loading with the ejection of a remaining sheet
// and the multi-feed code.
//
// Contents
//   GetHardwareStatus()  the K270 status record, also filled when the status is not good
//   ModeSelect()         the K270's mode pages (35h and 3Ah besides the 8830's)
//   DoSetPreReadMode()   SEND DIAGNOSTIC "SET PRE READMODE" with the scan's window
//   DoLoadPaper()        eject a remaining sheet, report a multi feed before the next feed
#include "lvkmodels/LvK270DevCtl.h"

#include "lvcmdblock/CommandBlockErrors.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/DevCtlErrors.h"

#include <array>
#include <cstring>
#include <utility>

using namespace lv::cmdblock;
using namespace lv::kmodels;

// Logs under the K270's name through the console() inherited from the K250.
#define LV_K270_CONSOLE(code, text) console("LvDevCtlK270", __LINE__, __func__, (code), (text))

namespace {

using P = LV_PROP_BLOCK;

// Matched to PropLimits by position. Only the length limits differ in number from the K250's:
// 34.52 inches, which at 600 dpi are 20712 lines.
constexpr PropLimits kLimits = {
    8.706666666666667,
    34.52,
    5224,
    20712,
    "X directory DPI error",
    "Y directory DPI error",
    "Paper size error(width)",
    "Paper size error(length)",
    "Paper size error",
    "paper size error",
    "Blank skip failed",
    "Direction adjust",
    "Inclination adjust",
};

constexpr std::uint8_t kPreReadLength = 32;

// High byte first, whatever the byte order of the machine. Bits above the lower 16 are dropped,
// and putBe32() relies on that for its second half.
void putBe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// 18024 is 4668h and is stored as 00 00 46 68.
void putBe32(std::uint8_t* p, std::uint32_t v)
{
    putBe16(p, v >> 16);
    putBe16(p + 2, v);
}

}  // namespace

// Stands for a normal page until DoButtonDectect() sees the scan button pressed with the long page
// button set.
LvDevCtlK270::LvDevCtlK270() { m_bModelFlag = false; }

LvDevCtlK270::~LvDevCtlK270() = default;

std::uint32_t LvDevCtlK270::DoInitailize(std::string* profileName)
{
    const std::uint32_t r = LvDevCtlK250::DoInitailize(profileName);
    if (r != 0) {
        LV_K270_CONSOLE(r, "(K250) Initailize failed");
    }
    // Replaces the name the K250 has just stored, and does so after a failure too.
    if (profileName != nullptr) {
        *profileName = DEVICE_CLR_FILE;
    }
    return r;
}

std::uint32_t LvDevCtlK270::DoCheckDeviceCondition()
{
    // The checks are the K250's; only the class in which the model row is looked up differs.
    return checkProduct(lv::models::DeviceClass::LvDevCtlK270);
}

std::uint32_t LvDevCtlK270::DoCheckPropList() { return checkProps(kLimits); }

std::uint32_t LvDevCtlK270::GetHardwareStatus(LV270_HARDWARE_STATUS* status)
{
    // Byte 8 is the number of bytes asked for, 0Ch, and has to agree with the 12 bytes of the
    // buffer below.
    static const std::uint8_t cdb[10] = {0xC2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0};
    // Starts as zeros, so bytes the scanner does not deliver read as flags that are not set.
    std::array<std::uint8_t, 12> d{};
    Transaction t;
    t.name = "Get Hardware Status";
    t.cdb = cdb;
    t.in = d;
    t.log = isScanning();  // the button thread's polling stays out of the log
    const std::uint32_t r = transact(t);
    // Any other failure leaves the caller's record untouched, so it may be read only after one of
    // these two results. A null status is accepted and just drops the answer.
    if ((r == 0 || r == kStatusNotGood) && status != nullptr) {
        status->bByte3Bit7 = (d[3] >> 7) & 1;
        status->bADFCondition = (d[3] >> 5) & 1;
        status->bByte4Bit7 = (d[4] >> 7) & 1;
        status->bLongPageButton = (d[4] >> 5) & 1;
        status->bScanButton = d[4] & 1;
        status->bPaperRemains = (d[6] >> 7) & 1;
        status->bMultiFeed = d[6] & 1;
        // The code is signed: FFh becomes -1, while the 55h that DoLoadPaper() looks for stays
        // positive.
        status->slMultiFeedCode = static_cast<std::int8_t>(d[7]);
    }
    return r;
}

// Sends one mode page, whose length follows from its code in byte 0. The caller's array has to
// hold that many bytes, because nothing else tells its size.
std::uint32_t LvDevCtlK270::ModeSelect(const std::uint8_t* page)
{
    std::size_t pageLength = 0;
    // A null page is turned into code 0, which takes the refusing branch before the pointer is
    // used.
    switch (page != nullptr ? page[0] : 0) {
        case 0x34:
        case 0x35:
        case 0x38:
        case 0x3A:
        case 0x3C:
            pageLength = 8;
            break;
        case 0x39:
            pageLength = 10;
            break;
        default:
            LV_K270_CONSOLE(kModePageNotSupported, "Page mode error");
            return kModePageNotSupported;
    }
    std::array<std::uint8_t, 14> list{};  // 4 zero header bytes, then the page
    std::memcpy(&list[4], page, pageLength);
    // The header counts too: an 8-byte page makes 12 bytes, the 10-byte page 39h makes 14, which
    // is all the list holds.
    const auto length = static_cast<std::uint8_t>(4 + pageLength);
    // MODE SELECT(6): byte 4 announces the list length, and t.out below is cut to the same length
    // so that command and data agree.
    const std::uint8_t cdb[6] = {0x15, 0x10, 0, 0, length, 0};
    Transaction t;
    t.name = "Mode Select";
    t.cdb = cdb;
    t.out = std::span<const std::uint8_t>(list.data(), length);
    return transact(t);
}

std::uint32_t LvDevCtlK270::DoButtonDectect()
{
    LV270_HARDWARE_STATUS status;
    const std::uint32_t r = GetHardwareStatus(&status);
    if (r != 0) {
        LV_K270_CONSOLE(r, "Getting hardware information failed");
        return r;
    }
    if (status.bScanButton != 0) {
        // Set before scanClick(), so that a scan started by the click already finds the right page
        // kind. Without a press of the scan button the flag keeps its old value.
        m_bModelFlag = status.bLongPageButton != 0;
        if (m_pController != nullptr) {
            (void)m_pController->scanClick();
        }
    }
    return 0;
}

// The window sizes in 1/1200 inch, but longer for the two measured sizes: automatic grows from
// 17628 to 18024, or 0.33 inch, and long from 41424 to 42360, or 0.78 inch.
bool LvDevCtlK270::preReadSize(std::uint32_t code, std::uint32_t* length,
                               std::uint32_t* width) const
{
    if (!windowSize(code, length, width)) {
        return false;
    }
    if (code == P::kPageAutomatic) {
        *length = 18024;
    } else if (code == P::kPageLong) {
        *length = 42360;
    }
    return true;
}

std::uint32_t LvDevCtlK270::DoSetPreReadMode()
{
    std::uint32_t length = 0;
    std::uint32_t width = 0;
    // An unsupported size ends here, before anything has been sent.
    if (!preReadSize(m_props.PAGES_SIZE_CODE, &length, &width)) {
        LV_K270_CONSOLE(kPageSizeNotSupported, "Proper page size");
        return kPageSizeNotSupported;
    }
    std::array<std::uint8_t, kPreReadLength> list{};
    // The text fills exactly the first 16 bytes, without a terminator; the resolutions follow
    // directly at byte 16.
    std::memcpy(list.data(), "SET PRE READMODE", 16);
    putBe16(&list[16], m_props.SCAN_RES_X);
    putBe16(&list[18], m_props.SCAN_RES_Y);
    // Width goes before length here, the reverse of the argument order of preReadSize().
    putBe32(&list[20], width);
    putBe32(&list[24], length);
    list[28] = 0x05;
    // one SEND DIAGNOSTIC with its status; no reply follows
    return diagnose("Set PreRead Mode", list, {});
}

std::uint32_t LvDevCtlK270::DoScanModeSetting()
{
    // The pre-read window goes out before the mode pages, and when it is refused none of them is
    // sent.
    std::uint32_t r = DoSetPreReadMode();
    if (r != 0) {
        LV_K270_CONSOLE(r, "SetPreReadMode failed");
        return r;
    }
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    std::uint8_t page3c[8] = {0x3C, 0x06, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00};
    // Long pages are set like automatic ones here; the K250 leaves them at the default bytes.
    if (code == P::kPageAutomatic || code == P::kPageLong) {
        page3c[3] = 0x80;
        page3c[5] = 0xC0;
    } else if (code == P::kPageBusinessCard) {
        page3c[3] = 0x80;
    }
    // Three cases instead of the K250's two: 1 gives 80h, 2 gives D0h and 0 gives 89h.
    const std::uint8_t mixed = m_props.MIXEDPAPERSIZE_SUPPORT;
    const std::uint8_t page38[8] = {
        0x38, 0x06, static_cast<std::uint8_t>(mixed == 1 ? 0x80 : mixed == 2 ? 0xD0 : 0x89),
        0,    0,    0,
        0,    0};
    static const std::uint8_t page35[8] = {0x35, 0x06, 0x00, 0x81, 0, 0, 0, 0};
    static const std::uint8_t page3a[8] = {0x3A, 0x06, 0xC0, 0x00, 0, 0, 0, 0};
    const struct
    {
        const std::uint8_t* page;
        const char* text;
    } pages[] = {
        {page3c, "Selecting mode failed"},
        {page38, "Selecting mode failed"},
        {page35, "Double side data forward command, andselecting mode failed"},
        {page3a, "Baffard scan command, and selecting mode failed"},
    };
    // Sent in the order of the table up to the first refusal. Pages already accepted are not taken
    // back.
    for (const auto& p : pages) {
        if ((r = ModeSelect(p.page)) != 0) {
            LV_K270_CONSOLE(r, p.text);
            return r;
        }
    }
    return 0;
}

// Feeds the next sheet. *firstSheet is cleared once a feed has worked, and *runEnded is set when
// no sheet is left to feed. A multi feed seen on the sheet before is reported in place of feeding;
// the call after that then feeds without asking the status again.
std::uint32_t LvDevCtlK270::DoLoadPaper(bool* firstSheet, bool* runEnded)
{
    bool multiFeed = false;
    // Turns a pending multi feed into the result, so that it is not lost when the run ends in the
    // same call.
    auto ended = [&] {
        if (multiFeed) {
            LV_K270_CONSOLE(lv::devctl::kMultiFeed, "Multi feed checkout");
            return lv::devctl::kMultiFeed;
        }
        return 0u;
    };
    std::uint32_t r = 0;
    // the flag a held feed reported belongs to the sheet before: this call feeds
    const bool held = std::exchange(m_bFeedHeld, false);
    // The first sheet has none before it, and after a held feed the status has already been dealt
    // with. Asking again then could report the same flag twice.
    if (!*firstSheet && !held) {
        LV270_HARDWARE_STATUS status;
        if ((r = GetHardwareStatus(&status)) != 0) {
            LV_K270_CONSOLE(r, "Getting hardware status failed");
            return r;
        }
        // Three things have to agree: mixed size setting 2, the flag itself and code 55h.
        // Otherwise the flag is ignored.
        multiFeed = m_props.MIXEDPAPERSIZE_SUPPORT == 2 && status.bMultiFeed != 0 &&
                    status.slMultiFeedCode == 0x55;
        if (status.bPaperRemains != 0) {
            (void)PaperControl(false);  // eject what is left; the sense tells how it went
            *runEnded = true;
            r = GetProperError();
            // Having no sense is the good outcome of the ejection; only then can the pending multi
            // feed be reported.
            if (r != kNoSense) {
                if (r != 0) {
                    LV_K270_CONSOLE(r, "EJECT the paper after scan end");
                }
                return r;
            }
            return ended();
        }
        if (multiFeed) {
            // the flag of the sheet just read comes before the next feed: the next sheet
            // stays in the feeder until the flag has been dealt with
            m_bFeedHeld = true;
            return ended();
        }
    }
    r = PaperControl(true);
    if (r == 0) {
        *firstSheet = false;
        // A set multiFeed has already returned above, so this gives 0.
        return ended();
    }
    if (r != kStatusNotGood) {
        LV_K270_CONSOLE(r, "PaperControl failed");
        return r;
    }
    // Only a check condition has sense data to explain it; any other status goes back as it came.
    if (lastStatusByte() != kStatusCheckCondition) {
        return r;
    }
    r = GetProperError();
    if (r == kNoPaper) {
        // An empty feeder is an error only before the first sheet. After that it is the normal end
        // of the run, and the path is cleared once more.
        if (*firstSheet) {
            return kNoPaper;
        }
        (void)PaperControl(false);
        *runEnded = true;
        return ended();
    }
    if (r != 0) {
        LV_K270_CONSOLE(r, "Status not good, and last status is checking condition");
    }
    return r;
}
