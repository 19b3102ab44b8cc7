// The K6200's commands: the four it adds (factory data, calibration bracket, job end, factory
// write), its own error mapping, feeder information with the button hold, its window
// descriptors and its reading of the EEPROM corrections.
//
// Contents
//   JobEnd(), SendAgcShdStartEnd(), WriteFactoryClb()  rows of the common exchange
//   GetFactoryClbData()  ESC 66h: answer, kind byte, the data, answer
//   GetADFInformation()  ESC 33h with the button hold
//   MakeWindowDescriptor*()  the four kinds at full sensor width
//
// Notes
//   (1) A button seen once reads as pressed for the rest of that second and three more,
//       so a poll that comes late still sees it; the pollers clear the hold themselves.
#include "EscBytes.h"
#include "EscEeprom.h"
#include "EscTrace.h"
#include "K6200Console.h"

#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK6200.h"
#include "lvplat/Clock.h"
#include "lvusb/LvUSBDriver.h"

#include <cstring>
#include <string>

using namespace lv::esc;

namespace {

using bytes::putBe;
using bytes::putLe16;

// Runs the byte exchanges with the scanner and turns its answers into results for the calibration
// and button code. Simple commands are table rows passed to issue(); GetFactoryClbData goes step
// by step, since a kind byte and the data pass between two status answers. GetADFInformation adds
// a timed hold to the feeder bits through m_ullLastButtonTime and m_bButtonFlagLatched, which
// DoButtonDectect clears. The descriptor builders fill a zeroed buffer from one window record and
// differ in how they choose resolution, width and length.
constexpr std::uint8_t kStepCommandWrite = 17;
constexpr std::uint8_t kStepDataLength = 18;

// Writes a start mark when built and an end mark when destroyed, so each return path of a method
// closes its trace. Copying is barred, since a copy would write a second end mark.
class CommandMarks
{
public:
    explicit CommandMarks(const char* function) : m_name(std::string("LvDevCtlK6200::") + function)
    {
        traceMark((m_name + " start").c_str());
    }
    ~CommandMarks() { traceMark((m_name + " end").c_str()); }
    CommandMarks(const CommandMarks&) = delete;
    CommandMarks& operator=(const CommandMarks&) = delete;

private:
    std::string m_name;
};

// Rounds to two resolutions: up to 300 becomes 300, anything above, such as 301 or 400, becomes
// 600. fullWidth uses the same limit, so resolution and width fit together.
std::uint16_t rawResolution(const K230_WINDOW_INFO* w) { return w->uiXRes < 301 ? 300 : 600; }
std::uint32_t fullWidth(const K230_WINDOW_INFO* w) { return w->uiXRes < 301 ? 3160 : 5360; }

// The K6200's own rows of the command table.
constexpr EscCommands::Command kWriteFactoryClb{
    .name = "WriteFactoryClb", .code = 0x56, .eventId = 206, .secondAnswer = true};
// The one row here that does not ask for a second answer; JobEnd also passes no parameter byte.
constexpr EscCommands::Command kJobEnd{.name = "JobEnd", .code = 0x65, .eventId = 204};
constexpr EscCommands::Command kSendAgcShdStartEnd{
    .name = "SendAgcShdStartEnd", .code = 0xC2, .eventId = 205, .secondAnswer = true};

}  // namespace

std::uint32_t LvDevCtlK6200::GetProperError(std::uint32_t code)
{
    switch (code) {
        case 0x48:
            return k6200::kScannerCode48;
        case 0x49:
            return k6200::kScannerCode49;
        // Codes that are already mapped come back unchanged, so mapping these two twice does no
        // harm.
        case k6200::kScannerCode48:
        case k6200::kScannerCode49:
            return code;
        default:
            return EscCommands::GetProperError(code);
    }
}

// ---- the K6200's own commands -------------------------------------------------------------

std::uint32_t LvDevCtlK6200::JobEnd()
{
    Marks marks(*this, kJobEnd.name);
    return issue(kJobEnd);
}

std::uint32_t LvDevCtlK6200::SendAgcShdStartEnd(std::uint8_t value)
{
    Marks marks(*this, kSendAgcShdStartEnd.name);
    // 0 opens the bracket and 1 closes it. The calibration code sends 1 only after 0 has
    // succeeded.
    if (value > 1) {
        return kBadArgument;
    }
    return issue(kSendAgcShdStartEnd, {.first = {&value, 1}});
}

std::uint32_t LvDevCtlK6200::WriteFactoryClb(std::uint8_t value)
{
    Marks marks(*this, kWriteFactoryClb.name);
    if (value > 4) {
        return kBadArgument;
    }
    return issue(kWriteFactoryClb, {.first = {&value, 1}});
}

