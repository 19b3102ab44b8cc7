// The K6400 device class: the K230's operations with the K6400's identity, its own feeder
// record (the long-page bit of the scan button) and its console texts.
#include "lvesc/LvDevCtlK6400.h"

#include "EscConsole.h"
#include "EscTrace.h"

#include "lvcore/ScannerModels.h"
#include "lvcore/SysLogEvents.h"
#include "lvcore/TraceLog.h"
#include "lvesc/EscErrors.h"

#include <cstring>
#include <string>

using namespace lv::esc;

namespace {

constexpr const char* kProfileName = "Lumivane K6400.icm";
// Bits of the answer that replace those of the record, byte by byte: the top three of byte 0, all
// but bit 3 of byte 1, none of bytes 2 and 3.
constexpr std::uint8_t kCopiedBits[4] = {0xE0, 0xF7, 0x00, 0x00};

}  // namespace

#define K6400_SCOPE() const ::lv::esc::detail::EscScope k6400Scope_("LvDevCtlK6400", __func__)
// A macro, because __LINE__ and __func__ must name the place of the message and not a helper.
#define K6400_CONSOLE(code, text) \
    ::lv::esc::detail::escConsole("LvDevCtlK6400", __LINE__, __func__, (code), (text))

LvDevCtlK6400::LvDevCtlK6400() : LvDevCtlK230("LvDevCtlK6400") { m_bModelFlag = false; }

LvDevCtlK6400::~LvDevCtlK6400() = default;

const char* LvDevCtlK6400::logDeviceName(std::uint16_t) const { return "K6400"; }

const char* LvDevCtlK6400::colourProfile() const { return kProfileName; }

// The bytes are copied out whatever the read returned, so the caller has to check the code first;
// record needs room for the whole byInfo array.
std::uint32_t LvDevCtlK6400::feederRecord(std::uint8_t* record)
{
    K6400_ADF_INFO adf;
    const std::uint32_t r = GetADFInformation(&adf);
    std::memcpy(record, adf.byInfo, sizeof adf.byInfo);
    return r;
}

void LvDevCtlK6400::buttonSeen(std::uint8_t byte1)
{
    // kept until the next press; the scan job asks for a long page while it is set
    m_bModelFlag = (byte1 & kAdfLongPage) != 0;
}

std::uint32_t LvDevCtlK6400::GetADFInformation(K6400_ADF_INFO* info)
{
    traceMark("LvDevCtlK6400::GetADFInformation start");
    const std::uint32_t r = readFeeder(info);
    traceMark("LvDevCtlK6400::GetADFInformation end");
    return r;
}

// Merges the feeder's answer into info only after a complete read; on an error code info stays as
// it was.
std::uint32_t LvDevCtlK6400::readFeeder(K6400_ADF_INFO* info)
{
    if (info == nullptr) {
        K6400_CONSOLE(kBadArgument, "Illegal param");
        return ReadADFAnswer(nullptr);
    }
    // Only logged: the read below still runs and its code is what the caller gets.
    if (!escDeviceCreated()) {
        K6400_CONSOLE(kNotCreated, "Device can not be created");
    }
    std::uint8_t a[4] = {};
    const std::uint32_t r = ReadADFAnswer(a);
    switch (r) {
        case 0:
            break;
        case kCommandWriteFailed:
            K6400_CONSOLE(r, "RawWriteData failed");
            K6400_CONSOLE(r, "Control command");
            return r;
        case kReadFailed:
            K6400_CONSOLE(r, "RawReadData failed");
            K6400_CONSOLE(r, "Receive data (IN) error");
            return r;
        case kShortData:
            K6400_CONSOLE(r, "Not enough data");
            return r;
        default:
            return r;
    }
    // Bits outside the mask keep the caller's value: with byte 1 at 0x08 and an answer of 0xF1,
    // the result is 0xF9.
    for (int i = 0; i < 4; ++i) {
        info->byInfo[i] = static_cast<std::uint8_t>((info->byInfo[i] & ~kCopiedBits[i]) |
                                                    (a[i] & kCopiedBits[i]));
    }
    return 0;
}

void LvDevCtlK6400::pageStartFailed(PageStartStep step, std::uint32_t code)
{
    // Indexed by the step's value, so the texts must stand in the order of PageStartStep and a new
    // step needs one here.
    static constexpr const char* kTexts[] = {
        "GetParamsFromEEPROM failed", "AGC failed", "Shading failed", "Setting window failed",
        "BeginScanningThread failed",
    };
    ::lv::esc::detail::escConsole("LvDevCtlK6400", __LINE__, "DoStartScan", code,
                                  kTexts[static_cast<int>(step)]);
}