std::uint32_t LvDevCtlK6200::GetFactoryClbData(bool setWindow, std::uint8_t kind, int dpi,
                                               void* buffer, int size)
{
    CommandMarks marks("GetFactoryClbData");
    // The size must match exactly: 28 bytes for kind 1, otherwise one table, 17824 bytes or 8912
    // words at 300 dpi and 31808 bytes or 15904 words at 600. Another dpi gets the 600 size here
    // but is refused below.
    const int lineBytes = dpi == 300 ? 17824 : 31808;
    if ((dpi != 300 && dpi != 600) || kind < 1 || kind > 4 || buffer == nullptr || size < 1 ||
        (kind == 1 && size != 28) || (kind != 1 && size != lineBytes)) {
        return kBadArgument;
    }
    if (notCreated("GetFactoryClbData")) {
        return kNotCreated;
    }
    // Callers that have just set the window for this dpi, as LoadFactoryClb does, pass false and
    // save a command.
    if (setWindow) {
        K6200_WINDOW_INFO window;
        window.uiXRes = static_cast<std::uint16_t>(dpi);
        if (const std::uint32_t r = SetWindow(&window, kWndDescAGC, 0); r != 0) {
            return r;
        }
    }
    constexpr std::uint8_t kEventId = 203;
    LvUSBDriver* driver = escDriver();
    const std::uint8_t command[2] = {kEsc, 0x66};
    commandRecord(0x66, {}, 0);
    if (const std::uint32_t r = driver->RawWriteData(command, 2); r != 0) {
        // m_ulLastError keeps the driver's code while the caller gets the general
        // kCommandWriteFailed.
        m_ulLastError = r;
        failureEvent(0x66, kEventId, kStepCommandWrite, driver->lastError(), 8, 0, 0);
        return kCommandWriteFailed;
    }
    // The scanner has to accept the command before the kind byte goes out.
    if (const std::uint32_t r = RawReadStatus(command); r != 0) {
        return ConvertHardwareErr(r);
    }
    const std::uint8_t kindByte[1] = {kind};
    if (const std::uint32_t r = driver->RawWriteData(kindByte, 1); r != 0) {
        m_ulLastError = r;
        failureEvent(0x66, kEventId, kStepCommandWrite, driver->lastError(), 8, 0, 0);
        return kCommandWriteFailed;
    }
    unsigned long count = 0;
    if (const std::uint32_t r =
            driver->RawReadData(buffer, static_cast<unsigned long>(size), &count);
        r != 0) {
        m_ulLastError = r;
        failureEvent(0x66, kEventId, kStepCommandWrite, driver->lastError(), 8, 0, 0);
        return kReadFailed;
    }
    // The second status is read before the length is judged, so a short transfer does not leave
    // that answer waiting for the next command.
    if (const std::uint32_t r = RawReadStatus(command); r != 0) {
        return ConvertHardwareErr(r);
    }
    if (count != static_cast<unsigned long>(size)) {
        failureEvent(0x66, kEventId, kStepDataLength, kShortData, 16, 2,
                     static_cast<std::uint32_t>(count));
        return kShortData;
    }
    const std::uint8_t acks[2] = {kAck, kAck};
    answerRecord(acks, 2);
    return 0;
}

std::uint32_t LvDevCtlK6200::GetADFInformation(K6200_ADF_INFO* info)
{
    if (info == nullptr) {
        return kBadArgument;
    }
    // the common read copies fewer bits: take the answer whole and copy the K6200's own
    std::uint8_t answer[4] = {};
    // A failed read leaves info and the button hold untouched.
    if (const std::uint32_t r = readFeederAnswer(answer); r != 0) {
        return r;
    }
    for (int i = 0; i < 2; ++i) {
        // Bits outside the mask keep the caller's value. With a mask of F0h, for example, an old
        // 05h and an answer of A3h give A5h.
        info->byInfo[i] = static_cast<std::uint8_t>((info->byInfo[i] & ~k6200::kCopiedBits[i]) |
                                                    (answer[i] & k6200::kCopiedBits[i]));
    }
    const std::uint64_t now = nowSeconds();
    std::uint8_t& b1 = info->byInfo[1];
    if ((b1 & k6200::kButton) != 0) {
        // Only a press in the scanner's answer renews the time; the hold below does not, so it
        // cannot prolong itself.
        m_ullLastButtonTime = now;
        // Once a press came with the second flag, later reads of the button carry it too until the
        // hold ends, so state 3 does not fall back to 1.
        if (m_bButtonFlagLatched) {
            b1 |= k6200::kSecondFlag;
        } else if ((b1 & k6200::kSecondFlag) != 0) {
            m_bButtonFlagLatched = true;
        }
    } else if (m_ullLastButtonTime != 0 && m_ullLastButtonTime != ~std::uint64_t{0}) {
        // A press last seen at second 100 is reported through 103 and dropped at the first read
        // from 104 on. The all-ones value is kept out above, since adding 3 would wrap it to 2.
        if (now <= m_ullLastButtonTime + 3) {
            b1 |= k6200::kButton;
            if (m_bButtonFlagLatched) {
                b1 |= k6200::kSecondFlag;
            }
        } else {
            m_ullLastButtonTime = 0;
            m_bButtonFlagLatched = false;
        }
    }
    return 0;
}

std::uint32_t LvDevCtlK6200::readFeederAnswer(std::uint8_t* answer)
{
    // The trace marks cover the exchange alone, not the hold logic in the caller.
    Marks marks(*this, "GetADFInformation");
    return ReadADFAnswer(answer);
}

std::uint32_t LvDevCtlK6200::SetWindow(const K6200_WINDOW_INFO* window, enmK230WndDescType type,
                                       unsigned long param)
{
    // The qualified name reaches the common method; without it the call would come back to this
    // overload.
    return EscCommands::SetWindow(window, type, param);
}

// ---- window descriptors -------------------------------------------------------------------

void LvDevCtlK6200::MakeWindowDescriptor(std::uint8_t* out, const K230_WINDOW_INFO* w) const
{
    CommandMarks marks("MakeWindowDescriptor");
    // Clears the whole descriptor first, so out needs kWindowDescriptorSize bytes and fields not
    // set below are zero.
    std::memset(out, 0, kWindowDescriptorSize);
    putBe(out + 6, 64, 2);
    putBe(out + 10, w->uiXRes, 2);
    putBe(out + 12, w->uiYRes, 2);
    putBe(out + 14, w->ulULX, 4);
    putBe(out + 18, w->ulULY, 4);
    // The width follows from the resolution alone: 3160 up to 300 dpi, 5360 above.
    putBe(out + 22, fullWidth(w), 4);
    putBe(out + 26, w->ulLength, 4);
    out[33] = 5;
    out[34] = 8;
    out[49] = 128;
    out[50] = 128;
    out[51] = 1;
    // The line count is capped at the length: 64 lines with a length of 40 give 40. This field is
    // lowest byte first, unlike the wider fields above.
    putLe16(out + 52, std::min<std::uint32_t>(w->uiDMALines, w->ulLength));
}

void LvDevCtlK6200::MakeWindowDescriptorForAGC(std::uint8_t* out, const K230_WINDOW_INFO* w) const
{
    CommandMarks marks("MakeWindowDescriptorForAGC");
    std::memset(out, 0, kWindowDescriptorSize);
    const std::uint16_t res = rawResolution(w);
    putBe(out + 6, 64, 2);
    putBe(out + 10, res, 2);
    putBe(out + 12, res, 2);
    putBe(out + 22, fullWidth(w), 4);
    // The length is fixed at 1, so the window's own length and line count are ignored. Both axes
    // use the rounded resolution: a request for 400 becomes 600.
    putBe(out + 26, 1, 4);
    out[33] = 5;
    out[34] = 16;
    putLe16(out + 52, 1);
    putLe16(out + 58, res);
}

namespace {

// Serves both shading descriptors, which differ only in the width passed in. The value at offset
// 12 is fixed at 800, while the one at offset 10 follows the window.
void shadingDescriptor(std::uint8_t* out, const K230_WINDOW_INFO* w, std::uint32_t width)
{
    std::memset(out, 0, kWindowDescriptorSize);
    const std::uint16_t res = rawResolution(w);
    putBe(out + 6, 64, 2);
    putBe(out + 10, res, 2);
    putBe(out + 12, 800, 2);
    putBe(out + 22, width, 4);
    putBe(out + 26, w->ulLength, 4);
    out[33] = 5;
    out[34] = 16;
    putLe16(out + 52, w->uiDMALines);
    // The rounded resolution appears twice in different byte orders: 300 is 01h 2Ch at offset 10
    // and 2Ch 01h here.
    putLe16(out + 58, res);
}

}  // namespace

void LvDevCtlK6200::MakeWindowDescriptorForShading(std::uint8_t* out,
                                                   const K230_WINDOW_INFO* w) const
{
    CommandMarks marks("MakeWindowDescriptorForShading");
    shadingDescriptor(out, w, fullWidth(w));
}

void LvDevCtlK6200::MakeWindowDescriptorForSendShadingParams(std::uint8_t* out,
                                                             const K230_WINDOW_INFO* w,
                                                             unsigned long tableDataSize) const
{
    CommandMarks marks("MakeWindowDescriptorForSendShadingParams");
    // Halving turns bytes into 16-bit words, so a table of 17824 bytes gives a width of 8912.
    shadingDescriptor(out, w, static_cast<std::uint32_t>(tableDataSize >> 1));
}

// ---- EEPROM -------------------------------------------------------------------------------

std::uint32_t LvDevCtlK6200::GetParamsFromEEPROM()
{
    // Fills m_stParaFromEEPROM, whose u8Thermistor helps decide at page start whether the factory
    // calibration may serve as the effective one; a zero there rules it out.
    K6200_SCOPE();
    return detail::paramsFromEeprom(*this, m_stParaFromEEPROM, {true, true, true});
}
